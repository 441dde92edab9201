#include "base/sys/CCommand.h"

#include "TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>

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
        EXPECT_EQ(CCommand::run(c.program, c.arguments, CCommand::Options(), ending), c.started) << c.what;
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
    ending.waitStatus = 0;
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
    const bool ran = CCommand::capture("/bin/cat", {"/proc/self/status"}, CCommand::Options(), status);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ASSERT_TRUE(ran);
    const size_t at = status.find("SigBlk:");
    ASSERT_NE(at, std::string::npos) << status;
    const unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    EXPECT_NE(mask & (1ULL << (SIGUSR1 - 1)), 0u) << status;
}

} // namespace
