// `quorvane --check` on a healthy host tree: one line per finding with its verdict and
// path, the same findings as JSON, the usage errors and the debug log, and nothing in the
// tree changed.
#include "HostCheckRun.h"

#include "base/sys/Fd.h"

#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hostcheck::CATALOGUE;
using hostcheck::Check;
using hostcheck::check;
using hostcheck::findingLine;
using hostcheck::healthy;
using hostcheck::snapshot;
using qtest::HostTree;

TEST(HostCheck, AHealthyTreeIsAllOkAndStaysAsItWas)
{
    HostTree host;
    healthy(host);
    // Taken after healthy() has written the tree and before the check runs, so any difference
    // found later comes from the check.
    const std::string before = snapshot(host.root());
    const Check c = check(host);
    // As root one finding is a warn and the exit status must still be 0: a warning alone does not
    // fail the check.
    EXPECT_EQ(c.result.exitCode, 0) << c.result.out;
    ASSERT_FALSE(c.lines.empty());
    // The first line names the user judged for; root is warned that the runs' user may see more.
    const bool root = geteuid() == 0;
    // rfind with position 0 can match at the start of the line and nowhere else, so comparing its
    // result with 0 means "starts with". The other tests here use the same idiom.
    EXPECT_EQ(c.lines[0].rfind(root ? "warn  user" : "ok    user", 0), 0u) << c.lines[0];
    // The bounds leave out the first line, judged above, and the last, which is the summary and no
    // finding.
    for (size_t i = 1; i + 1 < c.lines.size(); ++i) EXPECT_EQ(c.lines[i].rfind("ok  ", 0), 0u) << c.lines[i];
    // The summary line is not counted in itself. With 12 lines there are 11 findings: a normal
    // user expects "11 ok, 0 warn", root "10 ok, 1 warn".
    EXPECT_EQ(c.lines.back(),
              std::to_string(c.lines.size() - (root ? 2 : 1)) + " ok, " + (root ? "1" : "0") + " warn, 0 FAIL");
    EXPECT_NE(findingLine(c, "ok", "Java 17"), "") << c.result.out;
    EXPECT_NE(findingLine(c, "ok", "latest year"), "");
    EXPECT_NE(findingLine(c, "ok", "line 2: 730 2011"), "");
    EXPECT_NE(findingLine(c, "ok", "line 3: GERICO 2011"), "");
    EXPECT_TRUE(snapshot(host.root()) == before) << "the check changed the tree";
    EXPECT_FALSE(host.has("tempterm/zk")) << "nothing was staged";
    EXPECT_NE(findingLine(c, "ok", "online catalogue").find("  1 download"), std::string::npos) << c.result.out;
    // The search above would also match "1 downloads", so the plural is ruled out here. This line
    // alone would pass on a missing finding, as nothing is found in an empty string; the line
    // above is what proves the finding is there.
    EXPECT_EQ(findingLine(c, "ok", "online catalogue").find("downloads"), std::string::npos) << c.result.out;
    EXPECT_NE(findingLine(c, "ok", "catalogue").find("  2 records"), std::string::npos) << c.result.out;

    // Without tempterm/, whether the first run can make it is asked without making anything.
    qtest::removeAll(host.path("tempterm"));
    // Removing the folder changed the tree, so the second check needs its own baseline. A check
    // that made tempterm/ just to try it would differ from this one.
    const std::string withoutTempterm = snapshot(host.root());
    const Check missing = check(host);
    EXPECT_NE(findingLine(missing, "ok", "tempterm/ writable").find("missing: the first run makes it"),
              std::string::npos)
        << missing.result.out;
    EXPECT_TRUE(snapshot(host.root()) == withoutTempterm) << "the check changed the working path";
}

