#include "UpdateMode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace updatemode;

// Only the entry that had no local JAR and receives content is reported as new. The failed
// download still reads as up to date in the list; its 404 appears under the detail heading.
TEST_F(UpdateMode, DownloadsThroughTheReferenceCarrier)
{
    server.route("/dl/NEW.JAR", 200, "new jar content");
    server.route("/dl/same.jar", 200, "123456");
    server.route("/dl/empty.jar", 200, "");
    const std::string prefix = server.url() + "/dl/";
    catalogue("x|2011|Modello 770|" + prefix
              + "|NEW.JAR|\n"
                "x|2011|Controllo IVA annuale|"
              + prefix
              + "|missing.jar|\n"
                "x|2011|Same size|"
              + prefix
              + "|same.jar|\n"
                "x|2011|Empty download|"
              + prefix
              + "|empty.jar|\n"
                "x|2011|A title of exactly 25 ch|"
              + prefix + "|same.jar|\n");
    // Six bytes, like the served 123456: the run replaces the content yet reports the module as
    // current, so the verdict does not reveal a change of content alone.
    host.write("tempterm/zk/2011/same.jar", "abcdef");
    const HostTree::Run run = update({"900"});
    EXPECT_EQ(run.result.exitCode, 0);
    // Dots fill the titles up to 26 characters: "Modello 770" has 11 and gets 15 dots, the title
    // of 24 gets 2.
    EXPECT_EQ(host.read("out/upd.txt"), TITLE + "Modello 770..............." + NEW + "Controllo IVA annuale....."
                                            + CURRENT + "Same size................." + CURRENT
                                            + "Empty download............" + CURRENT + "A title of exactly 25 ch.."
                                            + CURRENT + DETAIL + "<Controllo IVA annuale><CODE=\"404\">NOT FOUND\n\n");
    EXPECT_EQ(host.read("tempterm/zk/2011/new.jar"), "new jar content") << "the local name is in lower case";
    EXPECT_EQ(host.read("tempterm/zk/2011/same.jar"), "123456") << "same size, new content";
    EXPECT_FALSE(host.has("tempterm/zk/2011/missing.jar"));
    EXPECT_EQ(qtest::listDir(host.path("out")), std::vector<std::string>{"upd.txt"})
        << "request, result and the header made by this run are gone";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/dl/NEW.JAR");
    EXPECT_TRUE(qtest::contains(run.plain, "Analisi file controlli_online.txt\n"
                                           "Generazione file di richiesta '"
                                               + host.path("out/upd1.xml")
                                               + "'.\n"
                                                 "URL richiesta : "
                                               + prefix
                                               + "NEW.JAR\n"
                                                 "JAR richiesto : "
                                               + host.workPath() + "tempterm/zk/2011/new.jar\n"))
        << run.plain;
}

// The edge of the 26-character column: the title of 25 still gets one dot, while the second, 27
// characters long, is neither cut nor padded, so its verdict follows directly.
TEST_F(UpdateMode, TitlesLongerThanTheColumnStandWhole)
{
    carrier(standInCarrier("200"));
    catalogue("x|2011|A title of exactly 25 cha|u|a.jar|\nx|2011|A title of twenty-six chars|u|b.jar|\n");
    update();
    EXPECT_EQ(host.read("out/upd.txt"),
              TITLE + "A title of exactly 25 cha." + CURRENT + "A title of twenty-six chars" + CURRENT + "\n");
}

