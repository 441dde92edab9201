#pragma once

// Helpers shared by the unit and end-to-end tests: temporary folders, files,
// processes, a system-log listener and a loopback HTTP server. Everything here
// is real: real files, real processes, real sockets.

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/sys/Fd.h"

#include <sys/types.h>
#include <unistd.h>

// Skips a test that needs root, with the reason, when it does not run as root (CI runs as
// root, so there every test runs). Such tests carry the CTest label "root".
#define QTEST_NEEDS_ROOT(why)                                                                                          \
    if (geteuid() != 0) GTEST_SKIP() << "needs root: " << (why)

namespace qtest {

// A fresh folder under /tmp, removed with everything in it at destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
// Creates missing parent folders.
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
void makeDirs(const std::string& path);
std::vector<std::string> listDir(const std::string& path);
void removeAll(const std::string& path);
// Lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);
bool contains(const std::string& text, const std::string& part);
// One read of a standard file stream: getline into 4096 characters, the characters it
// stored (NUL bytes kept, empty when the read failed), and the stream's state after it.
struct StreamLine
{
    std::string text;
    bool eof = false;
    bool fail = false;
};
// The reads a standard file stream gives for the file, up to and with the one that
// leaves it at its end or failed: the reference for the launcher's own line reading.
std::vector<StreamLine> readAsFileStream(const std::string& path);
// `text` with every `mark` replaced by `value` (for expected texts written with placeholders).
std::string fill(std::string text, const std::string& mark, const std::string& value);

struct RunResult
{
    pid_t pid = -1;
    int exitCode = -1; // -1 when killed by a signal
    int signal = 0;    // the signal that ended it, 0 when it exited
    std::string out;
    std::string err;
};

struct RunOptions
{
    std::string program; // the file to execute when argv[0] is not it
    std::string cwd;
    std::vector<std::string> env;    // "NAME=value" added to (or replacing in) the environment
    std::vector<std::string> unset;  // names removed from the environment
    std::string input;               // written to standard input
    bool newProcessGroup = false;    // the program leads a process group of its own
    std::vector<std::string> prefix; // words run before the program (such as privatePaths())
    // How long a wait for the program may take: then it and whatever it started are killed
    // and the test fails naming the command, long before the test runner's own limit.
    double deadline = 60;
};

// The names in `folder` that begin with `prefix`, waited for up to `seconds`.
std::vector<std::string> waitForNames(const std::string& folder, const std::string& prefix, int seconds);

// Runs argv[0] (no shell) and waits; both output streams are captured.
RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

// A process started in the background, so that several can run at once. Left without a
// wait (a failed assertion), it is ended with everything it started.
class Child
{
public:
    Child(const std::vector<std::string>& argv, const RunOptions& options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    // Waits until the program has ended and both its streams are closed, for at most the
    // deadline of its options: past it, the program, its process group and every process
    // that holds its streams are killed, and the test fails naming the command.
    RunResult wait();
    // Kills the program, its process group when it leads one, and every process holding
    // its output streams (what it started, wherever they went).
    void end() const;

private:
    pid_t pid_ = -1;
    bool ownGroup_ = false;
    ino_t outPipe_ = 0;
    ino_t errPipe_ = 0;
    double deadline_ = 60;
    std::string command_;
    Fd outFd_;
    Fd errFd_;
};

// One entry read from the system-log socket.
struct SyslogEntry
{
    int priority = -1;
    std::string ident;
    std::string message;
    std::string raw;
};

// Listens as a real system-log daemon would, on a socket of its own; the programs of a test
// see it at /dev/log in a private mount namespace (PrivatePaths), so the machine's log and
// a running daemon are never touched.
class SyslogListener
{
public:
    SyslogListener();
    ~SyslogListener();
    const std::string& socketPath() const { return path_; }
    // Entries received within the time-out.
    std::vector<SyslogEntry> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

private:
    TempDir dir_;
    std::string path_;
    int fd_ = -1;
};

// The words that run a program in a private mount namespace in which /dev/log is
// `devLog` (when not empty), /usr/bin/xdg-open is `opener` (when not empty; absent
// when `noOpener`) and /usr/bin/quorvane is `launcher` (when not empty); `scratch` is an
// empty folder for the namespace's own files.
std::vector<std::string> privatePaths(const std::string& scratch, const std::string& devLog,
                                      const std::string& opener = std::string(), bool noOpener = false,
                                      const std::string& launcher = std::string());

// A small HTTP/1.1 server on 127.0.0.1 that answers GET and POST from a table of routes,
// each client on a thread of its own. A route can also misbehave as real servers do.
class HttpServer
{
public:
    enum class Behaviour {
        Normal,
        CutShort, // announces the whole body, sends half of it and closes
        Stall,    // sends the headers, then nothing for `stallMs`
        Redirect, // answers `status` with "Location: {body}"
    };
    struct Response
    {
        int status = 200;
        std::string body;
        Behaviour behaviour = Behaviour::Normal;
    };
    struct Request
    {
        std::string method;
        std::string path;
        bool hasLength = false; // the request carried a Content-Length header
    };

