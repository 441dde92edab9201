/*
 * Checks how CWriteAccess decides whether a path may be used, from who could have written the
 * entry, the folders on the way and the links passed. judge takes a path and the top of a tree and
 * returns a Verdict with the fault and the entry at fault; program gives a CJudgedProgram or the
 * refusing Verdict; report and findings turn a Verdict into text. Most tests build real trees and
 * change modes, links, owners or ACLs before judging, while the report tests fill a Verdict by
 * hand. A living Memory changes what is looked at again, so its scope and the order of changes
 * matter.
 */
#include "base/CWriteAccess.h"

#include "TestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A tree "above/tree" with the file "tree/java/bin/java", and "outside/jdk/bin/java" out of
// it; each case changes modes or puts links, then judges one path below the tree's top.
struct Case
{
    const char* what;
    // Applied after the links are made, over a tree whose modes were all set to 0755, so a row
    // names just what differs.
    std::vector<std::pair<const char*, mode_t>> modes; // entries below the scratch folder
    std::vector<std::pair<const char*, const char*>> links;
    const char* judged;
    CWriteAccess::Fault fault;
    // Left empty where no fault is expected, and then not compared.
    const char* entry; // the entry at fault, below the scratch folder
    // Set where nothing stands at the path and no folder is at fault. With bin at 0777 the missing
    // "none" is reported as a fault of the folder, and missing stays false.
    bool missing = false;
};

