// `quorvane --check` against the machine around the tree: permissions that bind only
// without root's override, a read-only file system, the packaged launcher, the user that
// root judges for, and the debug logs in /tmp.
#include "HostCheckRun.h"

#include "HeldCall.h"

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
    EXPECT_NE(line.find("cannot be written (Permission denied), owner 0, mode 0555, the user of the runs root (uid 0): "
                        "the runs of 2011 stage"),
              std::string::npos)
        << line;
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

// A folder that the user of the runs cannot write in is named as the world-writable ones are:
// its owner, its mode, who the user of the runs is, and the fix that fits whose folder it is;
// the runs of that user fail as the check says.
TEST(HostCheck, AFolderTheRunsCannotWriteInGivesItsOwnerModeUserAndFix)
{
    QTEST_NEEDS_ROOT("folders of other users, and a check and runs as another user");
    struct Case
    {
        const char* what;
        std::string folder; // below the root: the folder the runs cannot write in
        std::string owner;  // for chown
        mode_t mode;
        std::string check;
        std::string facts;  // "{F}" the folder's path
        std::string fix;    // "{Q}" the folder's path, quoted
        std::string report; // how the run's report begins, "{W}" the working path
    };
    const std::string notMade = "ATTENZIONE\nImpossibile creare sul server la cartella '{W}tempterm/zk/2011/'!";
    const std::string notCopied = "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!";
    const Case cases[] = {
        {"the user's own tempterm/", "bin/../tempterm", "nobody:nogroup", 0555, "staging 2011",
         "cannot be written (Permission denied), owner 65534, mode 0555, the user of the runs nobody (uid 65534): the "
         "runs of 2011 stage their JARs in {W}tempterm/zk/2011/",
         "; chmod u+w {Q}", notMade},
        {"a tempterm/ of the user's group", "bin/../tempterm", "root:nogroup", 0755, "staging 2011",
         "cannot be written (Permission denied), owner 0, mode 0755, the user of the runs nobody (uid 65534)",
         "; chmod g+w {Q} (in a tree shared through a group, its users need umask 002", notMade},
        {"another user's tempterm/", "bin/../tempterm", "root:root", 0755, "staging 2011",
         "cannot be written (Permission denied), owner 0, mode 0755, the user of the runs nobody (uid 65534)",
         "; chown nobody {Q}, or share the tree through a group of that user's (chgrp, chmod g+w, and umask 002",
         notMade},
        {"another user's staging folder", "bin/../tempterm/zk/2011", "root:root", 0755, "staging 2011",
         "cannot be written (Permission denied), owner 0, mode 0755, the user of the runs nobody (uid 65534): the "
         "runs of 2011 stage their JARs in {W}tempterm/zk/2011/",
         "; chown nobody {Q}", notCopied},
        {"a class-path subfolder of the user's group", "bin/../tempterm/zk/2011/lib", "root:nogroup", 0755,
         "line 2: 730 2011",
         "cannot be written (Permission denied), owner 0, mode 0755, the user of the runs nobody (uid 65534): the "
         "staging cannot put lib/ctrl.jar in {W}tempterm/zk/2011/lib/",
         "; chmod g+w {Q}", notCopied},
    };
    for (const Case& c : cases) {
        HostTree host;
        healthy(host);
        host.write("zk/controlli.txt", qtest::catalogue({hostcheck::checkRecord().classPath("%vob%\\lib/ctrl.jar")}));
        host.makeDirs("zk/2011/lib");
        host.write("zk/2011/lib/ctrl.jar", host.read("zk/2011/ctrl.jar"));
        host.write("zk/2011/lib/ctrl.jar_info", host.read("zk/2011/ctrl.jar_info"));
        qtest::removeAll(host.binary() + ".dbg");
        host.makeDirs(c.folder);
        host.write("in/a.tel", "body\n");
        chmod(host.root().c_str(), 0755);
        qtest::runProcess({"/bin/chown", "-R", "nobody:nogroup", host.root()});
        qtest::runProcess({"/bin/chown", c.owner, host.path(c.folder)});
        chmod(host.path(c.folder).c_str(), c.mode);
        const std::string folder = host.path(c.folder);
        const auto filled = [&](const std::string& text) {
            return qtest::fill(qtest::fill(qtest::fill(text, "{W}", host.workPath()), "{F}", folder), "{Q}",
                               "'" + folder + "'");
        };

        const Check judged = check(host, {"--user", "nobody"});
        const std::string line = findingLine(judged, "FAIL", c.check);
        EXPECT_NE(line.find("  " + folder + "  "), std::string::npos) << c.what << "\n" << judged.result.out;
        EXPECT_NE(line.find(filled(c.facts)), std::string::npos) << c.what << "\n" << line;
        EXPECT_NE(line.find(filled(c.fix)), std::string::npos) << c.what << "\n" << line;

        qtest::RunOptions asNobody;
        asNobody.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        host.run({host.path("in/a.tel"), "730", "2011", "x"}, asNobody);
        EXPECT_FALSE(host.has("in/a.wri")) << c.what;
        EXPECT_EQ(host.has("in/a.tel.log") ? host.read("in/a.tel.log").rfind(filled(c.report), 0) : 1u, 0u)
            << c.what << ": the run meets what the check says\n"
            << (host.has("in/a.tel.log") ? host.read("in/a.tel.log") : std::string("no report"));
    }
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
    // symlink() fails if the name is taken, so the installed binary goes first. The link's target
    // need not exist here: it is resolved inside the namespace where the launcher appears.
    qtest::removeAll(host.binary());
    ASSERT_EQ(symlink("/usr/bin/quorvane", host.binary().c_str()), 0);
    struct Case
    {
        const char* what;
        // program is the file executed, argv0 the name it is told it was called by; the two differ
        // when a shell finds a command through PATH.
        std::string program; // what is run
        std::string argv0;
        bool packaged;
        // The working path expected in the report: the folder of the launcher or link followed by
        // "../" for the packaged cases, the host's own for the link.
        std::string workPath;
    };
    // The second case passes a bare "quorvane", which holds no folder, and must still give
    // /usr/bin/../; the PATH set below lists /usr/bin for it.
    const Case cases[] = {
        {"by its path", "/usr/bin/quorvane", "/usr/bin/quorvane", true, "/usr/bin/../"},
        {"through PATH", "/usr/bin/quorvane", "quorvane", true, "/usr/bin/../"},
        {"through the host's link", host.binary(), host.binary(), false, host.workPath()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = qtest::privatePaths(host.path("ns"), "", "", false, qtest::launcherBinary());
        // The option pair goes in front of the last word of the prefix, and the program with its
        // argument after that word. check() cannot be used here as it always starts host.binary(),
        // so its splitting of lines and removal of the log are repeated below.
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
        // Two spaces on each side pin the whole path column, so a longer path with the same
        // beginning or end does not pass.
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
    // The recursive chown comes first. In the other order it would hand tempterm/ to nobody as
    // well, and the FAIL expected further down would not occur.
    qtest::runProcess({"/bin/chown", "-R", "nobody", host.root()});
    // A tempterm/ of root's: the runs of nobody cannot stage there.
    qtest::runProcess({"/bin/chown", "root", host.path("tempterm")});
    const std::string before = snapshot(host.root());
    const Check asRoot = check(host);
    ASSERT_FALSE(asRoot.lines.empty()) << asRoot.result.err;
    // Verdicts are padded to four characters and followed by two spaces, hence "warn  user" here
    // and "ok    user" below. rfind from position 0 tests only the start of the line.
    EXPECT_EQ(asRoot.lines[0].rfind("warn  user", 0), 0u) << asRoot.result.out;
    EXPECT_NE(asRoot.lines[0].find("root, uid 0: root reads and writes where the user of the runs may not"),
              std::string::npos)
        << asRoot.lines[0];
    EXPECT_EQ(asRoot.result.exitCode, 0) << asRoot.result.out;

    // --user is accepted before and after --json. The first element names its type so that the
    // type of the braced list can be deduced.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--user", "nobody"},
                                                  {"--json", "--user", "nobody"},
                                                  {"--user", "nobody", "--json"}}) {
        const Check judged = check(host, words);
        EXPECT_EQ(judged.result.exitCode, 1) << judged.result.out << judged.result.err;
        // Two words mean the text form, whose first line can be examined; the other two runs print
        // JSON, so only the wording is looked for in the whole output.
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
    // The caller already is nobody and asks for nobody, and is still refused: the rule is about
    // being root, not about a change of user. Exit code 2 with empty output means no check was
    // made, unlike 1, which reports a FAIL.
    const Check refused = check(host, {"--user", "nobody"}, asNobody);
    EXPECT_EQ(refused.result.exitCode, 2);
    EXPECT_EQ(refused.result.out, "");
    EXPECT_EQ(refused.result.err, "quorvane: --check --user needs root\n");
    const Check unknown = check(host, {"--user", "no-such-user-here"});
    EXPECT_EQ(unknown.result.exitCode, 2);
    EXPECT_EQ(unknown.result.err, "quorvane: --user: no local user is named 'no-such-user-here' (in /etc/passwd)\n");
    // In turn: no value, an empty value, --user given twice, --json given twice. Repeating an
    // option is an error even when both times say the same.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--user"},
                                                  {"--user", ""},
                                                  {"--user", "nobody", "--user", "root"},
                                                  {"--json", "--json"}}) {
        EXPECT_EQ(check(host, words).result.exitCode, 2) << words[0];
    }
}

