/*
 * Runs the launcher on small host trees with the GERICO and GERICOAS codes and checks what a run
 * leaves: the outcome beside the source, the failure report, the log and the command line the
 * engine received. Most tests share a fixture that holds a catalogue, a Java and two installed
 * engine folders; tests that change the installation or the catalogue case by case build a new
 * tree per case. The source's content steers the test engine: ordinary text yields an outcome
 * file, NOOUTPUT yields none. Failures still end with exit status 0, so the tests read the report
 * beside the source instead.
 */
#include "HostTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using qtest::HostTree;

// The blanks around the first title are deliberate: the expected messages say "Gerico 2011"
// without them. The 2012 record alone has the type GERICO, which is what the external switch looks
// for; the INTERNI records serve ordinary runs.
const std::string CATALOGUE =
    std::string(qtest::CATALOGUE_HEADER)
    + "GERICO|2011| Gerico 2011 |it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar;lib/none.jar||INTERNI|17|||\n"
      "GERICOAS|2011|GericoAS 2011|it.sose.test.GericoMain|it.sose.SecondAS|%vob%\\lib/gerico.jar||INTERNI|17|||\n"
      "GERICO|2012|Gerico esterno|it.sose.test.GericoMain|it.sose.Ext|lib/gerico.jar||GERICO|17|||\n";

// Google Test builds a new fixture object for every test, so files left by one test never reach
// another. Within a test the tree is shared by successive runs, and loops have to clean up
// themselves.
class GericoRun : public testing::Test
{
protected:
    // The Java version linked here has to match the 17 in the catalogue's JAVA column, since the
    // launcher takes its Java from the record.
    void SetUp() override
    {
        host.enableDebugLog();
        host.linkJava("17");
        host.write("zk/controlli.txt", CATALOGUE);
        host.installGerico("2011");
        host.installGerico("2011as");
    }

    // Returns the full path, as the launcher is to be given it. A second call with the same name
    // replaces the content, which lets a test run one path first without and then with an outcome.
    std::string source(const std::string& name, const std::string& content = "data\n")
    {
        host.write("st/" + name, content);
        return host.path("st/" + name);
    }

    HostTree host;
};