// Inside the tree, write permission for others is a fault even on a sticky folder: 01777 on
// above/tree gives WRITABLE. Above the top the sticky bit decides: 01777 on above is accepted,
// 0777 gives WRITABLE_NOT_STICKY. Write permission for the group, as in 02775, is no fault in
// these rows.
TEST(CWriteAccess, WhoCouldHaveWrittenWhatIsUsed)
{
    using F = CWriteAccess::Fault;
    // A link is judged on both sides. The folder that holds it follows the tree's rules, so bin at
    // 0777 is the fault although the target is as usual. The target's folders outside the tree
    // follow the rules for folders above the top: outside/jdk is refused at 0777 and accepted at
    // 01777. The target file itself has no such exception, so 0666 on it gives WRITABLE.
    const Case cases[] = {
        {"a usual tree", {}, {}, "above/tree/java/bin/java", F::NONE, ""},
        {"a tree shared through a group",
         {{"above/tree", 02775},
          {"above/tree/java", 02775},
          {"above/tree/java/bin", 02775},
          {"above/tree/java/bin/java", 0775}},
         {},
         "above/tree/java/bin/java",
         F::NONE,
         ""},
        {"the file writable by others",
         {{"above/tree/java/bin/java", 0757}},
         {},
         "above/tree/java/bin/java",
         F::WRITABLE,
         "above/tree/java/bin/java"},
        {"its folder writable by others",
         {{"above/tree/java/bin", 0777}},
         {},
         "above/tree/java/bin/java",
         F::WRITABLE,
         "above/tree/java/bin"},
        {"a folder in the tree, sticky",
         {{"above/tree/java", 01777}},
         {},
         "above/tree/java/bin/java",
         F::WRITABLE,
         "above/tree/java"},
        {"the tree's top", {{"above/tree", 01777}}, {}, "above/tree/java/bin/java", F::WRITABLE, "above/tree"},
        {"above the top, not sticky",
         {{"above", 0777}},
         {},
         "above/tree/java/bin/java",
         F::WRITABLE_NOT_STICKY,
         "above"},
        {"above the top, sticky", {{"above", 01777}}, {}, "above/tree/java/bin/java", F::NONE, ""},
        {"a link to a file outside the tree",
         {},
         {{"above/tree/java/bin/link", "outside/jdk/bin/java"}},
         "above/tree/java/bin/link",
         F::NONE,
         ""},
        {"a link to a file in a folder outside, not sticky",
         {{"outside/jdk", 0777}},
         {{"above/tree/java/bin/link", "outside/jdk/bin/java"}},
         "above/tree/java/bin/link",
         F::WRITABLE_NOT_STICKY,
         "outside/jdk"},
        {"a link to a file in a folder outside, sticky",
         {{"outside/jdk", 01777}},
         {{"above/tree/java/bin/link", "outside/jdk/bin/java"}},
         "above/tree/java/bin/link",
         F::NONE,
         ""},
        {"a link to a file outside that others may write",
         {{"outside/jdk/bin/java", 0666}},
         {{"above/tree/java/bin/link", "outside/jdk/bin/java"}},
         "above/tree/java/bin/link",
         F::WRITABLE,
         "outside/jdk/bin/java"},
        {"a link in a folder of the tree that others may write",
         {{"above/tree/java/bin", 0777}},
         {{"above/tree/java/bin/link", "outside/jdk/bin/java"}},
         "above/tree/java/bin/link",
         F::WRITABLE,
         "above/tree/java/bin"},
        {"a folder link in the tree, to a folder outside",
         {{"outside/jdk/bin", 0777}},
         {{"above/tree/jdk", "outside/jdk"}},
         "above/tree/jdk/bin/java",
         F::WRITABLE_NOT_STICKY,
         "outside/jdk/bin"},
        {"a missing file in a usual folder", {}, {}, "above/tree/java/bin/none", F::NONE, "", true},
        {"a missing file in a folder others may write",
         {{"above/tree/java/bin", 0777}},
         {},
         "above/tree/java/bin/none",
         F::WRITABLE,
         "above/tree/java/bin"},
        {"a loop of links",
         {},
         {{"above/tree/java/a", "above/tree/java/b"}, {"above/tree/java/b", "above/tree/java/a"}},
         "above/tree/java/a",
         F::UNKNOWN,
         "above/tree/java/a"},
        {"a path through ..",
         {{"above/tree/java", 0777}},
         {},
         "above/tree/java/bin/../bin/java",
         F::WRITABLE,
         "above/tree/java"},
    };
    // Each round moves into its scratch folder for the relative judgement, so the starting folder
    // is kept to return to.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    for (const Case& c : cases) {
        qtest::TempDir scratch;
        const std::string base = scratch.path();
        // Set by hand here and below, because the modes of new entries depend on the umask: a
        // write bit left on some folder would move the fault away from the entry that the row
        // names.
        chmod(base.c_str(), 0755);
        qtest::writeFile(base + "/above/tree/java/bin/java", "runtime\n");
        qtest::writeFile(base + "/outside/jdk/bin/java", "runtime\n");
        for (const char* folder : {"above", "above/tree", "above/tree/java", "above/tree/java/bin", "outside",
                                   "outside/jdk", "outside/jdk/bin"}) {
            chmod((base + "/" + folder).c_str(), 0755);
        }
        chmod((base + "/above/tree/java/bin/java").c_str(), 0755);
        chmod((base + "/outside/jdk/bin/java").c_str(), 0755);
        // Targets are written as absolute paths, so a link means the same from whatever folder the
        // test runs in. symlink does not look at its target, which is why the loop can be made: a
        // is linked to b before b exists.
        for (const auto& [link, target] : c.links) {
            ASSERT_EQ(symlink((base + "/" + target).c_str(), (base + "/" + link).c_str()), 0) << c.what;
        }
        // chmod is not cut by the umask, so a mode such as 0777 arrives as the row gives it.
        for (const auto& [entry, mode] : c.modes) ASSERT_EQ(chmod((base + "/" + entry).c_str(), mode), 0) << c.what;

        // The top ends in a slash here and has none in the relative judgement below; both must
        // lead to the same fault.
        const CWriteAccess::Verdict verdict = CWriteAccess::judge(base + "/" + c.judged, base + "/above/tree/");
        EXPECT_EQ(verdict.fault, c.fault) << c.what << ": " << verdict.entry;
        EXPECT_EQ(verdict.missing, c.missing) << c.what;
        // used repeats the path as it was asked for, whereas entry is the resolved one: for
        // bin/../bin/java with above/tree/java at 0777, used keeps the ".." and entry is
        // above/tree/java.
        EXPECT_EQ(verdict.used, base + "/" + c.judged) << c.what;
        if (c.fault != F::NONE) {
            EXPECT_EQ(verdict.entry, base + "/" + c.entry) << c.what;
        }
        // An entry that could not be looked at has no owner to tell, but the reason.
        if (c.fault == F::UNKNOWN) {
            EXPECT_EQ(verdict.error, ELOOP) << c.what;
        } else if (c.fault != F::NONE) {
            // The test itself made every entry, so the owner of the one at fault is the user
            // running it.
            EXPECT_EQ(verdict.owner, geteuid()) << c.what;
        }
        // Where a relative path starts makes no difference.
        ASSERT_EQ(chdir(base.c_str()), 0);
        // The path is now relative to the scratch folder while the top stays absolute.
        EXPECT_EQ(CWriteAccess::judge(c.judged, base + "/above/tree").fault, c.fault) << c.what << ", relative";
        // Back before the round ends, as the scratch folder goes away with its TempDir.
        ASSERT_EQ(chdir(here), 0);
    }
}

