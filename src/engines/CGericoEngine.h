#pragma once

#include "base/EFile.h"
#include "base/EFolder.h"
#include "base/XString.h"
#include "catalogue/CCatalogueRecord.h"

class CEngineRun;

// One run of the Gerico engine over a source file. The outcome file
// "esito{NN}.txt" beside the source is the result; a failure is reported in
// "{source file}.log".
class CGericoEngine
{
public:
    enum IntegrationType { INTEGRATION_LOCAL = 0, INTEGRATION_EXTERNAL = 1 };

    CGericoEngine() = default;
    // Note the order: the code before the year, while the members hold the year first.
    CGericoEngine(EFile sourceFile, EFolder workFolder, XString controlCode, XString referenceYear,
                  IntegrationType integration);

    // Runs the engine and reports its own failures; returns in the working folder.
    void start();

    // The two-digit number that Gerico puts in its file names: the last two characters
    // of the source name without extension, when both are digits and the name is longer;
    // empty otherwise.
    static XString outcomeNumber(const EFile& source);
    // The class path of a record's module as Java takes it in the installation folder.
    static XString classPathOf(const CCatalogueRecord& record);

    EFile sourceFile;
    EFolder workFolder;
    XString referenceYear;
    XString controlCode;
    IntegrationType integration = INTEGRATION_LOCAL;

private:
    // The steps of the run; a step that fails throws its failure with the report's text.
    void run(CEngineRun& state) const;
};
