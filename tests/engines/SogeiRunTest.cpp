#include "SogeiRun.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using qtest::HostTree;
using sogeirun::CATALOGUE;

// Written as the log prints it, with quotes; the recorded argv has none. The ../ entries resolve
// because Java starts in the run folder, one level below the staged JARs.
const std::string OPTIONS = "-Xms512M -Xmx1024M -Dfile.encoding=\"Cp1252\" -cp \"../ctrl.jar\":\"../ctrllib.jar\" ";
const std::string START = "****************** Inizio Output JAVA Sogei ********************\n";
const std::string END = "******************* Fine Output JAVA Sogei *********************\n";

// Adds nothing to the base and only gives these tests a suite name of their own. googletest builds
// a new fixture object for each test.
class SogeiRun : public sogeirun::Tree
{
};

TEST_F(SogeiRun, SuccessfulControl)
{
    // DGN is to leave one temporary file, print two lines and use the second JAR; WRI leaves
    // another temporary file. Both names must turn up later in the cleanup lines of the log.
    const std::string tel = telematic("a.tel", "DGN:TEMP dgn.tmp\nWRI:TEMP wri.tmp\nDGN:PRINT 2\nDGN:NEEDLIB\nbody\n");
    const std::string base = host.path("in/a");
    const HostTree::Run run = host.run({tel, "730", "2011", "x"});
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(host.read("in/a.wri"), "WRI [-mode] [full]\nDGN args=3\nLIB-OK\n" + host.read("in/a.tel"));
    EXPECT_FALSE(host.has("in/a.dgn"));
    EXPECT_FALSE(host.has("in/a.dcm"));
    EXPECT_FALSE(host.has("in/a.tel.log"));
    // An exact listing, so a leftover run folder, named after the process id, would fail it as an
    // extra entry.
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")),
              (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info", "ctrllib.jar", "ctrllib.jar_info"}))
        << "staged JARs stay, the run folder is gone";
    EXPECT_EQ(host.read("tempterm/zk/2011/ctrl.jar"), host.read("zk/2011/ctrl.jar"));

    const std::string staging = host.workPath() + "tempterm/zk/2011/";
    const std::string java = host.workPath() + "java/linux/17/bin/java";
    // The expected log is one exact string, so a changed word, blank or order of steps in the
    // launcher breaks it. Java's output appears between the frame lines indented by two blanks,
    // and a step that prints nothing, like WRI here, still leaves one indented empty line.
    const std::string expected =
        "Avvio del motore dei Controlli Sogei.\n"
        "Crea oggetto Java Interno\n"
        "Assunto JAVA riportato da catalogo.\n"
        "Avvio metodo checkJClass.\n"
        "Procedura di controllo copia JAR\n"
        "Il file '"
        + staging
        + "ctrl.jar' non esiste!\n"
          "Il file '"
        + staging
        + "ctrl.jar_info' non esiste!\n"
          "Avviata copia JAR_INFO.\n"
          "Avviata copia JAR.\n"
          "Procedura di controllo copia JAR\n"
          "Il file '"
        + staging
        + "ctrllib.jar' non esiste!\n"
          "Il file '"
        + staging
        + "ctrllib.jar_info' non esiste!\n"
          "Avviata copia JAR_INFO.\n"
          "Avviata copia JAR.\n"
          "Rilevato JAVA nel percorso : "
        + java
        + "\n"
          "Parametri comando JAVA DGN : "
        + OPTIONS + "it.sogei.test.Dgn \"" + tel + "\" \"" + base + ".dgn\" \"" + base + ".dcm\"\n" + START
        + "\n\n  DGN line 1\n  DGN line 2\n  LIB-OK\n  \n\n\n" + END
        + "Il comando JAVA DGN e' terminato con codice di uscita 0.\n" + "Parametri comando JAVA WRI : " + OPTIONS
        + "it.sogei.test.Wri \"" + base + ".dgn\" -mode full\n" + START + "\n\n  \n\n\n" + END
        + "Il comando JAVA WRI e' terminato con codice di uscita 0.\n" + "Cancellazione del file DGN '" + base
        + ".dgn'.\n"
          "Cancellazione del file DCM '"
        + base
        + ".dcm'.\n"
          "Pulizia cartella temporanea - eliminato file '"
        + runFolder(run)
        + "dgn.tmp'.\n"
          "Pulizia cartella temporanea - eliminato file '"
        + runFolder(run)
        + "wri.tmp'.\n"
          "Cartella '"
        + runFolder(run)
        + "' eliminata.\n"
          "\n\n**** Logging Terminato *****\n\n";
    // Whatever is logged before the engine starts is cut off; from there to the closing line
    // everything must match. The ASSERT matters because substr throws when start is npos.
    const size_t start = run.plain.find("Avvio del motore dei Controlli Sogei.\n");
    ASSERT_NE(start, std::string::npos) << run.plain;
    EXPECT_EQ(run.plain.substr(start), expected);

    const auto dgn = host.records("dgn");
    ASSERT_EQ(dgn.size(), 1u);
    EXPECT_EQ(dgn[0].cwd, host.root() + "/tempterm/zk/2011/" + std::to_string(run.result.pid));
    // The quotes of the logged command are gone here: -Dfile.encoding="Cp1252" arrives as
    // -Dfile.encoding=Cp1252, and the two class-path entries as one argument.
    EXPECT_EQ(dgn[0].argv, (std::vector<std::string>{java, "-Xms512M", "-Xmx1024M", "-Dfile.encoding=Cp1252", "-cp",
                                                     "../ctrl.jar:../ctrllib.jar", "it.sogei.test.Dgn", tel,
                                                     base + ".dgn", base + ".dcm"}));
    const auto wri = host.records("wri");
    ASSERT_EQ(wri.size(), 1u);
    // The catalogue's "-mode full" is split at the blank into two arguments, so the last one is
    // "full" and not the whole text.
    EXPECT_EQ(wri[0].argv.back(), "full");
}

TEST_F(SogeiRun, SecondRunStagesNothingAndWithoutDcm)
{
    const std::string tel = telematic("b.tel", "body\n");
    // Only stages the JARs and their version files. Its result is dropped, so the checks below see
    // the log of the second run alone.
    host.run({tel, "770", "2011", "x"});
    const HostTree::Run run = host.run({tel, "770", "2011", "x"});
    EXPECT_TRUE(host.has("in/b.wri"));
    EXPECT_FALSE(qtest::contains(run.plain, "Avviata copia")) << "everything is current";
    EXPECT_TRUE(qtest::contains(run.plain, "rilevata versione 1.0\n"));
    // The line break right after the .dgn path is what proves that no third argument follows.
    EXPECT_TRUE(qtest::contains(run.plain, "it.sogei.test.Dgn \"" + tel + "\" \"" + host.path("in/b.dgn") + "\"\n"))
        << "no DCM file is asked for";
    EXPECT_TRUE(qtest::contains(run.plain, "it.sogei.test.Wri \"" + host.path("in/b.dgn") + "\" \n"))
        << "empty WRI arguments leave a trailing blank";
    // The deletion line for the .dcm path is logged even though this code never asked for such a
    // file.
    EXPECT_TRUE(qtest::contains(run.plain, "Cancellazione del file DCM '" + host.path("in/b.dcm") + "'.\n"));
}

TEST_F(SogeiRun, FailuresAreReportedBesideTheTelematicFile)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::string> extra; // parameters 2 to 4
        // A plain function pointer: the lambdas below may not capture, and get the tree as their
        // parameter. Null means the standard tree is left as it is.
        void (*prepare)(const HostTree&);
        std::string message; // "{W}" stands for the working path
    };
    // The cases fail at successive steps of a run: parameters, catalogue, staging, Java lookup,
    // DGN, WRI. The blanks around --entratel are deliberate, as the option must be recognised
    // despite them.
    const Case cases[] = {
        {"entratel", "x\n", {"730", "2011", " --entratel "}, nullptr, "ATTENZIONE\nEntratel non risulta installato!"},
        {"no record",
         "x\n",
         {"999", "2011", "x"},
         nullptr,
         "ATTENZIONE\nModulo di Controllo Integrato non disponibile!"},
        {"staging folder",
         "x\n",
         {"730", "2011", "x"},
         [](const HostTree& h) { h.write("tempterm", "a file where a folder should be"); },
         "ATTENZIONE\nImpossibile creare sul server la cartella '{W}tempterm/zk/2011/'!"},
        {"staging copy",
         "x\n",
         {"730", "2011", "x"},
         [](const HostTree& h) { qtest::removeAll(h.path("zk/2011/ctrllib.jar_info")); },
         "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!"},
        {"java missing",
         "x\n",
         {"730", "2011", "x"},
         [](const HostTree& h) { qtest::removeAll(h.path("java")); },
         "ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire i controlli SOGEI!"},
        {"java dangling",
         "x\n",
         {"730", "2011", "x"},
         [](const HostTree& h) {
             // The file has to go first, since symlink fails on a name that exists. The new link
             // has an entry in bin/ but no target, so finding the name alone must not count as
             // finding Java.
             qtest::removeAll(h.path("java/linux/17/bin/java"));
             symlink("/no/such/java", h.path("java/linux/17/bin/java").c_str());
         },
         "ATTENZIONE\nImpossibile determinare il motore di JAVA, impossibile eseguire i controlli SOGEI!"},
        {"no dgn",
         "DGN:NOTHING\n",
         {"730", "2011", "x"},
         nullptr,
         "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!"},
        {"no wri",
         "WRI:NOTHING\n",
         {"730", "2011", "x"},
         nullptr,
         "ATTENZIONE\nIl comando di generazione del file WRI e' fallito, non ha prodotto alcun file!"},
    };
    for (const Case& c : cases) {
        // A tree for each case, so that a removed Java folder or JARs staged by one case cannot
        // change the outcome of the next.
        HostTree fresh;
        fresh.prepare(CATALOGUE);
        if (c.prepare != nullptr) c.prepare(fresh);
        fresh.write("in/a.tel", c.content);
        // Outputs of an earlier, successful run: none may stand beside this run's report.
        for (const char* output : {"in/a.wri", "in/a.dgn", "in/a.dcm"}) fresh.write(output, "stale\n");
        std::vector<std::string> parameters{fresh.path("in/a.tel")};
        parameters.insert(parameters.end(), c.extra.begin(), c.extra.end());
        const HostTree::Run run = fresh.run(parameters);
        // The exit code is 0 on failure too; the report file is what tells the caller that the run
        // went wrong.
        EXPECT_EQ(run.result.exitCode, 0);
        const std::string message = qtest::fill(c.message, "{W}", fresh.workPath());
        // The report ends the message with an empty line, while the log line checked next has a
        // single line break.
        EXPECT_EQ(fresh.read("in/a.tel.log"), message + "\n\n") << c.name;
        EXPECT_TRUE(qtest::contains(run.plain, message + "\n")) << c.name << "\n" << run.plain;
        // Holds for the cases that end before staging as well, so the old .wri must be removed on
        // those paths too.
        EXPECT_FALSE(fresh.has("in/a.wri")) << c.name;
        for (const char* output : {"in/a.dgn", "in/a.dcm"}) {
            // Only the WRI failure leaves a DGN and DCM file: those of this run.
            EXPECT_EQ(fresh.has(output), std::string(c.name) == "no wri") << c.name << ": " << output;
            if (fresh.has(output)) {
                // Existence alone would not tell this run's files from the ones planted above, so
                // the content is compared.
                EXPECT_NE(fresh.read(output), "stale\n") << c.name << ": " << output;
            }
        }
        if (std::string(c.name) == "no wri") {
            EXPECT_TRUE(fresh.has("in/a.dgn")) << "the DGN file stays after a WRI failure";
            EXPECT_TRUE(qtest::contains(run.plain, "Errore nella generazione del file WRI '" + fresh.path("in/a.wri")
                                                       + "', per maggiori dettagli provare a lanciare il comando JAVA "
                                                         "direttamente da shell.\n"));
        }
        // The capital C counts: it matches the log lines on the run folder's removal, not messages
        // that say "la cartella" in mid-sentence.
        if (std::string(c.name) == "entratel") {
            EXPECT_FALSE(qtest::contains(run.plain, "Cartella '")) << "no folder is touched for Entratel";
        }
    }
}

