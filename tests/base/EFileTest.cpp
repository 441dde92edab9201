#include "base/EFile.h"
#include "base/EProcess.h"

#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct SplitCase
{
    const char* path;
    const char* folder;
    const char* name;
    const char* extension;
};

TEST(EFile, PathSplitting)
{
    const SplitCase cases[] = {
        {"/opt/app/ctrl.jar", "/opt/app", "ctrl.jar", "jar"},
        {"ctrl.jar", "", "ctrl.jar", "jar"},
        {"/ctrl.jar", "", "ctrl.jar", "jar"},
        {"/opt/app/", "/opt/app", "/opt/app/", ""},
        {"/opt/app.d/README", "/opt/app.d", "README", ""},
        {"/opt/app/a.c", "/opt/app", "a.c", ""},
        {"/opt/app/name.", "/opt/app", "name.", ""},
        {"archive.tar.gz", "", "archive.tar.gz", "gz"},
        {"", "", "", ""},
        {"in/a.TEL", "in", "a.TEL", "TEL"},
    };
    for (const SplitCase& c : cases) {
        const EFile file(c.path);
        EXPECT_EQ(file.getFolder(), c.folder) << c.path;
        EXPECT_EQ(file.getFileName(), c.name) << c.path;
        EXPECT_EQ(file.getExtension(), c.extension) << c.path;
        EXPECT_EQ(file.getShortPath(), c.path);
        EXPECT_EQ(file.getUnparsedFileName(), c.path);
        const std::string path(c.path);
        if (path.find('/') != std::string::npos && path.back() != '/') {
            EXPECT_EQ(file.getFolder() + "/" + file.getFileName(), path);
        }
    }
}

TEST(EFile, StatusQueries)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "five", "12345");
    qtest::writeFile(dir / "empty", "");
    std::uint64_t size = 77;
    EXPECT_FALSE(EFile(dir / "missing").getFileSize(size));
    EXPECT_EQ(size, 77u) << "a failure leaves the out-parameter alone";
    EXPECT_TRUE(EFile(dir / "empty").getFileSize(size));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(EFile(dir / "five").getFileSize(size));
    EXPECT_EQ(size, 5u);

    EXPECT_TRUE(EFile(dir.path()).exists()) << "a folder exists too";
    EXPECT_FALSE(EFile(dir / "missing").exists());
    ASSERT_EQ(symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_FALSE(EFile(dir / "dangling").exists()) << "links are followed";
    EXPECT_TRUE(EFile(dir / "dangling").deleteFile()) << "the entry itself is removed";
    EXPECT_FALSE(EFile(dir.path()).deleteFile()) << "a folder is not removed";
    EXPECT_TRUE(EFile(dir / "five").deleteFile());
    EXPECT_FALSE(qtest::exists(dir / "five"));
}

TEST(EFile, CreationDateIsTheModificationTime)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "f", "x");
    struct tm when = {};
    when.tm_year = 2011 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 5;
    when.tm_min = 6;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    qtest::setTime(dir / "f", mktime(&when));
    EXPECT_EQ(EFile(dir / "f").getCreationDate(), "04/03/2011 05:06:07");
}

TEST(EFile, TemporaryNamesFollowThePattern)
{
    EFile first("keep");
    EFile second;
    EXPECT_TRUE(first.setTempFileName());
    EXPECT_TRUE(second.setTempFileName());
    const std::regex pattern("/tmp/" + std::to_string(getpid()) + "-[0-9]{14}[0-9]+\\.tmp");
    EXPECT_TRUE(std::regex_match(first, pattern)) << first;
    EXPECT_NE(first, second) << "the pseudo-random number tells names of one second apart";
    EXPECT_FALSE(qtest::exists(first)) << "no file is created";
}

