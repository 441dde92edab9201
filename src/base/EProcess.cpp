#include "EProcess.h"

#include "CWriteAccess.h"

#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CPsFormat.h"
#include "base/sys/Fd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

const char* const PS = "ps";

// Where /proc cannot be read, `ps` itself answers, in an environment in which neither
// the caller's locale nor its terminal width can change what it prints.
const std::vector<std::string> PS_UNSET = {"COLUMNS",   "LINES",          "LANG",    "LANGUAGE",
                                           "PS_FORMAT", "PS_PERSONALITY", "CMD_ENV", "I_WANT_A_BROKEN_PS"};
const std::vector<std::string> PS_SET = {"LC_ALL=C.UTF-8"};

std::optional<XString> ownExecutablePath;

bool procReadable()
{
    static const bool readable = CFileAccess::mayRead("/proc/self/stat");
    return readable;
}

// The whole of a /proc file, which reports no size of its own; at most `limit` bytes.
bool readProcFile(const std::string& path, std::string& content, size_t limit)
{
    content.clear();
    const Fd fd = CFileAccess::openKernelFile(path);
    return fd && Fd::readAll(fd.get(), content, limit);
}

using ProcessStat = EProcess::Stat;

std::string procPath(std::uint32_t pid, const char* file)
{
    return "/proc/" + std::to_string(pid) + "/" + file;
}

// False when there is no such process, or it is a thread that does not lead its group
// (ps prints nothing for either).
bool readProcessStat(std::uint32_t pid, ProcessStat& stat)
{
    if (pid == 0) return false;
    std::string status;
    unsigned long tgid = 0;
    if (!readProcFile(procPath(pid, "status"), status, 1 << 16) || !EProcess::parseTgid(status, tgid) || tgid != pid) {
        return false;
    }
    std::string text;
    return readProcFile(procPath(pid, "stat"), text, 1 << 16) && EProcess::parseStat(text, stat);
}

// The boot time as the kernel states it in /proc/stat.
bool bootTime(std::time_t& boot)
{
    std::string text;
    return readProcFile("/proc/stat", text, 1 << 20) && EProcess::parseBootTime(text, boot);
}

// One field of one process as `ps` prints it, every line end removed.
XString askPs(const char* field, std::uint32_t pid)
{
    // The ps of PATH, as a shell would find it, and only one that trusted writers could have written.
    CWriteAccess::Verdict verdict;
    const std::optional<CJudgedProgram> ps = CWriteAccess::programInPath(PS, verdict);
    if (!ps) return XString();
    CCommand::Options options;
    options.unset = PS_UNSET;
    options.set = PS_SET;
    std::string output;
    if (!CCommand::capture(*ps, {"h", "-o", field, "-p", std::to_string(pid)}, options, output)) return XString();
    return XString(output).replace("\n", "");
}

} // namespace

EProcess::EProcess() : XString(std::to_string(static_cast<std::uint32_t>(getpid()))) {}

EProcess::EProcess(std::uint32_t pid) : XString(std::to_string(pid)) {}

std::uint32_t EProcess::id() const
{
    return static_cast<std::uint32_t>(std::strtoul(c_str(), nullptr, 10));
}

XString EProcess::getProcessCommandLine(std::uint32_t pid) const
{
    if (!procReadable()) return askPs("command", pid);
    ProcessStat stat;
    if (!readProcessStat(pid, stat)) return XString();
    std::string cmdline;
    if (!readProcFile(procPath(pid, "cmdline"), cmdline, CPsFormat::CMDLINE_LIMIT)) return XString();
    return XString(CPsFormat::command(cmdline, stat.comm, stat.state == 'Z'));
}

XString EProcess::getProcessCommandLine() const
{
    return getProcessCommandLine(id());
}

XString EProcess::firstWord(XString text)
{
    text.trim();
    if (text.empty()) return text;
    const char first = text[0];
    if (first == '"' || first == '\'') {
        // A quoted executable ends at the matching quote; the quotes are not part of the path.
        const size_type close = text.find(first, 1);
        return text.substr(1, close == npos ? npos : close - 1);
    }
    return text.substr(0, text.find(' '));
}

