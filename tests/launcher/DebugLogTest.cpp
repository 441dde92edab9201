// The debug log /tmp/quorvane-{pid}.log: whatever is planted at its name is left as it is
// and the log goes to standard output; with the log on, Java's streams go into it.
#include "HostTree.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string BANNER = qtest::logBanner();
const std::string& CLOSING = qtest::LOG_CLOSING;
const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord().dcm("X").temp("dgn.tmp"), qtest::gericoRecord()});

class DebugLog : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// Whatever is planted at this run's debug log name (a FIFO, a folder, another user's file, a
// link or a hard link to a host's file) is left as it is, never written through, and the log
// goes to standard output, without stamps, from its banner to its last line; the running
// user's own file of an earlier run with the same pid is replaced.
TEST_F(DebugLog, WhatIsPlantedAtTheDebugLogNameIsNotWritten)
{
    struct Case
    {
        const char* what;
        const char* plant; // shell words; $L is the log path, $V a host's file
        bool root;         // needs root (chown)
        bool refused;
        mode_t kind;         // the planted entry's type, which stays
        const char* content; // what a planted file holds after the run, or ""
    };
    const Case cases[] = {
        {"FIFO", "mkfifo \"$L\"", false, true, S_IFIFO, ""},
        {"folder", "mkdir \"$L\"", false, true, S_IFDIR, ""},
        {"another user's file", "printf 'theirs\\n' > \"$L\" && chown 12345:12345 \"$L\"", true, true, S_IFREG,
         "theirs\n"},
        {"link to a host's file", "ln -s \"$V\" \"$L\"", false, true, S_IFLNK, ""},
        {"hard link of a host's file", "ln \"$V\" \"$L\"", false, true, S_IFREG, "precious\n"},
        {"this user's file of an earlier run", "printf 'old run\\n' > \"$L\" && chmod 0600 \"$L\"", false, false,
         S_IFREG, ""},
    };
    for (const Case& c : cases) {
        if (QTEST_CASE_NEEDS_ROOT(c.root)) continue;
        HostTree host;
        host.enableDebugLog();
        host.write("victim", "precious\n");
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"V=" + host.path("victim")};
        const qtest::RunResult result = qtest::runProcess(
            {"/usr/bin/timeout", "-s", "KILL", "20", "/bin/sh", "-c",
             std::string("L=/tmp/quorvane-$$.log && echo $$ > pid && ") + c.plant + " && exec \"$0\" --restore",
             host.binary()},
            options);
        const std::string planted = "/tmp/quorvane-" + qtest::splitLines(host.read("pid")).at(0) + ".log";
        EXPECT_EQ(result.exitCode, 0) << c.what << ": the run hung";
        EXPECT_EQ(host.read("victim"), "precious\n") << c.what << ": the link is not followed";
        const struct stat status = qtest::statusOf(planted);
        if (c.refused) {
            EXPECT_EQ(result.out.rfind("Impossibile aprire il file di log " + planted + "\n" + BANNER, 0), 0u)
                << c.what << "\n"
                << result.out;
            EXPECT_TRUE(qtest::contains(result.out, "Lettura parametro 1 : --restore\n"))
                << c.what << ": without stamps";
            EXPECT_TRUE(result.out.size() >= CLOSING.size()
                        && result.out.substr(result.out.size() - CLOSING.size()) == CLOSING)
                << c.what << ": the run completes on standard output\n"
                << result.out;
            EXPECT_FALSE(status.st_ino == 0) << c.what << ": the planted entry was removed";
            EXPECT_EQ(status.st_mode & S_IFMT, c.kind) << c.what << ": the planted entry was replaced";
            if (*c.content != '\0') {
                EXPECT_EQ(qtest::readFile(planted), c.content) << c.what;
            }
            if (c.root) {
                EXPECT_EQ(status.st_uid, 12345u) << c.what;
            }
        } else {
            EXPECT_EQ(result.out, "") << c.what;
            EXPECT_TRUE(qtest::contains(qtest::readFile(planted), "**** Logging Terminato *****")) << c.what;
            EXPECT_FALSE(qtest::contains(qtest::readFile(planted), "old run")) << c.what;
        }
        qtest::removeAll(planted);
    }
}

