#include "java/CJava.h"

#include "base/CEventLog.h"

#include "TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A host tree with the machine's Java as version "17".
class CJavaTest : public testing::Test
{
protected:
    // The link sits at java/linux/<version>/bin/java below the base, the path that the constructor
    // forms from the base and the version.
    void SetUp() override
    {
        qtest::makeDirs(base / "java/linux/17/bin");
        ASSERT_EQ(symlink(qtest::javaExecutable().c_str(), (base / "java/linux/17/bin/java").c_str()), 0);
        probe = qtest::fixtureJarDir() + "/probe.jar";
    }

    // Puts the global log back to console output without time stamps. Left redirected, it would
    // change the result of the next test: run on a missing runtime returns false or true depending
    // on whether the log goes to a file.
    void TearDown() override
    {
        fileLog.EnableConsole();
        fileLog.DisableTimeRef();
        if (!logPath.empty()) unlink(logPath.c_str());
    }

    // Sends the global debug log to a file of its own.
    void captureLog()
    {
        // The process id in the name keeps test processes running at the same time out of each
        // other's logs.
        const std::string name = "quorvane-unit-java-" + std::to_string(getpid()) + ".log";
        logPath = "/tmp/" + name;
        fileLog.EnablepFileLog(name);
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(fileLog.fileLogActive);
        fileLog.EnableTimeRef();
    }

    // What the log holds so far: the lines written since Java ended are still in its buffer.
    std::string loggedText() const
    {
        fileLog.logFile.Flush();
        return qtest::readFile(logPath);
    }

