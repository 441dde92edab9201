// What a run leaves of Java's captured output in /tmp: nothing, whatever fails and when the
// launcher is killed; and links planted where a capture name could fall are never followed.
#include "HostTree.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord()});

class CaptureLeftovers : public testing::Test
{
protected:
    void SetUp() override { host.prepare(CATALOGUE); }

    HostTree host;
};

// The capture files of the launcher `pid` that are in /tmp under today's pattern; they are
// removed, so that a failing test leaves none.
std::vector<std::string> capturesLeft(pid_t pid)
{
    std::vector<std::string> left;
    const std::string prefix = std::to_string(pid) + "-";
    for (const std::string& name : qtest::listDir("/tmp")) {
        if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") {
            left.push_back(name);
            qtest::removeAll("/tmp/" + name);
        }
    }
    return left;
}

// The number that strace's "when=" gives to the first `call` of a traced run that satisfies
// `wanted`, counting every `call` of the run; 0 when there is none.
int callNumber(const std::string& trace, const std::string& call,
               const std::function<bool(const std::string& line, bool javaEnded)>& wanted)
{
    int number = 0;
    bool javaEnded = false;
    for (const std::string& line : qtest::splitLines(qtest::readFile(trace))) {
        if (line.rfind(call + "(", 0) == 0) {
            ++number;
            if (wanted(line, javaEnded)) return number;
        }
        if (line.rfind("wait4(", 0) == 0) javaEnded = true;
    }
    return 0;
}