TEST_F(GericoRun, SuccessfulRun)
{
    const std::string src = source("model07.xml");
    // The code is given in lower case with blanks around it: the record must still be found, while
    // the log echoes the text as given. Hence the two spaces on both sides of "gerico" in the
    // expected first line, one from the separator and one from the parameter.
    const HostTree::Run run = host.run({src, " gerico ", "2011", "x"});
    EXPECT_EQ(run.result.exitCode, 0);
    // The test engine writes the arguments it got and then the source's content, so this one
    // comparison shows both that the right program ran and that it read the right file.
    EXPECT_EQ(host.read("st/esito07.txt"), "ESITO it.sose.Second -elabora " + src + "\ndata\n");
    EXPECT_FALSE(host.has("st/Gerico07.txt")) << "the temporary file is removed";
    EXPECT_FALSE(host.has("st/model07.xml.log"));

    const std::string java = host.workPath() + "java/linux/17/bin/java";
    const std::string folder = host.workPath() + "gerico/2011/";
    // The quotes belong to the logged form only. The process itself gets plain arguments, as the
    // recorded argv below shows: -Dfile.encoding=Cp1252 and one class path joined with a colon.
    const std::string arguments = " -mx256m -Dfile.encoding=\"Cp1252\" -cp \"lib/gerico.jar\":\"lib/none.jar\" "
                                  "it.sose.test.GericoMain it.sose.Second -elabora \""
                                  + src + "\"";
    // The text is compared whole up to the end of the log, so an added, missing or reordered line
    // fails the test. The engine's "3 arguments" are those after the main class: it.sose.Second,
    // -elabora and the source.
    const std::string expected = "Parametri : '" + src
                                 + "'  gerico  2011 X\n"
                                   "Avvio del motore di Gerico/GericoAS.\n"
                                   "Anno di riferimento Gerico : 2011\n"
                                   "Avvio creazione oggetto Gerico.\n"
                                   "Individuato percorso di Gerico in '"
                                 + folder
                                 + "'.\n"
                                   "Crea oggetto Java Interno\n"
                                   "Assunto JAVA riportato da catalogo.\n"
                                   "Rilevato JAVA nel percorso : "
                                 + java
                                 + "\n"
                                   "Parametri comando JAVA di Gerico 2011 : "
                                 + arguments
                                 + "\n"
                                   "****************** Inizio Output JAVA Sogei ********************\n"
                                   "\n\n  gerico computing 3 arguments\n  \n\n\n"
                                   "******************* Fine Output JAVA Sogei *********************\n"
                                   "Il comando JAVA di Gerico 2011 e' terminato con codice di uscita 0.\n"
                                   "Cancellazione del file temporaneo '"
                                 + host.path("st/Gerico07.txt")
                                 + "'.\n"
                                   "\n\n**** Logging Terminato *****\n\n";
    // Whatever is logged before the parameters is left out of the comparison. The assertion must
    // come first, because substr throws when the start was not found.
    const size_t start = run.plain.find("Parametri : ");
    ASSERT_NE(start, std::string::npos) << run.plain;
    EXPECT_EQ(run.plain.substr(start), expected);

    const auto records = host.records("gerico");
    ASSERT_EQ(records.size(), 1u);
    // The class path entries are relative, so they resolve only if Java starts inside the engine's
    // own folder.
    EXPECT_EQ(records[0].cwd, host.root() + "/gerico/2011");
    EXPECT_EQ(records[0].argv,
              (std::vector<std::string>{java, "-mx256m", "-Dfile.encoding=Cp1252", "-cp", "lib/gerico.jar:lib/none.jar",
                                        "it.sose.test.GericoMain", "it.sose.Second", "-elabora", src}));
}

TEST_F(GericoRun, GericoAsUsesItsOwnFolder)
{
    const std::string src = source("studio2a.xml");
    const HostTree::Run run = host.run({src, "gericoas", "2011", "x", " --show "});
    EXPECT_TRUE(host.has("st/esito.txt")) << run.plain;
    const auto records = host.records("gerico");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].cwd, host.root() + "/gerico/2011as");
    // Index 4 is the value after -cp: java, -mx256m, -Dfile.encoding and -cp come before it. The
    // record holds %vob%\lib/gerico.jar, and only the part after the placeholder and its backslash
    // may arrive.
    EXPECT_EQ(records[0].argv[4], "lib/gerico.jar") << "the placeholder is removed for the local integration";
}

// Two digits that end the name, extension aside, are carried over to the outcome and the temporary
// file: model07.xml gives esito07.txt. With no such pair (studio2a ends in "2a"), or with nothing
// before it (07.xml), the names carry no number. A name without an extension, model12, follows the
// same rule.
TEST_F(GericoRun, NumberingRule)
{
    struct Case
    {
        const char* name;
        const char* outcome;
        const char* temporary;
    };
    const Case cases[] = {
        {"model07.xml", "esito07.txt", "Gerico07.txt"}, {"model.xml", "esito.txt", "Gerico.txt"},
        {"07.xml", "esito.txt", "Gerico.txt"},          {"studio2a.xml", "esito.txt", "Gerico.txt"},
        {"model12", "esito12.txt", "Gerico12.txt"},
    };
    for (const Case& c : cases) {
        // Three cases expect the same esito.txt, so an outcome left by the previous round could
        // pass for this one's.
        qtest::removeAll(host.path("st"));
        const std::string src = source(c.name);
        const HostTree::Run run = host.run({src, "GERICO", "2011", "x"});
        EXPECT_TRUE(host.has(std::string("st/") + c.outcome)) << c.name << "\n" << run.plain;
        // The log line is needed beside the absence check below, which would also hold if the
        // launcher had looked for a temporary file of another name.
        EXPECT_TRUE(qtest::contains(run.plain, "Cancellazione del file temporaneo '"
                                                   + host.path(std::string("st/") + c.temporary) + "'.\n"))
            << c.name;
        EXPECT_FALSE(host.has(std::string("st/") + c.temporary)) << c.name;
    }
}

