#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CInterruption.h"

#include "ForkedChild.h"
#include "JudgedProgram.h"
#include "TestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// How a program ended decides whether it can count as a success: an exit status of any
// value can, an end by a signal never can. A program that could not be started is judged
// by what it left (nothing), not cut short.
TEST(CCommand, AProgramEndedByASignalIsCutShort)
{
    struct Case
    {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        bool started;
        bool cutShort;
        int signal;
    };
    const Case cases[] = {
        {"exit 0", "/bin/sh", {"-c", "exit 0"}, true, false, 0},
        {"exit 3", "/bin/sh", {"-c", "exit 3"}, true, false, 0},
        {"exit 143, as Java ends on SIGTERM", "/bin/sh", {"-c", "exit 143"}, true, false, 0},
        {"SIGKILL", "/bin/sh", {"-c", "kill -KILL $$"}, true, true, SIGKILL},
        {"SIGTERM", "/bin/sh", {"-c", "kill -TERM $$"}, true, true, SIGTERM},
        {"SIGSEGV", "/bin/sh", {"-c", "kill -SEGV $$"}, true, true, SIGSEGV},
        {"not started", "/nonexistent/program", {}, false, false, 0},
    };
    for (const Case& c : cases) {
        CCommand::Ending ending;
        EXPECT_EQ(CCommand::run(qtest::judged(c.program), c.arguments, CCommand::Options(), ending), c.started)
            << c.what;
        EXPECT_EQ(ending.started, c.started) << c.what;
        EXPECT_FALSE(ending.interrupted) << c.what;
        EXPECT_EQ(CCommand::cutShort(ending), c.cutShort) << c.what;
        EXPECT_EQ(CCommand::endingSignal(ending), c.signal) << c.what;
    }
}

// A stop signal that came before the program had been waited for, or kept it from being
// started, cuts it short whatever its wait status.
TEST(CCommand, AnInterruptedWaitIsCutShort)
{
    CCommand::Ending ending;
    ending.started = true;
    ending.interrupted = true;
    EXPECT_TRUE(CCommand::cutShort(ending));
    EXPECT_EQ(CCommand::endingSignal(ending), 0);
    ending.started = false;
    EXPECT_TRUE(CCommand::cutShort(ending));
}

// A program started gets the caller's signal mask (the launcher passes the host's on).
TEST(CCommand, AProgramGetsTheCallersMask)
{
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
    std::string status;
    const bool ran = CCommand::capture(qtest::judged("/bin/cat"), {"/proc/self/status"}, CCommand::Options(), status);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(ran);
    const size_t at = status.find("SigBlk:");
    ASSERT_NE(at, std::string::npos) << status;
    const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    EXPECT_NE(mask & (1ULL << (SIGUSR1 - 1)), 0u) << status;
}

// A program ended by a signal from another process is cut short, and the signal is named.
TEST(CCommand, AProgramEndedFromOutsideNamesTheSignal)
{
    CCommand::Ending ending;
    // The subshell signals the program that the shell then becomes.
    ASSERT_TRUE(CCommand::run(qtest::judged("/bin/sh"), {"-c", "(sleep 0.2; kill -USR1 $$) & exec sleep 20"},
                              CCommand::Options(), ending));
    EXPECT_TRUE(ending.started);
    EXPECT_FALSE(ending.interrupted);
    EXPECT_TRUE(CCommand::cutShort(ending));
    EXPECT_EQ(CCommand::endingSignal(ending), SIGUSR1);
}