// The failure reports: the entry, its owner and mode, what is not used and the fix.
TEST(CWriteAccess, TheReportsNameTheEntryItsOwnerItsModeAndTheFix)
{
    // One verdict is filled by hand and changed step by step, so a field keeps its value until it
    // is set again; used is the same in all the texts. The paths need not exist.
    CWriteAccess::Verdict verdict;
    verdict.used = "/t/bin/../tempterm/zk/2011/ctrl.jar";
    verdict.entry = "/t/tempterm/zk/2011";
    verdict.owner = 1001;
    // Printed as four octal digits with the sticky bit among them: 01777 becomes 1777, and 0666
    // below keeps its leading zero.
    verdict.mode = 01777;
    verdict.folder = true;
    verdict.fault = CWriteAccess::WRITABLE;
    // The second argument picks the frame of the text: with false it opens with ATTENZIONE and has
    // no line end, with true it opens with ATTENZIONE! and ends with one.
    EXPECT_EQ(CWriteAccess::report(verdict, false),
              "ATTENZIONE\nLa cartella '/t/tempterm/zk/2011' (proprietario 1001, permessi 1777) e' scrivibile da "
              "chiunque: impossibile usare '/t/bin/../tempterm/zk/2011/ctrl.jar'!\nCorreggere con chmod o-w "
              "'/t/tempterm/zk/2011' (per condividere l'installazione tra piu' utenti usare un gruppo).");
    verdict.folder = false;
    // In the sentence the quote stands as it is, but in the command it is closed, escaped and
    // opened again ('\''), so that a shell reads the path as one word.
    verdict.entry = "/t/it's.jar";
    verdict.mode = 0666;
    EXPECT_EQ(CWriteAccess::report(verdict, true),
              "ATTENZIONE!\nIl file '/t/it's.jar' (proprietario 1001, permessi 0666) e' scrivibile da chiunque: "
              "impossibile usare '/t/bin/../tempterm/zk/2011/ctrl.jar'!\nCorreggere con chmod o-w '/t/it'\\''s.jar' "
              "(per condividere l'installazione tra piu' utenti usare un gruppo).\n");
    // folder is still false from the step before, yet both texts speak of a folder: the wording of
    // this fault does not follow the flag. Two commands are offered, since either the sticky bit
    // or taking the write permission away settles it.
    verdict.fault = CWriteAccess::WRITABLE_NOT_STICKY;
    verdict.entry = "/srv";
    verdict.owner = 0;
    verdict.mode = 0777;
    EXPECT_EQ(CWriteAccess::report(verdict, false),
              "ATTENZIONE\nLa cartella '/srv' (proprietario 0, permessi 0777) e' scrivibile da chiunque senza sticky "
              "bit: impossibile usare '/t/bin/../tempterm/zk/2011/ctrl.jar'!\nCorreggere con chmod +t '/srv' oppure "
              "con chmod o-w '/srv'.");
    // Without a lookup for names, the owner stays a bare number.
    EXPECT_EQ(CWriteAccess::findings(verdict, nullptr),
              (std::vector<std::string>{
                  "a folder writable by everyone and not sticky (on the way to /t/bin/../tempterm/zk/2011/ctrl.jar), "
                  "owner 0, mode 0777: the runs use nothing that another user could have put there; chmod +t '/srv' "
                  "or chmod o-w '/srv'"}));
    verdict.fault = CWriteAccess::UNKNOWN;
    // The reason in brackets is the system's text for this error number. Owner and mode, though
    // still set from before, are left out, because nothing is known of an entry that could not be
    // looked at.
    verdict.error = ELOOP;
    EXPECT_EQ(CWriteAccess::report(verdict, false),
              "ATTENZIONE\nImpossibile verificare chi puo' scrivere '/srv' (Too many levels of symbolic links): "
              "impossibile usare '/t/bin/../tempterm/zk/2011/ctrl.jar'!");
    // With no fault the report is empty, whatever the other fields still hold.
    verdict.fault = CWriteAccess::NONE;
    EXPECT_EQ(CWriteAccess::report(verdict, false), "");
}