TEST_F(SogeiRun, MissingTelematicFile)
{
    const std::string tel = host.path("in/none.tel");
    // The telematic file is absent on purpose, but its folder must exist to hold the report.
    host.makeDirs("in");
    for (const char* output : {"in/none.wri", "in/none.dgn", "in/none.dcm"}) host.write(output, "earlier\n");
    const HostTree::Run run = host.run({tel, "730", "2011", "x"});
    for (const char* output : {"in/none.wri", "in/none.dgn", "in/none.dcm"}) {
        EXPECT_EQ(host.read(output), "earlier\n") << output << ": a run without its input removes nothing";
    }
    const std::string message = "ATTENZIONE\nIl file telematico '" + tel + "' non esiste o non e' accessibile!";
    EXPECT_EQ(host.read("in/none.tel.log"), message + "\n\n");
    // No run folder was made, and the log says so.
    EXPECT_TRUE(qtest::contains(run.plain, message + "\nNessuna cartella di lavoro creata da questa esecuzione.\n"))
        << run.plain;
    // In a successful run this line comes right after the engine's start line, so its absence
    // shows that the run stopped before the catalogue and Java.
    EXPECT_FALSE(qtest::contains(run.plain, "Crea oggetto Java")) << "nothing else is looked at";
}
TEST_F(SogeiRun, TelematicFileWithoutExtension)
{
    // Outputs replace the extension, or are appended when there is none, while the report always
    // adds .log to the full name: a.tel gives a.wri and a.tel.log, b gives b.wri and b.log.
    const std::string tel = telematic("a", "body\n");
    host.run({tel, "730", "2011", "x"});
    EXPECT_TRUE(host.has("in/a.wri"));
    telematic("b", "WRI:NOTHING\n");
    host.run({host.path("in/b"), "730", "2011", "x"});
    EXPECT_TRUE(host.has("in/b.log"));
    EXPECT_TRUE(host.has("in/b.dgn"));
}

