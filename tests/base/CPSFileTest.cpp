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
    EXPECT_TRUE(file.Open(dir / "f"));
    std::vector<Fields> records;
    std::vector<XString> fields{"stale"};
    while (file.readPipedValue(&fields)) records.emplace_back(fields.begin(), fields.end());
    EXPECT_TRUE(fields.empty()) << "emptied also when nothing is left";
    EXPECT_FALSE(file.readPipedValue(&fields)) << "and false for good";
    return records;
}

TEST(CPSFile, SplitsTrimmedTerminatedFields)
{
    struct Case
    {
        const char* line;
        Fields fields;
    };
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
    EXPECT_EQ(readAll("a|\n" + std::string(5000, 'x') + "|\nb|\n"), (std::vector<Fields>{{"a"}}))
        << "an over-long line ends the reading";
}

TEST(CPSFile, UnopenedFileReadsNothing)
{
    CPSFile file;
    std::vector<XString> fields{"x"};
    EXPECT_FALSE(file.readPipedValue(&fields));
    EXPECT_TRUE(fields.empty());
}

} // namespace
