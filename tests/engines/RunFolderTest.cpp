// The run folder tempterm/zk/{year}/{pid}/ of a Sogei run: only a real folder of the running
// user is used, the folders above it may be links and another user's, the record's temporary
// files are removed only inside it, and an abandoned one goes with a later run of its year.
#include "HostTree.h"

#include <ctime>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::everyModeCatalogue();
const std::string CATALOGUE_770 = qtest::catalogue770();

class RunFolder : public testing::Test
{
protected:
    // The fixture holds no tree of its own. Tests create a HostTree where they need one, often one
    // per case, because the cases move or replace folders that the next case expects in place.
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// 2. The run folder tempterm/zk/{year}/{pid}/ has a name anyone can guess: only a real
// folder of the running user is used; the folders above it may be links.
TEST_F(RunFolder, TheRunFolderIsARealFolderOfTheRunningUser)
{
    QTEST_NEEDS_ROOT("a folder of another user is made with chown");
    struct Case
    {
        const char* what;
        const char* prepare; // shell words run in the tree root; $$ is the launcher's pid
        bool works;          // whether the run is to succeed
    };
    // The commands use tempterm/zk/2011 without creating it, so they depend on the staging run
    // made before them. The working cases end with a real folder of this user, or have their link
    // above the run folder. In the other cases the last path component itself is the obstacle.
    const Case cases[] = {
        {"link to a folder outside", "ln -s \"$PWD/outside\" tempterm/zk/2011/$$", false},
        {"dangling link", "ln -s \"$PWD/outside/none\" tempterm/zk/2011/$$", false},
        {"FIFO", "mkfifo tempterm/zk/2011/$$", false},
        {"socket",
         "python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' tempterm/zk/2011/$$", false},
        {"file", "touch tempterm/zk/2011/$$", false},
        {"folder of another user", "mkdir tempterm/zk/2011/$$ && chown 12345:12345 tempterm/zk/2011/$$", false},
        {"folder of this user", "mkdir tempterm/zk/2011/$$", true},
        {"staging folder that is a link", "mv tempterm/zk/2011 moved && ln -s \"$PWD/moved\" tempterm/zk/2011", true},
        {"tempterm that is a link", "mv tempterm other && ln -s \"$PWD/other\" tempterm", true},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.run({host.path("in/a.tel"), "730", "2011", "x"}); // stages the JARs
        // The staging run has already produced this file; left in place, it would make a refused
        // run look successful.
        qtest::removeAll(host.path("in/a.wri"));
        // What a link would lead the run to: JARs of its own, a file named like the record's
        // temporary file.
        host.write("outside/dgn.tmp", "victim\n");
        host.write("ctrl.jar", "not a module\n");
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
        const qtest::RunResult result =
            qtest::runProcess({"/bin/sh", "-c", std::string(c.prepare) + " && exec \"$0\" \"$1\" 730 2011 x",
                               host.binary(), host.path("in/a.tel")},
                              options);
        const std::string logPath = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        const std::string log = qtest::exists(logPath) ? qtest::withoutStamps(qtest::readFile(logPath)) : "";
        qtest::removeAll(logPath);
        const std::string folder = host.workPath() + "tempterm/zk/2011/" + std::to_string(result.pid) + "/";
        EXPECT_EQ(result.exitCode, 0) << c.what << result.err;
        EXPECT_EQ(host.read("outside/dgn.tmp"), "victim\n") << c.what << ": a file beyond the link was removed";
        // The whole listing is compared, so files written through the link are noticed as well as
        // removed ones. For the dangling link it also shows that outside/none was not created.
        EXPECT_EQ(qtest::listDir(host.path("outside")), std::vector<std::string>{"dgn.tmp"}) << c.what;
        if (c.works) {
            EXPECT_TRUE(host.has("in/a.wri")) << c.what << "\n" << log;
            EXPECT_FALSE(host.has("in/a.tel.log")) << c.what << ": " << host.read("in/a.tel.log");
        } else {
            EXPECT_EQ(host.read("in/a.tel.log"),
                      "ATTENZIONE\nImpossibile creare sul server la cartella '" + folder + "'!\n\n")
                << c.what << "\n"
                << log;
            EXPECT_FALSE(host.has("in/a.wri")) << c.what;
            EXPECT_FALSE(qtest::contains(log, "Parametri comando JAVA DGN")) << c.what << ": Java ran";
            // A dangling link has no target to be found, so the link itself is asked about as
            // well.
            EXPECT_TRUE(qtest::exists(host.path("tempterm/zk/2011/" + std::to_string(result.pid)))
                        || qtest::isLink(host.path("tempterm/zk/2011/" + std::to_string(result.pid))))
                << c.what << ": the planted entry was removed";
        }
    }
}

// The folders above the run folder may be links and another user's of the running user's
// group, as a shared tree or a tempterm on another disk has them; master folders too.
TEST_F(RunFolder, FoldersAboveTheRunFolderMayBeLinksAndAnotherUsers)
{
    QTEST_NEEDS_ROOT("folders of another user are made with chown");
    struct Case
    {
        const char* what;
        const char* prepare; // shell words run in the tree root
    };
    const Case cases[] = {
        {"master folder that is a link", "mv zk/2011 master && ln -s \"$PWD/master\" zk/2011"},
        {"zk that is a link", "mv zk elsewhere && ln -s \"$PWD/elsewhere\" zk"},
        {"master folder of another user of the group", "chown -R 12345:0 zk"},
        {"tempterm of another user of the group", "chown -R 12345:0 tempterm"},
        {"staging folder of another user of the group", "chown 12345:0 tempterm/zk/2011"},
    };
    for (const bool staged : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (staged ? ", staged before" : "");
            HostTree host;
            prepare(host);
            host.write("in/a.tel", "body\n");
            host.makeDirs("tempterm/zk/2011");
            if (staged) {
                host.run({host.path("in/a.tel"), "730", "2011", "x"});
                qtest::removeAll(host.path("in/a.wri"));
            }
            qtest::RunOptions shell;
            shell.cwd = host.root();
            ASSERT_EQ(qtest::runProcess({"/bin/sh", "-c", c.prepare}, shell).exitCode, 0) << what;
            const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
            EXPECT_TRUE(host.has("in/a.wri")) << what << "\n" << run.plain;
            EXPECT_FALSE(host.has("in/a.tel.log")) << what << ": " << host.read("in/a.tel.log");
            EXPECT_EQ(host.read("tempterm/zk/2011/ctrl.jar"), host.read("zk/2011/ctrl.jar")) << what;

            const HostTree::Run restore = host.run({"--RESTORE", host.path("out/r.txt")});
            EXPECT_FALSE(host.has("out/r.txt")) << what << ": " << host.read("out/r.txt") << restore.plain;
        }
    }
}

