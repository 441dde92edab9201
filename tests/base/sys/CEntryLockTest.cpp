#include "base/sys/CEntryLock.h"

#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"

#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock held as another launcher holds it: on a descriptor of its own.
Fd holdLock(const std::string& path)
{
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd) << path;
    EXPECT_EQ(flock(fd.get(), LOCK_EX | LOCK_NB), 0) << path;
    return fd;
}

TEST(EntryLock, AProbeTellsWhatIsFreeWhatIsHeldAndWhatIsNoEntryOfItsKind)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "free", "f");
    qtest::writeFile(dir / "held", "h");
    qtest::makeDirs(dir / "folder");
    qtest::makeDirs(dir / "held-folder");
    ASSERT_EQ(symlink((dir / "free").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const Fd held = holdLock(dir / "held");
    const Fd heldFolder = holdLock(dir / "held-folder");
    const Fd parent = CFileAccess::openFolder(dir.path());
    ASSERT_TRUE(parent);
    using Probe = CEntryLock::Probe;
    struct Case
    {
        const char* name;
        bool folder;
        Probe::Answer answer;
    };
    const Case cases[] = {
        {"free", false, Probe::FREE},       {"held", false, Probe::HELD},  {"folder", true, Probe::FREE},
        {"held-folder", true, Probe::HELD}, {"link", false, Probe::OTHER}, {"fifo", false, Probe::OTHER},
        {"folder", false, Probe::OTHER},    {"free", true, Probe::OTHER},  {"gone", false, Probe::GONE},
    };
    for (const Case& c : cases) {
        const Probe probe = CEntryLock::probe(parent, c.name, c.folder);
        EXPECT_EQ(probe.answer, c.answer) << c.name << (c.folder ? " as a folder" : "");
        EXPECT_EQ(static_cast<bool>(probe.fd), c.answer == Probe::FREE) << c.name;
    }
    // A free entry is held by its probe, and can be removed while it is still the entry of its name.
    Probe probe = CEntryLock::probe(parent, "free", false);
    ASSERT_EQ(probe.answer, Probe::FREE);
    EXPECT_EQ(CEntryLock::probe(parent, "free", false).answer, Probe::HELD);
    ASSERT_EQ(rename((dir / "free").c_str(), (dir / "moved").c_str()), 0);
    qtest::writeFile(dir / "free", "another file under the name");
    EXPECT_FALSE(CEntryLock::removeProbed(parent, "free", probe)) << "the name is another file's now";
    EXPECT_EQ(qtest::readFile(dir / "free"), "another file under the name");
    probe = CEntryLock::probe(parent, "folder", true);
    EXPECT_TRUE(CEntryLock::removeProbed(parent, "folder", probe));
    EXPECT_FALSE(qtest::exists(dir / "folder"));
}

TEST(EntryLock, AMakerWaitsForAMomentOnly)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "entry", "e");
    const Fd held = holdLock(dir / "entry");
    const Fd mine(open((dir / "entry").c_str(), O_RDONLY | O_CLOEXEC));
    int error = 0;
    EXPECT_FALSE(CEntryLock::take(mine, std::chrono::milliseconds(50), error));
    EXPECT_EQ(error, EWOULDBLOCK);
    EXPECT_TRUE(CEntryLock::stillNamed(dir / "entry", mine));
}

// A run folder is held as it is made: a probe finds it in use, and another maker of the same
// name (a launcher of the same pid in another pid namespace) cannot have it.
TEST(EntryLock, APrivateFolderIsHeldFromItsMaking)
{
    qtest::TempDir dir;
    const Fd parent = CFileAccess::openFolder(dir.path());
    const Fd own = CFileAccess::createPrivateFolder(parent, "4242");
    ASSERT_TRUE(own);
    EXPECT_EQ(CEntryLock::probe(parent, "4242", true).answer, CEntryLock::Probe::HELD);
    errno = 0;
    EXPECT_FALSE(CFileAccess::createPrivateFolder(parent, "4242"));
    EXPECT_EQ(errno, EBUSY);
}

TEST(EntryLock, APrivateFolderIsRemovedOnlyWhileItsNameIsTheFolderMade)
{
    // The status read as the folder was made names it until its removal: a folder put in its
    // place, or a link, stays; the folder made goes.
    qtest::TempDir dir;
    const Fd parent = CFileAccess::openFolder(dir.path());
    struct stat made;
    const Fd own = CFileAccess::createPrivateFolder(parent, "4242", made);
    ASSERT_TRUE(own);
    EXPECT_EQ(made.st_ino, qtest::statusOf(dir / "4242").st_ino);
    ASSERT_EQ(rename((dir / "4242").c_str(), (dir / "moved").c_str()), 0);
    qtest::makeDirs(dir / "4242");
    EXPECT_FALSE(CFileAccess::removeFolderAt(parent, "4242", made)) << "another folder of the name";
    EXPECT_TRUE(qtest::isDirectory(dir / "4242"));
    ASSERT_EQ(rmdir((dir / "4242").c_str()), 0);
    ASSERT_EQ(symlink((dir / "moved").c_str(), (dir / "4242").c_str()), 0);
    EXPECT_FALSE(CFileAccess::removeFolderAt(parent, "4242", made)) << "a link to it";
    EXPECT_TRUE(qtest::isDirectory(dir / "moved"));
    ASSERT_EQ(unlink((dir / "4242").c_str()), 0);
    ASSERT_EQ(rename((dir / "moved").c_str(), (dir / "4242").c_str()), 0);
    EXPECT_TRUE(CFileAccess::removeFolderAt(parent, "4242", made));
    EXPECT_FALSE(qtest::exists(dir / "4242"));
}

