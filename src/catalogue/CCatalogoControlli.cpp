/*
 * Looks controls up in the catalogue and cuts the lists that its fields hold. findControlli
 * settles the year first, through findMaxYear where the given one is too old or empty, and then
 * walks the catalogue for the record of that code, year and type, which recordOf builds. Both
 * walks go through visitRecords, whose visitor answers true to go on, and both turn a refused
 * catalogue into a failure with its report.
 */
#include "CCatalogoControlli.h"

#include "base/CEventLog.h"
#include "base/CPSFile.h"
#include "base/sys/CFileAccess.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

namespace {

const char* const DAMAGED_RECORD = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei!\n";

// Whether the field, upper-cased, sorts after `text` (bytes taken as unsigned).
bool upperGreater(std::string_view field, const std::string& text)
{
    // Only the field is upper-cased here, so `text` must be in upper case already. The first
    // differing byte decides, and after an equal start the longer one is greater: "2011" and
    // "2010A" both sort after "2010", while "2010" does not sort after itself.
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
    // Every type but the two above shares this word.
    default: return "INTERNI";
    }
}

CCatalogoControlli::CCatalogoControlli(EFolder baseFolder) : baseFolder_(std::move(baseFolder)) {}

bool CCatalogoControlli::runsGerico(std::string_view controlCode)
{
    static const std::string_view GERICO = "GERICO";
    // Adding to `start` rather than subtracting from the size keeps a code shorter than the word
    // out of the loop, where an unsigned difference would wrap round.
    for (size_t start = 0; start + GERICO.size() <= controlCode.size(); ++start) {
        if (equalsUpper(controlCode.substr(start, GERICO.size()), GERICO)) return true;
    }
    return false;
}

int CCatalogoControlli::gericoTypeOf(std::string_view controlCode)
{
    // The whole code must match, in any case: "GERICO1" gives 0 here, although runsGerico says
    // true of it.
    return equalsUpper(controlCode, "GERICO") ? 1 : equalsUpper(controlCode, "GERICOAS") ? 2 : 0;
}

XString CCatalogoControlli::cataloguePath() const
{
    return CTreeLayout(baseFolder_).catalogue();
}

void CCatalogoControlli::LatestYear::take(const CatalogueLine& line)
{
    // An equal year does not replace the one held. What is kept is upper-cased below, as
    // upperGreater needs it for the next record.
    if (line.kind != CatalogueLine::RECORD || !upperGreater(line.year, year_)) return;
    // The reader has trimmed the field already.
    year_.assign(line.year.data(), line.year.size());
    year_.toUpper();
}

CResult<XString> CCatalogoControlli::findMaxYear(ControlType type, XString controlCode, XString year) const
{
    controlCode.toUpper();
    // With neither a code nor a year given, the records of every code and type count, and `type`
    // is not looked at. Otherwise the year only switches this off: it does not limit which records
    // are compared.
    const bool anyRecord = controlCode.empty() && year.empty();
    const char* const word = typeWord(type);
    LatestYear latest;
    const Walk walk = visitRecords(YEAR_SCAN_FIELDS, [&](const CatalogueLine& line) {
        if (line.kind == CatalogueLine::DAMAGED) fileLog << DAMAGED_RECORD;
        if (line.kind != CatalogueLine::RECORD) return true;
        if (anyRecord || (equalsUpper(line.code, controlCode) && equalsUpper(line.field(7), word))) latest.take(line);
        return true;
    });
    if (!walk.ok()) {
        const WalkFailure& failed = walk.failure();
        if (failed.kind == WalkFailure::REFUSED) {
            return CResultFailure{failed.refused.error, CWriteAccess::report(failed.refused, false)};
        }
        fileLog << "Impossibile accedere al file '" + cataloguePath() + "'!\n";
        // After a failed read the records that follow were never seen: the year is not known.
        // A catalogue that is not there lists no year.
        if (failed.kind == WalkFailure::READ_ERROR || failed.error != ENOENT) return CResultFailure{failed.error, ""};
    }
    return latest.year();
}

