#pragma once

#include "base/CResult.h"
#include "base/CTreeLayout.h"
#include "base/EFolder.h"

#include <ctime>
#include <string>
#include <vector>

// The staging folder of one year: the JARs that the year's Sogei controls load are copied
// there, and every run works in a folder of its own inside it. What launchers that ended
// left there (the temporary copies of CFileCopy, the run folders) is removed once it is
// abandoned: nobody holds its lock (CEntryLock), which every launcher takes as it makes
// the entry and keeps while it uses it, and nobody has changed it for ABANDONED_AFTER.
class CStagingFolder
{
public:
    // How long an entry that nobody holds must have been left unchanged before it is removed,
    // by the launcher's clock in either direction: a time stamp that far in the future (another
    // clock, a clock set back) is no more recent than one that far in the past. The lock alone
    // tells a live launcher's entry; the minute leaves alone what a launcher that takes no lock
    // is still using.
    static constexpr std::time_t ABANDONED_AFTER = 60;

    // An entry left by a launcher that ended: its path, how long ago it was last changed (less
    // than zero for a time stamp in the future), and for a folder whether it is empty.
    struct Leftover
    {
        std::string path;
        std::time_t age = 0;
        bool empty = true;
    };

    CStagingFolder(const CTreeLayout& layout, const std::string& year);

    const EFolder& path() const { return path_; }
    // The folder of the run of process `pid`.
    EFolder runFolder(const std::string& pid) const;
    // Makes the folder, and every missing folder above it, when it is not there; fails, with no
    // text of its own, when it cannot be made.
    CResult<void> make() const;
    // The abandoned run folders: folders (not links) named by digits alone, but `own`. Found,
    // not removed.
    std::vector<Leftover> abandonedRunFolders(const std::string& own) const;
    // Removes those of them that are empty; each one removed is logged.
    void removeAbandonedRunFolders(const std::string& own) const;

    // The abandoned temporary copies of CFileCopy in `folder` (the staging folder or a
    // class-path subfolder of it): regular files of its pattern. Found, not removed.
    static std::vector<Leftover> leftovers(const std::string& folder);
    // Removes, from `folder`, the copies that leftovers finds. Gives the paths removed.
    static std::vector<std::string> removeLeftovers(const std::string& folder);

    // Whether an entry last changed at `changed` has been left alone for ABANDONED_AFTER at
    // `now`, either way.
    static bool leftAlone(std::time_t changed, std::time_t now);

private:
    CTreeLayout layout_;
    std::string year_;
    EFolder path_;
};
