#include "staging/CStagingFolder.h"

#include "base/CEventLog.h"
#include "base/sys/Fd.h"

#include "TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class StagingFolder : public testing::Test
{
protected:
    void SetUp() override { fileLog.EnableOutput(); }

    template <typename Call> static std::string logOf(Call call)
    {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    std::string staged(const std::string& name) const { return dir / ("tempterm/zk/2011/" + name); }

    qtest::TempDir dir;
    const CTreeLayout layout{EFolder(dir.path() + "/bin/../")};
    const CStagingFolder staging{layout, "2011"};
};

TEST_F(StagingFolder, IsTheLayoutsFolderOfTheYear)
{
    EXPECT_EQ(staging.path(), dir.path() + "/bin/../tempterm/zk/2011/");
    EXPECT_EQ(staging.runFolder("4242"), dir.path() + "/bin/../tempterm/zk/2011/4242/");
    // Copies and run folders are judged by the one age: a minute.
    EXPECT_EQ(CStagingFolder::ABANDONED_AFTER, 60);
}

TEST_F(StagingFolder, MakesWhatIsMissingAndKeepsWhatIsThere)
{
    qtest::makeDirs(dir / "bin");
    // Missing with the folders above it: all made.
    EXPECT_TRUE(staging.make().ok());
    EXPECT_TRUE(qtest::isDirectory(staged("")));
    // There, with the staged JARs: kept as it is.
    qtest::writeFile(staged("ctrl.jar"), "jar");
    EXPECT_TRUE(staging.make().ok());
    EXPECT_EQ(qtest::readFile(staged("ctrl.jar")), "jar");
}

TEST_F(StagingFolder, FailsOnlyWhereItCannotBeMade)
{
    qtest::makeDirs(dir / "bin");
    // A file in place of a folder above it: nothing can be made.
    qtest::writeFile(dir / "tempterm", "a file");
    EXPECT_FALSE(staging.make().ok());
    EXPECT_EQ(qtest::readFile(dir / "tempterm"), "a file");
    // A file at its own name is taken as it is, untouched: the staging judges what it finds.
    qtest::removeAll(dir / "tempterm");
    qtest::makeDirs(dir / "tempterm/zk");
    qtest::writeFile(dir / "tempterm/zk/2011", "a file");
    EXPECT_TRUE(staging.make().ok());
    EXPECT_EQ(qtest::readFile(dir / "tempterm/zk/2011"), "a file");
}

// A lock held as a live launcher holds it, on a descriptor of its own.
Fd holdLock(const std::string& path)
{
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd) << path;
    EXPECT_EQ(flock(fd.get(), LOCK_EX | LOCK_NB), 0) << path;
    return fd;
}

TEST_F(StagingFolder, RemovesTheEmptyRunFoldersThatNobodyHolds)
{
    qtest::makeDirs(dir / "bin");
    qtest::makeDirs(staged(""));
    qtest::makeDirs(dir / "elsewhere/9999");
    const std::time_t minute = CStagingFolder::ABANDONED_AFTER;
    enum Kind { FOLDER, FULL_FOLDER, FILE, LINK };
    struct Case
    {
        const char* name;
        Kind kind;
        std::time_t age; // less than zero: a time stamp in the future
        bool held;       // its launcher is alive
        bool removed;
    };
    const Case cases[] = {
        {"1001", FOLDER, minute + 60, false, true},
        {"1002", FOLDER, minute - 30, false, false},      // not yet a minute
        {"1003", FULL_FOLDER, minute + 60, false, false}, // something is still in it
        {"1004", FILE, minute + 60, false, false},
        {"1005", LINK, minute + 60, false, false},   // a link to an old empty folder elsewhere
        {"10x6", FOLDER, minute + 60, false, false}, // not a run folder's name
        {"4242", FOLDER, minute + 60, false, false}, // this run's own
        {"1007", FOLDER, 3600, true, false},         // its launcher's time stamp an hour back
        {"1008", FOLDER, -7200, false, true},        // dated by a clock two hours ahead
        {"1009", FOLDER, -7200, true, false},
        {"1010", FOLDER, -30, false, false}, // a few seconds ahead of this clock
    };
    std::vector<Fd> live;
    for (const Case& c : cases) {
        const std::string path = staged(c.name);
        switch (c.kind) {
        case FOLDER: qtest::makeDirs(path); break;
        case FULL_FOLDER:
            qtest::makeDirs(path);
            qtest::writeFile(path + "/dgn.tmp", "t");
            break;
        case FILE: qtest::writeFile(path, "f"); break;
        case LINK: ASSERT_EQ(symlink((dir / "elsewhere/9999").c_str(), path.c_str()), 0); break;
        }
        qtest::setAge(path, c.age);
        if (c.held) live.push_back(holdLock(path));
    }
    qtest::setAge(dir / "elsewhere/9999", minute + 60);
    // Found as --check reports them, with their age and whether they are empty.
    std::vector<std::string> found;
    for (const CStagingFolder::Leftover& leftover : staging.abandonedRunFolders("4242")) {
        found.push_back(leftover.path + (leftover.empty ? " empty " : " full ") + std::to_string(leftover.age / 60));
    }
    std::sort(found.begin(), found.end());
    const std::string at = staging.path();
    EXPECT_EQ(found, (std::vector<std::string>{at + "1001/ empty 2", at + "1003/ full 2", at + "1008/ empty -120"}));
    const std::string log = logOf([&] { staging.removeAbandonedRunFolders("4242"); });
    for (const Case& c : cases) {
        struct stat status;
        EXPECT_EQ(lstat(staged(c.name).c_str(), &status) != 0, c.removed) << c.name;
        EXPECT_EQ(qtest::contains(log, "Rimossa la cartella di lavoro '" + staging.path() + c.name
                                           + "/' di un'esecuzione interrotta.\n"),
                  c.removed)
            << c.name << "\n"
            << log;
    }
    EXPECT_TRUE(qtest::isDirectory(dir / "elsewhere/9999"));
    // Once its launcher has ended, a folder is abandoned like any other.
    live.clear();
    logOf([&] { staging.removeAbandonedRunFolders("4242"); });
    EXPECT_FALSE(qtest::exists(staged("1007")));
    EXPECT_FALSE(qtest::exists(staged("1009")));
}

