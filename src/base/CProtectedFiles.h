#pragma once

#include "EFile.h"

#include <string>
#include <vector>

// The files of one run that no removal of the launcher may touch: its input, its
// report and the carrier header. A path counts as one of them when it has the same
// text or names the same directory entry (device and inode).
class CProtectedFiles
{
public:
    void protect(const std::string& path);
    bool isProtected(const std::string& path) const;
    // Removes the file unless it is protected. False when it was kept or could not be
    // removed.
    bool remove(const EFile& file) const;

private:
    std::vector<EFile> files_;
};
