#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// A copy of a file that takes its target's place in one step: the bytes go into a
// new temporary file in the target's folder, and only commit() renames it over the
// target, so nobody ever sees a half-written target. A copy that is not committed
// is removed when the object goes.
class CFileCopy
{
public:
    CFileCopy() = default;
    ~CFileCopy();
    CFileCopy(const CFileCopy&) = delete;
    CFileCopy& operator=(const CFileCopy&) = delete;

    // Copies the bytes of `source` (not a folder) into a fresh temporary file beside
    // `target`, with the mode of a new file. False, with nothing left behind, when
    // anything fails or the launcher is asked to stop meanwhile.
    bool prepare(const std::string& source, const std::string& target);
    // The same for bytes the caller holds: one write into the fresh temporary file.
    bool prepareBytes(std::string_view bytes, const std::string& target);
    // Renames the prepared copy over the target; false (and the copy removed) when
    // there is none or the rename fails.
    bool commit();
    // Removes a prepared copy that is not to be used.
    void discard();

    // Removes, from `folder`, the temporary copies of launchers that ended in the
    // middle of a copy: names of this class's own pattern whose launcher is no longer
    // alive, or that nobody has written for an hour. Nothing else is touched. Gives
    // the paths removed.
    static std::vector<std::string> removeLeftovers(const std::string& folder);
    // The leftovers that removeLeftovers would remove, found without removing them.
    static std::vector<std::string> leftovers(const std::string& folder);
    // Whether `name` is of the pattern of the temporary copies; `pid` is its launcher.
    static bool isCopyName(const std::string& name, pid_t& pid);

private:
    std::string temporary_;
    std::string target_;
};
