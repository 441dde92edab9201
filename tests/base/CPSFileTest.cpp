/*
 * Writes small files and checks how CPSFile splits their lines into fields ended by a pipe.
 * readAll reads one file to its end through a single reused vector and returns the records,
 * checking on the way what each read leaves in that vector. A read yields a record, a stop or the
 * end, and the tests keep these apart; foreignEncoding is tested on bytes alone, with no file.
 */
#include "base/CPSFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::vector<std::string>;

// Every record of the file, as lists of fields.
std::vector<Fields> readAll(const std::string& content)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "f", content);
    CPSFile file;
    EXPECT_TRUE(file.Open(dir / "f").ok());
    std::vector<Fields> records;
    // Not empty at the start, so that an empty file, whose first read is already the end, shows
    // whether the end clears it.
    std::vector<XString> fields{"stale"};
    for (;;) {
        const CLineRead read = file.readPipedValue(&fields);
        if (read.isEnd()) break;
        EXPECT_FALSE(read.isStop() && !read.isTooLong()) << read.error();
        // A line too long is a record of no fields, marked as such.
        if (read.isTooLong()) {
            EXPECT_TRUE(fields.empty());
        }
        records.push_back(read.isTooLong() ? Fields{"(too long)"} : Fields(fields.begin(), fields.end()));
    }
    EXPECT_TRUE(fields.empty()) << "emptied also when nothing is left";
    EXPECT_TRUE(file.readPipedValue(&fields).isEnd()) << "and the end for good";
    return records;
}

TEST(CPSFile, SplitsTrimmedTerminatedFields)
{
    struct Case
    {
        const char* line;
        Fields fields;
    };
    // A field counts once a pipe follows it, so "A|B|C" loses C. Spaces are trimmed at both ends,
    // a tab is kept.
    const Case cases[] = {
        {"2010 |ENTRATEL |X |", {"2010", "ENTRATEL", "X"}},
        {"A|B|C", {"A", "B"}},
        {" |", {""}},
        {"|", {""}},
        {"||", {"", ""}},
        {"   ANNO   |", {"ANNO"}},
        {"\tA |", {"\tA"}},
        {"no separator", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const std::vector<Fields> records = readAll(std::string(c.line) + "\n");
        ASSERT_EQ(records.size(), 1u) << c.line;
        EXPECT_EQ(records[0], c.fields) << c.line;
    }
}

TEST(CPSFile, RecordBoundaries)
{
    EXPECT_EQ(readAll("a|\n\nb|\n"), (std::vector<Fields>{{"a"}, {}, {"b"}}));
    EXPECT_EQ(readAll("a|\nb|"), (std::vector<Fields>{{"a"}, {"b"}})) << "a last line without line end";
    EXPECT_EQ(readAll(""), std::vector<Fields>{});
    // 4095 characters still make a record, without fields as no pipe is there; the next line has
    // 4097 with its pipe and is too long.
    EXPECT_EQ(readAll("a|\n" + std::string(4095, 'x') + "\n" + std::string(4096, 'x') + "|\nb|\n"),
              (std::vector<Fields>{{"a"}, {}, {"(too long)"}, {"b"}}))
        << "a line longer than 4095 characters is a stop of its own, and the reading goes on";
}

TEST(CPSFile, AnUnopenedFileIsAStop)
{
    CPSFile file;
    std::vector<XString> fields{"x"};
    const CLineRead read = file.readPipedValue(&fields);
    EXPECT_TRUE(read.isStop() && !read.isTooLong()) << "a file that is not open is no empty one";
    EXPECT_TRUE(fields.empty());
}

// The encodings in which no reader matches a record as written.
TEST(CPSFile, ForeignEncodingsAreNamed)
{
    // Strings given without a length end at their first NUL, so those rows are decided by the mark
    // alone; the explicit lengths keep the NULs. One NUL after "ab" is not enough to name an
    // encoding.
    const std::pair<std::string, std::string> cases[] = {
        {"730|2011|", ""},
        {"", ""},
        {"caff\xC3\xA8|", ""},
        {"\xFF\xFE"
         "7\0"
         "3\0",
         "UTF-16LE (byte-order mark FF FE)"},
        {"\xFE\xFF"
         "\0"
         "7",
         "UTF-16BE (byte-order mark FE FF)"},
        {std::string("7\0"
                     "3\0"
                     "0\0",
                     6),
         "UTF-16LE (NUL bytes between the letters)"},
        {std::string("\0"
                     "7\0"
                     "3",
                     4),
         "UTF-16BE (NUL bytes between the letters)"},
        {"\xEF\xBB\xBF"
         "730|",
         "UTF-8 with a byte-order mark (EF BB BF)"},
        {std::string("ab\0", 3), ""},
    };
    for (const auto& [line, encoding] : cases) EXPECT_EQ(CPSFile::foreignEncoding(line), encoding) << line;
}

} // namespace
