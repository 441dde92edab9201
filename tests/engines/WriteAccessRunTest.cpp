// Runs on a shared host: the launcher runs, and has Java load, only what no other user could
// have written; the run folder cannot be swapped between its creation and its use. The runner
// is root or an unprivileged user, and a third user plants entries.
#include "HostTree.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord().temp("dgn.tmp"), qtest::gericoRecord()});

// Users without a name: the product's group, two of its users and a stranger.
const uid_t GROUP = 64100;
const uid_t USER = 64101;
const uid_t PEER = 64102;
const uid_t STRANGER = 64103;

// The words that run a program as `uid`, with the primary group `gid` and no other group.
std::vector<std::string> as(uid_t uid, gid_t gid)
{
    return {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups",
            "--"};
}

// A shell command run in the tree's root as `uid` (0: as root); its exit status.
int shell(const HostTree& host, uid_t uid, const std::string& command)
{
    qtest::RunOptions options;
    options.cwd = host.root();
    std::vector<std::string> argv = uid == 0 ? std::vector<std::string>{} : as(uid, uid == PEER ? GROUP : uid);
    argv.insert(argv.end(), {"/bin/sh", "-c", command});
    const qtest::RunResult result = qtest::runProcess(argv, options);
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
    return result.exitCode;
}

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
    return text;
}

// The report of a refused entry, with the run's "ATTENZIONE\n" and the report's two line ends.
std::string refusal(bool folder, bool sticky, const std::string& entry, uid_t owner, mode_t mode,
                    const std::string& used)
{
    std::string text = std::string("ATTENZIONE\n") + (folder ? "La cartella '" : "Il file '") + entry
                       + "' (proprietario " + std::to_string(owner) + ", permessi " + octal(mode)
                       + ") e' scrivibile da chiunque" + (sticky ? "" : " senza sticky bit") + ": impossibile usare '"
                       + used + "'!\n";
    if (sticky) {
        text += "Correggere con chmod o-w '" + entry
                + "' (per condividere l'installazione tra piu' utenti usare un gruppo).";
    } else {
        text += "Correggere con chmod +t '" + entry + "' oppure con chmod o-w '" + entry + "'.";
    }
    return text;
}

// One tree for every mode, owned by its runner (root, or USER): the Sogei module and Gerico
// of 2011, a carrier that answers at once, the inputs' folders.
class WriteAccessRun : public testing::Test
{
protected:
    // `runner` 0 is root. The tree lies in a folder of its own ("tree"), so that the folder
    // above its top can be changed.
    void prepare(HostTree& host, uid_t runner) const
    {
        host.prepareEveryMode(CATALOGUE);
        host.write("in/a.tel", "DGN:TEMP dgn.tmp\n");
        host.write("st/model07.xml", "data\n");
        host.makeDirs("tempterm/zk/2011");
        const std::string above = host.root().substr(0, host.root().rfind('/'));
        chmod(above.c_str(), 0755);
        if (runner != 0) shell(host, 0, "chown -R " + std::to_string(runner) + ":" + std::to_string(runner) + " .");
    }

    qtest::RunOptions as(uid_t runner) const
    {
        qtest::RunOptions options;
        if (runner != 0) options.prefix = ::as(runner, runner);
        return options;
    }

    HostTree::Run sogei(const HostTree& host, uid_t runner) const
    {
        return host.run({host.path("in/a.tel"), "730", "2011", "x"}, as(runner));
    }
    HostTree::Run gerico(const HostTree& host, uid_t runner) const
    {
        return host.run({host.path("st/model07.xml"), "GERICO", "2011", "x"}, as(runner));
    }
    HostTree::Run update(const HostTree& host, uid_t runner) const
    {
        return host.run({"--UPDATE", host.path("out/upd.txt")}, as(runner));
    }
    HostTree::Run check(const HostTree& host, uid_t runner) const { return host.run({"--check"}, as(runner)); }

    // The FAIL line of --check that names `entry`, or "".
    static std::string failLine(const HostTree::Run& run, const std::string& entry)
    {
        for (const std::string& line : qtest::splitLines(run.result.out)) {
            if (line.rfind("FAIL", 0) == 0 && qtest::contains(line, entry)) return line;
        }
        return "";
    }
};

const uid_t RUNNERS[] = {0, USER};

std::string who(uid_t runner)
{
    return runner == 0 ? "root" : "an unprivileged runner";
}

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
        {"the folder above the tree", "{above}", 0777, "sogei", true, false, "zk/2011/ctrl.jar"},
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
            const std::string above = host.root().substr(0, host.root().rfind('/'));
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

