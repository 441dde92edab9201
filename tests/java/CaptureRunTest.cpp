// What a run leaves in /tmp and hands to its children: the capture file of Java's
// output, the debug log, and the descriptors that Java and the carrier inherit.
#include "HostTree.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord()});

// The launcher under strace, with /tmp refusing unnamed files (O_TMPFILE) as some file
// systems do: the capture is then a named file.
const std::vector<std::string> NAMED_CAPTURE = qtest::underStrace({"openat:error=EOPNOTSUPP"}, {"/tmp"});

// The descriptors recorded by the fixture "fdprobe": number and what it names, per run.
std::vector<std::map<int, std::string>> descriptorRecords(const HostTree& host)
{
    std::vector<std::map<int, std::string>> records;
    for (const std::string& name : qtest::listDir(host.path("records"))) {
        if (name.rfind("fds-", 0) != 0) continue;
        std::map<int, std::string> fds;
        for (const std::string& line : qtest::splitLines(host.read("records/" + name))) {
            fds[std::stoi(line.substr(0, line.find(' ')))] = line.substr(line.find(' ') + 1);
        }
        records.push_back(fds);
    }
    return records;
}

std::vector<int> numbers(const std::map<int, std::string>& fds)
{
    std::vector<int> result;
    for (const auto& [fd, target] : fds) result.push_back(fd);
    return result;
}

class CaptureRun : public testing::Test
{
protected:
    void SetUp() override { host.prepare(CATALOGUE); }

    // Java "17" becomes the fixture that records its descriptors and then runs the real Java.
    void probeJava()
    {
        qtest::removeAll(host.path("java/linux/17/bin/java"));
        host.write("java/linux/17/bin/java", qtest::readFile(qtest::fixture("fdprobe")));
        chmod(host.path("java/linux/17/bin/java").c_str(), 0755);
    }

    HostTree::Run runProbed(const std::vector<std::string>& parameters,
                            const std::vector<std::string>& prefix = std::vector<std::string>())
    {
        qtest::RunOptions options;
        options.env = {"QTEST_FDPROBE_EXEC=" + qtest::javaExecutable()};
        options.prefix = prefix;
        return host.run(parameters, options);
    }

    HostTree host;
};

TEST_F(CaptureRun, JavaAndTheCarrierInheritOnlyTheirStandardStreams)
{
    probeJava();
    host.write("in/a.tel", "body\n");
    for (const bool debugLog : {true, false}) {
        host.clearRecords();
        if (!debugLog) qtest::removeAll(host.binary() + ".dbg");
        const HostTree::Run run = runProbed({host.path("in/a.tel"), "730", "2011", "x"});
        EXPECT_TRUE(host.has("in/a.wri")) << run.plain;
        const auto records = descriptorRecords(host);
        ASSERT_EQ(records.size(), 2u) << "the DGN and the WRI command";
        for (const auto& fds : records) {
            EXPECT_EQ(numbers(fds), (std::vector<int>{0, 1, 2})) << testing::PrintToString(fds);
            EXPECT_EQ(fds.at(0), "/dev/null");
            if (debugLog) {
                // The capture has no name in /tmp while Java writes into it.
                EXPECT_TRUE(std::regex_match(fds.at(1), std::regex("/tmp/.* \\(deleted\\)"))) << fds.at(1);
                EXPECT_EQ(fds.at(2), fds.at(1)) << "both streams go into the capture file";
            }
        }
    }

    host.enableDebugLog();
    host.clearRecords();
    host.write("ozl/carrier-hat.sh", qtest::readFile(qtest::fixture("fdprobe")));
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|2011|Modulo|http://127.0.0.1:9/|a.jar|\n");
    host.run({"--UPDATE", host.path("upd.txt")});
    const auto records = descriptorRecords(host);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(numbers(records[0]), (std::vector<int>{0, 1, 2})) << testing::PrintToString(records[0]);
}

// The words that start the launcher as a host that leaves a file of its own open on
// descriptors 3 and 17, without close-on-exec, would.
std::vector<std::string> leavingDescriptorsOpen(const std::string& file)
{
    return {"/bin/bash", "-c", "exec 3<\"$0\" 17<\"$0\"; exec \"$@\"", file};
}

