#pragma once

#include "XString.h"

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

    // True when the path opens as a folder for listing.
    bool exists() const;
    // Creates the folder and every missing folder above it (mode 0775 less the umask).
    bool create() const;
    // Removes the folder when it is a real, empty folder (a link there is not followed):
    // a path with nothing there counts as done; an empty path, a link or a file in its
    // place as a failure.
    bool deleteFolder() const;

    // The current folder of the process; empty when it cannot be learnt.
    static XString current();
};
