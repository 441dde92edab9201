// What launchers leave in the staging folder: a copy of a live launcher in another pid
// namespace stays, a leftover goes only when it is certainly abandoned, and many launchers
// staging at once leave the staged module whole.
#include "HostTree.h"

#include "base/sys/Fd.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;
using qtest::joined;

const std::string CATALOGUE = qtest::everyModeCatalogue();

using qtest::ownPidNamespace;

class StagingLeftovers : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
    // Two inputs and a big master JAR whose copy takes long, after one run that staged the
    // small JARs (its report taken away again): the next run of BIG copies the big one alone.
    static void stageTheSmallJarsBesideABigOne(const HostTree& host)
    {
        host.write("in/a.tel", "body\n");
        host.write("in/b.tel", "body\n");
        host.write("zk/2011/big.jar", std::string(size_t{20} * 1024 * 1024, 'b'));
        host.write("zk/2011/big.jar_info", "2.0\n");
        host.run({host.path("in/a.tel"), "730", "2011", "x"}); // the small JARs are staged
        qtest::removeAll(host.path("in/a.wri"));
    }
};

// 4. A live copy of a launcher in another pid namespace looks dead from here (its pid is
// gone or another process's): its copy is judged by age alone and is not removed under it.
TEST_F(StagingLeftovers, ALiveCopyInAnotherPidNamespaceIsLeftAlone)
{
    QTEST_NEEDS_ROOT("a pid namespace of its own (unshare -p) with its pid chosen through ns_last_pid");
    HostTree host;
    prepare(host);
    stageTheSmallJarsBesideABigOne(host);
    // Inside the namespace the launcher gets a pid that no process has out here.
    const pid_t spare = qtest::deadPid();
    const qtest::HeldCall held(host.path("zk/2011/big.jar"), "copy_file_range", "delay_enter=3000000", 2);
    const std::vector<std::string> launcher = held.words({host.binary(), host.path("in/b.tel"), "BIG", "2011", "x"});
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
    qtest::Child inside(
        joined({qtest::fixture("mountns"), "/usr/bin/unshare", "-p", "-f", "--mount-proc", "--propagation", "unchanged",
                "/bin/sh", "-c",
                "echo " + std::to_string(spare - 1) + " > /proc/sys/kernel/ns_last_pid && \"$@\"; true", "sh"},
               launcher),
        options);
    // The copy of the info file waits for its JAR's, which is held up.
    ASSERT_TRUE(held.waitUntilInside()) << held.trace();
    const std::vector<std::string> parts = qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 0);
    ASSERT_EQ(parts.size(), 2u);
    for (const std::string& part : parts) {
        EXPECT_TRUE(qtest::contains(part, ".quorvane-" + std::to_string(spare) + "-")) << part;
    }
    // Another run stages into the same folder meanwhile.
    const HostTree::Run outside = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    const qtest::RunResult result = inside.wait();
    const std::string logPath = "/tmp/quorvane-" + std::to_string(spare) + ".log";
    const std::string log = qtest::exists(logPath) ? qtest::readFile(logPath) : "";
    qtest::removeAll(logPath);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(qtest::contains(outside.plain, "Rimosso il file temporaneo")) << outside.plain;
    EXPECT_TRUE(host.has("in/a.wri")) << outside.plain;
    EXPECT_TRUE(host.has("in/b.wri")) << "the copy in the other namespace failed: " << host.read("in/b.tel.log")
                                      << qtest::withoutStamps(log);
    EXPECT_EQ(qtest::sizeOf(host.path("tempterm/zk/2011/big.jar")), off_t{20} * 1024 * 1024);
}

