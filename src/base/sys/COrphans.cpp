#include "COrphans.h"

#include "CFileAccess.h"
#include "CFileWriter.h"
#include "Fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// How long the processes left after a stop signal have to end on SIGTERM, and then how long
// the launcher waits for them to go on SIGKILL before it leaves them to the system.
const std::chrono::milliseconds LEFTOVER_GRACE(2000);
const std::chrono::milliseconds LEFTOVER_KILL_WAIT(5000);

// Whether the launcher is a child subreaper.
bool adopting = false;

// Reaps the children that have ended; false when the launcher has none left.
bool reapEnded()
{
    for (;;) {
        int status = 0;
        const pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid > 0) continue;
        if (pid == 0) return true;
        if (errno != EINTR) return false;
    }
}

// The processes whose parent is the launcher, as /proc/{pid}/stat tells; false when /proc
// cannot be listed.
bool ownChildren(std::vector<pid_t>& children)
{
    children.clear();
    std::vector<std::string> names;
    if (!CFileAccess::listFolder("/proc", names)) return false;
    const pid_t self = getpid();
    for (const std::string& name : names) {
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const Fd fd = CFileAccess::openKernelFile("/proc/" + name + "/stat");
        std::string text;
        // A process that is gone meanwhile is no longer there to end.
        if (!fd || !Fd::readAll(fd.get(), text, 4096)) continue;
        // "pid (name) S ppid ...": the name may hold blanks and parentheses.
        const size_t close = text.rfind(')');
        if (close == std::string::npos || close + 4 >= text.size()) continue;
        if (std::strtol(text.c_str() + close + 4, nullptr, 10) == self) {
            children.push_back(static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10)));
        }
    }
    return true;
}

} // namespace

void COrphans::adopt()
{
    adopting = prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

void COrphans::endLeftovers()
{
    if (!adopting) return;
    CFileWriter::flushAll();
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> warned;
    std::vector<pid_t> children;
    // The children are looked up again every tenth round: the processes of one that ends
    // come to the launcher then.
    for (int round = 0; reapEnded(); ++round) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed >= LEFTOVER_GRACE + LEFTOVER_KILL_WAIT) return;
        if (round % 10 == 0) {
            if (!ownChildren(children)) return;
            const bool killing = elapsed >= LEFTOVER_GRACE;
            for (const pid_t child : children) {
                if (killing) {
                    kill(child, SIGKILL);
                } else if (std::find(warned.begin(), warned.end(), child) == warned.end()) {
                    warned.push_back(child);
                    kill(child, SIGTERM);
                    // A stopped process would not see SIGTERM before it goes on.
                    kill(child, SIGCONT);
                }
            }
        }
        const timespec pause{0, 10000000L};
        nanosleep(&pause, nullptr);
    }
}
