#pragma once

#include "base/EFile.h"

#include <string>
#include <vector>

// Finds the launcher's own executable: argv[0] as it was started, from its first character
// that is not a blank (the whole text when that names no file), made absolute against the
// folder the launcher started in, or looked up in PATH as a shell would when it holds no "/".
class COwnExecutable
{
public:
    // The executable of the running process (empty when argv[0] names none), remembered as
    // the process's own (EProcess::ownExecutable).
    static EFile find(const std::vector<std::string>& arguments);

    // The path that argv[0] names, seen from `folder` (the folder the launcher started in)
    // and with the search path `path` (PATH's value, null when it is not set).
    static std::string locate(const std::vector<std::string>& arguments, const std::string& folder, const char* path);
};