TEST_F(GericoRun, FailuresAreReportedBesideTheSource)
{
    struct Case
    {
        const char* name;
        // The source path is put in front of these as parameter 1.
        std::vector<std::string> parameters; // 2 to 5
        // Null when the standard tree is already what the case needs. The lambdas capture nothing,
        // which is what lets them convert to a plain function pointer.
        void (*prepare)(const HostTree&);
        std::string message; // "{W}" stands for the working path
    };
    // The two external cases differ by the record's type. For 2011 only an INTERNI record exists,
    // so the switch finds nothing and the engine is reported as not available; for 2012 the GERICO
    // record is found and then refused on this platform. The switch is accepted in either case of
    // letters.
    const Case cases[] = {
        {"no record",
         {"GERICO", "2013", "x"},
         nullptr,
         "ATTENZIONE\nMotore di Gerico per l'anno 2013 non disponibile!"},
        {"external without record",
         {"GERICO", "2011", "--GERICOEXT"},
         nullptr,
         "ATTENZIONE\nMotore di Gerico per l'anno 2011 non disponibile!"},
        {"external with record",
         {"GERICO", "2012", "--gericoext"},
         nullptr,
         "ATTENZIONE\nE' stato tentato l'utilizzo di Gerico in Modalita' PC Windows in ambiente LINUX!"},
        {"folder missing",
         {"GERICO", "2011", "x"},
         [](const HostTree& h) { qtest::removeAll(h.path("gerico/2011")); },
         "ATTENZIONE\nLa cartella di Gerico '{W}gerico/2011/' non \xC3\xA8 presente!"},
        {"folder is a file",
         {"GERICO", "2011", "x"},
         [](const HostTree& h) {
             // The folder has to go first, as a file cannot be written over a directory.
             qtest::removeAll(h.path("gerico/2011"));
             h.write("gerico/2011", "file");
         },
         "ATTENZIONE\nLa cartella di Gerico '{W}gerico/2011/' non \xC3\xA8 presente!"},
        {"java missing",
         {"GERICO", "2011", "x"},
         [](const HostTree& h) { qtest::removeAll(h.path("java")); },
         "ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire il motore di Gerico 2011!"},
        {"no outcome",
         {"GERICO", "2011", "x"},
         [](const HostTree& h) { h.write("st/model07.xml", "NOOUTPUT\n"); },
         "ATTENZIONE\nIl motore di Gerico 2011 non ha generato il file di esito!"},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.enableDebugLog();
        fresh.linkJava("17");
        fresh.write("zk/controlli.txt", CATALOGUE);
        fresh.installGerico("2011");
        // With the 2012 folder installed, the external case cannot fail merely for want of its
        // folder.
        fresh.installGerico("2012");
        fresh.write("st/model07.xml", "data\n");
        // The outcome of an earlier, successful run may not stand beside this run's report.
        fresh.write("st/esito07.txt", "stale outcome\n");
        // Runs last so that it can undo or overwrite the standard set-up, such as replacing the
        // source's "data" with NOOUTPUT.
        if (c.prepare != nullptr) c.prepare(fresh);
        std::vector<std::string> parameters{fresh.path("st/model07.xml")};
        parameters.insert(parameters.end(), c.parameters.begin(), c.parameters.end());
        const HostTree::Run run = fresh.run(parameters);
        EXPECT_EQ(run.result.exitCode, 0);
        const std::string message = qtest::fill(c.message, "{W}", fresh.workPath());
        EXPECT_EQ(fresh.read("st/model07.xml.log"), message + "\n\n") << c.name;
        // Holds even for the cases without a catalogue record, so the old outcome must go whether
        // or not an engine is found.
        EXPECT_FALSE(fresh.has("st/esito07.txt")) << c.name << ": an earlier outcome stays beside the report";
        // Of the three line ends, the first closes the message's own line and the other two open
        // the closing banner, as in the successful log.
        EXPECT_TRUE(qtest::contains(run.plain, message + "\n\n\n**** Logging")) << c.name << "\n" << run.plain;
        if (std::string(c.name) == "external with record") {
            EXPECT_FALSE(qtest::contains(run.plain, "Individuato percorso")) << "no folder is looked up";
        }
        if (std::string(c.name) == "folder missing") {
            // The path is logged before the folder is checked, so the line appears although the
            // folder is gone.
            EXPECT_TRUE(qtest::contains(run.plain,
                                        "Individuato percorso di Gerico in '" + fresh.workPath() + "gerico/2011/'.\n"));
        }
    }
}

