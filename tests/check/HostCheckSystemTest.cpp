// `quorvane --check` against the machine around the tree: permissions that bind only
// without root's override, a read-only file system, the packaged launcher, the user that
// root judges for, and the debug logs in /tmp.
#include "HostCheckRun.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hostcheck::Check;
using hostcheck::check;
using hostcheck::findingLine;
using hostcheck::healthy;
using hostcheck::snapshot;
using qtest::HostTree;

// The runs write only in tempterm/zk/{year}/: a tempterm/ that cannot be written fails the
// years whose staging folder is not there yet, and no other.
TEST(HostCheck, AnUnwritableTemptermFailsOnlyTheYearsThatNeedANewFolder)
{
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    HostTree host;
    healthy(host);
    qtest::removeAll(host.binary() + ".dbg");
    chmod(host.path("tempterm").c_str(), 0555);
    qtest::RunOptions options;
    options.prefix = {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
    const Check c = check(host, {}, options);
    EXPECT_NE(findingLine(c, "warn", "tempterm/ writable").find(host.workPath() + "tempterm"), std::string::npos)
        << c.result.out;
    const std::string line = findingLine(c, "FAIL", "staging 2011");
    EXPECT_NE(line.find("  " + host.workPath() + "tempterm "), std::string::npos) << c.result.out;
    EXPECT_NE(line.find("cannot be written (Permission denied): the runs of 2011 stage"), std::string::npos) << line;
    EXPECT_EQ(c.result.exitCode, 1);
    EXPECT_TRUE(qtest::listDir(host.path("tempterm")).empty());

    // With the year's staging folder there, the runs of that year work and the check agrees.
    chmod(host.path("tempterm").c_str(), 0755);
    host.makeDirs("tempterm/zk/2011");
    chmod(host.path("tempterm").c_str(), 0555);
    const Check staged = check(host, {}, options);
    EXPECT_NE(findingLine(staged, "warn", "tempterm/ writable"), "") << staged.result.out;
    EXPECT_EQ(staged.result.out.find("FAIL "), std::string::npos) << staged.result.out;
    EXPECT_EQ(staged.result.exitCode, 0);
    host.write("in/a.tel", "body\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
    chmod(host.path("tempterm").c_str(), 0755);
    EXPECT_TRUE(host.has("in/a.wri"));
    EXPECT_FALSE(host.has("in/a.tel.log"));
}

TEST(HostCheck, AReadOnlyTemptermFails)
{
    QTEST_NEEDS_ROOT("a read-only bind mount in a private mount namespace");
    HostTree host;
    healthy(host);
    qtest::RunOptions options;
    options.prefix = {qtest::fixture("mountns"),
                      "/bin/sh",
                      "-c",
                      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
                      "sh",
                      host.path("tempterm")};
    const std::string before = snapshot(host.root());
    const Check c = check(host, {}, options);
    EXPECT_NE(findingLine(c, "warn", "tempterm/ writable").find("ead-only file system"), std::string::npos)
        << c.result.out << c.result.err;
    const std::string line = findingLine(c, "FAIL", "staging 2011");
    EXPECT_NE(line.find(host.workPath() + "tempterm"), std::string::npos) << c.result.out;
    EXPECT_NE(line.find("ead-only file system"), std::string::npos) << line;
    EXPECT_EQ(c.result.exitCode, 1);
    EXPECT_TRUE(snapshot(host.root()) == before);
}

// The Debian package's /usr/bin/quorvane, run as installed (by its path or found through
// PATH), checks /usr/ and says so; linked from a host's bin/, it checks the host's tree.
TEST(HostCheck, ThePackagedLauncherSaysWhichTreeItChecks)
{
    QTEST_NEEDS_ROOT("/usr/bin/quorvane appears in a private mount namespace");
    HostTree host;
    healthy(host);
    qtest::removeAll(host.binary());
    ASSERT_EQ(symlink("/usr/bin/quorvane", host.binary().c_str()), 0);
    struct Case
    {
        const char* what;
        std::string program; // what is run
        std::string argv0;
        bool packaged;
        std::string workPath;
    };
    const Case cases[] = {
        {"by its path", "/usr/bin/quorvane", "/usr/bin/quorvane", true, "/usr/bin/../"},
        {"through PATH", "/usr/bin/quorvane", "quorvane", true, "/usr/bin/../"},
        {"through the host's link", host.binary(), host.binary(), false, host.workPath()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = qtest::privatePaths(host.path("ns"), "", "", false, qtest::launcherBinary());
        argv.insert(argv.end() - 1, {"--as", c.argv0});
        argv.insert(argv.end(), {c.program, "--check"});
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"PATH=/usr/bin:/bin"};
        Check found;
        found.result = qtest::runProcess(argv, options);
        found.lines = qtest::splitLines(found.result.out);
        qtest::removeAll("/tmp/quorvane-" + std::to_string(found.result.pid) + ".log");
        const std::string line = findingLine(found, "warn", "packaged launcher");
        EXPECT_NE(findingLine(found, "ok", "working path").find("  " + c.workPath + "  "), std::string::npos)
            << c.what << "\n"
            << found.result.out << found.result.err;
        if (c.packaged) {
            EXPECT_NE(line.find("  /usr/bin/quorvane  "), std::string::npos) << c.what << "\n" << found.result.out;
            EXPECT_NE(line.find("  run from the package's path, this checks /usr/ as the host "
                                "tree; link it from the host's bin/ folder (ln -s /usr/bin/quorvane "
                                "HOST/bin/quorvane) and run HOST/bin/quorvane --check"),
                      std::string::npos)
                << c.what << "\n"
                << found.result.out;
        } else {
            EXPECT_EQ(line, "") << c.what << "\n" << found.result.out;
        }
    }
}

// Root judges for another user by becoming it, and says so in the first line; that user's
// FAILs are the runs' own. Only root may, and only for a user there is.
TEST(HostCheck, RootJudgesForTheUserOfTheRuns)
{
    QTEST_NEEDS_ROOT("becoming another user");
    HostTree host;
    healthy(host);
    chmod(host.root().c_str(), 0755);
    qtest::runProcess({"/bin/chown", "-R", "nobody", host.root()});
    // A tempterm/ of root's: the runs of nobody cannot stage there.
    qtest::runProcess({"/bin/chown", "root", host.path("tempterm")});
    const std::string before = snapshot(host.root());
    const Check asRoot = check(host);
    ASSERT_FALSE(asRoot.lines.empty()) << asRoot.result.err;
    EXPECT_EQ(asRoot.lines[0].rfind("warn  user", 0), 0u) << asRoot.result.out;
    EXPECT_NE(asRoot.lines[0].find("root, uid 0: root reads and writes where the user of the runs may not"),
              std::string::npos)
        << asRoot.lines[0];
    EXPECT_EQ(asRoot.result.exitCode, 0) << asRoot.result.out;

    for (const std::vector<std::string>& words : {std::vector<std::string>{"--user", "nobody"},
                                                  {"--json", "--user", "nobody"},
                                                  {"--user", "nobody", "--json"}}) {
        const Check judged = check(host, words);
        EXPECT_EQ(judged.result.exitCode, 1) << judged.result.out << judged.result.err;
        if (words.size() == 2 && !judged.lines.empty()) {
            EXPECT_EQ(judged.lines[0].rfind("ok    user", 0), 0u) << judged.result.out;
            EXPECT_NE(judged.lines[0].find("nobody, uid 65534, switched to with --user"), std::string::npos)
                << judged.lines[0];
            EXPECT_NE(findingLine(judged, "FAIL", "staging 2011"), "") << judged.result.out;
        } else {
            EXPECT_TRUE(qtest::contains(judged.result.out, "switched to with --user")) << judged.result.out;
        }
    }
    EXPECT_TRUE(snapshot(host.root()) == before) << "the check changed the tree";

    qtest::RunOptions asNobody;
    asNobody.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const Check refused = check(host, {"--user", "nobody"}, asNobody);
    EXPECT_EQ(refused.result.exitCode, 2);
    EXPECT_EQ(refused.result.out, "");
    EXPECT_EQ(refused.result.err, "quorvane: --check --user needs root\n");
    const Check unknown = check(host, {"--user", "no-such-user-here"});
    EXPECT_EQ(unknown.result.exitCode, 2);
    EXPECT_EQ(unknown.result.err, "quorvane: --user: no local user is named 'no-such-user-here' (in /etc/passwd)\n");
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--user"},
                                                  {"--user", ""},
                                                  {"--user", "nobody", "--user", "root"},
                                                  {"--json", "--json"}}) {
        EXPECT_EQ(check(host, words).result.exitCode, 2) << words[0];
    }
}

