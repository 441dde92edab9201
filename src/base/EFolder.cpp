#include "EFolder.h"

#include "base/sys/CFileAccess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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
        struct stat status;
        if (CFileAccess::status(path, status, false)) {
            if (!CFileAccess::status(path, status, true)) {
                why = "a symbolic link to nothing (" + std::string(std::strerror(errno)) + ")";
                return BLOCKED;
            }
            if (!S_ISDIR(status.st_mode)) {
                why = "not a folder";
                return BLOCKED;
            }
            if (faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
                why = "cannot be written (" + std::string(std::strerror(errno)) + ")";
                return BLOCKED;
            }
            struct statvfs system;
            if (statvfs(path.c_str(), &system) == 0 && (system.f_flag & ST_RDONLY) != 0) {
                why = "on a read-only file system";
                return BLOCKED;
            }
            return missing ? MAKEABLE : READY;
        }
        // Missing, or below an entry that is no folder: the entry above tells.
        const size_t slash = path.rfind('/');
        if ((errno != ENOENT && errno != ENOTDIR) || slash == npos || slash == 0) {
            why = std::strerror(errno);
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
    if (!found.present()) {
        errno = found.error;
        return found.absent();
    }
    return CFileAccess::removeEmptyFolder(*this);
}

XString EFolder::current()
{
    std::string folder(4096, '\0');
    while (getcwd(folder.data(), folder.size()) == nullptr) {
        if (errno != ERANGE) return XString();
        folder.resize(folder.size() * 2);
    }
    folder.resize(folder.find('\0'));
    return XString(folder);
}
