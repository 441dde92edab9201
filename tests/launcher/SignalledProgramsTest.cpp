// A standard stream on a pipe whose reader has gone, and programs of the run that a signal
// ends on their own or that leave processes behind. Each run ends through its own path: no
// success unless every output is whole, the report where it belongs, the exit status as
// documented, and nothing the run started still running.
#include "HostSignals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace hostsignals;

// A standard stream on a pipe whose reader has gone: the writes to it fail (EPIPE) instead
// of ending the launcher, and the run goes on to its success or its report, exit status 0.
TEST_F(HostSignals, ABrokenPipeEndsNoRun)
{
    struct Case
    {
        const char* what;
        int broken;         // the descriptor
        bool debugLog;      // on standard output: its file in /tmp cannot be opened
        bool javaRuns;      // otherwise the runtime is a file that cannot be executed
        std::string report; // expected in in/a.tel.log, or empty for a success
        std::vector<std::string> parameters;
    };
    const std::vector<std::string> sogei{host.path("in/a.tel"), "730", "2011", "x"};
    const Case cases[] = {
        {"standard error, a Java that cannot be started", 2, false, false, DGN_FAILED, sogei},
        {"standard error, a call that runs no mode", 2, false, true, "", {host.path("in/a.tel"), "730"}},
        {"standard output, the debug log on it", 1, true, true, "", sogei},
        {"standard output, the debug log on it, a Java that cannot be started", 1, true, false, DGN_FAILED, sogei},
    };
    for (const Case& c : cases) {
        clear();
        host.write("in/a.tel", "DGN:PRINT 100\n");
        unlink(host.path("java/linux/17/bin/java").c_str());
        if (c.javaRuns) {
            host.linkJava("17");
        } else {
            host.write("java/linux/17/bin/java", "not a program\n");
        }
        qtest::removeAll(host.binary() + ".dbg");
        if (c.debugLog) host.enableDebugLog();
        std::vector<std::string> argv{qtest::fixture("execwith"), "--broken", std::to_string(c.broken), "/bin/sh",
                                      "-c"};
        // The debug log's name is taken by a folder: the log goes to standard output.
        argv.emplace_back(c.debugLog ? "mkdir /tmp/quorvane-$$.log && exec \"$0\" \"$@\"" : "exec \"$0\" \"$@\"");
        argv.push_back(host.binary());
        argv.insert(argv.end(), c.parameters.begin(), c.parameters.end());
        Launcher launcher(argv, options());
        const qtest::RunResult result = launcher.wait(20);
        rmdir(("/tmp/quorvane-" + std::to_string(result.pid) + ".log").c_str());

        EXPECT_EQ(result.signal, 0) << c.what;
        EXPECT_EQ(result.exitCode, 0) << c.what;
        if (c.report.empty()) {
            EXPECT_FALSE(host.has("in/a.tel.log")) << c.what << ": " << host.read("in/a.tel.log");
            EXPECT_EQ(host.has("in/a.wri"), c.parameters.size() == 4) << c.what;
        } else {
            EXPECT_EQ(host.read("in/a.tel.log"), c.report) << c.what;
            EXPECT_FALSE(host.has("in/a.wri")) << c.what;
        }
        EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")),
                  c.parameters.size() == 4
                      ? (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info", "ctrllib.jar", "ctrllib.jar_info"})
                      : std::vector<std::string>{})
            << c.what << ": the run folder is left";
    }
}

// A Java program that a signal ends on its own (SIGKILL, sent to it alone), once it has
// written part of its output: the step is no success. What it wrote goes, the report is
// written, and the launcher, which got no signal, ends with status 0.
TEST_F(HostSignals, AJavaEndedByASignalIsNoSuccess)
{
    struct Case
    {
        const char* what;
        std::string code;
        std::string input;
        std::string content;
        std::string role;
        std::vector<std::string> written;
        const char* report;
        bool debugLog;
    };
    const Case cases[] = {
        {"the DGN step, with its DCM file",
         "DCM",
         "in/a.tel",
         "DGN:PARTIAL\nDGN:SLEEP 60000\n",
         "dgn",
         {"in/a.dgn", "in/a.dcm"},
         DGN_FAILED,
         true},
        {"the WRI step", "730", "in/a.tel", "WRI:PARTIAL\nWRI:SLEEP 60000\n", "wri", {"in/a.wri"}, WRI_FAILED, true},
        {"the WRI step, without the debug log",
         "730",
         "in/a.tel",
         "WRI:PARTIAL\nWRI:SLEEP 60000\n",
         "wri",
         {"in/a.wri"},
         WRI_FAILED,
         false},
        {"Gerico", "GERICO", "st/model07.xml", "PARTIAL\n", "gerico", {"st/esito07.txt"}, GERICO_FAILED, true},
    };
    for (const Case& c : cases) {
        clear();
        qtest::removeAll(host.binary() + ".dbg");
        if (c.debugLog) host.enableDebugLog();
        host.write(c.input, c.content);
        Launcher launcher({host.binary(), host.path(c.input), c.code, "2011", "x"}, options());
        const pid_t java = started(c.role);
        ASSERT_NE(java, 0) << c.what;
        ASSERT_TRUE(written(c.written)) << c.what;
        ASSERT_EQ(kill(java, SIGKILL), 0) << c.what;
        const qtest::RunResult result = launcher.wait(20);
        const std::string log = logOf(result);

        EXPECT_EQ(result.signal, 0) << c.what;
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(host.read(c.input + ".log"), c.report) << c.what << "\n" << log;
        for (const std::string& file : c.written) {
            EXPECT_FALSE(host.has(file)) << c.what << ": " << file << " is left";
        }
        EXPECT_FALSE(host.has("in/a.wri")) << c.what;
        EXPECT_TRUE(host.records("wri").empty() || c.role == "wri") << c.what << ": the WRI command was started";
        EXPECT_FALSE(qtest::contains(log, "Ricevuto il segnale")) << c.what << ": the launcher got no signal";
        EXPECT_TRUE(qtest::processesNaming(host.root()).empty()) << c.what;
    }
}

