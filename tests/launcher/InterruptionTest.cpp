// A launcher asked to stop (SIGTERM, SIGINT, SIGHUP) while Java runs, while it
// stages a JAR, between the two Java commands or during --check: the program it waits
// for ends too, the run ends through its normal path and leaves nothing behind, a step
// cut short is never a success, and the launcher ends by the same signal. A signal the
// host ignores stays ignored, in the launcher and in every program it starts.
#include "HostSignals.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace hostsignals;

std::vector<std::string> captureFilesOf(pid_t launcher)
{
    std::vector<std::string> found;
    for (const std::string& name : qtest::listDir("/tmp")) {
        if (name.rfind(std::to_string(launcher) + "-", 0) == 0) found.push_back(name);
    }
    return found;
}

class Interruption : public HostSignals
{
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
        // Java stays in the launcher's group, so that a signal to the group reaches it too.
        EXPECT_EQ(getpgid(java), launcher.pid()) << what;
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");

        EXPECT_LT(seconds, 10.0) << what;
        EXPECT_FALSE(qtest::processExists(java)) << what << ": Java is still running";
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
    struct Case
    {
        int signal;
        bool toGroup;
    };
    for (const Case c : {Case{SIGTERM, false}, Case{SIGINT, true}, Case{SIGHUP, false}}) {
        const std::string what = std::string(strsignal(c.signal)) + (c.toGroup ? " to the group" : " to the launcher");
        qtest::removeAll(host.path("tempterm"));
        qtest::removeAll(host.path("in/a.tel.log"));
        host.write("in/a.tel", "body\n");
        host.write("zk/2011/big.jar_info", "1.0\n");
        // Three chunks of the copy; the second is held up, and the signal comes meanwhile: the
        // copy must not go on with the third.
        host.write("zk/2011/big.jar", std::string(size_t{20} * 1024 * 1024, 'a'));
        const qtest::HeldCall held(host.path("zk/2011/big.jar"), "copy_file_range", "delay_enter=2000000", 2);
        qtest::Child launcher(held.words({host.binary(), host.path("in/a.tel"), "BIG", "2011", "x"}), options());
        ASSERT_TRUE(held.waitUntilInside()) << what << "\n" << held.trace();
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait();
        const std::string log = logOf(result);
        EXPECT_EQ(result.signal, c.signal) << what;
        EXPECT_EQ(host.read("in/a.tel.log"),
                  "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n")
            << what << "\n"
            << log;
        EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")), std::vector<std::string>{})
            << what << ": no half copy, no info file, no run folder";
    }
}

TEST_F(Interruption, AnUninterruptedRunStillEndsWithStatusZero)
{
    host.write("in/a.tel", "body\n");
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.signal, 0);
    EXPECT_TRUE(host.has("in/a.wri"));
}

