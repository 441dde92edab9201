#include "EFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

bool EFolder::exists() const
{
    DIR* dir = opendir(c_str());
    if (dir == nullptr) return false;
    closedir(dir);
    return true;
}

bool EFolder::create() const
{
    std::string path(*this);
    std::vector<std::string> pending;
    for (;;) {
        if (path.size() <= 1) return false;
        if (mkdir(path.c_str(), 0775) == 0 || errno == EEXIST) break;
        if (path.back() == '/') path.pop_back();
        pending.push_back(path);
        const size_type slash = path.rfind('/');
        if (slash == npos) return false;
        path.erase(slash);
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        if (mkdir(it->c_str(), 0775) != 0 && errno != EEXIST) return false;
    }
    return true;
}

EFolder::Readiness EFolder::readiness(std::string& entry, std::string& why) const
{
    std::string path(*this);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    bool missing = false;
    for (;;) {
        entry = path;
        struct stat status;
        if (lstat(path.c_str(), &status) == 0) {
            if (stat(path.c_str(), &status) != 0) {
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
    // A folder that cannot be listed is still a folder: only a path with no folder at all
    // counts as done, so that a folder left in place is never reported as removed.
    struct stat status;
    if (stat(c_str(), &status) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISDIR(status.st_mode)) return true;
    return rmdir(c_str()) == 0;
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
