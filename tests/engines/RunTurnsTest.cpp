// Runs that share files take turns: two controls on one telematic file, two Gerico runs on
// one source. Pairs of runs started at random offsets leave what one run alone would leave,
// never a result beside a failure report; the second waits for the first and says so; runs
// on different inputs still run at once.
#include "HostTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord().dcm("X"), qtest::gericoRecord()});
const char* const WAITING = "Attesa del termine di un'altra esecuzione sul file '";
const char* const WAITED = "Attesa terminata, l'esecuzione prosegue.\n";
// The pairs tried, and the seed of their offsets (printed with a failure).
const int PAIRS = 20;
const unsigned SEED = 45;

struct Pair
{
    std::string first; // the debug logs, without stamps
    std::string second;
    int offset = 0; // milliseconds between the starts
};

// Starts the launcher with `parameters`, then the same again `offset` milliseconds later,
// and waits for both.
Pair runPair(const HostTree& host, const std::vector<std::string>& parameters, int offset)
{
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
    std::vector<std::string> argv{host.binary()};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    Pair pair;
    pair.offset = offset;
    auto first = std::make_unique<qtest::Child>(argv, options);
    usleep(static_cast<useconds_t>(offset) * 1000);
    auto second = std::make_unique<qtest::Child>(argv, options);
    const auto logOf = [](qtest::Child& child) {
        const qtest::RunResult result = child.wait();
        const std::string path = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        const std::string log = qtest::exists(path) ? qtest::withoutStamps(qtest::readFile(path)) : "";
        qtest::removeAll(path);
        return log;
    };
    pair.first = logOf(*first);
    pair.second = logOf(*second);
    return pair;
}

// What a failure says of a pair.
std::string told(const Pair& pair)
{
    return "offset " + std::to_string(pair.offset) + " ms, seed " + std::to_string(SEED) + "\nfirst:\n" + pair.first
           + "\nsecond:\n" + pair.second;
}

class RunTurns : public testing::Test
{
protected:
    void SetUp() override
    {
        host.prepare(CATALOGUE);
        host.installGerico("2011");
        host.makeDirs("in");
        host.makeDirs("st");
    }

    HostTree host;
};

// Each run writes its outputs early and then works on, so that a run that did not wait would
// remove them as an earlier run's, under the other.
TEST_F(RunTurns, TwoControlsOnOneInputTakeTurns)
{
    const std::string tel = host.path("in/a.tel");
    host.write("in/a.tel", "DGN:EARLY\nDGN:SLEEP 100\nWRI:EARLY\nWRI:SLEEP 100\nbody\n");
    host.run({tel, "730", "2011", "x"}); // stages the JARs
    std::mt19937 random(SEED);
    std::uniform_int_distribution<int> offsets(0, 500);
    int waited = 0;
    for (int n = 0; n < PAIRS; ++n) {
        qtest::removeAll(host.path("in/a.wri"));
        const Pair pair = runPair(host, {tel, "730", "2011", "x"}, offsets(random));
        EXPECT_TRUE(host.has("in/a.wri") && qtest::contains(host.read("in/a.wri"), "body\n")) << told(pair);
        EXPECT_FALSE(host.has("in/a.tel.log")) << host.read("in/a.tel.log") << told(pair);
        EXPECT_FALSE(host.has("in/a.dgn") || host.has("in/a.dcm")) << told(pair);
        for (const std::string* log : {&pair.first, &pair.second}) {
            if (!qtest::contains(*log, WAITING + tel + "'.\n")) continue;
            ++waited;
            EXPECT_TRUE(qtest::contains(*log, WAITED)) << told(pair);
        }
        if (HasFailure()) break;
    }
    EXPECT_GE(waited, 1) << "no run ever waited for the other";
}

TEST_F(RunTurns, TwoGericoRunsOnOneSourceTakeTurns)
{
    const std::string source = host.path("st/studio07.xml");
    host.write("st/studio07.xml", "PAUSE 150\ndata\n");
    std::mt19937 random(SEED);
    std::uniform_int_distribution<int> offsets(0, 300);
    int waited = 0;
    for (int n = 0; n < PAIRS; ++n) {
        qtest::removeAll(host.path("st/esito07.txt"));
        const Pair pair = runPair(host, {source, "GERICO", "2011", "x"}, offsets(random));
        EXPECT_TRUE(host.has("st/esito07.txt")) << told(pair);
        EXPECT_FALSE(host.has("st/studio07.xml.log")) << host.read("st/studio07.xml.log") << told(pair);
        EXPECT_FALSE(host.has("st/Gerico07.txt")) << told(pair);
        for (const std::string* log : {&pair.first, &pair.second}) {
            if (qtest::contains(*log, WAITING + source + "'.\n")) ++waited;
        }
        if (HasFailure()) break;
    }
    EXPECT_GE(waited, 1) << "no run ever waited for the other";
}