// A Java runtime or a carrier that is missing or cannot be started, and that is a symbolic
// link, is named as one in the debug log: where it points and whether that exists, in a line
// of its own after the lines the log always had there.
TEST_F(DebugLog, TheLinkOfAMissingRuntimeOrCarrierIsNamed)
{
    struct Case
    {
        const char* what;
        std::function<void(const HostTree&)> breakIt;
        std::vector<std::string> mode; // "{R}" the tree's root
        std::string lines;             // consecutive lines of the log without stamps, "{W}" the working path
    };
    const auto link = [](const HostTree& h, const std::string& relative, const std::string& target) {
        qtest::removeAll(h.path(relative));
        h.makeDirs(relative.substr(0, relative.rfind('/')));
        ASSERT_EQ(symlink(target.c_str(), h.path(relative).c_str()), 0);
    };
    const std::string sogei = "ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire i controlli "
                              "SOGEI!\n";
    const Case cases[] = {
        {"the catalogue's runtime, a link to nothing",
         [&](const HostTree& h) { link(h, "java/linux/17/bin/java", "/nonexistent/jdk/bin/java"); },
         {"{R}/in/a.tel", "730", "2011", "x"},
         "Assunto JAVA di default.\nIl collegamento simbolico '{W}java/linux/17/bin/java' punta a "
         "'/nonexistent/jdk/bin/java', che non esiste.\n"},
        {"the default runtime too",
         [&](const HostTree& h) {
             link(h, "java/linux/17/bin/java", "/nonexistent/jdk/bin/java");
             link(h, "java/linux/1.6.0_20/bin/java", "../../jre6/bin/java");
         },
         {"{R}/in/a.tel", "730", "2011", "x"},
         "Rilevato JAVA nel percorso : {W}java/linux/1.6.0_20/bin/java\nIl collegamento simbolico "
         "'{W}java/linux/1.6.0_20/bin/java' punta a '../../jre6/bin/java', che non esiste.\n"
             + sogei},
        {"a folder on the runtime's way, for Gerico",
         [&](const HostTree& h) {
             qtest::removeAll(h.path("java/linux/17"));
             link(h, "java/linux/17", "/nonexistent/jdk");
             link(h, "java/linux/1.6.0_20", "/nonexistent/jre6");
         },
         {"{R}/st/model07.xml", "GERICO", "2011", "x"},
         "Rilevato JAVA nel percorso : {W}java/linux/1.6.0_20/bin/java\nIl collegamento simbolico "
         "'{W}java/linux/1.6.0_20' punta a '/nonexistent/jre6', che non esiste.\nATTENZIONE\nImpossibile determinare "
         "il motore di JAVA"},
        {"a runtime that cannot be started",
         [&](const HostTree& h) {
             h.write("jdk/java", "#!/bin/sh\n");
             link(h, "java/linux/17/bin/java", h.path("jdk/java"));
         },
         {"{R}/in/a.tel", "730", "2011", "x"},
         "******************* Fine Output JAVA Sogei *********************\nIl collegamento simbolico "
         "'{W}java/linux/17/bin/java' punta a '{R}/jdk/java', che esiste.\n"},
        {"the carrier, a link to nothing",
         [&](const HostTree& h) { link(h, "ozl/carrier-hat.sh", "../carriers/hat.sh"); },
         {"--UPDATE", "{R}/out/upd.txt"},
         "Il collegamento simbolico '{W}ozl/carrier-hat.sh' punta a '../carriers/hat.sh', che non esiste.\n"},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.write("st/model07.xml", "data\n");
        c.breakIt(host);
        const HostTree::Run run = host.run(host.filled(c.mode));
        const std::string lines = qtest::fill(qtest::fill(c.lines, "{W}", host.workPath()), "{R}", host.root());
        EXPECT_TRUE(qtest::contains(run.plain, lines)) << c.what << "\n" << run.plain;
    }
}

