/*
 * Compares what CCheckReport makes of a list of findings, character by character, as aligned text
 * and as JSON. The findings are built in memory, by sample() or by the test itself, and no checks
 * are run on a machine. They then go through text(), whose two flags turn on the colour and the
 * closing count of verdicts, or through json(). The last test leaves the report aside and asks
 * CFindings itself about its verdicts.
 */
#include "check/CCheckReport.h"
#include "base/CEventLog.h"

#include <gtest/gtest.h>

namespace {

// The findings are made with the debug log's output off: the report is all that is looked at.
class CheckReport : public testing::Test
{
protected:
    // The log object is not part of the fixture, so its switch outlasts a test. TearDown has to
    // turn it on again, or later tests in the same process would run with the output still off.
    void SetUp() override { fileLog.DisableOutput(); }
    void TearDown() override { fileLog.EnableOutput(); }

    // A small set of findings of every verdict, with and without a path and a detail.
    static CFindings sample()
    {
        // The longest check, "tempterm/ writable" with 18 characters, and the longest path, with
        // 25, set the column widths that the text test expects.
        CFindings findings;
        findings.add(CFindings::WARN, "user", "root", "root, uid 0: check as that user");
        findings.add(CFindings::OK, "tempterm/ writable", "/h/tempterm/", "");
        findings.add(CFindings::FAIL, "Java 17", "/h/java/linux/17/bin/java", "missing: install it");
        findings.add(CFindings::OK, "line 2: 730 2011", "", "Sogei control, Modello 730, Java 17");
        return findings;
    }
};

TEST_F(CheckReport, TextAlignsTheColumnsAndCountsTheVerdicts)
{
    // Two blanks part the columns, so the path starts 20 characters after the check does and the
    // detail 27 after the path. An empty path is still padded in full, while a line without a
    // detail ends at its path with no trailing blanks.
    EXPECT_EQ(CCheckReport::text(sample(), false, true),
              "warn  user                root                       root, uid 0: check as that user\n"
              "ok    tempterm/ writable  /h/tempterm/\n"
              "FAIL  Java 17             /h/java/linux/17/bin/java  missing: install it\n"
              "ok    line 2: 730 2011                               Sogei control, Modello 730, Java 17\n"
              "2 ok, 1 warn, 1 FAIL\n");
    // A check cut short has no summary line.
    const std::string cut = CCheckReport::text(sample(), false, false);
    // The search starts at the last detail that says "install it", which is past the FAIL verdict
    // of that line. Only a summary could still match.
    EXPECT_EQ(cut.find(" FAIL\n", cut.rfind("install it")), std::string::npos) << cut;
    // The last detail has 35 characters and its line end makes 36, so nothing may follow it.
    EXPECT_EQ(cut.substr(cut.size() - 36), "Sogei control, Modello 730, Java 17\n");
    EXPECT_EQ(CCheckReport::text(CFindings(), false, true), "0 ok, 0 warn, 0 FAIL\n");
    EXPECT_EQ(CCheckReport::text(CFindings(), false, false), "");
}

TEST_F(CheckReport, ColourMarksOnlyTheVerdicts)
{
    const std::string coloured = CCheckReport::text(sample(), true, true);
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the coloured verdict.
    EXPECT_EQ(coloured.rfind("\033[33mwarn\033[0m  user  ", 0), 0u) << coloured;
    // The blanks that pad "ok" to four characters stand inside the colour codes, the column gap
    // outside.
    EXPECT_NE(coloured.find("\n\033[32mok  \033[0m  tempterm/ writable  /h/tempterm/\n"), std::string::npos)
        << coloured;
    EXPECT_NE(coloured.find("\n\033[1;31mFAIL\033[0m  Java 17  "), std::string::npos) << coloured;
    // Without the colour codes, the same text.
    std::string plain = coloured;
    for (const char* code : {"\033[32m", "\033[33m", "\033[1;31m", "\033[0m"}) {
        // The search begins anew after each removal and ends because every pass shortens the text.
        for (size_t at; (at = plain.find(code)) != std::string::npos;) plain.erase(at, std::string(code).size());
    }
    // Equality here also proves that the invisible codes are not counted in the column widths.
    EXPECT_EQ(plain, CCheckReport::text(sample(), false, true));
}

// A long path widens its column no further than the limit; what it holds reaches the
// terminal escaped, never raw.
TEST_F(CheckReport, LongPathsAndControlBytes)
{
    CFindings findings;
    // With its slash the path is 11 characters over the limit.
    const std::string longPath = "/" + std::string(CCheckReport::PATH_COLUMN_LIMIT + 10, 'p');
    findings.add(CFindings::OK, "a", "/short", "one");
    findings.add(CFindings::OK, "a", longPath, "two");
    findings.add(CFindings::WARN, "line 4: X\r\x1b[2Kok", "/bad\xff", "t\x07");
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        const std::string text = CCheckReport::text(findings, false, true);
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            out.push_back(text.substr(at, end - at));
        }
        return out;
    }();
    // Three findings and the summary. The assertion stops the test here, since the lines are
    // indexed below.
    ASSERT_EQ(lines.size(), 4u);
    // Widths count the escaped form: each control byte takes four characters, so this check is 22
    // wide, and "a" needs 21 blanks plus the gap of two.
    const std::string shownCheck = "line 4: X\\x0d\\x1b[2Kok";
    const std::string checkColumn = "a" + std::string(shownCheck.size() - 1 + 2, ' ');
    const size_t pathColumn = CCheckReport::PATH_COLUMN_LIMIT + 2;
    EXPECT_EQ(lines[0], "ok    " + checkColumn + "/short" + std::string(pathColumn - 6, ' ') + "one");
    // A path over the limit pushes only its own detail to the right; the other rows keep to the
    // limit.
    EXPECT_EQ(lines[1], "ok    " + checkColumn + longPath + "  two");
    EXPECT_EQ(lines[2], "warn  " + shownCheck + "  /bad\\xff" + std::string(pathColumn - 8, ' ') + "t\\x07");
}

