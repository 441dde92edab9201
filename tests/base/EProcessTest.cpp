#include "base/EProcess.h"

#include "TestSupport.h"

#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sys/wait.h>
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
    // Give exec a moment, so that ps sees the new command line.
    for (int i = 0; i < 100; ++i) {
        if (EProcess(static_cast<std::uint32_t>(pid)).getProcessCommandLine().find("30") != std::string::npos) break;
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
    EXPECT_TRUE(std::regex_match(self.getStartTime(), std::regex("[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")))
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

} // namespace
