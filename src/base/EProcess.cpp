#include "EProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

const char* const PS_COMMAND = "ps h -o command -p ";
const char* const PS_START = "ps h -o lstart -p ";
const char* const PS_PID = "ps h -o pid -p ";

} // namespace

EProcess::EProcess() : XString(std::to_string(static_cast<std::uint32_t>(getpid()))) {}

EProcess::EProcess(std::uint32_t pid) : XString(std::to_string(pid)) {}

std::uint32_t EProcess::id() const
{
    return static_cast<std::uint32_t>(std::strtoul(c_str(), nullptr, 10));
}

XString EProcess::readPsField(const char* prefix, std::uint32_t pid)
{
    // The command is built from the number, never from caller text.
    const std::string command = prefix + std::to_string(pid);
    XString collected;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return collected;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) collected += buffer;
    pclose(pipe);
    return collected.replace("\n", "");
}

XString EProcess::getProcessCommandLine(std::uint32_t pid) const
{
    return readPsField(PS_COMMAND, pid);
}

XString EProcess::getProcessCommandLine() const
{
    return getProcessCommandLine(id());
}

XString EProcess::getProcessFullPath(std::uint32_t pid) const
{
    XString text = readPsField(PS_COMMAND, pid);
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

XString EProcess::getProcessFullPath() const
{
    return getProcessFullPath(id());
}

bool EProcess::readStartTime(struct tm& start) const
{
    const XString text = readPsField(PS_START, id());
    if (text.size() < 24) return false;
    start = {};
    const size_type first = text.find_first_not_of(' ');
    // ps prints the start time in the locale's date-and-time form; the program runs in the C locale.
    return strptime(text.c_str() + first, "%Ec", &start) != nullptr;
}

XString EProcess::getStartTime() const
{
    struct tm start;
    if (!readStartTime(start)) return XString();
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%d/%m/%Y %H:%M:%S", &start);
    return XString(buffer);
}

std::uint64_t EProcess::howMuchTimeIsAlive() const
{
    struct tm start;
    if (!readStartTime(start)) return 0;
    start.tm_isdst = -1;
    const std::time_t started = std::mktime(&start);
    const double seconds = std::difftime(std::time(nullptr), started);
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

bool EProcess::isAlive() const
{
    if (empty()) return false;
    return readPsField(PS_PID, id()).find(*this) != npos;
}

void EProcess::kill() const
{
    if (isAlive()) ::kill(static_cast<pid_t>(id()), SIGKILL);
}

std::uint32_t EProcess::getIDProcess32FromName(const std::string&) const { return 0; }
std::uint32_t EProcess::getIDProcess32FromName(const std::string&, int) const { return 0; }
std::uint32_t EProcess::getIDParentProcess32FromPID(std::uint32_t) const { return 0; }
std::uint32_t EProcess::getIDParentProcess32FromPID() const { return 0; }