TEST_F(RunFolder, ARecordsTemporaryFileThatIsTheInputStays)
{
    HostTree host;
    host.prepare(CATALOGUE_770);
    host.installGerico("2011");
    // The record's temporary file "x.tel" is the input itself, reached through the run
    // folder by another text: the same file by device and inode.
    host.write("t.tel", "body\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8"};
    // The shell creates the run folder before the launcher starts and copies the input into it.
    // The launcher then finds a real folder of its own user, which it may use, with the input
    // already inside under the name of the record's temporary file.
    const qtest::RunResult result = qtest::runProcess(
        {"/bin/sh", "-c",
         "mkdir -p tempterm/zk/2011/$$ && cp t.tel tempterm/zk/2011/$$/x.tel && exec \"$0\" \"$PWD/tempterm/zk/2011/$$/x.tel\" 770 2011 x",
         host.binary()},
        options);
    const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    const std::string input = "tempterm/zk/2011/" + std::to_string(result.pid) + "/x.tel";
    EXPECT_EQ(host.read(input), "body\n") << log;
    // The result is written beside the input, so it also ends up in the run folder, which has to
    // outlast the run.
    EXPECT_TRUE(host.has("tempterm/zk/2011/" + std::to_string(result.pid) + "/x.wri"));
}

TEST_F(RunFolder, TemporaryFileNamesStayInsideTheRunFolder)
{
    struct Case
    {
        const char* what;
        std::string name;
        const char* victim; // below the host root
    };
    // Four steps up from tempterm/zk/2011/{pid}/ lead to the host root, so the first name reaches
    // the catalogue itself. The last one is built with its length, 18 characters of path plus the
    // NUL and the "x", because a plain literal would end at the NUL. Cut off there, it would be a
    // path to the victim file.
    const Case cases[] = {
        {"parent folders", "../../../../zk/controlli.txt", "zk/controlli.txt"},
        {"absolute", "/victim", "victim"},
        {"NUL byte", std::string("../../../../victim\0x", 20), "victim"},
    };
    for (const Case& c : cases) {
        HostTree fresh;
        // The refused name follows a valid one in the same record, which shows that refusing it
        // does not stop the rest of the cleanup. The closing separator leaves an empty last entry.
        fresh.prepare(qtest::catalogue({qtest::SogeiRecord().temp("dgn.tmp;" + c.name + ";")}));
        fresh.write("victim", "precious\n");
        // The first line of the input makes the DGN step create dgn.tmp, so there is a file whose
        // removal can be logged.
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
        // With dgn.tmp gone the run folder is empty and can be removed, even though the other name
        // was refused.
        EXPECT_TRUE(qtest::contains(run.plain, "Cartella '" + runFolder + "' eliminata.\n"));
    }
}

