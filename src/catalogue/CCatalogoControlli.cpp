#include "CCatalogoControlli.h"

#include "base/CEventLog.h"
#include "base/CPSFile.h"
#include "base/sys/CFileAccess.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace {

const char* const DAMAGED_RECORD = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei!\n";

// Whether the field, upper-cased, sorts after `text` (bytes taken as unsigned).
bool upperGreater(std::string_view field, const std::string& text)
{
    const size_t common = std::min(field.size(), text.size());
    for (size_t i = 0; i < common; ++i) {
        char c = field[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const auto a = static_cast<unsigned char>(c);
        const auto b = static_cast<unsigned char>(text[i]);
        if (a != b) return a > b;
    }
    return field.size() > text.size();
}

XString textOf(std::string_view field)
{
    return XString(field.data(), field.size());
}

} // namespace

const char* CCatalogoControlli::typeWord(ControlType type)
{
    switch (type) {
    case CONTROL_ENTRATEL: return "ENTRATEL";
    case CONTROL_GERICO: return "GERICO";
    default: return "INTERNI";
    }
}

int CCatalogoControlli::gericoTypeOf(const std::string& controlCode)
{
    return controlCode == "GERICO" ? 1 : controlCode == "GERICOAS" ? 2 : 0;
}

XString CCatalogoControlli::cataloguePath() const
{
    return CTreeLayout(baseFolder).catalogue();
}

void CCatalogoControlli::reset()
{
    dgnClass.clear();
    wriClass.clear();
    javaVersion.clear();
    wriArguments.clear();
    jClassList.clear();
    anno.clear();
    tempFiles.clear();
    moduleTitle.clear();
    withDCM = false;
    localClasses = false;
    gericoType = 0;
}

XString CCatalogoControlli::findMaxYear(ControlType type, XString controlCode, XString year, bool* unreadable,
                                        CWriteAccess::Verdict* refused)
{
    XString result;
    if (unreadable != nullptr) *unreadable = false;
    controlCode.toUpper();
    const bool anyRecord = controlCode.empty() && year.empty();
    const char* const word = typeWord(type);
    const Walk walk = visitRecords(YEAR_SCAN_FIELDS, [&](const CatalogueLine& line) {
        if (line.kind == CatalogueLine::DAMAGED) fileLog << DAMAGED_RECORD;
        if (line.kind != CatalogueLine::RECORD) return true;
        const bool qualifies = anyRecord || (equalsUpper(line.code, controlCode) && equalsUpper(line.field(7), word));
        // The reader has trimmed the field already.
        if (qualifies && upperGreater(line.year, result)) {
            result.assign(line.year.data(), line.year.size());
            result.toUpper();
        }
        return true;
    });
    if (walk.end == Walk::REFUSED) {
        if (refused != nullptr) *refused = walk.refused;
        return XString();
    }
    if (walk.end == Walk::NOT_OPENED || walk.end == Walk::READ_ERROR) {
        // After a failed read the records that follow were never seen: the year is not known.
        if (unreadable != nullptr) *unreadable = walk.end == Walk::READ_ERROR || walk.error != ENOENT;
        fileLog << "Impossibile accedere al file '" + cataloguePath() + "'!\n";
    }
    return result;
}

