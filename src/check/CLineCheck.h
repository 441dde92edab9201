#pragma once

#include "CCheckContext.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// What every reader of a catalogue meets, as findings: a file that is no regular file or
// cannot be opened, a foreign encoding, a read error or a line too long. `needed` says
// what the file is needed for.
class CLineCheck
{
public:
    // Whether what stands at `path` is a regular file (through links); a FAIL when not.
    static bool isAFile(CCheckContext& context, const std::string& check, const std::string& path,
                        const std::string& needed);
    // A FAIL for a file that could not be opened, for the reason `error`.
    static void notOpened(CCheckContext& context, const std::string& check, const std::string& path,
                          const std::string& needed, int error);
    // Whether the records of a file whose first line is `firstLine` read as written: a FAIL
    // for UTF-16 (false), a warning for UTF-8 with a byte-order mark.
    static bool readsAsWritten(CCheckContext& context, const std::string& check, const std::string& path,
                               const std::string& needed, std::string_view firstLine);
    // A FAIL for the line `line`, where a read error stopped the reading.
    static void cutAt(CCheckContext& context, const std::string& check, const std::string& path, size_t line);
    // A warning for the line `line`, longer than the readers take: a damaged record, with what
    // that means for its reader (`skipped`); the reading goes on after it.
    static void tooLong(CCheckContext& context, const std::string& check, const std::string& path, size_t line,
                        const std::string& skipped);

    using Take = std::function<void(size_t line, std::string_view text)>;
    // Gives every line of a file to `take` with its number, with the findings above (a line
    // too long is one, `skipped` saying what its reader does with it); false when no record
    // is read (the file cannot be opened, or no record reads as written).
    static bool read(CCheckContext& context, const std::string& check, const std::string& path,
                     const std::string& needed, const std::string& skipped, const Take& take);
};
