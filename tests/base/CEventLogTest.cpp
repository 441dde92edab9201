/*
 * Checks where text streamed into a CEventLog ends up: in a file under /tmp, on standard output or
 * nowhere. The tests flip the switches of a log in a given order, stream into it and then read
 * back the file or the output gtest captured; a capture has to begin before the write and ends
 * when its text is fetched. File tests ask for a bare name and expect it below /tmp, so they
 * remove the file themselves. The last test passes error codes through errno and compares the
 * words printed.
 */
#include "base/CEventLog.h"

#include "TestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process id keeps runs that go on at the same time apart in the shared /tmp, and the tag
// keeps the tests apart. Tag "off" in process 812 gives quorvane-test-off-812.log.
std::string logName(const std::string& tag)
{
    return "quorvane-test-" + tag + "-" + std::to_string(getpid()) + ".log";
}

TEST(CEventLog, DisabledOutputWritesNothing)
{
    const std::string name = logName("off");
    {
        CEventLog log;
        log.EnablepFileLog(name);
        ASSERT_TRUE(log.fileLogActive);
        log.DisableOutput();
        log << "hidden\n";
        testing::internal::CaptureStdout();
        // Enabling the console after DisableOutput must not bring the output back.
        log.EnableConsole();
        log << "also hidden\n";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    EXPECT_EQ(qtest::readFile("/tmp/" + name), "");
    unlink(("/tmp/" + name).c_str());
}

TEST(CEventLog, WithoutAFileItWritesToStandardOutputWithoutStamps)
{
    CEventLog log;
    log.EnableTimeRef();
    testing::internal::CaptureStdout();
    log << "a"
        << "b\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ab\n");
}

TEST(CEventLog, EveryWriteToTheFileCarriesItsOwnStamp)
{
    const std::string name = logName("stamp");
    const std::string path = "/tmp/" + name;
    // regex_match below has to cover the whole file, so this older text must be gone once the log
    // is opened: a log that appended would fail.
    qtest::writeFile(path, "an old log of the same pid that is much longer\n");
    CEventLog log;
    log.EnablepFileLog(name);
    ASSERT_TRUE(log.fileLogActive);
    EXPECT_EQ(log.logFileName, path);
    log << "plain\n";
    log.EnableTimeRef();
    log << "x\n";
    // One statement but two insertions: each << is a write of its own, so a stamp also lands in
    // the middle of the line, before "b".
    log << "a"
        << "b\n";
    // The log is still alive here, so its file is closed by hand before it is read.
    log.logFile.Close();
    EXPECT_TRUE(
        std::regex_match(qtest::readFile(path), std::regex("plain\n"
                                                           "<[0-9]{2}/[0-9]{2}/[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}>x\n"
                                                           "<[^>]+>a<[^>]+>b\n")))
        << qtest::readFile(path);
    unlink(path.c_str());
}

// The plants capture nothing, so they convert to a plain function pointer.
struct PlantedCase
{
    const char* what;
    void (*plant)(const std::string& path, const std::string& victim);
};

TEST(CEventLog, PlantedEntriesAreNeverFollowedOrTruncated)
{
    QTEST_NEEDS_ROOT("a file of another user is planted (chown)");
    const PlantedCase cases[] = {
        {"symbolic link", [](const std::string& path,
                             const std::string& victim) { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); }},
        {"dangling link",
         [](const std::string& path, const std::string& victim) {
             ASSERT_EQ(symlink((victim + ".absent").c_str(), path.c_str()), 0);
         }},
        {"foreign file",
         [](const std::string& path, const std::string&) {
             qtest::writeFile(path, "someone else's\n");
             ASSERT_EQ(chown(path.c_str(), 4242, 4242), 0);
         }},
        {"folder", [](const std::string& path, const std::string&) { qtest::makeDirs(path); }},
        {"fifo", [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    };
    qtest::TempDir dir;
    const std::string victim = dir / "victim";
    for (const PlantedCase& c : cases) {
        qtest::writeFile(victim, "precious\n");
        const std::string name = logName("planted");
        const std::string path = "/tmp/" + name;
        qtest::removeAll(path);
        c.plant(path, victim);
        // The entry is read back for this case alone; opening a fifo to read would wait for a
        // writer.
        const bool foreign = std::string(c.what) == "foreign file";
        const std::string before = foreign ? qtest::readFile(path) : "";
        testing::internal::CaptureStdout();
        {
            CEventLog log;
            log.EnablepFileLog(name);
            EXPECT_FALSE(log.fileLogActive) << c.what;
            log << "next line\n";
        }
        // A refused file leaves the log usable: the message and then the streamed text go to
        // standard output.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Impossibile aprire il file di log " + path + "\nnext line\n")
            << c.what;
        EXPECT_EQ(qtest::readFile(victim), "precious\n") << c.what;
        if (foreign) {
            EXPECT_EQ(qtest::readFile(path), before);
        }
        qtest::removeAll(path);
    }
}

TEST(CEventLog, WriteErrorTable)
{
    struct Case
    {
        int error;
        const char* text;
    };
    const Case cases[] = {
        {EINTR, "A signal interrupted the recv() call."},
        {EBADF, "Il socket \xC3\xA8 un puntatore non valido!"},
        {EAGAIN, "s is nonblocking and recv() would block."},
        {EFAULT, "buf is an invalid pointer."},
        {EINVAL, "The socket was not bound using bind(), or an invalid flag was specified, or len was 0 or negative."},
        {ENOTSOCK, "s is not a socket descriptor."},
        {EMSGSIZE, "The message was too large to fit the specified buffer."},
        {EOPNOTSUPP, "MSG_OOB was specified on socket that does not support out of band data."},
        {ENETDOWN, "The network subsystem has failed."},
        {ENETRESET, "The connection is broken; the remote host reset."},
        {ECONNABORTED, "The virtual circuit was aborted because of a timeout or other failure."},
        {ECONNRESET, "The virtual circuit was reset by the remote host executing a hard or abortive close."},
        {ENOTCONN, "The socket is not connected."},
        {ESHUTDOWN, "The socket has been shut down."},
        {ETIMEDOUT, "The connection has been dropped because of a network failure."},
        {ENOENT, ""},
    };
    for (const Case& c : cases) {
        CEventLog log;
        testing::internal::CaptureStdout();
        // Set last, since building the log or starting the capture may change errno.
        errno = c.error;
        log.WriteError();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("<CEventLog/WriteError> ") + c.text);
    }
}

} // namespace
