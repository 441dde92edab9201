#include "base/CDataFile.h"
#include "base/sys/CCommand.h"

#include "JudgedProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(CDataFile, ReadLnTellsEmptyLinesFromTheEnd)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "f", "a\n\nb");
    CDataFile file;
    ASSERT_TRUE(file.Open(dir / "f"));
    EXPECT_EQ(file.ReadLn(), "a");
    EXPECT_EQ(file.ReadLn(), "");
    EXPECT_FALSE(file.stream.eof());
    EXPECT_EQ(file.ReadLn(), "b");
    EXPECT_TRUE(file.stream.eof());
    EXPECT_EQ(file.ReadLn(), "");
}

TEST(CDataFile, ReadLnLineLengthLimit)
{
    qtest::TempDir dir;
    const std::string longest(4095, 'x');
    qtest::writeFile(dir / "ok", longest + "\nnext\n");
    qtest::writeFile(dir / "long", std::string(4096, 'y') + "\nnext\n");
    CDataFile ok;
    ASSERT_TRUE(ok.Open(dir / "ok"));
    EXPECT_EQ(ok.ReadLn(), longest);
    EXPECT_EQ(ok.ReadLn(), "next");
    CDataFile tooLong;
    ASSERT_TRUE(tooLong.Open(dir / "long"));
    EXPECT_EQ(tooLong.ReadLn(), "");
    EXPECT_EQ(tooLong.ReadLn(), "") << "the failure state stays";
}

TEST(CDataFile, CreateWriteAndClose)
{
    qtest::TempDir dir;
    CDataFile unopened;
    EXPECT_FALSE(unopened.Write("x"));
    EXPECT_FALSE(unopened.WriteLn("x"));

    qtest::writeFile(dir / "f", "old content");
    CDataFile file;
    ASSERT_TRUE(file.Create(dir / "f", std::ios_base::trunc));
    EXPECT_EQ(qtest::readFile(dir / "f"), "") << "truncated";
    EXPECT_TRUE(file.Write("a"));
    EXPECT_EQ(qtest::readFile(dir / "f"), "a") << "flushed at once";
    EXPECT_TRUE(file.WriteLn("b"));
    file.Close();
    EXPECT_EQ(qtest::readFile(dir / "f"), "ab\n");

    CDataFile appender;
    ASSERT_TRUE(appender.Create(dir / "f", std::ios_base::app));
    appender.WriteLn("c");
    appender.Close();
    EXPECT_EQ(qtest::readFile(dir / "f"), "ab\nc\n");

    CDataFile missing;
    EXPECT_FALSE(missing.Create(dir / "no/folder/f", std::ios_base::trunc));
    EXPECT_FALSE(missing.isOpen());
}

TEST(CDataFile, ReadWriteCreateKeepsContent)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "f", "keep\n");
    CDataFile file;
    ASSERT_TRUE(file.Create(dir / "f"));
    EXPECT_EQ(file.ReadLn(), "keep");
    file.Close();
    EXPECT_EQ(qtest::readFile(dir / "f"), "keep\n");
    CDataFile absent;
    EXPECT_FALSE(absent.Create(dir / "absent"));
}

TEST(CDataFile, WriteReportsAFullDisk)
{
    CDataFile file;
    ASSERT_TRUE(file.Create("/dev/full", std::ios_base::trunc));
    EXPECT_FALSE(file.Write(std::string(100000, 'x'))) << "a write that did not reach the file is no success";
}

struct InfoCase
{
    const char* content;
    const char* key;
    const char* value;
};

TEST(CDataFile, ReadInfo)
{
    static const std::string longLineFirst = std::string(300, 'x') + "\nk=v\n";
    const InfoCase cases[] = {
        {"# comment\npath=/a\nPATH=/b\n", "Path", "/a"},
        {"# comment\npath=/a\n", "path ", ""},
        {"KEY=\n", "KEY", ""},
        {"  RATE = 5  \n", "RATE ", " 5"},
        {"'x=1\n:y=2\n#z=3\nnoentry\n", "x", ""},
        {"a=b=c\n", "A", "b=c"},
        {"last=line", "LAST", "line"},
        {longLineFirst.c_str(), "k", ""},
    };
    qtest::TempDir dir;
    for (const InfoCase& c : cases) {
        qtest::writeFile(dir / "info", c.content);
        CDataFile file;
        ASSERT_TRUE(file.Create(dir / "info"));
        EXPECT_EQ(file.ReadInfo(c.key), c.value) << c.content;
        EXPECT_EQ(file.ReadInfo(c.key), c.value) << "a second read gives the same";
    }
    CDataFile closed;
    EXPECT_EQ(closed.ReadInfo("x"), "");
}

struct WriteInfoCase
{
    const char* before;
    const char* key;
    const char* value;
    const char* after;
};

TEST(CDataFile, WriteInfoRewritesInPlace)
{
    const WriteInfoCase cases[] = {
        {"A=1\nB=2\n", "A", "3", "B=2\n\nA=3\n"},  {"A=1111\nB=2\n", "A", "3", "B=2\n\nA=3\n \n"},
        {"A=1\nB=2\n", "A", "1", "A=1\nB=2\n"},    {"A=1\n", "b", "2", "A=1\n\nb=2\n"},
        {"KEY=\n", "KEY", "v", "KEY=\n\nKEY=v\n"}, {"# c\nA=1\n\nC=3\n", "a", "22", "# c\n\nC=3\n\na=22\n"},
        {"A=1\nB=2", "A", "3", "B=2\n\nA=3\n"},
    };
    qtest::TempDir dir;
    for (const WriteInfoCase& c : cases) {
        qtest::writeFile(dir / "info", c.before);
        {
            CDataFile file;
            ASSERT_TRUE(file.Create(dir / "info"));
            EXPECT_TRUE(file.WriteInfo(c.key, c.value));
        }
        EXPECT_EQ(qtest::readFile(dir / "info"), c.after) << c.before;
    }
    CDataFile closed;
    EXPECT_FALSE(closed.WriteInfo("a", "b"));
}