// The empty run folder of a killed run is removed with rmdir alone, once nobody holds it and
// nobody changed it for a minute (a time stamp that far ahead included), whoever owns it, by
// the next Sogei run of its year alone: a Gerico run, a restore or a control of another year
// leaves it.
TEST_F(RunFolder, AbandonedRunFoldersGoWithTheNextSogeiRunOfTheirYear)
{
    struct Case
    {
        const char* what;
        const char* name; // below tempterm/zk/2011/
        std::time_t age;
        bool removed;
        bool root; // needs root (chown)
    };
    const Case cases[] = {
        {"empty, two hours old", "1000001", 7200, true, false},
        {"empty, fresh", "1000002", 0, false, false},
        {"empty, dated two hours ahead", "1000007", -7200, true, false},
        {"holding a file, two hours old", "1000003", 7200, false, false},
        {"a link to an empty folder, two hours old", "1000004", 7200, false, false},
        {"not a pid", "1000005a", 7200, false, false},
        {"another user's, empty, two hours old", "1000006", 7200, true, true},
    };
    HostTree host;
    prepare(host);
    host.write("zk/controlli.txt", CATALOGUE + qtest::SogeiRecord().year("2012").line());
    host.installControl("2012");
    host.write("in/a.tel", "body\n");
    host.write("st/model07.xml", "data\n");
    host.makeDirs("elsewhere");
    host.makeDirs("tempterm/zk/2012");
    std::vector<Case> made;
    for (const Case& c : cases) {
        if (QTEST_CASE_NEEDS_ROOT(c.root)) continue;
        made.push_back(c);
        const std::string relative = std::string("tempterm/zk/2011/") + c.name;
        if (std::string(c.what).find("link") != std::string::npos) {
            host.makeDirs("tempterm/zk/2011");
            ASSERT_EQ(symlink(host.path("elsewhere").c_str(), host.path(relative).c_str()), 0);
        } else {
            host.makeDirs(relative);
            if (std::string(c.what).find("file") != std::string::npos) host.write(relative + "/left.tmp", "x");
            if (c.root) {
                ASSERT_EQ(chown(host.path(relative).c_str(), 12345, 12345), 0);
            }
        }
        if (c.age != 0) qtest::setAge(host.path(relative), c.age);
    }
    const std::vector<std::vector<std::string>> others = {
        {host.path("st/model07.xml"), "GERICO", "2011", "x"},
        {"--RESTORE", host.path("out/r.txt")},
        {host.path("in/a.tel"), "730", "2012", "x"},
    };
    for (const auto& parameters : others) {
        const HostTree::Run run = host.run(parameters);
        for (const Case& c : made) {
            const std::string path = host.path(std::string("tempterm/zk/2011/") + c.name);
            const bool linked = std::string(c.what).find("link") != std::string::npos;
            EXPECT_TRUE(linked ? qtest::isLink(path) : qtest::isDirectory(path))
                << c.what << ", " << testing::PrintToString(parameters) << "\n"
                << run.plain;
        }
        EXPECT_FALSE(qtest::contains(run.plain, "Rimossa la cartella di lavoro"))
            << testing::PrintToString(parameters) << "\n"
            << run.plain;
    }
    EXPECT_TRUE(host.has("in/a.wri"));
    qtest::removeAll(host.path("in/a.wri"));
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_TRUE(host.has("in/a.wri")) << run.plain;
    for (const Case& c : made) {
        const std::string path = host.path(std::string("tempterm/zk/2011/") + c.name);
        EXPECT_EQ(qtest::exists(path) || qtest::isLink(path), !c.removed) << c.what << "\n" << run.plain;
        EXPECT_EQ(qtest::contains(run.plain, "Rimossa la cartella di lavoro '" + host.workPath() + "tempterm/zk/2011/"
                                                 + c.name + "/' di un'esecuzione interrotta."),
                  c.removed)
            << c.what;
    }
    EXPECT_TRUE(qtest::isDirectory(host.path("elsewhere")));
    EXPECT_TRUE(host.has("tempterm/zk/2011/1000003/left.tmp"));
}

