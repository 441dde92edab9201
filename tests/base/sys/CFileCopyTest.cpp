// The copy that takes its target's place in one step: nothing half-written is ever seen at
// the target, and a copy that fails or is not committed leaves nothing behind.
#include "base/sys/CFileCopy.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The temporary copies in the folder: names of the copies' pattern.
std::vector<std::string> temporaries(const std::string& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : qtest::listDir(folder)) {
        pid_t pid = 0;
        if (CFileCopy::isCopyName(name, pid)) found.push_back(name);
    }
    return found;
}

mode_t modeOf(const std::string& path)
{
    struct stat status = {};
    if (lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// Until the commit the target is as it was and the bytes wait in one temporary copy of this
// launcher beside it; the commit puts them in its place; one not committed goes.
TEST(CFileCopy, PrepareThenCommit)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "source", "new bytes\n");
    qtest::writeFile(dir / "target", "old bytes\n");
    {
        CFileCopy copy;
        ASSERT_TRUE(copy.prepare(dir / "source", dir / "target"));
        EXPECT_EQ(qtest::readFile(dir / "target"), "old bytes\n");
        const std::vector<std::string> waiting = temporaries(dir.path());
        ASSERT_EQ(waiting.size(), 1u);
        pid_t pid = 0;
        ASSERT_TRUE(CFileCopy::isCopyName(waiting[0], pid));
        EXPECT_EQ(pid, getpid());
        EXPECT_EQ(qtest::readFile(dir / waiting[0]), "new bytes\n");
        ASSERT_TRUE(copy.commit());
        EXPECT_EQ(qtest::readFile(dir / "target"), "new bytes\n");
        EXPECT_TRUE(temporaries(dir.path()).empty());
        EXPECT_FALSE(copy.commit()) << "a copy is committed once";
    }
    EXPECT_EQ(qtest::readFile(dir / "target"), "new bytes\n");

    struct Case
    {
        const char* what;
        bool discard; // discarded, else left to the destructor
    };
    for (const Case c : {Case{"discarded", true}, Case{"destroyed", false}}) {
        {
            CFileCopy copy;
            ASSERT_TRUE(copy.prepareBytes("bytes held\n", dir / "target", 0644)) << c.what;
            EXPECT_EQ(temporaries(dir.path()).size(), 1u) << c.what;
            if (c.discard) {
                copy.discard();
                EXPECT_TRUE(temporaries(dir.path()).empty()) << c.what;
                EXPECT_FALSE(copy.commit()) << c.what;
            }
        }
        EXPECT_TRUE(temporaries(dir.path()).empty()) << c.what;
        EXPECT_EQ(qtest::readFile(dir / "target"), "new bytes\n") << c.what;
    }

    // A second prepare replaces the first copy, which goes.
    CFileCopy copy;
    ASSERT_TRUE(copy.prepareBytes("first\n", dir / "target", 0644));
    ASSERT_TRUE(copy.prepare(dir / "source", dir / "other"));
    EXPECT_EQ(temporaries(dir.path()).size(), 1u);
    ASSERT_TRUE(copy.commit());
    EXPECT_EQ(qtest::readFile(dir / "other"), "new bytes\n");
    EXPECT_EQ(qtest::readFile(dir / "target"), "new bytes\n");
}

// The target gets the source's bytes whole, whatever their size, in place of a longer old
// content; a source that is not there or a target in a folder that is not there is no copy,
// and leaves the target as it was.
TEST(CFileCopy, TheTargetGetsTheWholeBytes)
{
    qtest::TempDir dir;
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"shorter than the old target", "short"}, Case{"empty", ""}, Case{"3 MiB and more", big}}) {
        qtest::writeFile(dir / "source", c.bytes);
        qtest::writeFile(dir / "target", "a much longer old content");
        CFileCopy copy;
        ASSERT_TRUE(copy.prepare(dir / "source", dir / "target") && copy.commit()) << c.what;
        EXPECT_EQ(qtest::readFile(dir / "target"), c.bytes) << c.what;
        EXPECT_EQ(qtest::listDir(dir.path()), (std::vector<std::string>{"source", "target"})) << c.what;
    }

    qtest::writeFile(dir / "target", "old");
    CFileCopy missing;
    EXPECT_FALSE(missing.prepare(dir / "missing", dir / "target"));
    CFileCopy nowhere;
    EXPECT_FALSE(nowhere.prepare(dir / "source", dir / "no/such/folder/target"));
    EXPECT_EQ(qtest::readFile(dir / "target"), "old");
    EXPECT_EQ(qtest::listDir(dir.path()), (std::vector<std::string>{"source", "target"}));
}

// The file that takes the target's place has the mode asked for less the umask, whatever
// the source's or the old target's mode was.
TEST(CFileCopy, TheModeIsTheOneAskedForLessTheUmask)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "source", "bytes\n");
    ASSERT_EQ(chmod((dir / "source").c_str(), 0600), 0);
    qtest::writeFile(dir / "target", "old\n");
    ASSERT_EQ(chmod((dir / "target").c_str(), 0777), 0);
    struct Case
    {
        mode_t mask;
        mode_t asked;
        mode_t expected;
    };
    for (const Case c : {Case{022, 0666, 0644}, Case{027, 0666, 0640}, Case{077, 0755, 0700}, Case{0, 0644, 0644},
                         Case{002, 0775, 0775}}) {
        const mode_t before = umask(c.mask);
        CFileCopy copy;
        const bool copied = copy.prepare(dir / "source", dir / "target", c.asked) && copy.commit();
        umask(before);
        ASSERT_TRUE(copied);
        EXPECT_EQ(modeOf(dir / "target"), c.expected) << std::oct << "umask " << c.mask << ", asked " << c.asked;
    }
}

