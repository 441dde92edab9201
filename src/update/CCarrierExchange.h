#pragma once

#include "base/CResult.h"
#include "base/EFile.h"
#include "base/XString.h"

#include <string>

class CProtectedFiles;

// The files the update exchanges with the host's carrier, all named after the report
// file: the header (the host's, or a minimal one the update makes), one request per
// download (the header's bytes followed by the download operation) and the result the
// carrier writes beside it.
class CCarrierExchange
{
public:
    static EFile headerFile(const EFile& report);
    static EFile requestFile(const EFile& report, int n);
    static EFile resultFile(const EFile& request);

    // Makes the minimal header, in a file that nobody had, readable and writable by the
    // running user alone whatever the umask: a header that appears meanwhile is the host's
    // and stays as it is. Fails, with no text of its own, unless this call made it.
    static CResult<void> createMinimalHeader(const EFile& header);
    // The twelve lines that follow the header in a request.
    static XString requestLines(const EFile& request, const XString& remoteUrl, const EFile& localFile,
                                const XString& timeout);
    static void logRequest(const EFile& request, const XString& remoteUrl, const EFile& localFile);
    // Appends the download operation to a request file that already holds the header.
    static CResult<void> appendRequest(const EFile& request, const XString& remoteUrl, const EFile& localFile,
                                       const XString& timeout);
    // The header's bytes followed by the request lines, as the copy of the header and
    // appendRequest would leave them, in a file of the header's own mode but never more open
    // than the running user's alone (0600), whatever the umask; fails, with no text of its
    // own, when the header cannot be copied.
    static CResult<void> writeRequest(const EFile& header, const EFile& request, const XString& remoteUrl,
                                      const EFile& localFile, const XString& timeout);

    // How a result name left by an earlier run was dealt with before the carrier runs.
    enum class StaleResult { NONE, REMOVED, UNKNOWN, KEPT };
    static StaleResult removeStaleResult(const EFile& result, const CProtectedFiles& kept);

    // `text` escaped for element text ("&", "<" and ">", so that not even "]]>" is left) and
    // for an attribute value between double quotes (also '"'). Nothing else changes.
    static XString escapeText(const std::string& text);
    static XString escapeAttribute(const std::string& text);
};