// What launchers that ended left in a staging folder is listed, each entry with the time since
// it was last changed; what a live launcher holds, or what was changed within the minute, is
// not; nothing changes.
TEST(HostCheck, AbandonedLeftoversAreListedWithTheirAge)
{
    HostTree host;
    healthy(host);
    const std::string staging = "tempterm/zk/2011/";
    const std::string part = ".quorvane-1-4026531836-";
    struct Case
    {
        std::string name;
        bool folder;
        bool full;
        // Seconds since the last change. A negative value puts the change in the future (-3 * 3600
        // is said as "3 h in the future"), and 0 keeps the time the entry gets when the test makes
        // it, which is within the minute.
        std::time_t age;
        // The test itself keeps a lock on the entry while the check runs, standing in for a live
        // launcher.
        bool held;
        std::string said; // "" for no line
    };
    const Case cases[] = {
        {part + "0123456789abcdef.part", false, false, 7200, false,
         "a copy left by a launcher that ended in the middle of it, last written 2 h ago: the next staging removes it"},
        {part + "1123456789abcdef.part", false, false, -3 * 3600, false,
         "a copy left by a launcher that ended in the middle of it, last written 3 h in the future: the next staging "
         "removes it"},
        {part + "2123456789abcdef.part", false, false, 7200, true, ""},
        {part + "3123456789abcdef.part", false, false, 0, false, ""},
        {"12345", true, false, 600, false,
         "the run folder of a launcher that ended, last changed 10 min ago: the next control of 2011 removes it"},
        {"12346", true, true, 2 * 86400, false,
         "the run folder of a launcher that ended, last changed 2 days ago, still holding files: remove it by hand"},
        {"12347", true, false, 7200, true, ""},
    };
    // Declared outside the loop because a flock lasts as long as its open descriptor: the locks
    // have to be held still when the check runs below.
    std::vector<Fd> live;
    for (const Case& c : cases) {
        const std::string path = host.path(staging + c.name);
        if (c.folder) host.makeDirs(staging + c.name);
        else host.write(staging + c.name, "half");
        // This must come before setAge: making a file in a folder updates the folder's own
        // modification time, and 12346 would then count as changed just now instead of 2 days ago.
        if (c.full) host.write(staging + c.name + "/dgn.tmp", "t");
        if (c.age != 0) qtest::setAge(path, c.age);
        if (c.held) {
            // A read-only open works for the files and the folders alike, and flock asks for no
            // write access. O_CLOEXEC keeps the descriptor out of the launcher started later,
            // which would otherwise share the lock through it.
            live.emplace_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
            // LOCK_NB makes an entry that is already locked fail the test at once instead of
            // hanging it.
            ASSERT_EQ(flock(live.back().get(), LOCK_EX | LOCK_NB), 0) << c.name;
        }
    }
    const std::string before = snapshot(host.root());
    const Check c = check(host);
    for (const Case& one : cases) {
        std::string line;
        for (const std::string& l : c.lines) {
            // The entry is looked up by its full path, not by its verdict, so a line of any kind
            // about it is caught. Without a match the line stays empty, which is what the entries
            // with nothing said expect.
            if (qtest::contains(l, "  " + host.workPath() + staging + one.name)) line = l;
        }
        if (one.said.empty()) {
            EXPECT_EQ(line, "") << one.name;
        } else {
            EXPECT_EQ(line.rfind("warn  staging 2011", 0), 0u) << one.name << "\n" << c.result.out;
            EXPECT_TRUE(qtest::contains(line, one.said)) << line;
        }
    }
    EXPECT_TRUE(snapshot(host.root()) == before) << "the check changed the tree";
}

TEST(HostCheck, CountsAreSaidInTheirOwnNumber)
{
    HostTree host;
    healthy(host);
    // A catalogue without its header: the damaged line is line 2.
    host.write("zk/controlli.txt", qtest::SogeiRecord().line() + "999|2011|too few|\n");
    // One record and one damaged line, so both nouns must be singular; the comma after "record"
    // rules out "records". The bar that ends a line opens no further field: "999|2011|too few|"
    // counts as 3.
    const Check c = check(host);
    EXPECT_NE(findingLine(c, "ok", "catalogue").find("  1 record, 1 damaged line"), std::string::npos) << c.result.out;
    EXPECT_NE(findingLine(c, "warn", "catalogue line 2").find("damaged (3 fields, a record has 11)"), std::string::npos)
        << c.result.out;
    host.write("zk/controlli_online.txt", "x|2011|T|\n");
    EXPECT_NE(findingLine(check(host), "warn", "online catalogue line 1").find("damaged (3 fields"), std::string::npos);
    // One field more than before and still too few: the count in the message has to follow the
    // line, from 3 to 4.
    host.write("zk/controlli_online.txt", "x|2011|T|u|\n");
    EXPECT_NE(findingLine(check(host), "warn", "online catalogue line 1").find("damaged (4 fields"), std::string::npos);
}

