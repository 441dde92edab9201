#pragma once

#include "CResult.h"
#include "EFile.h"

#include "base/sys/CFileAccess.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The files of one run that no removal of the launcher may touch: its input, its
// report and the carrier header. A protected path protects the entry itself and the
// file it finally names, as both were when it was protected: a link to a.wri given
// as the input keeps a.wri. A candidate counts as protected when it has the same text
// or its own entry (device and inode, links not followed) is one of those two, so
// that removing a mere link to a protected file stays allowed.
class CProtectedFiles
{
public:
    // Protects the path; gives what it finally names (links followed), as it was read for the
    // protection, so that the run asks the disk once.
    CFileAccess::Presence protect(const std::string& path);
    // False when the disk could not say what a protected path is (an error other than "no
    // such file"): the protection then rests on the text alone, and no removal may go on.
    bool known() const { return known_; }
    // A candidate whose entry the disk cannot describe counts as protected.
    bool isProtected(const std::string& path) const;
    // The same, for a candidate whose own entry's status the caller has just read.
    bool isProtected(const std::string& path, const struct stat& entryStatus) const;
    // Removes the file unless it is protected. Fails, with no text of its own, when it was
    // kept or is not there, and with the errno of a removal that failed.
    CResult<void> remove(const EFile& file) const;

private:
    struct Entry;
    bool matches(const std::string& path, const struct stat* status) const;

    struct Identity
    {
        bool known = false; // whether there was such a file, with this device and inode
        dev_t device = 0;
        ino_t inode = 0;
        bool learn(const CFileAccess::Presence& found);
        bool is(const struct stat& status) const;
    };
    struct Entry
    {
        std::string path;
        Identity entry;  // the entry itself
        Identity target; // the file it finally names
    };
    std::vector<Entry> files_;
    bool known_ = true;
};
