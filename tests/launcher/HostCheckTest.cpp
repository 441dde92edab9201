// `quorvane --check` on healthy and broken host trees: one line per finding with its
// verdict and path, the same findings as JSON, and nothing in the tree changed.
#include "HostTree.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|%vob%\\ctrl.jar;%vob%\\ctrllib.jar|-mode full|INTERNI|17|X|dgn.tmp|\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";

// A tree that would work: every finding is ok.
void healthy(const HostTree& host)
{
    host.prepare(CATALOGUE);
    host.installGerico("2011");
    host.makeDirs("tempterm");
    host.write("ozl/carrier-hat.sh", "#!/bin/sh\nexit 0\n");
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|ANNO|T|U|F|\nx|2011|Modello 730|http://h/|CTRL.JAR|\n");
}

// Every entry of the tree with its mode and size, the files with their times and a digest
// of their bytes. (A folder's own time changes when the check tries a file in it.)
std::string snapshot(const std::string& root)
{
    const qtest::RunResult listed = qtest::runProcess(
        {"/bin/sh", "-c",
         "cd \"$0\" && find . -printf '%p %M %s\\n' | sort && find . -type f -printf '%p %T@\\n' | sort "
         "&& find . -type f -exec sha256sum {} + | sort",
         root});
    return listed.out;
}

struct Check
{
    qtest::RunResult result;
    std::vector<std::string> lines;
};

