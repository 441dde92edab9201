#pragma once

#include "CCatalogueRecord.h"

#include "base/CPSFile.h"
#include "base/CResult.h"
#include "base/CTreeLayout.h"
#include "base/CWriteAccess.h"
#include "base/EFolder.h"
#include "base/XString.h"

#include <functional>
#include <string_view>
#include <vector>

// The catalogue of the control modules (the layout's catalogue below the working path): its
// one walk over the lines, the lookup of a record by code, type and year, the latest-year
// rule and the rules of a record's type, which the modes and --check ask alike.
class CCatalogoControlli
{
public:
    using ControlType = CCatalogueRecord::ControlType;
    static constexpr ControlType CONTROL_INTERNI = CCatalogueRecord::CONTROL_INTERNI;
    static constexpr ControlType CONTROL_ENTRATEL = CCatalogueRecord::CONTROL_ENTRATEL;
    static constexpr ControlType CONTROL_GERICO = CCatalogueRecord::CONTROL_GERICO;
    // The word of a type in a record's type field, upper-cased.
    static const char* typeWord(ControlType type);

    // The catalogue below the working path `baseFolder`.
    explicit CCatalogoControlli(EFolder baseFolder);
    const EFolder& baseFolder() const { return baseFolder_; }

    // The catalogue below the working path, the class-path placeholder for the year's
    // own folder, and the fields a record needs to give its year and to be looked up.
    static constexpr const char* CATALOGUE_FILE = CTreeLayout::CATALOGUE;
    static constexpr const char* VOB_PLACEHOLDER = "%vob%\\";
    static constexpr size_t YEAR_SCAN_FIELDS = 10;
    static constexpr size_t LOOKUP_FIELDS = 11;

    // The rules of a record's type. Whether the integration mode runs Gerico for a control
    // code: for every code that holds "GERICO", in any case.
    static bool runsGerico(std::string_view controlCode);
    // The Gerico installation that a control code names, the values of CGerico::GericoType:
    // 1 for "GERICO", 2 for "GERICOAS" (in any case), 0 for every other code. Only a code of
    // 0 takes the latest year for a year before 2010.
    static int gericoTypeOf(std::string_view controlCode);

    // One line of the catalogue as a reader that needs some number of fields takes it: its
    // number (from 1), its text without the line end (bytes as they stand: a CR before the
    // line end or a byte-order mark stays in it), how many fields it has, and its kind. A
    // line longer than CDataFile::LINE_LIMIT characters is damaged, and its text not read.
    struct CatalogueLine
    {
        enum Kind { DAMAGED, HEADER, RECORD };
        size_t number = 0;
        Kind kind = RECORD;
        bool tooLong = false;
        std::string_view text;
        size_t fieldCount = 0;
        // Fields 0 and 1 (trimmed), taken on the way; empty in a damaged line.
        std::string_view code;
        std::string_view year;
        // Damaged because a main-class field is no class name.
        bool noClass = false;
        // Field `index` (trimmed), empty when the line has none; all of them, in order.
        std::string_view field(size_t index) const { return CPSFile::fieldAt(text, index); }
        void split(std::vector<std::string_view>* fields) const { CPSFile::splitFields(text, fields); }
    };

    // The latest-year rule: the greatest year, upper-cased and compared as text (bytes taken
    // as unsigned), of the records it is given; a header or a damaged line gives none. The
    // restore copies the modules of that year, and --check says what it finds there.
    class LatestYear
    {
    public:
        void take(const CatalogueLine& line);
        const XString& year() const { return year_; }

    private:
        XString year_;
    };

    // The latest year listed for the code and type; with an empty code and year, the latest
    // year of any record; empty when nothing qualifies or the catalogue is not there. Fails
    // when the catalogue exists but could not be opened or read to its end (the errno of the
    // open or the read, and no text of its own: the year is not known), and when an untrusted
    // writer could have written it (the text of CWriteAccess::report; nothing is read).
    CResult<XString> findMaxYear(ControlType type, XString controlCode, XString year) const;
    // The first matching record; years before "2010" take the latest year of the code (not a
    // Gerico code: gericoTypeOf). Fails, with no text of its own and the debug log saying why,
    // when there is no year or no such record or the catalogue cannot be read (the errno of
    // the open); and with the text of CWriteAccess::report when an untrusted writer could
    // have written the catalogue.
    CResult<CCatalogueRecord> findControlli(ControlType type, XString controlCode, XString year) const;
    // The record that the lookup makes of the fields of a matching line (at least
    // LOOKUP_FIELDS of them), for the code (upper-cased) and the year it asked for.
    CCatalogueRecord recordOf(const std::vector<std::string_view>& fields, ControlType type, const XString& controlCode,
                              const XString& year) const;

    // The entries of a ";"-separated list, without empty, "." and ".." pieces.
    static void extractList(XString list, std::vector<XString>* out);
    // The entries of a class path as Java takes them: split on ";" (the catalogue's
    // separator) and ":" (Java's), without empty, "." and ".." pieces.
    static void classPathEntries(const XString& list, std::vector<XString>* out);
    // Whether a class-path entry or temporary-file name of a record could leave its
    // folder: absolute, holding a NUL or another control byte, or with a ".." component.
    static bool isDamagedValue(const std::string& name);
    // Whether a field that names a main class holds one Java class name (or nothing): only
    // letters, digits, "_", "$" and dots, bytes from 0x80 taken as letters.
    static bool isClassName(std::string_view field);

    // How every reader of the catalogue takes a line: damaged (logged and skipped) for a
    // reader that needs `fields` fields (too few, a year or Java version that names
    // another folder, or a main-class field that is no class name: isClassName, fields 3
    // and 4, field 3 alone for a Gerico code: runsGerico), or a header, whose year field
    // reads "ANNO".
    static bool isDamagedRecord(std::string_view line, size_t fields);
    static bool isHeader(std::string_view line);

    // How a walk of the catalogue ended: read to its end, or stopped by the visitor; or it
    // failed: the catalogue not opened (`error` holds why), refused because an untrusted
    // writer could have written it (`refused`, CWriteAccess below the tree of `baseFolder`: no
    // line is read), or cut by a failed read, after which no line is read (`error` holds why;
    // the lines before it were given).
    enum class WalkEnd { READ, STOPPED };
    struct WalkFailure
    {
        enum Kind { NOT_OPENED, READ_ERROR, REFUSED };
        Kind kind = NOT_OPENED;
        int error = 0;
        CWriteAccess::Verdict refused;
    };
    using Walk = CResult<WalkEnd, WalkFailure>;
    // Returns false to end the walk after this line.
    using RecordVisitor = std::function<bool(const CatalogueLine&)>;
    // Gives every line of the catalogue, in order, to `visit`, each taken by the one rule of
    // isDamagedRecord and isHeader for a reader that needs `fields` fields. Nothing is
    // logged: what a damaged line or an unreadable catalogue means is the reader's business.
    Walk visitRecords(size_t fields, const RecordVisitor& visit) const;

private:
    // Whether the field, upper-cased as XString::toUpper does, equals `upper`.
    static bool equalsUpper(std::string_view field, std::string_view upper)
    {
        if (field.size() != upper.size()) return false;
        for (size_t i = 0; i < field.size(); ++i) {
            const char c = field[i];
            if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
        }
        return true;
    }
    XString cataloguePath() const;

    EFolder baseFolder_;
};
