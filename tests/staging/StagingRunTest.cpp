// Staging as a run meets it: long names, copies left by killed launchers, and copies
// that fail half-way, which the next run must correct.
#include "HostTree.h"

#include "base/sys/Fd.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord(), qtest::bigRecord()});

class StagingRun : public testing::Test
{
protected:
    void SetUp() override { host.prepare(CATALOGUE); }

    // An older pair staged for `jar`, and a newer one installed.
    void stageOlder(const std::string& jar, const std::string& installed)
    {
        host.write("tempterm/zk/2011/" + jar, "old bytes\n");
        host.write("tempterm/zk/2011/" + jar + "_info", "1.0\n");
        host.write("zk/2011/" + jar, installed);
        host.write("zk/2011/" + jar + "_info", "2.0\n");
    }

    HostTree host;
};

TEST_F(StagingRun, TargetsWithTheLongestNamesAreCopied)
{
    for (const size_t length : {236u, 245u, 250u}) {
        HostTree fresh;
        fresh.prepare(CATALOGUE);
        const std::string name = std::string(length - 4, 'n') + ".jar";
        fresh.write("zk/2011/" + name, "jar bytes\n");
        fresh.write("zk/2011/" + name + "_info", "1.0\n");
        fresh.makeDirs("tempterm/zk/2011");
        const HostTree::Run run = fresh.run({"--RESTORE", fresh.path("restore.txt")});
        EXPECT_FALSE(fresh.has("restore.txt")) << length << ": " << fresh.read("restore.txt") << run.plain;
        EXPECT_EQ(fresh.read("tempterm/zk/2011/" + name), "jar bytes\n") << length;
        EXPECT_EQ(fresh.read("tempterm/zk/2011/" + name + "_info"), "1.0\n") << length;
    }
}

TEST_F(StagingRun, CopiesLeftByKilledLaunchersAreRemoved)
{
    const std::string folder = "tempterm/zk/2011/";
    const std::string alive = std::to_string(getpid());
    const std::string dead = std::to_string(qtest::deadPid());
    const std::string hex = "0123456789abcdef";
    // The launcher's pid namespace is this test's.
    const std::string space = qtest::ownPidNamespace();
    ASSERT_NE(space, "0");
    struct Case
    {
        std::string name;
        bool removed;
        std::time_t age;
        bool held; // a live launcher holds it
    };
    const Case cases[] = {
        // Nobody holds it, and nobody wrote it for a minute: whatever pid its name carries.
        {".quorvane-" + dead + "-" + space + "-" + hex + ".part", true, 120, false},
        {".quorvane-" + alive + "-" + space + "-" + hex + ".part", true, 120, false},
        {".quorvane-" + dead + "-" + space + "-1111111111111111.part", false, 0, false},
        {".quorvane-" + alive + "-" + space + "-2222222222222222.part", false, 7200, true},
        // A name without a namespace (an earlier release).
        {".quorvane-" + dead + "-" + hex + ".part", false, 0, false},
        {".quorvane-" + dead + "-fedcba9876543210.part", true, 7200, false},
        {".quorvane-" + dead + "-" + hex + ".partial", false, 7200, false},
        {".quorvane-" + dead + "-0123.part", false, 7200, false},
        {"quorvane-" + dead + "-" + hex + ".part", false, 7200, false},
        {".quorvane-x" + dead + "-" + hex + ".part", false, 7200, false},
        {"ctrl.jar.tmp-" + dead + "-1-123", false, 7200, false},
    };
    std::vector<Fd> live;
    for (const Case& c : cases) {
        host.write(folder + c.name, "half a copy");
        if (c.age > 0) qtest::setAge(host.path(folder + c.name), c.age);
        if (c.held) {
            live.emplace_back(open(host.path(folder + c.name).c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(live.back().get(), LOCK_EX | LOCK_NB), 0) << c.name;
        }
    }
    host.write("in/a.tel", "body\n");
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_TRUE(host.has("in/a.wri")) << run.plain;
    for (const Case& c : cases) {
        EXPECT_EQ(host.has(folder + c.name), !c.removed) << c.name;
        EXPECT_EQ(qtest::contains(run.plain, "Rimosso il file temporaneo '" + host.workPath() + folder + c.name + "'"),
                  c.removed)
            << c.name;
    }
}

// Runs `script` in a private mount namespace in which tempterm/zk/2011 is a tmpfs of `size`
// holding a copy of what was staged there (it vanishes with the namespace). In the script,
// "q ARGS" runs the launcher and removes its debug log, and "$S" is the staging folder.
std::vector<std::string> inSmallStaging(const HostTree& host, const std::string& size, const std::string& script)
{
    qtest::removeAll(host.path("staged-before"));
    qtest::runProcess({"/bin/cp", "-a", host.path("tempterm/zk/2011"), host.path("staged-before")});
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "Q=" + host.binary(), "S=" + host.path("tempterm/zk/2011"),
                   "KEEP=" + host.path("staged-before")};
    const qtest::RunResult result =
        qtest::runProcess({qtest::fixture("mountns"), "/bin/sh", "-c",
                           "q() { \"$Q\" \"$@\" & p=$!; wait $p; rm -f /tmp/quorvane-$p.log; }; "
                           "mount -t tmpfs -o size="
                               + size + " tmpfs \"$S\" && cp -a \"$KEEP\"/. \"$S\"/ && " + script},
                          options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return qtest::splitLines(result.out);
}

TEST_F(StagingRun, AJarCopyThatFailsOnAFullDiskIsRedoneByTheNextRun)
{
    QTEST_NEEDS_ROOT("a small disk is mounted in a private mount namespace");
    host.write("in/a.tel", "body\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"}); // ctrl.jar and ctrllib.jar are current
    stageOlder("big.jar", std::string(2 * 1024 * 1024, 'n'));
    const std::vector<std::string> lines = inSmallStaging(
        host, "3m",
        "(cat /dev/zero > \"$S/filler\" 2>/dev/null; true); truncate -s -64K \"$S/filler\"; q \"$PWD/in/a.tel\" BIG 2011 x; "
        "echo \"info after the failure: $(cat \"$S/big.jar_info\")\"; "
        "rm -f \"$S/filler\"; q \"$PWD/in/a.tel\" BIG 2011 x; "
        "cmp -s \"$S/big.jar\" zk/2011/big.jar && echo restaged; echo \"info: $(cat \"$S/big.jar_info\")\"; "
        "ls -A \"$S\"");
    EXPECT_EQ(lines, (std::vector<std::string>{"info after the failure: 1.0", "restaged", "info: 2.0", "big.jar",
                                               "big.jar_info", "ctrl.jar", "ctrl.jar_info", "ctrllib.jar",
                                               "ctrllib.jar_info"}));
    EXPECT_TRUE(host.has("in/a.wri")) << "the second run succeeded";
}

