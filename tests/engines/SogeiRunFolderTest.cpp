// The run folders of Sogei runs that go wrong or run at once: a folder that cannot be made
// or entered, a run that fails once Java started leaves its folder empty, and concurrent
// runs each have their own. (RunFolderTest.cpp: what may stand at a run folder's name.)
#include "SogeiRun.h"

#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace {

using qtest::HostTree;

class SogeiRunFolder : public sogeirun::Tree
{
};

TEST_F(SogeiRunFolder, RunFolderProblems)
{
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    const std::string tel = telematic("a.tel", "x\n");
    host.makeDirs("tempterm/zk/2011");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8"};
    // Root without its override capabilities, so that permission bits count; the shell
    // prepares what this very process's run folder meets, then becomes the launcher.
    const auto runAs = [&](const std::string& prepare) {
        qtest::removeAll(host.path("in/a.tel.log"));
        const qtest::RunResult result =
            qtest::runProcess({"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--", "/bin/sh",
                               "-c", prepare + " && exec \"$0\" \"$1\" 730 2011 x", host.binary(), tel},
                              options);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        return host.workPath() + "tempterm/zk/2011/" + std::to_string(result.pid) + "/";
    };

    host.run({tel, "730", "2011", "x"}); // stages the JARs, so that the next run copies nothing
    std::string folder = runAs("chmod 555 tempterm/zk/2011");
    EXPECT_EQ(host.read("in/a.tel.log"), "ATTENZIONE\nImpossibile creare sul server la cartella '" + folder + "'!\n\n");
    chmod(host.path("tempterm/zk/2011").c_str(), 0755);

    // A folder of this user that it may read but not search: held as in use, and not entered.
    folder = runAs("mkdir -m 400 tempterm/zk/2011/$$");
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nImpossibile impostare come cartella corrente la cartella " + folder + "!\n\n");
    chmod(folder.c_str(), 0700);

    // One it may not even read cannot be held as in use: it is no run folder of this run.
    folder = runAs("mkdir -m 000 tempterm/zk/2011/$$");
    EXPECT_EQ(host.read("in/a.tel.log"), "ATTENZIONE\nImpossibile creare sul server la cartella '" + folder + "'!\n\n");

    // A file standing where the folder should be is not a folder of this run: it cannot be made.
    folder = runAs("touch tempterm/zk/2011/$$");
    EXPECT_EQ(host.read("in/a.tel.log"), "ATTENZIONE\nImpossibile creare sul server la cartella '" + folder + "'!\n\n");
}

TEST_F(SogeiRunFolder, ARunThatFailsAfterJavaStartedLeavesItsRunFolderEmpty)
{
    // The record's temporary files (dgn.tmp;wri.tmp) are removed on every path that ran
    // Java, so that the run folder goes too; a file of another name stays, and so does the
    // folder then.
    struct Case
    {
        const char* what;
        std::string content;
        bool interrupt;     // SIGTERM while the WRI command runs
        bool folderRemoved; // what the module left is all named by the record
    };
    const Case cases[] = {
        {"the DGN step fails", "DGN:TEMP dgn.tmp\nDGN:NOTHING\n", false, true},
        {"the WRI step fails", "DGN:TEMP dgn.tmp\nWRI:TEMP wri.tmp\nWRI:NOTHING\n", false, true},
        {"interrupted", "DGN:TEMP dgn.tmp\nWRI:TEMP wri.tmp\nWRI:SLEEP 60000\n", true, true},
        {"a file of another name", "DGN:TEMP dgn.tmp\nDGN:TEMP other.tmp\nDGN:NOTHING\n", false, false},
    };
    for (const Case& c : cases) {
        host.clearRecords();
        const std::string tel = telematic("a.tel", c.content);
        HostTree::Run run;
        if (c.interrupt) {
            qtest::RunOptions options;
            options.cwd = host.root();
            options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
            qtest::Child launcher({host.binary(), tel, "730", "2011", "x"}, options);
            for (int i = 0; i < 400 && host.records("wri").empty(); ++i) usleep(25000);
            ASSERT_EQ(host.records("wri").size(), 1u) << c.what << ": the WRI command started";
            ::kill(launcher.pid(), SIGTERM);
            run.result = launcher.wait();
            const std::string log = "/tmp/quorvane-" + std::to_string(run.result.pid) + ".log";
            run.plain = qtest::withoutStamps(qtest::readFile(log));
            qtest::removeAll(log);
        } else {
            run = host.run({tel, "730", "2011", "x"});
        }
        const std::string folder = runFolder(run);
        EXPECT_TRUE(host.has("in/a.tel.log")) << c.what;
        for (const char* name : {"dgn.tmp", "wri.tmp"}) {
            EXPECT_FALSE(qtest::exists(folder + name)) << c.what << ": " << name;
            EXPECT_TRUE(
                qtest::contains(run.plain, "Pulizia cartella temporanea - eliminato file '" + folder + name + "'.\n"))
                << c.what << "\n"
                << run.plain;
        }
        EXPECT_EQ(qtest::exists(folder), !c.folderRemoved) << c.what;
        EXPECT_TRUE(qtest::contains(
            run.plain, "Cartella '" + folder + (c.folderRemoved ? "' eliminata.\n" : "' impossibile eliminarla!\n")))
            << c.what << "\n"
            << run.plain;
        if (!c.folderRemoved) {
            EXPECT_EQ(qtest::listDir(folder), std::vector<std::string>{"other.tmp"}) << c.what;
            qtest::removeAll(folder);
        }
    }
}

TEST_F(SogeiRunFolder, ConcurrentRunsUseTheirOwnRunFolders)
{
    const int runs = 8;
    std::vector<std::unique_ptr<qtest::Child>> children;
    for (int i = 0; i < runs; ++i) {
        const std::string tel =
            telematic("c" + std::to_string(i) + ".tel", "DGN:TEMP dgn.tmp\nrun " + std::to_string(i) + "\n");
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
        children.push_back(
            std::make_unique<qtest::Child>(std::vector<std::string>{host.binary(), tel, "730", "2011", "x"}, options));
    }
    for (int i = 0; i < runs; ++i) {
        const qtest::RunResult result = children[i]->wait();
        EXPECT_EQ(result.exitCode, 0);
        const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        EXPECT_TRUE(qtest::contains(log, "tempterm/zk/2011/" + std::to_string(result.pid) + "/' eliminata.\n")) << log;
        const std::string wri = host.read("in/c" + std::to_string(i) + ".wri");
        EXPECT_TRUE(qtest::contains(wri, "run " + std::to_string(i) + "\n")) << wri;
        EXPECT_FALSE(host.has("in/c" + std::to_string(i) + ".tel.log"));
    }
    std::vector<std::string> cwds;
    for (const auto& record : host.records("dgn")) cwds.push_back(record.cwd);
    std::sort(cwds.begin(), cwds.end());
    EXPECT_EQ(std::unique(cwds.begin(), cwds.end()) - cwds.begin(), runs);
}

} // namespace
