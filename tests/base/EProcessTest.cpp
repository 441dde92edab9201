#include "base/EProcess.h"

#include "PrivateMounts.h"
#include "TestSupport.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A process that sleeps until killed, started with the given argv[0].
pid_t startSleeper(const std::string& argv0)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sleep", argv0.c_str(), "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Give exec a moment, so that ps sees the new command line (its last word, " 30": the
    // test's own path may hold "30" too).
    for (int i = 0; i < 100; ++i) {
        const std::string commandLine = EProcess(static_cast<std::uint32_t>(pid)).getProcessCommandLine();
        if (commandLine.size() >= 3 && commandLine.compare(commandLine.size() - 3, 3, " 30") == 0) break;
        usleep(10000);
    }
    return pid;
}

void killAndReap(pid_t pid)
{
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(EProcess, IdIsDecimalText)
{
    EXPECT_EQ(EProcess(), std::to_string(getpid()));
    EXPECT_EQ(EProcess(812), "812");
}

TEST(EProcess, QueriesOnTheRunningProcess)
{
    const EProcess self;
    EXPECT_TRUE(self.isAlive());
    const XString commandLine = self.getProcessCommandLine();
    EXPECT_EQ(commandLine.find('\n'), std::string::npos);
    const XString path = self.getProcessFullPath();
    EXPECT_EQ(commandLine.rfind(path, 0), 0u) << "the path is the first word of the command line";
    EXPECT_EQ(path.find(' '), std::string::npos);
    EXPECT_TRUE(
        std::regex_match(self.getStartTime(), std::regex("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
        << self.getStartTime();
    EXPECT_LT(self.howMuchTimeIsAlive(), 3600u);
}

TEST(EProcess, ExecutablePathOfOtherCommandLines)
{
    struct Case
    {
        const char* argv0;
        const char* path;
    };
    const Case cases[] = {
        {"/opt/h/bin/quorvane", "/opt/h/bin/quorvane"},
        {"\"/opt/my app/x\" y", "/opt/my app/x"},
        {"'/opt/my app/x' y", "/opt/my app/x"},
        {"/opt/my app/x", "/opt/my"},
    };
    for (const Case& c : cases) {
        const pid_t pid = startSleeper(c.argv0);
        const EProcess process(static_cast<std::uint32_t>(pid));
        EXPECT_EQ(process.getProcessFullPath(), c.path) << c.argv0;
        EXPECT_EQ(process.getProcessCommandLine(), std::string(c.argv0) + " 30");
        killAndReap(pid);
    }
}

TEST(EProcess, KillEndsALiveProcess)
{
    const pid_t pid = startSleeper("sleeper");
    const EProcess process(static_cast<std::uint32_t>(pid));
    ASSERT_TRUE(process.isAlive());
    process.kill();
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(EProcess, UnknownProcessGivesEmptyAnswers)
{
    // Above the kernel's largest pid, so no process can have it.
    const EProcess nobody(4194305 + 1000);
    EXPECT_FALSE(nobody.isAlive());
    EXPECT_EQ(nobody.getStartTime(), "");
    EXPECT_EQ(nobody.howMuchTimeIsAlive(), 0u);
    EXPECT_EQ(nobody.getProcessFullPath(), "");
    EXPECT_EQ(nobody.getProcessCommandLine(), "");
    nobody.kill();

    EXPECT_EQ(nobody.getIDProcess32FromName("quorvane"), 0u);
    EXPECT_EQ(nobody.getIDProcess32FromName("quorvane", 2), 0u);
    EXPECT_EQ(nobody.getIDParentProcess32FromPID(1), 0u);
    EXPECT_EQ(EProcess().getIDParentProcess32FromPID(), 0u);
}

// What the real `ps` prints for one field of one process, as the launcher's contract
// states it: no COLUMNS, a UTF-8 locale, every line end removed.
std::string realPs(const char* field, pid_t pid)
{
    qtest::RunOptions options;
    options.unset = {"COLUMNS", "LINES", "PS_FORMAT", "PS_PERSONALITY"};
    options.env = {"LC_ALL=C.UTF-8"};
    std::string out = qtest::runProcess({"/bin/ps", "h", "-o", field, "-p", std::to_string(pid)}, options).out;
    out.erase(std::remove(out.begin(), out.end(), '\n'), out.end());
    return out;
}

// The start time as getStartTime gives it, from what ps prints.
std::string startFromPs(pid_t pid)
{
    const std::string text = realPs("lstart", pid);
    if (text.empty()) return "";
    struct tm when = {};
    if (strptime(text.c_str() + text.find_first_not_of(' '), "%a %b %d %H:%M:%S %Y", &when) == nullptr) return "?";
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &when);
    return buffer;
}

// A sleeping process started with exactly these argument words (none at all is allowed).
class Sleeper
{
public:
    Sleeper(const std::vector<std::string>& argv, const std::string& rewrite = std::string(), bool useRewrite = false)
    {
        qtest::RunOptions options;
        options.program = qtest::fixture("sleeper");
        options.env = {"QTEST_READY=" + dir_ / "ready"};
        if (useRewrite) options.env.push_back("QTEST_REWRITE=" + rewrite);
        child_ = std::make_unique<qtest::Child>(argv, options);
        for (int i = 0; i < 500 && !qtest::exists(dir_ / "ready"); ++i) usleep(2000);
    }
    ~Sleeper()
    {
        ::kill(child_->pid(), SIGKILL);
        child_->wait();
    }
    pid_t pid() const { return child_->pid(); }

private:
    qtest::TempDir dir_;
    std::unique_ptr<qtest::Child> child_;
};

void expectSameAsPs(pid_t pid, const std::string& what)
{
    const EProcess process(static_cast<std::uint32_t>(pid));
    EXPECT_EQ(process.getProcessCommandLine(), realPs("command", pid)) << what;
    EXPECT_EQ(process.getStartTime(), startFromPs(pid)) << what;
    EXPECT_EQ(process.isAlive(), !realPs("pid", pid).empty()) << what;
}

TEST(EProcessLikePs, HostileCommandLines)
{
    // One argument may not exceed 128 KiB: long command lines are made of several.
    const std::string longArgument(60000, 'a');
    std::string accents = "x";
    while (accents.size() < 60000) accents += "\xc3\xa9";
    struct Case
    {
        const char* what;
        std::vector<std::string> argv;
    };
    const std::vector<Case> cases = {
        {"plain", {"/opt/h/bin/quorvane", "a", "b"}},
        {"blanks inside", {"/opt/my app/quorvane", "two words", "x"}},
        {"trailing empty arguments", {"x", "", ""}},
        {"only blanks", {"x", "   "}},
        {"trailing blank", {"x", "y "}},
        {"tab, control, DEL",
         {"a\tb",
          "c\x01"
          "d",
          "e\x7f"}},
        {"newlines", {"line\nbreak", "\n"}},
        {"UTF-8", {"/opt/citt\xc3\xa0/bin/quorvane", "na\xc3\xafve", "\xe6\x97\xa5\xe6\x9c\xac"}},
        {"combining and zero-width",
         {"e\xcc\x81",
          "a\xe2\x80\x8b"
          "b",
          "\xef\xbb\xbf"}},
        {"holding the byte 0x9B", {"\xc3\x9b", "\xc4\x9b", "ok"}},
        {"C1 control",
         {"a\xc2\x85"
          "b",
          "\xc2\x9b"}},
        {"Latin-1 and invalid UTF-8", {"caff\xe8", "\xff\xfe", "\xe8\x01", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80"}},
        // After a byte that begins no character, ps escapes the rest byte by byte.
        {"controls after an invalid byte",
         {"a\xff\x01"
          "b",
          "\x01", "c\xc3\xa9"}},
        {"a character counted by its first byte", {"a\xe8\xff\x01", "a\xe8\x80", "b\x01"}},
        {"beyond Unicode and surrogates", {"a\xf4\x90\x80\x80\x01", "a\xed\xa0\x80\x01", "a\xc0\x01", "a\xc1\xbf"}},
        {"empty argv[0] and arguments", {"", "x"}},
        {"empty argv[0] alone", {""}},
        {"no arguments at all", {}},
        {"very long", {"x", longArgument, longArgument, longArgument}},
        {"a character cut at the limit", {accents, accents, accents}},
        {"a character cut at the limit, shifted", {"y" + accents, accents, accents}},
    };
    for (const Case& c : cases) {
        const Sleeper sleeper(c.argv);
        expectSameAsPs(sleeper.pid(), c.what);
    }
}

TEST(EProcessLikePs, RewrittenZombieKernelThreadAndNobody)
{
    {
        const Sleeper titled({"sleeper", "with", "arguments", "long enough"}, "new title", true);
        expectSameAsPs(titled.pid(), "argv rewritten");
        EXPECT_EQ(EProcess(static_cast<std::uint32_t>(titled.pid())).getProcessCommandLine(), "new title");
        const Sleeper blank({"sleeper", "with", "arguments"}, "", true);
        expectSameAsPs(blank.pid(), "argv rewritten to NUL bytes");
    }

    const pid_t zombie = fork();
    if (zombie == 0) _exit(0);
    ASSERT_TRUE(qtest::waitUntil([&] {
        return qtest::contains(qtest::readProcFile("/proc/" + std::to_string(zombie) + "/stat"), ") Z ");
    })) << "the child did not become a zombie";
    expectSameAsPs(zombie, "zombie");
    EXPECT_TRUE(qtest::contains(EProcess(static_cast<std::uint32_t>(zombie)).getProcessCommandLine(), "<defunct>"));
    waitpid(zombie, nullptr, 0);

    // Kernel threads, where this machine shows them.
    for (const pid_t pid : {2, 3, 4}) {
        if (qtest::exists("/proc/" + std::to_string(pid))) expectSameAsPs(pid, "kernel thread " + std::to_string(pid));
    }

    pid_t thread = 0;
    std::thread([&thread] { thread = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
    std::atomic<bool> stop{false};
    std::atomic<pid_t> running{0};
    std::thread worker([&] {
        running = static_cast<pid_t>(syscall(SYS_gettid));
        while (!stop) usleep(1000);
    });
    while (running == 0) usleep(1000);
    expectSameAsPs(running, "a thread that does not lead its group");
    EXPECT_EQ(EProcess(static_cast<std::uint32_t>(running)).getProcessCommandLine(), "");
    stop = true;
    worker.join();

    const pid_t nobody = 4194305 + 1000;
    expectSameAsPs(nobody, "no such process");
    expectSameAsPs(getpid(), "the test itself");
}

TEST(EProcessLikePs, WithoutProcTheRealPsAnswersUnmangled)
{
    QTEST_NEEDS_ROOT("hiding /proc from one process (a private mount namespace)");
    const Sleeper sleeper({"/opt/citt\xc3\xa0 di prova/bin/quorvane", "with", "words enough to pass eighty columns",
                           std::string(100, 'w')});
    const EProcess target(static_cast<std::uint32_t>(sleeper.pid()));
    const std::string expected =
        target.getProcessCommandLine() + "|" + target.getStartTime() + "|" + (target.isAlive() ? "alive" : "gone");
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t child = fork();
    if (child == 0) {
        // This process's own /proc entry disappears, so /proc cannot be read: ps must answer,
        // and neither a terminal width nor a C locale may change what it prints.
        const std::string own = "/proc/" + std::to_string(getpid());
        std::string why;
        if (!qtest::enterPrivateMountNamespace(why) || mount("tmpfs", own.c_str(), "tmpfs", 0, nullptr) != 0) {
            _exit(2);
        }
        if (access("/proc/self/stat", R_OK) == 0) _exit(4);
        setenv("COLUMNS", "20", 1);
        setenv("LC_ALL", "C", 1);
        const std::string seen =
            target.getProcessCommandLine() + "|" + target.getStartTime() + "|" + (target.isAlive() ? "alive" : "gone");
        const ssize_t written = write(ends[1], seen.data(), seen.size());
        _exit(written == static_cast<ssize_t>(seen.size()) ? 0 : 3);
    }
    close(ends[1]);
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(seen, expected);
}

// The /proc texts apart from their reading: names of any bytes, and texts that tell nothing.
TEST(EProcessProcTexts, StatStatusAndBootLines)
{
    const std::string fields = " 1 1 0 0 -1 4194560 1 0 0 0 0 0 0 0 20 0 1 0 987654321 1000 10 18446744073709551615\n";
    struct StatCase
    {
        std::string line;
        bool read;
        std::string comm;
        char state;
    };
    const StatCase stats[] = {
        {"42 (sleep) S" + fields, true, "sleep", 'S'},
        {"42 (a) b (c)) Z" + fields, true, "a) b (c)", 'Z'},
        {"42 ( ) R" + fields, true, " ", 'R'},
        {"42 (x\ny) D" + fields, true, "x\ny", 'D'},
        {"42 () S" + fields, true, "", 'S'},
        {"42 (sleep) S 1 1\n", false, "", '?'},
        {"42 (sleep)", false, "", '?'},
        {"42 sleep) S" + fields, false, "", '?'},
        {"", false, "", '?'},
    };
    for (const StatCase& c : stats) {
        EProcess::Stat stat;
        EXPECT_EQ(EProcess::parseStat(c.line, stat), c.read) << c.line;
        if (!c.read) continue;
        EXPECT_EQ(stat.comm, c.comm) << c.line;
        EXPECT_EQ(stat.state, c.state) << c.line;
        EXPECT_EQ(stat.startTicks, 987654321u) << c.line;
    }

    unsigned long tgid = 0;
    EXPECT_TRUE(EProcess::parseTgid("Name:\tTgid: 7\nUmask:\t0022\nTgid:\t1234\nPid:\t1235\n", tgid));
    EXPECT_EQ(tgid, 1234u);
    EXPECT_FALSE(EProcess::parseTgid("Tgid:\t99\n", tgid)) << "the first line holds the name, never the Tgid";

    std::time_t boot = 0;
    EXPECT_TRUE(EProcess::parseBootTime("cpu  1 2 3\nxbtime 5\nbtime 1766000000\nprocesses 9\n", boot));
    EXPECT_EQ(boot, 1766000000);
    EXPECT_FALSE(EProcess::parseBootTime("cpu  1 2 3\nbtime1\n", boot));
}

} // namespace
