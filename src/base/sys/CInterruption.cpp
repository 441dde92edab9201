#include "CInterruption.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>

namespace {

const int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
// Signals whose default would end the launcher in the middle of a write, before its report.
const int WRITE_SIGNALS[] = {SIGPIPE, SIGXFSZ};

// The debug log's line when a stop signal reaches the launcher.
const char* const STOP_SIGNAL = "Ricevuto il segnale di arresto %SIGNAL% durante il passo '%STEP%'.\n";
// The part of the run before any other is set.
const char* const START_STEP = "avvio";

volatile sig_atomic_t receivedSignal = 0;
volatile sig_atomic_t childPid = 0;
// The child that the handler has already passed the signal on to.
volatile sig_atomic_t forwardedTo = 0;
// Whether a signal reached the current child before it had been waited for.
volatile sig_atomic_t childCutShort = 0;

// Read by the handler: a lock-free atomic is safe there.
std::atomic<const char*> currentStep{START_STEP};
std::atomic<const char*> stepOfTheSignal{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
// Whether the line about the signal received has been written.
bool signalLogged = false;
// Where that line goes: set once, before any signal is caught, by the debug log.
std::atomic<CInterruption::LineWriter> stopLineWriter{nullptr};

sigset_t emptySet()
{
    sigset_t set;
    sigemptyset(&set);
    return set;
}

// Written once by install, before any program is started.
sigset_t caughtSignals = emptySet();
sigset_t restoredSignals = emptySet();
// The launcher's mask as install left it, when it could read it.
sigset_t launcherMask = emptySet();
bool launcherMaskKnown = false;

void onSignal(int signal)
{
    const int savedErrno = errno;
    if (receivedSignal == 0) {
        stepOfTheSignal.store(currentStep.load());
        receivedSignal = signal;
    }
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

const char* signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "?";
    }
}

// `text` with every `from` replaced by `to`, left to right.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Writes the line about the signal received, once, while the step it came in is still named.
void logTheSignal()
{
    const int signal = receivedSignal;
    if (signal == 0 || signalLogged) return;
    signalLogged = true;
    const char* step = stepOfTheSignal.load();
    const CInterruption::LineWriter write = stopLineWriter.load();
    if (write == nullptr) return;
    write(replaced(replaced(STOP_SIGNAL, "%SIGNAL%", signalName(signal)), "%STEP%", step ? step : ""));
}

} // namespace

void CInterruption::writeStopLinesWith(LineWriter write)
{
    stopLineWriter.store(write);
}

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
    // A host that blocks them (to wait for them in a thread of its own) passes its mask on:
    // a signal caught must reach the launcher all the same, or a step it cut short would
    // pass for a success.
    sigset_t hostMask;
    if (sigprocmask(SIG_UNBLOCK, &caughtSignals, &hostMask) == 0) {
        launcherMask = hostMask;
        for (const int signal : SIGNALS) {
            if (sigismember(&caughtSignals, signal) == 1) sigdelset(&launcherMask, signal);
        }
        launcherMaskKnown = true;
    }

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (const int signal : WRITE_SIGNALS) {
        // Ignored, and what it was asked in the same call: a signal the host ignored stays
        // ignored in the programs too.
        struct sigaction inherited = {};
        if (sigaction(signal, &ignore, &inherited) == 0 && inherited.sa_handler != SIG_IGN) {
            sigaddset(&restoredSignals, signal);
        }
    }
}

sigset_t CInterruption::caught()
{
    return caughtSignals;
}

sigset_t CInterruption::defaultInChildren()
{
    sigset_t set = caughtSignals;
    for (const int signal : WRITE_SIGNALS) {
        if (sigismember(&restoredSignals, signal) == 1) sigaddset(&set, signal);
    }
    return set;
}

sigset_t CInterruption::maskOfChildren()
{
    // The launcher's own mask is the host's, less the signals it unblocked: as install left it
    // (nothing else changes it), or as it is asked.
    sigset_t mask = launcherMask;
    if (!launcherMaskKnown && sigprocmask(SIG_BLOCK, nullptr, &mask) != 0) sigemptyset(&mask);
    for (const int signal : SIGNALS) {
        if (sigismember(&caughtSignals, signal) == 1) sigdelset(&mask, signal);
    }
    return mask;
}

int CInterruption::received()
{
    return receivedSignal;
}

bool CInterruption::interrupted()
{
    if (receivedSignal == 0) return false;
    logTheSignal();
    return true;
}

CInterruption::Step::Step(const char* name) : previous_(currentStep.load())
{
    currentStep.store(name);
}

CInterruption::Step::~Step()
{
    // The name may not outlive this object: a signal that came meanwhile is written now.
    logTheSignal();
    currentStep.store(previous_);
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
