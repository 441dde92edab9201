#pragma once

// Programs a test runs: in the foreground or the background, with a deadline on every wait,
// ended with whatever they started; and what /proc says of the processes left.

#include "base/sys/Fd.h"

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace qtest {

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

// Kills every program a Child started that nobody waited for, with its process group: the
// last act of a test that hangs.
void endUnwaitedChildren();

// Polls until `done` holds, for at most `seconds`; whether it came to hold.
bool waitUntil(const std::function<bool()>& done, double seconds = 10);

// A pid that no process has now: a child that has ended and been reaped.
pid_t deadPid();

// The pid namespace of this process (the inode of /proc/self/ns/pid), as the launcher names
// it in its staged copies: a launcher started from a test shares it unless the test makes
// another. "0" when it cannot be read.
std::string ownPidNamespace();

// The words of `first` followed by those of `second`: a command line after its prefix.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second);

// The environment that puts a program's clock `offset` ahead ("+2h") through libfaketime
// (the package faketime), preloaded into the program itself so that it keeps its pid; its
// steady clock and the time stamps it reads of files stay as they are.
std::vector<std::string> clockAhead(const std::string& offset);
// Whether the launcher under test reads the time through the C library that libfaketime
// replaces: a static launcher reads the kernel's clock, which libfaketime cannot move.
bool launcherHonoursFaketime();

// What a file of /proc holds; empty when it cannot be read, as when its process has gone
// (between the listing and the read, say).
std::string readProcFile(const std::string& path);

// The running processes whose command line holds `text` (a test's own folder, say): what
// a program under test left behind. The test process itself never holds such a text.
// Processes that end meanwhile are skipped.
std::vector<pid_t> processesNaming(const std::string& text);

} // namespace qtest