// Every argument reaches the program byte for byte: every byte but NUL, an empty argument,
// blanks, quotes, a dollar and a line end; and so too through the shell that runs a script
// without a "#!" line.
TEST(CCommand, ArgumentsReachTheProgramUnchanged)
{
    std::string everyByte;
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    const std::vector<std::string> words{everyByte, "", "two words", "'\"", "$HOME `id` \\", "line\nend", "-n"};
    std::string expected;
    for (const std::string& word : words) expected += word + '\0';

    qtest::TempDir dir;
    qtest::writeFile(dir / "script", "printf '%s\\0' \"$@\"\n");
    ASSERT_EQ(chmod((dir / "script").c_str(), 0755), 0);
    std::vector<std::string> printed{"%s\\0"};
    printed.insert(printed.end(), words.begin(), words.end());
    struct Case
    {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
    };
    for (const Case& c :
         {Case{"a program", "/usr/bin/printf", printed}, Case{"a script without #!", dir / "script", words}}) {
        std::string output;
        ASSERT_TRUE(CCommand::capture(qtest::judged(c.program), c.arguments, CCommand::Options(), output)) << c.what;
        EXPECT_EQ(output, expected) << c.what;
    }
}

// A program that cannot be started gives false and no ending; with reportStartFailure, one
// line says why, as a shell would. A name without "/" is not looked up in PATH.
TEST(CCommand, AProgramThatCannotBeStarted)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "binary", std::string("\x7f"
                                                 "ELF\0\0\0garbage",
                                                 14));
    ASSERT_EQ(chmod((dir / "binary").c_str(), 0755), 0);
    qtest::writeFile(dir / "not-executable", "#!/bin/sh\nexit 0\n");
    struct Case
    {
        const char* what;
        std::string program;
        std::string line;
    };
    const Case cases[] = {
        {"missing", "/nonexistent/program", "quorvane: /nonexistent/program: No such file or directory\n"},
        // No execute bit at all: root is refused too.
        {"not executable", dir / "not-executable", "quorvane: " + dir / "not-executable" + ": Permission denied\n"},
        {"a binary the system cannot run", dir / "binary",
         "quorvane: " + dir / "binary" + ": cannot execute binary file: Exec format error\n"},
        {"a bare name without the PATH search", "true", "quorvane: true: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        qtest::TempDir out;
        const Fd log = CFileAccess::openForWriting(out / "log", O_WRONLY | O_CREAT, 0600);
        ASSERT_TRUE(log) << c.what;
        CCommand::Options options;
        options.outputFd = log.get();
        options.reportStartFailure = true;
        CCommand::Ending ending;
        EXPECT_FALSE(CCommand::run(qtest::judged(c.program), {}, options, ending)) << c.what;
        EXPECT_FALSE(ending.started) << c.what;
        EXPECT_FALSE(CCommand::cutShort(ending)) << c.what;
        EXPECT_EQ(qtest::readFile(out / "log"), c.line) << c.what;
        EXPECT_EQ(CCommand::start(qtest::judged(c.program), {}, options), -1) << c.what;

        CCommand::Captured captured;
        EXPECT_FALSE(CCommand::capture(qtest::judged(c.program), {}, options, std::chrono::seconds(20), captured))
            << c.what;
        EXPECT_FALSE(captured.started) << c.what;
        EXPECT_EQ(captured.error, 0) << c.what;
        // The capture takes the line itself.
        EXPECT_EQ(captured.output, c.line) << c.what;
    }
}

// The child's environment is the launcher's, less the names unset, with the entries set
// replacing any of the same name.
TEST(CCommand, TheEnvironmentSetAndUnset)
{
    ASSERT_EQ(setenv("QENVTEST_KEPT", "kept", 1), 0);
    ASSERT_EQ(setenv("QENVTEST_REPLACED", "old", 1), 0);
    ASSERT_EQ(setenv("QENVTEST_DROPPED", "dropped", 1), 0);
    CCommand::Options options;
    options.unset = {"QENVTEST_DROPPED", "QENVTEST_NEVER_THERE"};
    options.set = {"QENVTEST_REPLACED=new", "QENVTEST_ADDED=a=b"};
    std::string output;
    const bool ran = CCommand::capture(qtest::judged("/usr/bin/env"), {}, options, output);
    unsetenv("QENVTEST_KEPT");
    unsetenv("QENVTEST_REPLACED");
    unsetenv("QENVTEST_DROPPED");
    ASSERT_TRUE(ran);
    std::vector<std::string> ours;
    for (const std::string& line : qtest::splitLines(output)) {
        if (line.rfind("QENVTEST_", 0) == 0) ours.push_back(line);
    }
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, (std::vector<std::string>{"QENVTEST_ADDED=a=b", "QENVTEST_KEPT=kept", "QENVTEST_REPLACED=new"}))
        << output;
}