// The debug logs in /tmp (a tmpfs of a private mount namespace here): how many, how big
// together, the newest; past a threshold, a warning with the command that removes them.
TEST(HostCheck, TheDebugLogsInTmpAreCounted)
{
    QTEST_NEEDS_ROOT("a private /tmp in a mount namespace of its own");
    HostTree host;
    healthy(host);
    // The check's own debug log would be among them.
    qtest::removeAll(host.binary() + ".dbg");
    const auto inPrivateTmp = [&](const std::string& logs) {
        qtest::RunOptions options;
        options.cwd = host.root();
        // The tree is mounted back at its own path on the fresh /tmp.
        options.prefix = {
            qtest::fixture("mountns"), "/bin/sh", "-c",
            "mount -t tmpfs none /tmp && mkdir -p \"$PWD\" && mount --no-canonicalize --bind . \"$PWD\" && cd /tmp && "
                + logs + " && cd \"$OLDPWD\" && exec \"$@\"",
            "sh"};
        return check(host, {}, options);
    };
    const Check none = inPrivateTmp("true");
    EXPECT_NE(findingLine(none, "ok", "debug logs").find("  none"), std::string::npos)
        << none.result.out << none.result.err;
    const Check three = inPrivateTmp("head -c 1500 /dev/zero > quorvane-10.log && touch -d '2 days ago' quorvane-10.log"
                                     " && head -c 2000 /dev/zero > quorvane-7.log && touch quorvane-20.log"
                                     " && touch quorvane-x.txt && mkdir quorvane-5.log");
    EXPECT_NE(findingLine(three, "ok", "debug logs").find("  3 files, 4 kB, the newest quorvane-"), std::string::npos)
        << three.result.out;
    EXPECT_EQ(findingLine(three, "ok", "debug logs").find("quorvane-10.log"), std::string::npos) << three.result.out;
    EXPECT_NE(findingLine(three, "ok", "debug logs").find("/tmp/ "), std::string::npos) << three.result.out;

    const std::string removal = "remove those older than a day with: find /tmp -maxdepth 1 -name 'quorvane-*.log' "
                                "-mtime +0 -delete";
    const Check many = inPrivateTmp("i=0; while [ $i -le 1000 ]; do : > quorvane-$i.log; i=$((i+1)); done");
    EXPECT_NE(findingLine(many, "warn", "debug logs").find("1001 files, 0 kB"), std::string::npos) << many.result.out;
    EXPECT_NE(findingLine(many, "warn", "debug logs").find(removal), std::string::npos) << many.result.out;
    const Check big = inPrivateTmp("truncate -s 120M quorvane-1.log");
    EXPECT_NE(findingLine(big, "warn", "debug logs").find("1 file, 125.8 MB, the newest quorvane-1.log"),
              std::string::npos)
        << big.result.out;
    EXPECT_EQ(big.result.exitCode, 0);
}

} // namespace