TEST_F(StagingRun, AJarCopyCutByAKillIsRedoneByTheNextRun)
{
    host.write("in/a.tel", "body\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"});
    stageOlder("big.jar", "");
    // The second chunk of the copy is held up, so that the copy is surely in the middle when
    // the kill comes.
    host.write("zk/2011/big.jar", std::string(size_t{20} * 1024 * 1024, 'h'));
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8"};
    const qtest::HeldCall held(host.path("zk/2011/big.jar"), "copy_file_range", "delay_enter=2000000", 2);
    qtest::Child launcher(held.words({host.binary(), host.path("in/a.tel"), "BIG", "2011", "x"}), options);
    ASSERT_TRUE(held.waitUntilInside()) << held.trace();
    ::kill(launcher.pid(), SIGKILL);
    const qtest::RunResult killed = launcher.wait();
    qtest::removeAll("/tmp/quorvane-" + std::to_string(killed.pid) + ".log");
    ASSERT_EQ(killed.signal, SIGKILL);
    EXPECT_EQ(host.read("tempterm/zk/2011/big.jar_info"), "1.0\n") << "the info file did not run ahead of its JAR";

    // The killed launcher holds its copies no more: once nobody has written them for a minute,
    // they are abandoned.
    const std::vector<std::string> parts = qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 0);
    EXPECT_EQ(parts.size(), 2u) << "the JAR's and its _info's copies";
    for (const std::string& part : parts) qtest::setAge(host.path("tempterm/zk/2011/" + part), 120);
    const std::string installed(3 * 1024 * 1024, 'j');
    qtest::removeAll(host.path("zk/2011/big.jar"));
    host.write("zk/2011/big.jar", installed);
    host.write("in/a.tel", "body\n");
    const HostTree::Run run = host.run({host.path("in/a.tel"), "BIG", "2011", "x"});
    EXPECT_TRUE(host.read("tempterm/zk/2011/big.jar") == installed) << run.plain;
    EXPECT_EQ(host.read("tempterm/zk/2011/big.jar_info"), "2.0\n");
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")),
              (std::vector<std::string>{"big.jar", "big.jar_info", "ctrl.jar", "ctrl.jar_info", "ctrllib.jar",
                                        "ctrllib.jar_info"}))
        << "the killed launcher's half copy is gone";
}