bool EProcess::parseStat(const std::string& text, Stat& stat)
{
    // "pid (comm) S ...": the name may hold blanks and parentheses, so it ends at the last ")".
    const size_t open = text.find('(');
    const size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open || close + 2 >= text.size()) {
        return false;
    }
    stat.comm = text.substr(open + 1, close - open - 1);
    stat.state = text[close + 2];
    // Field 22 is the start time; the state is field 3.
    const char* field = text.c_str() + close + 2;
    for (int n = 3; n < 22 && field != nullptr; ++n) {
        field = std::strchr(field, ' ');
        if (field != nullptr) ++field;
    }
    if (field == nullptr) return false;
    stat.startTicks = std::strtoull(field, nullptr, 10);
    return true;
}

bool EProcess::parseTgid(const std::string& status, unsigned long& tgid)
{
    const size_t at = status.find("\nTgid:");
    if (at == std::string::npos) return false;
    tgid = std::strtoul(status.c_str() + at + 6, nullptr, 10);
    return true;
}

bool EProcess::parseBootTime(const std::string& text, std::time_t& boot)
{
    const size_t at = text.find("\nbtime ");
    if (at == std::string::npos) return false;
    boot = static_cast<std::time_t>(std::strtoll(text.c_str() + at + 7, nullptr, 10));
    return true;
}

XString EProcess::getProcessFullPath(std::uint32_t pid) const
{
    return firstWord(getProcessCommandLine(pid));
}

XString EProcess::getProcessFullPath() const
{
    return getProcessFullPath(id());
}

bool EProcess::startTime(std::time_t& start) const
{
    if (!procReadable()) {
        const XString text = askPs("lstart", id());
        if (text.size() < 24) return false;
        struct tm when = {};
        // ps prints the start time as ctime() does, whatever the locale.
        if (strptime(text.c_str() + text.find_first_not_of(' '), "%a %b %d %H:%M:%S %Y", &when) == nullptr) {
            return false;
        }
        when.tm_isdst = -1;
        start = std::mktime(&when);
        return start != static_cast<std::time_t>(-1);
    }
    ProcessStat stat;
    std::time_t boot = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (!readProcessStat(id(), stat) || !bootTime(boot) || ticks <= 0) return false;
    start = boot + static_cast<std::time_t>(stat.startTicks / static_cast<unsigned long long>(ticks));
    return true;
}

XString EProcess::getStartTime() const
{
    std::time_t start = 0;
    if (!startTime(start)) return XString();
    struct tm local;
    localtime_r(&start, &local);
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &local);
    return XString(buffer, length);
}

std::uint64_t EProcess::howMuchTimeIsAlive() const
{
    std::time_t start = 0;
    if (!startTime(start)) return 0;
    const double seconds = std::difftime(std::time(nullptr), start);
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

bool EProcess::isAlive() const
{
    if (empty()) return false;
    if (!procReadable()) return askPs("pid", id()).find(*this) != npos;
    ProcessStat stat;
    return readProcessStat(id(), stat);
}

void EProcess::kill() const
{
    if (isAlive()) CCommand::endProcess(static_cast<pid_t>(id()));
}

XString EProcess::ownExecutable()
{
    if (ownExecutablePath) return *ownExecutablePath;
    return EProcess().getProcessFullPath();
}

void EProcess::setOwnExecutable(const std::string& path)
{
    ownExecutablePath = XString(path);
}

std::uint32_t EProcess::getIDProcess32FromName(const std::string&) const
{
    return 0;
}
std::uint32_t EProcess::getIDProcess32FromName(const std::string&, int) const
{
    return 0;
}
std::uint32_t EProcess::getIDParentProcess32FromPID(std::uint32_t) const
{
    return 0;
}
std::uint32_t EProcess::getIDParentProcess32FromPID() const
{
    return 0;
}