// Whatever the host left open, Java, the carrier and the runtime that --check asks for its
// version get descriptors 0, 1 and 2 alone, run as root or by an unprivileged runner.
TEST(CaptureRunHost, NoProgramGetsTheDescriptorsTheHostLeftOpen)
{
    QTEST_NEEDS_ROOT("the unprivileged runner is another user (setpriv)");
    for (const uid_t runner : {uid_t{0}, uid_t{64101}}) {
        const std::string who = runner == 0 ? "root" : "an unprivileged runner";
        HostTree host("tree");
        host.prepare(CATALOGUE);
        chmod(host.ownFolderAbove().c_str(), 0755);
        host.write("in/a.tel", "body\n");
        host.write("secret", "the host's own\n");
        qtest::removeAll(host.path("java/linux/17/bin/java"));
        for (const char* program : {"java/linux/17/bin/java", "ozl/carrier-hat.sh"}) {
            host.write(program, qtest::readFile(qtest::fixture("fdprobe")));
            chmod(host.path(program).c_str(), 0755);
        }
        host.write("zk/controlli_online.txt", "x|2011|Modulo|http://127.0.0.1:9/|a.jar|\n");
        qtest::RunOptions options;
        options.env = {"QTEST_FDPROBE_EXEC=" + qtest::javaExecutable()};
        if (runner != 0) {
            qtest::RunOptions root;
            root.cwd = host.root();
            ASSERT_EQ(qtest::runProcess({"/bin/chown", "-R", "64101:64101", "."}, root).exitCode, 0);
            options.prefix = {"/usr/bin/setpriv", "--reuid=64101", "--regid=64101", "--clear-groups", "--"};
        }
        const std::vector<std::string> leaving = leavingDescriptorsOpen(host.path("secret"));
        options.prefix.insert(options.prefix.end(), leaving.begin(), leaving.end());
        const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
        EXPECT_TRUE(host.has("in/a.wri")) << who << "\n" << run.plain;
        host.run({"--UPDATE", host.path("upd.txt")}, options);
        host.run({"--check"}, options);
        const auto records = descriptorRecords(host);
        // The DGN and the WRI command, the carrier, and the runtime asked for its version.
        EXPECT_GE(records.size(), 4u) << who;
        for (const auto& fds : records) {
            EXPECT_EQ(numbers(fds), (std::vector<int>{0, 1, 2})) << who << ": " << testing::PrintToString(fds);
        }
    }
}

TEST_F(CaptureRun, CaptureNamesComeFromARealRandomSource)
{
    probeJava();
    host.write("in/a.tel", "body\n");
    std::set<std::string> randomParts;
    for (int i = 0; i < 2; ++i) {
        host.clearRecords();
        // Where /tmp makes no unnamed files, the capture is created under a name, which goes
        // before Java starts.
        const HostTree::Run run = runProbed({host.path("in/a.tel"), "730", "2011", "x"}, NAMED_CAPTURE);
        for (const auto& fds : descriptorRecords(host)) {
            std::smatch match;
            const std::string name = fds.at(1);
            ASSERT_TRUE(std::regex_match(
                name, match,
                std::regex("/tmp/" + std::to_string(run.result.pid) + "-[0-9]{14}([0-9]+)\\.tmp \\(deleted\\)")))
                << name;
            randomParts.insert(match[1]);
        }
    }
    EXPECT_EQ(randomParts.size(), 4u) << "four captures, four random parts";
    // The first values of the C library's generator when nobody seeds it.
    for (const char* predictable : {"1804289383", "846930886"}) EXPECT_EQ(randomParts.count(predictable), 0u);
}

