// The launcher started as hosts with other habits start it: the stop signals blocked, a
// file-size limit; the masks and dispositions the programs it starts get, and the debug log
// naming a signal and its step. (SignalledProgramsTest.cpp: a standard stream whose reader
// has gone, and programs of the run that a signal ends or that leave processes behind.)
#include "HostSignals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace hostsignals;

// A host that blocks SIGTERM, SIGINT and SIGHUP passes its mask on: the launcher catches
// them all the same. A signal while Java is half way through its output (sent to the group,
// which reaches Java too, or to the launcher alone) cuts the step short: no output stays,
// the report is written, and the launcher ends by the signal after its debug log named it.
TEST_F(HostSignals, BlockedStopSignalsStillStopTheRun)
{
    struct Case
    {
        int signal;
        const char* name;
        bool toGroup;
    };
    const Case cases[] = {
        {SIGTERM, "SIGTERM", true}, {SIGINT, "SIGINT", true}, {SIGHUP, "SIGHUP", true}, {SIGTERM, "SIGTERM", false}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + (c.toGroup ? " to the group" : " to the launcher");
        clear();
        host.write("in/a.tel", "WRI:PARTIAL\nWRI:SLEEP 60000\n");
        Launcher launcher({qtest::fixture("execwith"), "--block", "TERM,INT,HUP", host.binary(), host.path("in/a.tel"),
                           "730", "2011", "x"},
                          options());
        const pid_t java = started("wri");
        ASSERT_NE(java, 0) << what;
        ASSERT_TRUE(written({"in/a.wri"})) << what;
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait(20);
        const std::string log = logOf(result);

        EXPECT_EQ(result.signal, c.signal) << what;
        EXPECT_EQ(host.read("in/a.tel.log"), WRI_FAILED) << what << "\n" << log;
        EXPECT_FALSE(host.has("in/a.wri")) << what << ": the half WRI stands";
        EXPECT_FALSE(qtest::processExists(java)) << what;
        EXPECT_TRUE(qtest::processesNaming(host.root()).empty()) << what;
        EXPECT_TRUE(qtest::contains(log, signalLine(c.name, "WRI"))) << what << "\n" << log;
    }
}

// The programs started get the host's mask back, less the signals the launcher catches, and
// SIGPIPE and SIGXFSZ as the host left them, while the launcher itself ignores those two.
TEST_F(HostSignals, TheProgramsStartedGetTheHostsMaskAndDispositions)
{
    // The carrier's interpreter records how it was started, and how its parent runs.
    const std::string probe = host.path("ozl/execwith");
    host.write("ozl/execwith", qtest::readFile(qtest::fixture("execwith")));
    chmod(probe.c_str(), 0755);
    // It waits until the test has looked at the launcher.
    carrier("#!" + probe
            + " --probe\n"
              "while [ ! -e \"$2.go\" ]; do sleep 0.02; done\n"
              "printf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n");
    host.write("zk/controlli_online.txt", "x|2011|Modulo|http://127.0.0.1:9/|M.JAR|\n");
    struct Case
    {
        const char* what;
        std::vector<std::string> prefix;
        std::vector<int> blocked; // in the host's mask, kept in the carrier's
        bool pipeIgnored;         // by the host
    };
    const std::string execwith = qtest::fixture("execwith");
    const Case cases[] = {
        {"nothing blocked or ignored", {}, {}, false},
        {"the stop signals and SIGUSR1 blocked", {execwith, "--block", "TERM,INT,HUP,USR1"}, {SIGUSR1}, false},
        {"SIGPIPE and SIGXFSZ blocked", {execwith, "--block", "PIPE,XFSZ"}, {SIGPIPE, SIGXFSZ}, false},
        {"SIGPIPE and SIGXFSZ ignored", {"/bin/sh", "-c", "trap '' PIPE XFSZ; exec \"$0\" \"$@\""}, {}, true},
    };
    for (const Case& c : cases) {
        clear();
        std::vector<std::string> argv = c.prefix;
        argv.insert(argv.end(), {host.binary(), "--UPDATE", host.path("out/upd.txt")});
        Launcher launcher(argv, options());
        // The launcher's own mask, read once it waits for the carrier: while it starts a
        // program it blocks every signal for a moment.
        const std::string proc = "/proc/" + std::to_string(launcher.pid());
        const bool waiting = qtest::waitUntil([&] {
            return host.has("out/upd1.xml")
                   && qtest::readProcFile(proc + "/syscall").rfind(std::to_string(SYS_wait4) + " ", 0) == 0;
        });
        const std::string self = qtest::readProcFile(proc + "/status");
        host.write("out/upd1.xml.go", "");
        const qtest::RunResult result = launcher.wait(20);
        logOf(result);
        ASSERT_TRUE(waiting) << c.what << ": the launcher did not wait for the carrier";
        ASSERT_EQ(result.exitCode, 0) << c.what;
        std::string child;
        for (const std::string& name : qtest::listDir(host.path("records"))) {
            if (name.rfind("signals-", 0) == 0) child = host.read("records/" + name);
        }
        ASSERT_TRUE(qtest::contains(child, "SigBlk")) << c.what << ": the carrier did not run";
        for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE, SIGXFSZ}) {
            const bool blocked = std::find(c.blocked.begin(), c.blocked.end(), signal) != c.blocked.end();
            EXPECT_EQ(qtest::inMask(qtest::signalMask(child, "SigBlk"), signal), blocked)
                << c.what << ": " << strsignal(signal) << " in the carrier's mask\n"
                << child;
            EXPECT_EQ(qtest::inMask(qtest::signalMask(self, "SigBlk"), signal), blocked)
                << c.what << ": " << strsignal(signal) << " in the launcher's mask\n"
                << self;
        }
        for (const int signal : {SIGPIPE, SIGXFSZ}) {
            EXPECT_EQ(qtest::inMask(qtest::signalMask(child, "SigIgn"), signal), c.pipeIgnored)
                << c.what << ": " << strsignal(signal) << " ignored in the carrier\n"
                << child;
            EXPECT_TRUE(qtest::inMask(qtest::signalMask(self, "SigIgn"), signal))
                << c.what << ": " << strsignal(signal) << " not ignored in the launcher\n"
                << self;
        }
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            EXPECT_TRUE(qtest::inMask(qtest::signalMask(self, "SigCgt"), signal))
                << c.what << ": " << strsignal(signal);
            EXPECT_FALSE(qtest::inMask(qtest::signalMask(child, "SigCgt") | qtest::signalMask(child, "SigIgn"), signal))
                << c.what << ": " << strsignal(signal) << " not at its default in the carrier";
        }
    }
}

