/*
 * Runs the launcher's restore option on temporary host trees and checks what it leaves in the
 * staging folder, the report and the log. The latest year in the catalogue selects both the master
 * folder `zk/<year>/` and the staging folder `tempterm/zk/<year>/`, and JARs are copied from the
 * first to the second. Three endings are told apart: a completed copy, a restore that has nothing
 * to do, and a failure. Only a failure writes the report, so its absence alone does not prove that
 * anything was copied. The tests therefore also compare file contents and log text.
 */
#include "HostTree.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using qtest::HostTree;

// The records carry the years 2010 and 2012, so the restore works on `zk/2012/`. Their class paths
// do not match the JARs the fixture puts there: g.jar is missing and b.jar and c.jar are in no
// record, yet the restore succeeds, so the folder's listing decides what is copied.
const std::string CATALOGUE = qtest::catalogue(
    {qtest::SogeiRecord().year("2010").dgn("d").wri("w").classPath("a.jar"),
     qtest::SogeiRecord().code("GERICO").year("2012").title("Gerico").dgn("g").wri("g").classPath("g.jar").type(
         "GERICO")});
// Compared with the whole report, so any text before or after it fails the test.
const std::string FAILURE =
    "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n";

// GoogleTest builds a new fixture for each test, so what one test stages or deletes does not reach
// the next.
class RestoreMode : public testing::Test
{
protected:
    void SetUp() override
    {
        host.enableDebugLog();
        host.write("zk/controlli.txt", CATALOGUE);
        for (const char* jar : {"a.jar", "b.jar", "c.jar"}) {
            // Each JAR's content holds its own name, so a copy under the wrong name or a stale
            // staged file shows up.
            host.write(std::string("zk/2012/") + jar, std::string("new ") + jar);
            host.write(std::string("zk/2012/") + jar + "_info", "2.0\n");
        }
    }

    HostTree host;
};

TEST_F(RestoreMode, CopiesEveryJarOfTheLatestYear)
{
    // The staged copy claims version 9.0 against the master's 2.0 and must still be replaced;
    // b.jar and c.jar are not staged yet, which covers new files too.
    host.write("tempterm/zk/2012/a.jar", "old");
    host.write("tempterm/zk/2012/a.jar_info", "9.0\n");
    // Lower case with blanks around it here, plain upper case in the second run below: both must
    // start the restore.
    const HostTree::Run run = host.run({" --restore ", host.path("report.txt")});
    EXPECT_EQ(run.result.exitCode, 0);
    for (const char* jar : {"a.jar", "b.jar", "c.jar"}) {
        EXPECT_EQ(host.read(std::string("tempterm/zk/2012/") + jar), std::string("new ") + jar);
        EXPECT_EQ(host.read(std::string("tempterm/zk/2012/") + jar + "_info"), "2.0\n") << "no version check";
    }
    EXPECT_FALSE(host.has("report.txt")) << "a successful restore writes no report";
    // One unbroken stretch of log, so it also fixes the order: the master folder is named first
    // and a.jar is the first copy after it.
    EXPECT_TRUE(qtest::contains(run.plain, "Avvio procedura ripristino dei controlli Sogei.\n"
                                           "Avvio metodo checkJClass.\n"
                                           "Master Folder : '"
                                               + host.workPath()
                                               + "zk/2012/'.\n"
                                                 "Copia del file '"
                                               + host.workPath() + "zk/2012/a.jar' sul file '" + host.workPath()
                                               + "tempterm/zk/2012/a.jar'.\n"))
        << run.plain;

    // The first run showed that no report is created; an existing one shows that it is not emptied
    // or removed either.
    host.write("report.txt", "kept\n");
    host.run({"--RESTORE", host.path("report.txt")});
    EXPECT_EQ(host.read("report.txt"), "kept\n") << "the report file is left untouched on success";
}

