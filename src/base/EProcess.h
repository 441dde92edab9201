#pragma once

#include "XString.h"

#include <cstdint>
#include <ctime>

// An operating-system process named by its id (decimal text). The queries answer
// what the process-status tool would print for one field of the process
// (`ps h -o command|lstart|pid -p PID`): read from /proc, or from `ps` itself
// where /proc cannot be read.
class EProcess : public XString
{
public:
    // The running process.
    EProcess();
    explicit EProcess(std::uint32_t pid);
    ~EProcess() override = default;

    EProcess(const EProcess&) = default;
    EProcess(EProcess&&) = default;
    EProcess& operator=(const EProcess&) = default;
    EProcess& operator=(EProcess&&) = default;

    // The command line as `ps h -o command -p PID` prints it, without the line end.
    XString getProcessCommandLine(std::uint32_t pid) const;
    XString getProcessCommandLine() const;
    // The first word of the command line: the executable as the process was started.
    XString getProcessFullPath(std::uint32_t pid) const;
    XString getProcessFullPath() const;
    // "%d/%m/%Y %H:%M:%S", or empty when the start cannot be learnt.
    XString getStartTime() const;
    // Whole seconds since the start of the process; 0 when unknown.
    std::uint64_t howMuchTimeIsAlive() const;
    // Whether `ps h -o pid -p PID` would print the process.
    bool isAlive() const;
    // SIGKILL when the process is alive; does not wait for it.
    void kill() const;

    // No look-up by name or of the parent is made: these always give 0.
    std::uint32_t getIDProcess32FromName(const std::string& name) const;
    std::uint32_t getIDProcess32FromName(const std::string& name, int n) const;
    std::uint32_t getIDParentProcess32FromPID(std::uint32_t pid) const;
    std::uint32_t getIDParentProcess32FromPID() const;

    // The executable of the running program as the launcher learnt it once from its own
    // start (set with setOwnExecutable); until then, the first word of its command line.
    static XString ownExecutable();
    static void setOwnExecutable(const std::string& path);

    // The first word of a command line, as getProcessFullPath takes it.
    static XString firstWord(XString commandLine);

    // What /proc/{pid}/stat tells: the name, the state and the start in clock ticks after boot.
    struct Stat
    {
        std::string comm;
        char state = '?';
        unsigned long long startTicks = 0;
    };
    // The texts of /proc, apart from their reading: the line of /proc/{pid}/stat, the Tgid
    // line of /proc/{pid}/status and the btime line of /proc/stat. False when the text
    // does not tell.
    static bool parseStat(const std::string& text, Stat& stat);
    static bool parseTgid(const std::string& status, unsigned long& tgid);
    static bool parseBootTime(const std::string& text, std::time_t& boot);

private:
    std::uint32_t id() const;
    // The start of the process in seconds since the epoch; false when unknown.
    bool startTime(std::time_t& start) const;
};
