#pragma once

#include "CCheckContext.h"

#include <cstddef>
#include <optional>
#include <string>

// The debug log: whether the marker beside the executable turns it on and the runs can write
// their logs in /tmp, and how many debug logs of the runs lie there (this check's own left
// out), how big they are together, and the newest one.
class CDebugCheck
{
public:
    explicit CDebugCheck(CCheckContext& context) : context_(context) {}

    void checkDebugMarker();
    void checkDebugLogs();

    // Past these, the debug logs in /tmp are a warning.
    static constexpr size_t DEBUG_LOGS_WARN_FILES = 1000;
    static constexpr unsigned long long DEBUG_LOGS_WARN_BYTES = 100ULL * 1000 * 1000;

private:
    // Why the user of the runs could not write a debug log in /tmp, with what each run then
    // does, and the remedy. None when the logs can be written.
    struct LogFolderFault
    {
        std::string what;
        std::string fix;
    };
    std::optional<LogFolderFault> logFolderFault() const;

    CCheckContext& context_;
};
