#include "CInterruption.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

const int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t receivedSignal = 0;
volatile sig_atomic_t childPid = 0;
// The child that the handler has already passed the signal on to.
volatile sig_atomic_t forwardedTo = 0;
// Whether a signal reached the current child before it had been waited for.
volatile sig_atomic_t childCutShort = 0;

sigset_t emptySet()
{
    sigset_t set;
    sigemptyset(&set);
    return set;
}

// Written once by install, before any program is started.
sigset_t caughtSignals = emptySet();

void onSignal(int signal)
{
    const int savedErrno = errno;
    if (receivedSignal == 0) receivedSignal = signal;
    const pid_t child = childPid;
    if (child > 0) {
        forwardedTo = child;
        // A child that the launcher has already waited for ended before this signal; one
        // still there (running, or ended and not yet waited for) is cut short. waitid is a
        // bare system call here, which leaves the child as it is.
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0) childCutShort = 1;
        kill(child, signal);
    }
    errno = savedErrno;
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : SIGNALS) sigaddset(&set, signal);
    return set;
}

} // namespace

void CInterruption::install()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted reads, writes and waits go on: the run ends through its own path.
    action.sa_flags = SA_RESTART;
    for (const int signal : SIGNALS) {
        struct sigaction inherited = {};
        // A signal the host chose to ignore is not a request to stop.
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
        if (sigaction(signal, &action, nullptr) == 0) sigaddset(&caughtSignals, signal);
    }
}

sigset_t CInterruption::caught()
{
    return caughtSignals;
}

int CInterruption::received()
{
    return receivedSignal;
}

void CInterruption::setChild(pid_t pid)
{
    if (pid > 0) childCutShort = 0;
    childPid = pid;
    // Set before the child was known: the handler could not pass it on.
    const int signal = receivedSignal;
    if (pid > 0 && signal != 0 && forwardedTo != pid) {
        forwardedTo = pid;
        childCutShort = 1;
        kill(pid, signal);
    }
}

bool CInterruption::cutShort()
{
    return childCutShort != 0;
}

void CInterruption::endByTheSignal()
{
    const int signal = receivedSignal;
    if (signal == 0) return;
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    const sigset_t set = stopSignals();
    // Should any of these fail, the launcher ends with status 0 as every run does.
    if (sigaction(signal, &byDefault, nullptr) != 0 || sigprocmask(SIG_UNBLOCK, &set, nullptr) != 0) return;
    if (raise(signal) != 0) return;
}
