/*
 * Binds a datagram socket in a temporary folder and splits what programs log to it into priority,
 * name and message; it also builds the command words that make such a socket appear at /dev/log.
 * Datagrams wait in the socket until receive() collects them, so a program may log and end first.
 */
#include "SyslogListener.h"

#include "Files.h"
#include "TestSupport.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qtest {

// dir_ is declared before path_ and so is ready when path_ is built from it.
SyslogListener::SyslogListener() : path_(dir_ / "log")
{
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is left out, so the path stays terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind " + path_ + ": " + std::strerror(errno));
    }
}

SyslogListener::~SyslogListener()
{
    close(fd_);
}

std::vector<SyslogEntry> SyslogListener::receive(std::chrono::milliseconds timeout)
{
    std::vector<SyslogEntry> entries;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Worked out anew for each datagram, so steady traffic cannot stretch the time-out.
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
            // The timestamp and its space take 16 characters. "<13>Jan  1 00:00:00 app: hi" gives
            // priority 13, ident "app" and message "hi"; an entry of another shape keeps just the
            // fields found, and raw.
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

std::vector<std::string> privatePaths(const std::string& scratch, const std::string& devLog, const std::string& opener,
                                      bool noOpener, const std::string& launcher)
{
    makeDirs(scratch);
    std::vector<std::string> words{fixture("nsexec"), scratch};
    if (!devLog.empty()) words.insert(words.end(), {"--devlog", devLog});
    if (!opener.empty()) words.insert(words.end(), {"--opener", opener});
    if (noOpener) words.push_back("--no-opener");
    if (!launcher.empty()) words.insert(words.end(), {"--launcher", launcher});
    // The caller appends the program and its arguments after this.
    words.push_back("--");
    return words;
}

} // namespace qtest
