#pragma once

#include "base/EFile.h"
#include "base/EFolder.h"
#include "base/XString.h"
#include "catalogue/CCatalogueRecord.h"

#include <string>
#include <vector>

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

    // The class path of a record's module as Java takes it in the run folder.
    static XString classPathOf(const CCatalogueRecord& record);

    EFile telematicFile;
    EFolder workFolder;
    XString controlCode;
    XString anno;
    ControlType controlType = CONTROL_INTERNI;

private:
    // What one run holds (CEngineRun, and the run folder with the record's temporary files)
    // and cleans up when it ends.
    class Run;
    // The steps of the run; a step that fails throws its failure with the report's text.
    void run(Run& state) const;
};
