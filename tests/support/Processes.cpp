/*
 * Starts programs with posix_spawn, their three standard streams on pipes, and collects their
 * output and exit status under a deadline. A Child is constructed, then ended by wait(), or by its
 * destructor when nobody waited; runProcess() does both in one call. Waiting first reads both
 * streams to their end and then reaps the process, because a program blocked on a full pipe would
 * never exit. The running children are kept in a map under a mutex, so that another thread can
 * kill them when a test hangs. The remaining functions poll for a condition or read what /proc
 * tells about processes.
 */
#include "Processes.h"

#include "Files.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qtest {

namespace {

// Filters the inherited entries, then appends `extra` whole: with A=1 and B=2 inherited, extra
// "A=3" and unset "B", the result is just A=3. A name in both lists ends up set, since `unset` is
// applied to inherited entries alone.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra, const std::vector<std::string>& unset)
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& drop : unset) replaced = replaced || drop == name;
        for (const std::string& add : extra) replaced = replaced || add.substr(0, add.find('=')) == name;
        if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

// The null-terminated array that posix_spawn expects. It points into `words`, which must outlive
// it and stay unchanged meanwhile.
std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> result;
    for (std::string& word : words) result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

using Clock = std::chrono::steady_clock;

// The processes of every Child not yet waited for, with whether each leads its group.
std::mutex childrenMutex;
// An entry is added as the last step of a Child's construction and erased after the child is
// reaped; both happen under childrenMutex.
std::map<pid_t, bool> liveChildren;

// Called once the child has been reaped: from then on the kernel may give the pid to another
// process, which endUnwaitedChildren() must not kill.
void forget(pid_t pid)
{
    std::lock_guard<std::mutex> lock(childrenMutex);
    liveChildren.erase(pid);
}

// Reads both streams until both are closed or the deadline has passed; whether both closed.
bool drain(Fd& outFd, Fd& errFd, std::string& out, std::string& err, Clock::time_point deadline)
{
    Fd* const ends[2] = {&outFd, &errFd};
    std::string* const texts[2] = {&out, &err};
    char buffer[65536];
    for (;;) {
        pollfd fds[2];
        int open = 0;
        for (int i = 0; i < 2; ++i) {
            // poll() ignores an entry with a negative descriptor, so a stream that has ended can
            // keep its slot while the other is still read.
            fds[i] = {ends[i]->get(), POLLIN, 0};
            if (static_cast<bool>(*ends[i])) ++open;
        }
        if (open == 0) return true;
        // Rounded down to whole milliseconds: with 0.9 ms left the deadline counts as passed.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // At most one second per call, after which the time left is computed anew; the cap also
        // keeps a distant deadline within an int.
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            // Tests for any event, not POLLIN alone: a hang-up may come without it, and the read
            // below must then run to find the end of the stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of stream and a real read error both close the stream; an interrupted read
                // leaves it open for the next round.
                ends[i]->close();
            }
        }
    }
}

// The exit status of a child, waited for until the deadline; whether it ended by then.
bool reap(pid_t pid, RunResult& result, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        // Without a deadline waitpid() blocks; with one it returns at once and the loop looks
        // again every 2 ms.
        const pid_t got = waitpid(pid, &status, deadline == Clock::time_point::max() ? 0 : WNOHANG);
        if (got == pid) {
            if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
            // A program that exits with 3 gives exitCode 3 and signal 0; one killed by SIGKILL
            // gives exitCode -1 and signal 9.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        // Any other error, such as no such child, means there is nothing left to wait for; the
        // result keeps its defaults.
        if (got < 0 && errno != EINTR) return true;
        if (got == 0) {
            if (Clock::now() > deadline) return false;
            usleep(2000);
        }
    }
}

// The inode of a pipe end, 0 when there is none.
ino_t pipeInode(const Fd& end)
{
    struct stat status;
    return end && fstat(end.get(), &status) == 0 ? status.st_ino : 0;
}

// Every other process with a descriptor on one of the pipes.
std::vector<pid_t> processesHolding(const std::vector<ino_t>& pipes)
{
    std::vector<std::string> links;
    for (const ino_t inode : pipes) {
        // The form in which /proc/PID/fd links name a pipe: inode 4711 becomes pipe:[4711].
        if (inode != 0) links.push_back("pipe:[" + std::to_string(inode) + "]");
    }
    std::vector<pid_t> found;
    if (links.empty()) return found;
    for (const std::string& name : listDir("/proc")) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        // The test process holds the read ends of these pipes itself, so without this line
        // Child::end() would kill it.
        if (pid == getpid()) continue;
        // A process that ends meanwhile lists nothing.
        for (const std::string& fd : listDir("/proc/" + name + "/fd")) {
            char target[64];
            // readlink() adds no terminating null, hence the length below. A target cut at 63
            // bytes is no loss: a pipe's name is far shorter.
            const ssize_t length = readlink(("/proc/" + name + "/fd/" + fd).c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            if (std::find(links.begin(), links.end(), std::string(target, static_cast<size_t>(length)))
                != links.end()) {
                found.push_back(pid);
                // One matching descriptor is enough, and each pid is listed once.
                break;
            }
        }
    }
    return found;
}

