#include "CProtectedFiles.h"

void CProtectedFiles::protect(const std::string& path)
{
    if (!path.empty()) files_.emplace_back(path);
}

bool CProtectedFiles::isProtected(const std::string& path) const
{
    for (const EFile& file : files_) {
        if (file.isSameFile(path)) return true;
    }
    return false;
}

bool CProtectedFiles::remove(const EFile& file) const
{
    return !isProtected(file) && file.deleteFile();
}