// Started as nohup or a shell's background job would start it, the launcher leaves the
// ignored signal ignored, and so does Java: a hang-up to the whole group ends nothing, and
// the run succeeds with exit status 0. The signals that were not ignored still stop it.
TEST_F(Interruption, ASignalTheHostIgnoresStaysIgnored)
{
    struct Case
    {
        const char* ignored;
        int signal;
        bool toGroup;
        bool stops;
    };
    const Case cases[] = {
        {"HUP", SIGHUP, true, false},     {"INT", SIGINT, true, false}, {"HUP", SIGHUP, false, false},
        {"INT HUP", SIGINT, true, false}, {"HUP", SIGTERM, true, true}, {"INT", SIGTERM, false, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string("started ignoring ") + c.ignored + ", " + strsignal(c.signal)
                                 + (c.toGroup ? " to the group" : " to the launcher");
        host.clearRecords();
        qtest::removeAll(host.path("in"));
        host.write("in/a.tel", "DGN:SLEEP 1000\n");
        qtest::Child launcher(qtest::ignoring(c.ignored, {host.binary(), host.path("in/a.tel"), "730", "2011", "x"}),
                              options());
        const pid_t java = started("dgn");
        ASSERT_NE(java, 0) << what << ": Java started";
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait();
        const std::string log = logOf(result);
        if (c.stops) {
            EXPECT_EQ(result.signal, c.signal) << what;
            EXPECT_EQ(host.read("in/a.tel.log"), DGN_FAILED) << what;
            continue;
        }
        EXPECT_EQ(result.signal, 0) << what << ": the launcher ended by the signal it was started to ignore";
        EXPECT_EQ(result.exitCode, 0) << what;
        EXPECT_TRUE(host.has("in/a.wri")) << what << ": Java did not survive the signal\n" << log;
        EXPECT_FALSE(host.has("in/a.tel.log")) << what;
    }
}

// A signal that ends Java after it wrote its output: the step is no success, whatever files
// exist. What the step wrote in this run is removed (never the input, even when it is named
// like the output), and the run ends through its failure path with the report.
TEST_F(Interruption, AStepCutShortIsNoSuccess)
{
    struct Case
    {
        const char* what;
        std::string code;
        std::string input;                // below the host tree
        std::string content;              // of the input
        std::string role;                 // the fixture program to interrupt
        std::vector<std::string> written; // what it writes before it sleeps
        std::string report;
        int signal;
        bool toGroup;
    };
    const std::vector<Case> cases = {
        {"the DGN step, with its DCM file",
         "DCM",
         "in/a.tel",
         "DGN:EARLY\nDGN:SLEEP 60000\n",
         "dgn",
         {"in/a.dgn", "in/a.dcm"},
         DGN_FAILED,
         SIGTERM,
         false},
        {"the DGN step, to the group",
         "730",
         "in/a.tel",
         "DGN:EARLY\nDGN:SLEEP 60000\n",
         "dgn",
         {"in/a.dgn"},
         DGN_FAILED,
         SIGINT,
         true},
        {"the WRI step",
         "730",
         "in/a.tel",
         "WRI:EARLY\nWRI:SLEEP 60000\n",
         "wri",
         {"in/a.wri"},
         WRI_FAILED,
         SIGTERM,
         false},
        {"the WRI step, to the group",
         "730",
         "in/a.tel",
         "WRI:EARLY\nWRI:SLEEP 60000\n",
         "wri",
         {"in/a.wri"},
         WRI_FAILED,
         SIGHUP,
         true},
        {"Gerico",
         "GERICO",
         "st/model07.xml",
         "SLEEPAFTER\n",
         "gerico",
         {"st/esito07.txt"},
         GERICO_FAILED,
         SIGTERM,
         false},
        {"Gerico, to the group",
         "GERICO",
         "st/model07.xml",
         "SLEEPAFTER\n",
         "gerico",
         {"st/esito07.txt"},
         GERICO_FAILED,
         SIGTERM,
         true},
    };
    for (const Case& c : cases) {
        host.clearRecords();
        qtest::removeAll(host.path("in"));
        qtest::removeAll(host.path("st"));
        host.write(c.input, c.content);
        qtest::Child launcher({host.binary(), host.path(c.input), c.code, "2011", "x"}, options());
        const pid_t java = started(c.role);
        ASSERT_NE(java, 0) << c.what << ": Java started";
        ASSERT_TRUE(written(c.written)) << c.what;
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait();
        const std::string log = logOf(result);

        EXPECT_EQ(result.signal, c.signal) << c.what;
        EXPECT_FALSE(qtest::processExists(java)) << c.what;
        EXPECT_EQ(host.read(c.input + ".log"), c.report) << c.what << "\n" << log;
        EXPECT_TRUE(host.has(c.input)) << c.what << ": the input is gone";
        for (const std::string& file : c.written) {
            if (file != c.input) {
                EXPECT_FALSE(host.has(file)) << c.what << ": " << file << " is left";
            }
        }
        EXPECT_FALSE(host.has("in/a.wri")) << c.what;
        EXPECT_FALSE(host.has("st/esito07.txt")) << c.what;
    }
}

// A signal that comes after a step ended is judged by when it came: after the DGN step it
// stops the run before the WRI command (the run fails, the launcher ends by the signal);
// after the last step the run is a success, and the launcher still ends by the signal.
// strace holds the launcher on the check of a step's output, after Java has been waited for.
TEST_F(Interruption, ASignalAfterAStepEndedIsJudgedByWhenItCame)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << "the test needs strace (apt-get install strace)";
    struct Case
    {
        const char* what;
        std::string heldOn; // the output whose check (its second status read) holds the launcher
        std::string role;   // the program that has ended
        bool succeeds;
        int signal;
        bool toGroup;
    };
    const Case cases[] = {
        {"between the two Java commands", "in/a.dgn", "dgn", false, SIGTERM, false},
        {"between the two Java commands, to the group", "in/a.dgn", "dgn", false, SIGINT, true},
        {"after the last step", "in/a.wri", "wri", true, SIGTERM, false},
    };
    for (const Case& c : cases) {
        host.clearRecords();
        qtest::removeAll(host.path("in"));
        host.write("in/a.tel", "body\n");
        // Held for two seconds on leaving the check of the step's output.
        const qtest::HeldCall held(host.path(c.heldOn), "newfstatat", "delay_exit=2000000", 2);
        qtest::Child launcher(held.words({host.binary(), host.path("in/a.tel"), "730", "2011", "x"}), options());
        const pid_t java = started(c.role);
        ASSERT_NE(java, 0) << c.what;
        // The signal comes while the launcher is held in the check, Java waited for: gone,
        // not a zombie.
        ASSERT_TRUE(held.waitUntilInside()) << c.what << "\n" << held.trace();
        ASSERT_FALSE(qtest::processExists(java)) << c.what;
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait();
        const std::string log = logOf(result);

        EXPECT_EQ(result.signal, c.signal) << c.what;
        if (c.succeeds) {
            EXPECT_TRUE(host.has("in/a.wri")) << c.what << "\n" << log;
            EXPECT_FALSE(host.has("in/a.tel.log")) << c.what;
            EXPECT_FALSE(host.has("in/a.dgn")) << c.what;
        } else {
            EXPECT_EQ(host.read("in/a.tel.log"), WRI_FAILED) << c.what << "\n" << log;
            EXPECT_FALSE(host.has("in/a.wri")) << c.what;
            EXPECT_TRUE(host.records("wri").empty()) << c.what << ": the WRI command was started";
        }
        EXPECT_FALSE(host.has("tempterm/zk/2011/" + std::to_string(result.pid))) << c.what;
    }
}

