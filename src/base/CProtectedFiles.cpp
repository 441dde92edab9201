#include "CProtectedFiles.h"

#include "base/sys/CFileAccess.h"

#include <sys/stat.h>

bool CProtectedFiles::Identity::learn(const std::string& path, bool follow)
{
    const CFileAccess::Presence found = CFileAccess::presence(path, follow);
    if (!found.present()) return found.absent();
    known = true;
    device = found.status.st_dev;
    inode = found.status.st_ino;
    return true;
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
    const bool learnt = entry.entry.learn(path, false);
    known_ = entry.target.learn(path, true) && learnt && known_;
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
    const CFileAccess::Presence found = CFileAccess::presence(path, false);
    // An entry the disk cannot describe may be a protected file under another name.
    if (found.unknown()) return true;
    return matches(path, found.present() ? &found.status : nullptr);
}

bool CProtectedFiles::isProtected(const std::string& path, const struct stat& entryStatus) const
{
    return matches(path, &entryStatus);
}

CResult<void> CProtectedFiles::remove(const EFile& file) const
{
    struct stat status;
    // Nothing there: nothing to remove, and nothing to compare.
    if (!CFileAccess::status(file, status, false) || matches(file, &status)) return CResultFailure{0, ""};
    return file.deleteFile();
}
