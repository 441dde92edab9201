#include "EFolder.h"

#include "CFileAccess.h"

#include <cerrno>
#include <unistd.h>

bool EFolder::exists() const
{
    return CFileAccess::isFolder(*this);
}

bool EFolder::create() const
{
    return CFileAccess::createFolders(*this);
}

bool EFolder::deleteFolder() const
{
    if (empty()) return false;
    // Only a path with nothing at all there counts as done, so that a folder, or a link or
    // file planted in its place, is never reported as removed; a link is never followed.
    if (!CFileAccess::entryExists(*this)) return errno == ENOENT || errno == ENOTDIR;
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
