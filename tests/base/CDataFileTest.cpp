/*
 * Exercises CDataFile on files that the tests write themselves: reading lines whole, under a limit
 * or in parts, writing, looking up and rewriting key=value entries, and keeping descriptors away
 * from started programs. The line tests turn each CLineRead into text with said, so that a
 * sequence of answers compares as a list of strings. There readsOf collects what the class
 * answers, while expectedReads works out from the content alone what it must answer. The entry
 * tests are tables whose cases each start from a freshly written file.
 */
#include "base/CDataFile.h"
#include "base/sys/CCommand.h"

#include "JudgedProgram.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>

namespace {

// One answer of a line read, as text: "a line" (with "|no line end" when the file's end
// closed it, "|continues" for a part), "end", "too long" or "error N".
std::string said(const CLineRead& read)
{
    if (read.isEnd()) return "end";
    // Asked before isStop, because a line that is too long is a stop as well: in the other order
    // it would come out as an error number.
    if (read.isTooLong()) return "too long";
    if (read.isStop()) return "error " + std::to_string(read.error());
    // A part that continues says nothing about a line end yet, so continues is looked at first and
    // lineEnd counts only for the last part of a line.
    return std::string(read.text()) + (read.continues() ? "|continues" : read.lineEnd() ? "" : "|no line end");
}

// Every answer of the file's reads with `limit`, up to and with the first end or read error.
std::vector<std::string> readsOf(const std::string& path, size_t limit)
{
    std::vector<std::string> reads;
    CDataFile file;
    // A file that does not open gives an empty list, which equals no expected one, since
    // expectedReads closes every list with "end".
    if (!file.Open(path).ok()) return reads;
    for (;;) {
        const CLineRead read = file.ReadLn(limit);
        reads.push_back(said(read));
        // A line that is too long does not end the loop: the reads after it must still give the
        // following lines.
        if (read.isEnd() || (read.isStop() && !read.isTooLong())) return reads;
    }
}

// The answers the reads must give: every line between line ends (none after a last line
// end), a line longer than `limit` as a stop, then the end.
std::vector<std::string> expectedReads(const std::string& content, size_t limit)
{
    // The pieces include the empty one after a last line end, and empty content is one empty
    // piece, so back() has something to look at. "a\nb\n" gives "a", "b" and "", of which the last
    // is dropped; "a\nb" keeps both, and "b" is marked as having no line end.
    std::vector<std::string> pieces = qtest::piecesBetweenLineEnds(content);
    const bool closedByLineEnd = pieces.back().empty();
    if (closedByLineEnd) pieces.pop_back();
    std::vector<std::string> reads;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size() && !closedByLineEnd;
        // The limit itself still fits, and a line past it is "too long" even when the file's end
        // closes it: 4097 characters at the end give no "|no line end" mark.
        reads.push_back(pieces[i].size() > limit ? "too long" : pieces[i] + (last ? "|no line end" : ""));
    }
    reads.push_back("end");
    return reads;
}

// The file "a\n\nb" must give four different answers in turn: a line, an empty line, a line closed
// by the file's end, and the end, which then repeats.
TEST(CDataFile, ReadLnTellsLinesTheEndAndStopsApart)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "f", "a\n\nb");
    CDataFile file;
    ASSERT_TRUE(file.Open(dir / "f").ok());
    EXPECT_EQ(said(file.ReadLn()), "a");
    EXPECT_EQ(said(file.ReadLn()), "") << "an empty line is a line";
    EXPECT_EQ(said(file.ReadLn()), "b|no line end");
    EXPECT_EQ(said(file.ReadLn()), "end");
    EXPECT_EQ(said(file.ReadLn()), "end") << "for good";

    CDataFile closed;
    EXPECT_EQ(said(closed.ReadLn()), "error " + std::to_string(EBADF)) << "a closed file is no empty one";

    // A read that fails is a stop, never the end, and stays one.
    CDataFile folder;
    // A folder can be opened for reading, but read() on its descriptor fails with EISDIR, which
    // gives a read error without a damaged disk. Adopt takes a descriptor that is already open, so
    // this goes around Open.
    ASSERT_TRUE(folder.Adopt(Fd(open(dir.path().c_str(), O_RDONLY | O_CLOEXEC)), std::ios_base::in).ok());
    EXPECT_EQ(said(folder.ReadLn()), "error " + std::to_string(EISDIR));
    EXPECT_EQ(said(folder.ReadLn()), "error " + std::to_string(EISDIR));
    EXPECT_EQ(said(folder.ReadLnPart(10)), "error " + std::to_string(EISDIR));
}