TEST_F(CaptureRun, NoCaptureNameMeansJavaDoesNotRun)
{
    QTEST_NEEDS_ROOT("/tmp is replaced in a private mount namespace");
    // /tmp is a disk on which the debug log takes the last free file: no capture file can be made.
    host.write("in/a.tel", "body\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=/tmp/h/records"};
    const qtest::RunResult result = qtest::runProcess(
        {qtest::fixture("mountns"), "/bin/sh", "-c",
         "exec 9<\"$0\"; mount -t tmpfs -o nr_inodes=3 tmpfs /tmp && mkdir /tmp/h && mount --bind /proc/self/fd/9 /tmp/h "
         "&& { /tmp/h/bin/quorvane /tmp/h/in/a.tel 730 2011 x & p=$!; wait $p; cat /tmp/quorvane-$p.log; ls /tmp; }",
         host.root()},
        options);
    const std::string log = qtest::withoutStamps(result.out);
    EXPECT_TRUE(qtest::contains(log, "Parametri comando JAVA DGN : ")) << log;
    EXPECT_TRUE(qtest::contains(log, "Impossibile definire il nome di un file temporaneo!")) << log;
    EXPECT_FALSE(qtest::contains(log, "non trovato")) << log;
    EXPECT_FALSE(qtest::contains(log, "Inizio Output JAVA")) << log;
    EXPECT_TRUE(host.records("dgn").empty()) << "Java did not run";
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n");
}

TEST_F(CaptureRun, TheDebugLogIsPrivateAndWrittenThroughTheCheckedDescriptor)
{
    host.write("in/a.tel", "DGN:PRINT 2\n");
    // Under any umask, and for root bound by permission bits, the log is written.
    struct Case
    {
        const char* umask;
        bool dropCapabilities;
    };
    for (const Case c : {Case{"022", false}, Case{"000", false}, Case{"222", true}}) {
        // Permission bits bind root only without its override capabilities (setpriv, root only).
        if (QTEST_CASE_NEEDS_ROOT(c.dropCapabilities)) continue;
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"LC_ALL=C.UTF-8"};
        std::vector<std::string> argv;
        if (c.dropCapabilities) argv = {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
        const std::vector<std::string> rest = {
            "/bin/sh", "-c",          std::string("umask ") + c.umask + " && exec \"$@\"",
            "sh",      host.binary(), host.path("in/a.tel"),
            "730",     "2011",        "x"};
        argv.insert(argv.end(), rest.begin(), rest.end());
        const qtest::RunResult result = qtest::runProcess(argv, options);
        const std::string path = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        struct stat status;
        ASSERT_EQ(stat(path.c_str(), &status), 0) << c.umask;
        EXPECT_EQ(status.st_mode & 0777, 0600u & ~std::stoul(c.umask, nullptr, 8)) << c.umask;
        EXPECT_EQ(result.out, "") << c.umask << ": the log went to standard output";
        EXPECT_TRUE(qtest::contains(qtest::readFile(path), "  DGN line 2\n")) << c.umask;
        qtest::removeAll(path);
    }
}

TEST_F(CaptureRun, AJavaThatCannotBeStartedSaysWhy)
{
    struct Case
    {
        const char* what;
        std::string content;
        mode_t mode;
        const char* reason;
    };
    const Case cases[] = {
        {"not executable", "#!/bin/sh\n", 0644, "Permission denied"},
        {"not a program",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0garbage",
                     24),
         0755, "cannot execute binary file: Exec format error"},
    };
    host.write("in/a.tel", "body\n");
    const std::string java = host.workPath() + "java/linux/17/bin/java";
    for (const Case& c : cases) {
        qtest::removeAll(host.path("java/linux/17/bin/java"));
        host.write("java/linux/17/bin/java", c.content);
        chmod(host.path("java/linux/17/bin/java").c_str(), c.mode);
        const std::string line = "quorvane: " + java + ": " + c.reason + "\n";

        host.enableDebugLog();
        HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
        EXPECT_TRUE(
            qtest::contains(run.plain, "Inizio Output JAVA Sogei ********************\n\n\n  " + line + "  \n\n\n"))
            << c.what << "\n"
            << run.plain;
        EXPECT_EQ(run.result.err, "") << c.what;

        qtest::removeAll(host.binary() + ".dbg");
        run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
        EXPECT_EQ(run.result.err, line) << c.what;
        EXPECT_EQ(run.result.out, "") << c.what;
    }
}