CResult<CCatalogueRecord> CCatalogoControlli::findControlli(ControlType type, XString controlCode, XString year) const
{
    controlCode.toUpper();
    CResultFailure noYear;
    // The years are compared as text, so an empty one sorts before "2010" as well: "" and "2009"
    // are replaced by the latest year listed, "2012" is kept. The codes GERICO and GERICOAS keep
    // the year they were given, and with an empty one they end in the failure below.
    if (year < "2010" && gericoTypeOf(controlCode) == 0) {
        // After a failed read the latest year is not known: the greatest year read before it
        // would run an older module.
        CResult<XString> latest = findMaxYear(type, controlCode, year);
        if (latest.ok()) {
            year = std::move(latest).value();
        } else {
            year.clear();
            noYear = latest.failure();
        }
    }
    if (year.empty()) {
        fileLog << "Non esiste l'anno corretto per il controllo " + controlCode + "!\n";
        return noYear;
    }
    std::optional<CCatalogueRecord> found;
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
        // The first record that matches ends the walk, so a later one with the same code, year and
        // type is never reached.
        found = recordOf(fields, type, controlCode, year);
        return false;
    });
    // A read that failed before the record was found is no record found.
    int error = 0;
    if (!walk.ok()) {
        const WalkFailure& failed = walk.failure();
        if (failed.kind == WalkFailure::REFUSED) {
            return CResultFailure{failed.refused.error, CWriteAccess::report(failed.refused, false)};
        }
        if (failed.kind == WalkFailure::NOT_OPENED) {
            fileLog << "Impossibile accedere al file '" + cataloguePath() + "'!\n";
            return CResultFailure{failed.error, ""};
        }
        error = failed.error;
    }
    if (!found) {
        fileLog << "Impossibile trovare un controllo adatto!\n";
        return CResultFailure{error, ""};
    }
    return std::move(*found);
}

// `fields` must hold at least eleven entries, as index 10 is read unchecked. The code and the year
// are taken from the lookup and not from the fields, so the record carries the upper-cased code.
CCatalogueRecord CCatalogoControlli::recordOf(const std::vector<std::string_view>& fields, ControlType type,
                                              const XString& controlCode, const XString& year) const
{
    CCatalogueRecord record;
    record.code_ = controlCode;
    record.anno_ = year;
    record.controlType_ = type;
    record.javaVersion_ = textOf(fields[8]);
    record.wriArguments_ = textOf(fields[6]);
    record.dgnClass_ = textOf(fields[3]);
    record.wriClass_ = textOf(fields[4]);
    record.tempFiles_ = textOf(fields[10]);
    record.moduleTitle_ = textOf(fields[2]);
    record.moduleTitle_.trim();
    record.gericoType_ = gericoTypeOf(controlCode);
    record.withDCM_ = equalsUpper(fields[9], "X");
    const XString classPath = textOf(fields[5]);
    if (type == CONTROL_ENTRATEL || type == CONTROL_GERICO) {
        // Asked of the field as it was read, because the replaced text no longer shows whether the
        // placeholder stood there.
        record.localClasses_ = classPath.find(VOB_PLACEHOLDER) != std::string::npos;
        record.jClassList_ = classPath.replace(VOB_PLACEHOLDER, CTreeLayout(baseFolder_).masterFolder(year));
    } else {
        // For the other types the placeholder is dropped, which leaves the rest of the path as the
        // catalogue gives it.
        record.jClassList_ = classPath.replace(VOB_PLACEHOLDER, "");
    }
    return record;
}

// Cuts at semicolons alone and leaves out empty pieces, "." and "..": "a;;.;b" gives "a" and "b".
// Order and duplicates are kept, and what `out` held before is lost.
void CCatalogoControlli::extractList(XString list, std::vector<XString>* out)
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

// Works as extractList does but cuts at colons too, so "a.jar:b.jar;." gives two entries. `list`
// is a reference here and `out` is cleared first, so `list` must not be one of the strings in
// `out`.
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

// True for an absolute path, a control character or a ".." that is a whole part between slashes:
// "a/../b" is damaged, "a..b" is not. An empty name is not damaged.
bool CCatalogoControlli::isDamagedValue(const std::string& name)
{
    if (name.empty()) return false;
    if (name[0] == '/') return true;
    for (const char c : name) {
        // Without the cast, bytes above 0x7F would be negative where char is signed, and accented
        // letters would count as controls.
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