// A program inherits no descriptor of the launcher but its standard streams, whichever way
// it is started, while the means hold files, folders and pipes open, and whatever the host
// left open without close-on-exec (here on descriptors 3 and 17).
TEST(CCommand, ProgramsInheritOnlyTheStandardStreams)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "read", "x\n");
    qtest::writeFile(dir / "host", "the host's\n");
    const int hostFile = ::open((dir / "host").c_str(), O_RDONLY);
    ASSERT_GE(hostFile, 0);
    const int saved3 = ::fcntl(3, F_DUPFD_CLOEXEC, 100);
    ASSERT_EQ(::dup2(hostFile, 3), 3);
    ASSERT_EQ(::dup2(hostFile, 17), 17);
    qtest::makeDirs(dir / "records");
    const Fd reading = CFileAccess::openForReading(dir / "read");
    const Fd writing = CFileAccess::openForWriting(dir / "written", O_WRONLY | O_CREAT, 0600);
    const Fd exclusive = CFileAccess::createExclusive(dir / "exclusive", 0600);
    const Fd folder = CFileAccess::openFolder(dir.path());
    const Fd unnamed = CFileAccess::createUnnamed(dir.path(), 0600);
    ASSERT_TRUE(reading && writing && exclusive && folder);

    CCommand::Options options;
    options.set = {"QTEST_RECORD_DIR=" + dir / "records"};
    options.outputFd = writing.get();
    const std::string probe = qtest::fixture("fdprobe");
    CCommand::Ending ending;
    ASSERT_TRUE(CCommand::run(qtest::judged(probe), {}, options, ending));
    CCommand::Captured captured;
    ASSERT_TRUE(CCommand::capture(qtest::judged(probe), {}, options, std::chrono::seconds(30), captured));
    EXPECT_TRUE(captured.ended);
    std::string output;
    ASSERT_TRUE(CCommand::capture(qtest::judged(probe), {}, options, output));
    const pid_t started = CCommand::start(qtest::judged(probe), {}, options);
    ASSERT_GT(started, 0);
    EXPECT_TRUE(qtest::waitUntil([&] { return waitpid(started, nullptr, WNOHANG) == started; }, 30));

    // The host's descriptors go back as they were.
    ::close(17);
    if (saved3 >= 0) ::dup2(saved3, 3);
    else ::close(3);
    if (saved3 >= 0) ::close(saved3);
    ::close(hostFile);
    const std::vector<std::string> expected{"0", "1", "2"};
    const std::vector<std::string> records = qtest::listDir(dir / "records");
    ASSERT_EQ(records.size(), 4u);
    for (const std::string& record : records) {
        std::vector<std::string> numbers;
        for (const std::string& line : qtest::splitLines(qtest::readFile(dir / "records" + "/" + record))) {
            numbers.push_back(line.substr(0, line.find(' ')));
        }
        EXPECT_EQ(numbers, expected) << qtest::readFile(dir / "records" + "/" + record);
    }
}