// A carrier that a signal ends after it wrote its result: the entry is not done (its result
// goes, as for a carrier that left none), and the update goes on with the next entry.
TEST_F(HostSignals, ACarrierEndedByASignalLeavesNoResult)
{
    host.write("zk/controlli_online.txt",
               "x|2011|Primo|http://127.0.0.1:9/|M.JAR|\nx|2011|Secondo|http://127.0.0.1:9/|N.JAR|\n");
    for (const char* signal : {"KILL", "TERM"}) {
        clear();
        carrier(std::string("#!/bin/sh\n"
                            "printf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n"
                            "case \"$2\" in *upd1.xml) kill -")
                + signal + " $$ ;; esac\n");
        Launcher launcher({host.binary(), "--UPDATE", host.path("out/upd.txt")}, options());
        const qtest::RunResult result = launcher.wait(20);
        const std::string log = logOf(result);
        const int number = std::string(signal) == "KILL" ? SIGKILL : SIGTERM;

        EXPECT_EQ(result.signal, 0) << signal;
        EXPECT_EQ(result.exitCode, 0) << signal;
        EXPECT_EQ(host.read("out/upd.txt"),
                  std::string(UPDATE_TITLE)
                      + "Secondo...................Il controllo Sogei risulta gia' aggiornato.\n\n")
            << signal << "\n"
            << log;
        EXPECT_FALSE(host.has("out/upd1_o.xml")) << signal;
        EXPECT_TRUE(qtest::contains(log, "Il carrier e' terminato per il segnale " + std::to_string(number) + ".\n"))
            << signal << "\n"
            << log;
    }
}

// A carrier that sets no trap, ended by the signal passed on, leaves processes of its own
// (a command substitution and what runs in it): the launcher, their parent once the carrier
// has gone, ends them (SIGTERM, then SIGKILL after a short grace) and reaps them before it
// ends by the signal, whatever group or session they are in.
TEST_F(HostSignals, NothingTheRunStartedOutlivesIt)
{
    const std::string helper = host.path("ozl/helper");
    host.write("ozl/helper", qtest::readFile(qtest::fixture("sleeper")));
    chmod(helper.c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|2011|Modulo|http://127.0.0.1:9/|M.JAR|\n");
    struct Case
    {
        const char* what;
        std::string substitution; // the carrier runs code=$(this); $H is the helper
        bool toGroup;
        bool needsKill; // SIGTERM does not end it
    };
    const Case cases[] = {
        {"a command substitution", "\"$H\"", false, false},
        {"a command substitution that ignores SIGTERM", "trap '' TERM; \"$H\"", false, true},
        {"two levels below the carrier", "sh -c '\"$0\"; :' \"$H\"", false, false},
        {"a session of its own", "exec setsid \"$H\"", true, false},
    };
    for (const Case& c : cases) {
        clear();
        carrier("#!/bin/sh\nH='" + helper + "'\ncode=$(" + c.substitution + " 2>/dev/null)\n");
        qtest::RunOptions o = options();
        o.env.push_back("QTEST_READY=" + host.path("out/ready"));
        Launcher launcher({host.binary(), "--UPDATE", host.path("out/upd.txt")}, o);
        ASSERT_TRUE(qtest::waitUntil([&] { return host.has("out/ready"); })) << c.what << ": the helper did not start";
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), SIGTERM), 0);
        const qtest::RunResult result = launcher.wait(20);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        // Looked at once the launcher has ended, without waiting: nothing is left by then.
        const std::vector<pid_t> left = qtest::processesNaming(host.root());
        const std::string log = logOf(result);

        EXPECT_TRUE(left.empty()) << c.what << ": " << left.size() << " process(es) outlived the launcher";
        EXPECT_EQ(result.signal, SIGTERM) << c.what;
        EXPECT_EQ(host.read("out/upd.txt"), INTERRUPTED) << c.what << "\n" << log;
        EXPECT_FALSE(host.has("out/upd1.xml")) << c.what;
        EXPECT_LT(seconds, c.needsKill ? 8.0 : 2.0) << c.what;
        if (c.needsKill) {
            EXPECT_GT(seconds, 1.5) << c.what << ": the grace before SIGKILL";
        }
        EXPECT_TRUE(qtest::contains(log, signalLine("SIGTERM", "carrier"))) << c.what << "\n" << log;
    }
}

} // namespace
