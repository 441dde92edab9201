/*
 * Runs the JAR staging against a temporary tree of master and staging folders and checks what is
 * copied, what is logged and what a failure carries. The fixture builds both folders under one
 * temporary directory. Tests plant files in the pair, call a single copy, the class-path form or
 * the whole-folder form, then read the staged files back. Log text is checked through captured
 * stdout, so the Italian messages are part of what is tested. Where file modes or parallel runs
 * matter, the work happens in forked children, which report through their exit status.
 */
#include "staging/CJarStaging.h"

#include "base/CEventLog.h"
#include "base/CWriteAccess.h"
#include "catalogue/CCatalogoControlli.h"

#include "TestSupport.h"

#include <cerrno>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test gets its own fixture object, so no staged file carries over from one test to another;
// loops inside a test have to reset the files themselves.
class JarStaging : public testing::Test
{
protected:
    // The name is relative to the master folder and may hold subfolders, as in "sub/deep/a.jar".
    // The staged path is built from the same name, so the two differ only in the "tempterm/" part.
    std::string master(const std::string& name) const { return dir / ("zk/2011/" + name); }
    std::string staged(const std::string& name) const { return dir / ("tempterm/zk/2011/" + name); }

    void SetUp() override
    {
        qtest::makeDirs(dir / "zk/2011");
        qtest::makeDirs(dir / "tempterm/zk/2011");
    }

