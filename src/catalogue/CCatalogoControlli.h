#pragma once

#include "base/CPSFile.h"
#include "base/CTreeLayout.h"
#include "base/CWriteAccess.h"
#include "base/EFile.h"
#include "base/EFolder.h"
#include "base/XString.h"

#include <functional>
#include <string_view>
#include <vector>

// The catalogue record of one control module (the layout's catalogue below the
// working path), its lookup by code, type and year, and the staging of its JARs.
class CCatalogoControlli
{
public:
    enum ControlType { CONTROL_INTERNI = 0, CONTROL_ENTRATEL = 1, CONTROL_GERICO = 2 };
    // The word of a type in a record's type field, upper-cased.
    static const char* typeWord(ControlType type);

    // The catalogue below the working path, the class-path placeholder for the year's
    // own folder, and the fields a record needs to give its year and to be looked up.
    static constexpr const char* CATALOGUE_FILE = CTreeLayout::CATALOGUE;
    static constexpr const char* VOB_PLACEHOLDER = "%vob%\\";
    static constexpr size_t YEAR_SCAN_FIELDS = 10;
    static constexpr size_t LOOKUP_FIELDS = 11;

    // The greatest year listed for the code and type; with an empty code and year,
    // the greatest year of any record. Empty when nothing qualifies. `unreadable`, when
    // given, tells a catalogue that exists but could not be opened or read to its end
    // (any error but ENOENT) from one that is absent or holds no such record.
    // A catalogue that an untrusted writer could have written is not read: nothing
    // qualifies, and `refused`, when given, gets the verdict.
    XString findMaxYear(ControlType type, XString controlCode, XString year, bool* unreadable = nullptr,
                        CWriteAccess::Verdict* refused = nullptr);
    // Fills the members from the first matching record; years before "2010" fall
    // back to the latest year of the code (not for Gerico). False, with the verdict in
    // `refused` when given, for a catalogue that an untrusted writer could have written.
    bool findControlli(ControlType type, XString controlCode, XString year, CWriteAccess::Verdict* refused = nullptr);
    // The class path in the form the engines' Java command needs.
    XString getJClassList() const;
    // The entries of a ";"-separated list, without empty, "." and ".." pieces.
    void extractList(XString list, std::vector<XString>* out) const;
    // The entries of a class path as Java takes them: split on ";" (the catalogue's
    // separator) and ":" (Java's), without empty, "." and ".." pieces.
    static void classPathEntries(const XString& list, std::vector<XString>* out);

    // Whether a class-path entry or temporary-file name of a record could leave its
    // folder: absolute, holding a NUL or another control byte, or with a ".." component.
    static bool isDamagedValue(const std::string& name);
    // Whether a field that names a main class holds one Java class name (or nothing): only
    // letters, digits, "_", "$" and dots, bytes from 0x80 taken as letters.
    static bool isClassName(std::string_view field);
    // The entries of the record's temporary-file list, in its order, each already judged:
    // a `damaged` name (isDamagedValue) is never to be removed.
    struct TemporaryFile
    {
        XString name;
        bool damaged = false;
    };
    std::vector<TemporaryFile> temporaryFiles() const;

    // How every reader of the catalogue takes a line: damaged (logged and skipped) for a
    // reader that needs `fields` fields (too few, a year or Java version that names
    // another folder, or a main-class field that is no class name: isClassName, fields 3
    // and 4, field 3 alone for a code holding "GERICO"), or a header, whose year field
    // reads "ANNO".
    static bool isDamagedRecord(std::string_view line, size_t fields);
    static bool isHeader(std::string_view line);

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
    // How a walk of the catalogue ended: read to its end, stopped by the visitor, not opened
    // (`error` holds why), refused because an untrusted writer could have written it
    // (`refused`, CWriteAccess below the tree of `baseFolder`: no line is read), or cut by a
    // failed read, after which no line is read (`error` holds why).
    struct Walk
    {
        enum End { READ, STOPPED, NOT_OPENED, READ_ERROR, REFUSED };
        End end = READ;
        int error = 0;
        CWriteAccess::Verdict refused;
    };
    // Returns false to end the walk after this line.
    using RecordVisitor = std::function<bool(const CatalogueLine&)>;
    // Gives every line of the catalogue, in order, to `visit`, each taken by the one rule of
    // isDamagedRecord and isHeader for a reader that needs `fields` fields. Nothing is
    // logged: what a damaged line or an unreadable catalogue means is the reader's business.
    Walk visitRecords(size_t fields, const RecordVisitor& visit) const;
    // Fills the members from the fields of a record, as the lookup does when it matches.
    void takeRecord(const std::vector<std::string_view>& fields, ControlType type, const XString& controlCode,
                    const XString& year);
    // The Gerico type of an upper-cased control code: 1 for "GERICO", 2 for "GERICOAS", else 0.
    static int gericoTypeOf(const std::string& controlCode);

