#include "CJarRestore.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CResult.h"
#include "base/CTreeLayout.h"
#include "base/sys/CFileAccess.h"
#include "catalogue/CCatalogoControlli.h"
#include "staging/CJarStaging.h"

#include <utility>

namespace {

const char* const RESTORE_FAILED = "Errore durante il ripristino dei JAR!\n";
const char* const RESTORE_REPORT =
    "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!";

// A restore that failed for a reason of its own, not a refusal of the trusted-writers rule.
[[noreturn]] void restoreFailed()
{
    fileLog << RESTORE_FAILED;
    throw CFailure(RESTORE_REPORT);
}

} // namespace

CJarRestore::CJarRestore(EFolder workPath) : workPath_(std::move(workPath)) {}

void CJarRestore::restore(const EFile& reportFile) const
{
    try {
        run();
    } catch (const CFailure& failure) {
        writeReport(reportFile, failure.what());
    }
}

void CJarRestore::run() const
{
    // A catalogue that cannot be read gives no year to restore: that is a failure, not the
    // empty year of an empty catalogue. One that an untrusted writer could have written
    // names no year to restore, and its refusal is the report.
    const CResult<XString> latest =
        CCatalogoControlli(workPath_).findMaxYear(CCatalogoControlli::CONTROL_INTERNI, "", "");
    if (!latest.ok()) {
        if (latest.failure().text.empty()) restoreFailed();
        throw CFailure(latest.failure().text);
    }
    const XString& year = latest.value();
    const CTreeLayout layout(workPath_);
    const EFolder staging = layout.stagingFolder(year);
    if (!staging.exists()) {
        // Only a staging folder that is not there makes the restore unnecessary.
        if (!CFileAccess::presence(staging, true).absent()) restoreFailed();
        fileLog << "Non e' stato eseguito il ripristino perche' la cartella '" + staging
                       + "' non esiste e quindi non e' necessario.\n";
        return;
    }
    // Nothing is restored from or into a place that an untrusted writer could have written.
    const CResult<void> restored = CJarStaging(workPath_, layout.masterFolder(year), staging).stageEveryJar();
    if (!restored.ok()) {
        fileLog << RESTORE_FAILED;
        throw CFailure(restored.failure().reportOr(RESTORE_REPORT));
    }
}