// Under a file-size limit the staging's write fails (EFBIG) instead of ending the launcher:
// the run takes its failure path, with the report, no copy left half written, exit status 0.
TEST_F(HostSignals, AFileSizeLimitFailsTheStagingWithItsReport)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/prlimit")) << "the test needs prlimit (util-linux)";
    struct Case
    {
        const char* what;
        std::vector<std::string> parameters;
        std::string report;
        const char* expected;
    };
    const Case cases[] = {
        {"a Sogei run", {host.path("in/a.tel"), "730", "2011", "x"}, "in/a.tel.log", STAGING_FAILED},
        {"the restore", {"--RESTORE", host.path("out/rst.txt")}, "out/rst.txt", RESTORE_FAILED},
    };
    for (const Case& c : cases) {
        clear();
        host.write("in/a.tel", "body\n");
        host.makeDirs("tempterm/zk/2011");
        std::vector<std::string> argv{"/usr/bin/prlimit", "--fsize=1024", "--", host.binary()};
        argv.insert(argv.end(), c.parameters.begin(), c.parameters.end());
        Launcher launcher(argv, options());
        const qtest::RunResult result = launcher.wait(20);
        logOf(result);

        EXPECT_EQ(result.signal, 0) << c.what;
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(host.read(c.report), c.expected) << c.what;
        for (const std::string& name : qtest::listDir(host.path("tempterm/zk/2011"))) {
            EXPECT_NE(name.rfind(".quorvane-", 0), 0u) << c.what << ": " << name << " is left";
            EXPECT_NE(name, "ctrl.jar") << c.what << ": a JAR was staged";
        }
        EXPECT_FALSE(host.has("in/a.wri")) << c.what;
    }
}

// The debug log names the stop signal and the step it came in, once.
TEST_F(HostSignals, TheDebugLogNamesTheSignalAndItsStep)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << "the test needs strace (apt-get install strace)";
    host.write("zk/2011/big.jar_info", "1.0\n");
    host.write("zk/2011/big.jar", std::string(size_t{20} * 1024 * 1024, 'a'));
    struct Case
    {
        const char* what;
        std::string code;
        std::string input;
        std::string content;
        std::string role; // the fixture program that runs when the signal comes; none: the staging
        int signal;
        const char* name;
        bool toGroup;
        const char* step;
    };
    const Case cases[] = {
        {"DGN", "730", "in/a.tel", "DGN:SLEEP 60000\n", "dgn", SIGTERM, "SIGTERM", false, "DGN"},
        {"WRI", "730", "in/a.tel", "WRI:SLEEP 60000\n", "wri", SIGINT, "SIGINT", true, "WRI"},
        {"Gerico", "GERICO", "st/model07.xml", "SLEEPAFTER\n", "gerico", SIGHUP, "SIGHUP", false, "Gerico"},
        {"the staging", "BIG", "in/a.tel", "body\n", "", SIGTERM, "SIGTERM", false, "copia dei JAR"},
    };
    for (const Case& c : cases) {
        clear();
        host.write(c.input, c.content);
        const std::vector<std::string> run{host.binary(), host.path(c.input), c.code, "2011", "x"};
        // The staging is held by strace for two seconds before the second chunk of the big copy.
        const qtest::HeldCall held(host.path("zk/2011/big.jar"), "copy_file_range", "delay_enter=2000000", 2);
        Launcher launcher(c.role.empty() ? held.words(run) : run, options());
        if (c.role.empty()) {
            ASSERT_TRUE(held.waitUntilInside()) << c.what << "\n" << held.trace();
        } else {
            ASSERT_NE(started(c.role), 0) << c.what;
        }
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait(20);
        const std::string log = logOf(result);

        EXPECT_EQ(result.signal, c.signal) << c.what;
        const std::string line = signalLine(c.name, c.step);
        const size_t at = log.find(line);
        EXPECT_NE(at, std::string::npos) << c.what << "\n" << log;
        EXPECT_EQ(log.find("Ricevuto il segnale", at + 1), std::string::npos) << c.what << ": written twice\n" << log;
    }
}

} // namespace