TEST(CDataFile, ALineLongerThanTheLimitIsAStopAndTheReadingGoesOn)
{
    qtest::TempDir dir;
    // The lengths sit on both sides of LINE_LIMIT: 4095 characters are still a line and 4096 are
    // not. The 70000 characters are also more than one block of 65536, so the rest of a refused
    // line has to be passed over across a block's end.
    qtest::writeFile(dir / "f", std::string(4095, 'x') + "\n" + std::string(4096, 'y') + "\nnext\n"
                                    + std::string(70000, 'z') + "\nlast");
    EXPECT_EQ(
        readsOf(dir / "f", CDataFile::LINE_LIMIT),
        (std::vector<std::string>{std::string(4095, 'x'), "too long", "next", "too long", "last|no line end", "end"}));
    EXPECT_EQ(readsOf(dir / "f", CDataFile::NO_LIMIT),
              (std::vector<std::string>{std::string(4095, 'x'), std::string(4096, 'y'), "next", std::string(70000, 'z'),
                                        "last|no line end", "end"}))
        << "without a limit every line is read whole";
    // With a limit of 4, "next" and "last" have exactly four characters and still come whole.
    EXPECT_EQ(readsOf(dir / "f", 4),
              (std::vector<std::string>{"too long", "too long", "next", "too long", "last|no line end", "end"}));
}

TEST(CDataFile, ReadLnGivesTheLinesBetweenLineEnds)
{
    // Lines taken out of the file's blocks, also where a line crosses a block (64 KiB) or
    // reaches the limit, with every limit.
    std::string crossing;
    while (crossing.size() < 3 * 65536) crossing += std::string(1000 + crossing.size() % 7, 'c') + "\n";
    std::string mixed;
    for (int i = 0; i < 40000; ++i) {
        mixed += std::to_string(i) + (i % 97 == 0 ? std::string(4094 + i % 3, 'm') : "") + "\n";
    }
    // The NUL case needs its explicit length of 7, or the string would stop after "a". Carriage
    // returns belong to the line, as only "\n" ends one. In "a long line after a block" the 65535
    // characters and their line end fill exactly 65536 bytes, so the next line starts on a block's
    // first byte.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"a line end alone", "\n"},
        {"two lines", "a\nb\n"},
        {"no last line end", "a\nb"},
        {"empty lines", "\n\n\nx\n\n"},
        {"4094 characters", std::string(4094, 'x') + "\nnext\n"},
        {"4095 characters", std::string(4095, 'x') + "\nnext\n"},
        {"4095 at the end", std::string(4095, 'x')},
        {"4096 characters", std::string(4096, 'x') + "\nread all the same\n"},
        {"4097 at the end", std::string(4097, 'x')},
        {"65536 characters", "a\n" + std::string(65536, 'x') + "\nb\n"},
        {"NUL bytes", std::string("a\0b\n\0\n\0", 7)},
        {"carriage returns", "a\r\nb\r\n"},
        {"lines crossing blocks", crossing},
        {"many lines, some past the limit", mixed},
        {"a long line after a block", std::string(65535, 'y') + "\n" + std::string(5000, 'z') + "\n"},
        {"a line of three blocks", "a\n" + std::string(3 * 65536 + 5, 'w') + "\nb"},
    };
    qtest::TempDir dir;
    for (const auto& [what, content] : cases) {
        qtest::writeFile(dir / "f", content);
        for (const size_t limit : {CDataFile::LINE_LIMIT, size_t{1}, size_t{65536}, CDataFile::NO_LIMIT}) {
            // Compared inside EXPECT_TRUE, so a failure prints the case and the limit rather than
            // lists holding thousands of lines.
            EXPECT_TRUE(readsOf(dir / "f", limit) == expectedReads(content, limit)) << what << ", limit " << limit;
        }
    }
}