// A tree shared through a group: set-group-ID folders the group may write, files of mode
// 0664, umask 002. Two users of the group take turns with every mode; nothing is refused.
TEST_F(WriteAccessRun, TwoUsersOfAGroupTakeTurnsInASharedTree)
{
    QTEST_NEEDS_ROOT("the users are other users (setpriv)");
    HostTree host("tree");
    prepare(host, 0);
    host.makeDirs("tempterm");
    host.makeDirs("out");
    shell(host, 0,
          "chown -R " + std::to_string(USER) + ":" + std::to_string(GROUP)
              + " . && find . -type d -exec chmod 2775 {} + && find . -type f -exec chmod g+w {} + && chmod 0775 "
                "bin/quorvane ozl/carrier-hat.sh");
    for (const uid_t user : {USER, PEER, USER, PEER}) {
        const std::string what = "user " + std::to_string(user);
        qtest::RunOptions options;
        options.prefix = ::as(user, GROUP);
        options.prefix.insert(options.prefix.begin(), {"/bin/sh", "-c", "umask 002 && exec \"$@\"", "sh"});
        shell(host, 0, "rm -f in/a.wri st/esito07.txt out/upd.txt");
        const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
        EXPECT_TRUE(host.has("in/a.wri")) << what << "\n" << run.plain;
        EXPECT_FALSE(host.has("in/a.tel.log")) << what << ": " << host.read("in/a.tel.log");
        host.run({host.path("st/model07.xml"), "GERICO", "2011", "x"}, options);
        EXPECT_TRUE(host.has("st/esito07.txt")) << what << ": " << host.read("st/model07.xml.log");
        host.run({"--UPDATE", host.path("out/upd.txt")}, options);
        EXPECT_TRUE(qtest::contains(host.read("out/upd.txt"), "Modello 770")) << what << host.read("out/upd.txt");
        host.run({"--RESTORE", host.path("out/r.txt")}, options);
        EXPECT_FALSE(host.has("out/r.txt")) << what << ": " << host.read("out/r.txt");
        const HostTree::Run checked = host.run({"--check"}, options);
        EXPECT_FALSE(qtest::contains(checked.result.out, "FAIL  ")) << what << "\n" << checked.result.out;
    }
    // The staged copies are the group's to replace, and nobody else's.
    struct stat status;
    ASSERT_EQ(stat(host.path("tempterm/zk/2011/ctrl.jar").c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, GROUP);
    EXPECT_EQ(status.st_mode & 07777, 0664u);
}

// Whatever the umask, a staged copy is never writable by others, so that the next run can
// keep it.
TEST_F(WriteAccessRun, AStagedCopyIsNeverWritableByOthers)
{
    for (const char* mask : {"000", "002", "022"}) {
        HostTree host;
        prepare(host, 0);
        qtest::RunOptions options;
        options.prefix = {"/bin/sh", "-c", std::string("umask ") + mask + " && exec \"$@\"", "sh"};
        for (int turn = 0; turn < 2; ++turn) {
            qtest::removeAll(host.path("in/a.wri"));
            const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
            EXPECT_TRUE(host.has("in/a.wri")) << "umask " << mask << ", run " << turn << "\n" << run.plain;
        }
        for (const char* staged : {"ctrl.jar", "ctrl.jar_info", "ctrllib.jar", "ctrllib.jar_info"}) {
            struct stat status;
            ASSERT_EQ(stat(host.path(std::string("tempterm/zk/2011/") + staged).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0664u & ~std::stoul(mask, nullptr, 8)) << staged << ", umask " << mask;
        }
    }
}

// A user of the group that may write the staging folder swaps the fresh run folder for one of
// their own, holding a link named like the module's temporary file, while the launcher is held
// between creating the folder and entering it. Nothing is written outside the run's own folder.
TEST_F(WriteAccessRun, ARunFolderSwappedBeforeItIsEnteredIsNotUsed)
{
    QTEST_NEEDS_ROOT("the runner and the racer are other users (setpriv), strace holds the launcher");
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    for (const uid_t runner : RUNNERS) {
        HostTree host("tree");
        prepare(host, runner);
        host.run({host.path("in/a.tel"), "730", "2011", "x"}, as(runner)); // stages the JARs
        qtest::removeAll(host.path("in/a.wri"));
        host.clearRecords();
        if (runner != 0) shell(host, 0, "chown " + std::to_string(runner) + " records");
        // The staging folder is the group's, and the racer is of the group.
        shell(host, 0, "chgrp " + std::to_string(GROUP) + " tempterm/zk/2011 && chmod 2775 tempterm/zk/2011");
        // A file of the runner's that the racer cannot write.
        host.write("victim", "precious\n");
        shell(host, 0, "chown " + std::to_string(runner) + " victim && chmod 0600 victim");

        const std::string staging = host.path("tempterm/zk/2011");
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
        // strace holds the launcher for five seconds on leaving the call that creates the run
        // folder (relative to the staging folder's descriptor, or named by its path).
        const std::vector<std::string> paths{staging, host.workPath() + "tempterm/zk/2011/{pid}"};
        const qtest::HeldCall held(paths, "mkdir,mkdirat", "delay_exit=5000000", 1);
        std::vector<std::string> argv;
        if (runner != 0) argv = ::as(runner, runner);
        argv.insert(argv.end(), {host.binary(), host.path("in/a.tel"), "730", "2011", "x"});
        qtest::Child launcher(held.words(argv), options);
        const std::string own = staging + "/" + std::to_string(launcher.pid());
        ASSERT_TRUE(held.waitUntilInside(20) && qtest::isDirectory(own))
            << who(runner) << ": the launcher was never held with its run folder made\n"
            << held.trace();
        shell(host, PEER,
              "o='" + own + "' && mv \"$o\" \"$o.moved\" && mkdir \"$o\" && ln -s \"$PWD/victim\" \"$o/dgn.tmp\"");
        const qtest::RunResult result = launcher.wait();
        const std::string logPath = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        const std::string log = qtest::exists(logPath) ? qtest::withoutStamps(qtest::readFile(logPath)) : "";
        qtest::removeAll(logPath);

        EXPECT_EQ(host.read("victim"), "precious\n") << who(runner) << ": written through the racer's link\n" << log;
        EXPECT_EQ(host.read("in/a.tel.log"), "ATTENZIONE\nImpossibile creare sul server la cartella '" + host.workPath()
                                                 + "tempterm/zk/2011/" + std::to_string(result.pid) + "/'!\n\n")
            << who(runner) << "\n"
            << log;
        EXPECT_TRUE(host.records("dgn").empty()) << who(runner) << ": Java ran in the racer's folder";
        // The racer's folder is not the run's to remove.
        EXPECT_TRUE(qtest::exists(own + "/dgn.tmp")) << who(runner);
    }
}

} // namespace