// The capture with a deadline: standard output and error together, every byte written before
// the program ended (however fast it ended), its exit status; a program still running at the
// deadline is killed; a process it left holding the pipe does not hold the caller.
TEST(CCommand, ACaptureWithADeadline)
{
    CCommand::Captured captured;
    ASSERT_TRUE(CCommand::capture(qtest::judged("/bin/sh"), {"-c", "echo out; echo err >&2; echo more; exit 3"},
                                  CCommand::Options(), std::chrono::seconds(30), captured));
    EXPECT_TRUE(captured.started);
    EXPECT_TRUE(captured.ended);
    EXPECT_EQ(captured.error, 0);
    EXPECT_EQ(CCommand::exitStatus(captured), 3);
    EXPECT_EQ(CCommand::endingSignal(captured), 0);
    EXPECT_EQ(captured.output, "out\nerr\nmore\n");

    // Less than a pipe holds, written at once by a program that ends at once.
    ASSERT_TRUE(CCommand::capture(qtest::judged("/usr/bin/head"), {"-c", "60000", "/dev/zero"}, CCommand::Options(),
                                  std::chrono::seconds(30), captured));
    EXPECT_TRUE(captured.ended);
    EXPECT_EQ(captured.output, std::string(60000, '\0'));
    // More than a pipe holds.
    ASSERT_TRUE(CCommand::capture(qtest::judged("/usr/bin/head"), {"-c", "1000000", "/dev/zero"}, CCommand::Options(),
                                  std::chrono::seconds(30), captured));
    EXPECT_EQ(captured.output.size(), 1000000u);

    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(CCommand::capture(qtest::judged("/bin/sh"), {"-c", "echo $$; exec sleep 30"}, CCommand::Options(),
                                  std::chrono::milliseconds(300), captured));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
    EXPECT_TRUE(captured.started);
    EXPECT_FALSE(captured.ended);
    EXPECT_EQ(CCommand::endingSignal(captured), SIGKILL);
    EXPECT_EQ(CCommand::exitStatus(captured), -1);
    const pid_t killed = static_cast<pid_t>(std::atoi(captured.output.c_str()));
    ASSERT_GT(killed, 0) << captured.output;
    // Killed and waited for: no such process any more.
    EXPECT_FALSE(qtest::processExists(killed));

    ASSERT_TRUE(CCommand::capture(qtest::judged("/bin/sh"), {"-c", "sleep 30 & echo $!"}, CCommand::Options(),
                                  std::chrono::seconds(20), captured));
    const pid_t left = static_cast<pid_t>(std::atoi(captured.output.c_str()));
    if (left > 0) kill(left, SIGKILL);
    EXPECT_TRUE(captured.ended) << captured.output;
    EXPECT_GT(left, 0) << captured.output;
}

// Without a descriptor for the pipe, nothing is started and the capture says why; once a
// stop signal came, the program is killed rather than waited for, and nothing more starts.
TEST(CCommand, ACaptureWithoutAPipeOrAfterAStopSignal)
{
    const qtest::ForkedResult noPipe = qtest::inForkedChild([] {
        const Fd probe(open("/dev/null", O_RDONLY | O_CLOEXEC));
        const rlimit few{static_cast<rlim_t>(probe.get()), static_cast<rlim_t>(probe.get())};
        // No descriptor above the lowest free one: the pipe cannot be made.
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) return 2;
        CCommand::Captured captured;
        const bool ran =
            CCommand::capture(qtest::judged("/bin/true"), {}, CCommand::Options(), std::chrono::seconds(10), captured);
        std::cout << "ran=" << ran << " started=" << captured.started << " error=" << captured.error << "\n";
        return 0;
    });
    EXPECT_EQ(noPipe.out, "ran=0 started=0 error=" + std::to_string(EMFILE) + "\n");

    const qtest::ForkedResult stopped = qtest::inForkedChild([] {
        CInterruption::install();
        const auto before = std::chrono::steady_clock::now();
        CCommand::Captured captured;
        const bool ran = CCommand::capture(qtest::judged("/bin/sh"), {"-c", "kill -TERM $PPID; exec sleep 30"},
                                           CCommand::Options(), std::chrono::seconds(30), captured);
        const bool quick = std::chrono::steady_clock::now() - before < std::chrono::seconds(20);
        std::cout << "ran=" << ran << " ended=" << captured.ended << " quick=" << quick
                  << " killed=" << (CCommand::endingSignal(captured) == SIGKILL) << "\n";
        CCommand::Captured again;
        std::cout << "again="
                  << CCommand::capture(qtest::judged("/bin/true"), {}, CCommand::Options(), std::chrono::seconds(10),
                                       again)
                  << " started=" << again.started << "\n";
        return 0;
    });
    EXPECT_EQ(stopped.out, "Ricevuto il segnale di arresto SIGTERM durante il passo 'avvio'.\n"
                           "ran=1 ended=0 quick=1 killed=1\nagain=0 started=0\n");
}

} // namespace
