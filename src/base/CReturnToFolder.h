#pragma once

#include <string>
#include <unistd.h>

// Makes `folder` the current folder again when it goes out of scope, however the scope is
// left: the engines change folder while they run and return to the working path at the end.
class CReturnToFolder
{
public:
    explicit CReturnToFolder(std::string folder) : folder_(std::move(folder)) {}
    ~CReturnToFolder()
    {
        // Where even that fails, there is nothing left to do: the run is over.
        [[maybe_unused]] const int ignored = chdir(folder_.c_str());
    }
    CReturnToFolder(const CReturnToFolder&) = delete;
    CReturnToFolder& operator=(const CReturnToFolder&) = delete;

private:
    std::string folder_;
};