// A run judges with one memory: the folders on the way are looked at once, but the entry
// judged (what is then run or copied) is looked at anew each time, a change of it between two
// judgements is seen, and what was missing is found once it is there; what a program loads as
// it starts is judged once. Without a memory, every judgement looks at everything again.
TEST(CWriteAccess, AMemoryKeepsTheFoldersButLooksAtTheEntryAnew)
{
    qtest::TempDir scratch;
    const std::string top = scratch.path() + "/tree";
    const std::string folder = top + "/zk/2011";
    qtest::makeDirs(folder);
    qtest::writeFile(folder + "/ctrl.jar", "jar\n");
    // Goes through bin/.. on purpose: the folder bin must exist for the path to resolve, and the
    // entry reported is the direct name below zk/2011.
    const std::string jar = top + "/bin/../zk/2011/ctrl.jar";
    qtest::makeDirs(top + "/bin");
    {
        // The memory is not handed to judge: it works by being alive, and the end of this block
        // ends it.
        const CWriteAccess::Memory memory;
        ASSERT_TRUE(CWriteAccess::judge(jar, top).ok());
        // 0646 adds write permission for others. The folders are known to the memory by now, so a
        // fault found next can come from nothing but the jar itself.
        ASSERT_EQ(chmod((folder + "/ctrl.jar").c_str(), 0646), 0);
        const CWriteAccess::Verdict changed = CWriteAccess::judge(jar, top);
        EXPECT_EQ(changed.fault, CWriteAccess::WRITABLE) << "the entry judged is looked at anew";
        EXPECT_EQ(changed.entry, folder + "/ctrl.jar");
        // The way back has to be seen as well: a refusal of the entry is kept no more than an
        // approval.
        ASSERT_EQ(chmod((folder + "/ctrl.jar").c_str(), 0644), 0);
        EXPECT_TRUE(CWriteAccess::judge(jar, top).ok());

        EXPECT_TRUE(CWriteAccess::judge(folder + "/late.jar", top).missing);
        qtest::writeFile(folder + "/late.jar", "jar\n");
        EXPECT_TRUE(CWriteAccess::judge(folder + "/late.jar", top).ok()) << "nothing missing is kept";
        EXPECT_FALSE(CWriteAccess::judge(folder + "/late.jar", top).missing);

        // A folder judged stays judged for the memory's lifetime.
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        EXPECT_TRUE(CWriteAccess::judge(jar, top).ok());
    }
    {
        // A program is judged at each start; what it loads as it starts, once for the run.
        const std::string program = top + "/runtime";
        qtest::writeFile(program, "runtime\n");
        // The block before left the folder at 0777. A new memory starts empty and would find that,
        // so the mode is put back before the first judgement.
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        const CWriteAccess::Memory memory;
        // The third argument lists what the program loads; here it is the jar, judged along with
        // the program.
        ASSERT_TRUE(CWriteAccess::program(program, top, {jar}).ok());
        ASSERT_EQ(chmod((folder + "/ctrl.jar").c_str(), 0646), 0);
        EXPECT_TRUE(CWriteAccess::program(program, top, {jar}).ok()) << "the class path is kept";
        ASSERT_EQ(chmod(program.c_str(), 0646), 0);
        // The jar is still at 0646 and is still not looked at again, so the entry refused is the
        // program, changed one line earlier.
        const CResult<CJudgedProgram, CWriteAccess::Verdict> refused = CWriteAccess::program(program, top, {jar});
        ASSERT_FALSE(refused.ok()) << "the program is looked at anew";
        EXPECT_EQ(refused.failure().entry, program);
        ASSERT_EQ(chmod((folder + "/ctrl.jar").c_str(), 0644), 0);
        // Changed while the memory lives and left so for the judgement after the block, which has
        // no memory and must notice it.
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    }
    const CWriteAccess::Verdict fresh = CWriteAccess::judge(jar, top);
    EXPECT_EQ(fresh.fault, CWriteAccess::WRITABLE) << "without the memory the folder is looked at again";
    EXPECT_EQ(fresh.entry, folder);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    {
        // --check's memory keeps the entries too: it runs and copies nothing.
        const CWriteAccess::Memory memory(true);
        ASSERT_TRUE(CWriteAccess::judge(jar, top).ok());
        ASSERT_EQ(chmod((folder + "/ctrl.jar").c_str(), 0646), 0);
        // The same chmod to 0646 gave WRITABLE in the first block; with true passed to the memory,
        // the first verdict on the jar stands.
        EXPECT_TRUE(CWriteAccess::judge(jar, top).ok());
    }
}

