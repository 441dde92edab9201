/*
 * Answers questions about a folder path and makes or removes the folder, leaving the file system
 * work to CFileAccess. The longest part, readiness, climbs from the path towards "/" until it
 * meets an entry that exists, and its answer rests on that entry.
 */
#include "EFolder.h"

#include "base/sys/CFileAccess.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

bool EFolder::exists() const
{
    return CFileAccess::isFolder(*this);
}

CResult<void> EFolder::create() const
{
    if (!CFileAccess::createFolders(*this)) return CResultFailure{0, ""};
    return {};
}

EFolder::Readiness EFolder::readiness() const
{
    Readiness answer;
    // Both names refer into the answer, so each return carries their last values; for MAKEABLE,
    // entry is the existing folder above.
    std::string& entry = answer.entry;
    std::string& why = answer.why;
    const auto blocked = [&answer] {
        answer.state = BLOCKED;
        return answer;
    };
    // Trailing slashes go first, so that each cut at the last slash removes a whole name: "/a/b//"
    // starts as "/a/b".
    std::string path(*this);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    bool missing = false;
    for (;;) {
        entry = path;
        const CFileAccess::Presence found = CFileAccess::presence(path, false);
        if (found.present()) {
            // The first look did not follow links; this one does, so a dangling link blocks
            // instead of counting as missing.
            const CFileAccess::Presence named = CFileAccess::presence(path, true);
            if (!named.present()) {
                std::string target;
                CFileAccess::readLink(path, target);
                why = "a symbolic link to " + target + ", which "
                      + (named.absent() ? std::string("does not exist")
                                        : "cannot be reached (" + std::string(std::strerror(named.error)) + ")");
                return blocked();
            }
            if (!S_ISDIR(named.status.st_mode)) {
                why = "not a folder";
                return blocked();
            }
            int error = 0;
            if (!CFileAccess::mayWriteIn(path, error)) {
                why = CANNOT_BE_WRITTEN + std::string(std::strerror(error)) + ")";
                return blocked();
            }
            if (CFileAccess::onReadOnlySystem(path)) {
                why = READ_ONLY;
                return blocked();
            }
            answer.state = missing ? MAKEABLE : READY;
            return answer;
        }
        // Missing, or below an entry that is no folder: the entry above tells.
        const size_t slash = path.rfind('/');
        // Without a slash, or with the only one in front ("/x"), there is no further step up, so
        // the climb ends blocked.
        if (!found.absent() || slash == npos || slash == 0) {
            why = std::strerror(found.error);
            return blocked();
        }
        // For "/a/b/c" with only "/a" present, two steps up lead to "/a", and a usable "/a" gives
        // MAKEABLE.
        missing = true;
        path.erase(slash);
    }
}

CResult<void> EFolder::deleteFolder() const
{
    if (empty()) return CResultFailure{ENOENT, ""};
    // Only a path with nothing at all there counts as done, so that a folder, or a link or
    // file planted in its place, is never reported as removed; a link is never followed.
    const CFileAccess::Presence found = CFileAccess::presence(*this, false);
    if (found.absent()) return {};
    if (found.unknown()) return CResultFailure{found.error, ""};
    if (!CFileAccess::removeEmptyFolder(*this)) return CResultFailure{0, ""};
    return {};
}

XString EFolder::current()
{
    std::string folder;
    return CFileAccess::currentFolder(folder) ? XString(folder) : XString();
}
