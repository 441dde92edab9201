#include "CCommand.h"

#include "CFileAccess.h"
#include "CFileWriter.h"
#include "CInterruption.h"
#include "COrphans.h"
#include "Fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const SHELL = "/bin/sh";
const char* const NULL_DEVICE = "/dev/null";

// The environment of the child: the launcher's own with the options' changes.
std::vector<std::string> childEnvironment(const CCommand::Options& options)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string& unset : options.unset) dropped = dropped || unset == name;
        for (const std::string& set : options.set) dropped = dropped || set.substr(0, set.find('=')) == name;
        if (!dropped) result.push_back(text);
    }
    result.insert(result.end(), options.set.begin(), options.set.end());
    return result;
}

std::vector<char*> pointersTo(std::vector<std::string>& words)
{
    std::vector<char*> result;
    result.reserve(words.size() + 1);
    for (std::string& word : words) result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

// The file actions and attributes of one spawn, destroyed with it.
class SpawnSetup
{
public:
    SpawnSetup()
        : actionsReady_(posix_spawn_file_actions_init(&actions_) == 0),
          attributesReady_(posix_spawnattr_init(&attributes_) == 0)
    {
    }
    ~SpawnSetup()
    {
        if (actionsReady_) posix_spawn_file_actions_destroy(&actions_);
        if (attributesReady_) posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Each call gives the error code of posix_spawn's helpers; 0 when all went well.
    int prepare(int inputFd, bool inheritInput, int outputFd, int errorFd)
    {
        if (!actionsReady_ || !attributesReady_) return ENOMEM;
        int error = 0;
        if (!inheritInput) {
            error = inputFd >= 0 ? posix_spawn_file_actions_adddup2(&actions_, inputFd, STDIN_FILENO)
                                 : posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, NULL_DEVICE, O_RDONLY, 0);
        }
        if (error == 0 && outputFd >= 0) error = posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO);
        if (error == 0 && errorFd >= 0) error = posix_spawn_file_actions_adddup2(&actions_, errorFd, STDERR_FILENO);
        // Whatever the host left open without close-on-exec stays with the launcher: the
        // program gets its three streams alone, once they are in place.
        if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);

        // The host's mask without the signals the launcher catches, and those back at their
        // default; a signal the host ignores stays ignored, as a shell would leave it (nohup).
        const sigset_t mask = CInterruption::maskOfChildren();
        const sigset_t byDefault = CInterruption::defaultInChildren();
        if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &mask);
        if (error == 0) error = posix_spawnattr_setsigdefault(&attributes_, &byDefault);
        if (error == 0) error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        return error;
    }

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    bool actionsReady_;
    bool attributesReady_;
};

// Where a spawned child's standard streams come from.
struct Streams
{
    int input = -1; // -1: /dev/null, unless inherited
    int output = -1;
    int error = -1;
};

// Starts argv[0] and gives its pid, or -1 with posix_spawn's own error in `error`
// (posix_spawn returns its error and does not set errno).
pid_t spawn(std::vector<std::string> argv, const CCommand::Options& options, const Streams& streams, int& error)
{
    SpawnSetup setup;
    error = setup.prepare(streams.input, options.inheritInput, streams.output, streams.error);
    if (error != 0) return -1;
    std::vector<std::string> environment = childEnvironment(options);
    std::vector<char*> args = pointersTo(argv);
    std::vector<char*> envp = pointersTo(environment);
    pid_t pid = -1;
    error = posix_spawn(&pid, args[0], setup.actions(), setup.attributes(), args.data(), envp.data());
    return error == 0 ? pid : -1;
}

// Whether a file that the system cannot execute looks like a binary, which a shell would
// refuse to read as a script: a NUL byte on its first line, within its first 80 bytes.
bool looksBinary(const std::string& path)
{
    const Fd fd = CFileAccess::openForReading(path);
    if (!fd) return false;
    char head[80];
    const ssize_t got = read(fd.get(), head, sizeof head);
    for (ssize_t i = 0; i < got && head[i] != '\n'; ++i) {
        if (head[i] == '\0') return true;
    }
    return false;
}

// Starts the program as a shell would: a script without "#!" is handed to /bin/sh.
pid_t startProgram(const CJudgedProgram& judged, const std::vector<std::string>& arguments,
                   const CCommand::Options& options, const Streams& streams)
{
    // What the launcher wrote so far is in its files before the program can see them or outlive it.
    CFileWriter::flushAll();
    const std::string& program = judged.path();
    std::vector<std::string> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(program);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    int error = 0;
    pid_t pid = spawn(argv, options, streams, error);
    const char* reason = nullptr;
    if (pid < 0 && error == ENOEXEC) {
        if (looksBinary(program)) {
            reason = "cannot execute binary file: Exec format error";
        } else {
            argv.insert(argv.begin(), SHELL);
            pid = spawn(argv, options, streams, error);
        }
    }
    if (pid < 0 && options.reportStartFailure) {
        const std::string line =
            std::string("quorvane: ") + program + ": " + (reason ? reason : std::strerror(error)) + "\n";
        Fd::writeAll(options.outputFd >= 0 ? options.outputFd : STDERR_FILENO, line);
    }
    return pid;
}

// Appends what can be read from the pipe now; false once it is at its end or fails.
bool readSome(int fd, std::string& output)
{
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) output.append(buffer, static_cast<size_t>(got));
    return got > 0 || (got < 0 && errno == EINTR);
}

// Whether the pipe has something to read (or its end) within `milliseconds`.
bool readable(int fd, int milliseconds)
{
    pollfd pfd{fd, POLLIN, 0};
    return poll(&pfd, 1, milliseconds) > 0;
}

} // namespace

