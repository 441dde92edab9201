#pragma once

#include "Fd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

// The making of every temporary file of the launcher: a name with a part from the
// kernel's random source, created exclusively, never through a link, never reused,
// close-on-exec.
class CTemporaryFile
{
public:
    // A number from the kernel's random source; false when none can be had.
    static bool randomNumber(std::uint64_t& value);

    // Creates a file that did not exist, under the first name that `nextName` gives and
    // nobody has taken (a few tries, each with a fresh name). The descriptor is open for
    // reading and writing, and `path` holds the name; an empty Fd when no name could be
    // had, or `nextName` gave none.
    static Fd create(const std::function<bool(std::string& name)>& nextName, mode_t mode, std::string& path);

    static constexpr int ATTEMPTS = 100;
};
