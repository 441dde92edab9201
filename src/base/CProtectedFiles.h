#pragma once

#include "EFile.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The files of one run that no removal of the launcher may touch: its input, its
// report and the carrier header. A path counts as one of them when it has the same
// text or names the same directory entry (device and inode, links not followed, as
// the entry was when it was protected).
class CProtectedFiles
{
public:
    void protect(const std::string& path);
    bool isProtected(const std::string& path) const;
    // Removes the file unless it is protected. False when it was kept or could not be
    // removed.
    bool remove(const EFile& file) const;

private:
    struct Entry;
    bool matches(const std::string& path, const struct stat* status) const;

    struct Entry
    {
        std::string path;
        bool known = false; // whether the entry existed, with this device and inode
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::vector<Entry> files_;
};