// Both ends of a new pipe, closed on exec.
void makePipe(Fd& reader, Fd& writer)
{
    int ends[2];
    // The flag is set as the pipe is made, so a program started by another thread at that moment
    // cannot inherit an end and hold the stream open.
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    reader.reset(ends[0]);
    writer.reset(ends[1]);
}

} // namespace

// May run while the test's thread is blocked in Child::wait(), which does not hold the mutex as it
// waits. A negative pid addresses a whole process group. Nothing is reaped here.
void endUnwaitedChildren()
{
    std::lock_guard<std::mutex> children(childrenMutex);
    for (const auto& [pid, group] : liveChildren) kill(group ? -pid : pid, SIGKILL);
}

// Once a step has failed, `error` makes the later ones be skipped, and the constructor throws
// after the spawn objects are destroyed. Only a child that really started enters liveChildren.
Child::Child(const std::vector<std::string>& argv, const RunOptions& options)
{
    Fd outRead, outWrite, errRead, errWrite, inRead, inWrite;
    makePipe(outRead, outWrite);
    makePipe(errRead, errWrite);
    makePipe(inRead, inWrite);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0 || posix_spawnattr_init(&attributes) != 0) {
        throw std::runtime_error("posix_spawn set-up failed");
    }
    // File actions run in the child in the order added: the pipe ends must be duplicated onto 0, 1
    // and 2 before everything from 3 up is closed.
    int error = posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    // Whatever the test runner left open stays out of the program under test.
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Also done before the program is executed, so a relative program path is resolved from this
    // folder.
    if (error == 0 && !options.cwd.empty()) error = posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    // The program starts with every signal at its default and none blocked, however the test
    // runner itself was started (nohup, a background job): the tests choose what it ignores.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
    // posix_spawn ignores the signal sets above unless their flags are given.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (error == 0 && options.newProcessGroup) {
        // Group 0 means a new group whose id is the child's own pid, which is why end() can kill
        // -pid_.
        error = posix_spawnattr_setpgroup(&attributes, 0);
        flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
    }
    if (error == 0) error = posix_spawnattr_setflags(&attributes, flags);
    std::vector<std::string> args(argv);
    std::vector<std::string> env = mergedEnvironment(options.env, options.unset);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    // No search through PATH follows: this must be a path to the file.
    const char* const program = options.program.empty() ? argp[0] : options.program.c_str();
    // The error number is returned, not left in errno.
    if (error == 0) error = posix_spawn(&pid_, program, &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + std::string(program) + ": " + std::strerror(error));
    }
    // The parent must give up its copies of the write ends, or drain() would never see the streams
    // end.
    outWrite.close();
    errWrite.close();
    inRead.close();
    if (!options.input.empty()) {
        [[maybe_unused]] const ssize_t written = write(inWrite.get(), options.input.data(), options.input.size());
    }
    // Gives the program end of file on its standard input, at once when there is no input.
    inWrite.close();
    outFd_ = std::move(outRead);
    errFd_ = std::move(errRead);
    // Both ends of a pipe share one inode, so the read end identifies the write ends that other
    // processes hold. Noted now because drain() closes a stream when it ends, while end() may
    // still need the number.
    outPipe_ = pipeInode(outFd_);
    errPipe_ = pipeInode(errFd_);
    ownGroup_ = options.newProcessGroup;
    deadline_ = options.deadline;
    for (const std::string& word : argv) command_ += (command_.empty() ? "" : " ") + word;
    std::lock_guard<std::mutex> lock(childrenMutex);
    liveChildren[pid_] = ownGroup_;
}

Child::~Child()
{
    if (pid_ <= 0) return;
    // Never waited for: the test has failed already, or does not care how it ends.
    end();
    RunResult ignored;
    // Bounded, as a process that escaped the kill could keep a stream open; the child itself has
    // been sent SIGKILL, so it is then reaped without a deadline.
    drain(outFd_, errFd_, ignored.out, ignored.err, Clock::now() + std::chrono::seconds(5));
    reap(pid_, ignored, Clock::time_point::max());
    forget(pid_);
}

