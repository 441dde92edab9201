#include "CProtectedFiles.h"

#include "CFileAccess.h"

#include <sys/stat.h>

void CProtectedFiles::Identity::learn(const std::string& path, bool follow)
{
    struct stat status;
    if (!CFileAccess::status(path, status, follow)) return;
    known = true;
    device = status.st_dev;
    inode = status.st_ino;
}

bool CProtectedFiles::Identity::is(const struct stat& status) const
{
    return known && device == status.st_dev && inode == status.st_ino;
}

void CProtectedFiles::protect(const std::string& path)
{
    if (path.empty()) return;
    Entry entry;
    entry.path = path;
    entry.entry.learn(path, false);
    entry.target.learn(path, true);
    files_.push_back(entry);
}

bool CProtectedFiles::matches(const std::string& path, const struct stat* status) const
{
    for (const Entry& entry : files_) {
        if (entry.path == path) return true;
        if (status != nullptr && (entry.entry.is(*status) || entry.target.is(*status))) return true;
    }
    return false;
}

bool CProtectedFiles::isProtected(const std::string& path) const
{
    struct stat status;
    return matches(path, CFileAccess::status(path, status, false) ? &status : nullptr);
}

bool CProtectedFiles::remove(const EFile& file) const
{
    struct stat status;
    // Nothing there: nothing to remove, and nothing to compare.
    if (!CFileAccess::status(file, status, false)) return false;
    return !matches(file, &status) && file.deleteFile();
}
