#pragma once

#include "base/EFile.h"
#include "base/EFolder.h"
#include "base/XString.h"
#include "base/sys/Fd.h"

#include <memory>
#include <string>
#include <vector>

class CJava;
class CJavaArguments;
class CProtectedFiles;

// One run of a Sogei control module over a telematic file: the DGN command, then
// the WRI command, in a private run folder. The WRI file beside the telematic file
// is the result; a failure is reported in "{telematic file}.log".
class CSogeiEngine
{
public:
    enum ControlType { CONTROL_INTERNI = 0, CONTROL_ENTRATEL = 1 };

    CSogeiEngine() = default;
    CSogeiEngine(EFile telematicFile, EFolder workFolder, XString controlCode, XString anno, ControlType controlType);

    // Runs the whole control and reports its own failures.
    void start();

    EFile telematicFile;
    EFolder workFolder;
    XString controlCode;
    XString anno;
    ControlType controlType = CONTROL_INTERNI;
    CJava* java = nullptr;

private:
    // The steps of the run; a step that fails throws its failure with the report's text.
    // `temporaries` gets the record's temporary files just before Java starts, and loses
    // them once they are removed. The run folder is made, judged and entered through
    // descriptors: `staging` holds the staging folder, `own` the run folder.
    void run(std::unique_ptr<CJava>& ownedJava, EFolder& runFolder, const CProtectedFiles& kept,
             std::vector<XString>& temporaries, Fd& staging, Fd& own);
    // Removes the record's temporary files from the run folder, and forgets them.
    static void removeTemporaries(std::vector<XString>& temporaries, const EFolder& runFolder,
                                  const CProtectedFiles& kept);
    // Runs the module's DGN or WRI command; the run stops when it left no first output, or
    // when a stop signal came before it ended: what it may have half written, `outputs`,
    // is then removed (never a file of `kept`).
    void runStep(const std::string& step, const CJavaArguments& command, const std::vector<EFile>& outputs,
                 const CProtectedFiles& kept);
};
