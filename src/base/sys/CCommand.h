#pragma once

#include "CJudgedProgram.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// The one way quorvane starts a program: posix_spawn with an argument vector,
// never through a shell unless the shell is the program, so that every argument
// reaches the program unchanged whatever characters it holds. Only a judged program is
// started (CJudgedProgram, which only the write-access judgement makes). The child starts
// as the host started the launcher: the host's signal mask and the signals it ignores,
// except that the signals the launcher catches are unblocked and at their default, and
// SIGPIPE and SIGXFSZ as the host left them; and it gets no descriptor but 0, 1 and 2
// (the pipes the launcher made for it among them), whatever the host left open without
// close-on-exec: every other one is closed in the child before the program starts. It stays in the launcher's process group, so that a signal to the whole group
// reaches it too.
class CCommand
{
public:
    struct Options
    {
        // Standard output and error both go to this descriptor; inherited when < 0.
        int outputFd = -1;
        // Standard input is inherited; otherwise it comes from /dev/null.
        bool inheritInput = false;
        // When the program cannot be started, one line "quorvane: {program}: {reason}"
        // goes to `outputFd` (or to standard error), as a shell would report it.
        bool reportStartFailure = false;
        // Variables removed from the child's environment, and "NAME=value" entries set in it.
        std::vector<std::string> unset;
        std::vector<std::string> set;
    };

    // How a program that `run` waited for ended.
    struct Ending
    {
        bool started = false;
        // A stop signal came before the program had ended and been waited for, or kept it
        // from being started.
        bool interrupted = false;

    private:
        friend class CCommand;
        // The status of waitpid, once started: judged by CCommand alone (cutShort,
        // endingSignal, exitStatus), so that no step judges an outcome its own way.
        int waitStatus = 0;
    };

    // The one judgement of a program's outcome that every step asks: whether it ended by a
    // signal, or a stop signal cut it short or kept it from being started. Such a program
    // never produced a success, whatever files it left.
    static bool cutShort(const Ending& ending);
    // The signal that ended the program, or 0.
    static int endingSignal(const Ending& ending);
    // The exit status the program ended with, or -1 when it was not started or a signal ended
    // it. For the debug log only: modules may end with any status on success.
    static int exitStatus(const Ending& ending);

    // Runs the program and waits for it; SIGTERM, SIGINT and SIGHUP that reach the
    // launcher meanwhile are passed on to it. False when it could not be started
    // (or the launcher has been asked to stop); its exit status is not judged. A
    // script without a "#!" line is run by /bin/sh, as a shell would do.
    static bool run(const CJudgedProgram& program, const std::vector<std::string>& arguments, const Options& options);
    static bool run(const CJudgedProgram& program, const std::vector<std::string>& arguments);
    // The same, and `ending` gets how the program ended.
    static bool run(const CJudgedProgram& program, const std::vector<std::string>& arguments, const Options& options,
                    Ending& ending);

    // Starts the program and does not wait for it: its pid, or -1.
    static pid_t start(const CJudgedProgram& program, const std::vector<std::string>& arguments,
                       const Options& options);

    // Runs the program with its standard output into `output` (standard error is
    // dropped) and waits for it. False when it could not be started.
    static bool capture(const CJudgedProgram& program, const std::vector<std::string>& arguments,
                        const Options& options, std::string& output);

    // What a capture with a deadline gives.
    struct Captured
    {
        // The errno of the pipe for the output that could not be made, when nothing was
        // started for want of it; 0 otherwise.
        int error = 0;
        bool started = false;
        // It ended by itself and was waited for before the deadline and before a stop signal
        // came; otherwise it has been killed and waited for.
        bool ended = false;
        // Its standard output and error together, as it wrote them.
        std::string output;

    private:
        friend class CCommand;
        // The status of waitpid, once started, judged by CCommand alone (exitStatus,
        // endingSignal).
        int waitStatus = 0;
    };

    // Runs the program with its standard output and error into `captured.output` and gives
    // it `deadline`: a program that has not ended by then, or once a stop signal came, is
    // ended by SIGKILL to its pid (it shares the launcher's process group) and waited for.
    // Stop signals are not passed on. False when it could not be started (the launcher
    // has been asked to stop, the pipe or the start failed).
    static bool capture(const CJudgedProgram& program, const std::vector<std::string>& arguments,
                        const Options& options, std::chrono::milliseconds deadline, Captured& captured);
    // The exit status a captured program ended with, or -1 when it was not started or a
    // signal ended it (the deadline's SIGKILL among them); and that signal, or 0.
    static int exitStatus(const Captured& captured);
    static int endingSignal(const Captured& captured);

    // Whether no process `pid` exists (signal 0 finds none): a process of another user counts
    // as there.
    static bool isGone(pid_t pid);

    // From now on the launcher becomes the parent of every process that its programs leave
    // behind (a child subreaper), so that `endLeftovers` can end them.
    static void adoptOrphans();
    // After a stop signal: SIGTERM to every process left that the launcher has become the
    // parent of, SIGKILL to those still there after a short grace, each one reaped. Does
    // nothing unless `adoptOrphans` was called. The processes are found in /proc.
    static void endLeftovers();

private:
    // Waits for the program started as `pid`: its wait status, and in `interrupted` whether a
    // stop signal cut it short (CInterruption, which answers CCommand alone).
    static int waitFor(pid_t pid, bool& interrupted);
};
