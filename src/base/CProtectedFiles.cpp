#include "CProtectedFiles.h"

#include "base/sys/CFileAccess.h"

#include <sys/stat.h>

bool CProtectedFiles::Identity::learn(const CFileAccess::Presence& found)
{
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

CFileAccess::Presence CProtectedFiles::protect(const std::string& path)
{
    if (path.empty()) return CFileAccess::Presence();
    Entry entry;
    entry.path = path;
    const CFileAccess::Presence itself = CFileAccess::presence(path, false);
    // An entry that is there and no link is what the path finally names, but for a path
    // ending in "/", which the kernel follows as a folder.
    const bool plain = itself.present() && itself.kind != CFileAccess::Kind::LINK && path.back() != '/';
    const CFileAccess::Presence target = plain ? itself : CFileAccess::presence(path, true);
    const bool learnt = entry.entry.learn(itself);
    known_ = entry.target.learn(target) && learnt && known_;
    files_.push_back(entry);
    return target;
}

bool CProtectedFiles::matches(const std::string& path, const struct stat* status) const
{
    for (const Entry& entry : files_) {
        if (entry.path == path) return true;
        // Through device and inode a hard link to a protected file matches as well.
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