// The streams of each mode: with the debug log off, Java's two streams reach quorvane's;
// with it on, they go into the log and nothing reaches quorvane's streams. The carrier
// writes to quorvane's streams either way, reads /dev/null, and runs in the folder
// quorvane was started in; quorvane itself writes nothing there.
TEST_F(DebugLog, TheStreamsOfEachMode)
{
    for (const bool debugLog : {false, true}) {
        const std::string what = debugLog ? "debug log on" : "debug log off";
        HostTree host;
        prepare(host);
        if (!debugLog) qtest::removeAll(host.path("bin/quorvane.dbg"));
        host.write("in/a.tel", "DGN:PRINT 2\nDGN:STDERR dgn complains\nWRI:PRINT 1\nWRI:STDERR wri complains\n");
        const HostTree::Run sogei = host.run({host.path("in/a.tel"), "730", "2011", "x"});
        EXPECT_TRUE(host.has("in/a.wri")) << what << "\n" << sogei.plain;
        EXPECT_EQ(sogei.result.out, debugLog ? "" : "DGN line 1\nDGN line 2\nWRI line 1\n") << what;
        EXPECT_EQ(sogei.result.err, debugLog ? "" : "dgn complains\nwri complains\n") << what;
        if (debugLog) {
            for (const char* line : {"  DGN line 2\n", "  dgn complains\n", "  WRI line 1\n", "  wri complains\n"}) {
                EXPECT_TRUE(qtest::contains(sogei.plain, line)) << line << "\n" << sogei.plain;
            }
        }

        host.write("st/model07.xml", "data\n");
        const HostTree::Run gerico = host.run({host.path("st/model07.xml"), "GERICO", "2011", "x"});
        EXPECT_TRUE(host.has("st/esito07.txt")) << what << "\n" << gerico.plain;
        EXPECT_EQ(gerico.result.out, debugLog ? "" : "gerico computing 3 arguments\n") << what;
        EXPECT_EQ(gerico.result.err, "") << what;
        if (debugLog) {
            EXPECT_TRUE(qtest::contains(gerico.plain, "  gerico computing 3 arguments\n")) << gerico.plain;
        }

        host.write("ozl/carrier-hat.sh",
                   std::string("#!/bin/sh\necho carrier speaks\necho carrier complains >&2\n"
                               "{ pwd; readlink /proc/self/fd/0; } > \"$QTEST_RECORD_DIR/carrier\"\n")
                       + (HostTree::CARRIER_200 + std::string(HostTree::CARRIER_200).find('\n') + 1));
        qtest::RunOptions options;
        options.cwd = host.path("st");
        const HostTree::Run update = host.run({"--UPDATE", host.path("out/upd.txt")}, options);
        EXPECT_TRUE(qtest::contains(host.read("out/upd.txt"), "Modello 770")) << what << "\n" << update.plain;
        EXPECT_EQ(update.result.out, "carrier speaks\n") << what;
        EXPECT_EQ(update.result.err, "carrier complains\n") << what;
        EXPECT_EQ(host.read("records/carrier"), host.path("st") + "\n/dev/null\n") << what;
    }
}

