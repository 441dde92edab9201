// The files a run is given are the host's and stay so: the input, the reports and the
// update's header, whatever other name (a link, a hard link) they have where the run
// removes or writes, and a report that is a device.
#include "HostTree.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::everyModeCatalogue();

class ProtectedFilesRun : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

const std::string CATALOGUE_770 = qtest::catalogue770();

// 1. A protected path protects its entry and the file it names: an input, a report or a
// header that is a link keeps the file it points to, whatever removal would meet it.
TEST_F(ProtectedFilesRun, ProtectedFilesFollowTheirLinks)
{
    struct Case
    {
        const char* what;
        const char* link;                    // the input, report or header the host passes (a link)
        const char* target;                  // the host's file it names, which must stay
        std::vector<std::string> parameters; // "{R}" stands for the host root
    };
    const Case cases[] = {
        {"input linked to the WRI output", "in/a.tel", "in/a.wri", {"{R}/in/a.tel", "730", "2011", "x"}},
        {"input linked to the DGN file", "in/a.tel", "in/a.dgn", {"{R}/in/a.tel", "730", "2011", "x"}},
        {"input linked to the DCM file", "in/a.tel", "in/a.dcm", {"{R}/in/a.tel", "730", "2011", "x"}},
        {"input linked to its old report", "in/a.tel", "in/a.tel.log", {"{R}/in/a.tel", "730", "2011", "x"}},
        // A failure's report would be written over the input.
        {"input linked to the report of its failure", "in/a.tel", "in/a.tel.log", {"{R}/in/a.tel", "999", "2011", "x"}},
        {"Gerico source linked to the report of its failure",
         "st/model07.xml",
         "st/model07.xml.log",
         {"{R}/st/model07.xml", "GERICO", "2099", "x"}},
        {"Gerico source linked to the outcome",
         "st/model07.xml",
         "st/esito07.txt",
         {"{R}/st/model07.xml", "GERICO", "2011", "x"}},
        {"Gerico source linked to its temporary file",
         "st/model07.xml",
         "st/Gerico07.txt",
         {"{R}/st/model07.xml", "GERICO", "2011", "x"}},
        {"update header linked to the request", "out/upd.xml", "out/upd1.xml", {"--UPDATE", "{R}/out/upd.txt"}},
        {"update header linked to the result", "out/upd.xml", "out/upd1_o.xml", {"--UPDATE", "{R}/out/upd.txt"}},
        {"update report linked to the request", "out/upd.txt", "out/upd1.xml", {"--UPDATE", "{R}/out/upd.txt"}},
        {"update report linked to the result", "out/upd.txt", "out/upd1_o.xml", {"--UPDATE", "{R}/out/upd.txt"}},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        const std::string content = qtest::contains(c.link, ".xml") && qtest::contains(c.link, "upd")
                                        ? "<?xml version=\"1.0\"?>\n<carrier-input>\n"
                                        : "data\n";
        host.write(c.target, content);
        ASSERT_EQ(symlink(host.path(c.target).c_str(), host.path(c.link).c_str()), 0);
        std::vector<std::string> parameters;
        for (const std::string& p : c.parameters) parameters.push_back(qtest::fill(p, "{R}", host.root()));
        const HostTree::Run run = host.run(parameters);
        EXPECT_TRUE(host.has(c.target)) << c.what << ": the host's file is gone\n" << run.plain;
        // Java writes its outputs by their names; the launcher itself writes nothing there.
        if (parameters.size() == 4 && (parameters[1] == "999" || parameters[2] == "2099")) {
            EXPECT_EQ(host.read(c.target), content) << c.what;
        }
        EXPECT_TRUE(qtest::isLink(host.path(c.link))) << c.what;
        EXPECT_FALSE(qtest::contains(run.plain, "Cancellazione del file '" + host.path(c.target) + "'"))
            << c.what << "\n"
            << run.plain;
    }
}

