// A run removes, reads and overwrites only what it created: an output named like the
// input, a link where a report is written, and catalogue values that point outside
// their folders leave the host's files as they were.
#include "HostTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|%vob%\\ctrl.jar;%vob%\\ctrllib.jar|-mode full|INTERNI|17|X|dgn.tmp|\n"
    "770|2011|Modello 770|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17||x.tel|\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";

bool isLink(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

class ForeignFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        host.prepare(CATALOGUE);
        host.installGerico("2011");
    }

    HostTree host;
};

// An input that is one of its own outputs (by name, as a hard link, or a link to it) would
// be written over by Java while it reads it: the run stops before Java, naming both, and
// removes nothing.
TEST_F(ForeignFiles, AnInputThatIsItsOwnOutputStopsTheRunBeforeJava)
{
    struct Case
    {
        const char* input; // below the host root
        const char* code;
        const char* output; // the output it is, below the host root
        const char* other;  // a name of the same file ("" when the input is named like it)
        bool hardLink;      // `other` is a hard link, not a symbolic link to the input
    };
    const Case cases[] = {
        {"in/a.wri", "730", "in/a.wri", "", false},
        {"in/a.dgn", "730", "in/a.dgn", "", false},
        {"in/a.dcm", "730", "in/a.dcm", "", false},
        {"in/b.tel", "730", "in/b.wri", "in/b.wri", true},
        {"in/b.tel", "730", "in/b.dgn", "in/b.dgn", true},
        {"in/c.tel", "730", "in/c.wri", "in/c.wri", false},
        {"st/esito07.txt", "GERICO", "st/esito07.txt", "", false},
        {"st/esito.txt", "GERICO", "st/esito.txt", "", false},
        {"st/model07.xml", "GERICO", "st/esito07.txt", "st/esito07.txt", true},
        {"st/model08.xml", "GERICO", "st/esito08.txt", "st/esito08.txt", false},
        // Gerico writes its temporary file over whatever has its name.
        {"st/Gerico07.txt", "GERICO", "st/Gerico07.txt", "", false},
        {"st/model09.xml", "GERICO", "st/Gerico09.txt", "st/Gerico09.txt", true},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.prepare(CATALOGUE);
        fresh.installGerico("2011");
        fresh.makeDirs("in");
        fresh.makeDirs("st");
        // A symbolic link case: the input is the link, the output the file it names.
        const std::string held = *c.other != '\0' && !c.hardLink ? c.other : c.input;
        fresh.write(held, "precious\n");
        if (*c.other != '\0' && c.hardLink) {
            ASSERT_EQ(link(fresh.path(c.input).c_str(), fresh.path(c.other).c_str()), 0);
        }
        if (*c.other != '\0' && !c.hardLink) {
            ASSERT_EQ(symlink(fresh.path(c.other).c_str(), fresh.path(c.input).c_str()), 0);
        }
        const HostTree::Run run = fresh.run({fresh.path(c.input), c.code, "2011", "x"});
        const std::string what = std::string(c.input) + " as " + c.output;
        EXPECT_EQ(fresh.read(held), "precious\n") << what << "\n" << run.plain;
        EXPECT_EQ(fresh.read(std::string(c.input) + ".log"), "ATTENZIONE\nIl file di input '" + fresh.path(c.input)
                                                                 + "' e' anche il file di output '"
                                                                 + fresh.path(c.output) + "' della richiesta!\n\n")
            << what;
        EXPECT_TRUE(fresh.records("dgn").empty() && fresh.records("gerico").empty()) << what << ": Java ran";
        EXPECT_FALSE(qtest::contains(run.plain, "Cancellazione del file '")) << what << "\n" << run.plain;
    }
}

TEST_F(ForeignFiles, ARecordsTemporaryFileThatIsTheInputStays)
{
    // The record's temporary file "x.tel" is the input itself, reached through the run
    // folder by another text: the same file by device and inode.
    host.write("t.tel", "body\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8"};
    const qtest::RunResult result = qtest::runProcess(
        {"/bin/sh", "-c",
         "mkdir -p tempterm/zk/2011/$$ && cp t.tel tempterm/zk/2011/$$/x.tel && exec \"$0\" \"$PWD/tempterm/zk/2011/$$/x.tel\" 770 2011 x",
         host.binary()},
        options);
    const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    const std::string input = "tempterm/zk/2011/" + std::to_string(result.pid) + "/x.tel";
    EXPECT_EQ(host.read(input), "body\n") << log;
    EXPECT_TRUE(host.has("tempterm/zk/2011/" + std::to_string(result.pid) + "/x.wri"));
}