TEST_F(RestoreMode, MissingStagingFolderIsNotNeeded)
{
    const HostTree::Run run = host.run({"--RESTORE", host.path("report.txt")});
    // Running on to the log's closing lines, the text leaves no room for a copy or an error after
    // the message.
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
    // Without the staging folder the run would end as not necessary and never reach the copy.
    host.makeDirs("tempterm/zk/2012");
    // b.jar itself stays, so the copy that fails is the one of its info file.
    qtest::removeAll(host.path("zk/2012/b.jar_info"));
    host.write("report.txt", "an old and much longer report\n");
    HostTree::Run run = host.run({"--RESTORE", host.path("report.txt")});
    EXPECT_EQ(host.read("report.txt"), FAILURE);
    EXPECT_TRUE(qtest::contains(run.plain, "Impossibile copiare il file '" + host.workPath()
                                               + "zk/2012/b.jar_info' sul file '" + host.workPath()
                                               + "tempterm/zk/2012/b.jar_info'!\n"
                                                 "Errore durante il ripristino dei JAR!\n\n\n**** Logging"))
        << run.plain;

    // With no report to write to, the failure shows in the log and standard output stays empty.
    run = host.run({"--RESTORE"});
    EXPECT_TRUE(qtest::contains(run.plain, "Errore durante il ripristino dei JAR!\n")) << "without a report path";
    EXPECT_EQ(run.result.out, "");
}

TEST_F(RestoreMode, EmptyCatalogueUsesTheEmptyYear)
{
    // No record gives an empty year, so `zk/` + year + `/` becomes `zk//`, which the system
    // resolves to `zk/`. In the same way x.jar lands directly in `tempterm/zk/`.
    host.write("zk/controlli.txt", "");
    host.write("zk/x.jar", "x");
    host.write("zk/x.jar_info", "1\n");
    host.makeDirs("tempterm/zk");
    const HostTree::Run run = host.run({"--RESTORE", host.path("report.txt")});
    EXPECT_TRUE(qtest::contains(run.plain, "Master Folder : '" + host.workPath() + "zk//'.\n")) << run.plain;
    EXPECT_EQ(host.read("tempterm/zk/x.jar"), "x") << "the paths are used as they stand";
    EXPECT_FALSE(host.has("report.txt"));
}