// The check as root in a private mount namespace whose /etc/passwd and /etc/group are the
// test's own, under the words of `prefix` (strace, say).
Check checkWithAccounts(const HostTree& host, const std::string& passwd, const std::string& group,
                        const std::vector<std::string>& words, const std::vector<std::string>& prefix = {})
{
    host.write("accounts/passwd", passwd);
    host.write("accounts/group", group);
    qtest::RunOptions options;
    options.prefix = {qtest::fixture("mountns"), "/bin/sh", "-c",
                      "mount --bind \"$0/passwd\" /etc/passwd && mount --bind \"$0/group\" /etc/group && exec \"$@\"",
                      host.path("accounts")};
    options.prefix.insert(options.prefix.end(), prefix.begin(), prefix.end());
    // The sanitizers' leak checker cannot work under a tracer; the exit status must tell.
    if (!prefix.empty()) options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    return check(host, words, options);
}

const std::string ROOT_LINE = "root:x:0:0:root:/root:/bin/sh\n";
const std::string JUDGED_LINE = "judged:x:65534:65534::/nonexistent:/usr/sbin/nologin\n";

// --user takes a local user only from a well-formed line: a name, a uid and a gid that fit
// their types. A compatibility line of the name services, a number that does not fit (it
// would wrap round to root's 0) or an empty field names no local user.
TEST(HostCheck, UserTakesOnlyWellFormedLocalLines)
{
    QTEST_NEEDS_ROOT("its own /etc/passwd in a private mount namespace, and becoming another user");
    HostTree host;
    healthy(host);
    chmod(host.root().c_str(), 0755);
    struct Case
    {
        const char* what;
        std::string line;
        std::string name;
    };
    const Case refused[] = {
        {"the NIS form", "+::::::", "+"},
        {"a NIS inclusion of one user", "+judged::::::", "+judged"},
        {"a NIS exclusion", "-judged::::::", "-judged"},
        {"a uid past uid_t", "judged:x:4294967296:4294967296::/nonexistent:/bin/sh", "judged"},
        {"a gid past gid_t", "judged:x:65534:4294967296::/nonexistent:/bin/sh", "judged"},
        {"a uid past unsigned long", "judged:x:18446744073709551616:65534::/nonexistent:/bin/sh", "judged"},
        {"the uid that names no user", "judged:x:4294967295:65534::/nonexistent:/bin/sh", "judged"},
        {"a negative uid", "judged:x:-1:65534::/nonexistent:/bin/sh", "judged"},
        {"a uid with a sign", "judged:x:+65534:65534::/nonexistent:/bin/sh", "judged"},
        {"a uid with a blank", "judged:x: 65534:65534::/nonexistent:/bin/sh", "judged"},
        {"empty fields", "judged:x:::::", "judged"},
        {"an empty uid", "judged:x::65534::/nonexistent:/bin/sh", "judged"},
        {"an empty gid", "judged:x:65534:::/nonexistent:/bin/sh", "judged"},
        {"too few fields", "judged:x:65534:65534", "judged"},
        {"too many fields", "judged:x:65534:65534::/nonexistent:/bin/sh:extra", "judged"},
    };
    for (const Case& c : refused) {
        const Check judged = checkWithAccounts(host, ROOT_LINE + c.line + "\n", "root:x:0:\n", {"--user", c.name});
        EXPECT_EQ(judged.result.exitCode, 2) << c.what << "\n" << judged.result.out;
        EXPECT_EQ(judged.result.out, "") << c.what;
        EXPECT_EQ(judged.result.err, "quorvane: --user: no local user is named '" + c.name + "' (in /etc/passwd)\n")
            << c.what;
    }

    // The same user on a well-formed line, after a long line and the refused ones: the check
    // becomes it.
    std::string planted = ROOT_LINE + "long:x:1000:1000:" + std::string(70000, 'g') + ":/home/long:/bin/sh\n";
    for (const Case& c : refused) planted += c.line + "\n";
    const Check judged = checkWithAccounts(host, planted + JUDGED_LINE, "root:x:0:\n", {"--user", "judged"});
    ASSERT_FALSE(judged.lines.empty()) << judged.result.err;
    EXPECT_EQ(judged.lines[0].rfind("ok    user", 0), 0u) << judged.result.out;
    EXPECT_NE(judged.lines[0].find("judged, uid 65534, switched to with --user"), std::string::npos) << judged.lines[0];
    EXPECT_EQ(judged.result.err, "");
}