    HttpServer();
    ~HttpServer();
    void route(const std::string& path, int status, const std::string& body, Behaviour behaviour = Behaviour::Normal);
    // Answers 411 to a POST without a Content-Length, as strict servers do.
    void requireLengthForPost() { requireLength_ = true; }
    std::string url() const; // "http://127.0.0.1:{port}"
    std::vector<Request> requests();

    int stallMs = 5000;

private:
    void serve();
    void answer(int client);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> requireLength_{false};
    std::mutex mutex_;
    std::map<std::string, Response> routes_;
    std::vector<Request> requests_;
    std::vector<std::thread> clients_;
    std::thread thread_;
};

// The words that run a program under strace (-D: strace is not its parent), which traces
// the program alone, not its children, and makes its system calls fail as each injection
// says ("read:error=EIO:when=1"). With `paths`, only the calls that touch one of them (by
// name or through a descriptor) are counted and changed. strace's own lines go to `trace`,
// or nowhere.
std::vector<std::string> underStrace(const std::vector<std::string>& injections,
                                     const std::vector<std::string>& paths = {}, const std::string& trace = "");

// The reference carrier under test: examples/carrier-hat.sh, or the one that
// QUORVANE_TEST_CARRIER names.
std::string referenceCarrier();

// The machine's Java executable, found by the build.
std::string javaExecutable();
// The folder holding the compiled Java fixture JARs.
std::string fixtureJarDir();
// The launcher under test: the built one, or the one that QUORVANE_TEST_LAUNCHER names
// (to run the end-to-end tests against another build).
std::string launcherBinary();
// A compiled fixture program or JAR.
std::string fixture(const std::string& name);
// The source tree.
std::string sourceDir();

// Polls until `done` holds, for at most `seconds`; whether it came to hold.
bool waitUntil(const std::function<bool()>& done, double seconds = 10);

// A pid that no process has now: a child that has ended and been reaped.
pid_t deadPid();
// Makes the entry itself (a link is not followed) `seconds` old.
void setAge(const std::string& path, std::time_t seconds);

// A program traced by strace (in a process group of its own, so that a signal to the
// program's group does not reach it; the program keeps its pid), with the `when`-th
// `syscall` on `path` held by `delay` ("delay_exit=2000000": two seconds on leaving it,
// "delay_enter=...": before it runs). A test acts on the held program only once
// waitUntilInside() said so: before that, the program may still be anywhere before the call.
// `syscall` may name several calls ("mkdir,mkdirat"), and the calls may be held on any of
// several paths; a path holding "{pid}" names the held program's own pid (the pid of the
// program's run folder, say), and the program is then started through /bin/sh.
class HeldCall
{
public:
    HeldCall(const std::string& path, const std::string& syscall, const std::string& delay, int when);
    HeldCall(std::vector<std::string> paths, const std::string& syscall, const std::string& delay, int when);
    // The words that run `argv` so held.
    std::vector<std::string> words(const std::vector<std::string>& argv) const;
    // Waits, at most `seconds`, until the program is stopped inside the held call (strace has
    // written the call's line); false when it is not by then or ended first.
    bool waitUntilInside(double seconds = 30) const;
    // What strace wrote so far, for a failure's message.
    std::string trace() const;

private:
    TempDir dir_;
    std::vector<std::string> paths_;
    std::string syscall_;
    std::string delay_;
    int when_;
};

// What a file of /proc holds; empty when it cannot be read, as when its process has gone
// (between the listing and the read, say).
std::string readProcFile(const std::string& path);

// The running processes whose command line holds `text` (a test's own folder, say): what
// a program under test left behind. The test process itself never holds such a text.
// Processes that end meanwhile are skipped.
std::vector<pid_t> processesNaming(const std::string& text);

} // namespace qtest
