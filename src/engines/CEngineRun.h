#pragma once

#include "base/CProtectedFiles.h"
#include "base/CRunTurn.h"
#include "base/CTreeLayout.h"
#include "base/EFile.h"
#include "base/sys/CReturnToFolder.h"
#include "java/CJava.h"
#include "java/CJavaArguments.h"

#include <optional>
#include <string>
#include <vector>

// What one run of an engine holds from its start to its end, held the same way by both
// engines: the files no removal of the run may touch (its input), the turn of the runs on its
// input, its Java runtime and the folder it returns to; and the Java step that both run. A
// step that fails throws its CFailure with the report's text.
class CEngineRun
{
public:
    // The run on `input`: the input is protected, then the run takes its turn, waiting for
    // the run on the same input that has it.
    CEngineRun(const CTreeLayout& layout, const EFile& input);
    CEngineRun(const CEngineRun&) = delete;
    CEngineRun& operator=(const CEngineRun&) = delete;

    // A stop signal came while another run had the turn: this run must end without touching
    // what that one uses.
    bool interrupted() const { return turn_.interrupted(); }
    const CProtectedFiles& kept() const { return kept_; }
    // What the input finally names (links followed): as the protection read it before the
    // turn, or read again when the run waited for its turn, in which time it may have changed.
    CFileAccess::Presence input(const EFile& input) const;

    // The run ends in `folder`, however it ends: there at returnHome(), or at its end.
    void returnTo(const std::string& folder) { home_.emplace(folder); }
    void returnHome() { home_.reset(); }

    // The Java runtime of the run, chosen as CJava chooses it, and kept to the run's end; the
    // steps below ask it.
    CJava& useJava(const std::string& base, const std::string& version);

    // The runtime must be there: the debug log names it, and one that is not there (its
    // nearest link logged) throws `missing`.
    void requireJava(const std::string& missing) const;
    // The runtime, what it maps as it starts and `loaded` (the absolute paths of the class
    // path's entries) must pass the trusted-writers rule, or the refusal's report is thrown.
    // The runtime asks the same again just before each start.
    void judgeJava(const std::vector<std::string>& loaded);

    // One Java command of a run.
    struct JavaStep
    {
        // The command as the debug log names it ("JAVA DGN", "JAVA di Gerico"), and the part
        // of the run that the log names when a stop signal comes while it runs (none: the
        // run's own).
        std::string name;
        const char* part = nullptr;
        CJavaArguments command;
        // What the command writes: the first is its output, which must stand afterwards.
        std::vector<EFile> outputs;
        // The output as the debug log's line of a failure names it ("DGN", "di esito di
        // Gerico"), and the report's text of that failure.
        std::string output;
        std::string failure;
    };
    // Runs the step's command and judges it: a command that was not started, that a signal
    // ended or cut short, or whose output does not stand (CEngineOutput::outputStands) is no
    // success, whatever files it left. The files it may have written then go (never a
    // protected one), and the step's failure is thrown.
    void runJava(const JavaStep& step);

private:
    std::optional<CReturnToFolder> home_;
    CFileAccess::Presence input_;
    CProtectedFiles kept_;
    CRunTurn turn_;
    std::optional<CJava> java_;
};
