/*
 * Runs a function in a forked child whose output and error share one pipe, while the parent drains
 * that pipe and polls for the child's end until the deadline. A failed pipe or fork returns the
 * untouched defaults: exit code -1, no signal, no timeout.
 */
#include "ForkedChild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qtest {

ForkedResult inForkedChild(const std::function<int()>& body, double deadline)
{
    ForkedResult result;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return result;
    // Text still buffered at the fork would be copied into the child and written a second time,
    // into the pipe.
    std::cout.flush();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return result;
    }
    if (pid == 0) {
        // Parent and child both set the group, so it exists before either goes on, whichever runs
        // first; the group kills below depend on it.
        setpgid(0, 0);
        dup2(ends[1], STDOUT_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[0]);
        close(ends[1]);
        const int code = body();
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the test process,
        // which is why the streams are flushed by hand above.
        _exit(code);
    }
    setpgid(pid, pid);
    // The pipe reports its end only once every write end is closed, the parent's own included.
    close(ends[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline);
    const auto left = [end] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    };
    bool open = true;
    int status = 0;
    bool reaped = false;
    // Both conditions are needed: an ended child may leave unread output in the pipe, and a child
    // may close its output long before it ends.
    while (left() > 0 && (open || !reaped)) {
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
            // What the body left in the child's group goes with it, and lets go of the pipe.
            kill(-pid, SIGKILL);
        }
        if (!open) {
            if (!reaped) usleep(10000);
            continue;
        }
        pollfd pfd{ends[0], POLLIN, 0};
        // The cap of 100 ms brings the loop back to waitpid even when the child prints nothing.
        if (poll(&pfd, 1, static_cast<int>(std::min<long long>(left(), 100))) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(ends[0], buffer, sizeof buffer);
        if (got > 0) result.out.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR) open = false;
    }
    close(ends[0]);
    if (!reaped) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        result.out += "\n[killed at the deadline of " + std::to_string(deadline) + " s]\n";
        return result;
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

} // namespace qtest