TEST(CDataFile, ReadLnPartGivesALineOfAnyLengthInParts)
{
    // With parts of 4, "abcdefghi" comes as "abcd", "efgh" and "i". In "abcdefgh" the file ends
    // right after a full part: if the reads said that the line continues and then gave the end,
    // the loop would leave with the text still in `line`, and the comparison would fail.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"short lines", "a\nbc\n\nd"},
        {"a line of exactly a part", "abcd\nefgh"},
        {"a line of two parts and one more", "abcdefghi\nj\n"},
        {"a line past a block", std::string(65536 * 2 + 3, 'p') + "\nq\n"},
        {"the file's end after a whole part", "abcdefgh"},
    };
    qtest::TempDir dir;
    for (const auto& [what, content] : cases) {
        qtest::writeFile(dir / "f", content);
        CDataFile file;
        ASSERT_TRUE(file.Open(dir / "f").ok());
        // The parts put together are the lines; only the last part of a line says how it ended.
        std::vector<std::string> lines;
        std::string line;
        // Starts as true so that an empty file, which gives no line at all, still ends up with the
        // one empty piece that its content has.
        bool lineEnd = true;
        for (;;) {
            const CLineRead read = file.ReadLnPart(4);
            ASSERT_FALSE(read.isStop()) << what;
            if (read.isEnd()) break;
            EXPECT_LE(read.text().size(), 4u) << what;
            line += read.text();
            if (read.continues()) {
                EXPECT_EQ(read.text().size(), 4u) << what << ": only a full part goes on";
                continue;
            }
            lines.push_back(line);
            line.clear();
            lineEnd = read.lineEnd();
        }
        // After a last line end the reads give no further line, but piecesBetweenLineEnds counts
        // an empty piece there; it is added so that both sides agree.
        if (lineEnd) lines.emplace_back();
        EXPECT_EQ(lines, qtest::piecesBetweenLineEnds(content)) << what;
    }
}

TEST(CDataFile, CreateWriteAndClose)
{
    qtest::TempDir dir;
    CDataFile unopened;
    EXPECT_FALSE(unopened.Write("x").ok());
    EXPECT_FALSE(unopened.WriteLn("x").ok());

    qtest::writeFile(dir / "f", "old content");
    CDataFile file;
    ASSERT_TRUE(file.Create(dir / "f", std::ios_base::trunc).ok());
    EXPECT_EQ(qtest::readFile(dir / "f"), "") << "truncated";
    EXPECT_TRUE(file.Write("a").ok());
    EXPECT_EQ(qtest::readFile(dir / "f"), "a") << "flushed at once";
    EXPECT_TRUE(file.WriteLn("b").ok());
    file.Close();
    EXPECT_EQ(qtest::readFile(dir / "f"), "ab\n");

    CDataFile appender;
    ASSERT_TRUE(appender.Create(dir / "f", std::ios_base::app).ok());
    ASSERT_TRUE(appender.WriteLn("c").ok());
    appender.Close();
    EXPECT_EQ(qtest::readFile(dir / "f"), "ab\nc\n");

    CDataFile missing;
    // Create makes a missing file, but not the folders above it.
    EXPECT_FALSE(missing.Create(dir / "no/folder/f", std::ios_base::trunc).ok());
    EXPECT_FALSE(missing.isOpen());
}

TEST(CDataFile, ReadWriteCreateKeepsContent)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "f", "keep\n");
    CDataFile file;
    ASSERT_TRUE(file.Create(dir / "f").ok());
    EXPECT_EQ(said(file.ReadLn()), "keep");
    file.Close();
    EXPECT_EQ(qtest::readFile(dir / "f"), "keep\n");
    CDataFile absent;
    // Without trunc or app, Create opens only a file that exists, and leaves its content alone.
    EXPECT_FALSE(absent.Create(dir / "absent").ok());
}

