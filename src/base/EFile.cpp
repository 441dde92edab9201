#include "EFile.h"

#include "CCommand.h"
#include "EException.h"
#include "EProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const EFile::DESKTOP_OPENER = "/usr/bin/xdg-open";

namespace {

// Runs `job` in a child that nobody waits for; the child ends without running
// exit handlers or flushing the parent's buffers. Gives the child's pid or "0".
template <typename Job> XString runInBackground(Job job)
{
    const pid_t child = fork();
    if (child < 0) return XString("0");
    if (child == 0) {
        job();
        _exit(0);
    }
    return XString(std::to_string(child));
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool copyBytes(int from, int to)
{
    char buffer[128 * 1024];
    for (;;) {
        const ssize_t got = read(from, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        if (!writeAll(to, buffer, static_cast<size_t>(got))) return false;
    }
}

// Creates a new file beside `target`. Mode 0666 less the umask: the file that takes
// the target's place must be readable by the host product's other users.
int createSibling(const std::string& target, std::string& name)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-"
               + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

} // namespace

bool EFile::exists() const
{
    struct stat status;
    return stat(c_str(), &status) == 0;
}

bool EFile::deleteFile() const
{
    return unlink(c_str()) == 0;
}

bool EFile::getFileSize(std::uint64_t& size) const
{
    struct stat status;
    if (stat(c_str(), &status) != 0) return false;
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

XString EFile::getCreationDate() const
{
    struct stat status;
    if (stat(c_str(), &status) != 0) {
        EException::writeSystemLog("Impossibile leggere gli attributi del file '" + *this + "'!");
        return XString();
    }
    struct tm local;
    localtime_r(&status.st_mtime, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
    return XString(buffer);
}

bool EFile::setTempFileName()
{
    const std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d%m%Y%H%M%S", &local);
    assign("/tmp/" + EProcess() + "-" + stamp + std::to_string(std::rand()) + ".tmp");
    return true;
}

XString EFile::run(const XString& args, bool wait, bool, int)
{
    const std::string commandLine = shellQuote(*this) + " " + args;
    const auto job = [&commandLine] { return CCommand::run("/bin/sh", {"-c", commandLine}, -1, true); };
    if (!wait) return runInBackground(job);
    return XString(job() ? "1" : "0");
}

bool EFile::run(const XString& args, bool wait, bool hidden)
{
    return run(args, wait, hidden, 0) != "0";
}

bool EFile::run(bool wait)
{
    // The opener is started without a shell: the document is its one argument, unchanged.
    const EFile opener(DESKTOP_OPENER);
    if (!opener.exists()) return false;
    const std::string document(*this);
    const auto job = [&document] { return CCommand::run(DESKTOP_OPENER, {document}, -1, true); };
    if (!wait) return runInBackground(job) != "0";
    return job();
}

XString EFile::getVersionFile() const
{
    return *this == EProcess().getProcessFullPath() ? XString("1.0.0.33") : XString("0.0.0.0");
}

XString EFile::getShortPath() const
{
    return *this;
}

XString EFile::getUnparsedFileName() const
{
    return *this;
}

XString EFile::getFileName() const
{
    const size_type slash = rfind('/');
    if (slash == npos || slash + 1 == size()) return *this;
    return substr(slash + 1);
}

XString EFile::getFolder() const
{
    const size_type slash = rfind('/');
    if (slash == npos) return XString();
    return substr(0, slash);
}

XString EFile::getExtension() const
{
    const size_type dot = rfind('.');
    if (dot == npos) return XString();
    const size_type slash = rfind('/');
    if (slash != npos && dot < slash) return XString();
    if (size() - dot - 1 < 2) return XString();
    return substr(dot + 1);
}

bool EFile::copyFileTo(const std::string& target, bool) const
{
    const int source = open(c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) return false;
    std::string temporary;
    const int output = createSibling(target, temporary);
    if (output < 0) {
        close(source);
        return false;
    }
    bool ok = copyBytes(source, output);
    close(source);
    ok = (close(output) == 0) && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

bool EFile::copyFileTo(const char* target, bool overwrite) const
{
    return copyFileTo(std::string(target), overwrite);
}

XString EFile::shellQuote(const std::string& word)
{
    XString quoted("'");
    for (const char c : word) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    quoted += "'";
    return quoted;
}
