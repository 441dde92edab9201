// The two catalogue readers over any catalogue content. The lookups, which look at fields
// in place, must give what a plain field-by-field reading of the same text gives, in which
// a line longer than 4095 characters is a damaged record and the lines after it are read.
#include "FuzzFiles.h"

#include "base/CPSFile.h"
#include "base/sys/CFileAccess.h"
#include "catalogue/CCatalogoControlli.h"
#include "update/CControlliUpdate.h"

#include <string>
#include <vector>

namespace {

using Records = std::vector<std::vector<XString>>;

// The records of the text, read apart from the launcher's reader: every line between line
// ends split at each "|" and trimmed of blanks, text after the last "|" dropped; a line too
// long has no fields.
Records readAll(const std::string& text)
{
    Records records;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<XString> fields;
        if (end - start <= CDataFile::LINE_LIMIT) {
            for (size_t bar = text.find('|', start); bar < end; bar = text.find('|', start)) {
                XString field(text.substr(start, bar - start));
                field.trim();
                fields.push_back(field);
                start = bar + 1;
            }
        }
        records.push_back(fields);
        start = end + 1;
    }
    return records;
}

// Works on a copy, so the records stay as read for the later comparisons.
XString upper(XString text)
{
    text.toUpper();
    return text;
}

const char* typeWord(CCatalogoControlli::ControlType type)
{
    return type == CCatalogoControlli::CONTROL_GERICO ? "GERICO" : "INTERNI";
}

// A record whose year or Java version names another folder is damaged for every reader.
bool namesOtherFolder(const std::vector<XString>& f)
{
    // Reads up to index 8 without a check, so callers must test the record's size first, as both
    // do in the same condition.
    return CFileAccess::isUnsafeName(f[1]) || CFileAccess::isUnsafeName(f[8]);
}

// A record whose main-class field (3, and 4 unless its code holds GERICO) is no class name is
// damaged for every reader, but a header.
bool namesNoClass(const std::vector<XString>& f)
{
    const size_t last = upper(f[0]).find("GERICO") != std::string::npos ? 3 : 4;
    for (size_t index = 3; index <= last; ++index) {
        for (const char c : f[index]) {
            const auto byte = static_cast<unsigned char>(c);
            const bool word = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z')
                              || (byte >= 'A' && byte <= 'Z') || byte >= 0x80 || c == '_' || c == '$' || c == '.';
            if (!word) return true;
        }
    }
    return false;
}

XString referenceMaxYear(const Records& records, CCatalogoControlli::ControlType type, const XString& code,
                         const XString& year)
{
    XString result;
    for (const auto& f : records) {
        if (f.size() < 10 || namesOtherFolder(f)) continue;
        XString y = upper(f[1]);
        y.trim();
        if (y == "ANNO" || namesNoClass(f)) continue;
        const bool any = code.empty() && year.empty();
        if ((any || (upper(f[0]) == upper(code) && upper(f[7]) == typeWord(type))) && y > result) result = y;
    }
    return result;
}

// The record the lookup must find for an effective year, or nullptr.
const std::vector<XString>* referenceLookup(const Records& records, CCatalogoControlli::ControlType type,
                                            const XString& code, const XString& year)
{
    for (const auto& f : records) {
        if (f.size() < 11 || namesOtherFolder(f)) continue;
        XString y = upper(f[1]);
        y.trim();
        if (y != "ANNO" && namesNoClass(f)) continue;
        if (upper(f[0]) == upper(code) && f[1] == year && upper(f[7]) == typeWord(type)) return &f;
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string base = fuzzFolder() + "/";
    static const bool made = [&] { return mkdir((base + "zk").c_str(), 0755) == 0; }();
    (void)made;
    writeInput(base + "zk/controlli.txt", data, size);
    writeInput(base + "zk/controlli_online.txt", data, size);
    const Records records = readAll(std::string(reinterpret_cast<const char*>(data), size));

    const CCatalogoControlli catalogue{EFolder(base)};
    for (const char* code : {"730", "GERICO", ""}) {
        for (auto type : {CCatalogoControlli::CONTROL_INTERNI, CCatalogoControlli::CONTROL_GERICO}) {
            for (const char* year : {"2011", ""}) {
                const CResult<XString> latest = catalogue.findMaxYear(type, code, year);
                if (!latest.ok() || latest.value() != referenceMaxYear(records, type, code, year)) std::abort();
                XString effective(year);
                if (effective < "2010" && std::string(code) != "GERICO") {
                    effective = referenceMaxYear(records, type, code, year);
                }
                const auto* expected = effective.empty() ? nullptr : referenceLookup(records, type, code, effective);
                const CResult<CCatalogueRecord> found = catalogue.findControlli(type, code, year);
                if (found.ok() != (expected != nullptr)) std::abort();
                if (found.ok()) {
                    const auto& f = *expected;
                    const CCatalogueRecord& record = found.value();
                    XString title = f[2];
                    title.trim();
                    if (record.dgnClass() != f[3] || record.wriClass() != f[4] || record.javaVersion() != f[8]
                        || record.wriArguments() != f[6] || record.tempFiles() != f[10] || record.moduleTitle() != title
                        || record.withDCM() != (upper(f[9]) == "X") || record.anno() != effective) {
                        std::abort();
                    }
                    (void)record.classPathEntries();
                }
            }
        }
    }

    CControlliUpdate update;
    update.workFolder = EFolder(base);
    const CResult<std::vector<CControlliUpdate::StructUpdate>> found = update.findURL();
    if (!found.ok()) std::abort();
    const std::vector<CControlliUpdate::StructUpdate>& entries = found.value();
    // Every record of a download, and no other, is an entry.
    size_t downloads = 0;
    for (const auto& f : records) downloads += CControlliUpdate::entryKind(f) == CControlliUpdate::ENTRY_DOWNLOAD;
    if (entries.size() != downloads) std::abort();
    for (const auto& entry : entries) {
        // A download never leaves the staging folder of its year.
        const std::string rest = entry.localFile.substr((base + "tempterm/zk/").size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) std::abort();
        if (rest.substr(slash + 1) == ".." || rest.substr(0, slash) == "..") std::abort();
    }
    return 0;
}