// Waits for the child, passing on the stop signals that reach the launcher meanwhile; gives
// the child's wait status, and in `interrupted` whether one reached it before it had been
// waited for. A signal sent to the whole group can end the child and be reaped with it
// before the launcher's own handler runs, which then finds no child to ask: any signal that
// came after the child was started counts too (none had come before, or it would not have
// been started). After such a signal, what the program left running is ended too.
int CCommand::waitFor(pid_t pid, bool& interrupted)
{
    CFileWriter::flushAll();
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    interrupted = CInterruption::cutShort() || CInterruption::interrupted();
    CInterruption::setChild(0);
    if (interrupted) CCommand::endLeftovers();
    return status;
}

bool CCommand::cutShort(const Ending& ending)
{
    return ending.interrupted || endingSignal(ending) != 0;
}

int CCommand::endingSignal(const Ending& ending)
{
    return ending.started && WIFSIGNALED(ending.waitStatus) ? WTERMSIG(ending.waitStatus) : 0;
}

int CCommand::exitStatus(const Ending& ending)
{
    return ending.started && WIFEXITED(ending.waitStatus) ? WEXITSTATUS(ending.waitStatus) : -1;
}

int CCommand::exitStatus(const Captured& captured)
{
    return captured.started && WIFEXITED(captured.waitStatus) ? WEXITSTATUS(captured.waitStatus) : -1;
}

int CCommand::endingSignal(const Captured& captured)
{
    return captured.started && WIFSIGNALED(captured.waitStatus) ? WTERMSIG(captured.waitStatus) : 0;
}

bool CCommand::run(const CJudgedProgram& program, const std::vector<std::string>& arguments, const Options& options)
{
    Ending ending;
    return run(program, arguments, options, ending);
}

bool CCommand::run(const CJudgedProgram& program, const std::vector<std::string>& arguments, const Options& options,
                   Ending& ending)
{
    Streams streams;
    streams.output = options.outputFd;
    streams.error = options.outputFd;
    ending = Ending();
    // A launcher that has been asked to stop starts nothing more.
    ending.interrupted = CInterruption::interrupted();
    if (ending.interrupted) return false;
    const pid_t pid = startProgram(program, arguments, options, streams);
    if (pid < 0) return false;
    ending.started = true;
    CInterruption::setChild(pid);
    ending.waitStatus = waitFor(pid, ending.interrupted);
    return true;
}

bool CCommand::run(const CJudgedProgram& program, const std::vector<std::string>& arguments)
{
    return run(program, arguments, Options());
}

pid_t CCommand::start(const CJudgedProgram& program, const std::vector<std::string>& arguments, const Options& options)
{
    if (CInterruption::interrupted()) return -1;
    Streams streams;
    streams.output = options.outputFd;
    streams.error = options.outputFd;
    return startProgram(program, arguments, options, streams);
}

bool CCommand::capture(const CJudgedProgram& program, const std::vector<std::string>& arguments, const Options& options,
                       std::string& output)
{
    output.clear();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    const Fd nothing(open(NULL_DEVICE, O_WRONLY | O_CLOEXEC));
    Streams streams;
    streams.output = writer.get();
    streams.error = nothing.get();

    if (CInterruption::interrupted()) return false;
    const pid_t pid = startProgram(program, arguments, options, streams);
    if (pid < 0) return false;
    CInterruption::setChild(pid);
    writer.close();
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(reader.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        output.append(buffer, static_cast<size_t>(got));
    }
    bool interrupted = false;
    waitFor(pid, interrupted);
    return true;
}

bool CCommand::capture(const CJudgedProgram& program, const std::vector<std::string>& arguments, const Options& options,
                       std::chrono::milliseconds deadline, Captured& captured)
{
    using Clock = std::chrono::steady_clock;
    captured = Captured();
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        captured.error = errno;
        return false;
    }
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    // A start failure is reported into the capture too, as everything else the program says.
    Options own = options;
    own.outputFd = writer.get();
    Streams streams;
    streams.output = writer.get();
    streams.error = writer.get();
    if (CInterruption::interrupted()) return false;
    const pid_t pid = startProgram(program, arguments, own, streams);
    writer.close();
    if (pid < 0) {
        // Nobody else holds the pipe: the line about the failure, and then its end.
        Fd::readAll(reader.get(), captured.output, 4096);
        return false;
    }
    captured.started = true;

    CFileWriter::flushAll();
    const Clock::time_point end = Clock::now() + deadline;
    const auto left = [end] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    };
    bool open = true; // the pipe has not come to its end
    int status = 0;
    while (!CInterruption::interrupted() && left() > 0) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            captured.ended = true;
            break;
        }
        const int slice = static_cast<int>(std::min<long long>(left(), 100));
        if (open) {
            if (readable(reader.get(), slice)) open = readSome(reader.get(), captured.output);
        } else {
            // Only the program's own end is waited for now, in short steps.
            const timespec pause{0, 10000000L};
            nanosleep(&pause, nullptr);
        }
    }
    if (captured.ended) {
        // What it wrote before it ended is still in the pipe; a process it left that holds
        // the pipe is not waited for.
        while (open && left() > 0 && readable(reader.get(), 0)) open = readSome(reader.get(), captured.output);
    } else {
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }
    captured.waitStatus = status;
    return true;
}

bool CCommand::isGone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

void CCommand::adoptOrphans()
{
    COrphans::adopt();
}

void CCommand::endLeftovers()
{
    COrphans::endLeftovers();
}
