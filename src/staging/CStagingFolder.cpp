#include "CStagingFolder.h"

#include "base/CEventLog.h"
#include "base/sys/CEntryLock.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"

#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <utility>

namespace {

bool isRunFolderName(const std::string& name, const std::string& own)
{
    return !name.empty() && name != own && name.find_first_not_of("0123456789") == std::string::npos;
}

bool isCopyName(const std::string& name)
{
    pid_t pid = 0;
    return CFileCopy::isCopyName(name, pid);
}

std::string withSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// Every entry of `folder` whose name `candidate` takes, of the kind asked, that nobody holds
// and nobody changed for ABANDONED_AFTER: `found` is called for each one while its lock is
// held, so that it can be removed before anyone else takes it.
void sweep(const std::string& folder, const std::function<bool(const std::string&)>& candidate, bool folders,
           const std::function<void(const std::string& name, const Fd& parent, const CEntryLock::Probe& probe,
                                    std::time_t age)>& found)
{
    std::vector<std::string> names;
    if (!CFileAccess::listFolder(folder, names) && names.empty()) return;
    const Fd parent = CFileAccess::openFolder(folder);
    if (!parent) return;
    for (const std::string& name : names) {
        if (!candidate(name)) continue;
        // An entry that cannot be opened (another user's private folder) is not known to be
        // abandoned, and stays.
        const CEntryLock::Probe probe = CEntryLock::probe(parent, name, folders);
        if (probe.answer != CEntryLock::Probe::FREE) continue;
        const std::time_t now = std::time(nullptr);
        if (!CStagingFolder::leftAlone(probe.status.st_mtime, now)) continue;
        found(name, parent, probe, now - probe.status.st_mtime);
    }
}

} // namespace

CStagingFolder::CStagingFolder(const CTreeLayout& layout, const std::string& year)
    : layout_(layout), year_(year), path_(layout.stagingFolder(year))
{
}

EFolder CStagingFolder::runFolder(const std::string& pid) const
{
    return layout_.runFolder(year_, pid);
}

CResult<void> CStagingFolder::make() const
{
    if (path_.exists()) return {};
    return path_.create();
}

bool CStagingFolder::leftAlone(std::time_t changed, std::time_t now)
{
    return now - changed > ABANDONED_AFTER || changed - now > ABANDONED_AFTER;
}

std::vector<CStagingFolder::Leftover> CStagingFolder::abandonedRunFolders(const std::string& own) const
{
    std::vector<Leftover> found;
    sweep(
        path_, [&own](const std::string& name) { return isRunFolderName(name, own); }, true,
        [&](const std::string& name, const Fd&, const CEntryLock::Probe&, std::time_t age) {
            std::vector<std::string> inside;
            const bool listed = CFileAccess::listFolder(path_ + name, inside);
            found.push_back(Leftover{path_ + name + "/", age, listed && inside.empty()});
        });
    return found;
}

void CStagingFolder::removeAbandonedRunFolders(const std::string& own) const
{
    // rmdir leaves any folder that still holds something.
    sweep(
        path_, [&own](const std::string& name) { return isRunFolderName(name, own); }, true,
        [&](const std::string& name, const Fd& parent, const CEntryLock::Probe& probe, std::time_t) {
            if (CEntryLock::removeProbed(parent, name, probe)) {
                fileLog << "Rimossa la cartella di lavoro '" + path_ + name + "/' di un'esecuzione interrotta.\n";
            }
        });
}

std::vector<CStagingFolder::Leftover> CStagingFolder::leftovers(const std::string& folder)
{
    std::vector<Leftover> found;
    const std::string base = withSlash(folder);
    sweep(folder, isCopyName, false,
          [&](const std::string& name, const Fd&, const CEntryLock::Probe&, std::time_t age) {
              found.push_back(Leftover{base + name, age, true});
          });
    return found;
}

std::vector<std::string> CStagingFolder::removeLeftovers(const std::string& folder)
{
    std::vector<std::string> removed;
    const std::string base = withSlash(folder);
    sweep(folder, isCopyName, false,
          [&](const std::string& name, const Fd& parent, const CEntryLock::Probe& probe, std::time_t) {
              if (CEntryLock::removeProbed(parent, name, probe)) removed.push_back(base + name);
          });
    return removed;
}