TEST_F(SogeiRun, OldYearUsesTheLatestYear)
{
    const std::string tel = telematic("a.tel", "body\n");
    // 2008 has no record of its own, so the one for 2011 is used, and its year also names the
    // staging folder: tempterm/zk/2011, not 2008.
    const HostTree::Run run = host.run({tel, "730", "2008", "x"});
    EXPECT_TRUE(host.has("in/a.wri")) << run.plain;
    EXPECT_TRUE(host.has("tempterm/zk/2011/ctrl.jar"));
    EXPECT_FALSE(host.has("tempterm/zk/2008"));
}

TEST_F(SogeiRun, HostilePathReachesJavaAsOneArgument)
{
    // Blanks, both kinds of quotes, command substitutions and shell operators in one name. Had a
    // shell expanded the path, a touch would have left a canary file.
    const std::string name = "my file 'q' \"d\" $(touch canary) `touch canary2`;x|y&z.tel";
    const std::string tel = telematic(name, "body\n");
    const HostTree::Run run = host.run({tel, "730", "2011", "x"});
    const std::string stem = tel.substr(0, tel.size() - 4);
    EXPECT_TRUE(host.has("in/" + name.substr(0, name.size() - 4) + ".wri")) << run.plain;
    const auto dgn = host.records("dgn");
    ASSERT_EQ(dgn.size(), 1u);
    // Index 0 is java, 1 to 3 the JVM options, 4 and 5 -cp and its value, 6 the class; the
    // telematic path is therefore 7 and the .dgn path 8.
    EXPECT_EQ(dgn[0].argv[7], tel);
    EXPECT_EQ(dgn[0].argv[8], stem + ".dgn");
    EXPECT_FALSE(qtest::exists(host.path("canary")) || qtest::exists(host.path("canary2")));
    // The run folder is removed only when empty, so a canary made there would have kept it and
    // would be found.
    EXPECT_FALSE(qtest::exists(dgn[0].cwd + "/canary"));
}

