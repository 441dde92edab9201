#pragma once

#include "CJavaArguments.h"

#include "base/CResult.h"
#include "base/CWriteAccess.h"
#include "base/EFile.h"
#include "base/sys/CCommand.h"
#include "base/sys/Fd.h"

#include <optional>
#include <string>
#include <vector>

// The Java runtime of one engine run, and the running of Java commands with it.
// The path is the Java executable.
class CJava : public EFile
{
public:
    // The layout's runtime of `version` below `base` when it exists, else the one of the
    // default version.
    CJava(const std::string& base, const std::string& version);
    ~CJava() override = default;

    // Judges this runtime for the runs that follow, with the files it maps as it starts
    // (runtimeFiles) and the entries of the class path they load (absolute paths); fails with
    // the refusal. `run` judges them again just before it starts Java.
    CResult<void, CWriteAccess::Verdict> judgeFor(const std::vector<std::string>& classPath);

    // Runs Java with the words of the argument text and waits for it. With the debug
    // log writing to its file, Java's output is copied into it between two banners. Fails,
    // with a line in the debug log and no text of its own, when Java was not started: a
    // runtime that an untrusted writer could have written, or whose start-up files or class
    // path one could have (CWriteAccess, below the base folder), is never started; nor is one
    // whose output has no capture to go into, or that a stop signal kept from starting.
    // Whether a Java that was started succeeded is for its caller to judge, from ending().
    CResult<void> run(const XString& args);
    CResult<void> run(const CJavaArguments& args);
    // How the last run ended, for CCommand::cutShort to judge: a stop signal that kept Java
    // from being started (or from getting its capture) counts as one that cut it short.
    const CCommand::Ending& ending() const { return ending_; }
    // Writes into the debug log the symbolic link nearest to the runtime below the base folder
    // (CSymbolicLink), for a runtime that is missing or could not be started; nothing when
    // there is none. The constructor does the same for the catalogue's runtime when it takes
    // the default one instead.
    void logLink() const;

    // The runtime that the constructor chooses, without a word in the log, and whether it is
    // the default version's, taken because the catalogue's is certainly not there.
    struct Runtime
    {
        EFile path;
        bool fallback = false;
    };
    static Runtime internalRuntime(const std::string& base, const std::string& version);

    // The files below the home of the runtime `java` (the folder above the folder of the file
    // it finally names) that Java maps or opens as it starts, before it loads a class.
    static std::vector<std::string> runtimeFiles(const std::string& java);
    // The runtime `java` with those files and the entries of `classPath`, judged below the
    // tree of `top`: the program to start, or the refusal.
    static CResult<CJudgedProgram, CWriteAccess::Verdict> judge(const std::string& java, const std::string& top,
                                                                const std::vector<std::string>& classPath);

    // What `java -version` prints first, within `seconds`. Fails, with what went wrong as its
    // text (and the errno of a start that failed), when it cannot be run, does not answer in
    // time or before a stop signal came (it is then ended) or fails, or when an untrusted
    // writer could have written it or its start-up files (below the tree of `top`), which is
    // then not started. Asks without running a module.
    static CResult<std::string> askVersion(const std::string& java, const std::string& top, int seconds);

    // The character set of the locale that Java takes from the environment, with which it
    // decodes the paths it is given (its class path among them).
    static std::string environmentCodeset();
    // The character set that the runtime `java` takes for paths from this environment, as
    // it says itself; fails as askVersion does, and when its answer names none. A launcher
    // linked statically cannot always read the machine's locales, which every runtime can.
    static CResult<std::string> askCodeset(const std::string& java, const std::string& top, int seconds);

    static const char* const DEFAULT_VERSION;

    // Copies the captured output of Java (the file `output`, open as `capture`) into the
    // debug log between the two banners, each line indented.
    static void copyIntoLog(Fd capture, const EFile& output);

private:
    CResult<void> runCaptured(const CJudgedProgram& java, const std::vector<std::string>& words);
    // Runs `java` with `words` and collects what it prints, within `seconds`; fails, with
    // what went wrong as its text, when it cannot be run, does not answer in time or fails.
    static CResult<std::string> ask(const CJudgedProgram& java, const std::vector<std::string>& words, int seconds);

    CCommand::Ending ending_;
    // What the runs load from their class path, judged with the runtime before each start.
    std::vector<std::string> classPath_;
    // The base folder: the top of the tree the runtime is judged below.
    std::string base_;
};
