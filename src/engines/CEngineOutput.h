#pragma once

#include "base/CProtectedFiles.h"
#include "base/EFile.h"

#include <string>

// The files that the engines leave beside their input: output names, the removal
// of outputs left by an earlier run, and the failure report. No removal here ever
// touches a protected file of the run (its input).
class CEngineOutput
{
public:
    // The path with its extension replaced by `suffix` (".dgn"), or `suffix`
    // appended when the path has no extension.
    static EFile withExtension(const EFile& file, const std::string& suffix);
    // Removes a file left by an earlier run, so that it cannot pass for one of this
    // run. When `required`, a file that cannot be removed throws the failure message.
    // A protected file is left alone without a word: it is no output of an earlier run.
    static void removeStale(const EFile& file, const CProtectedFiles& kept, bool required = true);
    // Removes a file of this run; a protected one stays, and the log says so.
    static void remove(const EFile& file, const CProtectedFiles& kept);
    // Writes the message to the debug log and, with one more line end, into the report file,
    // unless the report file is the input itself (the input a link to it, or a hard link).
    static void reportFailure(const std::string& message, const std::string& reportPath, const EFile& input);
};