// The JSON holds every finding, in order, with its four members; the bytes are kept,
// escaped as JSON escapes them.
TEST_F(CheckReport, JsonHoldsEveryFindingWithItsBytes)
{
    EXPECT_EQ(CCheckReport::json(CFindings()), "[]\n");
    CFindings findings = sample();
    findings.add(CFindings::WARN, "line 4: X\r\x1b[2Kok", "/bad\xff \"q\"", "");
    const std::string json = CCheckReport::json(findings);
    EXPECT_EQ(json.rfind("[\n  {\"verdict\": \"warn\", \"check\": \"user\", \"path\": \"root\", \"detail\": \"root, "
                         "uid 0: check as that user\"},\n",
                         0),
              0u)
        << json;
    EXPECT_NE(json.find("\n  {\"verdict\": \"FAIL\", \"check\": \"Java 17\", \"path\": "
                        "\"/h/java/linux/17/bin/java\", \"detail\": \"missing: install it\"},\n"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"verdict\": \"ok\", \"check\": \"line 2: 730 2011\", \"path\": \"\", \"detail\": "
                        "\"Sogei control, Modello 730, Java 17\"},\n"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\n  {\"verdict\": \"warn\", \"check\": \"line 4: X\\r\\u001b[2Kok\", \"path\": "
                        "\"/bad\\u00ff \\\"q\\\"\", \"detail\": \"\"}\n]\n"),
              std::string::npos)
        << json;
}

TEST_F(CheckReport, FindingsTellTheirVerdicts)
{
    CFindings findings;
    EXPECT_FALSE(findings.anyFail());
    EXPECT_FALSE(findings.problemsSince(0));
    findings.add(CFindings::OK, "a", "", "");
    findings.add(CFindings::WARN, "b", "", "");
    EXPECT_FALSE(findings.anyFail());
    // The argument is the index to start from. The WARN at index 1 is a problem, though not a
    // failure; a start at or past the end finds nothing.
    EXPECT_TRUE(findings.problemsSince(0));
    EXPECT_TRUE(findings.problemsSince(1));
    EXPECT_FALSE(findings.problemsSince(2));
    EXPECT_FALSE(findings.problemsSince(5));
    findings.add(CFindings::FAIL, "c", "", "");
    EXPECT_TRUE(findings.anyFail());
    EXPECT_EQ(findings.size(), 3u);
    EXPECT_STREQ(CFindings::word(CFindings::OK), "ok");
    EXPECT_STREQ(CFindings::word(CFindings::WARN), "warn");
    EXPECT_STREQ(CFindings::word(CFindings::FAIL), "FAIL");
}

} // namespace
