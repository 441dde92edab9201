/*
 * Runs the launcher's restore on a small host tree and checks how it copies the master JARs of the
 * latest catalogue year over the staged ones. The set-up fills the master folder, and each test
 * then shapes the staging folder before the run, because its presence decides whether anything is
 * copied at all. The outcome is read in three places: the staged files, the debug log, and the
 * report file, which is written only when a copy fails.
 */
#include "HostTree.h"

#include <gtest/gtest.h>

namespace {

using qtest::HostTree;

// The second field is the year; the highest, 2012, stands in the last record and gives the folder
// zk/2012/.
const char* const CATALOGUE = "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
                              "730|2010|Modello 730|d|w|a.jar||INTERNI|17|||\n"
                              "GERICO|2012|Gerico|g|g|g.jar||GERICO|17|||\n";
const std::string FAILURE =
    "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n";

class RestoreMode : public testing::Test
{
protected:
    void SetUp() override
    {
        host.enableDebugLog();
        host.write("zk/controlli.txt", CATALOGUE);
        // No record names b.jar or c.jar, yet they are expected in the staging folder: what is
        // copied follows the master folder, not the CLASSPATH field.
        for (const char* jar : {"a.jar", "b.jar", "c.jar"}) {
            host.write(std::string("zk/2012/") + jar, std::string("new ") + jar);
            host.write(std::string("zk/2012/") + jar + "_info", "2.0\n");
        }
    }

    HostTree host;
};

TEST_F(RestoreMode, CopiesEveryJarOfTheLatestYear)
{
    host.write("tempterm/zk/2012/a.jar", "old");
    // The staged version is higher than the master's 2.0, so a restore that copied only newer
    // versions would leave this file alone.
    host.write("tempterm/zk/2012/a.jar_info", "9.0\n");
    const HostTree::Run run = host.run({" --restore ", host.path("report.txt")});
    EXPECT_EQ(run.result.exitCode, 0);
    for (const char* jar : {"a.jar", "b.jar", "c.jar"}) {
        EXPECT_EQ(host.read(std::string("tempterm/zk/2012/") + jar), std::string("new ") + jar);
        EXPECT_EQ(host.read(std::string("tempterm/zk/2012/") + jar + "_info"), "2.0\n") << "no version check";
    }
    EXPECT_FALSE(host.has("report.txt")) << "a successful restore writes no report";
    EXPECT_TRUE(qtest::contains(run.plain, "Avvio procedura ripristino dei controlli Sogei.\n"
                                           "Avvio metodo checkJClass.\n"
                                           "Master Folder : '"
                                               + host.workPath()
                                               + "zk/2012/'.\n"
                                                 "Copia del file '"
                                               + host.workPath() + "zk/2012/a.jar' sul file '" + host.workPath()
                                               + "tempterm/zk/2012/a.jar'.\n"))
        << run.plain;

    host.write("report.txt", "kept\n");
    host.run({"--RESTORE", host.path("report.txt")});
    EXPECT_EQ(host.read("report.txt"), "kept\n") << "the report file is left untouched on success";
}

TEST_F(RestoreMode, MissingStagingFolderIsNotNeeded)
{
    const HostTree::Run run = host.run({"--RESTORE", host.path("report.txt")});
    EXPECT_TRUE(qtest::contains(run.plain, "Avvio procedura ripristino dei controlli Sogei.\n"
                                           "Non e' stato eseguito il ripristino perche' la cartella '"
                                               + host.workPath()
                                               + "tempterm/zk/2012/' non esiste e quindi non e' necessario.\n"
                                                 "\n\n**** Logging"))
        << run.plain;
    EXPECT_FALSE(host.has("report.txt"));
    EXPECT_FALSE(host.has("tempterm"));
}

TEST_F(RestoreMode, CopyFailureIsReported)
{
    host.makeDirs("tempterm/zk/2012");
    // A JAR and its _info file are copied as a pair, so one missing _info file fails the restore.
    qtest::removeAll(host.path("zk/2012/b.jar_info"));
    // Longer than the new text, so that a report not cut to size would show the old tail.
    host.write("report.txt", "an old and much longer report\n");
    HostTree::Run run = host.run({"--RESTORE", host.path("report.txt")});
    EXPECT_EQ(host.read("report.txt"), FAILURE);
    EXPECT_TRUE(qtest::contains(run.plain, "Impossibile copiare il file '" + host.workPath()
                                               + "zk/2012/b.jar_info' sul file '" + host.workPath()
                                               + "tempterm/zk/2012/b.jar_info'!\n"
                                                 "Errore durante il ripristino dei JAR!\n\n\n**** Logging"))
        << run.plain;

    run = host.run({"--RESTORE"});
    EXPECT_TRUE(qtest::contains(run.plain, "Errore durante il ripristino dei JAR!\n")) << "without a report path";
    EXPECT_EQ(run.result.out, "");
}

TEST_F(RestoreMode, EmptyCatalogueUsesTheEmptyYear)
{
    // Without records there is no latest year, so the year is empty and the folder becomes zk//,
    // which the system takes as zk/.
    host.write("zk/controlli.txt", "");
    host.write("zk/x.jar", "x");
    host.write("zk/x.jar_info", "1\n");
    // Needed for the copy to happen: a missing staging folder ends the restore early.
    host.makeDirs("tempterm/zk");
    const HostTree::Run run = host.run({"--RESTORE", host.path("report.txt")});
    EXPECT_TRUE(qtest::contains(run.plain, "Master Folder : '" + host.workPath() + "zk//'.\n")) << run.plain;
    EXPECT_EQ(host.read("tempterm/zk/x.jar"), "x") << "the paths are used as they stand";
    EXPECT_FALSE(host.has("report.txt"));
}

} // namespace
