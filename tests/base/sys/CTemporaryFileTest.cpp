// The making of temporary files: a new file under a name nobody had, never through a link,
// never one that was there already.
#include "base/sys/CTemporaryFile.h"

#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Names from a list, in order; false once it is used up. Counts the names asked for.
struct NameList
{
    std::vector<std::string> names;
    size_t asked = 0;
    bool operator()(std::string& name)
    {
        if (asked >= names.size()) return false;
        name = names[asked++];
        return true;
    }
};

TEST(CTemporaryFile, RandomNumbersDiffer)
{
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 8; ++i) {
        std::uint64_t value = 0;
        ASSERT_TRUE(CTemporaryFile::randomNumber(value));
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 8u);
}

// The file made is new, empty, of the mode asked for less the umask, open for reading and
// writing and closed in the programs the launcher starts.
TEST(CTemporaryFile, TheFileMadeIsNewAndPrivateToTheLauncher)
{
    qtest::TempDir dir;
    NameList list{{dir / "a.tmp"}};
    std::string path;
    const mode_t before = umask(022);
    const Fd fd = CTemporaryFile::create(std::ref(list), 0666, path);
    umask(before);
    ASSERT_TRUE(fd);
    EXPECT_EQ(path, dir / "a.tmp");
    struct stat status = {};
    ASSERT_EQ(fstat(fd.get(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_size, 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    EXPECT_EQ(fcntl(fd.get(), F_GETFL) & O_ACCMODE, O_RDWR);
    EXPECT_NE(fcntl(fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(write(fd.get(), "x", 1), 1);
    EXPECT_EQ(qtest::readFile(path), "x");
}

// A name that is taken, by a file, a folder, a link or a link to nothing, is passed over for
// the next one, and what stands there is left as it was: a link is never followed.
TEST(CTemporaryFile, ATakenNameIsPassedOver)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "file", "kept\n");
    qtest::makeDirs(dir / "folder");
    ASSERT_EQ(symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "planted").c_str(), (dir / "dangling").c_str()), 0);
    NameList list{{dir / "file", dir / "folder", dir / "link", dir / "dangling", dir / "free"}};
    std::string path;
    const Fd fd = CTemporaryFile::create(std::ref(list), 0600, path);
    ASSERT_TRUE(fd);
    EXPECT_EQ(path, dir / "free");
    EXPECT_EQ(list.asked, 5u);
    EXPECT_EQ(qtest::readFile(dir / "file"), "kept\n");
    EXPECT_FALSE(qtest::exists(dir / "planted")) << "the link to nothing was followed";
}

// No file when the names run out, when every one of the attempts is taken, or when the
// failure is not a taken name (the folder is missing): then no other name is tried.
TEST(CTemporaryFile, NoFileWithoutAFreeName)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "taken", "");
    struct Case
    {
        const char* what;
        std::vector<std::string> names;
        size_t asked;
    };
    const Case cases[] = {
        {"no name at all", {}, 0},
        {"every attempt taken", std::vector<std::string>(CTemporaryFile::ATTEMPTS + 5, dir / "taken"),
         static_cast<size_t>(CTemporaryFile::ATTEMPTS)},
        {"a missing folder", {dir / "missing/a", dir / "b"}, 1},
    };
    for (const Case& c : cases) {
        NameList list{c.names};
        std::string path = "stale";
        const Fd fd = CTemporaryFile::create(std::ref(list), 0600, path);
        EXPECT_FALSE(fd) << c.what;
        EXPECT_TRUE(path.empty()) << c.what;
        EXPECT_EQ(list.asked, c.asked) << c.what;
    }
    EXPECT_FALSE(qtest::exists(dir / "b"));
}

} // namespace