// Java's output reaches the debug log whole: a line of any length, and everything after
// it, standard error included, in the order Java wrote it.
TEST_F(CaptureRun, LinesOfAnyLengthReachTheLogWithWhatFollowsThem)
{
    const std::string error = "Exception in thread \"main\" java.lang.IllegalStateException: the module failed";
    host.write("in/a.tel", "body\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"}); // the JARs are staged from here on
    for (const size_t length :
         {size_t{4094}, size_t{4095}, size_t{4096}, size_t{5000}, size_t{65536}, size_t{100000}}) {
        std::string longLine;
        while (longLine.size() < length)
            longLine += "at it.example.Engine.run(Engine.java:" + std::to_string(longLine.size()) + ") ";
        longLine.resize(length);
        host.write("output", "before\n" + longLine + "\nafter-long-line\n");
        host.write("in/a.tel", "DGN:BYTES " + host.path("output") + "\nDGN:STDERR " + error + "\n");
        qtest::removeAll(host.path("in/a.wri"));
        const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
        EXPECT_TRUE(host.has("in/a.wri")) << length;
        const std::string copied = "Inizio Output JAVA Sogei ********************\n\n\n  before\n  " + longLine
                                   + "\n  after-long-line\n  " + error + "\n  \n\n\n";
        EXPECT_TRUE(qtest::contains(run.plain, copied)) << length << "\n" << run.plain.substr(0, 2000);
    }
}

// The copy of the captured output as the log has it: "\n\n", then every piece of the output
// between line ends (the last one, empty after a last line end, included) as a line of its
// own indented by two blanks, then "\n\n".
std::string copiedWhole(const std::string& output)
{
    std::string body = "\n\n";
    for (const std::string& piece : qtest::piecesBetweenLineEnds(output)) body += "  " + piece + "\n";
    return body + "\n\n";
}

TEST_F(CaptureRun, TheUnnamedCaptureLogsWhatTheNamedOneLogged)
{
    // The same outputs captured unnamed and in a named file (as where /tmp makes no unnamed
    // files, and as the capture always was): the debug logs are the same to the byte, time
    // stamps and process ids aside, and hold the whole output.
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "line " + std::to_string(i) + "\n";
    const std::vector<std::pair<const char*, std::string>> outputs = {
        {"nothing", ""},
        {"two lines", "one\ntwo\n"},
        {"no last line end", "a\nb"},
        {"a line at the limit", std::string(4095, 'x') + "\nafter\n"},
        {"a line beyond it", "before\n" + std::string(5000, 'x') + "\ncopied all the same\n"},
        {"NUL bytes and controls", std::string("a\0b\n\tc\r\n\x1b[1m\n", 13)},
        {"more than a block of the log", many},
    };
    const std::string start = "Inizio Output JAVA Sogei ********************\n";
    host.write("in/a.tel", "body\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"}); // the JARs are staged from here on
    for (const auto& [what, output] : outputs) {
        host.write("output", output);
        host.write("in/a.tel", "DGN:BYTES " + host.path("output") + "\n");
        std::string logs[2];
        for (const bool named : {false, true}) {
            qtest::RunOptions options;
            if (named) options.prefix = NAMED_CAPTURE;
            qtest::removeAll(host.path("in/a.wri"));
            const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
            ASSERT_TRUE(host.has("in/a.wri")) << what << "\n" << run.plain;
            // The run folder alone is named after the pid: the pid may also be the number of
            // another folder of the log's paths (2011, 17), which must stay as it is.
            const std::string folder = "/tempterm/zk/2011/";
            logs[named ? 1 : 0] =
                qtest::fill(run.plain, folder + std::to_string(run.result.pid) + "/", folder + "{pid}/");
        }
        EXPECT_TRUE(logs[0] == logs[1]) << what;
        const size_t begin = logs[0].find(start);
        ASSERT_NE(begin, std::string::npos) << what;
        const size_t end = logs[0].find("*******************", begin + start.size());
        EXPECT_TRUE(logs[0].substr(begin + start.size(), end - begin - start.size())
                    == copiedWhole(host.read("output")))
            << what;
    }
}

} // namespace
