// The one walk over the catalogue that every reader of it uses: what each line is, and how
// the walk ends.
#include "catalogue/CCatalogoControlli.h"

#include "TestSupport.h"

#include <cctype>
#include <gtest/gtest.h>

#include "base/sys/CFileAccess.h"

#include <cerrno>
#include <random>
#include <string>
#include <vector>

namespace {

using Line = CCatalogoControlli::CatalogueLine;
using Walk = CCatalogoControlli::Walk;
using WalkEnd = CCatalogoControlli::WalkEnd;
using WalkFailure = CCatalogoControlli::WalkFailure;

// A bar ends a field rather than separating two, so the eleven bars here make eleven fields. The
// second field reads ANNO, and that is what makes the line a header.
const char* const HEADER = "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|";
// Eleven fields as well, the one at index 6 being empty. The blanks around "730" and "Modello 730"
// are trimmed from the fields, while the text of the line keeps them.
const char* const RECORD = "730 |2011| Modello 730 |d|w|a.jar||INTERNI|17|X|t|";
// Ends at its tenth bar, so it is complete for a reader of ten fields and one field short for a
// reader of eleven.
const char* const TEN_FIELDS = "770|2013|Dieci|d|w|z.jar||INTERNI|17|X|";

// What the walk gave of one line.
struct Seen
{
    // Counts from 1 and takes in damaged lines, so it is the place of the line in the file.
    size_t number;
    Line::Kind kind;
    // The number of bars in the line, filled for a damaged line too: a record cut before its last
    // bar shows 10 here.
    size_t fieldCount;
    // Code and year are empty for a damaged line, which has only its number, kind, field count and
    // text.
    std::string code;
    std::string year;
    std::string text;
    // Compares all six members in one go, so that a whole walk can be checked with a single
    // comparison of two vectors.
    bool operator==(const Seen&) const = default;
};

// GoogleTest finds this operator through the namespace of Seen when a comparison fails. Moved out
// of that namespace it would no longer be found, and the failure would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& seen)
{
    return out << "{line " << seen.number << ", kind " << seen.kind << ", " << seen.fieldCount << " fields, code '"
               << seen.code << "', year '" << seen.year << "', text '" << seen.text << "'}";
}

class CatalogueRecords : public testing::Test
{
protected:
    CCatalogoControlli catalogue() const { return CCatalogoControlli(EFolder(dir.path() + "/")); }

    // Every line the walk gives, up to `stopAt` (0: no stop), for a reader of `fields` fields.
    Walk walk(size_t fields, std::vector<Seen>& seen, size_t stopAt = 0) const
    {
        seen.clear();
        return catalogue().visitRecords(fields, [&](const Line& line) {
            // A line too long has no text: the walk says so.
            EXPECT_TRUE(!line.tooLong || line.text.empty()) << line.number;
            seen.push_back({line.number, line.kind, line.fieldCount, std::string(line.code), std::string(line.year),
                            line.tooLong ? "(too long)" : std::string(line.text)});
            return line.number != stopAt;
        });
    }

    // GoogleTest builds the fixture anew for each test, so no test sees the catalogue that another
    // one wrote.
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
        {"a line longer than 4095 characters is damaged, and the lines after it are read",
         record + "\n" + record + std::string(4095 - record.size(), 'x') + "\n" + record
             + std::string(4096 - record.size(), 'x') + "\n" + std::string(70000, 'y') + "|\n" + record,
         11,
         {{1, Line::RECORD, 11, "730", "2011", record},
          {2, Line::RECORD, 11, "730", "2011", record + std::string(4095 - record.size(), 'x')},
          {3, Line::DAMAGED, 0, "", "", "(too long)"},
          {4, Line::DAMAGED, 0, "", "", "(too long)"},
          {5, Line::RECORD, 11, "730", "2011", record}}},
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
        ASSERT_TRUE(walked.ok()) << c.what;
        EXPECT_EQ(walked.value(), WalkEnd::READ) << c.what;
        EXPECT_EQ(seen, c.lines) << c.what;
    }
}

