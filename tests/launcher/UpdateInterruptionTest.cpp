// The update asked to stop (SIGTERM, SIGINT, SIGHUP, to the launcher or to its group)
// while the carrier waits for a server that never answers, while a carrier finishes
// anyway, or between two entries: no further entry starts, the interrupted entry's
// request and result are removed, the report holds the interruption's message alone,
// nothing the launcher started outlives it, and the launcher ends by the signal. And the
// reference carrier on its own: a signal ends its transfer at once.
#include "HostTree.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtest::HostTree;
using Behaviour = qtest::HttpServer::Behaviour;

const std::string INTERRUPTED = "ATTENZIONE!\nAggiornamento interrotto!\n\n";

struct Signal
{
    int signal;
    bool toGroup;

    std::string what() const { return std::string(strsignal(signal)) + (toGroup ? " to the group" : " alone"); }
    int send(pid_t pid) const { return kill(toGroup ? -pid : pid, signal); }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class UpdateInterruption : public testing::Test
{
protected:
    void SetUp() override
    {
        host.enableDebugLog();
        carrier(qtest::readFile(qtest::referenceCarrier()));
        server.stallMs = 60000;
        server.route("/dl/M.JAR", 200, "new jar");
        server.route("/dl/N.JAR", 200, "other jar");
        server.route("/stall/M.JAR", 200, "late jar", Behaviour::Stall);
    }

    void carrier(const std::string& script) const
    {
        host.write("ozl/carrier-hat.sh", script);
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    }

    // Two entries: m.jar from `first` (a folder of the server), then n.jar.
    void prepare(const std::string& first) const
    {
        qtest::removeAll(host.path("out"));
        qtest::removeAll(host.path("tempterm"));
        host.makeDirs("out");
        host.write("tempterm/zk/2011/m.jar", "old jar");
        host.write("zk/controlli_online.txt", "x|2011|Modulo|" + server.url() + first + "|M.JAR|\n" + "x|2011|Secondo|"
                                                  + server.url() + "/dl/|N.JAR|\n");
    }

    qtest::RunOptions options() const
    {
        qtest::RunOptions o;
        o.cwd = host.root();
        o.env = {"LC_ALL=C.UTF-8"};
        o.newProcessGroup = true;
        return o;
    }

    std::vector<std::string> update() const { return {host.binary(), "--UPDATE", host.path("out/upd.txt"), "8000"}; }

    // What an interrupted update leaves: its message alone, no request or result, no
    // second entry, the launcher ended by the signal and nothing of it still running.
    void expectInterrupted(const qtest::RunResult& result, const Signal& s, const std::string& what)
    {
        const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        EXPECT_EQ(result.signal, s.signal) << what;
        EXPECT_EQ(host.read("out/upd.txt"), INTERRUPTED) << what << "\n" << log;
        for (const char* name : {"upd1.xml", "upd1_o.xml", "upd2.xml", "upd2_o.xml"}) {
            EXPECT_FALSE(host.has(std::string("out/") + name)) << what << ": " << name << " is left";
        }
        EXPECT_FALSE(host.has("tempterm/zk/2011/n.jar")) << what << ": the second entry was downloaded";
        for (const qtest::HttpServer::Request& request : server.requests()) {
            EXPECT_NE(request.path, "/dl/N.JAR") << what << ": the second entry was asked for";
        }
        EXPECT_TRUE(qtest::processesNaming(host.root()).empty()) << what << ": a program outlived the launcher";
    }

    HostTree host;
    qtest::HttpServer server;
};

TEST_F(UpdateInterruption, TheUpdateStopsWhileTheCarrierWaits)
{
    const Signal cases[] = {{SIGTERM, false}, {SIGINT, true}, {SIGHUP, false}, {SIGTERM, true}, {SIGHUP, true}};
    for (const Signal& s : cases) {
        prepare("/stall/");
        const size_t asked = server.requests().size();
        qtest::Child launcher(update(), options());
        ASSERT_TRUE(qtest::waitUntil([&] { return server.requests().size() > asked; })) << s.what();
        // The carrier and its curl run in the launcher's own group.
        for (const pid_t pid : qtest::processesNaming(host.root())) {
            if (pid != launcher.pid()) {
                EXPECT_EQ(getpgid(pid), launcher.pid()) << s.what() << ": process " << pid;
            }
        }
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(s.send(launcher.pid()), 0);
        const qtest::RunResult result = launcher.wait();
        EXPECT_LT(secondsSince(sent), 4.0) << s.what() << ": the transfer did not end with the signal";
        expectInterrupted(result, s, s.what());
        EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")), std::vector<std::string>{"m.jar"})
            << s.what() << ": a partial file is left";
        EXPECT_EQ(host.read("tempterm/zk/2011/m.jar"), "old jar") << s.what();
    }
}

// A carrier that ignores the signal and writes its result all the same: the entry is still
// not done (its request and result go), and no further entry starts.
TEST_F(UpdateInterruption, AResultWrittenAfterTheSignalDoesNotCount)
{
    carrier("#!/bin/sh\n"
            "trap '' HUP INT TERM\n"
            ": > \"$2.started\"\n"
            "while [ ! -e \"$2.go\" ]; do sleep 0.02; done\n"
            "rm -f \"$2.started\" \"$2.go\"\n"
            "printf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n");
    for (const Signal& s : {Signal{SIGTERM, false}, Signal{SIGINT, true}}) {
        prepare("/dl/");
        qtest::Child launcher(update(), options());
        ASSERT_TRUE(qtest::waitUntil([&] { return host.has("out/upd1.xml.started"); })) << s.what();
        ASSERT_EQ(s.send(launcher.pid()), 0);
        usleep(100000);
        host.write("out/upd1.xml.go", "");
        const qtest::RunResult result = launcher.wait();
        expectInterrupted(result, s, s.what());
        EXPECT_FALSE(host.has("out/upd2.xml.started")) << s.what() << ": the carrier ran for the second entry";
    }
}

// Between two entries: the first is done and stays, the second does not start. strace holds
// the launcher for two seconds once it has put the second request in place, as it makes sure
// that no old result stands under the second result's name, before the carrier starts.
TEST_F(UpdateInterruption, ASignalBetweenEntriesStartsNoFurtherEntry)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << "the test needs strace (apt-get install strace)";
    for (const Signal& s : {Signal{SIGTERM, false}, Signal{SIGHUP, true}}) {
        prepare("/dl/");
        const auto start = std::chrono::steady_clock::now();
        const qtest::HeldCall held(host.path("out/upd2_o.xml"), "newfstatat", "delay_exit=2000000", 1);
        qtest::Child launcher(held.words(update()), options());
        ASSERT_TRUE(held.waitUntilInside()) << s.what() << "\n" << held.trace();
        ASSERT_TRUE(host.has("out/upd2.xml")) << s.what();
        ASSERT_EQ(host.read("tempterm/zk/2011/m.jar"), "new jar") << s.what() << ": the first entry was not done";
        ASSERT_EQ(s.send(launcher.pid()), 0);
        const qtest::RunResult result = launcher.wait();
        EXPECT_GT(secondsSince(start), 1.9) << s.what() << ": the launcher was not held between the entries";
        // strace, in a group of its own, ends with the launcher.
        qtest::waitUntil([&] { return qtest::processesNaming(host.root()).empty(); }, 2);
        expectInterrupted(result, s, s.what());
        EXPECT_EQ(host.read("tempterm/zk/2011/m.jar"), "new jar") << s.what() << ": the first entry's download";
    }
}

