#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>

// The signals that ask the launcher to stop: SIGTERM, SIGINT and SIGHUP. While the
// launcher waits for a program they are passed on to that program; no further
// program is started and no copy goes on, so that the run ends through its normal
// path (failed output checks, the failure report, the clean-up), after which the
// launcher ends by the same signal. One that the host ignores (nohup, a background
// job of a shell) is not caught: it stays ignored, here and in every program started.
// One that the host blocked is caught all the same: the launcher unblocks it.
class CInterruption
{
public:
    // Catches those of the three signals that were not ignored, from now on, and unblocks
    // them. SIGPIPE and SIGXFSZ no longer end the launcher: their writes fail with EPIPE
    // and EFBIG instead, which the run handles as any failed write. Only the launcher
    // calls this.
    static void install();
    // The signals caught: a program started gets these back at their default.
    static sigset_t caught();
    // What a program started gets back at its default: the signals caught, and those of
    // SIGPIPE and SIGXFSZ that the host had left at their default.
    static sigset_t defaultInChildren();
    // The signal mask of a program started: the host's, without the signals caught, so that
    // a signal passed on reaches it.
    static sigset_t maskOfChildren();
    // The signal received, or 0.
    static int received();
    // Whether a stop signal has come. The first time this answers yes, the debug log gets a
    // line naming the signal and the step it came in.
    static bool interrupted();
    // What writes that line into the debug log, which the floor cannot name: the debug log
    // sets it as the program starts (CEventLog), before any signal is caught.
    using LineWriter = void (*)(const std::string& line);
    static void writeStopLinesWith(LineWriter write);

    // The part of the run going on, for the debug log's line about a stop signal: set for
    // the lifetime of the object (the text must outlive it), then back to the part before.
    class Step
    {
    public:
        explicit Step(const char* name);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        const char* previous_;
    };

    // The program that a signal is passed on to; 0 when the launcher waits for none. A
    // signal that came while the program was being started is passed on at once.
    static void setChild(pid_t pid);

    // Ends the process by the signal received, with its default disposition, so that
    // whoever started the launcher sees how it ended. Returns when none was received.
    static void endByTheSignal();

private:
    // Whether a signal reached the last program set before the launcher had waited for it:
    // while it was being started, while it ran, or after it ended but before the wait
    // returned. A signal that comes once the wait is over leaves it false. Only CCommand asks,
    // for its one judgement of a program's outcome (CCommand::cutShort).
    static bool cutShort();
    friend class CCommand;
};
