#pragma once

// Programs under strace: their system calls made to fail, or held up at one call.

#include "Files.h"

#include <string>
#include <vector>

namespace qtest {

// The words that run a program under strace (-D: strace is not its parent), which traces
// the program alone, not its children, and makes its system calls fail as each injection
// says ("read:error=EIO:when=1"). With `paths`, only the calls that touch one of them (by
// name or through a descriptor) are counted and changed. strace's own lines go to `trace`,
// or nowhere.
std::vector<std::string> underStrace(const std::vector<std::string>& injections,
                                     const std::vector<std::string>& paths = {}, const std::string& trace = "");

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

} // namespace qtest
