/*
 * Exercises making, finding and removing folders on a real scratch tree, then the question whether
 * a folder could be made at all. The first tests act and look at the disk afterwards with
 * independent helpers. The readiness test instead runs a table of paths against one fixed tree and
 * checks that asking left it unchanged.
 */
#include "base/EFolder.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(EFolder, CreateMakesTheWholeChain)
{
    qtest::TempDir dir;
    qtest::makeDirs(dir / "a");
    // Only "a" is there beforehand, so both "b" and "c" have to be made, and the trailing slash
    // must not matter.
    EXPECT_TRUE(EFolder(dir / "a/b/c/").create().ok());
    EXPECT_TRUE(qtest::isDirectory(dir / "a/b/c"));
    struct stat status;
    ASSERT_EQ(stat((dir / "a/b").c_str(), &status), 0);
    // umask can only be read by setting it, so it is set to 0 and put straight back. With a mask
    // of 022 the expected mode is 0775 & ~022, that is 0755.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0775 & ~mask);

    EXPECT_TRUE(EFolder(dir / "a/b/c").create().ok()) << "an existing folder is fine";
    EXPECT_FALSE(EFolder("/").create().ok()) << "one character is refused";
    EXPECT_FALSE(EFolder("x").create().ok());
}

TEST(EFolder, CreateFailsBelowAFile)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "file", "x");
    EXPECT_FALSE(EFolder(dir / "file/sub/").create().ok());
    EXPECT_FALSE(qtest::exists(dir / "file/sub"));
}

TEST(EFolder, CreateWorksOnRelativePaths)
{
    qtest::TempDir dir;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // The result is kept and checked only after the way back, because the working directory
    // belongs to the whole process and later tests would inherit it.
    const bool created = EFolder("xx/yy/zz").create().ok();
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_TRUE(created);
    EXPECT_TRUE(qtest::isDirectory(dir / "xx/yy/zz"));
}

TEST(EFolder, ExistsAndDelete)
{
    qtest::TempDir dir;
    qtest::makeDirs(dir / "full/inner");
    qtest::writeFile(dir / "file", "x");
    EXPECT_TRUE(EFolder(dir.path()).exists());
    EXPECT_FALSE(EFolder(dir / "file").exists()) << "a regular file is no folder";
    EXPECT_FALSE(EFolder(dir / "missing").exists());

    EXPECT_FALSE(EFolder("").deleteFolder().ok()) << "an empty path is a failure";
    EXPECT_TRUE(EFolder(dir / "missing").deleteFolder().ok()) << "nothing to remove counts as done";
    // "full" still holds "inner" here, so this has to come before "inner" is removed below.
    EXPECT_FALSE(EFolder(dir / "full").deleteFolder().ok()) << "a folder that is not empty stays";
    EXPECT_TRUE(qtest::isDirectory(dir / "full"));
    EXPECT_TRUE(EFolder(dir / "full/inner/").deleteFolder().ok());
    EXPECT_FALSE(qtest::exists(dir / "full/inner"));
}

// Whether a folder can be used or made, asked without making anything.
TEST(EFolder, ReadinessIsAskedWithoutWriting)
{
    qtest::TempDir dir;
    qtest::makeDirs(dir / "ready");
    qtest::writeFile(dir / "file", "x");
    // Both link targets are relative and resolve against the folder that holds the link: "gone" is
    // never made, "ready" is.
    ASSERT_EQ(symlink("gone", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("ready", (dir / "linked").c_str()), 0);
    struct Case
    {
        std::string path;
        EFolder::ReadyState readiness;
        // The nearest entry already present, which decides the answer: for "ready/a/b/" it is
        // "ready". A link is given under its own name, not that of its target.
        std::string entry; // below the folder
        std::string why;   // a part of it
    };
    const Case cases[] = {
        {"ready/", EFolder::READY, "ready", ""},
        {"ready", EFolder::READY, "ready", ""},
        {"linked/", EFolder::READY, "linked", ""},
        {"ready/a/b/", EFolder::MAKEABLE, "ready", ""},
        {"linked/a/", EFolder::MAKEABLE, "linked", ""},
        {"file/", EFolder::BLOCKED, "file", "not a folder"},
        {"file/a/b/", EFolder::BLOCKED, "file", "not a folder"},
        {"dangling/", EFolder::BLOCKED, "dangling", "a symbolic link to gone, which does not exist"},
        {"dangling/a/", EFolder::BLOCKED, "dangling", "a symbolic link to gone, which does not exist"},
    };
    // Taken after the whole tree is set up, since adding an entry changes the folder's
    // modification time. That time shows only changes directly inside the folder, so "ready/a" is
    // looked for separately.
    struct stat before;
    ASSERT_EQ(stat(dir.path().c_str(), &before), 0);
    for (const Case& c : cases) {
        const EFolder::Readiness ready = EFolder(dir / c.path).readiness();
        EXPECT_EQ(ready.state, c.readiness) << c.path << " " << ready.why;
        EXPECT_EQ(ready.entry, dir / c.entry) << c.path;
        EXPECT_TRUE(qtest::contains(ready.why, c.why)) << c.path << ": " << ready.why;
    }
    EXPECT_FALSE(qtest::exists(dir / "ready/a")) << "nothing made";
    struct stat after;
    ASSERT_EQ(stat(dir.path().c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

} // namespace