    // Runs the call with stdout captured and returns what it printed. gtest allows one stdout
    // capture at a time, so calls to logOf must not be nested. The call's own result is not
    // returned: a lambda has to check it or store it in a variable outside.
    template <typename Call> std::string logOf(Call call)
    {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    // The staging of the class-path entries of `classPath` (the catalogue's form).
    CResult<void> stageClassPath(const std::string& classPath) const
    {
        // Splitting with the catalogue's own function gives the staging the same entries a
        // catalogue class path would give, empty pieces between semicolons included.
        std::vector<XString> entries;
        CCatalogoControlli::classPathEntries(classPath, &entries);
        return staging.stageClassPath(entries);
    }

    // Has to stay above the staging object: members are initialised in the order of declaration,
    // and the staging's folders are built from this path.
    qtest::TempDir dir;
    // The first folder is the top that the trusted-writers rule judges from. It is left
    // default-constructed here; the test of refusals builds a second staging with a real one.
    const CJarStaging staging{EFolder(), EFolder(dir / "zk/2011/"), EFolder(dir / "tempterm/zk/2011/")};
};

TEST_F(JarStaging, DecisionTable)
{
    // One row is a state of the staging folder and the copies expected from it. The master is the
    // same in each row: version 2.1.
    struct Case
    {
        const char* name;
        bool targetJar;
        const char* targetVersion; // nullptr: no target info file
        bool jarCopied;
        bool infoCopied;
    };
    // A file that is not there is copied without comparing versions, and only that file: with the
    // JAR gone and a staged info of 0.1, the JAR is copied and the old info stays. With both
    // present the versions decide for both files: 2.0 is below 2.1 and copies, while 2.10 sorts
    // after 2.1 as text, being longer with the same start, and does not.
    const Case cases[] = {
        {"both missing", false, nullptr, true, true}, {"info missing", true, nullptr, false, true},
        {"jar missing", false, "0.1", true, false},   {"older", true, "2.0", true, true},
        {"equal", true, "2.1", false, false},         {"newer", true, "3.0", false, false},
        {"text order", true, "2.10", false, false},
    };
    for (const Case& c : cases) {
        qtest::writeFile(master("a.jar"), "new jar");
        qtest::writeFile(master("a.jar_info"), "2.1\nsecond line\n");
        // The staged pair is cleared first, because the row before may have left a copy that would
        // pass for this row's result.
        qtest::removeAll(staged("a.jar"));
        qtest::removeAll(staged("a.jar_info"));
        if (c.targetJar) qtest::writeFile(staged("a.jar"), "old jar");
        if (c.targetVersion != nullptr) qtest::writeFile(staged("a.jar_info"), std::string(c.targetVersion) + "\n");
        bool ok = false;
        const std::string log = logOf([&] { ok = staging.copyJar(master("a.jar"), staged("a.jar"), false).ok(); });
        EXPECT_TRUE(ok) << c.name;
        // A copy is recognised by content, since the planted JAR says "old jar". The second line
        // in the master's info file shows that the file is copied whole, though only its first
        // line counts as the version.
        EXPECT_EQ(qtest::readFile(staged("a.jar")) == "new jar", c.jarCopied) << c.name;
        EXPECT_EQ(qtest::readFile(staged("a.jar_info")) == "2.1\nsecond line\n", c.infoCopied) << c.name;
        // The full stop and line end keep this text from matching the JAR_INFO line, which starts
        // with the same words.
        EXPECT_EQ(qtest::contains(log, "Avviata copia JAR.\n"), c.jarCopied) << c.name;
        EXPECT_EQ(qtest::contains(log, "Avviata copia JAR_INFO.\n"), c.infoCopied) << c.name;
    }
}

TEST_F(JarStaging, VersionComparisonLog)
{
    qtest::writeFile(master("a.jar"), "new");
    qtest::writeFile(master("a.jar_info"), "2.1\n");
    qtest::writeFile(staged("a.jar"), "old");
    qtest::writeFile(staged("a.jar_info"), "2.0\n");
    const std::string log = logOf([&] { EXPECT_TRUE(staging.copyJar(master("a.jar"), staged("a.jar"), false).ok()); });
    // Compares the whole log, so an added, dropped or reordered line fails here. The info copy is
    // announced before the JAR's; this is the order of the messages, not that of the renames,
    // where the JAR goes first.
    EXPECT_EQ(log, "Procedura di controllo copia JAR\n"
                   "JAR Sorgente '"
                       + master("a.jar_info")
                       + "' - rilevata versione 2.1\n"
                         "JAR Temporaneo '"
                       + staged("a.jar_info")
                       + "' - rilevata versione 2.0\n"
                         "Forza copia file versione temporaneo minore del sorgente.\n"
                         "Avviata copia JAR_INFO.\n"
                         "Avviata copia JAR.\n");

    // This master has no info file. Nothing is staged either, so both copies are due; the info
    // copy is tried first and fails, and the log ends before any "Avviata copia JAR." line.
    qtest::writeFile(master("b.jar"), "b");
    const std::string missing =
        logOf([&] { EXPECT_FALSE(staging.copyJar(master("b.jar"), staged("b.jar"), false).ok()); });
    EXPECT_EQ(missing, "Procedura di controllo copia JAR\n"
                       "Il file '"
                           + staged("b.jar")
                           + "' non esiste!\n"
                             "Il file '"
                           + staged("b.jar_info")
                           + "' non esiste!\n"
                             "Avviata copia JAR_INFO.\n"
                             "Impossibile copiare il file '"
                           + master("b.jar_info") + "' sul file '" + staged("b.jar_info") + "'!\n")
        << "a JAR without its info file is not staged";
    EXPECT_FALSE(qtest::exists(staged("b.jar")));

    // Now both staged files exist and the copy is forced, yet it still fails: force does not spare
    // the staging from opening the master's info file.
    qtest::writeFile(staged("b.jar"), "b");
    qtest::writeFile(staged("b.jar_info"), "1\n");
    const std::string unreadable =
        logOf([&] { EXPECT_FALSE(staging.copyJar(master("b.jar"), staged("b.jar"), true).ok()); });
    EXPECT_TRUE(qtest::contains(unreadable, "Errore in apertura in lettura del file '" + master("b.jar_info") + "'!\n"))
        << unreadable;
}

// A version is the first line of its file, whole however long it is.
TEST_F(JarStaging, VersionsAreReadWholeHoweverLong)
{
    // The two versions agree in their first 5000 characters and differ only in the last one, 2
    // against 1. Reading into a shorter fixed buffer would find them equal and leave the old JAR
    // in place.
    const std::string common(5000, 'v');
    qtest::writeFile(master("a.jar"), "new jar");
    qtest::writeFile(master("a.jar_info"), common + "2\n");
    qtest::writeFile(staged("a.jar"), "old jar");
    qtest::writeFile(staged("a.jar_info"), common + "1\n");
    const std::string log = logOf([&] { EXPECT_TRUE(staging.copyJar(master("a.jar"), staged("a.jar"), false).ok()); });
    // On failure only the first 300 characters of the log are shown, as the versions alone take
    // over 10000.
    EXPECT_TRUE(qtest::contains(log, "' - rilevata versione " + common + "2\n")) << log.substr(0, 300);
    EXPECT_EQ(qtest::readFile(staged("a.jar")), "new jar") << "the staged version is the older one";
}

TEST_F(JarStaging, ForceCopiesBoth)
{
    qtest::writeFile(master("a.jar"), "new");
    qtest::writeFile(master("a.jar_info"), "1\n");
    qtest::writeFile(staged("a.jar"), "old");
    // Version 9 is newer than the master's 1, so an unforced copy would leave both files alone.
    // Force puts the older version over it.
    qtest::writeFile(staged("a.jar_info"), "9\n");
    logOf([&] { EXPECT_TRUE(staging.copyJar(master("a.jar"), staged("a.jar"), true).ok()); });
    EXPECT_EQ(qtest::readFile(staged("a.jar")), "new");
    EXPECT_EQ(qtest::readFile(staged("a.jar_info")), "1\n");
}

TEST_F(JarStaging, ClassPathForm)
{
    qtest::writeFile(master("a.jar"), "a");
    qtest::writeFile(master("a.jar_info"), "1\n");
    qtest::writeFile(master("b.JAR"), "b");
    qtest::writeFile(master("b.JAR_info"), "1\n");
    // The empty entry between the two semicolons is passed over and does not fail the staging. The
    // info name is the JAR's name plus "_info", so the upper-case extension is kept in it.
    std::string log = logOf([&] { EXPECT_TRUE(stageClassPath("a.jar;;b.JAR").ok()); });
    EXPECT_EQ(log.rfind("Avvio metodo checkJClass.\n", 0), 0u);
    EXPECT_EQ(qtest::readFile(staged("b.JAR")), "b") << "the extension is compared in upper case";

    // The first entry is already staged at the same version and passes. The second is refused for
    // its name, with no such file in the master folder, and ends the loop over the entries.
    log = logOf([&] { EXPECT_FALSE(stageClassPath("a.jar;lib.zip;later.jar").ok()); });
    EXPECT_TRUE(qtest::contains(log, "CopyJar - Richiesto di copiare un file non JAR (" + master("lib.zip")
                                         + "), file non copiato!\n"
                                           "Impossibile copiare il file '"
                                         + master("lib.zip") + "' sul file '" + staged("lib.zip") + "'!\n"))
        << log;
    EXPECT_FALSE(qtest::contains(log, "later.jar")) << "later entries are not tried";

    // A class path with no entries is a success with nothing to do, not an error.
    logOf([&] { EXPECT_TRUE(stageClassPath("").ok()); });
}

// An entry in a subfolder is staged into the same subfolder, made when missing; one that a
// file stands in the way of fails the staging.
TEST_F(JarStaging, AClassPathSubfolderIsMade)
{
    qtest::writeFile(master("sub/deep/a.jar"), "a");
    qtest::writeFile(master("sub/deep/a.jar_info"), "1\n");
    logOf([&] { EXPECT_TRUE(stageClassPath("sub/deep/a.jar").ok()); });
    EXPECT_EQ(qtest::readFile(staged("sub/deep/a.jar")), "a");
    EXPECT_EQ(qtest::readFile(staged("sub/deep/a.jar_info")), "1\n");

    // A plain file now stands where the subfolder has to be made. The staging must fail and leave
    // that file as it is, not clear it away to make room.
    qtest::removeAll(staged("sub"));
    qtest::writeFile(staged("sub"), "a file");
    const std::string log = logOf([&] { EXPECT_FALSE(stageClassPath("sub/deep/a.jar").ok()); });
    EXPECT_TRUE(qtest::contains(log, "Impossibile copiare il file '" + master("sub/deep/a.jar") + "'")) << log;
    EXPECT_EQ(qtest::readFile(staged("sub")), "a file");
}

// A staging answers with its failure: a refusal of the trusted-writers rule carries the
// report that names what could not be used (the staged JAR, for a staging folder that others
// may write), and a copy that fails carries no words of its own, so that the caller's apply.
TEST_F(JarStaging, ARefusalCarriesItsReportAndAFailedCopyNone)
{
    qtest::writeFile(master("a.jar"), "jar");
    qtest::writeFile(master("a.jar_info"), "1.0\n");
    const EFolder top(dir.path() + "/");
    // Same folders as the fixture's staging, but with the temporary directory as the top, so that
    // the modes set below are judged.
    const CJarStaging judged(top, EFolder(dir / "zk/2011/"), EFolder(dir / "tempterm/zk/2011/"));

    chmod(master("a.jar").c_str(), 0666);
    // Declared outside the lambdas because logOf hands back only the log; each call below
    // overwrites it.
    CResult<void> answer = CResultFailure{};
    logOf([&] { answer = judged.stageClassPath({"a.jar"}); });
    ASSERT_FALSE(answer.ok());
    // The expected report is worked out from the file as it stands, so this has to run while the
    // mode is still 0666, before it is set back.
    EXPECT_EQ(answer.failure().text, CWriteAccess::report(CWriteAccess::judge(master("a.jar"), top), false));
    EXPECT_FALSE(qtest::exists(staged("a.jar"))) << "nothing is copied from there";
    chmod(master("a.jar").c_str(), 0644);

    // The master is acceptable again and now the staging folder is writable by everyone. The
    // report has to name the staged JAR, not just its folder.
    chmod((dir / "tempterm/zk/2011").c_str(), 0777);
    logOf([&] { answer = judged.stageClassPath({"a.jar"}); });
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(qtest::contains(answer.failure().text, "impossibile usare '" + staged("a.jar") + "'!"))
        << answer.failure().text;
    // The whole-folder form applies the same rule and also answers with a report, recognised here
    // by its heading.
    logOf([&] { answer = judged.stageEveryJar(); });
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.failure().text.rfind("ATTENZIONE\n", 0), 0u) << answer.failure().text;
    chmod((dir / "tempterm/zk/2011").c_str(), 0755);