    // Lists the files in /tmp named <pid>-....tmp, so that files of other processes don't count.
    // The length test comes before substr because size() - 4 would wrap round for a shorter name
    // and make substr throw.
    static std::vector<std::string> ourTemporaryFiles()
    {
        std::vector<std::string> found;
        const std::string prefix = std::to_string(getpid()) + "-";
        for (const std::string& name : qtest::listDir("/tmp")) {
            if (name.rfind(prefix, 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp") {
                found.push_back(name);
            }
        }
        return found;
    }

    qtest::TempDir base;
    std::string probe;
    // Stays empty until captureLog runs, which is how TearDown knows whether there is a file to
    // remove.
    std::string logPath;
};

TEST_F(CJavaTest, RuntimeChoice)
{
    testing::internal::CaptureStdout();
    const CJava found(base.path() + "/", "17");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Crea oggetto Java Interno\nAssunto JAVA riportato da catalogo.\n");
    EXPECT_EQ(found, base / "java/linux/17/bin/java");

    testing::internal::CaptureStdout();
    const CJava fallback(base.path() + "/", "9.9");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Crea oggetto Java Interno\nAssunto JAVA di default.\n");
    EXPECT_EQ(fallback, base / "java/linux/1.6.0_20/bin/java");
    EXPECT_FALSE(fallback.exists()) << "the default is not tested here";
}

TEST_F(CJavaTest, WordsReachJavaUnchangedWithoutAShell)
{
    CJava java(base.path() + "/", "17");
    const std::string record = base / "cmd 'x' $(touch canary);`id`";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(java.run("-cp \"" + probe + "\" JavaProbe \"record:" + record + "\" a$b;c|d").ok());
    testing::internal::GetCapturedStdout();
    const std::string cmdline = qtest::readFile(record);
    const std::string expected =
        java + '\0' + "-cp" + '\0' + probe + '\0' + "JavaProbe" + '\0' + "record:" + record + '\0' + "a$b;c|d" + '\0';
    EXPECT_EQ(cmdline, expected);
    EXPECT_FALSE(qtest::exists("canary"));
    EXPECT_FALSE(qtest::exists(base / "canary"));
}

TEST_F(CJavaTest, CapturedOutputIsCopiedBetweenBanners)
{
    CJava java(base.path() + "/", "17");
    captureLog();
    ASSERT_TRUE(java.run("-cp \"" + probe + "\" JavaProbe print:2 stderr:oops").ok());
    const std::string stamp = "<[0-9/]{8}-[0-9:]{8}>";
    const std::regex expected(stamp
                              + "\\*{18} Inizio Output JAVA Sogei \\*{20}\n"
                                "\n\n"
                                "  line 1\n"
                                "  line 2\n"
                                "  oops\n"
                                "  \n"
                                "\n\n"
                              + stamp + "\\*{19} Fine Output JAVA Sogei \\*{21}\n");
    const std::string log = loggedText();
    EXPECT_TRUE(std::regex_match(log, expected)) << log;
    EXPECT_TRUE(ourTemporaryFiles().empty()) << "the capture file is removed";
}

TEST_F(CJavaTest, NoOutputStillGivesBothBanners)
{
    CJava java(base.path() + "/", "17");
    captureLog();
    ASSERT_TRUE(java.run("-cp \"" + probe + "\" JavaProbe exit:4").ok());
    const std::string log = loggedText();
    EXPECT_TRUE(qtest::contains(log, "Inizio Output JAVA Sogei ********************\n\n\n  \n\n\n<")) << log;
    EXPECT_TRUE(qtest::contains(log, "Fine Output JAVA Sogei")) << log;

    fileLog.DisableTimeRef();
    std::ofstream(logPath, std::ios::trunc).close();
    ASSERT_TRUE(java.run("-cp \"" + probe + "\" JavaProbe noeol:last").ok());
    EXPECT_TRUE(qtest::contains(loggedText(), "\n\n  last\n\n\n")) << "a last line without line end";
    EXPECT_TRUE(ourTemporaryFiles().empty());
}

// A runtime that cannot be started fails the run, with the debug log on or off; with it on,
// what the start said is in the log between the banners all the same.
TEST_F(CJavaTest, ARuntimeThatCannotBeStartedFailsTheRun)
{
    CJava java(base.path() + "/", "none");
    EXPECT_FALSE(java.run("-version").ok()) << "nothing could be started";
    EXPECT_FALSE(java.ending().started);
    captureLog();
    EXPECT_FALSE(java.run("-version").ok()) << "nothing could be started, its output captured or not";
    EXPECT_FALSE(java.ending().started);
    const std::string log = loggedText();
    EXPECT_TRUE(qtest::contains(log, "Inizio Output JAVA Sogei")) << log;
    EXPECT_TRUE(ourTemporaryFiles().empty());
}

// Whoever calls it, run never starts a runtime that another user could have written, with
// the debug log on or off; askVersion does not either.
TEST_F(CJavaTest, ARuntimeOthersCouldHaveWrittenIsNeverStarted)
{
    // A runtime that leaves a mark when it runs.
    qtest::makeDirs(base / "java/linux/9/bin");
    const std::string mark = base / "started";
    qtest::writeFile(base / "java/linux/9/bin/java", "#!/bin/sh\necho ran >> '" + mark + "'\n");
    chmod((base / "java/linux/9/bin/java").c_str(), 0755);
    struct Case
    {
        const char* what;
        const char* entry;
        mode_t mode;
        bool started;
    };
    const Case cases[] = {
        {"a usual folder", "java/linux/9/bin", 0755, true},
        {"a folder of a group", "java/linux/9/bin", 02775, true},
        {"a folder of everyone", "java/linux/9/bin", 0777, false},
        {"a sticky folder of everyone", "java/linux/9", 01777, false},
        {"a runtime of everyone", "java/linux/9/bin/java", 0777, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(chmod((base / c.entry).c_str(), c.mode), 0) << c.what;
        CJava java(base.path() + "/", "9");
        for (const bool logged : {false, true}) {
            qtest::removeAll(mark);
            if (logged) captureLog();
            EXPECT_EQ(java.run("-version").ok(), c.started) << c.what;
            EXPECT_EQ(qtest::exists(mark), c.started) << c.what << (logged ? ", debug log on" : "");
            if (logged) {
                const std::string log = loggedText();
                EXPECT_EQ(qtest::contains(log, "Il motore di JAVA '" + java
                                                   + "' non viene eseguito: potrebbe averlo "
                                                     "scritto un altro utente!\n"),
                          !c.started)
                    << c.what << "\n"
                    << log;
                fileLog.EnableConsole();
                unlink(logPath.c_str());
            }
        }
        qtest::removeAll(mark);
        (void)CJava::askVersion(java, base.path(), 5);
        EXPECT_EQ(qtest::exists(mark), c.started) << c.what << ": asked for its version";
        ASSERT_EQ(chmod((base / c.entry).c_str(), 0755), 0);
    }
}

// What a runtime answers when asked for its version and its character set, from its
// standard error as Java writes them; one that fails, stays silent, cannot be started or
// does not answer in time.
TEST_F(CJavaTest, TheAnswersOfARuntime)
{
    struct Case
    {
        const char* what;
        std::string script; // empty: a file that cannot be started
        int seconds;
        bool answered;
        std::string answer;
    };
    const Case cases[] = {
        {"answers", "echo 'openjdk version \"17.0.9\"' >&2; echo 'second line' >&2", 20, true,
         "openjdk version \"17.0.9\""},
        {"fails with a reason", "echo 'Error: broken' >&2; echo more >&2; exit 1", 20, false, "Error: broken"},
        {"fails in silence", "exit 1", 20, false, "java -version failed"},
        {"ends by a signal", "echo 'dying' >&2; kill -KILL $$", 20, false, "dying"},
        {"does not answer in time", "exec sleep 30", 1, false, "no answer to java -version within 1 s"},
        {"cannot be started", "", 20, false, "cannot be started"},
    };
    for (const Case& c : cases) {
        const std::string java = base / "java/linux/17/bin/stand-in";
        qtest::writeFile(java, c.script.empty() ? std::string("\x7f"
                                                              "ELF\0\0",
                                                              6)
                                                : "#!/bin/sh\n" + c.script + "\n");
        ASSERT_EQ(chmod(java.c_str(), 0755), 0);
        const CResult<std::string> answer = CJava::askVersion(java, base.path(), c.seconds);
        ASSERT_EQ(answer.ok(), c.answered) << c.what;
        EXPECT_EQ(answer.ok() ? answer.value() : answer.failure().text, c.answer) << c.what;
    }

    // Everything the runtime wrote before it ended counts, however much and however fast: here
    // all of it in one write, less than a pipe holds, just before it ends.
    const std::string java = base / "java/linux/17/bin/stand-in";
    qtest::writeFile(base / "answer", std::string(64000, '#') + "\n    sun.jnu.encoding = UTF-8\n    user.name = x\n");
    qtest::writeFile(java, "#!/bin/sh\nexec cat '" + base / "answer" + "' >&2\n");
    for (int run = 0; run < 5; ++run) {
        const CResult<std::string> codeset = CJava::askCodeset(java, base.path(), 20);
        ASSERT_TRUE(codeset.ok()) << "run " << run << ": " << codeset.failure().text;
        EXPECT_EQ(codeset.value(), "UTF-8") << "run " << run;
    }
    // An answer that names no character set names none, not an empty one.
    qtest::writeFile(base / "answer", "    sun.jnu.encoding = \n    user.name = x\n");
    EXPECT_FALSE(CJava::askCodeset(java, base.path(), 20).ok());
    // The machine's own runtime.
    const CResult<std::string> own = CJava::askCodeset(base / "java/linux/17/bin/java", base.path(), 60);
    ASSERT_TRUE(own.ok()) << own.failure().text;
    EXPECT_FALSE(own.value().empty());
}

// The copy of the captured output, as the log had it when every line was its own write:
// "\n\n", then every piece of the output between line ends (the last one, empty after a last
// line end, included) as a line of its own indented by two blanks, then "\n\n".
std::string copiedWhole(const std::string& output)
{
    std::string body = "\n\n";
    for (const std::string& piece : qtest::piecesBetweenLineEnds(output)) body += "  " + piece + "\n";
    return body + "\n\n";
}

TEST_F(CJavaTest, TheCopyInBlocksIsTheWholeOutput)
{
    CJava java(base.path() + "/", "17");
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "line " + std::to_string(i) + "\n";
    const std::vector<std::pair<const char*, std::string>> outputs = {
        {"nothing", ""},
        {"no last line end", "a\nb"},
        {"a line at the limit of the catalogues", std::string(4095, 'x') + "\nafter\n"},
        {"lines beyond it", "before\n" + std::string(4096, 'x') + "\n" + std::string(5000, 'y') + "\nafter\n"},
        {"a line of a block of the log and more", "a\n" + std::string(256 * 1024 + 1, 'z') + "\nb"},
        {"NUL bytes and controls", std::string("a\0b\n\tc\r\n\x1b[1m\n", 13)},
        {"more than a block of the log", many},
    };
    for (const auto& [what, output] : outputs) {
        qtest::writeFile(base / "output", output);
        captureLog();
        ASSERT_TRUE(java.run("-cp \"" + probe + "\" JavaProbe \"bytes:" + base / "output" + "\"").ok());
        const std::string log = loggedText();
        const std::string start = "Inizio Output JAVA Sogei ********************\n";
        const size_t begin = log.find(start);
        const size_t end = log.rfind("<");
        ASSERT_NE(begin, std::string::npos) << what;
        EXPECT_TRUE(log.substr(begin + start.size(), end - begin - start.size()) == copiedWhole(output)) << what;
        fileLog.EnableConsole();
    }
    EXPECT_TRUE(ourTemporaryFiles().empty());
}

// The copy holds no line whole: a line of 100 MB reaches the log as it was, and what
// follows it too.
TEST_F(CJavaTest, ALineOfAHundredMegabytesIsCopiedWhole)
{
    std::string output = "before\n";
    const size_t length = size_t{100} * 1024 * 1024;
    output.reserve(length + 64);
    while (output.size() < length) output += "0123456789abcdef";
    output += "\nafter-long-line\nthe error\n";
    qtest::writeFile(base / "output", output);
    captureLog();
    fileLog.DisableTimeRef();
    CJava::copyIntoLog(Fd(open((base / "output").c_str(), O_RDONLY | O_CLOEXEC)), EFile(base / "output"));
    fileLog.EnableConsole();
    const std::string start = "****************** Inizio Output JAVA Sogei ********************\n";
    const std::string end = "******************* Fine Output JAVA Sogei *********************\n";
    EXPECT_TRUE(qtest::readFile(logPath) == start + copiedWhole(output) + end);
}

// A capture that cannot be read ends the copy where it stops, and the log says so.
TEST_F(CJavaTest, ACaptureThatCannotBeReadIsNamed)
{
    captureLog();
    fileLog.DisableTimeRef();
    CJava::copyIntoLog(Fd(open(base.path().c_str(), O_RDONLY | O_CLOEXEC)), EFile("/tmp/1-2-3.tmp"));
    fileLog.EnableConsole();
    EXPECT_EQ(qtest::readFile(logPath), "****************** Inizio Output JAVA Sogei ********************\n\n\n\n\n"
                                        "******************* Fine Output JAVA Sogei *********************\n"
                                        "Impossibile leggere per intero il file di output del comando Java "
                                        "'/tmp/1-2-3.tmp' (Is a directory).\n");
}

} // namespace
