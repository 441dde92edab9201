// The one walk over the catalogue that every reader of it uses: what each line is, and how
// the walk ends.
#include "catalogue/CCatalogoControlli.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using Line = CCatalogoControlli::CatalogueLine;
using Walk = CCatalogoControlli::Walk;

const char* const HEADER = "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|";
const char* const RECORD = "730 |2011| Modello 730 |d|w|a.jar||INTERNI|17|X|t|";
const char* const TEN_FIELDS = "770|2013|Dieci|d|w|z.jar||INTERNI|17|X|";

// What the walk gave of one line.
struct Seen
{
    size_t number;
    Line::Kind kind;
    size_t fieldCount;
    std::string code;
    std::string year;
    std::string text;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{line " << seen.number << ", kind " << seen.kind << ", " << seen.fieldCount << " fields, code '"
               << seen.code << "', year '" << seen.year << "', text '" << seen.text << "'}";
}

class CatalogueRecords : public testing::Test
{
protected:
    CCatalogoControlli catalogue() const
    {
        CCatalogoControlli catalogue;
        catalogue.baseFolder = EFolder(dir.path() + "/");
        return catalogue;
    }

    // Every line the walk gives, up to `stopAt` (0: no stop), for a reader of `fields` fields.
    Walk walk(size_t fields, std::vector<Seen>& seen, size_t stopAt = 0) const
    {
        seen.clear();
        return catalogue().visitRecords(fields, [&](const Line& line) {
            seen.push_back({line.number, line.kind, line.fieldCount, std::string(line.code), std::string(line.year),
                            std::string(line.text)});
            return line.number != stopAt;
        });
    }

