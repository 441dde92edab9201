#include "CInterruption.h"

#include <cerrno>
#include <csignal>

namespace {

const int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t receivedSignal = 0;
volatile sig_atomic_t childPid = 0;

void onSignal(int signal)
{
    const int savedErrno = errno;
    if (receivedSignal == 0) receivedSignal = signal;
    const pid_t child = childPid;
    if (child > 0) kill(child, signal);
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
    for (const int signal : SIGNALS) sigaction(signal, &action, nullptr);
}

int CInterruption::received()
{
    return receivedSignal;
}

CInterruption::StartGuard::StartGuard()
{
    const sigset_t set = stopSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

CInterruption::StartGuard::~StartGuard()
{
    const sigset_t set = stopSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void CInterruption::setChild(pid_t pid)
{
    childPid = pid;
}

void CInterruption::endByTheSignal()
{
    const int signal = receivedSignal;
    if (signal == 0) return;
    std::signal(signal, SIG_DFL);
    const sigset_t set = stopSignals();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}