    // With the modes back in order, only the copy itself can fail, for want of an info file. Both
    // forms must then leave the text empty, which makes reportOr return the caller's words.
    qtest::removeAll(master("a.jar_info"));
    for (const bool every : {false, true}) {
        logOf([&] { answer = every ? judged.stageEveryJar() : judged.stageClassPath({"a.jar"}); });
        ASSERT_FALSE(answer.ok()) << every;
        EXPECT_EQ(answer.failure().text, "") << every;
        EXPECT_EQ(answer.failure().reportOr("mine"), "mine") << every;
    }
}

// A staged JAR that Java could not load (empty, or one this user cannot read) is copied
// again, whatever its _info says.
TEST_F(JarStaging, AStagedJarThatCannotBeLoadedIsCopiedAgain)
{
    qtest::writeFile(master("a.jar"), "jar");
    qtest::writeFile(master("a.jar_info"), "1.0\n");
    // The versions are equal, so the version rule alone would copy nothing; the empty JAR is the
    // only reason for a copy.
    qtest::writeFile(staged("a.jar"), "");
    qtest::writeFile(staged("a.jar_info"), "1.0\n");
    const auto empty = CJarStaging::judgeStagedCopy(master("a.jar"), staged("a.jar"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().jarUnusable);
    // An error of 0 tells an empty JAR from one that could not be opened, where the field holds
    // the errno, such as EACCES.
    EXPECT_EQ(empty.value().jarError, 0);
    logOf([&] { EXPECT_TRUE(staging.copyJar(master("a.jar"), staged("a.jar"), false).ok()); });
    EXPECT_EQ(qtest::readFile(staged("a.jar")), "jar");
    // Judged again after the copy: were the fresh JAR still found unusable, it would be copied on
    // every run.
    const auto copied = CJarStaging::judgeStagedCopy(master("a.jar"), staged("a.jar"));
    ASSERT_TRUE(copied.ok());
    EXPECT_FALSE(copied.value().jarUnusable);
}

TEST_F(JarStaging, AStagedJarThatCannotBeReadIsCopiedAgain)
{
    // Mode bits do not stop root from reading, so the check needs a child that gives up root, and
    // only root can change to another user.
    QTEST_NEEDS_ROOT("a child of another user, for whom mode 0 binds");
    qtest::writeFile(master("a.jar"), "jar");
    qtest::writeFile(master("a.jar_info"), "1.0\n");
    qtest::writeFile(staged("a.jar"), "jar");
    qtest::writeFile(staged("a.jar_info"), "1.0\n");
    const pid_t child = fork();
    if (child == 0) {
        // Everything that needs root comes before setuid: opening the temporary directory for
        // passage, handing the staging tree to user 65534 so that the child can replace files
        // there, and setting mode 0 on the JAR.
        chmod(dir.path().c_str(), 0755);
        qtest::runProcess({"/bin/chown", "-R", "65534", dir / "tempterm"});
        chmod(staged("a.jar").c_str(), 0);
        // Each exit status names the step that failed: 3 the change of user, 1 the judgement, 4
        // the redirection of stdout, 2 the copy. The child leaves with _exit, so that it does not
        // run the exit handlers or flush the buffers inherited from the test process.
        if (setuid(65534) != 0) _exit(3);
        const auto found = CJarStaging::judgeStagedCopy(master("a.jar"), staged("a.jar"));
        if (!found.ok() || !found.value().jarUnusable || found.value().jarError != EACCES) _exit(1);
        // The log lines of the copy are not this test's.
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(4);
        const bool copied = staging.copyJar(master("a.jar"), staged("a.jar"), false).ok();
        // Master and staged JAR hold the same text, so content alone would prove nothing. That
        // this user can read the file at all shows that the one with mode 0 was replaced.
        _exit(copied && qtest::readFile(staged("a.jar")) == "jar" ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(JarStaging, WholeFolderForm)
{
    qtest::writeFile(master("a.jar"), "a");
    qtest::writeFile(master("a.jar_info"), "1\n");
    // This JAR has no info file, and a lower-case one in that state fails the staging further
    // down. The success here therefore shows that the whole-folder form leaves an upper-case
    // extension out, unlike the class-path form.
    qtest::writeFile(master("b.JAR"), "b");
    // An info file without its JAR is not copied: the listing below holds only the pair of a.jar.
    qtest::writeFile(master("c.jar_info"), "1\n");
    // Version 99 would stop a copy that compares versions; this form overwrites it with 1.
    qtest::writeFile(staged("a.jar_info"), "99\n");
    const std::string log = logOf([&] { EXPECT_TRUE(staging.stageEveryJar().ok()); });
    EXPECT_EQ(log, "Avvio metodo checkJClass.\n"
                   "Master Folder : '"
                       + dir / "zk/2011/"
                       + "'.\n"
                         "Copia del file '"
                       + master("a.jar") + "' sul file '" + staged("a.jar")
                       + "'.\n"
                         "Copia del file '"
                       + master("a.jar_info") + "' sul file '" + staged("a.jar_info") + "'.\n");
    EXPECT_EQ(qtest::listDir(dir / "tempterm/zk/2011"), (std::vector<std::string>{"a.jar", "a.jar_info"}));
    EXPECT_EQ(qtest::readFile(staged("a.jar_info")), "1\n") << "no version check";

    qtest::removeAll(master("a.jar_info"));
    logOf([&] { EXPECT_FALSE(staging.stageEveryJar().ok()); });
    // A master folder that does not exist counts as one without JARs, and the staging succeeds.
    logOf([&] {
        EXPECT_TRUE(
            CJarStaging(EFolder(), EFolder(dir / "zk/none/"), EFolder(dir / "tempterm/zk/2011/")).stageEveryJar().ok());
    });
}

// Several processes stage the same JARs at once while a reader keeps opening the
// staged copies as zip archives: no reader may ever see a damaged file.
TEST_F(JarStaging, ConcurrentStagingNeverShowsAHalfWrittenJar)
{
    const int entries = 40;
    for (const char* version : {"v1", "v2"}) {
        const std::string content = dir / (std::string("content-") + version);
        for (int i = 0; i < entries; ++i) {
            // Each entry is 64 KiB of one letter with the version appended. Both versions thus
            // have entries of equal length but different content, so a file mixed from the two
            // shows up in the zip checksums, not in its size.
            std::string data(64 * 1024, static_cast<char>('a' + i % 26));
            data += version;
            qtest::writeFile(content + "/e" + std::to_string(i) + ".txt", data);
        }
        qtest::makeDirs(dir / (std::string("zk/") + version));
        // The jar tool is taken from the folder of the java executable. Option 0 stores the
        // entries uncompressed, which keeps each archive above 2.5 MB and its copy long enough to
        // be caught half done.
        const std::string jarTool = qtest::javaExecutable().substr(0, qtest::javaExecutable().rfind('/')) + "/jar";
        for (const char* name : {"a.jar", "b.jar"}) {
            const std::string jar = dir / (std::string("zk/") + version + "/" + name);
            ASSERT_EQ(qtest::runProcess({jarTool, "cf0", jar, "-C", content, "."}).exitCode, 0);
            qtest::writeFile(jar + "_info", std::string(version) + "\n");
        }
    }
    // The reader runs until this file appears, so it has to be created only after the last stager
    // has ended.
    const std::string stop = dir / "stop";
    // The expected count is 42: the 40 text files plus the META-INF folder and the manifest, which
    // the jar tool adds. The reader starts before any copy exists.
    qtest::Child reader({qtest::javaExecutable(), "-cp", qtest::fixtureJarDir() + "/probe.jar", "ZipCheck", stop,
                         std::to_string(entries + 2), staged("a.jar"), staged("b.jar")});

    std::vector<pid_t> stagers;
    // Six processes make 25 rounds each, 150 stagings of both JARs in all. Round plus process
    // number picks the version: in round 0, process 0 copies v1 while process 1 copies v2, and in
    // round 1 they swap, so different versions keep competing for the same names.
    for (int p = 0; p < 6; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            fileLog.DisableOutput();
            bool ok = true;
            for (int round = 0; round < 25 && ok; ++round) {
                const std::string from = dir / ((round + p) % 2 == 0 ? "zk/v1/" : "zk/v2/");
                ok = CJarStaging(EFolder(), EFolder(from), EFolder(dir / "tempterm/zk/2011/")).stageEveryJar().ok();
            }
            _exit(ok ? 0 : 1);
        }
        stagers.push_back(pid);
    }
    for (const pid_t pid : stagers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every copy succeeded";
    }
    qtest::writeFile(stop, "");
    const qtest::RunResult seen = reader.wait();
    EXPECT_EQ(seen.exitCode, 0) << seen.out << seen.err;
    EXPECT_TRUE(qtest::contains(seen.out, "damaged=0")) << seen.out;
    std::printf("%s", seen.out.c_str());
    // Without this check a reader that opened nothing would also report damaged=0 and the test
    // would pass without testing anything.
    EXPECT_FALSE(qtest::contains(seen.out, "reads=0 ")) << "the reader must have read staged copies";
    // Only the four final names may remain; a temporary copy left by one of the stagers would show
    // up here.
    for (const std::string& name : qtest::listDir(dir / "tempterm/zk/2011")) {
        EXPECT_TRUE(name == "a.jar" || name == "b.jar" || name == "a.jar_info" || name == "b.jar_info")
            << "left behind: " << name;
    }
}

// The staging's judgement, asked without copying (as --check asks it), agrees with what
// copyJar then does: every state of a staged copy, and nothing written while judging.
TEST_F(JarStaging, TheJudgementOfAStagedCopyCopiesNothing)
{
    // One row is a staged state with the judgement expected for it. Versions are read only when
    // both staged files are there; otherwise whichever file is absent is due.
    struct Case
    {
        const char* name;
        const char* stagedJar;  // nullptr: none
        const char* stagedInfo; // nullptr: none
        bool versionsRead;
        bool copyJar;
        bool copyInfo;
    };
    const Case cases[] = {
        {"nothing staged", nullptr, nullptr, false, true, true},
        {"JAR without its info", "old", nullptr, false, false, true},
        {"info without its JAR", nullptr, "2.0\n", false, true, false},
        {"older", "old", "1.5\n", true, true, true},
        {"current", "same", "2.0\n", true, false, false},
        {"newer", "new", "3.0\n", true, false, false},
    };
    for (const Case& c : cases) {
        // The staging folder is rebuilt for each row, since copyJar at the end of the row before
        // has filled it.
        qtest::removeAll(dir / "tempterm");
        qtest::makeDirs(dir / "tempterm/zk/2011");
        qtest::writeFile(master("a.jar"), "jar");
        qtest::writeFile(master("a.jar_info"), "2.0\n");
        if (c.stagedJar != nullptr) qtest::writeFile(staged("a.jar"), c.stagedJar);
        if (c.stagedInfo != nullptr) qtest::writeFile(staged("a.jar_info"), c.stagedInfo);
        const std::vector<std::string> before = qtest::listDir(dir / "tempterm/zk/2011");
        const auto judged = CJarStaging::judgeStagedCopy(master("a.jar"), staged("a.jar"));
        ASSERT_TRUE(judged.ok()) << c.name;
        // Refers into the result object, which has to outlive it; both last until the end of the
        // row.
        const CJarStaging::StagedCopy& found = judged.value();
        EXPECT_EQ(found.jarStaged, c.stagedJar != nullptr) << c.name;
        EXPECT_EQ(found.infoStaged, c.stagedInfo != nullptr) << c.name;
        EXPECT_EQ(!found.sourceVersion.empty(), c.versionsRead) << c.name;
        EXPECT_EQ(found.copyJar, c.copyJar) << c.name;
        EXPECT_EQ(found.copyInfo, c.copyInfo) << c.name;
        if (c.versionsRead) {
            EXPECT_EQ(found.sourceVersion, "2.0") << c.name;
            // The first three characters drop the line end: "1.5\n" is expected as version "1.5".
            EXPECT_EQ(found.targetVersion, std::string(c.stagedInfo).substr(0, 3)) << c.name;
        }
        EXPECT_EQ(qtest::listDir(dir / "tempterm/zk/2011"), before) << c.name << ": the judgement wrote";
        // The real copy comes last, after the folder was found unchanged, and its outcome is held
        // against the judgement. None of the planted JAR texts equals the master's "jar", so
        // finding that text means a copy was made.
        ASSERT_TRUE(staging.copyJar(master("a.jar"), staged("a.jar"), false).ok()) << c.name;
        EXPECT_EQ(qtest::readFile(staged("a.jar")) == "jar", c.copyJar || c.stagedJar == nullptr) << c.name;
    }
}

TEST_F(JarStaging, AnUnreadableStagedInfoIsNamed)
{
    QTEST_NEEDS_ROOT("a child of another user, for whom mode 0 binds");
    qtest::writeFile(master("a.jar"), "jar");
    qtest::writeFile(master("a.jar_info"), "2.0\n");
    qtest::writeFile(staged("a.jar"), "old");
    qtest::writeFile(staged("a.jar_info"), "1.0\n");
    // A child of another user, so that mode 0 binds; the folders above can be passed.
    const pid_t child = fork();
    if (child == 0) {
        chmod(dir.path().c_str(), 0755);
        // Only the info file is closed to the child. An unreadable staged JAR is simply copied
        // again, but an unreadable version stops the judgement with a failure.
        chmod(staged("a.jar_info").c_str(), 0);
        if (setuid(65534) != 0) _exit(3);
        const auto found = CJarStaging::judgeStagedCopy(master("a.jar"), staged("a.jar"));
        if (found.ok()) _exit(1);
        const CJarStaging::StagingStop& stop = found.failure();
        // The failure names the file and the errno, and still carries what was found before the
        // stop: both staged files were seen to exist.
        _exit(stop.what == CJarStaging::StagingStop::VERSION_UNREADABLE && stop.file == staged("a.jar_info")
                      && stop.error == EACCES && stop.found.jarStaged && stop.found.infoStaged
                  ? 0
                  : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The one rule of what the staging takes for a JAR, which --check also asks.
TEST(JarName, IsAJarExtensionInAnyCase)
{
    // The extension is taken from the last path component alone, so "/m.jar/a" is no JAR. It must
    // end the name, which rules out "a.jar.bak" and the info files, and it needs its dot, which
    // rules out "jar"; a name that is nothing but ".jar" is accepted.
    const struct
    {
        const char* path;
        bool jar;
    } cases[] = {
        {"/m/a.jar", true},  {"/m/A.JAR", true}, {"sub/b.Jar", true}, {"/m/a.jar_info", false},
        {"/m/a.zip", false}, {"/m/jar", false},  {"/m.jar/a", false}, {"/m/a.jar.bak", false},
        {"/m/a.ja", false},  {"/m/.jar", true},  {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CJarStaging::isJarName(c.path), c.jar) << c.path;
}

} // namespace
