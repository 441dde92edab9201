#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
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

using Clock = std::chrono::steady_clock;

// The processes of every Child not yet waited for, with whether each leads its group.
std::mutex childrenMutex;
std::map<pid_t, bool> liveChildren;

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
            fds[i] = {ends[i]->get(), POLLIN, 0};
            if (static_cast<bool>(*ends[i])) ++open;
        }
        if (open == 0) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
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
        const pid_t got = waitpid(pid, &status, deadline == Clock::time_point::max() ? 0 : WNOHANG);
        if (got == pid) {
            if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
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
        if (inode != 0) links.push_back("pipe:[" + std::to_string(inode) + "]");
    }
    std::vector<pid_t> found;
    if (links.empty()) return found;
    for (const std::string& name : listDir("/proc")) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (pid == getpid()) continue;
        // A process that ends meanwhile lists nothing.
        for (const std::string& fd : listDir("/proc/" + name + "/fd")) {
            char target[64];
            const ssize_t length = readlink(("/proc/" + name + "/fd/" + fd).c_str(), target, sizeof target - 1);
            if (length <= 0) continue;
            if (std::find(links.begin(), links.end(), std::string(target, static_cast<size_t>(length)))
                != links.end()) {
                found.push_back(pid);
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
    drain(outFd_, errFd_, ignored.out, ignored.err, Clock::now() + std::chrono::seconds(5));
    reap(pid_, ignored, Clock::time_point::max());
    forget(pid_);
}

void Child::end() const
{
    if (pid_ <= 0) return;
    const std::vector<pid_t> holders = processesHolding({outPipe_, errPipe_});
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
    const bool ended = drain(outFd_, errFd_, result.out, result.err, deadline) && reap(pid_, result, deadline);
    if (!ended) {
        ADD_FAILURE() << "'" << command_ << "' did not end within " << deadline_
                      << " s: it was killed with its process group and whatever held its streams";
        end();
        drain(outFd_, errFd_, result.out, result.err, Clock::now() + std::chrono::seconds(5));
        reap(pid_, result, Clock::time_point::max());
    }
    outFd_.close();
    errFd_.close();
    forget(pid_);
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
                                      bool noOpener, const std::string& launcher)
{
    makeDirs(scratch);
    std::vector<std::string> words{fixture("nsexec"), scratch};
    if (!devLog.empty()) words.insert(words.end(), {"--devlog", devLog});
    if (!opener.empty()) words.insert(words.end(), {"--opener", opener});
    if (noOpener) words.push_back("--no-opener");
    if (!launcher.empty()) words.insert(words.end(), {"--launcher", launcher});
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

// Ends a test that has run for TEST_DEADLINE seconds, naming it, with the processes it
// started: a test that hangs fails by itself, long before the test runner's limit.
class Watchdog : public testing::EmptyTestEventListener
{
public:
    static constexpr int TEST_DEADLINE = 240;

    void OnTestStart(const testing::TestInfo& test) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            name_ = std::string(test.test_suite_name()) + "." + test.name();
            started_ = Clock::now();
            running_ = true;
        }
        if (!thread_.joinable()) thread_ = std::thread([this] { watch(); });
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
    void OnTestProgramEnd(const testing::UnitTest&) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::seconds(1));
            if (!running_ || Clock::now() - started_ < std::chrono::seconds(TEST_DEADLINE)) continue;
            std::fprintf(stderr, "\n%s did not end within %d s: ended with the processes it started\n", name_.c_str(),
                         TEST_DEADLINE);
            std::lock_guard<std::mutex> children(childrenMutex);
            for (const auto& [pid, group] : liveChildren) kill(group ? -pid : pid, SIGKILL);
            _exit(1);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    std::string name_;
    Clock::time_point started_;
    bool running_ = false;
    bool stop_ = false;
};

// Test programs link the support library for its helpers; the recorder and the watchdog
// come with them.
const bool LISTENERS = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new SkipRecorder);
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog);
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

HeldCall::HeldCall(const std::string& path, const std::string& syscall, const std::string& delay, int when)
    : HeldCall(std::vector<std::string>{path}, syscall, delay, when)
{
}

HeldCall::HeldCall(std::vector<std::string> paths, const std::string& syscall, const std::string& delay, int when)
    : paths_(std::move(paths)), syscall_(syscall), delay_(delay), when_(when)
{
}

std::vector<std::string> HeldCall::words(const std::vector<std::string>& argv) const
{
    std::vector<std::string> words{"/usr/bin/strace", "-DD", "-o", dir_ / "trace"};
    bool ownPid = false;
    for (const std::string& path : paths_) {
        words.insert(words.end(), {"-P", path});
        ownPid = ownPid || contains(path, "{pid}");
    }
    words.insert(words.end(), {"-e", "trace=" + syscall_, "-e",
                               "inject=" + syscall_ + ":" + delay_ + ":when=" + std::to_string(when_)});
    if (ownPid) {
        // strace -DD keeps the program in the shell's process, so the shell's $$ is its pid.
        const auto quoted = [](const std::string& word) {
            std::string text = "'";
            for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return text + "'";
        };
        std::string script = "exec";
        for (const std::string& word : words) {
            std::string shell;
            size_t from = 0;
            for (size_t at; (at = word.find("{pid}", from)) != std::string::npos; from = at + 5) {
                shell += quoted(word.substr(from, at - from)) + "\"$$\"";
            }
            script += " " + shell + quoted(word.substr(from));
        }
        words = {"/bin/sh", "-c", script + " \"$@\"", "sh"};
    }
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::string HeldCall::trace() const
{
    return readFile(dir_ / "trace");
}

bool HeldCall::waitUntilInside(double seconds) const
{
    // strace writes a call's line before it holds the program: on entering the call for a
    // delay before it (the line's first half), on leaving it for a delay after it (the whole
    // line, marked "(DELAYED)"). The program stays stopped until the delay has passed.
    const bool afterTheCall = delay_.rfind("delay_exit", 0) == 0;
    bool inside = false;
    waitUntil(
        [&] {
            int calls = 0;
            const auto isHeldCall = [&](const std::string& line) {
                for (size_t from = 0;;) {
                    const size_t comma = syscall_.find(',', from);
                    if (line.rfind(syscall_.substr(from, comma - from) + "(", 0) == 0) return true;
                    if (comma == std::string::npos) return false;
                    from = comma + 1;
                }
            };
            for (const std::string& line : splitLines(trace())) {
                if (contains(line, "+++ exited") || contains(line, "+++ killed")) return true;
                if (!isHeldCall(line) || ++calls < when_) continue;
                inside = !afterTheCall || contains(line, "(DELAYED)");
                return inside;
            }
            return false;
        },
        seconds);
    return inside;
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
        if (readProcFile("/proc/" + name + "/cmdline").find(text) != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

} // namespace qtest