    qtest::TempDir dir;
};

TEST_F(CatalogueRecords, EachLineIsOfOneKind)
{
    const std::string header = HEADER;
    const std::string record = RECORD;
    const std::string bom = "\xEF\xBB\xBF";
    struct Case
    {
        const char* what;
        std::string catalogue;
        size_t fields;
        std::vector<Seen> lines;
    };
    const Case cases[] = {
        {"a header, then a record",
         header + "\n" + record + "\n",
         11,
         {{1, Line::HEADER, 11, "CODICE", "ANNO", header}, {2, Line::RECORD, 11, "730", "2011", record}}},
        {"CR LF: the CR lies after the last field, where no field reads it",
         header + "\r\n" + record + "\r\n\r\n",
         11,
         {{1, Line::HEADER, 11, "CODICE", "ANNO", header + "\r"},
          {2, Line::RECORD, 11, "730", "2011", record + "\r"},
          {3, Line::DAMAGED, 0, "", "", "\r"}}},
        {"a UTF-8 byte-order mark stays in the first field: the bytes are compared as they stand",
         bom + header + "\n" + bom + record + "\n",
         11,
         {{1, Line::HEADER, 11, bom + "CODICE", "ANNO", bom + header},
          {2, Line::RECORD, 11, bom + "730", "2011", bom + record}}},
        {"every line whose year reads ANNO, in either case, is a header",
         header + "\n" + record + "\nX| anno |t|d|w|c||INTERNI|1|||\n",
         11,
         {{1, Line::HEADER, 11, "CODICE", "ANNO", header},
          {2, Line::RECORD, 11, "730", "2011", record},
          {3, Line::HEADER, 11, "X", "anno", "X| anno |t|d|w|c||INTERNI|1|||"}}},
        {"a line with too few fields is damaged before it is a header",
         "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|\n",
         11,
         {{1, Line::DAMAGED, 10, "", "", "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|"}}},
        {"the same line is a header to a reader of ten fields",
         "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|\n",
         10,
         {{1, Line::HEADER, 10, "CODICE", "ANNO", "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|"}}},
        {"ten fields: a record of the year scan, damaged for the lookup",
         std::string(TEN_FIELDS) + "\n" + TEN_FIELDS + "\n",
         10,
         {{1, Line::RECORD, 10, "770", "2013", TEN_FIELDS}, {2, Line::RECORD, 10, "770", "2013", TEN_FIELDS}}},
        {"an empty line in the middle is damaged; the line end of the last line adds none",
         record + "\n\n" + record + "\n",
         11,
         {{1, Line::RECORD, 11, "730", "2011", record},
          {2, Line::DAMAGED, 0, "", "", ""},
          {3, Line::RECORD, 11, "730", "2011", record}}},
        {"a year or Java version that names another folder is damaged, whatever the field count",
         "A|../2011|t|d|w|c||INTERNI|17|||\nA|2011|t|d|w|c||INTERNI|/opt/j|||\nA|2011|t|d|w|c||INTERNI|1.6.0_20|||\n",
         11,
         {{1, Line::DAMAGED, 11, "", "", "A|../2011|t|d|w|c||INTERNI|17|||"},
          {2, Line::DAMAGED, 11, "", "", "A|2011|t|d|w|c||INTERNI|/opt/j|||"},
          {3, Line::RECORD, 11, "A", "2011", "A|2011|t|d|w|c||INTERNI|1.6.0_20|||"}}},
        {"a record cut before its last bar, without a line end, has one field less",
         record + "\nB|2012|t|d|w|c||INTERNI|17|X|tmp",
         11,
         {{1, Line::RECORD, 11, "730", "2011", record},
          {2, Line::DAMAGED, 10, "", "", "B|2012|t|d|w|c||INTERNI|17|X|tmp"}}},
        {"a last record without a line end is read whole",
         header + "\n" + record,
         11,
         {{1, Line::HEADER, 11, "CODICE", "ANNO", header}, {2, Line::RECORD, 11, "730", "2011", record}}},
        {"a line longer than the vector blocks of the count",
         "LONG|2011|" + std::string(300, 'x') + "|d|w|c||INTERNI|17|X|a.b;c|\n",
         11,
         {{1, Line::RECORD, 11, "LONG", "2011", "LONG|2011|" + std::string(300, 'x') + "|d|w|c||INTERNI|17|X|a.b;c|"}}},
        {"an empty catalogue has no line", "", 11, {}},
    };
    for (const Case& c : cases) {
        qtest::writeFile(dir / "zk/controlli.txt", c.catalogue);
        std::vector<Seen> seen;
        const Walk walked = walk(c.fields, seen);
        EXPECT_EQ(walked.end, Walk::READ) << c.what;
        EXPECT_EQ(seen, c.lines) << c.what;
    }
}

TEST_F(CatalogueRecords, FieldsAreTheTrimmedFieldsOfTheLine)
{
    qtest::writeFile(dir / "zk/controlli.txt", std::string(RECORD) + "\n");
    std::vector<std::string> fields;
    std::string seventh;
    catalogue().visitRecords(11, [&](const Line& line) {
        std::vector<std::string_view> views;
        line.split(&views);
        fields.assign(views.begin(), views.end());
        seventh = line.field(7);
        EXPECT_EQ(line.field(11), "") << "no such field";
        return true;
    });
    EXPECT_EQ(fields, (std::vector<std::string>{"730", "2011", "Modello 730", "d", "w", "a.jar", "", "INTERNI", "17",
                                                "X", "t"}));
    EXPECT_EQ(seventh, "INTERNI");
}

TEST_F(CatalogueRecords, TheVisitorStopsTheWalk)
{
    qtest::writeFile(dir / "zk/controlli.txt", std::string(HEADER) + "\n" + RECORD + "\n\n" + RECORD + "\n");
    std::vector<Seen> seen;
    EXPECT_EQ(walk(11, seen, 2).end, Walk::STOPPED);
    ASSERT_EQ(seen.size(), 2u) << "no line after the one that stopped the walk";
    EXPECT_EQ(seen.back().number, 2u);
    EXPECT_EQ(walk(11, seen, 4).end, Walk::STOPPED) << "stopped on the last line";
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(walk(11, seen, 5).end, Walk::READ);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(CatalogueRecords, ACatalogueThatCannotBeReadEndsTheWalk)
{
    std::vector<Seen> seen;
    Walk walked = walk(11, seen);
    EXPECT_EQ(walked.end, Walk::NOT_OPENED) << "no catalogue";
    EXPECT_EQ(walked.error, ENOENT);
    EXPECT_TRUE(seen.empty());

    qtest::makeDirs(dir / "zk/controlli.txt");
    walked = walk(11, seen);
    EXPECT_EQ(walked.end, Walk::NOT_OPENED) << "a folder at its name";
    EXPECT_NE(walked.error, 0);
    EXPECT_NE(walked.error, ENOENT) << "a catalogue that is there but cannot be read is no missing one";
    qtest::removeAll(dir / "zk/controlli.txt");

    // A line longer than 4095 characters cuts the walk there: nothing after it is read.
    qtest::writeFile(dir / "zk/controlli.txt",
                     std::string(RECORD) + "\n" + std::string(5000, 'x') + "|\n" + RECORD + "\n");
    walked = walk(11, seen);
    EXPECT_EQ(walked.end, Walk::LINE_TOO_LONG);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, Line::RECORD);
}

} // namespace