TEST(EFile, CopyReplacesTheTargetWhole)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "src", "short");
    qtest::writeFile(dir / "dst", "a much longer old content");
    EXPECT_TRUE(EFile(dir / "src").copyFileTo(dir / "dst", true));
    EXPECT_EQ(qtest::readFile(dir / "dst"), "short");

    qtest::writeFile(dir / "empty", "");
    EXPECT_TRUE(EFile(dir / "empty").copyFileTo((dir / "dst").c_str(), true)) << "an empty source is a copy";
    EXPECT_EQ(qtest::readFile(dir / "dst"), "");

    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    qtest::writeFile(dir / "big", big);
    EXPECT_TRUE(EFile(dir / "big").copyFileTo(dir / "big.copy", true));
    EXPECT_EQ(qtest::readFile(dir / "big.copy"), big);
    EXPECT_EQ(qtest::listDir(dir.path()), (std::vector<std::string>{"big", "big.copy", "dst", "empty", "src"}))
        << "no temporary file is left behind";
}

TEST(EFile, FailedCopyLeavesTheTargetAsItWas)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "dst", "old");
    EXPECT_FALSE(EFile(dir / "missing").copyFileTo(dir / "dst", true));
    EXPECT_EQ(qtest::readFile(dir / "dst"), "old");

    qtest::makeDirs(dir / "folder");
    EXPECT_FALSE(EFile(dir / "folder").copyFileTo(dir / "dst", true)) << "a folder cannot be read as bytes";
    EXPECT_EQ(qtest::readFile(dir / "dst"), "old");

    qtest::writeFile(dir / "src", "new");
    EXPECT_FALSE(EFile(dir / "src").copyFileTo(dir / "no/such/folder/dst", true));
    qtest::makeDirs(dir / "target-is-folder");
    EXPECT_FALSE(EFile(dir / "src").copyFileTo(dir / "target-is-folder", true));
    EXPECT_EQ(qtest::listDir(dir.path()), (std::vector<std::string>{"dst", "folder", "src", "target-is-folder"}));
}

TEST(EFile, CopiedFileGetsTheModeOfANewFile)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "src", "x");
    ASSERT_EQ(chmod((dir / "src").c_str(), 0600), 0);
    const mode_t old = umask(022);
    const bool copied = EFile(dir / "src").copyFileTo(dir / "dst", true);
    umask(old);
    ASSERT_TRUE(copied);
    struct stat status;
    ASSERT_EQ(stat((dir / "dst").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST(EFile, RunQuotesThePathAndPassesTheFragmentToTheShell)
{
    qtest::TempDir dir;
    const std::string script = dir / "it's a $(script)";
    qtest::writeFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$OUT\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    setenv("OUT", (dir / "out").c_str(), 1);
    EFile file(script);
    EXPECT_TRUE(file.run("one 'two words' \"$OUT\"", true, true));
    EXPECT_EQ(qtest::readFile(dir / "out"), "one|two words|" + dir / "out" + "|");
    EXPECT_EQ(file, script);
}

TEST(EFile, BackgroundRunGivesTheChildPid)
{
    qtest::TempDir dir;
    EFile touch("/bin/sh");
    const XString pid = touch.run("-c 'sleep 0.2; echo done > " + dir / "bg'", false, true, 0);
    ASSERT_NE(pid, "0");
    int status = 0;
    ASSERT_EQ(waitpid(std::stoi(pid), &status, 0), std::stoi(pid));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(qtest::readFile(dir / "bg"), "done\n") << "the child waits for its command before it ends";
}

// The banner's release: only for the executable the launcher located, compared character for
// character, so that another spelling of the same file is another path.
TEST(EFile, VersionIsKnownOnlyForTheRunningExecutable)
{
    const std::string self = "/opt/h/bin/quorvane";
    EProcess::setOwnExecutable(self);
    EXPECT_EQ(EFile(self).getVersionFile(), QTEST_VERSION);
    EXPECT_EQ(EFile(self + "x").getVersionFile(), "0.0.0.0");
    EXPECT_EQ(EFile("/opt/h/bin/../bin/quorvane").getVersionFile(), "0.0.0.0");
    EXPECT_EQ(EFile("").getVersionFile(), "0.0.0.0");
    EXPECT_EQ(EFile("/bin/sh").getVersionFile(), "0.0.0.0");
}

TEST(EFile, ShellQuoteKeepsOneWord)
{
    const std::string nasty = "a b'c\"d$(touch x)`y`;|&\n-";
    const qtest::RunResult quoted = qtest::runProcess({"/bin/sh", "-c", "printf '%s' " + EFile::shellQuote(nasty)});
    EXPECT_EQ(quoted.out, nasty);
}

} // namespace
