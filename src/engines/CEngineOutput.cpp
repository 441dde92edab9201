#include "CEngineOutput.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CFileAccess.h"

EFile CEngineOutput::withExtension(const EFile& file, const std::string& suffix)
{
    const XString extension = file.getExtension();
    if (extension.empty()) return EFile(file + suffix);
    return EFile(file.replaceLast("." + extension, "") + suffix);
}

void CEngineOutput::removeStale(const EFile& file, const CProtectedFiles& kept, bool required)
{
    // The entry itself: a dangling link there would let Java write through it.
    if (!CFileAccess::entryExists(file) || kept.isProtected(file)) return;
    fileLog << "Cancellazione del file '" + file + "' di un'esecuzione precedente.\n";
    if (!file.deleteFile() && required) {
        throw CFailure("ATTENZIONE\nImpossibile eliminare il file '" + file + "' di un'esecuzione precedente!");
    }
}

void CEngineOutput::remove(const EFile& file, const CProtectedFiles& kept)
{
    if (kept.isProtected(file)) {
        fileLog << "Il file '" + file + "' non viene eliminato: e' il file di input della richiesta.\n";
        return;
    }
    file.deleteFile();
}

void CEngineOutput::reportFailure(const std::string& message, const std::string& reportPath, const EFile& input)
{
    fileLog << message + "\n";
    CProtectedFiles kept;
    kept.protect(input);
    if (kept.isProtected(reportPath)) {
        fileLog << "Il file '" + reportPath + "' non viene scritto: e' il file di input della richiesta.\n";
        return;
    }
    writeReport(reportPath, message + "\n");
}
