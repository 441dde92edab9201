#include "CProtectedFiles.h"

#include <sys/stat.h>

void CProtectedFiles::protect(const std::string& path)
{
    if (path.empty()) return;
    Entry entry;
    entry.path = path;
    struct stat status;
    if (lstat(path.c_str(), &status) == 0) {
        entry.known = true;
        entry.device = status.st_dev;
        entry.inode = status.st_ino;
    }
    files_.push_back(entry);
}

bool CProtectedFiles::matches(const std::string& path, const struct stat* status) const
{
    for (const Entry& entry : files_) {
        if (entry.path == path) return true;
        if (status != nullptr && entry.known && entry.device == status->st_dev && entry.inode == status->st_ino) {
            return true;
        }
    }
    return false;
}

bool CProtectedFiles::isProtected(const std::string& path) const
{
    struct stat status;
    return matches(path, lstat(path.c_str(), &status) == 0 ? &status : nullptr);
}

bool CProtectedFiles::remove(const EFile& file) const
{
    struct stat status;
    // Nothing there: nothing to remove, and nothing to compare.
    if (lstat(file.c_str(), &status) != 0) return false;
    return !matches(file, &status) && file.deleteFile();
}