TEST_F(RestoreMode, AFolderOrCatalogueThatCannotBeReadIsAFailedRestore)
{
    // A failing system call of the launcher at the master folder, the catalogue or the
    // staging folder, or a file where a folder should be. Only a master folder or a
    // catalogue that is not there (ENOENT) restores nothing with success.
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    // FAILED writes the report and logs the error, RESTORED stages the new files, NOTHING does
    // neither.
    enum Outcome { FAILED, RESTORED, NOTHING };
    struct Case
    {
        const char* what;
        void (*prepare)(const HostTree&);
        const char* path; // below the working path, where the injection applies
        // In strace's form: the named call fails with the given error at its when-th match. With
        // `getdents64` and `when=2` the first batch of names has already been read, and the call
        // that would have told the end of the listing fails. Empty means no strace.
        const char* injection;
        Outcome outcome;
    };
    const Case cases[] = {
        {"no fault", nullptr, "", "", RESTORED},
        {"listing fails at once", nullptr, "zk/2012/", "getdents64:error=EIO:when=1", FAILED},
        {"listing fails part way", nullptr, "zk/2012/", "getdents64:error=EIO:when=2", FAILED},
        {"master folder cannot be opened, EIO", nullptr, "zk/2012/", "openat:error=EIO:when=1", FAILED},
        {"master folder cannot be opened, EACCES", nullptr, "zk/2012/", "openat:error=EACCES:when=1", FAILED},
        {"master folder is a file",
         [](const HostTree& h) {
             // The folder has to go first, as a file cannot be written over it.
             qtest::removeAll(h.path("zk/2012"));
             h.write("zk/2012", "a file where a folder should be");
         },
         "", "", FAILED},
        {"master folder not there, ENOENT", nullptr, "zk/2012/", "openat:error=ENOENT:when=1", NOTHING},
        {"master folder absent", [](const HostTree& h) { qtest::removeAll(h.path("zk/2012")); }, "", "", NOTHING},
        {"catalogue cannot be opened", nullptr, "zk/controlli.txt", "openat:error=EIO:when=1", FAILED},
        {"catalogue cannot be read", nullptr, "zk/controlli.txt", "read:error=EIO:when=1", FAILED},
        {"catalogue is a folder",
         [](const HostTree& h) {
             qtest::removeAll(h.path("zk/controlli.txt"));
             h.makeDirs("zk/controlli.txt");
         },
         "", "", FAILED},
        {"catalogue not there, ENOENT", nullptr, "zk/controlli.txt", "openat:error=ENOENT:when=1", NOTHING},
        {"staging folder cannot be opened", nullptr, "tempterm/zk/2012/", "openat:error=EIO:when=1", FAILED},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        fresh.enableDebugLog();
        fresh.write("zk/controlli.txt", CATALOGUE);
        for (const char* jar : {"a.jar", "b.jar"}) {
            fresh.write(std::string("zk/2012/") + jar, std::string("new ") + jar);
            fresh.write(std::string("zk/2012/") + jar + "_info", "2.0\n");
        }
        fresh.write("tempterm/zk/2012/a.jar", "old");
        fresh.write("tempterm/zk/2012/a.jar_info", "9.0\n");
        if (c.prepare != nullptr) c.prepare(fresh);
        qtest::RunOptions options;
        // The path filter limits the fault to calls on that one file or folder, so the launcher's
        // other calls go through.
        if (*c.injection != '\0') options.prefix = qtest::underStrace({c.injection}, {fresh.workPath() + c.path});
        const HostTree::Run run = fresh.run({"--RESTORE", fresh.path("report.txt")}, options);
        ASSERT_TRUE(run.logExists) << c.what << ": " << run.result.err;
        const bool failed = c.outcome == FAILED;
        EXPECT_EQ(fresh.has("report.txt"), failed) << c.what << "\n" << run.plain;
        if (failed) {
            EXPECT_EQ(fresh.read("report.txt"), FAILURE) << c.what;
        }
        EXPECT_EQ(qtest::contains(run.plain, "Errore durante il ripristino dei JAR!\n"), failed) << c.what;
        // FAILED and NOTHING both leave "old"; the report and log checks above tell them apart.
        EXPECT_EQ(fresh.read("tempterm/zk/2012/a.jar"), c.outcome == RESTORED ? "new a.jar" : "old") << c.what;
        // Only a.jar was staged beforehand, so b.jar can be there only if this run copied it.
        EXPECT_EQ(fresh.has("tempterm/zk/2012/b.jar"), c.outcome == RESTORED)
            << c.what << ": nothing is copied from a listing that did not end";
    }
}

// The restore copies every `*.jar` of the latest year (the name as written: "X.JAR" is no
// such name), each followed by its info file, and nothing else of the master folder.
TEST_F(RestoreMode, CopiesEveryJarAndNothingElse)
{
    // A tree of its own, with the fixture module installed for 2011.
    HostTree tree;
    tree.prepareEveryMode(qtest::catalogue({qtest::SogeiRecord().dcm("X").temp("dgn.tmp"), qtest::gericoRecord()}));
    tree.write("zk/2011/UPPER.JAR", "upper\n");
    tree.write("zk/2011/UPPER.JAR_info", "3.0\n");
    tree.write("zk/2011/readme.txt", "notes\n");
    tree.write("zk/2011/ctrl.jar.bak", "old\n");
    // Created empty, so every name listed afterwards was put there by this run.
    tree.makeDirs("tempterm/zk/2011");
    const HostTree::Run run = tree.run({"--RESTORE", tree.path("out/r.txt")});
    EXPECT_FALSE(tree.has("out/r.txt")) << tree.read("out/r.txt") << run.plain;
    std::vector<std::string> staged = qtest::listDir(tree.path("tempterm/zk/2011"));
    std::sort(staged.begin(), staged.end());
    EXPECT_EQ(staged, (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info", "ctrllib.jar", "ctrllib.jar_info"}))
        << run.plain;
}

} // namespace