// The kind of a line, said the long way: its fields counted and taken apart one by one.
Line::Kind kindByFields(std::string_view text, size_t fields)
{
    if (CPSFile::countFields(text) < fields || CFileAccess::isUnsafeName(CPSFile::fieldAt(text, 1))
        || CFileAccess::isUnsafeName(CPSFile::fieldAt(text, 8))) {
        return Line::DAMAGED;
    }
    XString year(std::string(CPSFile::fieldAt(text, 1)));
    year.toUpper();
    if (year == "ANNO") return Line::HEADER;
    // A main-class field (3, and 4 but for Gerico) holds one class name: nothing that Java
    // could take for an option or a second word.
    XString code(std::string(CPSFile::fieldAt(text, 0)));
    code.toUpper();
    const size_t last = code.find("GERICO") != std::string::npos ? 3 : 4;
    for (size_t index = 3; index <= last; ++index) {
        for (const char c : CPSFile::fieldAt(text, index)) {
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '.'
                && static_cast<unsigned char>(c) < 0x80) {
                return Line::DAMAGED;
            }
        }
    }
    return Line::RECORD;
}

// The walk counts and judges a line in blocks of bytes: what it finds must not depend on
// where a bar, a blank, a "." or a "/" falls in them, nor on the length of the line.
TEST_F(CatalogueRecords, TheKindDoesNotDependOnWhereTheBytesFall)
{
    std::mt19937 random(20111);
    const std::string alphabet = "aaaaaaaa||||  ..//1\x01\x7F\t\r\xEF";
    std::vector<std::string> lines;
    for (size_t length : {0,  1,  2,  15,  16,  17,  18,  31,   32,   33,   47,   48,  49,
                          63, 64, 65, 100, 255, 256, 300, 4079, 4080, 4081, 4082, 4095}) {
        for (int variant = 0; variant < 40; ++variant) {
            std::string line(length, 'a');
            for (char& c : line) c = alphabet[random() % alphabet.size()];
            lines.push_back(line);
        }
    }
    // Records that are sound but for one byte, at every place of every field.
    const std::string sound =
        "730 |2011| Modello 730 |it.sogei.Dgn|it.sogei.Wri|a.jar;b.jar|-x|INTERNI|1.6.0_20|X|t1;t2|";
    for (size_t at = 0; at < sound.size(); ++at) {
        for (const char c : std::string("|/.\x01\x7F ")) {
            std::string line = sound;
            line[at] = c;
            lines.push_back(line);
            lines.push_back(line.substr(0, at + 1));
            lines.push_back(std::string(at, ' ') + line);
        }
    }
    // Main-class fields that are no class name, and Gerico's first argument, which may be anything.
    for (const std::string field : {"-cp", "a b", "it.Dgn\"", "a-b", "a/b", "x\x01",
                                    "\xE8"
                                    "cole",
                                    "$Dgn_1.x"}) {
        lines.push_back("C|2011|t|" + field + "|w|c||INTERNI|17|X|t|");
        lines.push_back("C|2011|t|d|" + field + "|c||INTERNI|17|X|t|");
        lines.push_back("gerico|2011|t|d|" + field + "|c||INTERNI|17|X|t|");
        lines.push_back("XGericoAS|2011|t|" + field + "|w|c||INTERNI|17|X|t|");
    }
    for (const std::string year : {"..", ".", " .. ", "anno", "ANNO", "An.no", "./", "2011/"}) {
        lines.push_back("C|" + year + "|t|d|w|c||INTERNI|17|X|t|");
        lines.push_back("C|2011|t|d|w|c||INTERNI|" + year + "|X|t|");
    }
    // Longer than any line the walk reads: every byte of a block may count a bar more than 255 times.
    const std::string bars(16 * 300 + 1, '|');
    EXPECT_FALSE(CCatalogoControlli::isDamagedRecord(bars, bars.size()));
    EXPECT_TRUE(CCatalogoControlli::isDamagedRecord(bars, bars.size() + 1));

    std::string catalogue;
    for (const std::string& line : lines) catalogue += line + "\n";
    qtest::writeFile(dir / "zk/controlli.txt", catalogue);

    for (const size_t fields : {CCatalogoControlli::YEAR_SCAN_FIELDS, CCatalogoControlli::LOOKUP_FIELDS}) {
        std::vector<Seen> seen;
        ASSERT_EQ(walk(fields, seen).value(), WalkEnd::READ);
        ASSERT_EQ(seen.size(), lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& text = lines[i];
            const Line::Kind kind = kindByFields(text, fields);
            const bool damaged = kind == Line::DAMAGED;
            const Seen expected{i + 1,
                                kind,
                                CPSFile::countFields(text),
                                damaged ? "" : std::string(CPSFile::fieldAt(text, 0)),
                                damaged ? "" : std::string(CPSFile::fieldAt(text, 1)),
                                text};
            EXPECT_EQ(seen[i], expected) << "line " << i + 1 << " of " << text.size() << " bytes, " << fields
                                         << " fields";
            EXPECT_EQ(CCatalogoControlli::isDamagedRecord(text, fields), damaged) << "line " << i + 1;
        }
    }
}