// The run folder of a live control is never swept, whatever the clocks say: not when its time
// stamp is an hour old (a long module that writes its temporary files late), nor when the
// launcher that sweeps has its clock two hours ahead. Its module writes its temporary file
// into the folder after the sweep and ends as usual.
TEST_F(RunFolder, ALiveRunFolderIsNeverSwept)
{
    for (const bool clockAhead : {false, true}) {
        const std::string what = clockAhead ? "the sweeping launcher's clock two hours ahead"
                                            : "the live folder's time stamp over an hour back";
        HostTree host;
        prepare(host);
        // The live control's DGN step lasts until the test has looked at its folder.
        const std::string go = host.path("go");
        host.write("in/a.tel", "DGN:WAITFOR " + go + "\nDGN:TEMP dgn.tmp\nbody\n");
        host.write("in/b.tel", "body\n");
        host.run({host.path("in/b.tel"), "730", "2011", "x"}); // stages the JARs
        qtest::removeAll(host.path("in/b.wri"));
        host.clearRecords();
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
        qtest::Child live({host.binary(), host.path("in/a.tel"), "730", "2011", "x"}, options);
        ASSERT_TRUE(qtest::waitUntil([&] { return host.records("dgn").size() == 1; }, 30)) << what;
        const std::string folder = host.records("dgn")[0].cwd;
        qtest::RunOptions sweeper;
        if (clockAhead) sweeper.env = qtest::clockAhead("+2h");
        // A static launcher sees the folder two hours old only if its time stamp says so.
        if (!clockAhead || !qtest::launcherHonoursFaketime()) qtest::setAge(folder, clockAhead ? 7200 : 3600 + 120);
        const HostTree::Run other = host.run({host.path("in/b.tel"), "730", "2011", "x"}, sweeper);
        EXPECT_TRUE(qtest::isDirectory(folder)) << what << "\n" << other.plain;
        EXPECT_FALSE(qtest::contains(other.plain, "Rimossa la cartella di lavoro")) << what << "\n" << other.plain;
        qtest::writeFile(go, "");
        const qtest::RunResult ended = live.wait();
        const std::string log = "/tmp/quorvane-" + std::to_string(ended.pid) + ".log";
        const std::string plain = qtest::withoutStamps(qtest::readFile(log));
        qtest::removeAll(log);
        EXPECT_TRUE(host.has("in/a.wri")) << what << ": " << host.read("in/a.tel.log") << plain;
        EXPECT_TRUE(host.has("in/b.wri")) << what << "\n" << other.plain;
        // Once its launcher has ended, its folder is gone as usual.
        EXPECT_FALSE(qtest::exists(folder)) << what;
    }
}

} // namespace
