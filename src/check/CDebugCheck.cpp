/*
 * Judges whether runs can write a debug log, and sums up the logs that lie in the log folder. The
 * marker's check joins two facts, whether the marker exists and what logFolderFault says of the
 * folder, into a single finding. The count of the logs does not use that answer: it lists the
 * folder itself. Both put their findings into the shared context and remove nothing.
 */
#include "CDebugCheck.h"

#include "base/CEventLog.h"
#include "base/sys/CFileAccess.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

using enum CFindings::Verdict;

namespace {

// Below a million bytes the size is rounded up to whole kB, so 1 byte shows as "1 kB" and only an
// empty total as "0 kB". From there on it is rounded to the nearest tenth of a MB: 1250000 bytes
// give 13 tenths, "1.3 MB".
std::string bytesText(unsigned long long bytes)
{
    if (bytes < 1000ULL * 1000) return std::to_string((bytes + 999) / 1000) + " kB";
    const unsigned long long tenths = (bytes + 50ULL * 1000) / (100ULL * 1000);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

// What a run does with its debug log when its file cannot be opened.
const char* const TO_STANDARD_OUTPUT =
    "fails to open its log (\"Impossibile aprire il file di log /tmp/quorvane-{pid}.log\") and writes the whole log "
    "to standard output instead, which a host that keeps no output loses";

} // namespace

// The texts returned follow the folder's name in a sentence, so `what` starts with a verb and
// `fix` is a bare instruction to which the caller adds its own ending.
std::optional<CDebugCheck::LogFolderFault> CDebugCheck::logFolderFault() const
{
    const EFolder folder(CEventLog::FOLDER);
    const EFolder::Readiness ready = folder.readiness();
    const std::string& entry = ready.entry;
    const std::string& why = ready.why;
    if (ready.blocked()) {
        // A read-only file system is recognised by the reason given or by asking about the entry,
        // because no chmod helps there and the remedy differs.
        const bool readOnly = why == EFolder::READ_ONLY || CFileAccess::onReadOnlySystem(entry);
        const std::string fix = readOnly ? "mount it read-write"
                                         : "give it back the mode of every user's temporary folder (chmod 1777 /tmp)";
        // The first case that matches words the reason. One that starts with "not " or "a " needs
        // "is " before it, a "cannot be written" on a read-only system stands as it is, and what
        // matches nothing goes in brackets. Of `unwritable` only the facts are used: its fix is
        // for a folder of the user or a group, not for a shared temporary folder.
        const std::string facts =
            why.rfind(EFolder::CANNOT_BE_WRITTEN, 0) == 0 && !readOnly ? CCheckContext::unwritable(entry, why).facts
            : why == EFolder::READ_ONLY || why.rfind("not ", 0) == 0 || why.rfind("a ", 0) == 0 ? "is " + why
            : why.rfind(EFolder::CANNOT_BE_WRITTEN, 0) == 0                                     ? why
                                                            : "cannot be used (" + why + ")";
        return LogFolderFault{facts + ": each run " + TO_STANDARD_OUTPUT, fix};
    }
    CFileAccess::Space room;
    // Space that cannot be measured is not reported as a fault.
    if (!CFileAccess::spaceLeft(folder, room)) return std::nullopt;
    // Asked before the free bytes, as both can run out together: without a free file the log
    // cannot even be created, while on a full disk it is opened and stays empty or is cut short.
    if (room.noFileLeft) {
        return LogFolderFault{"has no free file left: each run " + std::string(TO_STANDARD_OUTPUT),
                              "remove files from it"};
    }
    if (room.bytes == 0) {
        return LogFolderFault{"is full: each run opens its log but cannot write in it, so the log stays empty or "
                              "stops where the space ran out, and the Java output copied into it is lost",
                              "free space in it"};
    }
    return std::nullopt;
}

// A usable folder gives OK with or without the marker. With a faulty folder the verdict depends on
// the marker: FAIL when it is there, since runs are then meant to log, and WARN when it is absent,
// since the fault shows only once logging is turned on.
void CDebugCheck::checkDebugMarker()
{
    const EFile marker = CTreeLayout::debugMarker(context_.executable());
    const bool present = marker.exists();
    const std::optional<LogFolderFault> folderFault = logFolderFault();
    const std::string fault = folderFault ? folderFault->what : std::string();
    const std::string fix = folderFault ? folderFault->fix : std::string();
    if (!folderFault) {
        context_.add(OK, "debug marker", marker,
                     present ? "present: every run writes /tmp/quorvane-{pid}.log"
                             : "absent: runs write no debug log (create this file to turn it on)");
    } else if (present) {
        // The finding's path is the folder, where the fault lies, so the marker is named in the
        // detail.
        context_.add(FAIL, "debug marker", CEventLog::FOLDER,
                     "the marker " + marker + " is there, and this folder " + fault + "; " + fix
                         + ", or remove the marker");
    } else {
        context_.add(WARN, "debug marker", marker,
                     "absent: runs write no debug log, and with this file they would write none either: "
                         + std::string(CEventLog::FOLDER) + " " + fault + "; " + fix + " first");
    }
}

void CDebugCheck::checkDebugLogs()
{
    // Names are appended to this without a separator, so the constant has to end with a slash.
    const std::string folder = CEventLog::FOLDER;
    std::vector<std::string> names;
    int error = 0;
    if (!CFileAccess::listFolder(folder, names, error)) {
        context_.add(WARN, "debug logs", folder,
                     std::string("cannot be listed (") + std::strerror(error) + "): the debug logs are not counted");
        return;
    }
    size_t count = 0;
    unsigned long long total = 0;
    std::string newest;
    struct timespec newestTime = {0, 0};
    for (const std::string& name : names) {
        // The prefix has 9 characters and the ending 4, so 14 asks for at least one character
        // between them: "quorvane-1.log" counts, "quorvane-.log" does not.
        if (name.rfind("quorvane-", 0) != 0 || name.size() < 14 || name.compare(name.size() - 4, 4, ".log") != 0) {
            continue;
        }
        // This check's own log tells nothing of the runs.
        if (fileLog.fileLogActive && folder + name == fileLog.logFileName) continue;
        struct stat status;
        // One that went meanwhile is not counted; nor what is no file.
        if (!CFileAccess::status(folder + name, status, false) || !S_ISREG(status.st_mode)) continue;
        ++count;
        total += static_cast<unsigned long long>(status.st_size);
        // The first file counted is taken whatever its time. After that only a strictly later time
        // replaces it, compared down to the nanosecond, so among equal times the one listed first
        // stays.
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
    // Either limit is enough, and it has to be passed: 1000 files are still OK, 1001 are a
    // warning.
    if (count > DEBUG_LOGS_WARN_FILES || total > DEBUG_LOGS_WARN_BYTES) {
        context_.add(WARN, "debug logs", folder,
                     found
                         + ": they stay until removed (nothing ages /tmp before a reboot); remove those older than a "
                           "day with: find /tmp -maxdepth 1 -name 'quorvane-*.log' -mtime +0 -delete");
    } else {
        context_.add(OK, "debug logs", folder, found);
    }
}
