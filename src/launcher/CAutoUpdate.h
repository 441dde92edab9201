#pragma once

#include "base/EFile.h"

#include <string>
#include <vector>

// Finds the running executable, as the process-status tool reports it.
class CAutoUpdate
{
public:
    // Sets `exeFile` to the executable of the running process; always true.
    bool check(std::vector<std::string>& arguments);

    EFile exeFile;
};