TEST(CWriteAccess, AGivenStatusIsTheEntryJudged)
{
    // The status read on a descriptor is what is judged of the entry itself, not what its
    // path names by the time of the judgement; the folders on the way are judged as ever.
    qtest::TempDir scratch;
    const std::string top = scratch.path() + "/tree";
    const std::string folder = top + "/zk/2011";
    qtest::makeDirs(folder);
    const std::string info = folder + "/ctrl.jar_info";
    qtest::writeFile(info, "1.0\n");
    struct stat opened;
    // Keeps inode, owner and mode of the first file, as a status read on an open descriptor would,
    // after the path has come to name another file.
    ASSERT_EQ(lstat(info.c_str(), &opened), 0);
    qtest::writeFile(folder + "/planted", "9.9\n");
    ASSERT_EQ(chmod((folder + "/planted").c_str(), 0666), 0);
    // rename replaces the entry at info, so the path now names the file with mode 0666 while
    // opened still describes the one before it.
    ASSERT_EQ(rename((folder + "/planted").c_str(), info.c_str()), 0);
    const CWriteAccess::Memory memory;
    EXPECT_EQ(CWriteAccess::judge(info, top).fault, CWriteAccess::WRITABLE) << "the path names the planted file";
    const CWriteAccess::Verdict given = CWriteAccess::judge(info, top, opened);
    EXPECT_TRUE(given.ok()) << "the file read is the one opened";
    // The verdict hands back the status it was given, not a newer one of the path.
    EXPECT_EQ(given.status.st_ino, opened.st_ino);

    struct stat planted;
    ASSERT_EQ(lstat(info.c_str(), &planted), 0);
    // Now the other way round: the path is put right and judged well, but the status in planted
    // still says 0666 and has to be refused.
    ASSERT_EQ(chmod(info.c_str(), 0644), 0);
    ASSERT_TRUE(CWriteAccess::judge(info, top).ok());
    const CWriteAccess::Verdict writable = CWriteAccess::judge(info, top, planted);
    EXPECT_EQ(writable.fault, CWriteAccess::WRITABLE) << "the status given is judged";
    EXPECT_EQ(writable.entry, info);

    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    // A second memory while the first is still alive: the first has already judged the folder at
    // 0755, and the new one makes the change to 0777 count. The status given covers the entry
    // alone, so the folder is still refused.
    const CWriteAccess::Memory fresh;
    const CWriteAccess::Verdict holder = CWriteAccess::judge(info, top, opened);
    EXPECT_EQ(holder.fault, CWriteAccess::WRITABLE) << "the folder holding it is judged";
    EXPECT_EQ(holder.entry, folder);
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
}

} // namespace

