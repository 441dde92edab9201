#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qtest {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    char pattern[] = "/tmp/quorvane-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    removeAll(path_);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void makeDirs(const std::string& path)
{
    fs::create_directories(path);
}

std::vector<std::string> listDir(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(path, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void removeAll(const std::string& path)
{
    std::error_code error;
    fs::remove_all(path, error);
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string fill(std::string text, const std::string& mark, const std::string& value)
{
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size()) {
        text.replace(at, mark.size(), value);
    }
    return text;
}

std::vector<StreamLine> readAsFileStream(const std::string& path)
{
    std::vector<StreamLine> reads;
    std::ifstream in(path, std::ios::binary);
    char buffer[4096];
    while (!in.eof() && !in.fail()) {
        in.getline(buffer, sizeof buffer);
        std::streamsize count = in.gcount();
        if (!in.eof() && count > 0) --count;
        StreamLine read;
        if (!in.fail() && !in.bad()) read.text.assign(buffer, static_cast<size_t>(count));
        read.eof = in.eof();
        read.fail = in.fail();
        reads.push_back(read);
    }
    return reads;
}

namespace {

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

std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> result;
    for (std::string& word : words) result.push_back(word.data());
    result.push_back(nullptr);
    return result;
}

void drain(int outFd, int errFd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

int waitExit(pid_t pid, int& signal)
{
    int status = 0;
    signal = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFSIGNALED(status)) signal = WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Both ends of a new pipe, closed on exec.
void makePipe(Fd& reader, Fd& writer)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    reader.reset(ends[0]);
    writer.reset(ends[1]);
}

} // namespace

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
    int error = posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    // Whatever the test runner left open stays out of the program under test.
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (error == 0 && !options.cwd.empty()) error = posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    // The program starts with every signal at its default and none blocked, however the test
    // runner itself was started (nohup, a background job): the tests choose what it ignores.
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (error == 0 && options.newProcessGroup) {
        error = posix_spawnattr_setpgroup(&attributes, 0);
        flags = static_cast<short>(flags | POSIX_SPAWN_SETPGROUP);
    }
    if (error == 0) error = posix_spawnattr_setflags(&attributes, flags);
    std::vector<std::string> args(argv);
    std::vector<std::string> env = mergedEnvironment(options.env, options.unset);
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);
    const char* const program = options.program.empty() ? argp[0] : options.program.c_str();
    if (error == 0) error = posix_spawn(&pid_, program, &actions, &attributes, argp.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + std::string(program) + ": " + std::strerror(error));
    }
    outWrite.close();
    errWrite.close();
    inRead.close();
    if (!options.input.empty()) {
        [[maybe_unused]] const ssize_t written = write(inWrite.get(), options.input.data(), options.input.size());
    }
    inWrite.close();
    outFd_ = std::move(outRead);
    errFd_ = std::move(errRead);
}

Child::~Child()
{
    if (pid_ > 0) wait();
}

RunResult Child::wait()
{
    RunResult result;
    result.pid = pid_;
    drain(outFd_.release(), errFd_.release(), result.out, result.err);
    result.exitCode = waitExit(pid_, result.signal);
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
    if (!direct.program.empty()) words[options.prefix.size()] = direct.program, direct.program.clear();
    Child child(words, direct);
    return child.wait();
}

SyslogListener::SyslogListener() : path_(dir_ / "log")
{
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind " + path_ + ": " + std::strerror(errno));
    }
}

SyslogListener::~SyslogListener()
{
    close(fd_);
}

std::vector<std::string> privatePaths(const std::string& scratch, const std::string& devLog, const std::string& opener,
                                      bool noOpener)
{
    makeDirs(scratch);
    std::vector<std::string> words{fixture("nsexec"), scratch};
    if (!devLog.empty()) words.insert(words.end(), {"--devlog", devLog});
    if (!opener.empty()) words.insert(words.end(), {"--opener", opener});
    if (noOpener) words.push_back("--no-opener");
    words.push_back("--");
    return words;
}

std::vector<SyslogEntry> SyslogListener::receive(std::chrono::milliseconds timeout)
{
    std::vector<SyslogEntry> entries;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{fd_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[8192];
        const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        SyslogEntry entry;
        entry.raw.assign(buffer, static_cast<size_t>(got));
        // "<PRI>Mmm dd hh:mm:ss IDENT: MESSAGE"
        const size_t close = entry.raw.find('>');
        if (entry.raw[0] == '<' && close != std::string::npos) {
            entry.priority = std::atoi(entry.raw.substr(1, close - 1).c_str());
            const std::string rest = entry.raw.substr(close + 1);
            const size_t identStart = rest.size() > 16 ? 16 : rest.size();
            const size_t colon = rest.find(": ", identStart);
            if (colon != std::string::npos) {
                entry.ident = rest.substr(identStart, colon - identStart);
                entry.message = rest.substr(colon + 2);
            }
        }
        entries.push_back(entry);
    }
    return entries;
}

HttpServer::HttpServer()
{
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listenFd_, 64) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer()
{
    stop_ = true;
    thread_.join();
    for (std::thread& client : clients_) client.join();
    close(listenFd_);
}

void HttpServer::route(const std::string& path, int status, const std::string& body, Behaviour behaviour)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = Response{status, body, behaviour};
}