// A result is read whole, however long its lines: a failed download gets its detail line
// wherever the result element stands, in the form a short result gives.
TEST_F(UpdateMode, LongResultLinesKeepTheDetailLine)
{
    const std::string message(5000, 'm');
    const std::string padding(4200, ' ');
    const std::vector<std::pair<std::string, std::string>> results = {
        {"<operation-result code=\"404\">Not Found</operation-result>\n", "<CODE=\"404\">NOT FOUND"},
        {"<!-- " + std::string(5000, 'c') + " -->\n<operation-result code=\"404\">Not Found</operation-result>\n",
         "<CODE=\"404\">NOT FOUND"},
        {"<operation-result code=\"404\">" + message + "</operation-result>\n",
         "<CODE=\"404\">" + std::string(5000, 'M')},
        {"<carrier-output>" + padding + "<operation-result code=\"404\">Not Found</operation-result></carrier-output>",
         "<CARRIER-OUTPUT>" + padding + "<CODE=\"404\">NOT FOUND</CARRIER-OUTPUT>"},
        {std::string(70000, 'x') + "\n<operation-result code=\"500\">Server Error</operation-result>\n",
         "<CODE=\"500\">SERVER ERROR"},
    };
    std::string records;
    std::string verdicts;
    std::string details;
    for (size_t i = 0; i < results.size(); ++i) {
        const std::string title = "Modello " + std::to_string(770 + i);
        host.write("results/" + std::to_string(i + 1) + ".xml", results[i].first);
        records += "x|2011|" + title + "|u|m" + std::to_string(i) + ".jar|\n";
        verdicts += title + std::string(26 - title.size(), '.') + CURRENT;
        details += "<" + title + ">" + results[i].second + "\n";
    }
    // The stand-in carrier answers request n with the result the test wrote for it.
    carrier("#!/bin/sh\n"
            "n=$(basename \"$2\" .xml | sed 's/[^0-9]*//g')\n"
            "cp \""
            + host.path("results") + "/$n.xml\" \"${2%.xml}_o.xml\"\n");
    catalogue(records);
    update();
    EXPECT_TRUE(host.read("out/upd.txt") == TITLE + verdicts + DETAIL + details + "\n") << host.read("out/upd.txt");
}

TEST_F(UpdateMode, CarrierWithoutResultSkipsTheEntry)
{
    // The script takes the number 1 from upd1.xml, finds it in the silent list and exits after
    // copying the request but before writing upd1_o.xml. The second entry is answered as usual.
    carrier(standInCarrier("200", "1"));
    catalogue("x|2011|First|u|a.jar|\nx|2011|Second|u|b.jar|\n");
    const HostTree::Run run = update();
    EXPECT_EQ(host.read("out/upd.txt"), TITLE + "Second...................." + CURRENT + "\n");
    EXPECT_TRUE(
        qtest::contains(run.plain, "ATTENZIONE!\nErrore nell'esecuzione del carrier, file di esito non trovato '"
                                       + host.path("out/upd1_o.xml") + "'!\n"));
    EXPECT_TRUE(host.has("out/upd1.xml")) << "the request of a skipped entry stays";
    EXPECT_FALSE(host.has("out/upd2.xml"));
    EXPECT_TRUE(host.has("out/upd2.xml.seen")) << "entries keep their numbers";
}

TEST_F(UpdateMode, HeaderFile)
{
    carrier(standInCarrier("200"));
    catalogue("x|2011|First|u|a.jar|\n");
    // The header leaves carrier-input open because each request continues it with an operation.
    // Its text differs from the header the run writes itself, so the request shows which of the
    // two was used.
    host.write("out/upd.xml", "<?xml version=\"1.0\"?><carrier-input><identifier>host</identifier>");
    update();
    EXPECT_EQ(host.read("out/upd.xml"), "<?xml version=\"1.0\"?><carrier-input><identifier>host</identifier>")
        << "a header of the host product stays";
    EXPECT_EQ(host.read("out/upd1.xml.seen")
                  .rfind("<?xml version=\"1.0\"?><carrier-input><identifier>host</identifier>   <operation>\n", 0),
              0u)
        << "the header is copied byte for byte";

    qtest::removeAll(host.path("out/upd.xml"));
    update();
    EXPECT_FALSE(host.has("out/upd.xml")) << "a header made by this run is removed after a complete run";
    EXPECT_EQ(host.read("out/upd1.xml.seen")
                  .rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<carrier-input xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"",
                         0),
              0u);
    EXPECT_TRUE(qtest::contains(
        host.read("out/upd1.xml.seen"),
        "/2010/03/10/carrier-input_1_0-0.xsd\">\n   <identifier>quorvane-onfly</identifier>\n   <operation>\n"));

    // Without the carrier the run stops with an error after it has created the header, so the
    // removal that ends a complete run does not happen.
    qtest::removeAll(host.path("ozl"));
    update();
    EXPECT_TRUE(host.has("out/upd.xml")) << "after a failure the header made by the run stays";
}

