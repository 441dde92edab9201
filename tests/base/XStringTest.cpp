/*
 * Checks XString's in-place edits (trim and the case conversions), its replacements that return a
 * new value, and its escaping for terminals, mostly from tables of literal inputs and results.
 * Table rows build their own XString, so none depends on an earlier one, and EXPECT_EQ lets the
 * remaining rows run after a mismatch.
 */
#include "base/XString.h"

#include <gtest/gtest.h>

namespace {

struct TrimCase
{
    const char* input;
    const char* expected;
};

TEST(XString, TrimRemovesOnlyBlanksAtBothEnds)
{
    // Only the space counts as a blank: "\tx " loses its last space but keeps the tab, and "
    // x\r\n" keeps its line end.
    const TrimCase cases[] = {
        {"  a b  ", "a b"}, {"    ", ""}, {"", ""}, {"\tx ", "\tx"}, {" x\r\n", "x\r\n"}, {"x", "x"},
    };
    for (const TrimCase& c : cases) {
        XString value(c.input);
        value.trim();
        EXPECT_EQ(value, c.expected) << "input '" << c.input << "'";
    }
}

TEST(XString, CaseConversionTouchesOnlyAsciiLetters)
{
    XString upper("abz AZ 09 -_\xE8\xC3\xA8");
    upper.toUpper();
    EXPECT_EQ(upper, "ABZ AZ 09 -_\xE8\xC3\xA8");
    // \xC8 is a capital letter in Latin-1, so a locale-aware conversion could change it to \xE8;
    // it must stay.
    XString lower("ABZ az 09 \xC8");
    lower.toLower();
    EXPECT_EQ(lower, "abz az 09 \xC8");
}

struct ReplaceCase
{
    const char* value;
    const char* from;
    const char* to;
    const char* all;
    const char* last;
};

TEST(XString, ReplaceAllAndLast)
{
    // Inserted text is not searched again, so "aaa" with "a" to "aa" gives six letters and ends.
    // Matches do not overlap: "xxxx" holds two "xx", the last at index 2, hence "xxy". An empty
    // "from" matches nothing.
    const ReplaceCase cases[] = {
        {"aaa", "a", "aa", "aaaaaa", "aaaa"},
        {"a/b/c", "/", "", "abc", "a/bc"},
        {"abc", "", "x", "abc", "abc"},
        {"abc", "z", "x", "abc", "abc"},
        {"a;b;", ";", "\":\"", "a\":\"b\":\"", "a;b\":\""},
        {"xxxx", "xx", "y", "yy", "xxy"},
    };
    for (const ReplaceCase& c : cases) {
        const XString value(c.value);
        EXPECT_EQ(value.replace(c.from, c.to), c.all) << c.value;
        EXPECT_EQ(value.replaceLast(c.from, c.to), c.last) << c.value;
        EXPECT_EQ(value, c.value) << "the object itself stays unchanged";
    }
}

// What a terminal may be given: everything that could move the cursor, recolour, hide or
// turn text around is written as \xNN; other UTF-8 stays as it is.
TEST(XString, PrintableEscapesWhatATerminalWouldObey)
{
    // The inputs are std::string because the NUL row needs its explicit length of 5. Malformed
    // UTF-8 is escaped byte by byte.
    const std::pair<std::string, std::string> cases[] = {
        {"plain / path.jar", "plain / path.jar"},
        {"a\tb\r\n", "a\\x09b\\x0d\\x0a"},
        {"\x1b[2Kok", "\\x1b[2Kok"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80", "caff\xC3\xA8 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"latin1 \xE8", "latin1 \\xe8"},
        {"cut \xE2\x82", "cut \\xe2\\x82"},
        {"overlong \xC0\xAF", "overlong \\xc0\\xaf"},
        {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
        {"c1 \xC2\x9B", "c1 \\xc2\\x9b"},
        {"nbsp \xC2\xA0", "nbsp \xC2\xA0"},
        {"\xEF\xBB\xBFmark", "\\xef\\xbb\\xbfmark"},
        {"rtl \xE2\x80\xAEtxt", "rtl \\xe2\\x80\\xaetxt"},
        {"zw \xE2\x80\x8B", "zw \\xe2\\x80\\x8b"},
        {"isolate \xE2\x81\xA6", "isolate \\xe2\\x81\\xa6"},
        {"dash \xE2\x80\x94", "dash \xE2\x80\x94"},
    };
    for (const auto& [value, shown] : cases) EXPECT_EQ(XString(value).printable(), shown) << value;
}

} // namespace
