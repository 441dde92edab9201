// The catalogue as the runs read it: its form (line ends, a byte-order mark, the header, the
// latest year), records whose year, Java version or class path would lead outside the tree,
// and a catalogue that cannot be read.
#include "HostTree.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::everyModeCatalogue();

class CatalogueRun : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// The catalogues' form: CR LF line ends, a byte-order mark (part of the first field), a
// header whose year field reads "anno" in any case, and the latest year compared as
// upper-cased text.
TEST_F(CatalogueRun, TheCataloguesAreReadAsTheGuideDescribesThem)
{
    // The header and the records without their line ends, which the cases choose.
    const std::string header = std::string(qtest::CATALOGUE_HEADER).substr(0, std::strlen(qtest::CATALOGUE_HEADER) - 1);
    // Drops the last character of the record, its line end, so that a case can add "\r\n" or
    // further text.
    const auto of = [](const std::string& year) {
        const std::string line = qtest::SogeiRecord().year(year).line();
        return line.substr(0, line.size() - 1);
    };
    // The report of a run that finds no usable record for its code: a heading, the message and an
    // empty line.
    const std::string missing = "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n\n";
    struct Case
    {
        const char* what;
        std::string catalogue;
        std::vector<std::string> parameters; // "{R}" stands for the host root
        const char* year;                    // the year whose module is to be staged, "" for none
        std::string report;                  // the Sogei report, "" for a successful run
    };
    // A byte-order mark before the header is harmless because the header is known by its second
    // field. Before the only record it becomes part of the code, so 730 is not found. For the
    // latest year, "a" (0x61) is above "_" (0x5F) as a byte, but its upper case "A" (0x41) is
    // below it, so "2011_" wins. Year 2008 is not in the catalogue, and the run takes the latest
    // one.
    const Case cases[] = {
        {"CR LF line ends", header + "\r\n" + of("2011") + "\r\n", {"{R}/in/a.tel", "730", "2011", "x"}, "2011", ""},
        {"text after the last field",
         header + " notes\n" + of("2011") + "ignored|\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "2011",
         ""},
        {"a byte-order mark before the header",
         "\xef\xbb\xbf" + header + "\n" + of("2011") + "\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "2011",
         ""},
        {"a byte-order mark before the only record",
         "\xef\xbb\xbf" + of("2011") + "\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "",
         missing},
        {"a lower-case header, restored",
         "codice|anno|titolo|dgn|wri|classpath|args|tipo|java|dcm|temp|\n" + of("2011") + "\n",
         {"--RESTORE", "{R}/out/r.txt"},
         "2011",
         ""},
        {"a lower-case header, an old year",
         "codice|anno|titolo|dgn|wri|classpath|args|tipo|java|dcm|temp|\n" + of("2011") + "\n",
         {"{R}/in/a.tel", "730", "2008", "x"},
         "2011",
         ""},
        // "2011a" is the greater as bytes, "2011_" as upper-cased text.
        {"the latest year upper-cased, restored",
         header + "\n" + of("2011a") + "\n" + of("2011_") + "\n",
         {"--RESTORE", "{R}/out/r.txt"},
         "2011_",
         ""},
        {"the latest year upper-cased, an old year",
         header + "\n" + of("2011a") + "\n" + of("2011_") + "\n",
         {"{R}/in/a.tel", "730", "2008", "x"},
         "2011_",
         ""},
    };
    for (const Case& c : cases) {
        // A new tree for each case, since a JAR staged by one case would spoil the check of the
        // staging folders in the next.
        HostTree host;
        prepare(host);
        // Has to come after prepare, which writes a catalogue of its own; the case's text replaces
        // it.
        host.write("zk/controlli.txt", c.catalogue);
        host.write("in/a.tel", "body\n");
        // Both years get a module, so either one could be staged and the test shows which the run
        // chose.
        for (const char* year : {"2011a", "2011_"}) {
            host.installControl(year);
        }
        // The staging folders of all three years exist beforehand, so the folder that ctrl.jar
        // lands in depends on the chosen year and not on which folder was there.
        for (const char* year : {"2011", "2011a", "2011_"}) host.makeDirs(std::string("tempterm/zk/") + year);
        const HostTree::Run run = host.run(host.filled(c.parameters));
        // The two kinds of run report differently: a control leaves its result or its report
        // beside the input file, while a restore writes the named file only when something went
        // wrong.
        const bool control = c.parameters[0] != "--RESTORE";
        if (control) {
            // Result and report exclude each other: a.wri must exist exactly when no report is
            // expected.
            EXPECT_EQ(host.has("in/a.wri"), c.report.empty()) << c.what << "\n" << run.plain;
            EXPECT_EQ(host.has("in/a.tel.log") ? host.read("in/a.tel.log") : "", c.report) << c.what;
        } else {
            EXPECT_FALSE(host.has("out/r.txt")) << c.what << ": " << host.read("out/r.txt");
        }
        // Checks the years that must stay empty as well as the chosen one. With a year of "" none
        // matches, so none of the three folders may hold the JAR.
        for (const char* year : {"2011", "2011a", "2011_"}) {
            EXPECT_EQ(host.has(std::string("tempterm/zk/") + year + "/ctrl.jar"), std::string(year) == c.year)
                << c.what << ": " << year << "\n"
                << run.plain;
        }
    }
}