// Each failure must leave its message as the entire report: no title, no entry lines and nothing
// of the old report.
TEST_F(UpdateMode, FailuresStandAloneInTheReport)
{
    struct Case
    {
        const char* name;
        void (*prepare)(const HostTree&);
        std::string message; // "{W}" the working path, "{O}" the report folder
    };
    // The header case links into a folder that does not exist, so the file can be neither read nor
    // created through the link. In the copy case a directory has the header's name: it is present
    // but cannot be copied as a file.
    const Case cases[] = {
        {"no catalogue", [](const HostTree& h) { qtest::removeAll(h.path("zk/controlli_online.txt")); },
         "ATTENZIONE!\nErrore nella lettura del file di catalogo dei controlli Online!\n"},
        {"header", [](const HostTree& h) { symlink(h.path("none/x.xml").c_str(), h.path("out/upd.xml").c_str()); },
         "ATTENZIONE!\nFile di intestazione per l'accesso ad internet '{O}upd.xml' non presente!\n"},
        {"carrier", [](const HostTree& h) { qtest::removeAll(h.path("ozl")); },
         "ATTENZIONE!\nCarrier '{W}ozl/carrier-hat.sh' non presente o non accessibile!\n"},
        {"copy", [](const HostTree& h) { h.makeDirs("out/upd.xml"); },
         "ATTENZIONE!\nErrore nella copia del file '{O}upd.xml' in '{O}upd1.xml' non presente!\n"},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.enableDebugLog();
        fresh.write("ozl/carrier-hat.sh", standInCarrier("200"));
        chmod(fresh.path("ozl/carrier-hat.sh").c_str(), 0755);
        fresh.write("zk/controlli_online.txt", "x|2011|First|u|a.jar|\n");
        fresh.write("out/upd.txt", "old report\n");
        c.prepare(fresh);
        fresh.run({"--update", fresh.path("out/upd.txt")});
        const std::string message =
            qtest::fill(qtest::fill(c.message, "{W}", fresh.workPath()), "{O}", fresh.path("out/"));
        EXPECT_EQ(fresh.read("out/upd.txt"), message + "\n") << c.name;
    }
}

TEST_F(UpdateMode, EmptyCatalogueAndMissingReportPath)
{
    carrier(standInCarrier("200"));
    // Written directly because catalogue() would add the header line. A file of zero bytes is no
    // error, unlike a deleted one: the report is just the title and an empty line.
    host.write("zk/controlli_online.txt", "");
    update();
    EXPECT_EQ(host.read("out/upd.txt"), TITLE + "\n");

    // With no report path there is no report to compare, so the exit code and the log have to show
    // that the run reached the catalogue.
    const HostTree::Run run = host.run({"--UPDATE"});
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_TRUE(qtest::contains(
        run.plain, "Avvio procedura di aggiornamento controlli Sogei.\nAnalisi file controlli_online.txt\n"));
}

