#include "CControlliUpdate.h"

#include "CCarrierExchange.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CFailure.h"
#include "base/CPSFile.h"
#include "base/CProtectedFiles.h"
#include "base/CRunTurn.h"
#include "base/CSymbolicLink.h"
#include "base/CTreeLayout.h"
#include "base/CWriteAccess.h"
#include "base/sys/CCommand.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"
#include "base/sys/CInterruption.h"
#include "base/sys/Fd.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const RESULT_MARKER = "<OPERATION-RESULT CODE=\"";
const char* const RESULT_OK = "<OPERATION-RESULT CODE=\"200\"";
const char* const REPORT_TITLE = "Aggiornamento controllo Sogei\n-----------------------------\n\n";
const char* const DETAIL_TITLE = "\n\nDettaglio scaricamento\n----------------------\n\n";
const char* const VERDICT_NEW = "Installata nuova versione dei controlli Sogei.\n";
const char* const VERDICT_CURRENT = "Il controllo Sogei risulta gia' aggiornato.\n";
const char* const INTERRUPTED = "ATTENZIONE!\nAggiornamento interrotto!\n";
// The carrier's run as the debug log names it when a stop signal comes.
const char* const CARRIER_STEP = "carrier";
const size_t NAME_COLUMN = 26;
const char* const DAMAGED_RECORD = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei Online!\n";
const char* const RESULT_NOT_FOUND = "> Errore file di esito scaricamento non trovato!\n";
const char* const RESULT_UNREADABLE = "> Errore nella lettura del file di esito scaricamento!\n";

// A header whose presence the disk cannot tell: creating one could replace the host's.
std::string headerUnknown(const EFile& header)
{
    return "ATTENZIONE!\nImpossibile verificare il file di intestazione per l'accesso ad internet '" + header + "'!\n";
}

// A report the disk cannot describe cannot be kept out of the removals.
std::string reportUnknown(const EFile& report)
{
    return "ATTENZIONE!\nImpossibile verificare il file '" + report + "'!\n";
}

// Detail lines of an entry whose result cannot be judged: it gets no verdict.
std::string resultUnknown(const XString& title, const EFile& result)
{
    return "<" + title + "> Errore impossibile verificare il file di esito scaricamento '" + result + "'!\n";
}

std::string resultNotRemoved(const XString& title, const EFile& result)
{
    return "<" + title + "> Errore impossibile eliminare il file di esito '" + result
           + "' di un'esecuzione precedente!\n";
}

XString nameColumn(XString title)
{
    title.trim();
    if (title.size() < NAME_COLUMN) title.append(NAME_COLUMN - title.size(), '.');
    return title;
}

void addDetail(XString& detail, const std::string& line)
{
    if (detail.empty()) detail = DETAIL_TITLE;
    detail += line;
}

// The size of an existing file, 0 for one that is certainly not there; throws when the disk
// cannot say, so that no verdict rests on a size it did not give.
std::uint64_t sizeOf(const EFile& file)
{
    const CFileAccess::Presence found = CFileAccess::presence(file, true);
    if (found.absent()) return 0;
    if (found.unknown()) {
        throw CFailure("ATTENZIONE!\nImpossibile determinare la dimensione del file '" + file + "'!\n");
    }
    return static_cast<std::uint64_t>(found.status.st_size);
}

// The symbolic link nearest to a carrier that is missing or could not be started, for the
// debug log; nothing when there is none.
void logCarrierLink(const std::string& carrier, const std::string& top)
{
    const std::string line = CSymbolicLink::nearest(carrier, top).logLine();
    if (!line.empty()) fileLog << line;
}

// How a carrier run ended, for the debug log beside a missing result.
std::string carrierEnding(const CCommand::Ending& ending)
{
    if (!ending.started) return "Impossibile avviare il carrier.\n";
    const int signal = CCommand::endingSignal(ending);
    if (signal != 0) return "Il carrier e' terminato per il segnale " + std::to_string(signal) + ".\n";
    return "Il carrier e' terminato con codice di uscita " + std::to_string(CCommand::exitStatus(ending)) + ".\n";
}

} // namespace

bool CControlliUpdate::holdsNonXmlCharacter(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // EF BF BE and EF BF BF are always a whole UTF-8 sequence (EF is a lead byte): U+FFFE
        // and U+FFFF. Every other sequence of valid UTF-8 is a character XML 1.0 allows.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF
            && (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
            return true;
        }
    }
    return false;
}

bool CControlliUpdate::isRunnable(const EFile& carrier)
{
    return CFileAccess::isExecutableFile(carrier);
}

CControlliUpdate::EntryKind CControlliUpdate::entryKind(const std::vector<XString>& fields)
{
    if (fields.size() < ENTRY_FIELDS) return ENTRY_DAMAGED;
    XString year = fields[1];
    year.toUpper();
    if (year == "ANNO") return ENTRY_HEADER;
    // The year, the address and the file name go into the request as they are: a character
    // that XML cannot carry there would make it no XML.
    const bool unsafe = CFileAccess::isUnsafeName(fields[1]) || CFileAccess::isUnsafeName(fields[4])
                        || holdsNonXmlCharacter(fields[1]) || holdsNonXmlCharacter(fields[3])
                        || holdsNonXmlCharacter(fields[4]);
    return unsafe ? ENTRY_UNSAFE : ENTRY_DOWNLOAD;
}

