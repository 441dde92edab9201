#pragma once

#include "base/CTreeLayout.h"
#include "base/EFolder.h"

#include <ctime>
#include <string>
#include <vector>

// The staging folder of one year: the JARs that the year's Sogei controls load are copied
// there, and every run works in a folder of its own inside it. What killed launchers leave
// there (the temporary copies of CFileCopy, the empty run folders) is theirs to remove once
// nobody has changed it for ABANDONED_AFTER.
class CStagingFolder
{
public:
    // An entry nobody has changed for this long belongs to a launcher that was killed: the
    // age of the temporary copies is the age of the run folders.
    static constexpr std::time_t ABANDONED_AFTER = 3600;

    CStagingFolder(const CTreeLayout& layout, const std::string& year);

    const EFolder& path() const { return path_; }
    // The folder of the run of process `pid`.
    EFolder runFolder(const std::string& pid) const;
    // Makes the folder, and every missing folder above it, when it is not there; false when
    // it cannot be made.
    bool make() const;
    // Removes the empty run folders of killed runs: folders (not links) named by digits
    // alone, but `own`, unchanged for ABANDONED_AFTER; each one removed is logged.
    void removeAbandonedRunFolders(const std::string& own) const;

    // The temporary copies of CFileCopy, in `folder` (the staging folder or a class-path
    // subfolder of it), of launchers that ended in the middle of a copy: regular files of
    // its pattern that nobody has written for ABANDONED_AFTER, or whose launcher is known
    // dead: a copy of the running user whose name carries this launcher's pid namespace and
    // whose pid is gone. Found, not removed.
    static std::vector<std::string> leftovers(const std::string& folder);
    // Removes, from `folder`, the copies that leftovers finds. Gives the paths removed.
    static std::vector<std::string> removeLeftovers(const std::string& folder);

private:
    CTreeLayout layout_;
    std::string year_;
    EFolder path_;
};
