// --OPENDOC: the desktop opener (a stand-in of the test's own in a private mount
// namespace) gets the document as one argument, an empty one without a document, and only
// the standard streams.
#include "HostTree.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

// Without a document the opener still runs, with one empty argument.
TEST(OpenDocument, WithoutADocumentTheOpenerGetsAnEmptyArgument)
{
    QTEST_NEEDS_ROOT("the opener is replaced in a private mount namespace");
    HostTree host;
    host.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$QTEST_RECORD_DIR/opened\"\n");
    chmod(host.path("opener").c_str(), 0755);
    qtest::RunOptions options;
    options.prefix = qtest::privatePaths(host.path("ns"), "", host.path("opener"));
    const HostTree::Run run = host.run({"--OPENDOC"}, options);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(host.read("records/opened"), "1\n\n") << run.result.err;
}

// The opener, like Java and the carrier, inherits descriptors 0, 1 and 2 alone, the debug
// log on or off, whatever the host left open (here a file on descriptors 3 and 17, without
// close-on-exec).
TEST(OpenDocument, TheOpenerInheritsOnlyTheStandardStreams)
{
    QTEST_NEEDS_ROOT("the opener is replaced in a private mount namespace");
    for (const bool debugLog : {true, false}) {
        HostTree host;
        if (debugLog) host.enableDebugLog();
        host.write("opener", qtest::readFile(qtest::fixture("fdprobe")));
        chmod(host.path("opener").c_str(), 0755);
        host.write("secret", "the host's own\n");
        qtest::RunOptions options;
        options.prefix = qtest::privatePaths(host.path("ns"), "", host.path("opener"));
        options.prefix.insert(options.prefix.end(),
                              {"/bin/bash", "-c", "exec 3<\"$0\" 17<\"$0\"; exec \"$@\"", host.path("secret")});
        const HostTree::Run run = host.run({"--OPENDOC", host.path("doc.pdf")}, options);
        EXPECT_EQ(run.result.exitCode, 0);
        std::vector<std::string> records;
        for (const std::string& name : qtest::listDir(host.path("records"))) {
            if (name.rfind("fds-", 0) == 0) records.push_back(name);
        }
        ASSERT_EQ(records.size(), 1u) << run.result.err;
        std::vector<std::string> numbers;
        for (const std::string& line : qtest::splitLines(host.read("records/" + records[0]))) {
            numbers.push_back(line.substr(0, line.find(' ')));
        }
        EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"})) << host.read("records/" + records[0]);
    }
}

// The desktop opener starts with the signals the host ignores ignored, as Java and the
// carrier do (InterruptionTest.cpp).
TEST(OpenDocument, TheOpenerStartsWithTheIgnoredSignalsIgnored)
{
    QTEST_NEEDS_ROOT("the opener is replaced in a private mount namespace");
    HostTree host;
    host.write("doc.pdf", "%PDF\n");
    host.write("opener", "#!/bin/sh\ngrep '^SigIgn' /proc/$$/status > '" + host.path("opened") + "'\n");
    chmod(host.path("opener").c_str(), 0755);
    for (const std::string ignored : {"", "HUP", "INT", "INT HUP"}) {
        qtest::removeAll(host.path("opened"));
        std::vector<std::string> argv = qtest::privatePaths(host.path("ns"), "", host.path("opener"));
        argv.insert(argv.end(), {host.binary(), "--OPENDOC", host.path("doc.pdf")});
        const qtest::RunResult result = qtest::runProcess(qtest::ignoring(ignored, argv));
        ASSERT_EQ(result.exitCode, 0) << ignored << ": " << result.err;
        const unsigned long long mask = qtest::signalMask(qtest::readFile(host.path("opened")), "SigIgn");
        EXPECT_EQ(qtest::inMask(mask, SIGHUP), qtest::contains(ignored, "HUP")) << "ignoring '" << ignored << "'";
        EXPECT_EQ(qtest::inMask(mask, SIGINT), qtest::contains(ignored, "INT")) << "ignoring '" << ignored << "'";
        EXPECT_FALSE(qtest::inMask(mask, SIGTERM)) << "ignoring '" << ignored << "'";
    }
}

} // namespace
