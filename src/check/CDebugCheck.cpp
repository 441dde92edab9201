/*
 * Reports on the debug log in two independent steps: whether the marker file exists, and what the
 * logs in /tmp add up to. The second filters the folder's names, then sums sizes and tracks the
 * newest file in one loop.
 */
#include "CDebugCheck.h"

#include "base/sys/CFileAccess.h"

#include <string>
#include <sys/stat.h>
#include <vector>

using enum CFindings::Verdict;

namespace {

std::string bytesText(unsigned long long bytes)
{
    // Rounds up, so a single byte shows as "1 kB" and just an empty total as "0 kB".
    if (bytes < 1000ULL * 1000) return std::to_string((bytes + 999) / 1000) + " kB";
    // Works in tenths of a megabyte, rounded to the nearest: 1,260,000 bytes give 13 tenths, shown
    // as "1.3 MB".
    const unsigned long long tenths = (bytes + 50ULL * 1000) / (100ULL * 1000);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

} // namespace

void CDebugCheck::checkDebugMarker()
{
    const EFile marker = CTreeLayout::debugMarker(context_.executable());
    // Both states are OK, since logging is a choice and not a fault.
    context_.add(OK, "debug marker", marker,
                 marker.exists() ? "present: every run writes /tmp/quorvane-{pid}.log"
                                 : "absent: runs write no debug log (create this file to turn it on)");
}

void CDebugCheck::checkDebugLogs()
{
    const std::string folder = "/tmp/";
    std::vector<std::string> names;
    CFileAccess::listFolder(folder, names);
    size_t count = 0;
    unsigned long long total = 0;
    std::string newest;
    struct timespec newestTime = {0, 0};
    for (const std::string& name : names) {
        // "quorvane-" and ".log" take 13 characters, so a length of 14 demands at least one
        // between them.
        if (name.rfind("quorvane-", 0) != 0 || name.size() < 14 || name.compare(name.size() - 4, 4, ".log") != 0) {
            continue;
        }
        struct stat status;
        // One that went meanwhile is not counted; nor what is no file.
        if (!CFileAccess::status(folder + name, status, false) || !S_ISREG(status.st_mode)) continue;
        ++count;
        total += static_cast<unsigned long long>(status.st_size);
        // Seconds decide first and nanoseconds break a tie. The first file is taken whatever its
        // time, and of two with equal times the one listed first stays.
        if (newest.empty() || status.st_mtim.tv_sec > newestTime.tv_sec
            || (status.st_mtim.tv_sec == newestTime.tv_sec && status.st_mtim.tv_nsec > newestTime.tv_nsec)) {
            newest = name;
            newestTime = status.st_mtim;
        }
    }
    if (count == 0) {
        context_.add(OK, "debug logs", folder, "none");
        return;
    }
    const std::string found =
        CCheckContext::counted(count, "file", "files") + ", " + bytesText(total) + ", the newest " + newest;
    // Either limit is enough, and both must be exceeded: exactly 1000 files are still OK.
    if (count > DEBUG_LOGS_WARN_FILES || total > DEBUG_LOGS_WARN_BYTES) {
        context_.add(WARN, "debug logs", folder,
                     found
                         + ": they stay until removed (nothing ages /tmp before a reboot); remove those older than a "
                           "day with: find /tmp -maxdepth 1 -name 'quorvane-*.log' -mtime +0 -delete");
    } else {
        context_.add(OK, "debug logs", folder, found);
    }
}
