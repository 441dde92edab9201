// The files of a run that no removal may touch: by their name, by another name of the same
// file, and through a link given for them; and whatever cannot be looked at.
#include "base/CProtectedFiles.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the entry itself is there (a link is not followed).
bool entryExists(const std::string& path)
{
    struct stat status = {};
    return lstat(path.c_str(), &status) == 0;
}

// A folder with the protected file "a.wri" and the input "in.tel" given as a link to
// "real.tel"; "other" is protected by nothing.
class Files
{
public:
    Files()
    {
        qtest::writeFile(dir / "a.wri", "report\n");
        qtest::writeFile(dir / "real.tel", "input\n");
        qtest::writeFile(dir / "other", "free\n");
        symlink((dir / "real.tel").c_str(), (dir / "in.tel").c_str());
        kept.protect(dir / "a.wri");
        kept.protect(dir / "in.tel");
    }
    qtest::TempDir dir;
    CProtectedFiles kept;
};

// What is protected, and what a removal does with it: a protected candidate stays, any
// other is removed.
TEST(CProtectedFiles, ProtectedByNameByHardLinkAndByLink)
{
    Files files;
    const qtest::TempDir& dir = files.dir;
    ASSERT_EQ(link((dir / "a.wri").c_str(), (dir / "hard").c_str()), 0);
    ASSERT_EQ(symlink((dir / "a.wri").c_str(), (dir / "soft").c_str()), 0);
    EXPECT_TRUE(files.kept.known());
    struct Case
    {
        const char* what;
        std::string path;
        bool isProtected;
    };
    const Case cases[] = {
        {"the protected name", dir / "a.wri", true},
        {"another name of the protected file (a hard link)", dir / "hard", true},
        {"the link given as the input", dir / "in.tel", true},
        {"the file that the link given names", dir / "real.tel", true},
        // Removing a mere link harms nothing that is protected.
        {"a link to a protected file", dir / "soft", false},
        {"a file protected by nothing", dir / "other", false},
        {"a name with nothing there", dir / "missing", false},
    };
    for (const Case& c : cases) EXPECT_EQ(files.kept.isProtected(c.path), c.isProtected) << c.what;
    for (const Case& c : cases) {
        const bool there = entryExists(c.path);
        EXPECT_EQ(files.kept.remove(EFile(c.path)).ok(), there && !c.isProtected) << c.what;
        EXPECT_EQ(entryExists(c.path), there && c.isProtected) << c.what;
    }
    EXPECT_EQ(qtest::readFile(dir / "a.wri"), "report\n");
    EXPECT_EQ(qtest::readFile(dir / "real.tel"), "input\n");
    EXPECT_FALSE(qtest::exists(dir / "other"));
}

// The protection holds for the file as it was when it was protected: a protected name
// stays protected once its file is gone, and a file put at it later is protected by name.
TEST(CProtectedFiles, AProtectionGivesWhatThePathFinallyNames)
{
    // What the protection read of the path is what the run goes on with: the file itself, the
    // file a link names, nothing for a path that names nothing.
    qtest::TempDir dir;
    qtest::writeFile(dir / "real.tel", "input\n");
    qtest::makeDirs(dir / "folder");
    symlink((dir / "real.tel").c_str(), (dir / "link.tel").c_str());
    symlink((dir / "absent").c_str(), (dir / "dangling.tel").c_str());
    struct Row
    {
        const char* name;
        CFileAccess::Presence::Answer answer;
        const char* names; // the entry whose status is given
    };
    using A = CFileAccess::Presence;
    const Row rows[] = {
        {"real.tel", A::PRESENT, "real.tel"},
        {"link.tel", A::PRESENT, "real.tel"},
        {"folder/", A::PRESENT, "folder"},
        {"dangling.tel", A::ABSENT, ""},
        {"absent", A::ABSENT, ""},
        {"real.tel/", A::ABSENT, ""},
    };
    for (const Row& row : rows) {
        CProtectedFiles kept;
        const CFileAccess::Presence found = kept.protect(dir / row.name);
        EXPECT_EQ(found.answer, row.answer) << row.name;
        if (found.present()) {
            EXPECT_EQ(found.status.st_ino, qtest::statusOf(dir / row.names).st_ino) << row.name;
        }
        EXPECT_TRUE(kept.known()) << row.name;
    }
}

TEST(CProtectedFiles, AProtectedNameStaysProtected)
{
    Files files;
    const qtest::TempDir& dir = files.dir;
    ASSERT_EQ(unlink((dir / "a.wri").c_str()), 0);
    qtest::writeFile(dir / "a.wri", "another file\n");
    EXPECT_TRUE(files.kept.isProtected(dir / "a.wri"));
    EXPECT_FALSE(files.kept.remove(EFile(dir / "a.wri")).ok());
    EXPECT_EQ(qtest::readFile(dir / "a.wri"), "another file\n");
}

// An entry that cannot be looked at may be a protected file under another name: it counts
// as protected. A protected path that cannot be looked at makes the protection unknown.
TEST(CProtectedFiles, AnEntryThatCannotBeLookedAtCountsAsProtected)
{
    Files files;
    const qtest::TempDir& dir = files.dir;
    // A link that names itself: every look below it fails with ELOOP.
    ASSERT_EQ(symlink((dir / "loop").c_str(), (dir / "loop").c_str()), 0);
    struct Case
    {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"below a loop of links", dir / "loop/x"},
        {"a name longer than a file system allows", dir / std::string(300, 'n')},
    };
    for (const Case& c : cases) EXPECT_TRUE(files.kept.isProtected(c.path)) << c.what;

    CProtectedFiles unknown;
    unknown.protect(dir / "a.wri");
    EXPECT_TRUE(unknown.known());
    unknown.protect(dir / "loop/x");
    EXPECT_FALSE(unknown.known());
    // A missing protected path is known: nothing is there.
    CProtectedFiles missing;
    missing.protect(dir / "not-there");
    EXPECT_TRUE(missing.known());
}

} // namespace