TEST_F(SogeiRun, OutputsOfAnEarlierRunNeverPassForThisOne)
{
    const std::string tel = telematic("a.tel", "WRI:NOTHING\n");
    // Three runs share this tree. In the first, WRI produces nothing, and a check that merely
    // looked for a .wri file would take this old one for success.
    host.write("in/a.wri", "stale wri\n");
    host.write("in/a.dgn", "stale dgn\n");
    HostTree::Run run = host.run({tel, "730", "2011", "x"});
    EXPECT_FALSE(host.has("in/a.wri"));
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nIl comando di generazione del file WRI e' fallito, non ha prodotto alcun file!\n\n");
    EXPECT_TRUE(qtest::contains(run.plain, "Cancellazione del file '" + host.path("in/a.wri")
                                               + "' di un'esecuzione precedente.\n"));

    // Same path, new script: now DGN produces nothing, and the old .dgn must not be handed on to
    // WRI.
    telematic("a.tel", "DGN:NOTHING\n");
    host.write("in/a.dgn", "stale dgn\n");
    run = host.run({tel, "730", "2011", "x"});
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n");

    telematic("a.tel", "good\n");
    run = host.run({tel, "730", "2011", "x"});
    EXPECT_TRUE(host.has("in/a.wri"));
    EXPECT_FALSE(host.has("in/a.tel.log")) << "the report of the failed run is removed";
}
TEST_F(SogeiRun, RelativeCodeKeepsItsBlanks)
{
    const std::string tel = telematic("a.tel", "x\n");
    // The code is looked up with its blanks, so " 730 " matches no record and ends like the
    // unknown code 999, although 730 itself is in the catalogue.
    const HostTree::Run run = host.run({tel, " 730 ", "2011", "x"});
    EXPECT_EQ(host.read("in/a.tel.log"), "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n\n");
    // The engine did start, so the refusal comes from the catalogue lookup and not from an earlier
    // check of the parameters.
    EXPECT_TRUE(qtest::contains(run.plain, "Avvio del motore dei Controlli Sogei.\n"));
}

} // namespace
