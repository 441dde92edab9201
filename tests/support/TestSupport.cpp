/*
 * Tells tests where the build's programs and fixtures are and whether they have the root powers
 * they need, and adds two googletest listeners to every program that links it. One listener
 * records why tests were skipped; the other runs a thread that ends a hanging test. The listeners
 * are registered during static initialisation, before main() runs the tests. The watchdog's thread
 * and the googletest callbacks share their state under one mutex.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qtest {

namespace fs = std::filesystem;

// The label check adds a failure but does not change the answer, so a wrongly labelled test fails
// even where root is available. When the variable is unset, as in a run by hand, nothing is
// checked.
bool lacksRoot()
{
    const char* label = std::getenv("QTEST_ROOT_LABEL");
    if (label != nullptr && std::strcmp(label, "no") == 0) {
        ADD_FAILURE() << "this test needs root, and CTest does not give it the label \"root\": keep "
                         "QTEST_NEEDS_ROOT or QTEST_CASE_NEEDS_ROOT in the test's own body, where "
                         "tests/support/RootLabels.cmake finds it";
    }
    return !whatRootLacks().empty();
}

std::string whatRootLacks()
{
    // Worked out once per process, since it starts a program; later calls return the same text.
    static const std::string lacking = [] {
        if (geteuid() != 0) return std::string("needs root");
        // The capabilities that the tests use root for (capability.h: CAP_CHOWN 0,
        // CAP_DAC_OVERRIDE 1, CAP_FOWNER 3, CAP_SETGID 6, CAP_SETUID 7, CAP_SYS_ADMIN 21), as
        // a container may take some from root.
        const std::pair<int, const char*> needed[] = {{0, "CAP_CHOWN"},  {1, "CAP_DAC_OVERRIDE"},
                                                      {3, "CAP_FOWNER"}, {6, "CAP_SETGID"},
                                                      {7, "CAP_SETUID"}, {21, "CAP_SYS_ADMIN"}};
        std::string status = readFile("/proc/self/status");
        // The leading line break ties the match to the start of a line. It and "CapEff:" make 8
        // characters, and a tab follows, so the hexadecimal digits begin at offset 9.
        const size_t at = status.find("\nCapEff:");
        // Without the line the mask is 0 and every capability counts as missing.
        const unsigned long long effective =
            at == std::string::npos ? 0 : std::stoull(status.substr(at + 9), nullptr, 16);
        std::string missing;
        for (const auto& [bit, name] : needed) {
            // Bit 21, for instance, is tested with the mask 0x200000.
            if ((effective & (1ULL << bit)) == 0) missing += std::string(missing.empty() ? "" : ", ") + name;
        }
        if (!missing.empty()) return "needs root with " + missing + ", which this root lacks";
        // Capabilities alone do not prove it: a container may still refuse the system calls, so a
        // namespace is really made.
        const RunResult probe = runProcess({fixture("mountns"), "/bin/true"});
        if (probe.exitCode != 0) {
            std::string why = probe.err;
            while (!why.empty() && why.back() == '\n') why.pop_back();
            return "needs root that can make a private mount namespace (here: " + why + ")";
        }
        return std::string();
    }();
    return lacking;
}

std::string referenceCarrier()
{
    // A variable set to nothing counts as unset.
    const char* other = std::getenv("QUORVANE_TEST_CARRIER");
    return other != nullptr && *other != '\0' ? other : sourceDir() + "/examples/carrier-hat.sh";
}

std::string javaExecutable()
{
    return QTEST_JAVA;
}
std::string fixtureJarDir()
{
    return QTEST_FIXTURE_JARS;
}
std::string launcherBinary()
{
    const char* other = std::getenv("QUORVANE_TEST_LAUNCHER");
    return other != nullptr && *other != '\0' ? other : QTEST_LAUNCHER;
}
std::string fixture(const std::string& name)
{
    return fixtureJarDir() + "/" + name;
}
std::string sourceDir()
{
    return QTEST_SOURCE_DIR;
}

namespace {

using Clock = std::chrono::steady_clock;

// Leaves the reason of every skipped test in QTEST_SKIP_DIR, one file per test process, so
// that the end of a CTest run can sum the reasons up (tests/support/skipped-summary.sh).
class SkipRecorder : public testing::EmptyTestEventListener
{
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.skipped()) return;
        std::error_code ignored;
        fs::create_directories(QTEST_SKIP_DIR, ignored);
        // Appends, so several skips in one process stay together, one after another.
        std::ofstream(std::string(QTEST_SKIP_DIR) + "/" + std::to_string(getpid()), std::ios::app)
            << result.message() << "\n";
    }
};

// Ends a test that has run for TEST_DEADLINE seconds, naming it, with the processes it
// started: a test that hangs fails by itself, long before the test runner's limit.
class Watchdog : public testing::EmptyTestEventListener
{
public:
    static constexpr int TEST_DEADLINE = 240;

    // Fills in the name and start time before the thread first starts, so the thread never sees a
    // running test without them. The thread is started by the first test and reused by the later
    // ones.
    void OnTestStart(const testing::TestInfo& test) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            name_ = std::string(test.test_suite_name()) + "." + test.name();
            started_ = Clock::now();
            running_ = true;
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    // The thread must be joined here: destroying a std::thread that is still joinable terminates
    // the program.
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            // Releases the mutex while it sleeps. An early wake-up does no harm, as the conditions
            // are tested again; an overrun is noticed about a second late at most.
            wake_.wait_for(lock, std::chrono::seconds(1));
            if (!running_ || Clock::now() - started_ < std::chrono::seconds(TEST_DEADLINE)) continue;
            std::fprintf(stderr, "\n%s did not end within %d s: ended with the processes it started\n", name_.c_str(),
                         TEST_DEADLINE);
            endUnwaitedChildren();
            // The test's thread is still running, so the process leaves without destructors or
            // exit handlers, which could block on it.
            _exit(1);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::string name_;
    Clock::time_point started_;
    bool running_ = false;
    bool stop_ = false;
};

// Test programs link the support library for its helpers; the recorder and the watchdog
// come with them.
const bool LISTENERS = [] {
    // googletest takes ownership of appended listeners and deletes them itself.
    testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder);
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
    return true;
}();

} // namespace

} // namespace qtest