// 6. A catalogue year or Java version that names another folder makes its record damaged:
// every reader skips it, and --check names its line.
TEST_F(CatalogueRun, CatalogueYearsAndJavaVersionsStayInsideTheTree)
{
    const std::string good = qtest::SogeiRecord().line();
    struct Case
    {
        const char* what;
        std::string catalogue;
        std::vector<std::string> parameters; // "{R}" stands for the host root
        // The file whose content or absence shows how the run ended: the log beside the input, or
        // the file named to a restore.
        const char* report;                  // below the root
        std::string text;                    // its content, "" for a file that must not exist
    };
    const std::string missing = "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n\n";
    // "9/../../../ESC" would win as the latest year, since "9" sorts after "2", so a run for 2008
    // would take it if the record were not skipped. With the record skipped, 2011 is used and no
    // report is written. Where the damaged record is the only one of its code, the report says the
    // module is not available. The literal with the control byte is split because "\x01" would
    // otherwise take the following "11" into its hexadecimal number.
    const Case cases[] = {
        {"a year that wins the fallback",
         good + "730|9/../../../ESC|Fuga|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n",
         {"{R}/in/a.tel", "730", "2008", "x"},
         "in/a.tel.log",
         ""},
        {"a year of \"..\", the only one of its code",
         good + "771|..|Fuga|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n",
         {"{R}/in/a.tel", "771", "2008", "x"},
         "in/a.tel.log",
         missing},
        {"a year with a control byte",
         good
             + "730|20\x01"
               "11|Fuga|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n",
         {"{R}/in/a.tel", "730", "2008", "x"},
         "in/a.tel.log",
         ""},
        {"a Java version outside java/linux/",
         "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|../../OUT|||\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "in/a.tel.log",
         missing},
        {"a Java version \".\"",
         "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|.|||\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "in/a.tel.log",
         missing},
        {"a Gerico Java version outside java/linux/",
         "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|../../OUT|||\n",
         {"{R}/st/model07.xml", "GERICO", "2011", "x"},
         "st/model07.xml.log",
         "ATTENZIONE\nMotore di Gerico per l'anno 2011 non disponibile!\n\n"},
        {"a restore year outside tempterm/zk/",
         good + "730|9/../../ESC|Fuga|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n",
         {"--RESTORE", "{R}/out/r.txt"},
         "out/r.txt",
         ""},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("zk/controlli.txt", c.catalogue);
        host.write("in/a.tel", "body\n");
        // Input of the Gerico case; the other cases leave it alone.
        host.write("st/model07.xml", "data\n");
        // What a record that escapes would reach: a Java of its own, a staging folder there.
        host.write("OUT/bin/java", "#!/bin/sh\ntouch \"$(dirname \"$0\")/../ran\"\n");
        // Without the execute bit the script could not start, and the missing OUT/ran would prove
        // nothing. When it runs it makes that file: OUT/bin/../ran is OUT/ran.
        chmod(host.path("OUT/bin/java").c_str(), 0755);
        // Made empty beforehand, so that a staging into it would be possible and would show in the
        // listing.
        host.makeDirs("ESC");
        host.makeDirs("tempterm/zk/2011");
        std::vector<std::string> parameters;
        for (const std::string& p : c.parameters) parameters.push_back(qtest::fill(p, "{R}", host.root()));
        const HostTree::Run run = host.run(parameters);
        EXPECT_FALSE(host.has("OUT/ran")) << c.what << ": a Java outside java/linux/ ran";
        EXPECT_EQ(qtest::listDir(host.path("ESC")), std::vector<std::string>{}) << c.what;
        // An empty text stands for a file that must not exist, which is more than an empty file.
        if (c.text.empty()) {
            EXPECT_FALSE(host.has(c.report)) << c.what << ": " << host.read(c.report) << run.plain;
        } else {
            EXPECT_EQ(host.read(c.report), c.text) << c.what << "\n" << run.plain;
        }
        // The missing report alone could also mean that the restore did nothing; the staged JAR of
        // 2011 shows that it worked.
        if (parameters[0] == "--RESTORE") {
            EXPECT_TRUE(host.has("tempterm/zk/2011/ctrl.jar")) << c.what << ": the restore did not take 2011";
        }
        // The warning is expected even where the run goes well on the sound record: a damaged
        // record is skipped, but not silently.
        EXPECT_TRUE(
            qtest::contains(run.plain, "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei!"))
            << c.what << "\n"
            << run.plain;

        // Runs on the same tree and catalogue, after the control or restore.
        const HostTree::Run check = host.run({"--check"});
        const size_t line = c.catalogue.find(good) == 0 ? 2 : 1;
        EXPECT_TRUE(qtest::contains(check.result.out, "catalogue line " + std::to_string(line))) << c.what << "\n"
                                                                                                 << check.result.out;
        EXPECT_TRUE(qtest::contains(check.result.out, "its year or Java version names another folder"))
            << c.what << "\n"
            << check.result.out;
    }
}

