#pragma once

#include "CCheckContext.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Reads a catalogue line by line as its readers do, with a finding for what every reader
// meets: a file that cannot be read, a foreign encoding, a line too long, a read error.
class CLineCheck
{
public:
    using Take = std::function<void(size_t line, std::string_view text)>;

    // Gives every line read to `take` with its number; false when no record is read (the
    // file cannot be opened, or no record reads as written). `needed` says what the file
    // is needed for.
    static bool read(CCheckContext& context, const std::string& check, const std::string& path,
                     const std::string& needed, const Take& take);
};
