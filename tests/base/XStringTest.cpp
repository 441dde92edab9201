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

} // namespace