Check check(const HostTree& host, const std::vector<std::string>& extra = {}, qtest::RunOptions options = {})
{
    std::vector<std::string> argv{host.binary(), "--check"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (options.cwd.empty()) options.cwd = host.root();
    Check c;
    c.result = qtest::runProcess(argv, options);
    c.lines = qtest::splitLines(c.result.out);
    qtest::removeAll("/tmp/quorvane-" + std::to_string(c.result.pid) + ".log");
    return c;
}

// The line whose verdict and check are these, or "".
std::string findingLine(const Check& c, const std::string& verdict, const std::string& what)
{
    for (const std::string& line : c.lines) {
        if (line.rfind(verdict + " ", 0) == 0 && line.find("  " + what + " ") != std::string::npos) return line;
        if (line.rfind(verdict + " ", 0) == 0 && line.find("  " + what) == line.size() - what.size() - 2) return line;
    }
    return "";
}

TEST(HostCheck, AHealthyTreeIsAllOkAndStaysAsItWas)
{
    HostTree host;
    healthy(host);
    const std::string before = snapshot(host.root());
    const Check c = check(host);
    EXPECT_EQ(c.result.exitCode, 0) << c.result.out;
    ASSERT_FALSE(c.lines.empty());
    for (size_t i = 0; i + 1 < c.lines.size(); ++i) EXPECT_EQ(c.lines[i].rfind("ok  ", 0), 0u) << c.lines[i];
    EXPECT_EQ(c.lines.back(), std::to_string(c.lines.size() - 1) + " ok, 0 warn, 0 FAIL");
    EXPECT_NE(findingLine(c, "ok", "Java 17"), "") << c.result.out;
    EXPECT_NE(findingLine(c, "ok", "latest year"), "");
    EXPECT_NE(findingLine(c, "ok", "line 2: 730 2011"), "");
    EXPECT_NE(findingLine(c, "ok", "line 3: GERICO 2011"), "");
    EXPECT_TRUE(snapshot(host.root()) == before) << "the check changed the tree";
    EXPECT_FALSE(host.has("tempterm/zk")) << "nothing was staged";
}

TEST(HostCheck, BrokenTreesGiveTheirOwnLine)
{
    struct Case
    {
        const char* what;
        std::function<void(const HostTree&)> breakIt;
        const char* verdict;
        std::string check;
        std::string path; // below the host root, "{W}" the working path
    };
    const std::vector<Case> cases = {
        {"missing catalogue", [](const HostTree& h) { qtest::removeAll(h.path("zk/controlli.txt")); }, "FAIL",
         "catalogue", "{W}zk/controlli.txt"},
        {"damaged line",
         [](const HostTree& h) { h.write("zk/controlli.txt", std::string(CATALOGUE) + "999|2011|too few|\n"); }, "warn",
         "catalogue line 4", "{W}zk/controlli.txt"},
        {"a line too long",
         [](const HostTree& h) {
             h.write("zk/controlli.txt", std::string(CATALOGUE) + std::string(5000, 'x') + "|\n");
         },
         "FAIL", "catalogue line 4", "{W}zk/controlli.txt"},
        {"a duplicate record",
         [](const HostTree& h) {
             h.write("zk/controlli.txt", std::string(CATALOGUE) + "730|2011|Again|D|W|ctrl.jar||interni|17|||\n");
         },
         "warn", "line 4: 730 2011", "{W}zk/controlli.txt"},
        {"Java missing",
         [](const HostTree& h) { h.write("zk/controlli.txt", "730|2011|T|D|W|ctrl.jar||INTERNI|9|||\n"); }, "FAIL",
         "Java 9", "{W}java/linux/9/bin/java"},
        {"Java missing, the default there",
         [](const HostTree& h) {
             h.linkJava("1.6.0_20");
             h.write("zk/controlli.txt", "730|2011|T|D|W|ctrl.jar||INTERNI|9|||\n");
         },
         "warn", "Java 9", "{W}java/linux/1.6.0_20/bin/java"},
        {"Java not executable",
         [](const HostTree& h) {
             qtest::removeAll(h.path("java/linux/17/bin/java"));
             h.write("java/linux/17/bin/java", "#!/bin/sh\n");
         },
         "FAIL", "Java 17", "{W}java/linux/17/bin/java"},
        {"Java that does not answer",
         [](const HostTree& h) {
             qtest::removeAll(h.path("java/linux/17/bin/java"));
             h.write("java/linux/17/bin/java", "#!/bin/sh\nexit 3\n");
             chmod(h.path("java/linux/17/bin/java").c_str(), 0755);
         },
         "FAIL", "Java 17", "{W}java/linux/17/bin/java"},
        {"a missing JAR", [](const HostTree& h) { qtest::removeAll(h.path("zk/2011/ctrllib.jar")); }, "FAIL",
         "line 2: 730 2011", "{W}zk/2011/ctrllib.jar"},
        {"a missing _info", [](const HostTree& h) { qtest::removeAll(h.path("zk/2011/ctrl.jar_info")); }, "FAIL",
         "line 2: 730 2011", "{W}zk/2011/ctrl.jar_info"},
        {"an older staged copy",
         [](const HostTree& h) {
             h.write("tempterm/zk/2011/ctrl.jar", "old");
             h.write("tempterm/zk/2011/ctrl.jar_info", "0.9\n");
         },
         "warn", "line 2: 730 2011", "{W}tempterm/zk/2011/ctrl.jar"},
        {"a staged JAR without its info", [](const HostTree& h) { h.write("tempterm/zk/2011/ctrl.jar", "old"); },
         "warn", "line 2: 730 2011", "{W}tempterm/zk/2011/ctrl.jar"},
        {"a missing Gerico folder", [](const HostTree& h) { qtest::removeAll(h.path("gerico")); }, "FAIL",
         "line 3: GERICO 2011", "{W}gerico/2011/"},
        {"a missing carrier", [](const HostTree& h) { qtest::removeAll(h.path("ozl")); }, "FAIL", "carrier",
         "{W}ozl/carrier-hat.sh"},
        {"a carrier that cannot run", [](const HostTree& h) { chmod(h.path("ozl/carrier-hat.sh").c_str(), 0644); },
         "FAIL", "carrier", "{W}ozl/carrier-hat.sh"},
        {"an unsafe online record",
         [](const HostTree& h) { h.write("zk/controlli_online.txt", "x|2011|T|http://h/|../../bin/quorvane|\n"); },
         "warn", "online catalogue line 1", "{W}zk/controlli_online.txt"},
        {"a damaged online record", [](const HostTree& h) { h.write("zk/controlli_online.txt", "x|2011|T|\n"); },
         "warn", "online catalogue line 1", "{W}zk/controlli_online.txt"},
        {"an online record whose address holds a control character",
         [](const HostTree& h) { h.write("zk/controlli_online.txt", "x|2011|T|http://h/\x01/|a.jar|\n"); }, "warn",
         "online catalogue line 1", "{W}zk/controlli_online.txt"},
    };
    for (const Case& c : cases) {
        HostTree host;
        healthy(host);
        c.breakIt(host);
        const std::string before = snapshot(host.root());
        const Check result = check(host);
        const std::string line = findingLine(result, c.verdict, c.check);
        ASSERT_NE(line, "") << c.what << "\n" << result.result.out;
        EXPECT_NE(line.find(qtest::fill(c.path, "{W}", host.workPath())), std::string::npos) << c.what << "\n" << line;
        EXPECT_EQ(result.result.exitCode, std::string(c.verdict) == "FAIL" ? 1 : 0) << c.what;
        EXPECT_TRUE(snapshot(host.root()) == before) << c.what << ": the check changed the tree";
    }
}

TEST(HostCheck, AnUnwritableTemptermFails)
{
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    HostTree host;
    healthy(host);
    chmod(host.path("tempterm").c_str(), 0555);
    const Check c = check(host, {}, [] {
        qtest::RunOptions o;
        o.prefix = {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
        return o;
    }());
    chmod(host.path("tempterm").c_str(), 0755);
    const std::string line = findingLine(c, "FAIL", "tempterm/ writable");
    EXPECT_NE(line.find(host.workPath() + "tempterm/"), std::string::npos) << c.result.out;
    EXPECT_EQ(c.result.exitCode, 1);
    EXPECT_TRUE(qtest::listDir(host.path("tempterm")).empty());
}

TEST(HostCheck, JsonHoldsTheSameFindings)
{
    HostTree host;
    healthy(host);
    qtest::removeAll(host.path("zk/2011/ctrl.jar_info"));
    host.write("zk/controlli_online.txt", "x|2011|Titolo \"citato\" \\ con\ttab|http://h/|a.jar|\nx|20\x01"
                                          "1|T|u|b.jar|\n");
    const Check text = check(host);
    const Check json = check(host, {" --JSON "});
    EXPECT_EQ(json.result.exitCode, text.result.exitCode);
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
    ASSERT_EQ(findings.size() + 1, text.lines.size()) << parsed.out;
    for (size_t i = 0; i < findings.size(); ++i) {
        const std::string verdict = findings[i].substr(0, findings[i].find('|'));
        const std::string rest = findings[i].substr(verdict.size() + 1);
        const std::string what = rest.substr(0, rest.find('|'));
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
    for (const std::string& line : qtest::splitLines(run.plain))
        logged += line.rfind("Verifica installazione : ", 0) == 0;
    EXPECT_EQ(logged, printed.size() - 1) << "one log line per finding\n" << run.plain;
    EXPECT_TRUE(qtest::contains(run.plain, "**** Logging Terminato *****"));
}

} // namespace