// After the switch the check asks the system which user and groups it is: a change that
// the system answered with success but did not make stops the check, naming what differs.
TEST(HostCheck, UserIsVerifiedAfterTheSwitch)
{
    QTEST_NEEDS_ROOT("its own /etc/passwd in a private mount namespace, and becoming another user");
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    HostTree host;
    healthy(host);
    chmod(host.root().c_str(), 0755);
    const std::string group = "root:x:0:\nlocal:x:4242:other,judged\n";
    const Check switched = checkWithAccounts(host, ROOT_LINE + JUDGED_LINE, group, {"--user", "judged"});
    EXPECT_NE(switched.result.exitCode, 2) << switched.result.err;
    EXPECT_EQ(switched.result.err, "");
    struct Case
    {
        const char* call;
        std::string says;
    };
    const Case cases[] = {
        {"setuid", "its user ids are real 0, effective 0, saved 0 after the change, not 65534"},
        {"setgid", "its group ids are real 0, effective 0, saved 0 after the change, not 65534"},
        {"setgroups", "after the change, not 4242, 65534"},
    };
    for (const Case& c : cases) {
        // The call answers success without running.
        const Check faked = checkWithAccounts(host, ROOT_LINE + JUDGED_LINE, group, {"--user", "judged"},
                                              qtest::underStrace({std::string(c.call) + ":retval=0"}));
        EXPECT_EQ(faked.result.exitCode, 2) << c.call << "\n" << faked.result.out;
        EXPECT_EQ(faked.result.out, "") << c.call;
        EXPECT_EQ(faked.result.err.rfind("quorvane: --user: cannot become judged: ", 0), 0u)
            << c.call << ": " << faked.result.err;
        EXPECT_TRUE(qtest::contains(faked.result.err, c.says)) << c.call << ": " << faked.result.err;
    }
}

