#pragma once
// A part of a unit test that must run in a process of its own: what changes a process for
// good (signal handlers, a stop signal received, the umask of a whole run) stays there and
// never reaches the other tests of the binary.

#include <functional>
#include <string>

namespace qtest {

struct ForkedResult
{
    int exitCode = -1; // -1 when it ended by a signal or was killed at the deadline
    int signal = 0;    // the signal that ended it
    bool timedOut = false;
    std::string out; // its standard output and error together
};

// Runs `body` in a forked child of the test process, in a process group of its own, with
// its standard output and error into `out`; the child ends with what `body` returns. Past
// `deadline` seconds the child's group is killed and the result says so. `body` may not use
// the test framework's assertions: it prints what it found, and the test judges that.
ForkedResult inForkedChild(const std::function<int()>& body, double deadline = 60);

} // namespace qtest
