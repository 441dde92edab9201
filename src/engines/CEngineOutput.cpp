/*
 * Looks after the files around an engine's Java step, on both sides of it. Before the step, the
 * input is required to be usable and leftovers of earlier runs are cleared; a problem there throws
 * CFailure with the report's text. After it, the output is judged, files of the run are removed
 * and a failure is written down; these answer by return value or through the debug log. The
 * removals ask CProtectedFiles before they delete, so the input survives even under another name.
 */
#include "CEngineOutput.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/sys/CFileAccess.h"

#include <cerrno>
#include <cstring>

namespace {

// Whether a stale file is there at all is asked of the disk, which may not answer.
std::string staleUnknown(const EFile& file)
{
    return "ATTENZIONE\nImpossibile verificare se esiste il file '" + file + "' di un'esecuzione precedente!";
}

std::string staleNotRemoved(const EFile& file)
{
    return "ATTENZIONE\nImpossibile eliminare il file '" + file + "' di un'esecuzione precedente!";
}

std::string inputIsOutput(const EFile& input, const EFile& output)
{
    return "ATTENZIONE\nIl file di input '" + input + "' e' anche il file di output '" + output + "' della richiesta!";
}

// The debug log keeps the system's own reason beside the report's message.
void logError(const EFile& file, int error)
{
    fileLog << "Errore sul file '" + file + "' : " + std::strerror(error) + "\n";
}

// What stands at a stale file's name, judged on the entry itself (a dangling link there
// would let Java write through it); throws when the disk cannot say.
CFileAccess::Presence staleEntry(const EFile& file)
{
    const CFileAccess::Presence found = CFileAccess::presence(file, false);
    if (found.unknown()) {
        logError(file, found.error);
        throw CFailure(staleUnknown(file));
    }
    // Callers get either present or absent, never unknown, so testing absent() is enough for them.
    return found;
}

void removeEntry(const EFile& file)
{
    fileLog << "Cancellazione del file '" + file + "' di un'esecuzione precedente.\n";
    // Gone meanwhile is as good as removed.
    const CResult<void> removed = file.deleteFile();
    if (!removed.ok() && removed.failure().error != ENOENT) {
        logError(file, removed.failure().error);
        throw CFailure(staleNotRemoved(file));
    }
}

} // namespace

// The extension comes without its dot and the suffix brings its own: "a.txt" with ".dgn" gives
// "a.dgn". Only the last match is cut, so "a.txt.txt" gives "a.txt.dgn".
EFile CEngineOutput::withExtension(const EFile& file, const std::string& suffix)
{
    const XString extension = file.getExtension();
    if (extension.empty()) return EFile(file + suffix);
    return EFile(file.replaceLast("." + extension, "") + suffix);
}

void CEngineOutput::requireInput(const EFile& input, const CFileAccess::Presence& found, const CProtectedFiles& kept,
                                 const std::string& missing)
{
    if (found.present() && found.kind == CFileAccess::Kind::REGULAR && kept.known()) return;
    // Only an input that could not be found or looked at has a system error to log; a folder or a
    // FIFO is present and just throws.
    if (!found.present()) logError(input, found.error);
    throw CFailure(missing);
}

void CEngineOutput::removeStaleReport(const EFile& file, const CProtectedFiles& kept)
{
    const CFileAccess::Presence found = staleEntry(file);
    // The entry itself is judged, so /dev/null named directly is left alone, while a link to it
    // counts as a link and is removed.
    if (found.absent() || found.kind == CFileAccess::Kind::CHAR_DEVICE || kept.isProtected(file, found.status)) return;
    removeEntry(file);
}

void CEngineOutput::removeStaleLink(const EFile& file, const EFile& input, const CProtectedFiles& kept)
{
    const CFileAccess::Presence found = staleEntry(file);
    if (found.absent()) return;
    // Tested before the kind, so an input of this name stops the run even when it is an ordinary
    // file, which the next line would leave in place.
    if (kept.isProtected(file, found.status)) throw CFailure(inputIsOutput(input, file));
    if (found.kind == CFileAccess::Kind::LINK) removeEntry(file);
}