TEST_F(StagingFolder, RemovesTheCopiesThatNobodyHolds)
{
    qtest::makeDirs(staged("sub"));
    const std::string alive = std::to_string(getpid());
    const std::string dead = std::to_string(qtest::deadPid());
    const std::string hex = "0123456789abcdef";
    const std::string space = qtest::ownPidNamespace();
    ASSERT_NE(space, "0");
    // Another pid namespace: its pids mean nothing here, and the lock tells all the same.
    const std::string foreign = std::to_string(std::stoull(space) + 1);
    const std::time_t minute = CStagingFolder::ABANDONED_AFTER;
    struct Case
    {
        std::string name;
        std::time_t age;
        bool held;
        bool removed;
    };
    const Case cases[] = {
        // A pid that is gone no longer counts: only the lock and the minute do.
        {".quorvane-" + dead + "-" + space + "-" + hex + ".part", 0, false, false},
        {".quorvane-" + dead + "-" + space + "-fedcba9876543210.part", minute + 60, false, true},
        {".quorvane-" + alive + "-" + space + "-" + hex + ".part", 7200, true, false},
        {".quorvane-" + alive + "-" + space + "-1111111111111111.part", minute + 60, false, true},
        {".quorvane-" + dead + "-" + foreign + "-" + hex + ".part", 7200, true, false},
        {".quorvane-" + dead + "-" + foreign + "-0000000000000000.part", minute + 60, false, true},
        {".quorvane-" + dead + "-" + foreign + "-3333333333333333.part", -7200, false, true},
        {".quorvane-" + dead + "-" + foreign + "-4444444444444444.part", -7200, true, false},
        // A name without a namespace (an earlier release).
        {".quorvane-" + dead + "-" + hex + ".part", minute - 30, false, false},
        {".quorvane-" + dead + "-fedcba9876543210.part", minute + 60, false, true},
        {"ctrl.jar", minute + 60, false, false},
    };
    std::vector<Fd> live;
    for (const Case& c : cases) {
        qtest::writeFile(staged("sub/" + c.name), "half a copy");
        if (c.age != 0) qtest::setAge(staged("sub/" + c.name), c.age);
        if (c.held) live.push_back(holdLock(staged("sub/" + c.name)));
    }
    // Only regular files: a folder or a link of the pattern is not a copy.
    const std::string folderName = ".quorvane-" + dead + "-" + space + "-1111111111111112.part";
    const std::string linkName = ".quorvane-" + dead + "-" + space + "-2222222222222222.part";
    qtest::makeDirs(staged("sub/" + folderName));
    qtest::setAge(staged("sub/" + folderName), minute + 60);
    qtest::writeFile(dir / "target", "t");
    qtest::setAge(dir / "target", minute + 60);
    ASSERT_EQ(symlink((dir / "target").c_str(), staged("sub/" + linkName).c_str()), 0);

    // Found (as --check reports them, with their age) without removing anything, then removed.
    std::vector<std::string> found;
    for (const CStagingFolder::Leftover& leftover : CStagingFolder::leftovers(staged("sub/"))) {
        found.push_back(leftover.path);
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const Case& one) { return staged("sub/" + one.name) == leftover.path; });
        ASSERT_NE(c, std::end(cases)) << leftover.path;
        EXPECT_LE(std::abs(leftover.age - c->age), 5) << leftover.path;
    }
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (c.removed) expected.push_back(staged("sub/" + c.name));
        EXPECT_TRUE(qtest::exists(staged("sub/" + c.name))) << c.name;
    }
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    const std::vector<std::string> removed = CStagingFolder::removeLeftovers(staged("sub/"));
    for (const Case& c : cases) {
        EXPECT_EQ(!qtest::exists(staged("sub/" + c.name)), c.removed) << c.name;
        EXPECT_EQ(std::find(removed.begin(), removed.end(), staged("sub/" + c.name)) != removed.end(), c.removed)
            << c.name;
    }
    EXPECT_TRUE(qtest::isDirectory(staged("sub/" + folderName)));
    EXPECT_EQ(qtest::readFile(staged("sub/" + linkName)), "t");
    EXPECT_EQ(qtest::readFile(dir / "target"), "t");
}

} // namespace