// The log is written in bursts, and all it holds goes out before each program starts and
// before each wait: a launcher killed by SIGKILL, which it cannot catch, while a program runs
// or just after one ended, leaves every line that came before the last program started, and
// nothing that an uninterrupted run would not have written. strace holds the launcher on the
// check of a step's output (its second status read), after the program has been waited for.
TEST_F(DebugLog, AKilledLauncherLeavesEveryLineBeforeTheLastProgramStarted)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << "the test needs strace (apt-get install strace)";
    struct Case
    {
        const char* what;
        const char* input;     // with "{S}" where the program sleeps: long when killed, short for the whole run
        const char* heldOn;    // the output whose check holds the launcher, or "" to kill while `role` runs
        const char* role;      // the last program started
        const char* lastStart; // the line logged just before it started
    };
    const Case cases[] = {
        {"while the DGN command runs", "DGN:PRINT 2\nDGN:SLEEP {S}\n", "", "dgn", "Parametri comando JAVA DGN"},
        {"after the DGN command ended", "DGN:PRINT 2\n", "in/a.dgn", "dgn", "Parametri comando JAVA DGN"},
        {"while the WRI command runs", "DGN:PRINT 2\nWRI:PRINT 2\nWRI:SLEEP {S}\n", "", "wri",
         "Parametri comando JAVA WRI"},
        {"after the WRI command ended", "DGN:PRINT 2\nWRI:PRINT 2\n", "in/a.wri", "wri", "Parametri comando JAVA WRI"},
    };
    HostTree host;
    prepare(host);
    host.enableDebugLog();
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"QTEST_RECORD_DIR=" + host.path("records")};
    options.newProcessGroup = true;
    const auto sleeping = [](std::string input, const char* milliseconds) {
        const size_t at = input.find("{S}");
        return at == std::string::npos ? input : input.replace(at, 3, milliseconds);
    };
    const auto samePid = [](std::string log, pid_t pid) {
        const std::string own = std::to_string(pid);
        for (size_t at = log.find(own); at != std::string::npos; at = log.find(own, at))
            log.replace(at, own.size(), "{pid}");
        return log;
    };
    const std::vector<std::string> control = {host.path("in/a.tel"), "730", "2011", "x"};
    // The JARs staged once: every run after it logs the same staging lines.
    host.write("in/a.tel", "body\n");
    ASSERT_EQ(host.run(control, options).result.exitCode, 0);
    for (const Case& c : cases) {
        qtest::removeAll(host.path("in"));
        host.makeDirs("in");
        host.write("in/a.tel", sleeping(c.input, "1"));
        const HostTree::Run whole = host.run(control, options);
        ASSERT_TRUE(host.has("in/a.wri")) << c.what << "\n" << whole.plain;
        const std::string expected = samePid(whole.plain, whole.result.pid);
        const size_t start = expected.find(c.lastStart);
        ASSERT_NE(start, std::string::npos) << c.what << "\n" << expected;
        const std::string before = expected.substr(0, expected.find('\n', start) + 1);

        qtest::removeAll(host.path("in"));
        host.makeDirs("in");
        host.write("in/a.tel", sleeping(c.input, "60000"));
        host.clearRecords();
        std::unique_ptr<qtest::HeldCall> held;
        if (*c.heldOn)
            held = std::make_unique<qtest::HeldCall>(host.path(c.heldOn), "newfstatat", "delay_exit=5000000", 2);
        std::vector<std::string> argv = {host.binary()};
        argv.insert(argv.end(), control.begin(), control.end());
        qtest::Child launcher(held ? held->words(argv) : argv, options);
        if (held) {
            ASSERT_TRUE(held->waitUntilInside()) << c.what << "\n" << held->trace();
        } else {
            ASSERT_TRUE(qtest::waitUntil([&] { return !host.records(c.role).empty(); })) << c.what << ": it started";
        }
        // The launcher and what it started: nothing of theirs may run on.
        ASSERT_EQ(kill(-launcher.pid(), SIGKILL), 0) << c.what;
        const qtest::RunResult killed = launcher.wait();
        EXPECT_EQ(killed.signal, SIGKILL) << c.what;
        const std::string logPath = "/tmp/quorvane-" + std::to_string(killed.pid) + ".log";
        const std::string log = samePid(qtest::withoutStamps(qtest::readFile(logPath)), killed.pid);
        qtest::removeAll(logPath);
        qtest::removeAll(host.path("tempterm/zk/2011/" + std::to_string(killed.pid)));
        EXPECT_EQ(log.substr(0, before.size()), before)
            << c.what << ": lines written before the " << c.role << " command started are missing";
        EXPECT_EQ(expected.substr(0, log.size()), log) << c.what << ": not what the whole run wrote";
    }
}

} // namespace