std::string HttpServer::url() const
{
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpServer::Request> HttpServer::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpServer::serve()
{
    while (!stop_) {
        pollfd pfd{listenFd_, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0) continue;
        const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        clients_.emplace_back([this, client] {
            answer(client);
            close(client);
        });
    }
}

namespace {

void sendAll(int client, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
}

// Leaves the reason of every skipped test in QTEST_SKIP_DIR, one file per test process, so
// that the end of a CTest run can sum the reasons up (tests/support/skipped-summary.sh).
class SkipRecorder : public testing::EmptyTestEventListener
{
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (!result.skipped()) return;
        std::error_code ignored;
        fs::create_directories(QTEST_SKIP_DIR, ignored);
        std::ofstream(std::string(QTEST_SKIP_DIR) + "/" + std::to_string(getpid()), std::ios::app)
            << result.message() << "\n";
    }
};

// Test programs link the support library for its helpers; the recorder comes with them.
const bool SKIP_RECORDER = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder);
    return true;
}();

} // namespace

void HttpServer::answer(int client)
{
    std::string request;
    char buffer[8192];
    size_t headerEnd = std::string::npos;
    while ((headerEnd = request.find("\r\n\r\n")) == std::string::npos) {
        pollfd pfd{client, POLLIN, 0};
        if (poll(&pfd, 1, 2000) <= 0) return;
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) return;
        request.append(buffer, static_cast<size_t>(got));
    }
    std::istringstream head(request.substr(0, headerEnd));
    Request seen;
    head >> seen.method >> seen.path;
    // Read and drop a request body, so that the client is never cut off while sending.
    size_t bodyLength = 0;
    std::string line;
    while (std::getline(head, line)) {
        std::string name = line.substr(0, line.find(':'));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "content-length") {
            seen.hasLength = true;
            bodyLength = static_cast<size_t>(std::atol(line.substr(line.find(':') + 1).c_str()));
        }
    }
    size_t haveBody = request.size() - headerEnd - 4;
    while (haveBody < bodyLength) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        haveBody += static_cast<size_t>(got);
    }
    Response response{404, "not found\n", Behaviour::Normal};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(seen);
        const auto found = routes_.find(seen.path);
        if (found != routes_.end()) response = found->second;
    }
    if (requireLength_ && seen.method == "POST" && !seen.hasLength) response = Response{411, "length required\n"};
    std::string headers = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nConnection: close\r\n";
    if (response.behaviour == Behaviour::Redirect) {
        sendAll(client, headers + "Location: " + response.body + "\r\nContent-Length: 0\r\n\r\n");
        return;
    }
    headers += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
    switch (response.behaviour) {
    case Behaviour::CutShort: sendAll(client, headers + response.body.substr(0, response.body.size() / 2)); break;
    case Behaviour::Stall:
        sendAll(client, headers);
        for (int waited = 0; waited < stallMs && !stop_; waited += 50) usleep(50000);
        sendAll(client, response.body);
        break;
    default: sendAll(client, headers + response.body); break;
    }
}

std::string referenceCarrier()
{
    const char* other = std::getenv("QUORVANE_TEST_CARRIER");
    return other != nullptr && *other != '\0' ? other : sourceDir() + "/examples/carrier-hat.sh";
}

std::vector<std::string> underStrace(const std::vector<std::string>& injections, const std::vector<std::string>& paths,
                                     const std::string& trace)
{
    std::vector<std::string> words{"/usr/bin/strace", "-D", "-o", trace.empty() ? "/dev/null" : trace};
    for (const std::string& path : paths) words.insert(words.end(), {"-P", path});
    for (const std::string& injection : injections) words.insert(words.end(), {"-e", "inject=" + injection});
    return words;
}

std::string javaExecutable()
{
    return QTEST_JAVA;
}
std::string fixtureJarDir()
{
    return QTEST_FIXTURE_JARS;
}
std::string launcherBinary()
{
    const char* other = std::getenv("QUORVANE_TEST_LAUNCHER");
    return other != nullptr && *other != '\0' ? other : QTEST_LAUNCHER;
}
std::string fixture(const std::string& name)
{
    return fixtureJarDir() + "/" + name;
}
std::string sourceDir()
{
    return QTEST_SOURCE_DIR;
}

pid_t deadPid()
{
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

void setAge(const std::string& path, std::time_t seconds)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool waitUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(10000);
    }
    return true;
}

std::vector<std::string> heldByStrace(const std::string& path, const std::string& syscall, const std::string& delay,
                                      int when, const std::vector<std::string>& argv)
{
    std::vector<std::string> words{"/usr/bin/strace",
                                   "-DD",
                                   "-o",
                                   "/dev/null",
                                   "-P",
                                   path,
                                   "-e",
                                   "trace=" + syscall,
                                   "-e",
                                   "inject=" + syscall + ":" + delay + ":when=" + std::to_string(when)};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::vector<pid_t> processesNaming(const std::string& text)
{
    std::vector<pid_t> found;
    for (const std::string& name : listDir("/proc")) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in("/proc/" + name + "/cmdline", std::ios::binary);
        const std::string commandLine((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (commandLine.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

} // namespace qtest