// A live launcher's copy, held in the middle of copy_file_range in this very pid namespace,
// is not removed by another launcher whose clock is two hours ahead (or, for a launcher that
// faketime cannot reach, by one that finds the copy's time stamp two hours back): the copy
// goes on and is staged whole.
TEST_F(StagingLeftovers, ALiveCopyIsNeverRemovedWhateverTheClocksSay)
{
    HostTree host;
    prepare(host);
    stageTheSmallJarsBesideABigOne(host);
    const qtest::HeldCall held(host.path("zk/2011/big.jar"), "copy_file_range", "delay_enter=3000000", 2);
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
    qtest::Child live(held.words({host.binary(), host.path("in/b.tel"), "BIG", "2011", "x"}), options);
    ASSERT_TRUE(held.waitUntilInside()) << held.trace();
    const std::vector<std::string> parts = qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 0);
    ASSERT_EQ(parts.size(), 2u);
    if (!qtest::launcherHonoursFaketime()) {
        for (const std::string& part : parts) qtest::setAge(host.path("tempterm/zk/2011/" + part), 7200);
    }
    qtest::RunOptions ahead;
    ahead.env = qtest::clockAhead("+2h");
    const HostTree::Run other = host.run({host.path("in/a.tel"), "730", "2011", "x"}, ahead);
    const qtest::RunResult result = live.wait();
    const std::string logPath = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
    const std::string log = qtest::exists(logPath) ? qtest::withoutStamps(qtest::readFile(logPath)) : "";
    qtest::removeAll(logPath);
    EXPECT_FALSE(qtest::contains(other.plain, "Rimosso il file temporaneo")) << other.plain;
    EXPECT_TRUE(host.has("in/a.wri")) << other.plain;
    EXPECT_TRUE(host.has("in/b.wri")) << "the live copy failed: " << host.read("in/b.tel.log") << log;
    EXPECT_EQ(qtest::sizeOf(host.path("tempterm/zk/2011/big.jar")), off_t{20} * 1024 * 1024);
}