    // What the staging finds for one JAR, asked without copying: whether the staged JAR and
    // its "_info" are there (the info not asked when the JAR's status is unknown), the two
    // versions when both are, and what it would copy. An unknown status or a version that
    // cannot be read stops the staging there.
    struct StagedCopy
    {
        EFile::Presence jar = EFile::FILE_MISSING;
        EFile::Presence info = EFile::FILE_MISSING;
        bool jarStaged() const { return jar == EFile::FILE_PRESENT; }
        bool infoStaged() const { return info == EFile::FILE_PRESENT; }
        bool versionsRead = false; // both read; when false, `unreadable` names the file
        EFile unreadable;
        int unreadableError = 0; // why `unreadable` could not be read (errno)
        XString sourceVersion;
        XString targetVersion;
        bool copyJar = false;
        bool copyInfo = false;
        // The staged JAR is there but no regular file (a FIFO, a folder): both are copied
        // over it (a folder then fails the copy).
        bool jarNotAFile = false;
        // The staged JAR is a regular file that this user cannot read, or an empty one: Java
        // could not load it, so both are copied over it, whatever the versions say.
        bool jarUnusable = false;
        int jarError = 0; // why it cannot be read (errno), 0 when it is empty
    };
    static StagedCopy judgeStagedCopy(const EFile& source, const EFile& target);
    // The first line of a version file; false when it cannot be opened or read, with the
    // errno of the open or the read that failed in `error` (0 when it was read).
    static bool readVersion(const std::string& path, XString& version, int& error);
    static constexpr const char* INFO_SUFFIX = "_info";
    // Whether the staging takes the file at `path` for a JAR: its extension is "jar" in any
    // case. The staging copies no other file.
    static bool isJarName(const std::string& path);

    // Copies a JAR and its "_info" file when the staged copy is missing or older. Nothing is
    // copied from or into a place that another user could have written, and no staged copy
    // is kept there (CWriteAccess, below the tree of `baseFolder`): such a refusal gives
    // false and, when `refused` is given, the verdict.
    bool copyJar(EFile source, EFile target, bool force, CWriteAccess::Verdict* refused = nullptr);
    // Stages the JARs of `jClassList` (all false) or every JAR of the master folder (all
    // true), with the refusals of copyJar. A class-path entry in a subfolder ("sub/a.jar") is
    // staged into the same subfolder of the staging folder, which is made when missing.
    bool checkJClass(EFolder master, EFolder target, bool all, CWriteAccess::Verdict* refused = nullptr);
    // Whether the entry passes CWriteAccess below the tree of `baseFolder`; the verdict goes
    // to `refused` when it does not.
    bool writableOnlyByUs(const std::string& path, CWriteAccess::Verdict* refused) const;
    // The mode of a staged copy, less the umask: never writable by others, who could change
    // the module there.
    static constexpr mode_t STAGED_MODE = 0664;

    XString dgnClass;
    XString wriClass;
    XString javaVersion;
    XString wriArguments;
    XString jClassList;
    XString anno;
    XString tempFiles;
    XString moduleTitle;
    bool withDCM = false;
    bool localClasses = false;
    EFolder baseFolder;
    ControlType controlType = CONTROL_INTERNI;
    int gericoType = 0;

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
    void reset();
};
