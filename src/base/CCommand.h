#pragma once

#include <string>
#include <vector>

// A program started directly with an argument vector, never through a shell,
// so that every argument reaches it unchanged whatever characters it holds.
class CCommand
{
public:
    // Standard input comes from /dev/null unless `inheritInput` is set; standard
    // output and error are inherited, or both sent to `outputFd` when it is >= 0.
    // Waits for the program to end. Returns false when it could not be started;
    // its exit status is not judged. A script without a "#!" line is run by /bin/sh,
    // as a shell would do.
    static bool run(const std::string& program, const std::vector<std::string>& arguments,
                    int outputFd = -1, bool inheritInput = false);
};