// A staged copy is held from its making until it is committed or discarded.
TEST(EntryLock, ACopyIsHeldUntilItIsCommitted)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "source", "bytes");
    CFileCopy copy;
    ASSERT_TRUE(copy.prepare(dir / "source", dir / "target"));
    const Fd parent = CFileAccess::openFolder(dir.path());
    std::string part;
    for (const std::string& name : qtest::listDir(dir.path())) {
        if (name.rfind(".quorvane-", 0) == 0) part = name;
    }
    ASSERT_NE(part, "");
    EXPECT_EQ(CEntryLock::probe(parent, part, false).answer, CEntryLock::Probe::HELD);
    ASSERT_TRUE(copy.commit());
    EXPECT_EQ(qtest::readFile(dir / "target"), "bytes");
    EXPECT_EQ(CEntryLock::probe(parent, "target", false).answer, CEntryLock::Probe::FREE);
}

TEST(EntryLock, AStatusReadOnTheDescriptorTellsWhetherTheNameIsStillItsEntry)
{
    // The status read on a descriptor when it was opened names its entry for as long as it is
    // open: a name that leads elsewhere, or nowhere, is not its name any more.
    qtest::TempDir dir;
    const std::string path = dir / "entry";
    qtest::writeFile(path, "held\n");
    const Fd held = CFileAccess::openForReading(path);
    ASSERT_TRUE(held);
    struct stat status;
    ASSERT_TRUE(CFileAccess::statusOf(held, status));
    const Fd parent = CFileAccess::openFolder(dir.path());
    EXPECT_TRUE(CEntryLock::stillNamed(path, status));
    EXPECT_TRUE(CEntryLock::stillNamed(parent, "entry", status));
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_FALSE(CEntryLock::stillNamed(path, status)) << "removed";
    EXPECT_FALSE(CEntryLock::stillNamed(parent, "entry", status)) << "removed";
    qtest::writeFile(path, "another\n");
    EXPECT_FALSE(CEntryLock::stillNamed(path, status)) << "another file of the same name";
    EXPECT_FALSE(CEntryLock::stillNamed(parent, "entry", status)) << "another file of the same name";
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
    EXPECT_FALSE(CEntryLock::stillNamed(path, status)) << "a link";
}

TEST(EntryLock, ATurnIsWaitedForAndLeavesNoFile)
{
    qtest::TempDir dir;
    const std::string lock = dir / "turn.lock";
    // Free: taken at once, without a word, in a file that the users of a group may lock too.
    Fd held;
    int error = 0;
    int told = 0;
    ASSERT_EQ(CEntryLock::waitForTurn(
                  lock, [&] { ++told; }, held, error),
              CEntryLock::Turn::TAKEN);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(qtest::statusOf(lock).st_mode & 0777, 0660u & ~CFileAccess::currentUmask());
    CEntryLock::endTurn(lock, held);
    EXPECT_FALSE(held);
    EXPECT_FALSE(qtest::exists(lock)) << "an ended turn leaves no file";

    // Ended by the status read as it was taken: its file goes, another put at its name stays.
    struct stat taken;
    ASSERT_EQ(CEntryLock::waitForTurn(
                  lock, [] {}, held, taken, error),
              CEntryLock::Turn::TAKEN);
    EXPECT_EQ(taken.st_ino, qtest::statusOf(lock).st_ino);
    CEntryLock::endTurn(lock, held, taken);
    EXPECT_FALSE(held);
    EXPECT_FALSE(qtest::exists(lock));
    ASSERT_EQ(CEntryLock::waitForTurn(
                  lock, [] {}, held, taken, error),
              CEntryLock::Turn::TAKEN);
    ASSERT_EQ(unlink(lock.c_str()), 0);
    qtest::writeFile(lock, "another\n");
    CEntryLock::endTurn(lock, held, taken);
    EXPECT_FALSE(held);
    EXPECT_TRUE(qtest::exists(lock)) << "another file at the turn's name stays";
    ASSERT_EQ(unlink(lock.c_str()), 0);

    // Held by another process, which ends its turn the way a launcher does (the file removed
    // while it is held): waited for, said once, then taken in the file that has the name now.
    for (const bool removed : {false, true}) {
        qtest::Child other({"/usr/bin/flock", lock, "/bin/sh", "-c",
                            std::string("touch \"$0\" && sleep 0.5") + (removed ? " && rm \"$1\"" : ""),
                            dir / (removed ? "ready-removed" : "ready"), lock});
        ASSERT_TRUE(qtest::waitUntil([&] { return qtest::exists(dir / (removed ? "ready-removed" : "ready")); }));
        told = 0;
        ASSERT_EQ(CEntryLock::waitForTurn(
                      lock, [&] { ++told; }, held, error),
                  CEntryLock::Turn::TAKEN);
        EXPECT_EQ(told, 1);
        EXPECT_TRUE(CEntryLock::stillNamed(lock, held)) << (removed ? "removed" : "kept");
        EXPECT_TRUE(CEntryLock::stillNamed(lock, qtest::statusOf(lock))) << (removed ? "removed" : "kept");
        EXPECT_EQ(other.wait().exitCode, 0);
        CEntryLock::endTurn(lock, held);
        EXPECT_FALSE(qtest::exists(lock));
    }

    // What stands at the name and is no file gives no turn.
    qtest::makeDirs(lock);
    EXPECT_EQ(CEntryLock::waitForTurn(
                  lock, [] {}, held, error),
              CEntryLock::Turn::UNAVAILABLE);
    EXPECT_FALSE(held);
}

} // namespace
