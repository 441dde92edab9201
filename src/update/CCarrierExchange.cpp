#include "CCarrierExchange.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CProtectedFiles.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"
#include "base/sys/Fd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifndef QUORVANE_CARRIER_SCHEMA_LOCATION
#define QUORVANE_CARRIER_SCHEMA_LOCATION "http://schemas.quorvane.example/2010/03/10/carrier-input_1_0-0.xsd"
#endif

namespace {

// The carrier's inputs are the running user's alone: the carrier may run as root, and another
// user who could rewrite a request would choose what it downloads and stages.
const mode_t RUNNER_ONLY = 0600;

// The bytes of a file and its permission bits.
struct Whole
{
    std::string text;
    mode_t mode = 0;
};
CResult<Whole> readWhole(const EFile& file)
{
    int error = 0;
    struct stat status;
    const Fd fd = CFileAccess::openForReading(file, error, status);
    if (!fd) return CResultFailure{error, ""};
    Whole whole;
    whole.mode = status.st_mode & 07777;
    if (!Fd::readAll(fd.get(), whole.text, std::string::npos)) return CResultFailure{0, ""};
    return whole;
}

} // namespace

EFile CCarrierExchange::headerFile(const EFile& report)
{
    const XString extension = report.getExtension();
    if (extension.empty()) return report;
    return EFile(report.replaceLast(extension, "xml"));
}

EFile CCarrierExchange::requestFile(const EFile& report, int n)
{
    const XString extension = report.getExtension();
    const XString stem = extension.empty() ? XString(report) : report.replaceLast("." + extension, "");
    return EFile(stem + std::to_string(n) + ".xml");
}

EFile CCarrierExchange::resultFile(const EFile& request)
{
    return EFile(request.replaceLast(".xml", "") + "_o.xml");
}

XString CCarrierExchange::escapeText(const std::string& text)
{
    XString escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        default: escaped += c; break;
        }
    }
    return escaped;
}

XString CCarrierExchange::escapeAttribute(const std::string& text)
{
    return escapeText(text).replace("\"", "&quot;");
}

CResult<void> CCarrierExchange::createMinimalHeader(const EFile& header)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                             "<carrier-input xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xsi:schemaLocation=\"" QUORVANE_CARRIER_SCHEMA_LOCATION "\">\n"
                             "   <identifier>quorvane-onfly</identifier>\n";
    Fd fd = CFileAccess::createExclusive(header, RUNNER_ONLY);
    if (!fd) return CResultFailure{0, ""};
    // The mode exactly, whatever the umask.
    if (!CFileAccess::changeMode(fd, RUNNER_ONLY) || !Fd::writeAll(fd.get(), text) || !fd.close()) {
        // Half a header is no header: this call made it, this call takes it back. One that
        // stays fails the update's copy of it, which the report then names.
        (void)header.deleteFile();
        return CResultFailure{0, ""};
    }
    return {};
}

CCarrierExchange::StaleResult CCarrierExchange::removeStaleResult(const EFile& result, const CProtectedFiles& kept)
{
    const CFileAccess::Presence found = CFileAccess::presence(result, false);
    if (found.absent()) return StaleResult::NONE;
    if (found.unknown()) return StaleResult::UNKNOWN;
    if (kept.isProtected(result, found.status)) return StaleResult::KEPT;
    const CResult<void> removed = result.deleteFile();
    if (!removed.ok() && removed.failure().error != ENOENT) return StaleResult::KEPT;
    return StaleResult::REMOVED;
}

XString CCarrierExchange::requestLines(const EFile& request, const XString& remoteUrl, const EFile& localFile,
                                       const XString& timeout)
{
    const XString extension = request.getExtension();
    const XString outputStem = extension.empty() ? XString(request) : request.replaceLast("." + extension, "");
    // Only what XML requires is escaped: no value can break the document or add elements to
    // it, and carriers that read the text literally still get ordinary paths unchanged.
    return "   <operation>\n"
           "       <download>\n"
           "           <mode>\n"
           "               <http method=\"POST\" timeout=\""
           + escapeAttribute(timeout)
           + "\">\n"
             "                   <remote-url>"
           + escapeText(remoteUrl)
           + "</remote-url>\n"
             "               </http>\n"
             "           </mode>\n"
             "           <local-file>"
           + escapeText(localFile)
           + "</local-file>\n"
             "       </download>\n"
             "   </operation>\n"
             "   <output-file>"
           + escapeText(outputStem + "_o.xml")
           + "</output-file>\n"
             "</carrier-input>\n";
}

void CCarrierExchange::logRequest(const EFile& request, const XString& remoteUrl, const EFile& localFile)
{
    fileLog << "Generazione file di richiesta '" + request + "'.\n";
    fileLog << "URL richiesta : " + remoteUrl + "\n";
    fileLog << "JAR richiesto : " + localFile + "\n";
}

CResult<void> CCarrierExchange::appendRequest(const EFile& request, const XString& remoteUrl, const EFile& localFile,
                                              const XString& timeout)
{
    // A request this has to make is the running user's alone, as every other.
    CDataFile file;
    Fd fd = CFileAccess::openForWriting(request, O_WRONLY | O_APPEND | O_CREAT, RUNNER_ONLY);
    if (!fd || !file.Adopt(std::move(fd), std::ios_base::out | std::ios_base::app).ok()) {
        fileLog << "Generazione file di richiesta '" + request + "'.\n";
        return CResultFailure{0, ""};
    }
    logRequest(request, remoteUrl, localFile);
    CResult<void> written = file.Write(requestLines(request, remoteUrl, localFile, timeout));
    file.Close();
    return written;
}

CResult<void> CCarrierExchange::writeRequest(const EFile& header, const EFile& request, const XString& remoteUrl,
                                             const EFile& localFile, const XString& timeout)
{
    // The whole request goes into a new file, in one write, that is renamed over the name:
    // whatever an earlier run left there (a request it kept, a read-only file, a link) is
    // replaced, never written through, and the carrier never sees half a request.
    // It holds the header, which may hold the carrier's credentials: never more open than the
    // header itself, and never more than the running user's.
    CResult<Whole> read = readWhole(header);
    if (!read.ok()) return read.failure();
    Whole whole = std::move(read).value();
    whole.text += requestLines(request, remoteUrl, localFile, timeout);
    CFileCopy copy;
    if (!copy.prepareBytes(whole.text, request, whole.mode & RUNNER_ONLY) || !copy.commit()) {
        return CResultFailure{0, ""};
    }
    return {};
}
