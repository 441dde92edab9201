// What reaches the system log (a listener of the test's own at /dev/log, in a private mount
// namespace): only the two start-up failures, never a failure of a mode.
#include "HostTree.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord().dcm("X").temp("dgn.tmp"), qtest::gericoRecord()});

class SystemLogRun : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// Only the two start-up failures reach the system log: no failure of a mode does, nor a
// call that runs no mode.
TEST_F(SystemLogRun, NoFailureOfAModeReachesTheSystemLog)
{
    QTEST_NEEDS_ROOT("/dev/log is replaced in a private mount namespace");
    qtest::SyslogListener listener;
    HostTree host;
    prepare(host);
    host.write("in/a.tel", "body\n");
    host.write("st/model07.xml", "data\n");
    host.makeDirs("tempterm/zk/2011");
    qtest::removeAll(host.path("zk/2011/ctrllib.jar_info"));
    host.write("zk/controlli.txt", std::string(CATALOGUE) + "NOJ|2011|Senza Java|a|b|ctrl.jar||INTERNI|99|||\n");
    qtest::removeAll(host.path("ozl"));
    const std::vector<std::vector<std::string>> runs = {
        {host.path("in/a.tel"), "999", "2011", "x"},          // no such module
        {host.path("in/a.tel"), "730", "2011", "x"},          // a copy that fails
        {host.path("in/a.tel"), "NOJ", "2011", "x"},          // no Java
        {host.path("in/none.tel"), "730", "2011", "x"},       // no input
        {host.path("st/model07.xml"), "GERICO", "2099", "x"}, // no Gerico
        {"--RESTORE", host.path("out/r.txt")},                // a copy that fails
        {"--UPDATE", host.path("out/upd.txt")},               // no carrier
        {"--UPDATE"},                                         // no report
        {"a", "b"},                                           // too few parameters
        {"a", "b", "c", "d", "e", "f"},                       // too many
    };
    for (const auto& parameters : runs) {
        qtest::RunOptions options;
        options.prefix = qtest::privatePaths(host.path("ns"), listener.socketPath());
        const HostTree::Run run = host.run(parameters, options);
        EXPECT_EQ(run.result.exitCode, 0) << parameters[0] << run.result.err;
        for (const qtest::SyslogEntry& entry : listener.receive(std::chrono::milliseconds(200))) {
            ADD_FAILURE() << testing::PrintToString(parameters) << ": " << entry.raw;
        }
    }
}

} // namespace