// No catalogue value or path reaches the terminal raw: a code holding a carriage return and
// an escape sequence cannot redraw a FAIL line as an ok one. The JSON keeps the bytes.
TEST(HostCheck, ControlBytesAndBrokenUtf8AreShownEscaped)
{
    HostTree host;
    healthy(host);
    host.write("zk/controlli.txt", std::string(CATALOGUE)
                                       + "X\r\x1b[2Kok|2011|T\x1b]0;t\x07|D|W|ctrl\xff.jar;caf\xC3\xA8.jar;\xEF\xBB\xBF"
                                         "bom.jar||INTERNI|17|||\n");
    const Check c = check(host);
    // These are the raw bytes. The escaped forms expected below are plain text, a backslash
    // followed by "x0d" and the like, and so do not match here.
    EXPECT_EQ(c.result.out.find_first_of("\r\x1b\x07\xff"), std::string::npos) << c.result.out;
    EXPECT_NE(findingLine(c, "FAIL", "line 4: X\\x0d\\x1b[2Kok 2011"), "") << c.result.out;
    EXPECT_TRUE(qtest::contains(c.result.out, host.workPath() + "zk/2011/ctrl\\xff.jar")) << c.result.out;
    EXPECT_TRUE(qtest::contains(c.result.out, host.workPath() + "zk/2011/caf\xC3\xA8.jar")) << "valid UTF-8 stays";
    // A byte order mark is valid UTF-8 but invisible, so unlike the accented letter above it is
    // escaped.
    EXPECT_TRUE(qtest::contains(c.result.out, host.workPath() + "zk/2011/\\xef\\xbb\\xbfbom.jar")) << c.result.out;

    const Check json = check(host, {"--json"});
    host.write("check.json", json.result.out);
    // The doubled backslashes reach Python as its own escapes, so it compares with the real
    // control characters. The lone byte 0xff, which is no valid UTF-8, is expected as the
    // character U+00FF; written raw, it would make the strict decoding fail. A failed assert gives
    // a non-zero exit status.
    const qtest::RunResult parsed = qtest::runProcess(
        {"/usr/bin/python3", "-c",
         "import json, sys\n"
         "found = [f for f in json.load(open(sys.argv[1], encoding='utf-8')) if f['check'].startswith('line 4: ')]\n"
         "assert found and found[0]['check'] == 'line 4: X\\r\\x1b[2Kok 2011', found\n"
         "assert any(f['path'].endswith('ctrl\\xff.jar') for f in found), found\n",
         host.path("check.json")});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err << json.result.out;
}

// A catalogue whose reading fails part way is said to be so, not taken for a short one; a
// control run meets the same fault and fails.
TEST(HostCheck, ACatalogueReadErrorIsNoShortCatalogue)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    HostTree host;
    healthy(host);
    qtest::RunOptions options;
    // strace makes the first read of the catalogue fail with EIO and lets later ones through, so
    // the file opens normally and the fault shows up while reading.
    options.prefix = qtest::underStrace({"read:error=EIO:when=1"}, {host.workPath() + "zk/controlli.txt"});
    const Check c = check(host, {}, options);
    EXPECT_NE(findingLine(c, "FAIL", "catalogue line 1").find("cannot be read (a read error)"), std::string::npos)
        << c.result.out << c.result.err;
    EXPECT_EQ(c.result.exitCode, 1);
    host.write("in/a.tel", "body\n");
    // The same options put the control run under the same fault: it must leave its error report
    // and no WRI file.
    host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
    EXPECT_TRUE(host.has("in/a.tel.log"));
    EXPECT_FALSE(host.has("in/a.wri"));
}

// A version file whose reading fails after it was opened is said to be unreadable, with the
// reason of the read that failed: the installed one, and a staged one.
TEST(HostCheck, AVersionFileReadErrorGivesItsReason)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    const struct
    {
        std::string info;
        std::string needed;
    } cases[] = {
        {"zk/2011/ctrl.jar_info", "every JAR needs its _info file with its version"},
        {"tempterm/zk/2011/ctrl.jar_info", "the staging stops there; remove it or make it a readable file"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.info);
        HostTree host;
        healthy(host);
        host.makeDirs("tempterm/zk/2011");
        // The staged pair is an exact copy of the installed one, so the injected read error is the
        // one thing wrong in either case.
        host.write("tempterm/zk/2011/ctrl.jar", host.read("zk/2011/ctrl.jar"));
        host.write("tempterm/zk/2011/ctrl.jar_info", host.read("zk/2011/ctrl.jar_info"));
        qtest::RunOptions options;
        // Without a "when" part every read of this file fails, however often the check tries it.
        options.prefix = qtest::underStrace({"read:error=EIO"}, {host.path(each.info)});
        const Check c = check(host, {}, options);
        std::string found;
        for (const std::string& line : c.lines) {
            // The trailing space keeps out longer names. The installed path is also the tail of
            // the staged one, so in the first case a line on the staged file would be collected
            // too; the matches are joined, and the first must be the FAIL.
            if (line.find("/" + each.info + " ") != std::string::npos) found += line + "\n";
        }
        EXPECT_EQ(found.rfind("FAIL  line 2: 730 2011 ", 0), 0u) << c.result.out << c.result.err;
        EXPECT_TRUE(qtest::contains(found, " cannot be read (Input/output error): the staging cannot read it; "
                                               + each.needed + "\n"))
            << found;
        EXPECT_EQ(c.result.exitCode, 1);
    }
}

