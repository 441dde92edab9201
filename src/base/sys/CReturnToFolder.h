#pragma once

#include "CFileAccess.h"

#include <string>

// Makes `folder` the current folder again when it goes out of scope, however the scope is
// left: the engines change folder while they run and return to the working path at the end.
class CReturnToFolder
{
public:
    explicit CReturnToFolder(std::string folder) : folder_(std::move(folder)) {}
    ~CReturnToFolder()
    {
        // Where even that fails, there is nothing left to do: the run is over.
        CFileAccess::enterFolder(folder_);
    }
    CReturnToFolder(const CReturnToFolder&) = delete;
    CReturnToFolder& operator=(const CReturnToFolder&) = delete;

private:
    std::string folder_;
};
