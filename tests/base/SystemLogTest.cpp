#include "base/EException.h"

#include "PrivateMounts.h"
#include "TestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Runs `job` in a child process that sees the listener at /dev/log; false when the child
// could not get there.
void withPrivateSystemLog(const qtest::SyslogListener& listener, const std::function<void()>& job)
{
    // Made before the fork and removed by the parent alone, since _exit in the child skips
    // destructors.
    qtest::TempDir scratch;
    const pid_t child = fork();
    if (child == 0) {
        qtest::PrivatePaths paths;
        paths.devLog = listener.socketPath();
        paths.scratch = scratch.path();
        std::string why;
        if (!qtest::enterPrivatePaths(paths, why)) _exit(2);
        job();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A job that ends with its own code, such as 3, fails here too. The ASSERT leaves only this
    // helper; the calling test goes on.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the private /dev/log could not be made";
}

// A start-up failure is a value: made and passed on, it writes nothing; reported, it writes
// one entry of its message.
TEST(SystemLog, AStartUpFailureWritesOneErrorEntryWhenReported)
{
    QTEST_NEEDS_ROOT("/dev/log is replaced in a private mount namespace");
    qtest::SyslogListener listener;
    const std::string message = "Errore : 100% %s %n sicuro";
    withPrivateSystemLog(listener, [&] {
        const EException failure(message, 1);
        const EException passedOn = failure;
        if (passedOn.code() != 1 || passedOn.message() != message) _exit(3);
        // Its line on standard error is not this test's.
        if (freopen("/dev/null", "w", stderr) == nullptr) _exit(4);
        passedOn.report();
    });
    const std::vector<qtest::SyslogEntry> entries = listener.receive();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].priority, LOG_USER | LOG_ERR);
    EXPECT_EQ(entries[0].ident, "quorvane");
    EXPECT_EQ(entries[0].message, message) << "the message is never taken as a format";
}

} // namespace
