// Runs on a shared host: the launcher runs, and has Java load, only what no other user could
// have written; the run folder cannot be swapped between its creation and its use. The runner
// is root or an unprivileged user, and a third user plants entries.
#include "WriteAccessRun.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;
using namespace writeaccess;

// A staged JAR and its _info that another user put into a staging folder writable by
// everyone, newer than the installed one: the planted code never runs, nothing is copied
// there, and --check fails it.
TEST_F(WriteAccessRun, AJarPlantedInAStagingFolderOfEveryoneNeverRuns)
{
    QTEST_NEEDS_ROOT("the runner and the stranger are other users (setpriv)");
    for (const uid_t runner : RUNNERS) {
        HostTree host("tree");
        prepare(host, runner);
        shell(host, runner, "chmod 1777 tempterm tempterm/zk tempterm/zk/2011");
        // The stranger's own module, announced as newer than the installed one.
        shell(host, STRANGER,
              "cp zk/2011/ctrl.jar tempterm/zk/2011/ctrl.jar && echo 9.9 > tempterm/zk/2011/ctrl.jar_info");
        const std::string planted = host.read("tempterm/zk/2011/ctrl.jar");

        const HostTree::Run run = sogei(host, runner);
        EXPECT_EQ(host.read("in/a.tel.log"), refusal(true, true, host.path("tempterm"), runner, 01777,
                                                     host.workPath() + "tempterm/zk/2011/ctrl.jar")
                                                 + "\n\n")
            << who(runner) << "\n"
            << run.plain;
        EXPECT_TRUE(host.records("dgn").empty()) << who(runner) << ": Java ran the planted module";
        EXPECT_FALSE(host.has("in/a.wri")) << who(runner);
        EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")),
                  (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info"}))
            << who(runner) << ": something was copied there";
        EXPECT_EQ(host.read("tempterm/zk/2011/ctrl.jar"), planted) << who(runner);

        const HostTree::Run checked = check(host, runner);
        EXPECT_EQ(checked.result.exitCode, 1) << checked.result.out;
        const std::string line = failLine(checked, host.path("tempterm"));
        EXPECT_TRUE(qtest::contains(line, "a folder writable by everyone (on the way to ")) << who(runner) << "\n"
                                                                                            << checked.result.out;
        EXPECT_TRUE(qtest::contains(line, "owner " + std::to_string(runner) + ", mode 1777")) << line;
        EXPECT_TRUE(qtest::contains(line, "chmod o-w '" + host.path("tempterm") + "'")) << line;
        EXPECT_FALSE(qtest::contains(checked.result.out, "newer than the installed")) << checked.result.out;
    }
}

// Folders writable by everyone, sticky and not, above a module, a runtime, the carrier and
// Gerico's class path, inside the tree and outside it. What is refused never starts, the
// report names the entry, its owner, its mode and the fix, and --check fails the same entry.
TEST_F(WriteAccessRun, FoldersWritableByEveryoneAboveWhatRuns)
{
    QTEST_NEEDS_ROOT("the runner is another user (setpriv), outside folders are root's");
    struct Case
    {
        const char* what;
        const char* folder; // below the tree's root, or "{above}" / "{outside}"
        mode_t mode;
        const char* mode_of; // "sogei", "gerico", "update"
        bool refused;
        bool sticky;      // the report's kind: inside the tree, sticky or not
        const char* used; // below the working path, or "{java}"
    };
    const Case cases[] = {
        {"the master folder", "zk/2011", 0777, "sogei", true, true, "zk/2011/ctrl.jar"},
        {"the master folder, sticky", "zk/2011", 01777, "sogei", true, true, "zk/2011/ctrl.jar"},
        {"the staging folder, sticky", "tempterm/zk/2011", 01777, "sogei", true, true, "tempterm/zk/2011/ctrl.jar"},
        {"the runtime's folder in the tree", "java/linux/17/bin", 0777, "sogei", true, true, "java/linux/17/bin/java"},
        {"the runtime's folder in the tree, for Gerico", "java/linux/17", 01777, "gerico", true, true,
         "java/linux/17/bin/java"},
        {"Gerico's class-path folder", "gerico/2011/lib", 0777, "gerico", true, true, "gerico/2011/lib/gerico.jar"},
        {"the carrier's folder", "ozl", 0777, "update", true, true, "ozl/carrier-hat.sh"},
        {"the carrier's folder, sticky", "ozl", 01777, "update", true, true, "ozl/carrier-hat.sh"},
        // The catalogue is the first thing a control reads.
        {"the folder above the tree", "{above}", 0777, "sogei", true, false, "zk/controlli.txt"},
        {"the folder above the tree, sticky", "{above}", 01777, "sogei", false, false, ""},
        {"the folder above the tree, sticky, for the carrier", "{above}", 01777, "update", false, false, ""},
        {"the runtime's folder outside the tree", "{outside}", 0777, "sogei", true, false, "java/linux/17/bin/java"},
        {"the runtime's folder outside the tree, sticky", "{outside}", 01777, "sogei", false, false, ""},
        {"the master folder outside the tree", "{outside master}", 0777, "sogei", true, false, "zk/2011/ctrl.jar"},
        {"the master folder outside the tree, sticky", "{outside master}", 01777, "sogei", false, false, ""},
        {"the carrier's folder outside the tree", "{outside carrier}", 0777, "update", true, false,
         "ozl/carrier-hat.sh"},
        {"the carrier's folder outside the tree, sticky", "{outside carrier}", 01777, "update", false, false, ""},
        {"the master folder, for the restore", "zk/2011", 0777, "restore", true, true, "zk/2011/ctrl.jar"},
        {"the staging folder, sticky, for the restore", "tempterm/zk/2011", 01777, "restore", true, true,
         "tempterm/zk/2011/"},
    };
    for (const uid_t runner : RUNNERS) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", " + who(runner);
            HostTree host("tree");
            prepare(host, runner);
            const std::string above = host.ownFolderAbove();
            // A runtime outside the tree, root's: a folder holding a link to the machine's Java.
            qtest::TempDir outside;
            chmod(outside.path().c_str(), 0755);
            qtest::makeDirs(outside / "jdk/bin");
            ASSERT_EQ(symlink(qtest::javaExecutable().c_str(), (outside / "jdk/bin/java").c_str()), 0);
            std::string folder = c.folder;
            if (folder == "{outside master}") {
                // The installed module on another disk: zk/2011 a link to a folder outside.
                ASSERT_EQ(rename(host.path("zk/2011").c_str(), (outside / "zk2011").c_str()), 0);
                shell(host, 0, "chown -R 0:0 '" + outside / "zk2011" + "'");
                ASSERT_EQ(symlink((outside / "zk2011").c_str(), host.path("zk/2011").c_str()), 0);
                folder = outside / "zk2011";
            } else if (folder == "{outside carrier}") {
                qtest::writeFile(outside / "ozl/carrier-hat.sh", HostTree::CARRIER_200);
                chmod((outside / "ozl").c_str(), 0755);
                chmod((outside / "ozl/carrier-hat.sh").c_str(), 0755);
                qtest::removeAll(host.path("ozl/carrier-hat.sh"));
                ASSERT_EQ(symlink((outside / "ozl/carrier-hat.sh").c_str(), host.path("ozl/carrier-hat.sh").c_str()),
                          0);
                folder = outside / "ozl";
            } else if (folder == "{outside}") {
                qtest::removeAll(host.path("java/linux/17/bin/java"));
                ASSERT_EQ(symlink((outside / "jdk/bin/java").c_str(), host.path("java/linux/17/bin/java").c_str()), 0);
                folder = outside / "jdk";
            } else if (folder == "{above}") {
                folder = above;
            } else {
                folder = host.path(folder);
            }
            const std::string mode = c.mode_of;
            // The restore has a staging folder to restore into.
            if (mode == "restore") {
                sogei(host, runner);
                host.clearRecords();
                if (runner != 0) shell(host, 0, "chown " + std::to_string(runner) + " records");
            }
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0) << what;
            struct stat status;
            ASSERT_EQ(stat(folder.c_str(), &status), 0);

            const HostTree::Run run = mode == "sogei"    ? sogei(host, runner)
                                      : mode == "gerico" ? gerico(host, runner)
                                      : mode == "update" ? update(host, runner)
                                                         : host.run({"--RESTORE", host.path("out/r.txt")}, as(runner));
            const std::string report = mode == "sogei"    ? host.read("in/a.tel.log")
                                       : mode == "gerico" ? host.read("st/model07.xml.log")
                                       : mode == "update" ? host.read("out/upd.txt")
                                                          : host.read("out/r.txt");
            chmod(folder.c_str(), 0755);
            chmod(above.c_str(), 0755);
            if (!c.refused) {
                EXPECT_TRUE(mode == "update"  ? qtest::contains(report, "Modello 770")
                            : mode == "sogei" ? host.has("in/a.wri")
                                              : host.has("st/esito07.txt"))
                    << what << ": " << report << "\n"
                    << run.plain;
                continue;
            }
            std::string expected =
                refusal(true, c.sticky, folder, status.st_uid, c.mode, host.workPath() + c.used) + "\n";
            if (mode == "update") expected = "ATTENZIONE!\n" + expected.substr(11) + "\n";
            else if (mode != "restore") expected += "\n";
            EXPECT_EQ(report, expected) << what << "\n" << run.plain;
            EXPECT_TRUE(host.records(mode == "sogei" ? "dgn" : "gerico").empty()) << what << ": Java ran";
            EXPECT_FALSE(host.has("out/upd1_o.xml")) << what << ": the carrier ran";

            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0) << what;
            const HostTree::Run checked = check(host, runner);
            chmod(folder.c_str(), 0755);
            EXPECT_EQ(checked.result.exitCode, 1) << what << "\n" << checked.result.out;
            const std::string line = failLine(checked, folder);
            EXPECT_TRUE(qtest::contains(line, "mode " + octal(c.mode))) << what << "\n" << checked.result.out;
            EXPECT_TRUE(qtest::contains(line, c.sticky ? "chmod o-w" : "chmod +t")) << what << "\n" << line;
        }
    }
}

} // namespace