TEST_F(CatalogueRecords, FieldsAreTheTrimmedFieldsOfTheLine)
{
    qtest::writeFile(dir / "zk/controlli.txt", std::string(RECORD) + "\n");
    std::vector<std::string> fields;
    std::string seventh;
    const Walk walked = catalogue().visitRecords(11, [&](const Line& line) {
        std::vector<std::string_view> views;
        line.split(&views);
        fields.assign(views.begin(), views.end());
        seventh = line.field(7);
        EXPECT_EQ(line.field(11), "") << "no such field";
        return true;
    });
    EXPECT_EQ(walked.value(), WalkEnd::READ);
    EXPECT_EQ(fields, (std::vector<std::string>{"730", "2011", "Modello 730", "d", "w", "a.jar", "", "INTERNI", "17",
                                                "X", "t"}));
    EXPECT_EQ(seventh, "INTERNI");
}

TEST_F(CatalogueRecords, TheVisitorStopsTheWalk)
{
    qtest::writeFile(dir / "zk/controlli.txt", std::string(HEADER) + "\n" + RECORD + "\n\n" + RECORD + "\n");
    std::vector<Seen> seen;
    EXPECT_EQ(walk(11, seen, 2).value(), WalkEnd::STOPPED);
    ASSERT_EQ(seen.size(), 2u) << "no line after the one that stopped the walk";
    EXPECT_EQ(seen.back().number, 2u);
    EXPECT_EQ(walk(11, seen, 4).value(), WalkEnd::STOPPED) << "stopped on the last line";
    EXPECT_EQ(seen.size(), 4u);
    EXPECT_EQ(walk(11, seen, 5).value(), WalkEnd::READ);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(CatalogueRecords, ACatalogueThatCannotBeReadEndsTheWalk)
{
    std::vector<Seen> seen;
    Walk walked = walk(11, seen);
    ASSERT_FALSE(walked.ok()) << "no catalogue";
    EXPECT_EQ(walked.failure().kind, WalkFailure::NOT_OPENED) << "no catalogue";
    EXPECT_EQ(walked.failure().error, ENOENT);
    EXPECT_TRUE(seen.empty());

    qtest::makeDirs(dir / "zk/controlli.txt");
    walked = walk(11, seen);
    ASSERT_FALSE(walked.ok()) << "a folder at its name";
    EXPECT_EQ(walked.failure().kind, WalkFailure::NOT_OPENED) << "a folder at its name";
    EXPECT_NE(walked.failure().error, 0);
    EXPECT_NE(walked.failure().error, ENOENT) << "a catalogue that is there but cannot be read is no missing one";
    qtest::removeAll(dir / "zk/controlli.txt");
}

} // namespace