TEST(CDataFile, NulBytesStayInTheLine)
{
    qtest::TempDir dir;
    const std::string content("B=2\0C=3\nA=1\nlast\0x", 18);
    qtest::writeFile(dir / "f", content);
    {
        CDataFile file;
        ASSERT_TRUE(file.Open(dir / "f"));
        EXPECT_EQ(file.ReadLn(), std::string("B=2\0C=3", 7));
        EXPECT_EQ(file.ReadLn(), "A=1");
        EXPECT_EQ(file.ReadLn(), std::string("last\0x", 6));
    }
    {
        // Rewriting the file must not turn the text after a NUL byte into an entry of its own.
        CDataFile file;
        ASSERT_TRUE(file.Create(dir / "f"));
        EXPECT_EQ(file.ReadInfo("C"), "");
        ASSERT_TRUE(file.WriteInfo("B", "9"));
        EXPECT_EQ(file.ReadInfo("C"), "");
        EXPECT_EQ(file.ReadInfo("A"), "1");
        EXPECT_EQ(file.ReadInfo("B"), "9");
    }
}

TEST(CDataFile, KeyValuesWorkAfterTheLinesWereReadToTheEnd)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "info", "A=1\nB=2\n");
    CDataFile file;
    ASSERT_TRUE(file.Create(dir / "info"));
    while (!file.stream.fail()) file.ReadLn();
    EXPECT_EQ(file.ReadInfo("B"), "2") << "the failed read at the end must not stop the next seek";
    ASSERT_TRUE(file.WriteInfo("C", "3"));
    EXPECT_EQ(file.ReadInfo("C"), "3") << "a written value can be read back";
    file.Close();
    EXPECT_EQ(qtest::readFile(dir / "info"), "A=1\nB=2\n\nC=3\n");
}

TEST(CDataFile, FilesAreNeverInheritedByPrograms)
{
    qtest::TempDir dir;
    CDataFile written;
    ASSERT_TRUE(written.Create(dir / "w", std::ios_base::trunc));
    CDataFile read;
    qtest::writeFile(dir / "r", "x\n");
    ASSERT_TRUE(read.Open(dir / "r"));
    // A shell started as quorvane starts programs lists what its descriptors name.
    std::string listed;
    ASSERT_TRUE(CCommand::capture(qtest::judged("/bin/sh"), {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done"},
                                  {}, listed));
    EXPECT_FALSE(qtest::contains(listed, dir.path())) << listed;
}

// The lines a standard file stream gives for the same file, each with the stream's state after it.
std::vector<std::string> linesAsAFileStream(const std::string& path)
{
    std::vector<std::string> lines;
    for (const qtest::StreamLine& read : qtest::readAsFileStream(path)) {
        lines.push_back(read.text + (read.eof ? "|eof" : "") + (read.fail ? "|fail" : ""));
    }
    return lines;
}

std::vector<std::string> linesOfCDataFile(const std::string& path)
{
    std::vector<std::string> lines;
    CDataFile file;
    if (!file.Open(path)) return lines;
    while (!file.stream.eof() && !file.stream.fail()) {
        const std::string line = file.ReadLn();
        lines.push_back(line + (file.stream.eof() ? "|eof" : "") + (file.stream.fail() ? "|fail" : ""));
    }
    return lines;
}

TEST(CDataFile, ReadLnReadsAsAFileStreamWould)
{
    // Lines taken out of the file's blocks must be those of a stream's getline, state and all,
    // also where a line crosses a block (64 KiB) or reaches the 4095-character limit.
    std::string crossing;
    while (crossing.size() < 3 * 65536) crossing += std::string(1000 + crossing.size() % 7, 'c') + "\n";
    std::string mixed;
    for (int i = 0; i < 40000; ++i) mixed += std::to_string(i) + (i % 97 == 0 ? std::string(4094, 'm') : "") + "\n";
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"a line end alone", "\n"},
        {"two lines", "a\nb\n"},
        {"no last line end", "a\nb"},
        {"empty lines", "\n\n\nx\n\n"},
        {"4095 characters", std::string(4095, 'x') + "\nnext\n"},
        {"4095 at the end", std::string(4095, 'x')},
        {"4096 characters", std::string(4096, 'x') + "\nnever read\n"},
        {"4097 characters", std::string(4097, 'x')},
        {"NUL bytes", std::string("a\0b\n\0\n\0", 7)},
        {"carriage returns", "a\r\nb\r\n"},
        {"lines crossing blocks", crossing},
        {"many lines, some at the limit", mixed},
        {"a long line after a block", std::string(65535, 'y') + "\n" + std::string(5000, 'z') + "\n"},
    };
    qtest::TempDir dir;
    for (const auto& [what, content] : cases) {
        qtest::writeFile(dir / "f", content);
        EXPECT_EQ(linesOfCDataFile(dir / "f"), linesAsAFileStream(dir / "f")) << what;
    }
}

} // namespace
