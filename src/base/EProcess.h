#pragma once

#include "XString.h"

#include <cstdint>

// An operating-system process named by its id (decimal text). Every query runs
// the process-status tool `ps` for one field and reads what it prints.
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

    XString getProcessCommandLine(std::uint32_t pid) const;
    XString getProcessCommandLine() const;
    // The first word of the command line: the executable as the process was started.
    XString getProcessFullPath(std::uint32_t pid) const;
    XString getProcessFullPath() const;
    // "%d/%m/%Y %H:%M:%S", or empty when the start cannot be learnt.
    XString getStartTime() const;
    // Whole seconds since the start of the process; 0 when unknown.
    std::uint64_t howMuchTimeIsAlive() const;
    bool isAlive() const;
    // SIGKILL when the process is alive; does not wait for it.
    void kill() const;

    // No look-up by name or of the parent is made: these always give 0.
    std::uint32_t getIDProcess32FromName(const std::string& name) const;
    std::uint32_t getIDProcess32FromName(const std::string& name, int n) const;
    std::uint32_t getIDParentProcess32FromPID(std::uint32_t pid) const;
    std::uint32_t getIDParentProcess32FromPID() const;

private:
    std::uint32_t id() const;
    bool readStartTime(struct tm& start) const;
    static XString readPsField(const char* prefix, std::uint32_t pid);
};