TEST(HostCheck, JsonHoldsTheSameFindings)
{
    HostTree host;
    healthy(host);
    qtest::removeAll(host.path("zk/2011/ctrl.jar_info"));
    // The title needs JSON escapes for its quotes, backslash and tab, and the second line holds a
    // bare control byte. The literal is split after \x01 so that the following "1" is not read as
    // part of the hex escape.
    host.write("zk/controlli_online.txt", "x|2011|Titolo \"citato\" \\ con\ttab|http://h/|a.jar|\nx|20\x01"
                                          "1|T|u|b.jar|\n");
    const Check text = check(host);
    // The option is given in capitals and with blanks around it, and must work like "--json".
    const Check json = check(host, {" --JSON "});
    EXPECT_EQ(json.result.exitCode, text.result.exitCode);
    // Written after both checks have run, so the extra file cannot affect what they found.
    host.write("check.json", json.result.out);
    // A real JSON parser reads it, and gives back the findings of the text, in order.
    const qtest::RunResult parsed =
        qtest::runProcess({"/usr/bin/python3", "-c",
                           "import json, sys\n"
                           "for f in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                           "    assert sorted(f) == ['check', 'detail', 'path', 'verdict'], f\n"
                           "    print(f['verdict'] + '|' + f['check'] + '|' + f['path'])\n",
                           host.path("check.json")});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err << json.result.out;
    const std::vector<std::string> findings = qtest::splitLines(parsed.out);
    // The text has one line more than the JSON, its closing summary. An ASSERT, because the loop
    // below pairs the two by index.
    ASSERT_EQ(findings.size() + 1, text.lines.size()) << parsed.out;
    for (size_t i = 0; i < findings.size(); ++i) {
        const std::string verdict = findings[i].substr(0, findings[i].find('|'));
        const std::string rest = findings[i].substr(verdict.size() + 1);
        const std::string what = rest.substr(0, rest.find('|'));
        // The path is what follows the second bar, and may be empty: "ok|latest year|" gives "ok",
        // "latest year" and "", and the search for an empty path then passes.
        const std::string path = rest.substr(what.size() + 1);
        EXPECT_EQ(text.lines[i].rfind(verdict, 0), 0u) << text.lines[i];
        EXPECT_NE(text.lines[i].find(what), std::string::npos) << text.lines[i];
        EXPECT_NE(text.lines[i].find(path), std::string::npos) << text.lines[i];
    }
}

TEST(HostCheck, UsageErrorsAndTheDebugLog)
{
    HostTree host;
    healthy(host);
    // A stray word, a stray word after a valid option, and an option that merely begins like one:
    // each must be refused with status 2 and nothing on standard output, so that no caller takes
    // the output for findings.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"x"}, {"--json", "x"}, {"--jsonx"}}) {
        const Check c = check(host, extra);
        EXPECT_EQ(c.result.exitCode, 2);
        EXPECT_EQ(c.result.out, "");
        EXPECT_TRUE(qtest::contains(c.result.err, "usage: quorvane")) << c.result.err;
    }
    host.enableDebugLog();
    const HostTree::Run run = host.run({" --Check "});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
    const std::vector<std::string> printed = qtest::splitLines(run.result.out);
    size_t logged = 0;
    // Each comparison adds 1 for a line that starts with the prefix and 0 otherwise. The printed
    // summary has no such log line, hence the "- 1" below.
    for (const std::string& line : qtest::splitLines(run.plain))
        logged += line.rfind("Verifica installazione : ", 0) == 0;
    EXPECT_EQ(logged, printed.size() - 1) << "one log line per finding\n" << run.plain;
    EXPECT_TRUE(qtest::contains(run.plain, "**** Logging Terminato *****"));
}

} // namespace
