#include "catalogue/CStagingFolder.h"

#include "base/CEventLog.h"

#include "TestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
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
    // Copies and run folders are judged by the one age.
    EXPECT_EQ(CStagingFolder::ABANDONED_AFTER, 3600);
}

TEST_F(StagingFolder, MakesWhatIsMissingAndKeepsWhatIsThere)
{
    qtest::makeDirs(dir / "bin");
    // Missing with the folders above it: all made.
    EXPECT_TRUE(staging.make());
    EXPECT_TRUE(qtest::isDirectory(staged("")));
    // There, with the staged JARs: kept as it is.
    qtest::writeFile(staged("ctrl.jar"), "jar");
    EXPECT_TRUE(staging.make());
    EXPECT_EQ(qtest::readFile(staged("ctrl.jar")), "jar");
}

TEST_F(StagingFolder, FailsOnlyWhereItCannotBeMade)
{
    qtest::makeDirs(dir / "bin");
    // A file in place of a folder above it: nothing can be made.
    qtest::writeFile(dir / "tempterm", "a file");
    EXPECT_FALSE(staging.make());
    EXPECT_EQ(qtest::readFile(dir / "tempterm"), "a file");
    // A file at its own name is taken as it is, untouched: the staging judges what it finds.
    qtest::removeAll(dir / "tempterm");
    qtest::makeDirs(dir / "tempterm/zk");
    qtest::writeFile(dir / "tempterm/zk/2011", "a file");
    EXPECT_TRUE(staging.make());
    EXPECT_EQ(qtest::readFile(dir / "tempterm/zk/2011"), "a file");
}

TEST_F(StagingFolder, RemovesTheEmptyRunFoldersOfKilledRuns)
{
    qtest::makeDirs(dir / "bin");
    qtest::makeDirs(staged(""));
    qtest::makeDirs(dir / "elsewhere/9999");
    const std::time_t hour = CStagingFolder::ABANDONED_AFTER;
    enum Kind { FOLDER, FULL_FOLDER, FILE, LINK };
    struct Case
    {
        const char* name;
        Kind kind;
        std::time_t age;
        bool removed;
    };
    const Case cases[] = {
        {"1001", FOLDER, hour + 60, true},
        {"1002", FOLDER, hour - 60, false},      // not yet an hour: its run may be alive
        {"1003", FULL_FOLDER, hour + 60, false}, // something is still in it
        {"1004", FILE, hour + 60, false},
        {"1005", LINK, hour + 60, false},   // a link to an old empty folder elsewhere
        {"10x6", FOLDER, hour + 60, false}, // not a run folder's name
        {"4242", FOLDER, hour + 60, false}, // this run's own
    };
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
    }
    qtest::setAge(dir / "elsewhere/9999", hour + 60);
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
}

TEST_F(StagingFolder, RemovesTheCopiesOfKilledLaunchers)
{
    qtest::makeDirs(staged("sub"));
    const std::string alive = std::to_string(getpid());
    const std::string dead = std::to_string(qtest::deadPid());
    const std::string hex = "0123456789abcdef";
    struct stat ns;
    ASSERT_EQ(stat("/proc/self/ns/pid", &ns), 0);
    const std::string space = std::to_string(ns.st_ino);
    // Another pid namespace: its pids mean nothing here, so only age counts.
    const std::string foreign = std::to_string(ns.st_ino + 1);
    const std::time_t hour = CStagingFolder::ABANDONED_AFTER;
    struct Case
    {
        std::string name;
        std::time_t age;
        bool removed;
    };
    const Case cases[] = {
        {".quorvane-" + dead + "-" + space + "-" + hex + ".part", 0, true},
        {".quorvane-" + alive + "-" + space + "-" + hex + ".part", hour - 60, false},
        {".quorvane-" + alive + "-" + space + "-fedcba9876543210.part", hour + 60, true},
        {".quorvane-" + dead + "-" + foreign + "-" + hex + ".part", 0, false},
        {".quorvane-" + dead + "-" + foreign + "-fedcba9876543210.part", hour - 60, false},
        {".quorvane-" + dead + "-" + foreign + "-0000000000000000.part", hour + 60, true},
        // A name without a namespace (an earlier release): by its age alone.
        {".quorvane-" + dead + "-" + hex + ".part", hour - 60, false},
        {".quorvane-" + dead + "-fedcba9876543210.part", hour + 60, true},
        {"ctrl.jar", hour + 60, false},
    };
    for (const Case& c : cases) {
        qtest::writeFile(staged("sub/" + c.name), "half a copy");
        if (c.age > 0) qtest::setAge(staged("sub/" + c.name), c.age);
    }
    // Only regular files: a folder or a link of the pattern is not a copy.
    const std::string folderName = ".quorvane-" + dead + "-" + space + "-1111111111111111.part";
    const std::string linkName = ".quorvane-" + dead + "-" + space + "-2222222222222222.part";
    qtest::makeDirs(staged("sub/" + folderName));
    qtest::writeFile(dir / "target", "t");
    ASSERT_EQ(symlink((dir / "target").c_str(), staged("sub/" + linkName).c_str()), 0);

    // Found (as --check counts them) without removing anything, then removed.
    std::vector<std::string> found = CStagingFolder::leftovers(staged("sub/"));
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
