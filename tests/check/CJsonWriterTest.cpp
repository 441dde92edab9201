#include "check/CJsonWriter.h"

#include <gtest/gtest.h>

namespace {

// What JSON requires escaped is escaped, in the short form where there is one; valid UTF-8
// passes as it is; any other byte is the character of the same number.
TEST(CJsonWriter, QuoteEscapesWhatJsonRequires)
{
    struct Case
    {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"plain /tmp/a b", "\"plain /tmp/a b\""},
        {"say \"x\"", "\"say \\\"x\\\"\""},
        {"C:\\dir", "\"C:\\\\dir\""},
        {"a\nb\rc\td", "\"a\\nb\\rc\\td\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"\x01\x1b\x1f\x7f", "\"\\u0001\\u001b\\u001f\\u007f\""},
        {"caf\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"Latin-1 \xE8 and \xFF", "\"Latin-1 \\u00e8 and \\u00ff\""},
        {"cut \xC3", "\"cut \\u00c3\""},
        {"\xEF\xBB\xBF"
         "bom",
         "\"\xEF\xBB\xBF"
         "bom\""},
    };
    for (const Case& c : cases) EXPECT_EQ(CJsonWriter::quote(c.text), c.quoted) << c.text;
}

TEST(CJsonWriter, ArrayHoldsOneObjectPerLineInOrder)
{
    EXPECT_EQ(CJsonWriter::array({}), "[]\n");
    EXPECT_EQ(CJsonWriter::array({{}}), "[\n  {}\n]\n");
    EXPECT_EQ(CJsonWriter::array({{{"b", "2"}, {"a", "1"}}, {{"k", "line\none"}}}),
              "[\n  {\"b\": \"2\", \"a\": \"1\"},\n  {\"k\": \"line\\none\"}\n]\n");
    EXPECT_EQ(CJsonWriter::array({{{"name \"q\"", "\x02"}}}), "[\n  {\"name \\\"q\\\"\": \"\\u0002\"}\n]\n");
}

} // namespace