TEST(CDataFile, WriteReportsAFullDisk)
{
    CDataFile file;
    // /dev/full opens like any file and fails every write with ENOSPC, so the error can only come
    // from Write itself.
    ASSERT_TRUE(file.Create("/dev/full", std::ios_base::trunc).ok());
    EXPECT_FALSE(file.Write(std::string(100000, 'x')).ok()) << "a write that did not reach the file is no success";
}

// One lookup: the whole file, the key asked for and the value expected, "" also standing for a key
// that is not found. The content is a C string and cannot hold a NUL byte; NulBytesStayInTheLine
// covers those.
struct InfoCase
{
    const char* content;
    const char* key;
    const char* value;
};

TEST(CDataFile, ReadInfo)
{
    static const std::string longLineFirst = std::string(300, 'x') + "\nk=v\n";
    // Keys match without regard to case, the first match wins, and the first "=" splits the entry,
    // so "a=b=c" has the value "b=c". Blanks around the line are dropped but those beside the "="
    // count: "  RATE = 5  " has the key "RATE " and the value " 5", and "path " does not find
    // "path".
    const InfoCase cases[] = {
        {"# comment\npath=/a\nPATH=/b\n", "Path", "/a"},
        {"# comment\npath=/a\n", "path ", ""},
        {"KEY=\n", "KEY", ""},
        {"  RATE = 5  \n", "RATE ", " 5"},
        {"'x=1\n:y=2\n#z=3\nnoentry\n", "x", ""},
        {"a=b=c\n", "A", "b=c"},
        {"last=line", "LAST", "line"},
        {longLineFirst.c_str(), "k", "v"},
    };
    qtest::TempDir dir;
    for (const InfoCase& c : cases) {
        qtest::writeFile(dir / "info", c.content);
        CDataFile file;
        ASSERT_TRUE(file.Create(dir / "info").ok());
        EXPECT_EQ(file.ReadInfo(c.key).value(), c.value) << c.content;
        // The first lookup leaves the file at some other position, so the second holds only if
        // each search starts from the beginning.
        EXPECT_EQ(file.ReadInfo(c.key).value(), c.value) << "a second read gives the same";
    }
    CDataFile closed;
    EXPECT_FALSE(closed.ReadInfo("x").ok()) << "a closed file has no value, not even an empty one";
}

// One rewrite: the whole file before and after it, so that moved lines, separators and padding are
// all compared.
struct WriteInfoCase
{
    const char* before;
    const char* key;
    const char* value;
    const char* after;
};

TEST(CDataFile, WriteInfoRewritesInPlace)
{
    // Lines longer than an entry can be are no entries, and are moved whole.
    static const std::string longLine(300, 'L');
    static const std::string withLongLine = "A=1\n" + longLine + "\nB=2\n";
    static const std::string longLineMoved = longLine + "\nB=2\n\nA=3\n";
    static const std::string longLineFirst = longLine + "\nA=1\n";
    static const std::string longLineKept = longLine + "\n\nA=3\n";
    // A changed entry is taken out, the lines after it move up, and the new entry goes to the end
    // behind an empty line. The file does not get shorter: "A=1111\nB=2\n" has 11 bytes, the new
    // text needs 9, and the remaining 2 become " \n". The same value again changes nothing, and a
    // missing last line end is supplied before the new entry.
    const WriteInfoCase cases[] = {
        {withLongLine.c_str(), "A", "3", longLineMoved.c_str()},
        {longLineFirst.c_str(), "A", "3", longLineKept.c_str()},
        {"A=1\nB=2\n", "A", "3", "B=2\n\nA=3\n"},
        {"A=1111\nB=2\n", "A", "3", "B=2\n\nA=3\n \n"},
        {"A=1\nB=2\n", "A", "1", "A=1\nB=2\n"},
        {"A=1\n", "b", "2", "A=1\n\nb=2\n"},
        {"KEY=\n", "KEY", "v", "KEY=\n\nKEY=v\n"},
        {"# c\nA=1\n\nC=3\n", "a", "22", "# c\n\nC=3\n\na=22\n"},
        {"A=1\nB=2", "A", "3", "B=2\n\nA=3\n"},
    };
    qtest::TempDir dir;
    for (const WriteInfoCase& c : cases) {
        qtest::writeFile(dir / "info", c.before);
        {
            CDataFile file;
            ASSERT_TRUE(file.Create(dir / "info").ok());
            EXPECT_TRUE(file.WriteInfo(c.key, c.value).ok());
        }
        EXPECT_EQ(qtest::readFile(dir / "info"), c.after) << c.before;
    }
    CDataFile closed;
    EXPECT_FALSE(closed.WriteInfo("a", "b").ok());
}