TEST_F(CaptureLeftovers, NoFailureLeavesTheCaptureBehind)
{
    // One failing system call of the launcher around the capture: its removal, or the check
    // of it after Java; with an unnamed capture and with a named one. None leaves a capture
    // in /tmp, and a removal that fails once is tried again.
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    enum Where { FIRST, EVERY, FIRST_AFTER_JAVA };
    struct Case
    {
        const char* what;
        bool named;       // /tmp refuses the first unnamed file
        const char* call; // the call that fails with EIO
        Where where;
    };
    const Case cases[] = {
        {"the first removal fails", false, "unlink", FIRST},
        {"every removal fails", false, "unlink", EVERY},
        {"the status check after Java fails", false, "newfstatat", FIRST_AFTER_JAVA},
        {"named capture, its removal fails once", true, "unlink", FIRST},
        {"named capture, the status check after Java fails", true, "newfstatat", FIRST_AFTER_JAVA},
    };
    host.write("in/a.tel", "DGN:PRINT 2\n");
    const std::vector<std::string> parameters{host.path("in/a.tel"), "730", "2011", "x"};
    const std::string trace = host.path("trace");
    // Every run starts without the outputs of the one before, whose removal would be calls too.
    const auto run = [&](const std::vector<std::string>& prefix) {
        for (const char* output : {"in/a.wri", "in/a.dgn", "in/a.tel.log"}) qtest::removeAll(host.path(output));
        qtest::RunOptions options;
        options.prefix = prefix;
        return host.run(parameters, options);
    };
    for (const Case& c : cases) {
        // The calls are numbered in a run that traces only, with the same injections before.
        std::vector<std::string> injections;
        if (c.named) {
            capturesLeft(run(qtest::underStrace({}, {}, trace)).result.pid);
            const int unnamed = callNumber(
                trace, "openat", [](const std::string& line, bool) { return qtest::contains(line, "O_TMPFILE"); });
            if (unnamed > 0) injections.push_back("openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed));
        }
        std::string when = c.where == EVERY ? "1+" : "1";
        if (c.where == FIRST_AFTER_JAVA) {
            capturesLeft(run(qtest::underStrace(injections, {}, trace)).result.pid);
            const int number = callNumber(trace, c.call, [](const std::string&, bool javaEnded) { return javaEnded; });
            ASSERT_GT(number, 0) << c.what;
            when = std::to_string(number);
        }
        injections.push_back(std::string(c.call) + ":error=EIO:when=" + when);
        const HostTree::Run faulty = run(qtest::underStrace(injections));
        ASSERT_TRUE(faulty.logExists) << c.what << ": " << faulty.result.err;
        EXPECT_EQ(capturesLeft(faulty.result.pid), std::vector<std::string>{}) << c.what << "\n" << faulty.plain;
        if (c.where == FIRST_AFTER_JAVA) {
            // The line names the capture by a name of the usual pattern.
            EXPECT_TRUE(std::regex_search(faulty.plain, std::regex("File di output del comando Java '/tmp/"
                                                                   + std::to_string(faulty.result.pid)
                                                                   + "-[0-9]{14}[0-9]+\\.tmp' non trovato\\.\n")))
                << c.what << "\n"
                << faulty.plain;
        } else {
            EXPECT_TRUE(qtest::contains(faulty.plain, "\n\n  DGN line 1\n  DGN line 2\n  \n\n\n")) << c.what << "\n"
                                                                                                   << faulty.plain;
        }
    }
}

TEST_F(CaptureLeftovers, AKilledLauncherLeavesNoCapture)
{
    // The launcher is killed while Java runs (and holds the capture): nothing of it stays in
    // /tmp, whether the capture was made unnamed or under a name, even when the first
    // removal of that name failed.
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    struct Case
    {
        const char* what;
        bool named;
        bool removalFailsOnce;
    };
    const Case cases[] = {
        {"unnamed", false, false},
        {"named", true, false},
        {"named, its first removal failed", true, true},
    };
    const std::vector<std::string> parameters{host.path("in/a.tel"), "730", "2011", "x"};
    const std::string trace = host.path("trace");
    host.write("in/a.tel", "body\n");
    host.run(parameters); // the JARs are staged from here on
    for (const Case& c : cases) {
        std::vector<std::string> injections;
        if (c.named) {
            // The calls before Java do not depend on what the input holds: they are numbered
            // in a run that traces only.
            qtest::removeAll(host.path("in/a.wri"));
            qtest::RunOptions options;
            options.prefix = qtest::underStrace({}, {}, trace);
            host.run(parameters, options);
            const int unnamed = callNumber(
                trace, "openat", [](const std::string& line, bool) { return qtest::contains(line, "O_TMPFILE"); });
            if (unnamed > 0) injections.push_back("openat:error=EOPNOTSUPP:when=" + std::to_string(unnamed));
            if (c.removalFailsOnce) injections.emplace_back("unlink:error=EIO:when=1");
        }
        qtest::removeAll(host.path("in/a.wri"));
        host.clearRecords();
        host.write("in/a.tel", "DGN:SLEEP 60000\n");
        std::vector<std::string> argv =
            injections.empty() ? std::vector<std::string>() : qtest::underStrace(injections);
        argv.insert(argv.end(), {host.binary(), host.path("in/a.tel"), "730", "2011", "x"});
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
        qtest::Child launcher(argv, options);
        std::vector<HostTree::Record> records;
        for (int i = 0; i < 200 && (records = host.records("dgn")).empty(); ++i) usleep(50000);
        ASSERT_EQ(records.size(), 1u) << c.what << ": the Java program started";
        ::kill(launcher.pid(), SIGKILL);
        const qtest::RunResult result = launcher.wait();
        EXPECT_EQ(result.signal, SIGKILL) << c.what;
        EXPECT_EQ(capturesLeft(result.pid), std::vector<std::string>{}) << c.what;
        for (const std::string& name : qtest::listDir(host.path("records"))) {
            if (name.rfind("dgn-", 0) == 0) ::kill(std::stoi(name.substr(4)), SIGKILL);
        }
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        host.write("in/a.tel", "body\n");
    }
}

TEST_F(CaptureLeftovers, PlantedLinksAtTheTemporaryFileNames)
{
    QTEST_NEEDS_ROOT("a /tmp of its own (a tmpfs in a private mount namespace) to plant links in");
    // Links planted where a capture name made of the pid, the second and the first number of
    // an unseeded generator would fall, for the next seconds: none is followed or removed.
    // They go into a private /tmp, which vanishes with the namespace: the machine's own is
    // never touched. The tree, which lies below /tmp, is mounted back at its own path there
    // (the shell's current folder still reaches it).
    host.write("victim", "precious\n");
    host.write("in/a.tel", "DGN:PRINT 3\n");
    host.makeDirs("out");
    const std::string plant = "now=$(date +%s); for i in 0 1 2 3 4 5 6 7 8 9; do "
                              "ln -s \"$1\" \"/tmp/$$-$(date -d @$((now + i)) +%d%m%Y%H%M%S)1804289383.tmp\"; done; "
                              "exec \"$0\" \"$2\" 730 2011 x";
    const std::string inTmp =
        "mount -t tmpfs -o mode=1777 tmpfs /tmp && mkdir -p \"$PWD\" && mount --no-canonicalize --bind . \"$PWD\" && { /bin/sh -c \"$4\" \"$0\" \"$1\" \"$2\" & "
        "pid=$!; wait $pid; status=$?; echo $pid > \"$3/pid\"; ls -A /tmp > \"$3/listing\"; "
        "cat \"/tmp/quorvane-$pid.log\" > \"$3/log\"; exit $status; }";
    qtest::RunOptions options;
    options.cwd = host.root();
    const qtest::RunResult result =
        qtest::runProcess({qtest::fixture("mountns"), "/bin/sh", "-c", inTmp, host.binary(), host.path("victim"),
                           host.path("in/a.tel"), host.path("out"), plant},
                          options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(host.read("victim"), "precious\n") << "no planted link is followed or truncated";
    EXPECT_TRUE(host.has("in/a.wri"));
    ASSERT_TRUE(host.has("out/pid") && host.has("out/log") && host.has("out/listing")) << result.err;
    EXPECT_TRUE(qtest::contains(host.read("out/log"), "  DGN line 3\n"))
        << "the output is still captured under a fresh name";
    std::string pid = host.read("out/pid");
    pid.erase(pid.find_last_not_of('\n') + 1);
    int planted = 0;
    for (const std::string& name : qtest::splitLines(host.read("out/listing"))) {
        if (name.rfind(pid + "-", 0) == 0) ++planted;
    }
    EXPECT_EQ(planted, 10) << "the planted links stay where they were; quorvane's own file is gone\n"
                           << host.read("out/listing");
}

} // namespace
