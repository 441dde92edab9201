// The launcher's own buffered writer: a burst of writes reaches the file as one, in order,
// and everything held is in the file before a program starts or is waited for.
#include "base/sys/CFileWriter.h"

#include "base/sys/CCommand.h"

#include "JudgedProgram.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

TEST(CFileWriter, ABurstIsHeldUntilItIsWrittenOut)
{
    qtest::TempDir dir;
    CFileWriter writer;
    ASSERT_TRUE(writer.Create(dir / "log", false));
    EXPECT_TRUE(writer.Write("a"));
    EXPECT_TRUE(writer.WriteLn("b"));
    EXPECT_EQ(qtest::readFile(dir / "log"), "") << "nothing is written before the burst ends";
    EXPECT_TRUE(writer.Flush());
    EXPECT_EQ(qtest::readFile(dir / "log"), "ab\n");
    // More than the buffer holds goes out in order, the large text without waiting.
    const std::string large(CFileWriter::BUFFER_SIZE + 10, 'x');
    EXPECT_TRUE(writer.Write("c"));
    EXPECT_TRUE(writer.Write(large));
    EXPECT_EQ(qtest::readFile(dir / "log"), "ab\nc" + large);
    EXPECT_TRUE(writer.Write("d"));
    EXPECT_TRUE(writer.Close());
    EXPECT_EQ(qtest::readFile(dir / "log"), "ab\nc" + large + "d");
    EXPECT_FALSE(writer.Write("e")) << "a closed writer writes nothing";

    // The report's form: the file emptied, or appended to.
    ASSERT_TRUE(writer.Create(dir / "log", true));
    writer.Write("f");
    writer.Close();
    EXPECT_EQ(qtest::readFile(dir / "log"), "ab\nc" + large + "df");
    ASSERT_TRUE(writer.Create(dir / "log", false));
    writer.Close();
    EXPECT_EQ(qtest::readFile(dir / "log"), "");
}

TEST(CFileWriter, AFailedWriteLeavesTheWriterBad)
{
    CFileWriter writer;
    ASSERT_TRUE(writer.Create("/dev/full", false));
    EXPECT_TRUE(writer.Write("held"));
    EXPECT_FALSE(writer.Flush()) << "a write that did not reach the file is no success";
    EXPECT_FALSE(writer.Write("more"));
    EXPECT_FALSE(writer.Close());

    qtest::TempDir dir;
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_FALSE(writer.Create(dir / "link", false)) << "never written through a link";
    EXPECT_FALSE(qtest::exists(dir / "target"));
}

// What the launcher wrote is in its files before the program it starts can look at them, and
// before it waits for one: a kill of the launcher then loses nothing written before.
TEST(CFileWriter, EveryOpenWriterIsWrittenOutBeforeAProgramStarts)
{
    qtest::TempDir dir;
    CFileWriter first;
    CFileWriter second;
    ASSERT_TRUE(first.Create(dir / "first", false));
    ASSERT_TRUE(second.Create(dir / "second", false));
    first.Write("one\n");
    second.Write("two\n");
    ASSERT_TRUE(CCommand::run(qtest::judged("/bin/sh"),
                              {"-c", "cat \"$0\" \"$1\" > \"$2\"", dir / "first", dir / "second", dir / "seen"},
                              CCommand::Options()));
    EXPECT_EQ(qtest::readFile(dir / "seen"), "one\ntwo\n");
    CFileWriter::flushAll();
    first.Write("three\n");
    CFileWriter::flushAll();
    EXPECT_EQ(qtest::readFile(dir / "first"), "one\nthree\n");
}

} // namespace
