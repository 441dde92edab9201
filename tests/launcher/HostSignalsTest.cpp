// The launcher started as hosts with other habits start it: the stop signals blocked, a
// file-size limit, a standard stream on a pipe whose reader has gone; and programs of the
// run that a signal ends on their own or that leave processes behind. Each run ends
// through its own path: no success unless every output is whole, the report where it
// belongs, the exit status as documented, and nothing the run started still running.
#include "HostTree.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n"
    "BIG|2011|Modulo grande|it.sogei.test.Dgn|it.sogei.test.Wri|big.jar;ctrl.jar;ctrllib.jar||INTERNI|17|||\n"
    "DCM|2011|Modello con DCM|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|X||\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";

const char* const DGN_FAILED =
    "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n";
const char* const WRI_FAILED =
    "ATTENZIONE\nIl comando di generazione del file WRI e' fallito, non ha prodotto alcun file!\n\n";
const char* const GERICO_FAILED = "ATTENZIONE\nIl motore di Gerico 2011 non ha generato il file di esito!\n\n";
const char* const STAGING_FAILED =
    "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n";
const char* const RESTORE_FAILED =
    "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n";
const char* const UPDATE_TITLE = "Aggiornamento controllo Sogei\n-----------------------------\n\n";
const char* const INTERRUPTED = "ATTENZIONE!\nAggiornamento interrotto!\n\n";

bool processExists(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

std::string signalLine(const std::string& signal, const std::string& step)
{
    return "Ricevuto il segnale di arresto " + signal + " durante il passo '" + step + "'.\n";
}

// A program started as the leader of a process group of its own. Every wait for it has a
// deadline, after which the whole group is killed, and a test that stops before its wait
// (a failed assertion) kills the group too, so that nothing waits for ever.
class Launcher
{
public:
    Launcher(const std::vector<std::string>& argv, const qtest::RunOptions& options) : child_(argv, options) {}
    ~Launcher()
    {
        if (!waited_) kill(-child_.pid(), SIGKILL);
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    pid_t pid() const { return child_.pid(); }

    qtest::RunResult wait(double seconds)
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
        const pid_t group = child_.pid();
        std::thread watchdog([&] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return done; })) {
                kill(-group, SIGKILL);
            }
        });
        qtest::RunResult result = child_.wait();
        {
            const std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        watchdog.join();
        waited_ = true;
        return result;
    }

private:
    qtest::Child child_;
    bool waited_ = false;
};

// Kills whatever still runs with `text` in its command line (what a launcher left behind)
// and waits until it has gone.
void killLeftovers(const std::string& text)
{
    qtest::waitUntil(
        [&] {
            const std::vector<pid_t> left = qtest::processesNaming(text);
            for (const pid_t pid : left) kill(pid, SIGKILL);
            return left.empty();
        },
        10);
}

// The signal mask of /proc/PID/status's `field` line ("SigBlk").
unsigned long long signalMask(const std::string& status, const std::string& field)
{
    std::smatch match;
    const std::regex line(field + ":\\s*([0-9a-f]+)");
    if (!std::regex_search(status, match, line)) return ~0ULL;
    return std::stoull(match[1].str(), nullptr, 16);
}

bool has(unsigned long long mask, int signal)
{
    return (mask & (1ULL << (signal - 1))) != 0;
}

class HostSignals : public testing::Test
{
protected:
    void SetUp() override
    {
        host.prepare(CATALOGUE);
        host.installGerico("2011");
        host.makeDirs("in");
        host.makeDirs("st");
        host.makeDirs("out");
    }

    void TearDown() override { killLeftovers(host.root()); }

    qtest::RunOptions options() const
    {
        qtest::RunOptions o;
        o.cwd = host.root();
        o.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
        o.newProcessGroup = true;
        return o;
    }

    // The pid of the fixture program of `role` ("dgn", "wri", "gerico") once it has started; 0
    // when none started in time.
    pid_t started(const std::string& role) const
    {
        pid_t pid = 0;
        qtest::waitUntil([&] {
            for (const std::string& name : qtest::listDir(host.path("records"))) {
                if (name.rfind(role + "-", 0) == 0) pid = std::stoi(name.substr(role.size() + 1));
            }
            return pid != 0;
        });
        return pid;
    }

    // Whether every file is there and not empty, waited for.
    bool written(const std::vector<std::string>& files) const
    {
        return qtest::waitUntil([&] {
            for (const std::string& file : files) {
                if (!host.has(file) || qtest::readFile(host.path(file)).empty()) return false;
            }
            return true;
        });
    }

    void carrier(const std::string& script) const
    {
        host.write("ozl/carrier-hat.sh", script);
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    }

    // Clears what a case left: the inputs and outputs, the records, the staging.
    void clear() const
    {
        host.clearRecords();
        for (const char* folder : {"in", "st", "out", "tempterm"}) {
            qtest::removeAll(host.path(folder));
        }
        host.makeDirs("in");
        host.makeDirs("st");
        host.makeDirs("out");
    }

    // The debug log of a run that has ended, removed from /tmp.
    static std::string logOf(const qtest::RunResult& result)
    {
        const std::string path = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        const std::string log = qtest::withoutStamps(qtest::readFile(path));
        qtest::removeAll(path);
        return log;
    }

    HostTree host;
};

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
        EXPECT_FALSE(processExists(java)) << what;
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
            EXPECT_EQ(has(signalMask(child, "SigBlk"), signal), blocked)
                << c.what << ": " << strsignal(signal) << " in the carrier's mask\n"
                << child;
            EXPECT_EQ(has(signalMask(self, "SigBlk"), signal), blocked)
                << c.what << ": " << strsignal(signal) << " in the launcher's mask\n"
                << self;
        }
        for (const int signal : {SIGPIPE, SIGXFSZ}) {
            EXPECT_EQ(has(signalMask(child, "SigIgn"), signal), c.pipeIgnored)
                << c.what << ": " << strsignal(signal) << " ignored in the carrier\n"
                << child;
            EXPECT_TRUE(has(signalMask(self, "SigIgn"), signal))
                << c.what << ": " << strsignal(signal) << " not ignored in the launcher\n"
                << self;
        }
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            EXPECT_TRUE(has(signalMask(self, "SigCgt"), signal)) << c.what << ": " << strsignal(signal);
            EXPECT_FALSE(has(signalMask(child, "SigCgt") | signalMask(child, "SigIgn"), signal))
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