// The reference carrier alone, as any starter would signal it: curl ends at once, the
// partial file goes, no result is written, and the exit status is 128 + the signal's number.
TEST_F(UpdateInterruption, TheReferenceCarrierEndsItsTransfer)
{
    const std::string request = host.path("out/req.xml");
    const std::string local = host.path("dl/m.jar");
    for (const Signal& s :
         {Signal{SIGTERM, false}, Signal{SIGINT, false}, Signal{SIGHUP, false}, Signal{SIGTERM, true}}) {
        qtest::removeAll(host.path("dl"));
        qtest::removeAll(host.path("out"));
        host.write("dl/m.jar", "old jar");
        host.write("out/req.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                  "<carrier-input>\n"
                                  "   <identifier>quorvane-onfly</identifier>\n"
                                  "   <operation>\n"
                                  "       <download>\n"
                                  "           <mode>\n"
                                  "               <http method=\"POST\" timeout=\"8000\">\n"
                                  "                   <remote-url>"
                                      + server.url()
                                      + "/stall/M.JAR</remote-url>\n"
                                        "               </http>\n"
                                        "           </mode>\n"
                                        "           <local-file>"
                                      + local
                                      + "</local-file>\n"
                                        "       </download>\n"
                                        "   </operation>\n"
                                        "   <output-file>"
                                      + host.path("out/req_o.xml")
                                      + "</output-file>\n"
                                        "</carrier-input>\n");
        const size_t asked = server.requests().size();
        qtest::Child carrier({"/bin/sh", host.path("ozl/carrier-hat.sh"), "--waitjava", request}, options());
        ASSERT_TRUE(qtest::waitUntil([&] { return server.requests().size() > asked; })) << s.what();
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(s.send(carrier.pid()), 0);
        const qtest::RunResult result = carrier.wait();
        // Well before the transfer's time-out of eight seconds, with room for a loaded machine.
        EXPECT_LT(secondsSince(sent), 4.0) << s.what();
        EXPECT_EQ(result.exitCode, 128 + s.signal) << s.what() << ": " << result.err;
        EXPECT_TRUE(qtest::processesNaming(host.root()).empty()) << s.what() << ": curl outlived the carrier";
        EXPECT_EQ(qtest::listDir(host.path("dl")), std::vector<std::string>{"m.jar"}) << s.what();
        EXPECT_EQ(host.read("dl/m.jar"), "old jar") << s.what();
        EXPECT_EQ(qtest::listDir(host.path("out")), std::vector<std::string>{"req.xml"})
            << s.what() << ": a result was written";
    }
}

} // namespace
