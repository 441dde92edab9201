#pragma once

#include "CCheckContext.h"

#include <cstddef>

// The debug log: whether the marker beside the executable turns it on, and how many debug
// logs lie in /tmp, how big they are together, and the newest one.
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
    CCheckContext& context_;
};