// 4. Leftover copies: removed once nobody holds their lock and nobody wrote them for a minute,
// whoever owns them, whatever pid and namespace their names carry, whether /proc can be read
// or not; in the staging folder and in the class-path subfolders it stages into.
TEST_F(StagingLeftovers, LeftoversAreRemovedOnlyWhenNobodyHoldsThem)
{
    QTEST_NEEDS_ROOT("copies of another user are made with chown; /proc is hidden in a mount namespace");
    const std::string dead = std::to_string(qtest::deadPid());
    const std::string space = ownPidNamespace();
    const std::string hex = "0123456789abcdef";
    struct Case
    {
        const char* what;
        std::string name; // below tempterm/zk/2011/
        bool foreign;     // owned by another user
        std::time_t age;  // less than zero: dated ahead of the clock
        bool held;        // a live launcher holds it
        bool link;        // a link of the pattern to a file of the host
        bool removed;
    };
    const Case cases[] = {
        {"ours, launcher dead here, just written", ".quorvane-" + dead + "-" + space + "-" + hex + ".part", false, 0,
         false, false, false},
        {"ours, two minutes old", ".quorvane-" + dead + "-" + space + "-4" + hex.substr(1) + ".part", false, 120, false,
         false, true},
        {"held, two hours old", ".quorvane-" + dead + "-" + space + "-5" + hex.substr(1) + ".part", false, 7200, true,
         false, false},
        {"held, two hours ahead", ".quorvane-" + dead + "-" + space + "-6" + hex.substr(1) + ".part", false, -7200,
         true, false, false},
        {"two hours ahead", ".quorvane-" + dead + "-" + space + "-7" + hex.substr(1) + ".part", false, -7200, false,
         false, true},
        {"another user's, two hours old", ".quorvane-" + dead + "-" + space + "-2" + hex.substr(1) + ".part", true,
         7200, false, false, true},
        {"another namespace, two hours old", ".quorvane-" + dead + "-4026500002-" + hex + ".part", false, 7200, false,
         false, true},
        {"no namespace (an earlier release), two minutes old", ".quorvane-" + dead + "-" + hex + ".part", false, 120,
         false, false, true},
        {"a namespace no number can hold", ".quorvane-" + dead + "-99999999999999999999-" + hex + ".part", false, 7200,
         false, false, false},
        {"a link of the pattern", ".quorvane-" + dead + "-" + space + "-3" + hex.substr(1) + ".part", false, 7200,
         false, true, false},
        {"in a class-path subfolder", "sub/.quorvane-" + dead + "-" + space + "-" + hex + ".part", false, 120, false,
         false, true},
        {"in a class-path subfolder, held", "sub/.quorvane-" + dead + "-" + space + "-8" + hex.substr(1) + ".part",
         false, 7200, true, false, false},
    };
    for (const bool hiddenProc : {false, true}) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.write("zk/2011/sub/x.jar", host.read("zk/2011/ctrllib.jar"));
        host.write("zk/2011/sub/x.jar_info", "1.0\n");
        host.write("victim", "precious\n");
        std::vector<Fd> live;
        for (const Case& c : cases) {
            const std::string path = host.path("tempterm/zk/2011/" + c.name);
            if (c.link) {
                host.makeDirs("tempterm/zk/2011");
                ASSERT_EQ(symlink(host.path("victim").c_str(), path.c_str()), 0);
            } else {
                host.write("tempterm/zk/2011/" + c.name, "half a copy");
            }
            if (c.foreign) {
                ASSERT_EQ(lchown(path.c_str(), 12345, 12345), 0);
            }
            if (c.age != 0) qtest::setAge(path, c.age);
            if (c.held) {
                live.emplace_back(open(path.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(flock(live.back().get(), LOCK_EX | LOCK_NB), 0) << c.what;
            }
        }
        qtest::RunOptions options;
        // Without /proc nothing changes: no pid and no namespace is asked.
        if (hiddenProc)
            options.prefix = {qtest::fixture("mountns"), "/bin/sh", "-c",
                              "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
        const HostTree::Run run = host.run({host.path("in/a.tel"), "SUB", "2011", "x"}, options);
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (hiddenProc ? ", /proc hidden" : "");
            const std::string path = host.path("tempterm/zk/2011/" + c.name);
            EXPECT_EQ(qtest::exists(path) || qtest::isLink(path), !c.removed) << what << "\n" << run.plain;
        }
        EXPECT_EQ(host.read("victim"), "precious\n");
        // Java itself cannot start without /proc; the staging must have ended all the same.
        EXPECT_TRUE(qtest::contains(run.plain, "Rilevato JAVA nel percorso")) << "no planted name stops the staging\n"
                                                                              << run.plain;
    }
}

TEST_F(StagingLeftovers, ThirtyTwoLaunchersAtOnce)
{
    HostTree host;
    host.prepareControlAndGerico();
    const int launchers = 32;
    const auto stageOld = [&] {
        for (const char* jar : {"ctrl.jar", "ctrllib.jar"}) {
            // Old copies go in by rename, as a launcher would put them.
            host.write(std::string("tmp-old-") + jar, host.read(std::string("zk/2011/") + jar) + "old padding");
            host.write(std::string("tmp-old-") + jar + "_info", "0.9\n");
            host.makeDirs("tempterm/zk/2011");
            rename(host.path(std::string("tmp-old-") + jar).c_str(),
                   host.path(std::string("tempterm/zk/2011/") + jar).c_str());
            rename(host.path(std::string("tmp-old-") + jar + "_info").c_str(),
                   host.path(std::string("tempterm/zk/2011/") + jar + "_info").c_str());
        }
    };
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
    std::vector<std::unique_ptr<qtest::Child>> children;
    // Every launcher starts while older copies are staged, so that they race to replace them.
    // Nothing is renamed under a launcher that is already running: its Java may have the JAR
    // open at any moment, and no launcher can guard against a copy swapped in from outside.
    stageOld();
    for (int i = 0; i < launchers; ++i) {
        const std::string tel = "in/t" + std::to_string(i) + ".tel";
        host.write(tel, "DGN:TEMP dgn.tmp\nrequest " + std::to_string(i) + "\n");
        children.push_back(std::make_unique<qtest::Child>(
            std::vector<std::string>{host.binary(), host.path(tel), "730", "2011", "x"}, options));
    }
    int succeeded = 0;
    for (int i = 0; i < launchers; ++i) {
        const qtest::RunResult result = children[i]->wait();
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        const std::string wri = host.path("in/t" + std::to_string(i) + ".wri");
        if (result.exitCode == 0 && qtest::contains(qtest::readFile(wri), "request " + std::to_string(i) + "\n")
            && !host.has("in/t" + std::to_string(i) + ".tel.log")) {
            ++succeeded;
        }
    }
    EXPECT_EQ(succeeded, launchers);
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")),
              (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info", "ctrllib.jar", "ctrllib.jar_info"}))
        << "every private run folder is gone, no temporary copy is left";
    for (const char* jar : {"ctrl.jar", "ctrllib.jar"}) {
        EXPECT_EQ(host.read(std::string("tempterm/zk/2011/") + jar), host.read(std::string("zk/2011/") + jar));
        EXPECT_EQ(host.read(std::string("tempterm/zk/2011/") + jar + "_info"), "1.0\n");
    }
    std::vector<std::string> folders;
    for (const auto& record : host.records("dgn")) folders.push_back(record.cwd);
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(std::unique(folders.begin(), folders.end()) - folders.begin(), launchers) << "private run folders";
    std::printf("concurrent launchers: %d, succeeded: %d\n", launchers, succeeded);
}

} // namespace