// A protected path is compared as the same file too, by its device and inode: a hard link of
// the input (or the header) where the run would remove or write is never removed or written
// over. At an output name the input is one of its own outputs, and the run stops before Java,
// naming both.
TEST_F(ProtectedFilesRun, AHardLinkOfAProtectedFileIsThatFile)
{
    struct Case
    {
        const char* what;
        const char* file;                    // the host's file, passed (or named) by the run
        const char* link;                    // a second name of it, where the run removes or writes
        std::vector<std::string> parameters; // "{R}" stands for the host root
        const char* logged;                  // a line the debug log still has, or ""
        bool ownOutput;                      // the link is an output of the run: it stops before Java
    };
    const Case cases[] = {
        {"input as the report of its failure",
         "in/a.tel",
         "in/a.tel.log",
         {"{R}/in/a.tel", "999", "2011", "x"},
         "Modulo di Controllo Integrato non disponibile!",
         false},
        {"Gerico source as the report of its failure",
         "st/model07.xml",
         "st/model07.xml.log",
         {"{R}/st/model07.xml", "GERICO", "2099", "x"},
         "Motore di Gerico per l'anno 2099 non disponibile!",
         false},
        {"input as the old report of a successful run",
         "in/a.tel",
         "in/a.tel.log",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "",
         false},
        {"update header as the request", "out/upd.xml", "out/upd1.xml", {"--UPDATE", "{R}/out/upd.txt"}, "", false},
        {"input as the WRI output", "in/b.tel", "in/b.wri", {"{R}/in/b.tel", "730", "2011", "x"}, "", true},
        {"input as the DGN output", "in/b.tel", "in/b.dgn", {"{R}/in/b.tel", "730", "2011", "x"}, "", true},
        {"Gerico source as the outcome",
         "st/model07.xml",
         "st/esito07.txt",
         {"{R}/st/model07.xml", "GERICO", "2011", "x"},
         "",
         true},
        // Gerico writes its temporary file over whatever has its name.
        {"Gerico source as the temporary file",
         "st/model09.xml",
         "st/Gerico09.txt",
         {"{R}/st/model09.xml", "GERICO", "2011", "x"},
         "",
         true},
    };
    // No request is written over the header: the update fails as a request that cannot be copied.
    const std::string requestFailed =
        "ATTENZIONE!\nErrore nella copia del file '{R}/out/upd.xml' in '{R}/out/upd1.xml' non presente!\n\n";
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        const std::string content =
            qtest::contains(c.file, "upd") ? "<?xml version=\"1.0\"?>\n<carrier-input>\n" : std::string("body\n");
        host.write(c.file, content);
        ASSERT_EQ(link(host.path(c.file).c_str(), host.path(c.link).c_str()), 0) << c.what;
        const ino_t inode = qtest::statusOf(host.path(c.file)).st_ino;
        const HostTree::Run run = host.run(host.filled(c.parameters));
        EXPECT_EQ(host.read(c.file), content) << c.what << ": the host's file was written over\n" << run.plain;
        EXPECT_EQ(qtest::statusOf(host.path(c.file)).st_ino, inode) << c.what;
        EXPECT_EQ(qtest::statusOf(host.path(c.link)).st_ino, inode) << c.what << ": the second name was removed\n"
                                                                    << run.plain;
        EXPECT_FALSE(qtest::contains(run.plain, "Cancellazione del file '" + host.path(c.link) + "'")) << c.what << "\n"
                                                                                                       << run.plain;
        if (c.parameters[0] == "--UPDATE") {
            EXPECT_EQ(host.read("out/upd.txt"), qtest::fill(requestFailed, "{R}", host.root())) << c.what;
        }
        if (*c.logged != '\0') {
            EXPECT_TRUE(qtest::contains(run.plain, c.logged)) << c.what << ": the debug log lost the message\n"
                                                              << run.plain;
        }
        if (c.ownOutput) {
            EXPECT_EQ(host.read(std::string(c.file) + ".log"), "ATTENZIONE\nIl file di input '" + host.path(c.file)
                                                                   + "' e' anche il file di output '"
                                                                   + host.path(c.link) + "' della richiesta!\n\n")
                << c.what;
            EXPECT_TRUE(host.records("dgn").empty() && host.records("gerico").empty()) << c.what << ": Java ran";
            EXPECT_FALSE(qtest::contains(run.plain, "Cancellazione del file '")) << c.what << "\n" << run.plain;
        }
    }
}