// The second run starts while the first one's Java runs: it waits, and its own Java starts
// only once the first has ended.
TEST_F(RunTurns, TheSecondRunWaitsForTheFirstAndSaysSo)
{
    const std::string tel = host.path("in/a.tel");
    // The first run's Java lasts until the test has seen the second one wait.
    const std::string go = host.path("go");
    host.write("in/a.tel", "DGN:WAITFOR " + go + "\nbody\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
    qtest::Child first({host.binary(), tel, "730", "2011", "x"}, options);
    ASSERT_TRUE(qtest::waitUntil([&] { return host.records("dgn").size() == 1; }, 30)) << "the first Java started";
    qtest::Child secondRun({host.binary(), tel, "730", "2011", "x"}, options);
    const std::string secondLog = "/tmp/quorvane-" + std::to_string(secondRun.pid()) + ".log";
    EXPECT_TRUE(qtest::waitUntil(
        [&] { return qtest::exists(secondLog) && qtest::contains(qtest::readFile(secondLog), WAITING); }, 30))
        << "the second run never waited";
    qtest::writeFile(go, "");
    const qtest::RunResult secondEnded = secondRun.wait();
    const std::string plain = qtest::exists(secondLog) ? qtest::withoutStamps(qtest::readFile(secondLog)) : "";
    qtest::removeAll(secondLog);
    const qtest::RunResult ended = first.wait();
    const std::string firstLog = "/tmp/quorvane-" + std::to_string(ended.pid) + ".log";
    const std::string log = qtest::withoutStamps(qtest::readFile(firstLog));
    qtest::removeAll(firstLog);
    EXPECT_EQ(secondEnded.exitCode, 0) << plain;
    const size_t waiting = plain.find(WAITING + tel + "'.\n");
    ASSERT_NE(waiting, std::string::npos) << plain;
    // It waited before anything was removed or run, and went on as usual.
    EXPECT_LT(waiting, plain.find(WAITED)) << plain;
    EXPECT_LT(plain.find(WAITED), plain.find("Parametri comando JAVA DGN")) << plain;
    EXPECT_FALSE(qtest::contains(log, WAITING)) << log;
    EXPECT_EQ(host.records("dgn").size(), 2u);
    EXPECT_TRUE(host.has("in/a.wri"));
    EXPECT_FALSE(host.has("in/a.tel.log")) << host.read("in/a.tel.log");
    // The turn leaves nothing behind in the staging area.
    for (const std::string& name : qtest::listDir(host.path("tempterm/zk"))) {
        EXPECT_EQ(name.find(".lock"), std::string::npos) << name;
    }
}

// A stop signal while a run waits for its turn ends it without touching what the other run
// uses: no report, no removal; the other run ends as usual.
TEST_F(RunTurns, AStopSignalWhileWaitingEndsTheRunAndTouchesNothing)
{
    const std::string tel = host.path("in/a.tel");
    // The first run's Java lasts until the second one has been stopped.
    const std::string go = host.path("go");
    host.write("in/a.tel", "DGN:WAITFOR " + go + "\nbody\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
    qtest::Child first({host.binary(), tel, "730", "2011", "x"}, options);
    ASSERT_TRUE(qtest::waitUntil([&] { return host.records("dgn").size() == 1; }, 30)) << "the first Java started";
    qtest::Child second({host.binary(), tel, "730", "2011", "x"}, options);
    const std::string secondLog = "/tmp/quorvane-" + std::to_string(second.pid()) + ".log";
    // Whether it waits or not, it is stopped, and both logs go.
    EXPECT_TRUE(qtest::waitUntil(
        [&] { return qtest::exists(secondLog) && qtest::contains(qtest::readFile(secondLog), WAITING); }, 30))
        << "the second run never waited";
    ::kill(second.pid(), SIGTERM);
    const qtest::RunResult stopped = second.wait();
    qtest::writeFile(go, "");
    const std::string log = qtest::exists(secondLog) ? qtest::withoutStamps(qtest::readFile(secondLog)) : "";
    qtest::removeAll(secondLog);
    EXPECT_EQ(stopped.signal, SIGTERM);
    EXPECT_TRUE(qtest::contains(log, "Attesa interrotta: l'esecuzione termina senza scrivere alcun file.\n")) << log;
    EXPECT_FALSE(qtest::contains(log, "Cancellazione del file")) << log;
    const qtest::RunResult ended = first.wait();
    qtest::removeAll("/tmp/quorvane-" + std::to_string(ended.pid) + ".log");
    EXPECT_TRUE(host.has("in/a.wri"));
    EXPECT_FALSE(host.has("in/a.tel.log")) << host.read("in/a.tel.log");
    EXPECT_EQ(host.records("dgn").size(), 1u) << "the stopped run ran nothing";
}

// The input a run read before its turn may change while it waits: once the turn is its own, it
// looks at the input again.
TEST_F(RunTurns, AnInputGoneWhileTheRunWaitedIsMissing)
{
    const std::string tel = host.path("in/a.tel");
    // The first run's Java lasts until the input has gone.
    const std::string go = host.path("go");
    host.write("in/a.tel", "DGN:WAITFOR " + go + "\nbody\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
    qtest::Child first({host.binary(), tel, "730", "2011", "x"}, options);
    ASSERT_TRUE(qtest::waitUntil([&] { return host.records("dgn").size() == 1; }, 30)) << "the first Java started";
    qtest::Child second({host.binary(), tel, "730", "2011", "x"}, options);
    const std::string secondLog = "/tmp/quorvane-" + std::to_string(second.pid()) + ".log";
    EXPECT_TRUE(qtest::waitUntil(
        [&] { return qtest::exists(secondLog) && qtest::contains(qtest::readFile(secondLog), WAITING); }, 30))
        << "the second run never waited";
    const bool moved = ::rename(tel.c_str(), host.path("in/moved.tel").c_str()) == 0;
    qtest::writeFile(go, "");
    ASSERT_TRUE(moved);
    const qtest::RunResult ended = second.wait();
    const std::string log = qtest::exists(secondLog) ? qtest::withoutStamps(qtest::readFile(secondLog)) : "";
    qtest::removeAll(secondLog);
    const qtest::RunResult firstEnded = first.wait();
    qtest::removeAll("/tmp/quorvane-" + std::to_string(firstEnded.pid) + ".log");
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_TRUE(qtest::contains(log, WAITED)) << log;
    EXPECT_TRUE(qtest::contains(log, "ATTENZIONE\nIl file telematico '" + tel + "' non esiste o non e' accessibile!"))
        << log;
    EXPECT_EQ(host.records("dgn").size(), 1u) << "the second run ran nothing";
}

// When the fixture program of `role` started, in seconds, for each one recorded.
std::vector<double> startTimes(const HostTree& host, const std::string& role)
{
    std::vector<double> times;
    for (const std::string& name : qtest::listDir(host.path("records"))) {
        if (name.rfind(role + "-", 0) != 0) continue;
        const struct stat status = qtest::statusOf(host.path("records/" + name));
        times.push_back(static_cast<double>(status.st_mtim.tv_sec) + status.st_mtim.tv_nsec / 1e9);
    }
    return times;
}

// Runs on different inputs share nothing and never wait: their Java programs run at once.
TEST_F(RunTurns, RunsOnDifferentInputsRunAtOnce)
{
    host.write("in/a.tel", "DGN:SLEEP 2000\nbody\n");
    host.write("in/b.tel", "DGN:SLEEP 2000\nbody\n");
    host.write("st/a07.xml", "PAUSE 2000\ndata\n");
    host.write("st/b08.xml", "PAUSE 2000\ndata\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"}); // stages the JARs
    qtest::removeAll(host.path("in/a.wri"));
    host.clearRecords();
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
    std::vector<std::unique_ptr<qtest::Child>> runs;
    for (const char* input : {"in/a.tel", "in/b.tel"}) {
        runs.push_back(std::make_unique<qtest::Child>(
            std::vector<std::string>{host.binary(), host.path(input), "730", "2011", "x"}, options));
    }
    for (const char* input : {"st/a07.xml", "st/b08.xml"}) {
        runs.push_back(std::make_unique<qtest::Child>(
            std::vector<std::string>{host.binary(), host.path(input), "GERICO", "2011", "x"}, options));
    }
    for (const auto& run : runs) {
        const qtest::RunResult result = run->wait();
        const std::string path = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        const std::string log = qtest::readFile(path);
        qtest::removeAll(path);
        EXPECT_FALSE(qtest::contains(log, WAITING)) << log;
    }
    EXPECT_TRUE(host.has("in/a.wri") && host.has("in/b.wri"));
    EXPECT_TRUE(host.has("st/esito07.txt") && host.has("st/esito08.txt"));
    // Each started while the other one still slept: taking turns would have kept them apart
    // by two seconds at least.
    for (const char* role : {"dgn", "gerico"}) {
        const std::vector<double> times = startTimes(host, role);
        ASSERT_EQ(times.size(), 2u) << role;
        EXPECT_LT(std::abs(times[0] - times[1]), 1.6) << role;
    }
}

} // namespace