TEST_F(CatalogueRun, ClassPathEntriesStayInsideTheirFolders)
{
    struct Case
    {
        const char* what;
        std::string entries;
        const char* outside; // a file that staging must not write, below the host root
    };
    // Each outside path is where the entry would land if simply appended to tempterm/zk/2011/.
    // "../../evil.jar" climbs two folders, to tempterm/evil.jar; in "sub/../../../evil.jar" the
    // first ".." only cancels "sub", so it ends at the same place. The NUL case passes an explicit
    // length because a string made from the bare literal would end at the NUL.
    const Case cases[] = {
        {"parent folders", "ctrl.jar;../../evil.jar", "tempterm/evil.jar"},
        {"parent inside", "ctrl.jar;sub/../../../evil.jar", "tempterm/evil.jar"},
        {"absolute", "ctrl.jar;/evil.jar", "tempterm/zk/2011/evil.jar"},
        {"NUL byte", std::string("ctrl.jar;evil.jar\0.jar", 21), "tempterm/zk/2011/evil.jar"},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.prepare(qtest::catalogue({qtest::SogeiRecord().code("EVL").title("Evil").classPath(c.entries)}));
        // Puts a source JAR and its info where the entries would be read from:
        // zk/2011/../../evil.jar is evil.jar at the root. Without them the copy could fail just
        // because the source is missing, and the test would pass for the wrong reason.
        for (const char* place : {"evil.jar", "zk/2011/evil.jar"}) {
            fresh.write(place, "not a module\n");
            fresh.write(std::string(place) + "_info", "9\n");
        }
        fresh.write("in/a.tel", "body\n");
        const HostTree::Run run = fresh.run({fresh.path("in/a.tel"), "EVL", "2011", "x"});
        // The record itself is found, so the report speaks of the copy and not of a module that is
        // not available.
        EXPECT_EQ(fresh.read("in/a.tel.log"),
                  "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n")
            << c.what;
        EXPECT_FALSE(fresh.has(c.outside)) << c.what;
        // The info file is copied on its own, apart from the JAR, so it is checked apart as well.
        EXPECT_FALSE(fresh.has(std::string(c.outside) + "_info")) << c.what;
        EXPECT_TRUE(qtest::contains(run.plain, "Voce di classpath non valida nel catalogo dei Controlli Sogei"))
            << c.what;
        EXPECT_TRUE(qtest::contains(run.plain, "' sul file '" + fresh.workPath() + "tempterm/zk/2011/")) << c.what;
        // A staging that fails ends the run before the Java command is even logged.
        EXPECT_FALSE(qtest::contains(run.plain, "Parametri comando JAVA DGN")) << c.what << ": Java ran";
    }
}

TEST_F(CatalogueRun, UnreadableCatalogue)
{
    HostTree host;
    host.prepareControlAndGerico();
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    host.write("in/a.tel", "body\n");
    chmod(host.path("zk/controlli.txt").c_str(), 0);
    qtest::RunOptions options;
    options.cwd = host.root();
    const qtest::RunResult result =
        qtest::runProcess({"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--", host.binary(),
                           host.path("in/a.tel"), "730", "2011", "x"},
                          options);
    const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    EXPECT_TRUE(qtest::contains(log, "Impossibile accedere al file '" + host.workPath() + "zk/controlli.txt'!\n"))
        << log;
    EXPECT_EQ(host.read("in/a.tel.log"), "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n\n");
}

// A catalogue that cannot be read to its end names no latest year: a year before 2010 does
// not run the latest year read before the failed read, which may not be the latest listed.
TEST_F(CatalogueRun, AReadErrorLeavesTheLatestYearUnknown)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    HostTree host;
    // The module of 2011 in the first block of the catalogue, the latest year 2012 after it.
    std::string filler;
    while (filler.size() < 70000) filler += qtest::SogeiRecord().code("FILL").line();
    host.prepare(qtest::catalogue({qtest::SogeiRecord()}) + filler + qtest::SogeiRecord().year("2012").line());
    host.write("in/a.tel", "body\n");
    const HostTree::Run whole = host.run({host.path("in/a.tel"), "730", "2009", "x"});
    EXPECT_EQ(host.read("in/a.tel.log"), "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei "
                                         "controlli!\n\n")
        << "2012 is the latest year, and its module is not installed\n"
        << whole.plain;

    qtest::RunOptions options;
    options.prefix = qtest::underStrace({"read:error=EIO:when=2"}, {host.path("zk/controlli.txt")});
    // The sanitizers' leak checker cannot work under a tracer.
    options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    const HostTree::Run cut = host.run({host.path("in/a.tel"), "730", "2009", "x"}, options);
    EXPECT_FALSE(host.has("in/a.wri")) << "the module of 2011 ran\n" << cut.plain;
    EXPECT_TRUE(qtest::contains(cut.plain, "Impossibile accedere al file '" + host.workPath()
                                               + "zk/controlli.txt'!\n"
                                                 "Non esiste l'anno corretto per il controllo 730!\n"))
        << cut.plain;
}

} // namespace
