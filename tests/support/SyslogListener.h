#pragma once

// The system log of a test: a listener of its own, seen at /dev/log by the programs the test
// runs in a private mount namespace.

#include "Files.h"

#include <chrono>
#include <string>
#include <vector>

namespace qtest {

// One entry read from the system-log socket.
struct SyslogEntry
{
    int priority = -1;
    std::string ident;
    std::string message;
    std::string raw;
};

// Listens as a real system-log daemon would, on a socket of its own; the programs of a test
// see it at /dev/log in a private mount namespace (PrivatePaths), so the machine's log and
// a running daemon are never touched.
class SyslogListener
{
public:
    SyslogListener();
    ~SyslogListener();
    const std::string& socketPath() const { return path_; }
    // Entries received within the time-out.
    std::vector<SyslogEntry> receive(std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

private:
    TempDir dir_;
    std::string path_;
    int fd_ = -1;
};

// The words that run a program in a private mount namespace in which /dev/log is
// `devLog` (when not empty), /usr/bin/xdg-open is `opener` (when not empty; absent
// when `noOpener`) and /usr/bin/quorvane is `launcher` (when not empty); `scratch` is an
// empty folder for the namespace's own files.
std::vector<std::string> privatePaths(const std::string& scratch, const std::string& devLog,
                                      const std::string& opener = std::string(), bool noOpener = false,
                                      const std::string& launcher = std::string());

} // namespace qtest
