// A relative input path is taken from the folder the launcher started in, although
// the engines run in folders of their own.
#include "HostTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using qtest::HostTree;

// Starts the launcher in a prepared host tree and judges it by what it leaves there: result files,
// recorded Java arguments and log text. The first test goes through host.run with relative inputs
// and clears the records before each case, because it expects exactly one record per run. The
// second starts the launcher from a shell through qtest::runProcess, since the folder it plants
// must carry the launcher's own pid.
const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord(), qtest::gericoRecord()});

class RelativePaths : public testing::Test
{
protected:
    void SetUp() override
    {
        host.prepare(CATALOGUE);
        host.installGerico("2011");
    }

    HostTree host;
};

TEST_F(RelativePaths, InputsAreTakenFromTheStartFolder)
{
    struct Case
    {
        const char* input;
        const char* code;
        const char* content;
        const char* result;
    };
    const Case cases[] = {
        {"in/a.tel", "730", "body\n", "in/a.wri"},
        {"./in/../in/b.tel", "730", "body\n", "in/b.wri"},
        {"st/model07.xml", "GERICO", "data\n", "st/esito07.txt"},
        {"in/c.tel", "730", "WRI:NOTHING\n", "in/c.tel.log"},
        {"st/bad07.xml", "GERICO", "NOOUTPUT\n", "st/bad07.xml.log"},
    };
    for (const Case& c : cases) {
        host.clearRecords();
        host.write(c.input, c.content);
        const HostTree::Run run = host.run({c.input, c.code, "2011", "x"}); // from the host root
        EXPECT_TRUE(host.has(c.result)) << c.input << "\n" << run.plain;
        EXPECT_TRUE(qtest::contains(run.plain, "Parametri : '" + std::string(c.input) + "' " + c.code))
            << "the parameters are logged as given";
        // Java gets the path made absolute, otherwise unchanged.
        const bool gerico = std::string(c.code) == "GERICO";
        // A Gerico run has its input as the last argument, a DGN run as argument 7 counted from
        // zero. For "./in/../in/b.tel" the expected text is the host root followed by
        // "/./in/../in/b.tel", so resolving the dots would fail here.
        const auto records = host.records(gerico ? "gerico" : "dgn");
        ASSERT_EQ(records.size(), 1u) << c.input;
        EXPECT_EQ(gerico ? records[0].argv.back() : records[0].argv[7], host.root() + "/" + c.input);
    }
    EXPECT_FALSE(qtest::exists("/esito07.txt"));
    EXPECT_FALSE(qtest::exists("/esito.txt"));
}

TEST_F(RelativePaths, ARunFolderThatStaysIsNeverReportedAsRemoved)
{
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    host.write("in/a.tel", "x\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"}); // stages the JARs
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8"};
    // A run folder that holds a file and cannot be entered or listed.
    const qtest::RunResult result = qtest::runProcess(
        {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--", "/bin/sh", "-c",
         "mkdir tempterm/zk/2011/$$ && touch tempterm/zk/2011/$$/left && chmod 000 tempterm/zk/2011/$$ "
         "&& exec \"$0\" \"$1\" 730 2011 x",
         host.binary(), host.path("in/a.tel")},
        options);
    const std::string folder = host.workPath() + "tempterm/zk/2011/" + std::to_string(result.pid) + "/";
    const std::string log =
        qtest::withoutStamps(qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log"));
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    chmod(host.path("tempterm/zk/2011/" + std::to_string(result.pid)).c_str(), 0755);
    EXPECT_TRUE(host.has("tempterm/zk/2011/" + std::to_string(result.pid) + "/left"));
    // A folder that cannot be read cannot be held as in use: the run takes it for none of its own.
    EXPECT_TRUE(qtest::contains(log, "Cartella '" + folder + "' non creata da questa esecuzione, lasciata com'e'.\n"))
        << log;
    EXPECT_FALSE(qtest::contains(log, "eliminata.")) << log;
}

} // namespace