CResult<std::vector<CControlliUpdate::StructUpdate>> CControlliUpdate::findURL() const
{
    const std::string path = CTreeLayout(workFolder).onlineCatalogue();
    CPSFile file;
    if (const CResult<void> opened = file.Open(path); !opened.ok()) {
        fileLog << "Impossibile accedere al file '" + path + "'!\n";
        return opened.failure();
    }
    std::vector<StructUpdate> entries;
    std::vector<XString> fields;
    for (;;) {
        const CLineRead read = file.readPipedValue(&fields);
        if (read.isEnd()) break;
        // A line longer than a record can be is a damaged one; after a failed read the entries
        // that follow are not known, and an update of some of them would pass for the whole.
        if (read.isStop() && !read.isTooLong()) {
            fileLog << "Impossibile accedere al file '" + path + "'!\n";
            return CResultFailure{read.error(), ""};
        }
        const EntryKind kind = read.isTooLong() ? ENTRY_DAMAGED : entryKind(fields);
        if (kind == ENTRY_HEADER) continue;
        if (kind != ENTRY_DOWNLOAD) {
            fileLog << DAMAGED_RECORD;
            continue;
        }
        fields[1].toUpper();
        StructUpdate entry;
        entry.remoteUrl = fields[3] + fields[4];
        entry.title = fields[2];
        entry.localFile = localFileOf(workFolder, fields);
        entries.push_back(entry);
    }
    file.Close();
    return entries;
}

EFile CControlliUpdate::localFileOf(const XString& workFolder, std::vector<XString> fields)
{
    fields[1].toUpper();
    fields[4].toLower();
    return EFile(CTreeLayout(EFolder(workFolder)).stagingFolder(fields[1]) + fields[4]);
}

CResult<void> CControlliUpdate::createCarrierRequest(EFile request, XString remoteUrl, EFile localFile) const
{
    return CCarrierExchange::appendRequest(request, remoteUrl, localFile, timeout);
}

CResult<std::string> CControlliUpdate::readResultFile(const EFile& result, const XString& title)
{
    CDataFile file;
    if (const CResult<void> opened = file.Open(result); !opened.ok()) {
        return CResultFailure{opened.failure().error, "<" + title + RESULT_NOT_FOUND};
    }
    // The whole result is read, however long its lines: the first result element counts,
    // and a read that fails anywhere leaves the result unknown.
    XString element;
    for (;;) {
        const CLineRead read = file.ReadLn(CDataFile::NO_LIMIT);
        if (read.isEnd()) break;
        if (read.isStop()) return CResultFailure{read.error(), "<" + title + RESULT_UNREADABLE};
        if (!element.empty()) continue;
        XString line(read.text().data(), read.text().size());
        line.toUpper();
        if (line.find(RESULT_MARKER) != std::string::npos) element = std::move(line);
    }
    file.Close();
    if (!element.empty() && element.find(RESULT_OK) == std::string::npos) {
        element.trim();
        const std::string opening = "<OPERATION-RESULT ";
        const size_t open = element.find(opening);
        element = XString(element.substr(0, open) + "<" + element.substr(open + opening.size()))
                      .replaceLast("</OPERATION-RESULT>", "");
        return "<" + title + ">" + element + "\n";
    }
    return std::string();
}

void CControlliUpdate::update(EFile reportFile)
{
    fileLog << "Analisi file controlli_online.txt\n";
    // The updates of one tree share the header, the requests, the results and the staged
    // modules: they take turns, each with all of them to itself until its report is written.
    // Without a report path nothing is named, nothing downloaded and nothing written.
    std::optional<CRunTurn> turn;
    if (!reportFile.empty()) turn.emplace(CTreeLayout(workFolder));
    if (turn && turn->interrupted()) return;
    std::string text;
    try {
        text = run(reportFile);
    } catch (const CFailure& failure) {
        text = failure.what();
    }
    writeReport(reportFile, text);
}

