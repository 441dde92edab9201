// --check asked to stop (SIGTERM, SIGINT, SIGHUP) while a Java runtime it asks does not
// answer: it stops there, and the launcher ends by the signal.
#include "HostSignals.h"

#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace hostsignals;

class CheckInterruption : public HostSignals
{
};

// A signal during --check while a Java runtime does not answer: no further Java is asked,
// nothing is said of what was not checked, no summary line is printed (the JSON array is
// closed, so what was printed parses), and the launcher ends by the signal.
TEST_F(CheckInterruption, ACheckEndsWhenAsked)
{
    const qtest::SogeiRecord record = qtest::SogeiRecord().dgn("a.Dgn").wri("a.Wri").classPath("ctrl.jar");
    host.write("zk/controlli.txt", qtest::catalogue({qtest::SogeiRecord(record).java("9.2"),
                                                     qtest::SogeiRecord(record).code("740").title("Modello 740")}));
    // A runtime that never answers `java -version`.
    host.write("java/linux/9.2/bin/java", qtest::readFile(qtest::fixture("sleeper")));
    chmod(host.path("java/linux/9.2/bin/java").c_str(), 0755);
    struct Case
    {
        bool json;
        int signal;
        bool toGroup;
    };
    const Case cases[] = {{false, SIGTERM, false}, {true, SIGTERM, false}, {false, SIGINT, true}, {true, SIGHUP, true}};
    for (const Case& c : cases) {
        const std::string what = std::string(c.json ? "--json, " : "") + strsignal(c.signal)
                                 + (c.toGroup ? " to the group" : " to the launcher");
        qtest::removeAll(host.path("ready"));
        qtest::RunOptions o = options();
        o.env.push_back("QTEST_READY=" + host.path("ready"));
        std::vector<std::string> argv{host.binary(), "--check"};
        if (c.json) argv.emplace_back("--json");
        qtest::Child launcher(argv, o);
        ASSERT_TRUE(qtest::waitUntil([&] { return host.has("ready"); })) << what << ": Java 9.2 was not asked";
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(c.toGroup ? -launcher.pid() : launcher.pid(), c.signal), 0);
        const qtest::RunResult result = launcher.wait();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        logOf(result);

        // Well before the runtime's answer time of five seconds, with room for a loaded machine.
        EXPECT_LT(seconds, 4.0) << what;
        EXPECT_EQ(result.signal, c.signal) << what;
        EXPECT_TRUE(qtest::processesNaming(host.root()).empty()) << what << ": the runtime asked is still running";
        EXPECT_FALSE(qtest::contains(result.out, "Java 9.2")) << what << ": " << result.out;
        EXPECT_FALSE(qtest::contains(result.out, "Java 17")) << what << ": " << result.out;
        EXPECT_FALSE(qtest::contains(result.out, "line 3")) << what << ": " << result.out;
        EXPECT_TRUE(qtest::contains(result.out, "working path")) << what << ": what was checked is printed";
        if (c.json) {
            const qtest::RunResult parsed =
                qtest::runProcess({"/usr/bin/python3", "-c", "import json,sys; print(len(json.load(sys.stdin)))"}, [&] {
                    qtest::RunOptions p;
                    p.input = result.out;
                    return p;
                }());
            EXPECT_EQ(parsed.exitCode, 0) << what << ": " << result.out << parsed.err;
        } else {
            EXPECT_FALSE(std::regex_search(result.out, std::regex("[0-9]+ ok, [0-9]+ warn, [0-9]+ FAIL")))
                << what << ": " << result.out;
        }
    }
}

} // namespace
