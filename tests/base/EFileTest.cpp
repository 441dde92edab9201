/*
 * Checks how a path string is split into its parts, and what the file operations answer about
 * entries made in a scratch folder. Splitting is pure text work on table rows, while the status
 * and delete checks build real files and links first. The version check depends on the executable
 * path set beforehand through EProcess, and the quoting check sends its text through a real shell
 * and compares what comes back.
 */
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
    // A path ending in a slash keeps its whole text as the name, so "/opt/app/" is its own name.
    // The one-letter suffix of "a.c" counts as no extension, whereas "gz" does. A dot in a folder
    // name, as in "app.d/README", is not taken for an extension.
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
        const std::string path(c.path);
        // Folder and name rejoin to the path only under these conditions: "ctrl.jar" would come
        // back as "/ctrl.jar", and "/opt/app/" has its whole path as name. The search for a slash
        // comes first because back() must not be called on an empty string.
        if (path.find('/') != std::string::npos && path.back() != '/') {
            EXPECT_EQ(file.getFolder() + "/" + file.getFileName(), path);
        }
    }
}

TEST(EFile, StatusQueries)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "five", "12345");
    EXPECT_TRUE(EFile(dir.path()).exists()) << "a folder exists too";
    EXPECT_FALSE(EFile(dir / "missing").exists());
    ASSERT_EQ(symlink((dir / "missing").c_str(), (dir / "dangling").c_str()), 0);
    EXPECT_FALSE(EFile(dir / "dangling").exists()) << "links are followed";
    EXPECT_TRUE(EFile(dir / "dangling").deleteFile().ok()) << "the entry itself is removed";
    EXPECT_FALSE(EFile(dir.path()).deleteFile().ok()) << "a folder is not removed";
    EXPECT_TRUE(EFile(dir / "five").deleteFile().ok());
    EXPECT_FALSE(qtest::exists(dir / "five"));
}

TEST(EFile, TemporaryNamesFollowThePattern)
{
    EFile first("keep");
    EFile second;
    EXPECT_TRUE(first.setTempFileName().ok());
    EXPECT_TRUE(second.setTempFileName().ok());
    // The name is the process id, a dash, fourteen digits, then at least one more digit.
    // regex_match has to match the whole text, so nothing may precede "/tmp/" or follow ".tmp".
    const std::regex pattern("/tmp/" + std::to_string(getpid()) + "-[0-9]{14}[0-9]+\\.tmp");
    EXPECT_TRUE(std::regex_match(first, pattern)) << first;
    EXPECT_NE(first, second) << "the pseudo-random number tells names of one second apart";
    EXPECT_FALSE(qtest::exists(first)) << "no file is created";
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
    // Unquoted, the shell would split this at the blank, run the substitutions and end the command
    // at the semicolon. printf '%s' adds no line end, so the output can be compared exactly.
    const std::string nasty = "a b'c\"d$(touch x)`y`;|&\n-";
    const qtest::RunResult quoted = qtest::runProcess({"/bin/sh", "-c", "printf '%s' " + EFile::shellQuote(nasty)});
    EXPECT_EQ(quoted.out, nasty);
}

} // namespace
