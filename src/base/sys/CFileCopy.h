#pragma once

#include "Fd.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

// A copy of a file that takes its target's place in one step: the bytes go into a
// new temporary file in the target's folder, and only commit() renames it over the
// target, so nobody ever sees a half-written target. A copy that is not committed
// is removed when the object goes. The temporary file is in use, for the clean-ups of
// the staging folder, for as long as this object holds its lock (CEntryLock).
class CFileCopy
{
public:
    CFileCopy() = default;
    ~CFileCopy();
    CFileCopy(const CFileCopy&) = delete;
    CFileCopy& operator=(const CFileCopy&) = delete;

    // Copies the bytes of `source` (a regular file) into a fresh temporary file beside
    // `target`, with the mode of a new file, and flushes them to disk. False, with nothing
    // left behind, when anything fails, the launcher is asked to stop meanwhile, or the
    // source changes during the copy (its size or modification time, or fewer or more
    // bytes than its size when it was opened).
    // `mode` is the new file's, less the umask.
    bool prepare(const std::string& source, const std::string& target, mode_t mode = 0666);
    // The same for bytes the caller holds: one write into the fresh temporary file, whose
    // mode is `mode` exactly, whatever the umask (a file for the running user alone stays so).
    bool prepareBytes(std::string_view bytes, const std::string& target, mode_t mode);
    // Renames the prepared copy over the target; false (and the copy removed) when
    // there is none or the rename fails.
    bool commit();
    // Removes a prepared copy that is not to be used.
    void discard();

    // Whether `name` is of the pattern of the temporary copies; `pid` is its launcher and
    // `space` its pid namespace (0 for a name without one).
    static bool isCopyName(const std::string& name, pid_t& pid);
    static bool isCopyName(const std::string& name, pid_t& pid, std::uint64_t& space);
    // The pid namespace that this launcher writes into its copies' names (the inode of
    // /proc/self/ns/pid), 0 when /proc cannot tell it.
    static std::uint64_t pidNamespace();

private:
    // A new temporary file beside `target` of mode `mode` (less the umask unless `exact`),
    // remembered as this copy's; empty on failure.
    Fd createTemporary(const std::string& target, mode_t mode, bool exact);

    std::string temporary_;
    std::string target_;
    // The lock of the temporary copy, held until it is committed or discarded.
    Fd held_;
};