TEST_F(GericoRun, InstallationThatCannotBeEntered)
{
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    // Readable but not searchable: it lists as a folder, and cannot become the current one
    // for root without its override capabilities.
    const std::string src = source("model07.xml");
    chmod(host.path("gerico/2011").c_str(), 0400);
    // The launcher is started directly here, because setpriv has to stand in front of it to drop
    // the two capabilities that let root ignore permission bits.
    qtest::RunOptions options;
    options.cwd = host.root();
    const qtest::RunResult result =
        qtest::runProcess({"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--", host.binary(),
                           src, "GERICO", "2011", "x"},
                          options);
    // Restored before any expectation is checked, so the tree is usable again however the run
    // ended.
    chmod(host.path("gerico/2011").c_str(), 0755);
    // setpriv replaces itself with the launcher and keeps the process id, so the id of the started
    // process also names the launcher's log.
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(host.read("st/model07.xml.log"), "ATTENZIONE\nImpossibile impostare come cartella corrente la cartella "
                                                   + host.workPath() + "gerico/2011/!\n\n");
}

TEST_F(GericoRun, MissingSourceAndTemporaryKeptWithoutOutcome)
{
    const std::string missing = host.path("st/none.xml");
    host.makeDirs("st");
    // none.xml carries no number, so esito.txt is exactly the outcome name this run would use, and
    // the one it would clear had the source existed.
    host.write("st/esito.txt", "earlier\n");
    host.run({missing, "GERICO", "2011", "x"});
    EXPECT_EQ(host.read("st/esito.txt"), "earlier\n") << "a run without its source removes nothing";
    qtest::removeAll(host.path("st/esito.txt"));
    EXPECT_EQ(host.read("st/none.xml.log"), "ATTENZIONE\nIl file di origine per il calcolo degli Studi di Settore '"
                                                + missing + "' non esiste o non e' accessibile!\n\n");

    const std::string src = source("model07.xml", "NOOUTPUT\n");
    // Placed by the test, since the launcher is to remove the temporary file only once an outcome
    // exists.
    host.write("st/Gerico07.txt", "left by the engine\n");
    host.run({src, "GERICO", "2011", "x"});
    EXPECT_TRUE(host.has("st/Gerico07.txt")) << "without an outcome the temporary file stays";
}

TEST_F(GericoRun, StaleOutcomeAndReportNeverMislead)
{
    const std::string src = source("model07.xml", "NOOUTPUT\n");
    host.write("st/esito07.txt", "stale outcome\n");
    HostTree::Run run = host.run({src, "GERICO", "2011", "x"});
    EXPECT_FALSE(host.has("st/esito07.txt"));
    EXPECT_EQ(host.read("st/model07.xml.log"),
              "ATTENZIONE\nIl motore di Gerico 2011 non ha generato il file di esito!\n\n");
    EXPECT_TRUE(qtest::contains(run.plain, "Cancellazione del file '" + host.path("st/esito07.txt")
                                               + "' di un'esecuzione precedente.\n"));

    // Same path, new content: the failure report of the first run is still there when the second
    // one starts, and a success must clear it.
    source("model07.xml", "data\n");
    run = host.run({src, "GERICO", "2011", "x"});
    EXPECT_TRUE(host.has("st/esito07.txt"));
    EXPECT_FALSE(host.has("st/model07.xml.log")) << "the earlier failure report is removed";
}