void CEngineOutput::removeStaleOutput(const EFile& output, const EFile& input, const CProtectedFiles& kept)
{
    const CFileAccess::Presence found = staleEntry(output);
    if (found.absent()) return;
    // Java would write the input over while reading it.
    if (kept.isProtected(output, found.status)) throw CFailure(inputIsOutput(input, output));
    // Whatever kind of entry stands here is removed; the exception that a stale report makes for
    // character devices does not apply.
    removeEntry(output);
}

bool CEngineOutput::outputStands(const EFile& output)
{
    // Links are followed here, unlike in the stale checks: what counts is the content the step
    // left, not the entry that leads to it.
    const CFileAccess::Presence found = CFileAccess::presence(output, true);
    if (found.absent()) return false;
    if (found.unknown()) {
        logError(output, found.error);
        return false;
    }
    // The size is only meaningful for a regular file, so a folder or a device is refused together
    // with a file of 0 bytes.
    if (found.kind != CFileAccess::Kind::REGULAR || found.status.st_size == 0) {
        fileLog << "Il file '" + output + "' e' vuoto.\n";
        return false;
    }
    // Filled in by roomLeft and read only after the switch, on the path where the room is unknown.
    int error = 0;
    switch (CFileAccess::roomLeft(output, error)) {
    case CFileAccess::Room::FREE: return true;
    case CFileAccess::Room::FULL:
        fileLog << "Il disco del file '" + output
                       + "' e' pieno al termine del comando (nessuno spazio o inode libero): il file puo' essere "
                         "incompleto.\n";
        return false;
    // Room that cannot be told counts against the output: the code after the switch logs the
    // reason and answers false, as for a full disk.
    case CFileAccess::Room::UNKNOWN: break;
    }
    logError(output, error);
    fileLog << "Impossibile verificare lo spazio libero sul disco del file '" + output + "'.\n";
    return false;
}

void CEngineOutput::logEnding(const std::string& command, const CCommand::Ending& ending)
{
    // Asked first, since a command that never started has neither a signal nor an exit status to
    // report.
    if (!ending.started) {
        fileLog << "Impossibile avviare il comando " + command + ".\n";
        return;
    }
    const int signal = CCommand::endingSignal(ending);
    // Zero means that no signal ended the command. With 9 the line names signal 9 and the exit
    // status is left out.
    if (signal != 0) {
        fileLog << "Il comando " + command + " e' terminato per il segnale " + std::to_string(signal) + ".\n";
        return;
    }
    fileLog << "Il comando " + command + " e' terminato con codice di uscita "
                   + std::to_string(CCommand::exitStatus(ending)) + ".\n";
}

CResult<void> CEngineOutput::remove(const EFile& file, const CProtectedFiles& kept)
{
    if (kept.isProtected(file)) {
        fileLog << "Il file '" + file + "' non viene eliminato: e' il file di input della richiesta.\n";
        // Error 0 tells this refusal apart from a removal the system failed, which carries a real
        // errno such as ENOENT.
        return CResultFailure{0, ""};
    }
    return file.deleteFile();
}

void CEngineOutput::reportFailure(const std::string& message, const std::string& reportPath, const EFile& input)
{
    // Logged before any check, so the message is kept even when the report file is not written.
    fileLog << message + "\n";
    // The protection is built anew from the input, as the caller hands over none; CGericoEngine
    // calls this from its catch handler, where a refusal is better logged than thrown.
    CProtectedFiles kept;
    kept.protect(input);
    // A report name the disk cannot describe may be the input under another name.
    const CFileAccess::Presence found = CFileAccess::presence(reportPath, false);
    // An absent report passes this test and is created below; only a name that cannot be looked at
    // stops the writing.
    if (found.unknown()) {
        logError(EFile(reportPath), found.error);
        fileLog << "Il file '" + reportPath + "' non viene scritto: impossibile verificarlo.\n";
        return;
    }
    if (kept.isProtected(reportPath)) {
        fileLog << "Il file '" + reportPath + "' non viene scritto: e' il file di input della richiesta.\n";
        return;
    }
    writeReport(reportPath, message + "\n");
}
