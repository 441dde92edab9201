#pragma once

#include "base/CProtectedFiles.h"
#include "base/CResult.h"
#include "base/EFile.h"
#include "base/sys/CCommand.h"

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
    // Throws `missing` unless the input is a regular file (links followed) whose identity
    // the protection of the run learnt: a FIFO, a device or a folder would hang or mislead
    // the engine, and an input the disk cannot describe cannot be told from its outputs.
    // `found` is what the input finally names, as the run read it (CEngineRun::input).
    static void requireInput(const EFile& input, const CFileAccess::Presence& found, const CProtectedFiles& kept,
                             const std::string& missing);
    // Removes the failure report of an earlier run, so that it cannot stand beside this
    // run's result. One that cannot be judged, or whose removal fails, throws the failure
    // message: the run never goes on beside it. A protected file is left alone without a
    // word, and so is a character device named as the report (the host's /dev/null), which
    // holds no earlier report.
    static void removeStaleReport(const EFile& file, const CProtectedFiles& kept);
    // Removes, by the same rules, a link left where Java writes by name; a regular file
    // stays, unless it is the input, which stops the run as below.
    static void removeStaleLink(const EFile& file, const EFile& input, const CProtectedFiles& kept);
    // Removes, by the same rules, an output of an earlier run (a file that the run's Java
    // writes); when it is the input itself (the same name, a hard link, or the input a link
    // to it), the run stops with a message naming both.
    static void removeStaleOutput(const EFile& output, const EFile& input, const CProtectedFiles& kept);
    // Whether the output a step left stands as its result: a regular file (links followed)
    // that is not empty, on a file system that still had room (blocks and inodes) for the
    // running user when the step ended, since a disk that filled up may have cut it short
    // wherever it stopped. When it does not stand, the debug log says why (nothing for an
    // output that is not there); the caller fails the step.
    static bool outputStands(const EFile& output);
    // The debug log's line on how the Java command of a step ended ("JAVA DGN", "JAVA di
    // Gerico"): its exit status, the signal that ended it, or that it could not be started.
    // The line only informs: no step is judged by it.
    static void logEnding(const std::string& command, const CCommand::Ending& ending);
    // Removes a file of this run; a protected one stays, and the log says so. Fails, with no
    // text of its own, for a protected file and with the errno of a removal that failed (ENOENT
    // for a file that is not there).
    static CResult<void> remove(const EFile& file, const CProtectedFiles& kept);
    // Writes the message to the debug log and, with one more line end, into the report file,
    // unless the report file is the input itself (the input a link to it, or a hard link).
    static void reportFailure(const std::string& message, const std::string& reportPath, const EFile& input);
};
