#pragma once

#include "base/CResult.h"
#include "base/CTreeLayout.h"
#include "base/EFile.h"
#include "base/EFolder.h"
#include "base/XString.h"

#include <cstdint>
#include <vector>

// The online update of the control modules: every entry of the online catalogue
// is downloaded by the host product's carrier script, judged new or unchanged by
// its size, and the report (or the first failure) is written into the report file.
class CControlliUpdate
{
public:
    // One entry of the online catalogue.
    struct StructUpdate
    {
        XString title;
        EFile localFile;
        XString remoteUrl;
        std::uint64_t sizeBefore = 0;
        std::uint64_t sizeAfter = 0;
    };

    // The online catalogue and the host product's carrier script, below the working path.
    static constexpr const char* ONLINE_CATALOGUE = CTreeLayout::ONLINE_CATALOGUE;
    static constexpr const char* CARRIER_SCRIPT = CTreeLayout::CARRIER;

    // One entry per valid record of the online catalogue, in its order; fails, with no text of
    // its own and the debug log saying so, when the catalogue cannot be opened or read to its
    // end.
    CResult<std::vector<StructUpdate>> findURL() const;
    // Appends the download operation to a request file that already holds the header.
    CResult<void> createCarrierRequest(EFile request, XString remoteUrl, EFile localFile) const;
    // Runs the whole update; the outcome is only in the report file.
    void update(EFile reportFile);

    // Whether `text` holds a character that a request cannot carry: a control character
    // (NUL and DEL included), which also ends or bends a path, or U+FFFE or U+FFFF written in
    // UTF-8, which XML forbids even there. Bytes that are not UTF-8 are not judged: they pass
    // unchanged.
    static bool holdsNonXmlCharacter(const std::string& text);
    // How the update takes one record of the online catalogue: damaged (too few fields),
    // a header, unsafe (its year or file name would put the download outside its staging
    // folder, see CFileAccess::isUnsafeName, or its year, address or file name holds a
    // character a request cannot carry, see holdsNonXmlCharacter), or a download.
    enum EntryKind { ENTRY_DAMAGED, ENTRY_HEADER, ENTRY_UNSAFE, ENTRY_DOWNLOAD };
    static EntryKind entryKind(const std::vector<XString>& fields);
    // The staged module that a download record's carrier writes, and whose sizes before and
    // after the download the update compares: {file name in lower case} in the staging folder
    // of {YEAR}.
    static EFile localFileOf(const XString& workFolder, std::vector<XString> fields);
    static constexpr size_t ENTRY_FIELDS = 5;

    // Whether the carrier can be run at all: a regular file (or a link to one) that may be
    // executed. The update fails before its first entry when it cannot.
    static bool isRunnable(const EFile& carrier);

    // The report's detail line for a failed download, "" for code 200. Fails, with the detail
    // line as its text, when the result cannot be opened or read to its end: no verdict rests
    // on it.
    static CResult<std::string> readResultFile(const EFile& result, const XString& title);

    EFolder workFolder;
    XString timeout;

private:
    // The update itself: the report text, or a CFailure with the text of the first failure.
    std::string run(const EFile& reportFile);
};