void Child::end() const
{
    if (pid_ <= 0) return;
    // Found by descriptor rather than by parentage, so a process that moved to another group or
    // session is included.
    const std::vector<pid_t> holders = processesHolding({outPipe_, errPipe_});
    // A child without a group of its own is in the test runner's, which must survive.
    if (ownGroup_) kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    for (const pid_t holder : holders) kill(holder, SIGKILL);
}

RunResult Child::wait()
{
    RunResult result;
    result.pid = pid_;
    if (pid_ <= 0) return result;
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(deadline_));
    // One deadline covers both steps, and the process is reaped only after both streams have
    // closed.
    const bool ended = drain(outFd_, errFd_, result.out, result.err, deadline) && reap(pid_, result, deadline);
    if (!ended) {
        ADD_FAILURE() << "'" << command_ << "' did not end within " << deadline_
                      << " s: it was killed with its process group and whatever held its streams";
        end();
        // Appends to the output already read, so the result holds what the program wrote before it
        // was killed.
        drain(outFd_, errFd_, result.out, result.err, Clock::now() + std::chrono::seconds(5));
        reap(pid_, result, Clock::time_point::max());
    }
    outFd_.close();
    errFd_.close();
    forget(pid_);
    // A second wait() now returns an empty result, and the destructor has nothing left to do.
    pid_ = -1;
    return result;
}

std::vector<std::string> waitForNames(const std::string& folder, const std::string& prefix, int seconds)
{
    std::vector<std::string> found;
    // Looked at once at least, then every 10 ms.
    for (int i = 0;; ++i) {
        found.clear();
        if (isDirectory(folder)) {
            for (const std::string& name : listDir(folder)) {
                if (name.rfind(prefix, 0) == 0) found.push_back(name);
            }
        }
        // With 2 seconds the folder is listed up to 201 times; with 0, once. A folder that does
        // not exist yet counts as empty.
        if (!found.empty() || i >= seconds * 100) break;
        usleep(10000);
    }
    return found;
}

RunResult runProcess(const std::vector<std::string>& argv, const RunOptions& options)
{
    if (options.prefix.empty()) {
        Child child(argv, options);
        return child.wait();
    }
    std::vector<std::string> words(options.prefix);
    RunOptions direct(options);
    direct.prefix.clear();
    // The program runs under its own argv[0]: the prefix starts it by its path.
    words.insert(words.end(), argv.begin(), argv.end());
    // The index is argv[0]'s place after the prefix: prefix {nohup}, argv {app, -x} and program
    // /b/app give nohup /b/app -x. The program field is cleared so that the prefix's first word is
    // what gets executed.
    if (!direct.program.empty()) words[options.prefix.size()] = direct.program, direct.program.clear();
    Child child(words, direct);
    return child.wait();
}

std::string ownPidNamespace()
{
    struct stat status;
    if (stat("/proc/self/ns/pid", &status) != 0) return "0";
    return std::to_string(status.st_ino);
}

pid_t deadPid()
{
    const pid_t pid = fork();
    // _exit() skips the exit handlers and does not flush stdio buffers copied from the parent.
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so it is asked at least once, and again after each
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(10000);
    }
    return true;
}

std::string readProcFile(const std::string& path)
{
    std::string content;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return content;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // A read that fails midway discards what came before: callers get the whole file or
            // nothing.
            content.clear();
            break;
        }
        if (got == 0) break;
        content.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return content;
}

std::vector<pid_t> processesNaming(const std::string& text)
{
    std::vector<pid_t> found;
    for (const std::string& name : listDir("/proc")) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        // The kernel separates the arguments with null bytes, so a text that spans two words does
        // not match. An empty text would match every process.
        if (readProcFile("/proc/" + name + "/cmdline").find(text) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<std::string> clockAhead(const std::string& offset)
{
    return {"LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1", "FAKETIME=" + offset,
            "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1"};
}

bool launcherHonoursFaketime()
{
    // A program the loader starts (one with a PT_INTERP program header) takes the preloaded
    // library; a static one has no loader to preload anything.
    const std::string elf = readFile(launcherBinary());
    Elf64_Ehdr header;
    if (elf.size() < sizeof header) return false;
    std::memcpy(&header, elf.data(), sizeof header);
    for (size_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program;
        // Program headers lie one after another from e_phoff: with an offset of 64 and entries of
        // 56 bytes, the third starts at 176. One that would reach past the end of the file ends
        // the search.
        const size_t at = header.e_phoff + i * header.e_phentsize;
        if (at + sizeof program > elf.size()) return false;
        std::memcpy(&program, elf.data() + at, sizeof program);
        if (program.p_type == PT_INTERP) return true;
    }
    return false;
}

} // namespace qtest