TEST_F(GericoRun, HostileSourcePath)
{
    // Quotes, a command substitution, backticks and separators would split or run if the path
    // passed through a shell unquoted. The digits before the extension still count, hence
    // esito99.txt.
    const std::string src = source("it's \"a\" $(touch canary);`id`|&99.xml");
    host.run({src, "GERICO", "2011", "x"});
    EXPECT_TRUE(host.has("st/esito99.txt"));
    const auto records = host.records("gerico");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].argv.back(), src);
    // A relative touch would create its file in the current folder, so both the host root and the
    // engine's working folder are checked.
    EXPECT_FALSE(host.has("canary") || host.has("gerico/2011/canary"));
}

// The catalogue record of a Gerico run: the code GERICO in any case (another code holding
// GERICO does not find it), the type INTERNI, and the year exactly as given.
TEST(GericoRecord, CodeTypeAndYear)
{
    const std::string record = "{C}|{Y}|Gerico|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||{T}|17|||\n";
    // Fills the three placeholders from the inside out, so a case varies one column while the rest
    // of the record stays valid.
    const auto of = [&](const std::string& code, const std::string& year, const std::string& type) {
        return qtest::fill(qtest::fill(qtest::fill(record, "{C}", code), "{Y}", year), "{T}", type);
    };
    const std::string missing = "ATTENZIONE\nMotore di Gerico per l'anno {Y} non disponibile!\n\n";
    struct Case
    {
        const char* what;
        std::string catalogue;
        const char* code;
        const char* year;
        bool works;
    };
    // XGERICO is expected to fail with Gerico's own message: a code that merely contains GERICO is
    // still handled as a Gerico request, but does not match the GERICO record.
    const Case cases[] = {
        {"GERICO, type INTERNI", of("GERICO", "2011", "INTERNI"), "GERICO", "2011", true},
        {"lower-case code", of("GERICO", "2011", "INTERNI"), "gerico", "2011", true},
        {"GERICO, type GERICO", of("GERICO", "2011", "GERICO"), "GERICO", "2011", false},
        {"GERICO, an old year", of("GERICO", "2011", "INTERNI"), "GERICO", "2008", false},
        {"another code holding GERICO, the GERICO record", of("GERICO", "2011", "INTERNI"), "XGERICO", "2011", false},
    };
    for (const Case& c : cases) {
        HostTree host;
        host.prepareEveryMode(qtest::catalogue({qtest::SogeiRecord().dcm("X").temp("dgn.tmp"), qtest::gericoRecord()}));
        // Must follow prepareEveryMode, whose catalogue it replaces; the engine and Java set up
        // there stay, so only the record decides whether the run works.
        host.write("zk/controlli.txt", c.catalogue);
        host.write("st/model07.xml", "data\n");
        const HostTree::Run run = host.run({host.path("st/model07.xml"), c.code, c.year, "x"});
        EXPECT_EQ(host.has("st/esito07.txt"), c.works) << c.what << "\n" << run.plain;
        if (c.works) {
            EXPECT_FALSE(host.has("st/model07.xml.log")) << c.what << ": " << host.read("st/model07.xml.log");
            const auto records = host.records("gerico");
            ASSERT_EQ(records.size(), 1u) << c.what;
            EXPECT_EQ(records[0].cwd, host.path("gerico/2011")) << c.what;
        } else {
            // The message names the year that was asked for, 2008 in the old-year case, not the
            // 2011 of the record.
            EXPECT_EQ(host.read("st/model07.xml.log"), qtest::fill(missing, "{Y}", c.year)) << c.what;
        }
    }
}

} // namespace
