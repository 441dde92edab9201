/*
 * Starts a program with posix_spawn and waits for it to end. `run` builds the argument vector,
 * `spawnProgram` sets up descriptors and signals and hands back the spawn error, and that error
 * decides whether `run` tries again through /bin/sh.
 */
#include "CCommand.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Starts the program and returns its pid, or -1 with the spawn error in `error`.
pid_t spawnProgram(const std::vector<std::string>& argv, int outputFd, bool inheritInput, int& error)
{
    // The pointers borrow the strings of `argv`, which must stay unchanged until the spawn
    // returns; the null pointer ends the list.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!inheritInput) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    }

    // The child starts with a clean signal state, whatever the caller blocked or ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // Without these flags the mask and the default set above would be ignored.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn returns its error; it does not set errno.
    error = posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

} // namespace

bool CCommand::run(const std::string& program, const std::vector<std::string>& arguments,
                   int outputFd, bool inheritInput)
{
    std::vector<std::string> argv;
    // Room for the program and a possible "/bin/sh" in front.
    argv.reserve(arguments.size() + 2);
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    int error = 0;
    pid_t pid = spawnProgram(argv, outputFd, inheritInput, error);
    // ENOEXEC means a file without a known format, such as a script lacking "#!": {"./job", "a"}
    // becomes {"/bin/sh", "./job", "a"}.
    if (pid < 0 && error == ENOEXEC) {
        argv.insert(argv.begin(), "/bin/sh");
        pid = spawnProgram(argv, outputFd, inheritInput, error);
    }
    if (pid < 0) return false;

    int status = 0;
    // A signal handler can interrupt the wait; leaving then would return before the child ended.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    return true;
}