// A link at the target is replaced itself, and what it named is left as it was; a folder at
// the target stays, and the copy goes. A source that is no regular file is never copied.
TEST(CFileCopy, ATargetThatIsALinkOrAFolder)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "source", "new\n");
    qtest::writeFile(dir / "victim", "precious\n");
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
    for (const char* name : {"link", "dangling"}) {
        CFileCopy copy;
        ASSERT_TRUE(copy.prepare(dir / "source", dir / name)) << name;
        ASSERT_TRUE(copy.commit()) << name;
        struct stat status = {};
        ASSERT_EQ(lstat((dir / name).c_str(), &status), 0) << name;
        EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
        EXPECT_EQ(qtest::readFile(dir / name), "new\n") << name;
    }
    EXPECT_EQ(qtest::readFile(dir / "victim"), "precious\n");
    EXPECT_FALSE(qtest::exists(dir / "nowhere"));

    qtest::makeDirs(dir / "folder");
    qtest::writeFile(dir / "folder/inside", "kept\n");
    {
        CFileCopy copy;
        ASSERT_TRUE(copy.prepare(dir / "source", dir / "folder"));
        EXPECT_FALSE(copy.commit());
        EXPECT_TRUE(temporaries(dir.path()).empty());
    }
    EXPECT_TRUE(qtest::isDirectory(dir / "folder"));
    EXPECT_EQ(qtest::readFile(dir / "folder/inside"), "kept\n");

    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink((dir / "fifo").c_str(), (dir / "link-to-fifo").c_str()), 0);
    for (const char* source : {"folder", "fifo", "link-to-fifo", "missing"}) {
        CFileCopy copy;
        EXPECT_FALSE(copy.prepare(dir / source, dir / "target")) << source;
        EXPECT_TRUE(temporaries(dir.path()).empty()) << source;
        EXPECT_FALSE(qtest::exists(dir / "target")) << source;
    }
}

// A copy that fails on the way (the disk gives an error, or is full) leaves no temporary
// copy, and the target as it was.
TEST(CFileCopy, AFailedCopyLeavesNoTemporary)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> injections;
        int status; // 1: not prepared, 2: not committed
    };
    const Case cases[] = {
        {"the kernel's copy fails", {"copy_file_range:error=EIO:when=1"}, 1},
        {"the disk is full for the kernel's copy", {"copy_file_range:error=ENOSPC:when=1"}, 1},
        {"a write fails where the kernel cannot copy", {"copy_file_range:error=EXDEV", "write:error=EIO:when=1"}, 1},
        {"the disk is full for a write", {"copy_file_range:error=EXDEV", "write:error=ENOSPC:when=2"}, 1},
        {"the flush to the disk fails", {"fsync:error=EIO:when=1"}, 1},
        {"the rename fails", {"rename,renameat,renameat2:error=EIO:when=1"}, 2},
    };
    for (const Case& c : cases) {
        qtest::TempDir dir;
        qtest::makeDirs(dir / "to");
        qtest::writeFile(dir / "source", std::string(size_t{1} << 20, 'x'));
        qtest::writeFile(dir / "to/target", "old\n");
        std::vector<std::string> words = qtest::underStrace(c.injections);
        words.insert(words.end(), {qtest::fixture("filecopy"), dir / "source", dir / "to/target"});
        qtest::RunOptions options;
        // The leak check at the end cannot stop the world under strace, and would end with 1.
        options.env = {"ASAN_OPTIONS=detect_leaks=0"};
        const qtest::RunResult result = qtest::runProcess(words, options);
        EXPECT_EQ(result.exitCode, c.status) << c.what << "\n" << result.err;
        EXPECT_EQ(qtest::listDir(dir / "to"), std::vector<std::string>{"target"}) << c.what;
        EXPECT_EQ(qtest::readFile(dir / "to/target"), "old\n") << c.what;
    }
}

// On a file system that is really full, the same.
TEST(CFileCopy, ACopyOntoAFullFileSystemLeavesNoTemporary)
{
    QTEST_NEEDS_ROOT("a tmpfs of its own, mounted in a private mount namespace");
    qtest::TempDir dir;
    qtest::makeDirs(dir / "small");
    qtest::writeFile(dir / "source", std::string(size_t{1} << 20, 'x'));
    const std::string script = "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; printf 'old\\n' > \"$1/target\"; "
                               "\"$2\" \"$3\" \"$1/target\"; echo \"status $?\"; ls -A \"$1\"; cat \"$1/target\"";
    const qtest::RunResult result = qtest::runProcess({qtest::fixture("mountns"), "/bin/sh", "-c", script, "sh",
                                                       dir / "small", qtest::fixture("filecopy"), dir / "source"});
    EXPECT_EQ(result.out, "status 1\ntarget\nold\n") << result.err;
    EXPECT_TRUE(qtest::listDir(dir / "small").empty()) << "the mount stays in its namespace";
}

} // namespace