namespace {

// The writers of an entry, judged for this process (root): its owner, its group through the
// mode, the named users and groups of its ACL whose write the mask keeps. Each case changes
// one entry of a tree "above/tree" whose top is root's, or the tree's top itself.
TEST(CWriteAccess, OnlyTrustedWritersMayChangeWhatIsUsed)
{
    // Numeric ids need no accounts on the machine, but giving entries to them with chown takes
    // root. Root is therefore the running user here, and group 0 is one of its groups.
    QTEST_NEEDS_ROOT("entries of other users and ACLs are made with chown and setfacl");
    ASSERT_TRUE(qtest::exists("/usr/bin/setfacl")) << ".ci/packages installs acl";
    using F = CWriteAccess::Fault;
    using W = CWriteAccess::Writer;
    struct WriterCase
    {
        const char* what;
        // Run by /bin/sh; "true" leaves the tree as it was built.
        const char* command; // shell words run in the scratch folder
        F fault;
        const char* entry;
        // In the order the verdict lists them, the owner before the group; not compared where no
        // fault is expected.
        std::vector<std::pair<W::Kind, unsigned>> writers;
    };
    const std::string file = "above/tree/java/bin/java";
    // An owner other than root is accepted in two ways here: 64103 passes when the file's group is
    // 0, and 64101 passes when the whole tree, top included, is its own. A foreign group counts
    // once it may write: 64100 on a 0755 folder is no fault, at 2775 it is. For ACL entries the
    // mask has the last word: u:64103:rwx under m::r-x leaves no write. The sticky bit above the
    // top excuses a writing group but not a foreign owner.
    const WriterCase cases[] = {
        {"root's tree", "true", F::NONE, "", {}},
        {"a file of another user",
         "chown 64103:64103 above/tree/java/bin/java",
         F::UNTRUSTED,
         "above/tree/java/bin/java",
         {{W::OWNER, 64103}}},
        {"a file of another user in a group of this user", "chown 64103:0 above/tree/java/bin/java", F::NONE, "", {}},
        {"a folder of another group that may write it",
         "chgrp 64100 above/tree/java && chmod 2775 above/tree/java",
         F::UNTRUSTED,
         "above/tree/java",
         {{W::GROUP, 64100}}},
        {"a folder of another group that may not write it", "chgrp 64100 above/tree/java", F::NONE, "", {}},
        {"another user and its group",
         "chown 64103:64100 above/tree/java && chmod 0775 above/tree/java",
         F::UNTRUSTED,
         "above/tree/java",
         {{W::OWNER, 64103}, {W::GROUP, 64100}}},
        {"an ACL entry of another user",
         "setfacl -m u:64103:rwx above/tree/java/bin",
         F::UNTRUSTED,
         "above/tree/java/bin",
         {{W::ACL_USER, 64103}}},
        {"an ACL entry of another user without write", "setfacl -m u:64103:r-x above/tree/java/bin", F::NONE, "", {}},
        {"an ACL entry whose write the mask takes away",
         "setfacl -m u:64103:rwx,m::r-x above/tree/java/bin",
         F::NONE,
         "",
         {}},
        {"an ACL entry of another group",
         "setfacl -m g:64100:rw above/tree/java/bin/java",
         F::UNTRUSTED,
         "above/tree/java/bin/java",
         {{W::ACL_GROUP, 64100}}},
        {"an ACL entry of a group of this user", "setfacl -m g:0:rwx above/tree/java/bin", F::NONE, "", {}},
        {"an ACL whose own group entry writes for another group",
         "chgrp 64100 above/tree/java/bin && setfacl -m g::rwx,u:0:rwx above/tree/java/bin",
         F::UNTRUSTED,
         "above/tree/java/bin",
         {{W::GROUP, 64100}}},
        {"a tree installed by another user", "chown -R 64101:64101 above/tree", F::NONE, "", {}},
        {"a folder above the top of another user",
         "chown 64103:64103 above",
         F::UNTRUSTED,
         "above",
         {{W::OWNER, 64103}}},
        {"a sticky folder above the top that another group may write",
         "chgrp 64100 above && chmod 1777 above",
         F::NONE,
         "",
         {}},
        {"a sticky folder above the top of another user",
         "chown 64103:64103 above && chmod 1777 above",
         F::UNTRUSTED,
         "above",
         {{W::OWNER, 64103}}},
        {"a folder above the top that another group may write",
         "chgrp 64100 above && chmod 0775 above",
         F::UNTRUSTED,
         "above",
         {{W::GROUP, 64100}}},
    };
    for (const WriterCase& c : cases) {
        qtest::TempDir scratch;
        const std::string base = scratch.path();
        chmod(base.c_str(), 0755);
        qtest::writeFile(base + "/" + file, "runtime\n");
        for (const char* folder : {"above", "above/tree", "above/tree/java", "above/tree/java/bin"}) {
            chmod((base + "/" + folder).c_str(), 0755);
        }
        chmod((base + "/" + file).c_str(), 0755);
        qtest::RunOptions options;
        options.cwd = base;
        const qtest::RunResult prepared = qtest::runProcess({"/bin/sh", "-c", c.command}, options);
        // A command that failed would leave the usual tree, and the verdict would then say nothing
        // about the case.
        ASSERT_EQ(prepared.exitCode, 0) << c.what << ": " << prepared.err;

        const CWriteAccess::Verdict verdict = CWriteAccess::judge(base + "/" + file, base + "/above/tree/");
        EXPECT_EQ(verdict.fault, c.fault) << c.what << ": " << verdict.entry;
        // The checks below concern a refusal: the entry at fault, its writers and the program that
        // is not made.
        if (c.fault == F::NONE) continue;
        EXPECT_EQ(verdict.entry, base + "/" + c.entry) << c.what;
        std::vector<std::pair<W::Kind, unsigned>> writers;
        for (const W& writer : verdict.writers) writers.emplace_back(writer.kind, writer.id);
        EXPECT_EQ(writers, c.writers) << c.what;
        // A program is never made of a refused entry.
        const CResult<CJudgedProgram, CWriteAccess::Verdict> refused =
            CWriteAccess::program(base + "/" + file, base + "/above/tree/");
        ASSERT_FALSE(refused.ok()) << c.what;
        EXPECT_EQ(refused.failure().fault, c.fault) << c.what;
    }
}

// The report of an untrusted writer names the first one by number, with the fix; --check
// names each one by name and number.
TEST(CWriteAccess, TheReportsNameTheUntrustedWriter)
{
    using W = CWriteAccess::Writer;
    CWriteAccess::Verdict verdict;
    verdict.fault = CWriteAccess::UNTRUSTED;
    verdict.used = "/t/bin/../zk/2011/ctrl.jar";
    verdict.entry = "/t/zk/2011/ctrl.jar";
    verdict.owner = 64103;
    verdict.group = 64100;
    verdict.mode = 0664;
    // Becomes the owner in the suggested chown, hence "chown 1001" in the first row.
    verdict.trustedOwner = 1001;
    struct WriterCase
    {
        W writer;
        std::string report;
        // Holds the command without its path; the report puts it after "Correggere con", with the
        // quoted entry behind it.
        std::string finding;
    };
    const std::string rule = ": the runs use only what root, the running user, the tree's owner and the running user's "
                             "groups could have written; ";
    const std::string status = ", owner mallory (64103), group 64100, mode 0664";
    const WriterCase cases[] = {
        {
            {W::OWNER, 64103},
            "e' modificabile dall'utente 64103, che ne e' il proprietario",
            "chown 1001",
        },
        {{W::GROUP, 64100}, "e' modificabile dal gruppo 64100 (permessi del gruppo)", "chmod g-w"},
        {{W::ACL_USER, 64103}, "e' modificabile dall'utente 64103 (voce ACL)", "setfacl -x u:64103"},
        {{W::ACL_GROUP, 64100}, "e' modificabile dal gruppo 64100 (voce ACL)", "setfacl -x g:64100"},
    };
    for (const WriterCase& c : cases) {
        // One writer at a time, so that the report, which names the first, shows the wording for
        // each kind.
        verdict.writers = {c.writer};
        EXPECT_EQ(CWriteAccess::report(verdict, false),
                  "ATTENZIONE\nIl file '/t/zk/2011/ctrl.jar' (proprietario 64103, gruppo 64100, permessi 0664) "
                      + c.report + ": impossibile usare '/t/bin/../zk/2011/ctrl.jar'!\nCorreggere con " + c.finding
                      + " '/t/zk/2011/ctrl.jar'.");
        EXPECT_EQ(CWriteAccess::report(verdict, true),
                  "ATTENZIONE!\nIl file '/t/zk/2011/ctrl.jar' (proprietario 64103, gruppo 64100, permessi 0664) "
                      + c.report + ": impossibile usare '/t/bin/../zk/2011/ctrl.jar'!\nCorreggere con " + c.finding
                      + " '/t/zk/2011/ctrl.jar'.\n");
    }
    verdict.folder = true;
    // With four writers, findings gives a line for each in this order, and the commands differ by
    // kind: chown, chmod g-w, or setfacl -x for an ACL entry.
    verdict.writers = {{W::OWNER, 64103}, {W::GROUP, 64100}, {W::ACL_USER, 64102}, {W::ACL_GROUP, 50}};
    EXPECT_TRUE(qtest::contains(CWriteAccess::report(verdict, false), "ATTENZIONE\nLa cartella '/t/zk/2011/ctrl.jar'"));
    // Users and groups are looked up apart, so 50 is a name as a group and none as a user. An
    // empty answer leaves the number alone: group 64100 stays "group 64100", while 50 becomes
    // "staff (50)" in the sentence and g:staff in the command.
    const CWriteAccess::Names names = [](bool group, unsigned id) -> std::string {
        if (!group && id == 64103) return "mallory";
        if (!group && id == 1001) return "host";
        if (group && id == 50) return "staff";
        return "";
    };
    const std::string head = "a folder (on the way to /t/bin/../zk/2011/ctrl.jar): ";
    EXPECT_EQ(
        CWriteAccess::findings(verdict, names),
        (std::vector<std::string>{head + "user mallory (64103) can change it as its owner" + status + rule
                                      + "chown host '/t/zk/2011/ctrl.jar'",
                                  head + "group 64100 can write it (mode)" + status + rule
                                      + "chmod g-w '/t/zk/2011/ctrl.jar' (or give it a group of the running user)",
                                  head + "user 64102 can write it (ACL entry)" + status + rule
                                      + "setfacl -x u:64102 '/t/zk/2011/ctrl.jar'",
                                  head + "group staff (50) can write it (ACL entry)" + status + rule
                                      + "setfacl -x g:staff '/t/zk/2011/ctrl.jar'"}));
}

} // namespace