bool CCatalogoControlli::findControlli(ControlType type, XString controlCode, XString year,
                                       CWriteAccess::Verdict* refused)
{
    reset();
    controlType = type;
    controlCode.toUpper();
    if (year < "2010" && controlCode != "GERICO" && controlCode != "GERICOAS") {
        bool unreadable = false;
        year = findMaxYear(type, controlCode, year, &unreadable, refused);
        // After a failed read the latest year is not known: the greatest year read before it
        // would run an older module.
        if (unreadable) year.clear();
    }
    if (year.empty()) {
        fileLog << "Non esiste l'anno corretto per il controllo " + controlCode + "!\n";
        return false;
    }
    bool found = false;
    const char* const word = typeWord(type);
    std::vector<std::string_view> fields;
    // A header is one more record to the lookup: no caller asks for its year.
    const Walk walk = visitRecords(LOOKUP_FIELDS, [&](const CatalogueLine& line) {
        if (line.kind == CatalogueLine::DAMAGED) {
            fileLog << DAMAGED_RECORD;
            return true;
        }
        // Most records differ in their code: only the others are taken apart.
        if (!equalsUpper(line.code, controlCode) || line.year != year) return true;
        line.split(&fields);
        if (!equalsUpper(fields[7], word)) return true;
        takeRecord(fields, type, controlCode, year);
        found = true;
        return false;
    });
    if (walk.end == Walk::REFUSED) {
        if (refused != nullptr) *refused = walk.refused;
        anno = year;
        return false;
    }
    if (walk.end == Walk::NOT_OPENED) {
        fileLog << "Impossibile accedere al file '" + cataloguePath() + "'!\n";
        anno = year;
        return false;
    }
    if (!found) fileLog << "Impossibile trovare un controllo adatto!\n";
    anno = year;
    return found;
}

void CCatalogoControlli::takeRecord(const std::vector<std::string_view>& fields, ControlType type,
                                    const XString& controlCode, const XString& year)
{
    controlType = type;
    javaVersion = textOf(fields[8]);
    wriArguments = textOf(fields[6]);
    dgnClass = textOf(fields[3]);
    wriClass = textOf(fields[4]);
    tempFiles = textOf(fields[10]);
    moduleTitle = textOf(fields[2]);
    moduleTitle.trim();
    gericoType = gericoTypeOf(controlCode);
    withDCM = equalsUpper(fields[9], "X");
    const XString classPath = textOf(fields[5]);
    if (type == CONTROL_ENTRATEL || type == CONTROL_GERICO) {
        localClasses = classPath.find(VOB_PLACEHOLDER) != std::string::npos;
        jClassList = classPath.replace(VOB_PLACEHOLDER, CTreeLayout(baseFolder).masterFolder(year));
    } else {
        jClassList = classPath.replace(VOB_PLACEHOLDER, "");
    }
}

XString CCatalogoControlli::getJClassList() const
{
    // Internal controls run one folder below the staging folder that holds their JARs: every
    // entry Java takes (it splits on ":" too) is one there.
    if (controlType == CONTROL_INTERNI && gericoType == 0) {
        return "../" + jClassList.replace(";", ";../").replace(":", ":../");
    }
    return jClassList;
}

void CCatalogoControlli::extractList(XString list, std::vector<XString>* out) const
{
    out->clear();
    size_t start = 0;
    for (;;) {
        const size_t semicolon = list.find(';', start);
        const XString piece(list.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
        if (!piece.empty() && piece != "." && piece != "..") out->push_back(piece);
        if (semicolon == std::string::npos) break;
        start = semicolon + 1;
    }
}

void CCatalogoControlli::classPathEntries(const XString& list, std::vector<XString>* out)
{
    out->clear();
    size_t start = 0;
    for (;;) {
        const size_t end = list.find_first_of(";:", start);
        const XString piece(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!piece.empty() && piece != "." && piece != "..") out->push_back(piece);
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

bool CCatalogoControlli::isDamagedValue(const std::string& name)
{
    if (name.empty()) return false;
    if (name[0] == '/') return true;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    }
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        if (name.compare(start, slash == std::string::npos ? std::string::npos : slash - start, "..") == 0) return true;
        if (slash == std::string::npos) return false;
        start = slash + 1;
    }
}

std::vector<CCatalogoControlli::TemporaryFile> CCatalogoControlli::temporaryFiles() const
{
    std::vector<XString> names;
    extractList(tempFiles, &names);
    std::vector<TemporaryFile> entries;
    entries.reserve(names.size());
    for (const XString& name : names) entries.push_back({name, isDamagedValue(name)});
    return entries;
}