// The debug logs in /tmp (a tmpfs of a private mount namespace here): how many, how big
// together, the newest; past a threshold, a warning with the command that removes them.
TEST(HostCheck, TheDebugLogsInTmpAreCounted)
{
    QTEST_NEEDS_ROOT("a private /tmp in a mount namespace of its own");
    HostTree host;
    healthy(host);
    // With the marker, the check writes a debug log of its own, which is not counted.
    const auto inPrivateTmp = [&](const std::string& logs) {
        qtest::RunOptions options;
        options.cwd = host.root();
        // The tree is mounted back at its own path on the fresh /tmp; what the check left
        // there goes to standard error.
        options.prefix = {
            qtest::fixture("mountns"), "/bin/sh", "-c",
            "mount -t tmpfs none /tmp && mkdir -p \"$PWD\" && mount --no-canonicalize --bind . \"$PWD\" && cd /tmp && "
                + logs + " && cd \"$OLDPWD\" && \"$@\"; status=$?; ls /tmp >&2; exit $status",
            "sh"};
        return check(host, {}, options);
    };
    const Check none = inPrivateTmp("true");
    EXPECT_NE(findingLine(none, "ok", "debug logs").find("  none"), std::string::npos)
        << none.result.out << none.result.err;
    EXPECT_TRUE(qtest::contains(none.result.err, "quorvane-"))
        << "the check wrote no log of its own: " << none.result.err;
    const Check three = inPrivateTmp("head -c 1500 /dev/zero > quorvane-10.log && touch -d '2 days ago' quorvane-10.log"
                                     " && head -c 2000 /dev/zero > quorvane-7.log && touch quorvane-20.log"
                                     " && touch quorvane-x.txt && mkdir quorvane-5.log");
    EXPECT_NE(findingLine(three, "ok", "debug logs").find("  3 files, 4 kB, the newest quorvane-"), std::string::npos)
        << three.result.out;
    EXPECT_EQ(findingLine(three, "ok", "debug logs").find("quorvane-10.log"), std::string::npos) << three.result.out;
    EXPECT_NE(findingLine(three, "ok", "debug logs").find("/tmp/ "), std::string::npos) << three.result.out;

    const std::string removal = "remove those older than a day with: find /tmp -maxdepth 1 -name 'quorvane-*.log' "
                                "-mtime +0 -delete";
    // Names no process id can take (the kernel's limit is 4194304), so that none is the check's
    // own log; below 300 none is taken either, since pids wrap round to 300.
    const Check many =
        inPrivateTmp("i=0; while [ $i -le 1000 ]; do : > quorvane-$((5000000 + i)).log; i=$((i+1)); done");
    EXPECT_NE(findingLine(many, "warn", "debug logs").find("1001 files, 0 kB"), std::string::npos) << many.result.out;
    EXPECT_NE(findingLine(many, "warn", "debug logs").find(removal), std::string::npos) << many.result.out;
    const Check big = inPrivateTmp("truncate -s 120M quorvane-1.log");
    EXPECT_NE(findingLine(big, "warn", "debug logs").find("1 file, 125.8 MB, the newest quorvane-1.log"),
              std::string::npos)
        << big.result.out;
    EXPECT_EQ(big.result.exitCode, 0);
}