// A report may be a character device (the host's /dev/null, say): it is written into,
// never replaced, and nothing hangs.
TEST_F(ProtectedFilesRun, AReportOnACharacterDeviceStaysThatDevice)
{
    QTEST_NEEDS_ROOT("a device node is made with mknod");
    struct Case
    {
        const char* what;
        const char* report; // below the host root, made a null device
        std::vector<std::string> parameters;
        void (*prepare)(const HostTree&);
    };
    const Case cases[] = {
        {"Sogei failure report", "in/a.tel.log", {"{R}/in/a.tel", "999", "2011", "x"}, nullptr},
        {"Gerico failure report", "st/model07.xml.log", {"{R}/st/model07.xml", "GERICO", "2099", "x"}, nullptr},
        {"restore failure report",
         "out/r.txt",
         {"--RESTORE", "{R}/out/r.txt"},
         [](const HostTree& h) {
             h.makeDirs("tempterm/zk/2011");
             qtest::removeAll(h.path("zk/2011/ctrl.jar_info"));
         }},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.write("st/model07.xml", "data\n");
        if (c.prepare != nullptr) c.prepare(host);
        ASSERT_EQ(mknod(host.path(c.report).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << c.what;
        // The report's write is seen on the descriptor of the device.
        qtest::TempDir trace;
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/strace", "-qq", "-D", "-y", "-o", trace / "calls", "-e", "trace=write,writev"};
        // (No exit status here: the leak checker of a sanitizer build cannot work under strace.)
        const HostTree::Run run = host.run(host.filled(c.parameters), options);
        const struct stat status = qtest::statusOf(host.path(c.report));
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << c.what << ": the device was replaced\n" << run.plain;
        EXPECT_EQ(status.st_rdev, makedev(1, 3)) << c.what;
        bool written = false;
        for (const std::string& call : qtest::splitLines(qtest::readFile(trace / "calls"))) {
            written =
                written
                || (qtest::contains(call, "<" + host.path(c.report) + ">") && qtest::contains(call, "ATTENZIONE"));
        }
        EXPECT_TRUE(written) << c.what << ": the report was not written into the device\n"
                             << qtest::readFile(trace / "calls");
    }
}

TEST_F(ProtectedFilesRun, ALinkWhereAReportIsWrittenIsNeverFollowed)
{
    struct Case
    {
        const char* what;
        std::string link; // below the host root
        void (*prepare)(const HostTree&);
        std::vector<std::string> parameters; // "{R}" stands for the host root
        std::string report;                  // a file that must hold the failure, or ""
        bool engineReport = false;           // the failure report of a Sogei or Gerico run
    };
    const Case cases[] = {
        {"Sogei error report",
         "in/a.tel.log",
         [](const HostTree& h) { h.write("in/a.tel", "x\n"); },
         {"{R}/in/a.tel", "999", "2011", "x"},
         "",
         true},
        {"Gerico error report",
         "st/model07.xml.log",
         [](const HostTree& h) { h.write("st/model07.xml", "x\n"); },
         {"{R}/st/model07.xml", "GERICO", "2099", "x"},
         "",
         true},
        {"restore report",
         "restore.txt",
         [](const HostTree& h) {
             h.makeDirs("tempterm/zk/2011");
             qtest::removeAll(h.path("zk/2011/ctrl.jar_info"));
         },
         {"--RESTORE", "{R}/restore.txt"},
         ""},
        {"update report", "upd.txt", nullptr, {"--UPDATE", "{R}/upd.txt"}, ""},
        {"minimal carrier header",
         "upd.xml",
         [](const HostTree& h) { h.write("zk/controlli_online.txt", "x|2011|T|http://127.0.0.1:9/|a.jar|\n"); },
         {"--UPDATE", "{R}/upd.txt"},
         "upd.txt"},
    };
    for (const Case& c : cases) {
        for (const bool dangling : {false, true}) {
            HostTree fresh;
            fresh.prepare(CATALOGUE_770);
            if (c.prepare != nullptr) c.prepare(fresh);
            fresh.write("victim", "precious\n");
            const std::string target = fresh.path(dangling ? "absent" : "victim");
            fresh.makeDirs(c.link.find('/') == std::string::npos ? "." : c.link.substr(0, c.link.rfind('/')));
            ASSERT_EQ(symlink(target.c_str(), fresh.path(c.link).c_str()), 0);
            std::vector<std::string> parameters;
            for (const std::string& p : c.parameters) parameters.push_back(qtest::fill(p, "{R}", fresh.root()));
            const HostTree::Run run = fresh.run(parameters);
            EXPECT_EQ(fresh.read("victim"), "precious\n") << c.what;
            EXPECT_FALSE(fresh.has("absent")) << c.what << ": the link was followed to create its target";
            // A link at an engine's report name is a stale report, removed before the run
            // like any other (never followed); the failure report is then a file of its own.
            if (c.engineReport) {
                EXPECT_FALSE(qtest::isLink(fresh.path(c.link))) << c.what;
                EXPECT_TRUE(qtest::contains(fresh.read(c.link), "ATTENZIONE\n")) << c.what;
            } else {
                EXPECT_TRUE(qtest::isLink(fresh.path(c.link))) << c.what;
            }
            // A link to an existing header is only read; a dangling one cannot be created.
            if (!c.report.empty() && dangling) {
                EXPECT_EQ(fresh.read(c.report), "ATTENZIONE!\nFile di intestazione per l'accesso ad internet '"
                                                    + fresh.path(c.link) + "' non presente!\n\n")
                    << c.what << (dangling ? " (dangling)" : "");
            }
        }
    }
}

} // namespace
