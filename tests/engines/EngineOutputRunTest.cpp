// The outputs of the Sogei and Gerico runs: what is planted at their names is removed,
// never followed; an input that is one of its own outputs stops the run before Java; an
// output that Java never wrote, or a report the disk has no room for, claims nothing.
#include "HostTree.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::everyModeCatalogue();
const std::string CATALOGUE_770 = qtest::catalogue770();

class EngineOutputRun : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// A link planted at an output name of a run (the Sogei run's WRI, DGN and DCM files, Gerico's
// outcome and temporary file), dangling or naming the input or another of the host's files,
// is removed before Java starts, so that Java never writes through it; the input stays, and
// the run succeeds. Gerico's temporary file is removed after the successful run.
TEST_F(EngineOutputRun, LinksAtOutputsAreRemovedNotFollowed)
{
    struct Case
    {
        const char* what;
        const char* input; // the input or source, below the host root
        const char* code;
        const char* link;   // an output name of the run, planted as a link
        const char* target; // what the link names, below the host root ("planted" for a dangling link)
        const char* output; // the output the run leaves, a file
        bool gone;          // the run removes that name after it ran
    };
    const Case cases[] = {
        {"WRI output linked to the input", "in/a.tel", "730", "in/a.wri", "in/a.tel", "in/a.wri", false},
        {"DGN output linked to the input", "in/a.tel", "730", "in/a.dgn", "in/a.tel", "in/a.wri", false},
        {"dangling WRI output", "in/a.tel", "730", "in/a.wri", "planted", "in/a.wri", false},
        {"dangling DGN output", "in/a.tel", "730", "in/a.dgn", "planted", "in/a.wri", false},
        {"dangling DCM output", "in/a.tel", "730", "in/a.dcm", "planted", "in/a.wri", false},
        {"dangling outcome", "st/model07.xml", "GERICO", "st/esito07.txt", "planted", "st/esito07.txt", false},
        {"dangling outcome without a number", "st/studio.xml", "GERICO", "st/esito.txt", "planted", "st/esito.txt",
         false},
        {"outcome linked to the source", "st/model07.xml", "GERICO", "st/esito07.txt", "st/model07.xml",
         "st/esito07.txt", false},
        {"dangling temporary file", "st/model07.xml", "GERICO", "st/Gerico07.txt", "planted", "st/esito07.txt", true},
        {"temporary file linked to a host's file", "st/model07.xml", "GERICO", "st/Gerico07.txt", "victim",
         "st/esito07.txt", true},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write(c.input, "body\n");
        host.write("victim", "precious\n");
        ASSERT_EQ(symlink(host.path(c.target).c_str(), host.path(c.link).c_str()), 0) << c.what;
        const HostTree::Run run = host.run({host.path(c.input), c.code, "2011", "x"});
        EXPECT_EQ(host.read(c.input), "body\n") << c.what;
        EXPECT_FALSE(host.has("planted")) << c.what << ": Java wrote through a planted link\n" << run.plain;
        EXPECT_EQ(host.read("victim"), "precious\n") << c.what << ": Java wrote through a planted link";
        EXPECT_TRUE(host.has(c.output)) << c.what << "\n" << run.plain;
        EXPECT_FALSE(qtest::isLink(host.path(c.output))) << c.what;
        EXPECT_FALSE(qtest::isLink(host.path(c.link))) << c.what;
        if (c.gone) {
            EXPECT_FALSE(host.has(c.link)) << c.what << "\n" << run.plain;
        }
        EXPECT_FALSE(host.has(std::string(c.input) + ".log"))
            << c.what << ": " << host.read(std::string(c.input) + ".log");
    }
}