// A /tmp in which the user of the runs cannot make the debug log (a private /tmp of each
// case): one that user may not write in, a read-only one, one without a free file, and a full
// one. With the marker the check FAILs it, naming what each run then does, and a run of that
// user does just that; without the marker it is a warning.
TEST(HostCheck, ADebugLogFolderTheRunsCannotWriteInFails)
{
    QTEST_NEEDS_ROOT("a private /tmp in a mount namespace of its own, and a check and a run as another user");
    const std::string toOutput = ": each run fails to open its log (\"Impossibile aprire il file di log "
                                 "/tmp/quorvane-{pid}.log\") and writes the whole log to standard output instead";
    struct Case
    {
        const char* what;
        std::string options; // of the tmpfs
        std::string prepare; // shell words run on it as root, after the tree is in place
        bool marker;
        std::string detail; // a part of the finding's detail
        bool logToOutput;   // the run writes its log to standard output, else an empty file
    };
    const Case cases[] = {
        {"not writable", "mode=0755", "true", true,
         "this folder cannot be written (Permission denied), owner 0, mode 0755, the user of the runs nobody (uid "
         "65534)"
             + toOutput
             + ", which a host that keeps no output loses; give it back the mode of every user's "
               "temporary folder (chmod 1777 /tmp), or remove the marker",
         true},
        {"read-only", "mode=1777", "mount -o remount,ro /tmp", true,
         "this folder cannot be written (Read-only file system)" + toOutput
             + ", which a host that keeps no output "
               "loses; mount it read-write, or remove the marker",
         true},
        {"without a free file", "mode=1777,nr_inodes=32",
         "i=0; while true > /tmp/f$i; do i=$((i+1)); done 2>/dev/null; true", true,
         "this folder has no free file left" + toOutput, true},
        {"full", "mode=1777,size=256k", "head -c 1M /dev/zero > /tmp/fill 2>/dev/null; true", true,
         "this folder is full: each run opens its log but cannot write in it, so the log stays empty or stops where "
         "the space ran out, and the Java output copied into it is lost; free space in it, or remove the marker",
         false},
        {"not writable, without the marker", "mode=0755", "true", false,
         "absent: runs write no debug log, and with this file they would write none either: /tmp/ cannot be written "
         "(Permission denied), owner 0, mode 0755, the user of the runs nobody (uid 65534)"
             + toOutput,
         false},
    };
    for (const Case& c : cases) {
        HostTree host;
        healthy(host);
        if (!c.marker) qtest::removeAll(host.binary() + ".dbg");
        host.write("in/a.tel", "body\n");
        chmod(host.root().c_str(), 0755);
        qtest::runProcess({"/bin/chown", "-R", "nobody:nogroup", host.root()});
        // The check and a run of the user of the runs, on the same /tmp; the tree is mounted
        // back at its own path on it, and keeps what they said.
        qtest::RunOptions options;
        options.cwd = host.root();
        qtest::runProcess(
            {qtest::fixture("mountns"), "/bin/sh", "-c",
             "mount -t tmpfs -o \"$1\" none /tmp && mkdir -p \"$PWD\" && mount --no-canonicalize --bind . "
             "\"$PWD\" && cd \"$PWD\" && sh -c \"$2\" && { \"$3\" --check --user nobody > check.out; "
             "echo $? > check.status; /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups sh -c "
             "'echo $$ > pid; exec \"$0\" in/a.tel 730 2011 x' \"$3\" > run.out 2> run.err; "
             "stat -c %s /tmp/quorvane-$(cat pid).log > log.size || echo none > log.size; }",
             "sh", c.options, c.prepare, host.binary()},
            options);
        Check judged;
        judged.result.out = host.has("check.out") ? host.read("check.out") : "";
        judged.lines = qtest::splitLines(judged.result.out);
        const std::string line = findingLine(judged, c.marker ? "FAIL" : "warn", "debug marker");
        EXPECT_NE(line.find(c.marker ? "  /tmp/  " : "  " + host.binary() + ".dbg  "), std::string::npos)
            << c.what << "\n"
            << judged.result.out;
        EXPECT_NE(line.find(c.detail), std::string::npos) << c.what << "\n" << line;
        EXPECT_EQ(host.read("check.status"), c.marker ? "1\n" : "0\n") << c.what << "\n" << judged.result.out;

        const std::string pid = qtest::splitLines(host.read("pid")).at(0);
        const std::string out = host.read("run.out");
        if (!c.marker) {
            EXPECT_EQ(out, "") << c.what;
            EXPECT_EQ(host.read("log.size"), "none\n") << c.what;
        } else if (c.logToOutput) {
            EXPECT_EQ(out.rfind("Impossibile aprire il file di log /tmp/quorvane-" + pid + ".log\nquorvane - ", 0), 0u)
                << c.what << "\n"
                << out;
            EXPECT_TRUE(qtest::contains(out, "**** Logging Terminato *****")) << c.what << "\n" << out;
            EXPECT_EQ(host.read("log.size"), "none\n") << c.what;
        } else {
            EXPECT_EQ(out, "") << c.what;
            EXPECT_EQ(host.read("log.size"), "0\n") << c.what << ": the log stays empty";
        }
        EXPECT_TRUE(host.has("in/a.wri")) << c.what << ": the run goes on\n" << out << host.read("run.err");
    }
}

} // namespace
