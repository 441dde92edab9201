// The update's files: each request a new file, what is left at the carrier's names replaced
// and never followed, a result that is no file an unreadable result, damaged online records
// never sent, and an online catalogue larger than the memory the launcher may use.
#include "HostTree.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord().dcm("X").temp("dgn.tmp"), qtest::gericoRecord()});

class UpdateFiles : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// The carrier's inputs are the running user's alone, whatever the umask: the minimal header
// and every request are made readable and writable by that user only; a request of a host's
// header has the header's own mode, never more open than that.
TEST_F(UpdateFiles, TheCarriersInputsAreTheRunnersAlone)
{
    struct Case
    {
        const char* header; // the host's header's mode, or "" for none
        const char* request;
        const char* minimal; // the minimal header's mode, as the carrier finds it
    };
    const Case cases[] = {{"", "600", "600"}, {"644", "600", ""}, {"640", "600", ""}, {"400", "400", ""}};
    for (const char* mask : {"000", "022", "077", "277"}) {
        for (const Case& c : cases) {
            HostTree host;
            prepare(host);
            host.write("ozl/carrier-hat.sh",
                       std::string("#!/bin/sh\nstat -c %a \"$2\" >> \"$QTEST_RECORD_DIR/mode\"\n"
                                   "stat -c %a \"${2%1.xml}.xml\" > \"$QTEST_RECORD_DIR/header\"\n")
                           + (HostTree::CARRIER_200 + std::string(HostTree::CARRIER_200).find('\n') + 1));
            if (*c.header != '\0') {
                host.write("out/upd.xml", "<?xml version=\"1.0\"?>\n<carrier-input>\n");
                chmod(host.path("out/upd.xml").c_str(), static_cast<mode_t>(std::stoul(c.header, nullptr, 8)));
            }
            qtest::RunOptions options;
            options.prefix = {"/bin/sh", "-c", std::string("umask ") + mask + " && exec \"$@\"", "sh"};
            const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")}, options);
            const std::string what = std::string("umask ") + mask + ", header " + (*c.header ? c.header : "none");
            EXPECT_EQ(host.read("records/mode"), std::string(c.request) + "\n") << what << "\n" << run.plain;
            EXPECT_EQ(host.read("records/header"), std::string(*c.header ? c.header : c.minimal) + "\n") << what;
            EXPECT_TRUE(qtest::contains(host.read("out/upd.txt"), "Modello 770")) << what << host.read("out/upd.txt");
        }
    }
}

// What an earlier run or another user left at a request's or a result's name (a FIFO, a
// link to a host's file, a dangling link, a folder) never hangs the update, is never
// written through, and never passes for this run's answer.
TEST_F(UpdateFiles, WhatIsLeftAtTheCarriersNamesIsReplacedNeverFollowed)
{
    const std::string current = "Modello 770...............Il controllo Sogei risulta gia' aggiornato.\n";
    struct Case
    {
        const char* what;
        const char* plant;             // shell words run in out/; $V is the host's file
        bool works;                    // the carrier's answer is read
        std::vector<std::string> left; // what stays in out/
    };
    const Case cases[] = {
        {"request as a FIFO", "mkfifo upd1.xml", true, {"upd.txt"}},
        {"request as a link to a host's file", "ln -s \"$V\" upd1.xml", true, {"upd.txt"}},
        {"request as a dangling link", "ln -s \"$V.none\" upd1.xml", true, {"upd.txt"}},
        {"request as a folder", "mkdir upd1.xml", false, {"upd.txt", "upd.xml", "upd1.xml"}},
        {"result as a FIFO", "mkfifo upd1_o.xml", true, {"upd.txt"}},
        {"result as a link to a host's file", "ln -s \"$V\" upd1_o.xml", true, {"upd.txt"}},
        {"result as a dangling link", "ln -s \"$V.none\" upd1_o.xml", true, {"upd.txt"}},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        qtest::removeAll(host.path("bin/quorvane.dbg"));
        host.write("victim", "<operation-result code=\"200\">precious</operation-result>\n");
        qtest::RunOptions shell;
        shell.cwd = host.path("out");
        shell.env = {"V=" + host.path("victim")};
        ASSERT_EQ(qtest::runProcess({"/bin/sh", "-c", c.plant}, shell).exitCode, 0) << c.what;
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/timeout", "-s", "KILL", "20"};
        const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")}, options);
        EXPECT_EQ(run.result.exitCode, 0) << c.what << ": the update hung";
        EXPECT_EQ(host.read("victim"), "<operation-result code=\"200\">precious</operation-result>\n")
            << c.what << ": written through";
        EXPECT_FALSE(host.has("victim.none")) << c.what << ": a dangling link was followed";
        const std::string report = host.read("out/upd.txt");
        if (c.works) {
            EXPECT_TRUE(qtest::contains(report, current)) << c.what << "\n" << report;
            EXPECT_FALSE(qtest::contains(report, "Dettaglio")) << c.what << "\n" << report;
        } else {
            EXPECT_EQ(report, "ATTENZIONE!\nErrore nella copia del file '" + host.path("out/upd.xml") + "' in '"
                                  + host.path("out/upd1.xml") + "' non presente!\n\n")
                << c.what;
        }
        EXPECT_EQ(qtest::listDir(host.path("out")), c.left) << c.what;
    }
}