TEST_F(ForeignFiles, ALinkWhereAReportIsWrittenIsNeverFollowed)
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
            fresh.prepare(CATALOGUE);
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
                EXPECT_FALSE(isLink(fresh.path(c.link))) << c.what;
                EXPECT_TRUE(qtest::contains(fresh.read(c.link), "ATTENZIONE\n")) << c.what;
            } else {
                EXPECT_TRUE(isLink(fresh.path(c.link))) << c.what;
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

TEST_F(ForeignFiles, ClassPathEntriesStayInsideTheirFolders)
{
    struct Case
    {
        const char* what;
        std::string entries;
        const char* outside; // a file that staging must not write, below the host root
    };
    const Case cases[] = {
        {"parent folders", "ctrl.jar;../../evil.jar", "tempterm/evil.jar"},
        {"parent inside", "ctrl.jar;sub/../../../evil.jar", "tempterm/evil.jar"},
        {"absolute", "ctrl.jar;/evil.jar", "tempterm/zk/2011/evil.jar"},
        {"NUL byte", std::string("ctrl.jar;evil.jar\0.jar", 21), "tempterm/zk/2011/evil.jar"},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.prepare(std::string("CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
                                  "EVL|2011|Evil|it.sogei.test.Dgn|it.sogei.test.Wri|")
                      + c.entries + "||INTERNI|17|||\n");
        for (const char* place : {"evil.jar", "zk/2011/evil.jar"}) {
            fresh.write(place, "not a module\n");
            fresh.write(std::string(place) + "_info", "9\n");
        }
        fresh.write("in/a.tel", "body\n");
        const HostTree::Run run = fresh.run({fresh.path("in/a.tel"), "EVL", "2011", "x"});
        EXPECT_EQ(fresh.read("in/a.tel.log"),
                  "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n")
            << c.what;
        EXPECT_FALSE(fresh.has(c.outside)) << c.what;
        EXPECT_FALSE(fresh.has(std::string(c.outside) + "_info")) << c.what;
        EXPECT_TRUE(qtest::contains(run.plain, "Voce di classpath non valida nel catalogo dei Controlli Sogei"))
            << c.what;
        EXPECT_TRUE(qtest::contains(run.plain, "' sul file '" + fresh.workPath() + "tempterm/zk/2011/")) << c.what;
        EXPECT_FALSE(qtest::contains(run.plain, "Parametri comando JAVA DGN")) << c.what << ": Java ran";
    }
}

TEST_F(ForeignFiles, TemporaryFileNamesStayInsideTheRunFolder)
{
    struct Case
    {
        const char* what;
        std::string name;
        const char* victim; // below the host root
    };
    const Case cases[] = {
        {"parent folders", "../../../../zk/controlli.txt", "zk/controlli.txt"},
        {"absolute", "/victim", "victim"},
        {"NUL byte", std::string("../../../../victim\0x", 20), "victim"},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.prepare(
            std::string(
                "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
                "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17||dgn.tmp;")
            + c.name + ";|\n");
        fresh.write("victim", "precious\n");
        fresh.write("in/a.tel", "DGN:TEMP dgn.tmp\nbody\n");
        const HostTree::Run run = fresh.run({fresh.path("in/a.tel"), "730", "2011", "x"});
        EXPECT_TRUE(fresh.has("in/a.wri")) << c.what << "\n" << run.plain;
        EXPECT_TRUE(fresh.has(c.victim)) << c.what;
        const std::string runFolder = fresh.workPath() + "tempterm/zk/2011/" + std::to_string(run.result.pid) + "/";
        EXPECT_TRUE(
            qtest::contains(run.plain, "Pulizia cartella temporanea - eliminato file '" + runFolder + "dgn.tmp'.\n"))
            << "valid names are still cleaned up";
        EXPECT_TRUE(qtest::contains(run.plain, "Pulizia cartella temporanea - nome di file non valido '" + c.name
                                                   + "', file non eliminato.\n"))
            << c.what << "\n"
            << run.plain;
        EXPECT_TRUE(qtest::contains(run.plain, "Cartella '" + runFolder + "' eliminata.\n"));
    }
}

} // namespace