TEST(CDataFile, NulBytesStayInTheLine)
{
    qtest::TempDir dir;
    // The explicit length keeps the bytes after the first NUL: 8 for the first line, 4 for the
    // second and 6 for the last, which has no line end.
    const std::string content("B=2\0C=3\nA=1\nlast\0x", 18);
    qtest::writeFile(dir / "f", content);
    {
        CDataFile file;
        ASSERT_TRUE(file.Open(dir / "f").ok());
        EXPECT_EQ(said(file.ReadLn()), std::string("B=2\0C=3", 7));
        EXPECT_EQ(said(file.ReadLn()), "A=1");
        EXPECT_EQ(said(file.ReadLn()), std::string("last\0x|no line end", 18));
    }
    {
        // Rewriting the file must not turn the text after a NUL byte into an entry of its own.
        CDataFile file;
        ASSERT_TRUE(file.Create(dir / "f").ok());
        EXPECT_EQ(file.ReadInfo("C").value(), "");
        // B's line is the whole "B=2\0C=3", so replacing B must take "C=3" away with it; left
        // behind, it would be found as an entry by the next lookup.
        ASSERT_TRUE(file.WriteInfo("B", "9").ok());
        EXPECT_EQ(file.ReadInfo("C").value(), "");
        EXPECT_EQ(file.ReadInfo("A").value(), "1");
        EXPECT_EQ(file.ReadInfo("B").value(), "9");
    }
}

TEST(CDataFile, KeyValuesWorkAfterTheLinesWereReadToTheEnd)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "info", "A=1\nB=2\n");
    CDataFile file;
    ASSERT_TRUE(file.Create(dir / "info").ok());
    while (!file.ReadLn().isEnd()) continue;
    EXPECT_EQ(file.ReadInfo("B").value(), "2") << "the failed read at the end must not stop the next seek";
    ASSERT_TRUE(file.WriteInfo("C", "3").ok());
    EXPECT_EQ(file.ReadInfo("C").value(), "3") << "a written value can be read back";
    file.Close();
    EXPECT_EQ(qtest::readFile(dir / "info"), "A=1\nB=2\n\nC=3\n");
}

TEST(CDataFile, FilesAreNeverInheritedByPrograms)
{
    qtest::TempDir dir;
    CDataFile written;
    ASSERT_TRUE(written.Create(dir / "w", std::ios_base::trunc).ok());
    CDataFile read;
    qtest::writeFile(dir / "r", "x\n");
    ASSERT_TRUE(read.Open(dir / "r").ok());
    // A shell started as quorvane starts programs lists what its descriptors name.
    std::string listed;
    // Both files must still be open here, one from Create and one from Open, or there would be no
    // descriptor to inherit. An inherited one would show up in the shell's own /proc entry as a
    // link to a path below the temporary folder.
    ASSERT_TRUE(CCommand::capture(qtest::judged("/bin/sh"), {"-c", "for f in /proc/$$/fd/*; do readlink \"$f\"; done"},
                                  {}, listed));
    EXPECT_FALSE(qtest::contains(listed, dir.path())) << listed;
}

} // namespace