TEST_F(StagingRun, AStorageFaultIsAFailedCopyNeverAMissingFileOrAnEmptyVersion)
{
    // One failing system call of the launcher at one staged or installed file. Only "no such
    // file" makes a staged file missing; any other error, and a version that could not be
    // read, fail the copy: the staged pair stays as it was and the run reports the staging.
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    struct Case
    {
        const char* what;
        const char* path; // below the working path
        const char* injection;
        bool missing;     // the fault reads as a missing staged info file
        const char* line; // in the log; {W} is the working path
    };
    const char* const jarFailed =
        "Impossibile copiare il file '{W}zk/2011/ctrl.jar' sul file '{W}tempterm/zk/2011/ctrl.jar'!\n";
    const char* const infoFailed =
        "Impossibile copiare il file '{W}zk/2011/ctrl.jar_info' sul file '{W}tempterm/zk/2011/ctrl.jar_info'!\n";
    const char* const infoMissing = "Il file '{W}tempterm/zk/2011/ctrl.jar_info' non esiste!\n";
    const Case cases[] = {
        {"status of the staged JAR, EIO", "tempterm/zk/2011/ctrl.jar", "newfstatat:error=EIO:when=1", false, jarFailed},
        {"status of the staged JAR, EACCES", "tempterm/zk/2011/ctrl.jar", "newfstatat:error=EACCES:when=1", false,
         jarFailed},
        {"status of the staged info, EIO", "tempterm/zk/2011/ctrl.jar_info", "newfstatat:error=EIO:when=1", false,
         infoFailed},
        {"status of the staged info, ELOOP", "tempterm/zk/2011/ctrl.jar_info", "newfstatat:error=ELOOP:when=1", false,
         infoFailed},
        {"status of the staged info, ENOENT", "tempterm/zk/2011/ctrl.jar_info", "newfstatat:error=ENOENT:when=1", true,
         infoMissing},
        {"status of the staged info, ENOTDIR", "tempterm/zk/2011/ctrl.jar_info", "newfstatat:error=ENOTDIR:when=1",
         true, infoMissing},
        {"reading the installed info", "zk/2011/ctrl.jar_info", "read:error=EIO:when=1", false,
         "Errore in apertura in lettura del file '{W}zk/2011/ctrl.jar_info'!\n"},
        {"reading the staged info", "tempterm/zk/2011/ctrl.jar_info", "read:error=EIO:when=1", false,
         "Errore in apertura in lettura del file '{W}tempterm/zk/2011/ctrl.jar_info'!\n"},
        {"opening the installed info", "zk/2011/ctrl.jar_info", "openat:error=EIO:when=1", false,
         "Errore in apertura in lettura del file '{W}zk/2011/ctrl.jar_info'!\n"},
        {"opening the staged info", "tempterm/zk/2011/ctrl.jar_info", "openat:error=EIO:when=1", false,
         "Errore in apertura in lettura del file '{W}tempterm/zk/2011/ctrl.jar_info'!\n"},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.prepare(CATALOGUE);
        fresh.write("in/a.tel", "body\n");
        fresh.run({fresh.path("in/a.tel"), "730", "2011", "x"});
        // An older copy that still works is staged; the installed one is newer.
        const std::string older = fresh.read("zk/2011/ctrl.jar") + "old padding";
        fresh.write("tempterm/zk/2011/ctrl.jar", older);
        fresh.write("tempterm/zk/2011/ctrl.jar_info", "1.0\n");
        fresh.write("zk/2011/ctrl.jar_info", "2.0\n");
        qtest::removeAll(fresh.path("in/a.wri"));

        qtest::RunOptions options;
        options.prefix = qtest::underStrace({c.injection}, {fresh.workPath() + c.path});
        const HostTree::Run run = fresh.run({fresh.path("in/a.tel"), "730", "2011", "x"}, options);
        ASSERT_TRUE(run.logExists) << c.what << ": " << run.result.err;
        EXPECT_TRUE(qtest::contains(run.plain, qtest::fill(c.line, "{W}", fresh.workPath()))) << c.what << "\n"
                                                                                              << run.plain;
        EXPECT_TRUE(fresh.read("tempterm/zk/2011/ctrl.jar") == older) << c.what << ": the staged JAR stays";
        if (c.missing) {
            // As the contract has it for a missing info file: the info file alone is copied.
            EXPECT_EQ(fresh.read("tempterm/zk/2011/ctrl.jar_info"), "2.0\n") << c.what;
            continue;
        }
        EXPECT_EQ(fresh.read("tempterm/zk/2011/ctrl.jar_info"), "1.0\n")
            << c.what << ": the staged info file still names the staged JAR";
        EXPECT_TRUE(qtest::contains(run.plain, qtest::fill(jarFailed, "{W}", fresh.workPath()))) << c.what;
        EXPECT_EQ(fresh.read("in/a.tel.log"),
                  "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n")
            << c.what;
        EXPECT_FALSE(fresh.has("in/a.wri")) << c.what << ": no run on the old staged module";
    }
}

} // namespace