// The programs the launcher starts inherit the signals the host ignores, ignored (as a shell
// would start them), and get those the launcher catches back at their default.
TEST_F(Interruption, TheCarrierStartsWithTheIgnoredSignalsIgnored)
{
    host.write("ozl/carrier-hat.sh",
               "#!/bin/sh\n"
               "grep '^SigIgn' /proc/$$/status > \"$2.status\"\n"
               "printf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n");
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|2011|Modulo|http://127.0.0.1:9/|M.JAR|\n");
    host.makeDirs("out");
    for (const std::string ignored : {"", "HUP", "INT", "INT HUP"}) {
        qtest::removeAll(host.path("out/upd1.xml.status"));
        qtest::Child launcher(qtest::ignoring(ignored, {host.binary(), "--UPDATE", host.path("out/upd.txt")}),
                              options());
        const qtest::RunResult result = launcher.wait();
        logOf(result);
        ASSERT_EQ(result.exitCode, 0) << ignored;
        const unsigned long long mask = qtest::signalMask(host.read("out/upd1.xml.status"), "SigIgn");
        EXPECT_EQ(qtest::inMask(mask, SIGHUP), qtest::contains(ignored, "HUP")) << "ignoring '" << ignored << "'";
        EXPECT_EQ(qtest::inMask(mask, SIGINT), qtest::contains(ignored, "INT")) << "ignoring '" << ignored << "'";
        EXPECT_FALSE(qtest::inMask(mask, SIGTERM)) << "ignoring '" << ignored << "'";
    }
}

} // namespace