// A result the carrier leaves that is no regular file (a FIFO, a link to a device, a
// folder) is a result that cannot be read: the update does not hang, and the entry gets
// the detail line of an unreadable result.
TEST_F(UpdateFiles, AResultThatIsNoFileIsAnUnreadableResult)
{
    struct Case
    {
        const char* what;
        const char* make; // shell words; $R is the result's name
        bool stays;       // the entry is still there after the update
    };
    const Case cases[] = {
        {"a FIFO", "mkfifo \"$R\"", false},
        {"a link to a device", "ln -s /dev/zero \"$R\"", false},
        {"a folder", "mkdir \"$R\"", true},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        qtest::removeAll(host.path("bin/quorvane.dbg"));
        host.write("ozl/carrier-hat.sh", std::string("#!/bin/sh\nR=\"${2%.xml}_o.xml\"\n") + c.make + "\n");
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/timeout", "-s", "KILL", "20"};
        const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")}, options);
        EXPECT_EQ(run.result.exitCode, 0) << c.what << ": the update hung";
        const std::string report = host.read("out/upd.txt");
        EXPECT_TRUE(qtest::contains(report, "\n<Modello 770> Errore file di esito scaricamento non trovato!\n"))
            << c.what << "\n"
            << report;
        EXPECT_EQ(qtest::exists(host.path("out/upd1_o.xml")), c.stays) << c.what;
    }
}

// The online catalogue: CR LF line ends, and records with fewer than five fields or a year
// or file name of "." are skipped as damaged; the others reach the carrier.
TEST_F(UpdateFiles, OnlineRecordsThatAreDamagedNeverReachTheCarrier)
{
    HostTree host;
    prepare(host);
    host.write("ozl/carrier-hat.sh", std::string("#!/bin/sh\nprintf '%s\\n' \"$2\" >> \"$QTEST_RECORD_DIR/carrier\"\n"
                                                 "cp \"$2\" \"$QTEST_RECORD_DIR/request\"\n")
                                         + (HostTree::CARRIER_200 + std::string(HostTree::CARRIER_200).find('\n') + 1));
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|.|Anno punto|http://127.0.0.1:9/|a.jar|\r\n"
                                          "x|2011|Nome punto|http://127.0.0.1:9/|.|\r\n"
                                          "x|2011|Quattro campi|http://127.0.0.1:9/|\r\n"
                                          "x|2011|Modello 770|http://127.0.0.1:9/|CTR770.JAR|\r\n");
    const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")});
    EXPECT_EQ(host.read("records/carrier"), host.path("out/upd1.xml") + "\n") << run.plain;
    const std::string request = host.read("records/request");
    EXPECT_TRUE(qtest::contains(request, "<local-file>" + host.workPath() + "tempterm/zk/2011/ctr770.jar</local-file>"))
        << request;
    EXPECT_TRUE(qtest::contains(request, "<remote-url>http://127.0.0.1:9/CTR770.JAR</remote-url>")) << request;
    EXPECT_TRUE(qtest::contains(host.read("out/upd.txt"), "Modello 770")) << host.read("out/upd.txt");
    EXPECT_FALSE(qtest::contains(host.read("out/upd.txt"), "punto")) << host.read("out/upd.txt");
    size_t damaged = 0;
    for (size_t at = 0; (at = run.plain.find("Presenza di record danneggiato nel file di catalogo dei Controlli Sogei "
                                             "Online!",
                                             at))
                        != std::string::npos;
         ++at) {
        ++damaged;
    }
    EXPECT_EQ(damaged, 3u) << run.plain;
}

TEST(UpdateMemory, ExhaustedMemoryStillEndsWithStatusZero)
{
    // An online catalogue far larger than the memory the launcher may use.
    HostTree host;
    host.enableDebugLog();
    std::string catalogue;
    const std::string padding(180, 'p');
    for (int i = 0; i < 300000; ++i)
        catalogue += "x|2011|Modulo " + padding + "|http://127.0.0.1:9/" + padding + "|m.jar|\n";
    host.write("zk/controlli_online.txt", catalogue);
    qtest::RunOptions options;
    options.cwd = host.root();
    const qtest::RunResult result = qtest::runProcess(
        {"/bin/sh", "-c", "ulimit -v 65536 && exec \"$0\" --UPDATE \"$1\"", host.binary(), host.path("upd.txt")},
        options);
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    EXPECT_EQ(result.signal, 0) << "the launcher was killed by " << strsignal(result.signal);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

} // namespace
