#pragma once

#include "CResult.h"
#include "XString.h"

#include <string>

// A folder named by its path, exactly as the caller gave it (a trailing '/' stays).
class EFolder : public XString
{
public:
    EFolder() = default;
    EFolder(const std::string& path) : XString(path) {}
    EFolder(const char* path) : XString(path) {}
    ~EFolder() override = default;

    EFolder(const EFolder&) = default;
    EFolder(EFolder&&) = default;
    EFolder& operator=(const EFolder&) = default;
    EFolder& operator=(EFolder&&) = default;

    // True when the path opens as a folder for listing. Only for a decision whose "false"
    // leads to a failure or to `create` (which takes a folder that is there as it is).
    bool exists() const;
    // Creates the folder and every missing folder above it (mode 0775 less the umask); fails,
    // with no text of its own, when one cannot be made.
    CResult<void> create() const;
    // Whether the folder can be used to make files in, asked without changing anything:
    // READY when it is a folder this process may enter and write in (as its effective
    // user, on a writable file system), MAKEABLE when it is missing and the nearest entry
    // above it is READY (so `create` makes it), BLOCKED otherwise, with `entry` the path
    // that stands in the way and `why` what is wrong with it.
    enum ReadyState { READY, MAKEABLE, BLOCKED };
    struct Readiness
    {
        ReadyState state = BLOCKED;
        std::string entry;
        std::string why;
        bool blocked() const { return state == BLOCKED; }
    };
    Readiness readiness() const;
    // How `why` begins for a folder that refuses this process, and what it is for one on a
    // read-only file system.
    static constexpr const char* CANNOT_BE_WRITTEN = "cannot be written (";
    static constexpr const char* READ_ONLY = "on a read-only file system";
    // Removes the folder when it is a real, empty folder (a link there is not followed):
    // a path with nothing there counts as done; an empty path, a link or a file in its
    // place as a failure, with no text of its own.
    CResult<void> deleteFolder() const;

    // The current folder of the process; empty when it cannot be learnt.
    static XString current();
};
