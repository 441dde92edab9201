// A launcher asked to stop (SIGTERM, SIGINT, SIGHUP) while Java runs or while it
// stages a JAR: the program it waits for ends too, the run ends through its normal
// path and leaves nothing behind, and the launcher ends by the same signal.
#include "HostTree.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n"
    "BIG|2011|Modulo grande|it.sogei.test.Dgn|it.sogei.test.Wri|big.jar;ctrl.jar;ctrllib.jar||INTERNI|17|||\n";

const char* const DGN_FAILED =
    "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n";

std::vector<std::string> captureFilesOf(pid_t launcher)
{
    std::vector<std::string> found;
    for (const std::string& name : qtest::listDir("/tmp")) {
        if (name.rfind(std::to_string(launcher) + "-", 0) == 0) found.push_back(name);
    }
    return found;
}

bool processExists(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

class Interruption : public testing::Test
{
protected:
    void SetUp() override { host.prepare(CATALOGUE); }

    qtest::RunOptions options() const
    {
        qtest::RunOptions o;
        o.cwd = host.root();
        o.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
        o.newProcessGroup = true;
        return o;
    }

    HostTree host;
};

TEST_F(Interruption, JavaEndsAndTheRunCleansUpThenTheLauncherEndsBySignal)
{
    struct Case
    {
        int signal;
        bool toGroup;
    };
    const Case cases[] = {{SIGTERM, false}, {SIGINT, false}, {SIGHUP, false},
                          {SIGTERM, true},  {SIGINT, true},  {SIGHUP, true}};
    for (const Case& c : cases) {
        const std::string what = std::string(strsignal(c.signal)) + (c.toGroup ? " to the group" : " to the launcher");
        host.clearRecords();
        host.write("in/a.tel", "DGN:SLEEP 60000\n");
        qtest::removeAll(host.path("in/a.tel.log"));
        qtest::Child launcher({host.binary(), host.path("in/a.tel"), "730", "2011", "x"}, options());
        std::vector<HostTree::Record> records;
        for (int i = 0; i < 400 && (records = host.records("dgn")).empty(); ++i) usleep(25000);
        ASSERT_EQ(records.size(), 1u) << what << ": Java started";
        pid_t java = 0;
        for (const std::string& name : qtest::listDir(host.path("records"))) {
            if (name.rfind("dgn-", 0) == 0) java = std::stoi(name.substr(4));
        }
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");

        EXPECT_LT(seconds, 10.0) << what;
        EXPECT_FALSE(processExists(java)) << what << ": Java is still running";
        EXPECT_EQ(result.signal, c.signal) << what << ": the launcher did not end by the signal";
        EXPECT_TRUE(captureFilesOf(result.pid).empty()) << what;
        EXPECT_FALSE(host.has("tempterm/zk/2011/" + std::to_string(result.pid))) << what << ": the run folder is left";
        EXPECT_EQ(host.read("in/a.tel.log"), DGN_FAILED) << what << "\n" << log;
        EXPECT_TRUE(qtest::contains(log, "**** Logging Terminato *****")) << what;
        EXPECT_TRUE(host.records("wri").empty()) << what << ": nothing more is started";
    }
}

TEST_F(Interruption, ASignalDuringStagingStopsTheCopy)
{
    host.write("in/a.tel", "body\n");
    host.write("zk/2011/big.jar_info", "1.0\n");
    // Three chunks of the copy; the second is held up, and the signal comes meanwhile: the
    // copy must not go on with the third.
    host.write("zk/2011/big.jar", std::string(size_t{20} * 1024 * 1024, 'a'));
    std::vector<std::string> words = qtest::delayedCall("copy_file_range", host.path("zk/2011/big.jar"), 2, 2000000);
    for (const std::string& word :
         {host.binary(), host.path("in/a.tel"), std::string("BIG"), std::string("2011"), std::string("x")}) {
        words.push_back(word);
    }
    qtest::Child launcher(words, options());
    ASSERT_FALSE(qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 20).empty());
    usleep(300000);
    ASSERT_EQ(kill(launcher.pid(), SIGTERM), 0);
    const qtest::RunResult result = launcher.wait();
    const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n")
        << log;
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")), std::vector<std::string>{})
        << "no half copy, no info file, no run folder";
}

TEST_F(Interruption, AnUninterruptedRunStillEndsWithStatusZero)
{
    host.write("in/a.tel", "body\n");
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_TRUE(host.has("in/a.wri"));
}

} // namespace
