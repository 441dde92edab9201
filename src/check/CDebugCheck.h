#pragma once

#include "CCheckContext.h"

#include <cstddef>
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
    // does; `fix` the remedy. Empty when the logs can be written.
    std::string logFolderFault(std::string& fix) const;

    CCheckContext& context_;
};
