#pragma once

#include "base/EFile.h"
#include "base/EFolder.h"

// The restore mode: the JARs of the latest year of the catalogue (its latest-year rule) and
// their "_info" files copied again from the year's master folder into its staging folder,
// whatever the versions say (CJarStaging::stageEveryJar). A staging folder that is not there
// needs no restore. A failure is reported in the report file the host names; a restore that
// succeeds, or is not needed, leaves that file untouched.
class CJarRestore
{
public:
    explicit CJarRestore(EFolder workPath);

    // Restores, and reports a failure in `reportFile`.
    void restore(const EFile& reportFile) const;

private:
    // The steps of the restore; a step that fails throws its failure with the report's text.
    void run() const;

    EFolder workPath_;
};