std::string CControlliUpdate::run(const EFile& reportFile)
{
    // What the online catalogue says becomes a download that the controls then load: only
    // what trusted writers could have written is read.
    const CWriteAccess::Verdict catalogue = CWriteAccess::judge(CTreeLayout(workFolder).onlineCatalogue(), workFolder);
    if (!catalogue.ok()) throw CFailure(CWriteAccess::report(catalogue, true));
    CResult<std::vector<StructUpdate>> found = findURL();
    if (!found.ok()) throw CFailure("ATTENZIONE!\nErrore nella lettura del file di catalogo dei controlli Online!\n");
    std::vector<StructUpdate> entries = std::move(found).value();
    const EFile header = CCarrierExchange::headerFile(reportFile);
    bool headerCreated = false;
    // The header may be the host's, with its credentials: only one that is certainly not
    // there is made, and one the disk cannot describe stops the update before anything.
    const CFileAccess::Presence headerFound = CFileAccess::presence(header, true);
    if (headerFound.unknown()) throw CFailure(headerUnknown(header));
    if (headerFound.absent()) {
        headerCreated = CCarrierExchange::createMinimalHeader(header).ok();
        if (!headerCreated && !header.exists()) {
            throw CFailure("ATTENZIONE!\nFile di intestazione per l'accesso ad internet '" + header
                           + "' non presente!\n");
        }
    }
    const EFile carrier = CTreeLayout(workFolder).carrier();
    if (!isRunnable(carrier)) {
        logCarrierLink(carrier, workFolder);
        throw CFailure("ATTENZIONE!\nCarrier '" + carrier + "' non presente o non accessibile!\n");
    }
    // A carrier that an untrusted writer could have written is never run.
    const CResult<CJudgedProgram, CWriteAccess::Verdict> judged = CWriteAccess::program(carrier, workFolder);
    if (!judged.ok()) throw CFailure(CWriteAccess::report(judged.failure(), true));

    // Nothing the update removes may be the report or the header of this run.
    CProtectedFiles kept;
    kept.protect(header);
    if (!kept.known()) throw CFailure(headerUnknown(header));
    kept.protect(reportFile);
    if (!kept.known()) throw CFailure(reportUnknown(reportFile));
    XString report(REPORT_TITLE);
    XString detail;
    int n = 0;
    for (StructUpdate& entry : entries) {
        // Asked to stop: no further entry starts.
        if (CInterruption::interrupted()) throw CFailure(INTERRUPTED);
        const EFile request = CCarrierExchange::requestFile(reportFile, ++n);
        // The request's names and its output file come from the report path, the local file
        // from the working path: a character XML cannot carry in either would make the request
        // no XML.
        if (holdsNonXmlCharacter(request) || holdsNonXmlCharacter(entry.localFile)) {
            fileLog << DAMAGED_RECORD;
            continue;
        }
        // A request is never written over the report or the header (or the files they name).
        if (kept.isProtected(request)
            || !CCarrierExchange::writeRequest(header, request, entry.remoteUrl, entry.localFile, timeout).ok()) {
            throw CFailure("ATTENZIONE!\nErrore nella copia del file '" + header + "' in '" + request
                           + "' non presente!\n");
        }
        entry.sizeBefore = sizeOf(entry.localFile);
        CCarrierExchange::logRequest(request, entry.remoteUrl, entry.localFile);
        // A result left by an earlier run under this name would pass for this run's answer:
        // one that stays, or that the disk cannot describe, leaves the entry without a verdict.
        const EFile result = CCarrierExchange::resultFile(request);
        using StaleResult = CCarrierExchange::StaleResult;
        const StaleResult stale = CCarrierExchange::removeStaleResult(result, kept);
        if (stale == StaleResult::UNKNOWN || stale == StaleResult::KEPT) {
            addDetail(detail, stale == StaleResult::UNKNOWN ? resultUnknown(entry.title, result)
                                                            : resultNotRemoved(entry.title, result));
            // The request and the result are the update's own: one that stays is written
            // over (a request) or removed first (a result) by the next update, and the report
            // rests on neither.
            (void)kept.remove(request);
            continue;
        }
        // Started without a shell: the request path reaches the carrier as one argument.
        CCommand::Ending ending;
        {
            const CInterruption::Step step(CARRIER_STEP);
            CCommand::run(judged.value(), {"--waitjava", request}, CCommand::Options(), ending);
        }
        // An entry whose carrier a signal ended or cut short is not done, whatever it left.
        const bool cutShort = CCommand::cutShort(ending);
        if (cutShort) (void)kept.remove(result);
        if (ending.interrupted) {
            // Asked to stop: the update ends here.
            (void)kept.remove(request);
            throw CFailure(INTERRUPTED);
        }
        const CFileAccess::Presence resultFound = CFileAccess::presence(result, true);
        if (cutShort || resultFound.absent()) {
            fileLog << "ATTENZIONE!\nErrore nell'esecuzione del carrier, file di esito non trovato '" + result + "'!\n";
            fileLog << carrierEnding(ending);
            if (!ending.started) logCarrierLink(carrier, workFolder);
            continue;
        }
        entry.sizeAfter = sizeOf(entry.localFile);
        // The verdict rests on the whole result, read to its end.
        if (resultFound.unknown()) addDetail(detail, resultUnknown(entry.title, result));
        else if (const CResult<std::string> read = readResultFile(result, entry.title); !read.ok()) {
            addDetail(detail, read.failure().text);
        } else {
            if (!read.value().empty()) addDetail(detail, read.value());
            const bool installed = entry.sizeAfter != entry.sizeBefore && entry.sizeAfter > 0;
            report += nameColumn(entry.title) + (installed ? VERDICT_NEW : VERDICT_CURRENT);
        }
        (void)kept.remove(result);
        (void)kept.remove(request);
    }
    // The header the update made holds nothing of the host's: one that stays is the minimal
    // header the next update would make.
    if (headerCreated && !reportFile.isSameFile(header)) (void)header.deleteFile();
    return report + detail;
}
