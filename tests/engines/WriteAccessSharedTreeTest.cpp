// Runs on a shared host: a tree shared through a group, the staged copies and the run folder
// that the other users of the group may reach.
#include "WriteAccessRun.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;
using namespace writeaccess;

// Every mode works for one user of a shared tree: a control, Gerico, the update, the restore,
// and --check finds nothing to FAIL.
void everyModeWorks(const HostTree& host, const qtest::RunOptions& options, const std::string& what)
{
    shell(host, 0, "rm -f in/a.wri st/esito07.txt out/upd.txt out/r.txt");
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

// The options that run the launcher as `words` under `umask`.
qtest::RunOptions under(std::vector<std::string> words, const std::string& umask)
{
    qtest::RunOptions options;
    options.prefix = std::move(words);
    options.prefix.insert(options.prefix.begin(), {"/bin/sh", "-c", "umask " + umask + " && exec \"$@\"", "sh"});
    return options;
}

// A tree shared through a group: set-group-ID folders the group may write, files of mode
// 0664. Root, a member of the group, runs first under umask 022 and makes the staging folder;
// then two users of the group take turns with every mode under umask 002 and 000; nothing is
// refused, and what root made stays the group's to write.
TEST_F(WriteAccessRun, TwoUsersOfAGroupTakeTurnsInASharedTree)
{
    QTEST_NEEDS_ROOT("the users are other users (setpriv)");
    HostTree host("tree");
    prepare(host, 0);
    host.makeDirs("tempterm");
    host.makeDirs("out");
    shell(host, 0,
          "rm -r tempterm/zk && chown -R " + std::to_string(USER) + ":" + std::to_string(GROUP)
              + " . && find . -type d -exec chmod 2775 {} + && find . -type f -exec chmod g+w {} + && chmod 0775 "
                "bin/quorvane ozl/carrier-hat.sh && chmod 1777 records");
    everyModeWorks(host, under(asMember(0), "022"), "root");
    // The folders root made for the staging are the group's, writable by it, whatever root's umask.
    for (const char* made : {"tempterm/zk", "tempterm/zk/2011"}) {
        struct stat status;
        ASSERT_EQ(stat(host.path(made).c_str(), &status), 0) << made;
        EXPECT_EQ(status.st_gid, GROUP) << made;
        EXPECT_EQ(status.st_mode & 07777, 02775u) << made;
    }
    int turn = 0;
    for (const uid_t user : {USER, PEER, USER, PEER}) {
        const std::string umask = turn++ % 2 == 0 ? "002" : "000";
        everyModeWorks(host, under(::as(user, GROUP), umask), "user " + std::to_string(user) + ", umask " + umask);
    }
    // The staged copies are the group's, and nobody else may write them.
    struct stat status;
    ASSERT_EQ(stat(host.path("tempterm/zk/2011/ctrl.jar").c_str(), &status), 0);
    EXPECT_EQ(status.st_gid, GROUP);
    EXPECT_EQ(status.st_mode & S_IWOTH, 0u);
}

// A tree that an application account owns and installed (modes 0755 and 0644), run by another
// user whose own folders are tempterm/ and those of the inputs and reports.
TEST_F(WriteAccessRun, AnApplicationAccountOwnsTheTree)
{
    QTEST_NEEDS_ROOT("the owner and the runner are other users (setpriv)");
    HostTree host("tree");
    prepare(host, 0);
    shell(host, 0,
          "chown -R " + std::to_string(GROUP) + ":" + std::to_string(GROUP) + " . && chown -R " + std::to_string(USER)
              + ":" + std::to_string(USER) + " tempterm in st out && chmod 1777 records");
    for (const char* umask : {"022", "002", "000"}) {
        everyModeWorks(host, under(::as(USER, USER), umask), std::string("the application's tree, umask ") + umask);
    }
}

// A tree whose owner and modes stay, shared through an ACL that names the users' group: the
// group may write every folder, new entries get that ACL, and tempterm/ gives what is staged
// there to the group. Two users of the group take turns with every mode.
TEST_F(WriteAccessRun, AnAclOfTheUsersGroupSharesTheTree)
{
    QTEST_NEEDS_ROOT("the users are other users (setpriv), the ACL is set with setfacl");
    ASSERT_TRUE(qtest::exists("/usr/bin/setfacl")) << ".ci/packages installs acl";
    HostTree host("tree");
    prepare(host, 0);
    const std::string group = std::to_string(GROUP);
    shell(host, 0,
          "setfacl -R -m g:" + group + ":rwX . && find . -type d -exec setfacl -d -m g:" + group
              + ":rwX {} + && chgrp -R " + group + " tempterm && find tempterm -type d -exec chmod g+s {} + && chmod "
              + "1777 records");
    for (const uid_t user : {USER, PEER, USER, PEER}) {
        everyModeWorks(host, under(asMember(user), "022"), "user " + std::to_string(user) + " of the ACL's group");
    }
}

// Whatever the umask, a staged copy is never writable by others, so that the next run can
// keep it.
TEST_F(WriteAccessRun, AStagedCopyIsNeverWritableByOthers)
{
    for (const char* mask : {"000", "002", "022"}) {
        HostTree host("tree");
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
// their own, holding a link named like the module's temporary file, while the launcher (run by
// another member of the group) is held between creating the folder and entering it. Nothing is
// written outside the run's own folder.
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
        std::vector<std::string> argv = asMember(runner);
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
