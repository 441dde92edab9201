/*
 * Pins down how a line of Java arguments is cut into words and how an object built piece by piece
 * keeps its text and words in step. Blanks separate words, double quotes group and vanish, and no
 * shell character has a meaning. A value appended with appendQuoted goes into the words whole, so
 * the two views agree only when it holds no double quote.
 */
#include "java/CJavaArguments.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(CJavaArguments, WordRules)
{
    struct Case
    {
        const char* text;
        Words words;
    };
    const Case cases[] = {
        {"a b  c", {"a", "b", "c"}},
        {"  lead and trail  ", {"lead", "and", "trail"}},
        {"-Dfile.encoding=\"Cp1252\"", {"-Dfile.encoding=Cp1252"}},
        {"-cp \"../a.jar\":\"../b.jar\" Main", {"-cp", "../a.jar:../b.jar", "Main"}},
        {"\"/in/my file.tel\" x", {"/in/my file.tel", "x"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"x \"\" y", {"x", "", "y"}},
        {"$HOME;rm -rf *|`id` 'q'", {"$HOME;rm", "-rf", "*|`id`", "'q'"}},
        {"tab\tstays", {"tab\tstays"}},
        {"\"unclosed quote", {"unclosed quote"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(CJavaArguments::split(c.text), c.words) << c.text;
}

TEST(CJavaArguments, QuotedValuesReachJavaUnchanged)
{
    CJavaArguments args("-cp \"a.jar\" Main ");
    // Cutting the finished text again would give /in/it's odd $(x).tel, without the quotes around
    // odd. The empty value must still count as a word.
    args.appendQuoted("/in/it's \"odd\" $(x).tel").append(" ").appendQuoted("").append(" tail");
    EXPECT_EQ(args.text(), "-cp \"a.jar\" Main \"/in/it's \"odd\" $(x).tel\" \"\" tail");
    EXPECT_EQ(args.words(), (Words{"-cp", "a.jar", "Main", "/in/it's \"odd\" $(x).tel", "", "tail"}));
}

TEST(CJavaArguments, BuiltWordsMatchTheTextWhenValuesHoldNoQuote)
{
    CJavaArguments args(" -mx256m -Dfile.encoding=\"Cp1252\" -cp \"x.jar\":\"y.jar\" A B -elabora ");
    args.appendQuoted("/data/st/model 07.xml");
    EXPECT_EQ(args.words(), CJavaArguments::split(args.text()));
}

} // namespace
