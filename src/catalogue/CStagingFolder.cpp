/*
 * Locates one year's staging folder and clears what interrupted launchers left in it. Run folders
 * are judged by age and removed only when empty, while temporary copies are judged by age or by a
 * dead owner process. Finding copies is kept apart from removing them, so leftovers changes
 * nothing on disk. checkJClass runs the removal before it copies any JAR.
 */
#include "CStagingFolder.h"

#include "base/CEventLog.h"
#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"

#include <cstdint>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

CStagingFolder::CStagingFolder(const CTreeLayout& layout, const std::string& year)
    : layout_(layout), year_(year), path_(layout.stagingFolder(year))
{
}

EFolder CStagingFolder::runFolder(const std::string& pid) const
{
    return layout_.runFolder(year_, pid);
}

bool CStagingFolder::make() const
{
    return path_.exists() || path_.create();
}

void CStagingFolder::removeAbandonedRunFolders(const std::string& own) const
{
    // Their names carry no pid namespace, so age is the only safe test; rmdir leaves any
    // folder that still holds something.
    std::vector<std::string> names;
    CFileAccess::listFolder(path_, names);
    const std::time_t now = std::time(nullptr);
    for (const std::string& name : names) {
        if (name == own || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string path = path_ + name;
        struct stat status;
        if (!CFileAccess::status(path, status, false) || !S_ISDIR(status.st_mode)) continue;
        // The limit itself is kept: 3600 seconds unchanged stays, 3601 goes. A time in the future
        // gives a negative age and stays too.
        if (now - status.st_mtime <= ABANDONED_AFTER) continue;
        if (CFileAccess::removeEmptyFolder(path)) {
            fileLog << "Rimossa la cartella di lavoro '" + path + "/' di un'esecuzione interrotta.\n";
        }
    }
}

std::vector<std::string> CStagingFolder::leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    std::vector<std::string> names;
    // A listing cut short still gives the names read so far, and these are judged; only a failure
    // without names ends here.
    if (!CFileAccess::listFolder(folder, names) && names.empty()) return found;
    const std::time_t now = std::time(nullptr);
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : names) {
        pid_t pid = 0;
        std::uint64_t space = 0;
        if (!CFileCopy::isCopyName(name, pid, space)) continue;
        const std::string path = base + name;
        struct stat status;
        if (!CFileAccess::status(path, status, false) || !S_ISREG(status.st_mode)) continue;
        const bool abandoned = now - status.st_mtime > ABANDONED_AFTER;
        // A pid means something only in its own namespace; another user's copy, one whose
        // name tells no namespace, and any copy when /proc tells none are judged by age alone.
        const bool comparable = space != 0 && space == CFileCopy::pidNamespace() && status.st_uid == geteuid();
        // The pid is looked up only when comparable. This process's own copy may still be in
        // progress, so only its age can condemn it.
        const bool knownDead = comparable && pid != getpid() && CCommand::isGone(pid);
        if (!abandoned && !knownDead) continue;
        found.push_back(path);
    }
    return found;
}

std::vector<std::string> CStagingFolder::removeLeftovers(const std::string& folder)
{
    std::vector<std::string> removed;
    for (const std::string& path : leftovers(folder)) {
        // A copy that cannot be removed is left out of the result, so the caller logs only real
        // removals.
        if (CFileAccess::removeFile(path)) removed.push_back(path);
    }
    return removed;
}