// An input that is one of its own outputs (by name, or a link to it) would
// be written over by Java while it reads it: the run stops before Java, naming both, and
// removes nothing.
TEST_F(EngineOutputRun, AnInputThatIsItsOwnOutputStopsTheRunBeforeJava)
{
    struct Case
    {
        const char* input; // below the host root
        const char* code;
        const char* output; // the output it is, below the host root
        const char* other;  // the output it names as a link ("" when the input is named like it)
    };
    const Case cases[] = {
        {"in/a.wri", "730", "in/a.wri", ""},
        {"in/a.dgn", "730", "in/a.dgn", ""},
        {"in/a.dcm", "730", "in/a.dcm", ""},
        {"in/c.tel", "730", "in/c.wri", "in/c.wri"},
        {"st/esito07.txt", "GERICO", "st/esito07.txt", ""},
        {"st/esito.txt", "GERICO", "st/esito.txt", ""},
        {"st/model08.xml", "GERICO", "st/esito08.txt", "st/esito08.txt"},
        // Gerico writes its temporary file over whatever has its name.
        {"st/Gerico07.txt", "GERICO", "st/Gerico07.txt", ""},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.prepare(CATALOGUE_770);
        fresh.installGerico("2011");
        fresh.makeDirs("in");
        fresh.makeDirs("st");
        // A symbolic link case: the input is the link, the output the file it names. (A hard
        // link of the input at an output name: ProtectedFilesRun.AHardLinkOfAProtectedFileIsThatFile.)
        const std::string held = *c.other != '\0' ? c.other : c.input;
        fresh.write(held, "precious\n");
        if (*c.other != '\0') {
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

TEST_F(EngineOutputRun, KilledJavaIsReportedAsMissingOutput)
{
    HostTree host;
    host.prepareControlAndGerico();
    host.write("in/a.tel", "DGN:SLEEP 60000\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
    qtest::Child launcher({host.binary(), host.path("in/a.tel"), "730", "2011", "x"}, options);
    std::vector<HostTree::Record> records;
    for (int i = 0; i < 200 && (records = host.records("dgn")).empty(); ++i) usleep(50000);
    ASSERT_EQ(records.size(), 1u) << "the Java program started";
    bool killed = false;
    for (const std::string& name : qtest::listDir(host.path("records"))) {
        if (name.rfind("dgn-", 0) == 0) killed = ::kill(std::stoi(name.substr(4)), SIGKILL) == 0;
    }
    EXPECT_TRUE(killed);
    const qtest::RunResult result = launcher.wait();
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n");
}

// A step that the disk cut short is no success: an output that is empty, or was left on a file
// system with no block or inode left when the step ended, fails its step with the usual
// report, and what the step wrote goes. The input's folder is a small tmpfs, filled up but
// for `room` bytes after the input is written (6000 bytes: the DGN and WRI files take two
// pages each, as does Gerico's outcome).
TEST_F(EngineOutputRun, AStepTheDiskCutShortIsNoSuccess)
{
    QTEST_NEEDS_ROOT("a small disk is mounted in a private mount namespace");
    HostTree host;
    host.prepare(
        qtest::catalogue({qtest::SogeiRecord(), qtest::SogeiRecord().code("DCM").dcm("X"), qtest::gericoRecord()}));
    host.installGerico("2011");
    const std::string dgnFailed =
        "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!";
    const std::string wriFailed =
        "ATTENZIONE\nIl comando di generazione del file WRI e' fallito, non ha prodotto alcun file!";
    const std::string gericoFailed = "ATTENZIONE\nIl motore di Gerico 2011 non ha generato il file di esito!";
    const std::string page = "4096";
    struct Case
    {
        const char* what;
        const char* folder; // on the small disk
        const char* input;
        const char* code;
        std::string size; // tmpfs options
        long room;
        std::string report; // "" when the run succeeds
        const char* cause;  // the debug log's line on the output
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"no room: the DGN file is left empty",
         "in",
         "a.tel",
         "730",
         "64k",
         0,
         dgnFailed,
         "' e' vuoto.",
         {"a.dgn", "a.wri"}},
        {"one page: the DGN file is cut short",
         "in",
         "a.tel",
         "730",
         "64k",
         4096,
         dgnFailed,
         "' e' pieno al termine",
         {"a.dgn", "a.wri"}},
        {"room for the DGN file alone: whole, but on a full disk",
         "in",
         "a.tel",
         "730",
         "64k",
         8192,
         dgnFailed,
         "' e' pieno al termine",
         {"a.dgn", "a.wri"}},
        {"three pages: the WRI file is cut short",
         "in",
         "a.tel",
         "730",
         "64k",
         12288,
         wriFailed,
         "' e' pieno al termine",
         {"a.wri"}},
        {"no inode for the DCM file once the DGN file took the last",
         "in",
         "a.tel",
         "DCM",
         "64k,nr_inodes=4",
         40960,
         dgnFailed,
         "' e' pieno al termine",
         {"a.dgn", "a.dcm", "a.wri"}},
        {"room enough", "in", "a.tel", "730", "64k", 40960, "", "", {"a.dgn", "a.tel.log"}},
        {"no room: Gerico's outcome is left empty",
         "st",
         "studio07.xml",
         "GERICO",
         "64k",
         0,
         gericoFailed,
         "' e' vuoto.",
         {"esito07.txt"}},
        {"one page: Gerico's outcome is cut short",
         "st",
         "studio07.xml",
         "GERICO",
         "64k",
         4096,
         gericoFailed,
         "' e' pieno al termine",
         {"esito07.txt"}},
        {"room enough for Gerico",
         "st",
         "studio07.xml",
         "GERICO",
         "64k",
         40960,
         "",
         "",
         {"studio07.xml.log", "Gerico07.txt"}},
    };
    host.write("in/a.tel", "body\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"}); // stages the JARs
    for (const Case& c : cases) {
        host.makeDirs(c.folder);
        const std::string input = std::string(c.folder) + "/" + c.input;
        qtest::SmallDisk disk;
        disk.size = c.size;
        disk.prepare = std::string("head -c 6000 /dev/zero | tr '\\000' b > \"$1/") + c.input + "\"";
        disk.leave = c.room;
        disk.show = std::string(c.input) + ".log";
        const qtest::SmallDiskRun run =
            qtest::runOnSmallDisk(host, host.path(c.folder), disk, {host.path(input), c.code, "2011", "x"});
        const std::string told = std::string(c.what) + "\n" + testing::PrintToString(run.files) + "\n" + run.log;
        for (const std::string& name : c.absent) {
            for (const std::string& file : run.files) EXPECT_NE(file.rfind(name + " ", 0), 0u) << name << ": " << told;
        }
        if (c.report.empty()) {
            const std::string result = std::string(c.code) == "GERICO" ? "esito07.txt " : "a.wri ";
            EXPECT_TRUE(std::any_of(run.files.begin(), run.files.end(), [&](const std::string& f) {
                return f.rfind(result, 0) == 0 && f != result + "0";
            })) << told;
            continue;
        }
        // The report is whole when what the step left, once gone, gave it room; on a disk that
        // has none at all it is there, empty, and claims nothing.
        EXPECT_TRUE(std::any_of(run.files.begin(), run.files.end(), [&](const std::string& f) {
            return f.rfind(std::string(c.input) + ".log ", 0) == 0;
        })) << told;
        EXPECT_EQ(run.shown, c.room == 0 ? std::string() : c.report + "\n\n") << told;
        EXPECT_TRUE(qtest::contains(run.log, c.cause)) << told;
        // Java's exit status is in the log, and judged nothing.
        EXPECT_TRUE(qtest::contains(run.log, " e' terminato con codice di uscita ")) << told;
    }
}

TEST_F(EngineOutputRun, FullDiskForTheReport)
{
    HostTree host;
    host.prepareControlAndGerico();
    QTEST_NEEDS_ROOT("a small disk is mounted in a private mount namespace");
    // The report cannot be written in full: the host finds no WRI file, and no report
    // that claims anything.
    host.makeDirs("in");
    const std::vector<std::string> left = qtest::runOnSmallDisk(
        host, host.path("in"), "64k", "echo body > \"$1/a.tel\"", {host.path("in/a.tel"), "999", "2011", "x"});
    EXPECT_NE(std::find(left.begin(), left.end(), "a.tel 5"), left.end()) << testing::PrintToString(left);
    EXPECT_NE(std::find(left.begin(), left.end(), "a.tel.log 0"), left.end()) << testing::PrintToString(left);
    for (const std::string& file : left) EXPECT_NE(file.rfind("a.wri", 0), 0u) << file;
}

} // namespace
