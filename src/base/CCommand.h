#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The one way quorvane starts a program: posix_spawn with an argument vector,
// never through a shell unless the shell is the program, so that every argument
// reaches the program unchanged whatever characters it holds. The child starts
// as a shell would start it: nothing blocked, the signals the launcher catches back
// at their default, those the host ignores still ignored; and it inherits no
// descriptor but 0, 1 and 2. It stays in the launcher's process group, so that a
// signal to the whole group reaches it too.
class CCommand
{
public:
    struct Options
    {
        // Standard output and error both go to this descriptor; inherited when < 0.
        int outputFd = -1;
        // Standard input is inherited; otherwise it comes from /dev/null.
        bool inheritInput = false;
        // A program name without "/" is looked up in PATH.
        bool searchPath = false;
        // When the program cannot be started, one line "quorvane: {program}: {reason}"
        // goes to `outputFd` (or to standard error), as a shell would report it.
        bool reportStartFailure = false;
        // Variables removed from the child's environment, and "NAME=value" entries set in it.
        std::vector<std::string> unset;
        std::vector<std::string> set;
        // When given, `run` tells here whether a stop signal cut the program short: one came
        // before it had ended and been waited for, or kept it from being started.
        bool* cutShort = nullptr;
    };

    // Runs the program and waits for it; SIGTERM, SIGINT and SIGHUP that reach the
    // launcher meanwhile are passed on to it. False when it could not be started
    // (or the launcher has been asked to stop); its exit status is not judged. A
    // script without a "#!" line is run by /bin/sh, as a shell would do.
    static bool run(const std::string& program, const std::vector<std::string>& arguments, const Options& options);
    static bool run(const std::string& program, const std::vector<std::string>& arguments);
    // The same, and `waitStatus` gets how the program ended (the status of waitpid) when it ran.
    static bool run(const std::string& program, const std::vector<std::string>& arguments, const Options& options,
                    int& waitStatus);

    // Starts the program and does not wait for it: its pid, or -1.
    static pid_t start(const std::string& program, const std::vector<std::string>& arguments, const Options& options);

    // Runs the program with its standard output into `output` (standard error is
    // dropped) and waits for it. False when it could not be started.
    static bool capture(const std::string& program, const std::vector<std::string>& arguments, const Options& options,
                        std::string& output);
};