TEST_F(UpdateMode, TimeoutFromTheThirdParameter)
{
    carrier(standInCarrier("200"));
    catalogue("x|2011|First|u|a.jar|\n");
    struct Case
    {
        std::vector<std::string> extra;
        const char* timeout;
    };
    // Text that starts with a number other than zero is sent as it stands, leading space and
    // trailing letters included: 30s stays 30s. Empty, zero and non-numeric text gives 10000.
    const Case cases[] = {
        {{"900"}, "900"},
        {{}, "10000"},
        {{""}, "10000"},
        {{"0"}, "10000"},
        {{"abc"}, "10000"},
        {{" 750"}, " 750"},
        {{"30s"}, "30s"},
        {{"-1"}, "-1"},
        // A control character cannot be carried by the request: such a text is no number.
        {{"9\x02"}, "10000"},
        {{"\t750"}, "10000"},
        {{"750\x7f"}, "10000"},
        {{"750\n"}, "10000"},
        // Nor can it carry U+FFFE or U+FFFF; every other byte passes unchanged.
        {{"750\xef\xbf\xbe"}, "10000"},
        {{"750\xef\xbf\xbf"}, "10000"},
        {{"750\xef\xbf\xbd"}, "750\xef\xbf\xbd"},
        {{"750\xe9"}, "750\xe9"},
    };
    for (const Case& c : cases) {
        update(c.extra);
        EXPECT_TRUE(qtest::contains(host.read("out/upd1.xml.seen"), "               <http method=\"POST\" timeout=\""
                                                                        + std::string(c.timeout) + "\">\n"))
            << c.timeout;
    }
}

TEST_F(UpdateMode, ACarrierThatLeftNoResultIsLoggedWithHowItEnded)
{
    struct Case
    {
        const char* script;
        const char* ending;
    };
    // $$ is the script's own process, so the shell itself dies by signal 9 or 11. The last script
    // exists and is executable but its interpreter is not there, so the start fails, which is
    // logged differently from an absent carrier.
    const Case cases[] = {
        {"#!/bin/sh\nexit 3\n", "Il carrier e' terminato con codice di uscita 3.\n"},
        {"#!/bin/sh\nexit 0\n", "Il carrier e' terminato con codice di uscita 0.\n"},
        {"#!/bin/sh\nkill -KILL $$\n", "Il carrier e' terminato per il segnale 9.\n"},
        {"#!/bin/sh\nkill -SEGV $$\n", "Il carrier e' terminato per il segnale 11.\n"},
        {"#!/nonexistent/interpreter\n", "Impossibile avviare il carrier.\n"},
    };
    catalogue("x|2011|First|u|a.jar|\n");
    for (const Case& c : cases) {
        carrier(c.script);
        const HostTree::Run run = update();
        EXPECT_TRUE(
            qtest::contains(run.plain, "ATTENZIONE!\nErrore nell'esecuzione del carrier, file di esito non trovato '"
                                           + host.path("out/upd1_o.xml") + "'!\n" + c.ending))
            << c.script << "\n"
            << run.plain;
        EXPECT_EQ(host.read("out/upd.txt"), TITLE + "\n") << c.script;
    }
}

TEST(UpdateModeResults, AResultLeftByAnEarlierRunIsNeverThisRunsAnswer)
{
    HostTree host;
    host.enableDebugLog();
    // This carrier answers nothing at all.
    host.write("ozl/carrier-hat.sh", "#!/bin/sh\nexit 0\n");
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|2011|First|u|a.jar|\n");
    // The leftover has the name of this run's first result, and its code 200 would count as a
    // verdict. Since the log must still report no result, the run has to clear that name before it
    // looks for an answer.
    host.write("out/upd1_o.xml", "<operation-result code=\"200\">from yesterday</operation-result>\n");
    const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")});
    EXPECT_EQ(host.read("out/upd.txt"), TITLE + "\n") << "no verdict for an entry without an answer";
    EXPECT_TRUE(qtest::contains(run.plain, "file di esito non trovato '" + host.path("out/upd1_o.xml") + "'"))
        << run.plain;
    EXPECT_FALSE(host.has("out/upd1_o.xml"));
}

} // namespace
