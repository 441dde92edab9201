#include "EFolder.h"

#include "base/sys/CFileAccess.h"

#include <cstring>
#include <sys/stat.h>

bool EFolder::exists() const
{
    return CFileAccess::isFolder(*this);
}

bool EFolder::create() const
{
    return CFileAccess::createFolders(*this);
}

EFolder::Readiness EFolder::readiness(std::string& entry, std::string& why) const
{
    std::string path(*this);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    bool missing = false;
    for (;;) {
        entry = path;
        const CFileAccess::Presence found = CFileAccess::presence(path, false);
        if (found.present()) {
            const CFileAccess::Presence named = CFileAccess::presence(path, true);
            if (!named.present()) {
                std::string target;
                CFileAccess::readLink(path, target);
                why = "a symbolic link to " + target + ", which "
                      + (named.absent() ? std::string("does not exist")
                                        : "cannot be reached (" + std::string(std::strerror(named.error)) + ")");
                return BLOCKED;
            }
            if (!S_ISDIR(named.status.st_mode)) {
                why = "not a folder";
                return BLOCKED;
            }
            int error = 0;
            if (!CFileAccess::mayWriteIn(path, error)) {
                why = CANNOT_BE_WRITTEN + std::string(std::strerror(error)) + ")";
                return BLOCKED;
            }
            if (CFileAccess::onReadOnlySystem(path)) {
                why = READ_ONLY;
                return BLOCKED;
            }
            return missing ? MAKEABLE : READY;
        }
        // Missing, or below an entry that is no folder: the entry above tells.
        const size_t slash = path.rfind('/');
        if (!found.absent() || slash == npos || slash == 0) {
            why = std::strerror(found.error);
            return BLOCKED;
        }
        missing = true;
        path.erase(slash);
    }
}

bool EFolder::deleteFolder() const
{
    if (empty()) return false;
    // Only a path with nothing at all there counts as done, so that a folder, or a link or
    // file planted in its place, is never reported as removed; a link is never followed.
    const CFileAccess::Presence found = CFileAccess::presence(*this, false);
    if (!found.present()) return found.absent();
    return CFileAccess::removeEmptyFolder(*this);
}

XString EFolder::current()
{
    std::string folder;
    return CFileAccess::currentFolder(folder) ? XString(folder) : XString();
}
