#include "CCatalogoControlli.h"

#include "CStagingFolder.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CPSFile.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>

namespace {

const char* const DAMAGED_RECORD = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei!\n";

// Whether the field, upper-cased as XString::toUpper does, equals `upper`.
bool equalsUpper(std::string_view field, std::string_view upper)
{
    if (field.size() != upper.size()) return false;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
    }
    return true;
}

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

// The number of fields of the record (each ends with a "|"), and whether it may hold a
// field that names another folder: a "/", a control byte or DEL anywhere, or a "." right
// after a bar or a blank (where a field "." or ".." begins). Most records hold none, and
// this one pass, branch-free and in byte-sized sums of at most 255 bytes that compilers
// turn into wide vector compares, costs less than taking their fields apart.
size_t scanRecord(std::string_view record, bool& suspect)
{
    const auto* const bytes = reinterpret_cast<const unsigned char*>(record.data());
    const size_t size = record.size();
    const auto test = [](unsigned char before, unsigned char c) {
        const unsigned char edge = static_cast<unsigned char>((before == '|') | (before == ' '));
        return static_cast<unsigned char>((c == '/') | (c < 0x20) | (c == 0x7F) | ((c == '.') & edge));
    };
    suspect = false;
    if (size == 0) return 0;
    unsigned char hit = test('|', bytes[0]);
    size_t bars = bytes[0] == '|' ? 1 : 0;
    for (size_t start = 1; start < size; start += 255) {
        const size_t end = std::min(size, start + 255);
        unsigned char part = 0;
        for (size_t i = start; i < end; ++i) {
            part = static_cast<unsigned char>(part + (bytes[i] == '|'));
            hit = static_cast<unsigned char>(hit | test(bytes[i - 1], bytes[i]));
        }
        bars += part;
    }
    suspect = hit != 0;
    return bars;
}

bool headerYear(std::string_view yearField)
{
    return equalsUpper(yearField, "ANNO");
}

// Whether a record's year or Java version would name a folder other than its own below
// zk/, tempterm/zk/ or java/linux/.
bool namesOtherFolder(std::string_view record)
{
    return CFileAccess::isUnsafeName(CPSFile::fieldAt(record, 1))
           || CFileAccess::isUnsafeName(CPSFile::fieldAt(record, 8));
}

XString textOf(std::string_view field)
{
    return XString(field.data(), field.size());
}

std::string copyFailed(const std::string& source, const std::string& target)
{
    return "Impossibile copiare il file '" + source + "' sul file '" + target + "'!\n";
}

// Names in the folder that end with ".jar" (lower case) and are at least 5 characters long.
// `listed` is false when the folder exists but could not be listed to its end; a folder
// that is not there (ENOENT) lists as empty.
std::vector<std::string> listJarNames(const EFolder& folder, bool& listed)
{
    std::vector<std::string> all;
    const bool complete = CFileAccess::listFolder(folder, all);
    listed = complete || (all.empty() && errno == ENOENT);
    std::vector<std::string> names;
    for (const std::string& name : all) {
        if (name.size() >= 5 && name.compare(name.size() - 4, 4, ".jar") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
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

bool CCatalogoControlli::readVersion(const std::string& path, XString& version)
{
    CDataFile file;
    if (!file.Open(path)) return false;
    version = file.ReadLn();
    // A read error is no empty version, which would sort before every other.
    const bool read = !file.stream.bad();
    file.Close();
    return read;
}

bool CCatalogoControlli::isDamagedRecord(std::string_view line, size_t fields)
{
    bool suspect = false;
    return scanRecord(line, suspect) < fields || (suspect && namesOtherFolder(line));
}

bool CCatalogoControlli::isHeader(std::string_view line)
{
    return headerYear(CPSFile::fieldAt(line, 1));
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

CCatalogoControlli::Walk CCatalogoControlli::visitRecords(size_t fields, const RecordVisitor& visit) const
{
    Walk walk;
    CPSFile file;
    if (!file.Open(cataloguePath())) {
        walk.end = Walk::NOT_OPENED;
        walk.error = errno;
        return walk;
    }
    // Lines are looked at in the file's buffer, and fields copied only by the reader that
    // keeps them: catalogues can be long.
    char spill[CPSFile::LINE_SIZE];
    CatalogueLine line;
    for (;;) {
        if (!file.readPipedLine(spill, &line.text)) {
            walk.end = file.stream.bad() ? Walk::READ_ERROR : file.stream.eof() ? Walk::READ : Walk::LINE_TOO_LONG;
            break;
        }
        ++line.number;
        bool suspect = false;
        line.fieldCount = scanRecord(line.text, suspect);
        if (line.fieldCount < fields || (suspect && namesOtherFolder(line.text))) {
            line.kind = CatalogueLine::DAMAGED;
            line.code = std::string_view();
            line.year = std::string_view();
        } else {
            line.code = CPSFile::fieldAt(line.text, 0);
            line.year = CPSFile::fieldAt(line.text, 1);
            line.kind = headerYear(line.year) ? CatalogueLine::HEADER : CatalogueLine::RECORD;
        }
        if (!visit(line)) {
            walk.end = Walk::STOPPED;
            break;
        }
    }
    file.Close();
    return walk;
}

XString CCatalogoControlli::findMaxYear(ControlType type, XString controlCode, XString year, bool* unreadable)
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
    if (walk.end == Walk::NOT_OPENED || walk.end == Walk::READ_ERROR) {
        // After a failed read the records that follow were never seen: the year is not known.
        if (unreadable != nullptr) *unreadable = walk.end == Walk::READ_ERROR || walk.error != ENOENT;
        fileLog << "Impossibile accedere al file '" + cataloguePath() + "'!\n";
    }
    return result;
}

bool CCatalogoControlli::findControlli(ControlType type, XString controlCode, XString year)
{
    reset();
    controlType = type;
    controlCode.toUpper();
    if (year < "2010" && controlCode != "GERICO" && controlCode != "GERICOAS") {
        year = findMaxYear(type, controlCode, year);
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
    // Internal controls run one folder below the staging folder that holds their JARs.
    if (controlType == CONTROL_INTERNI && gericoType == 0) return "../" + jClassList.replace(";", ";../");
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

bool CCatalogoControlli::isDamagedValue(const std::string& name)
{
    if (name.empty()) return false;
    if (name[0] == '/' || name.find('\0') != std::string::npos) return true;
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

CCatalogoControlli::StagedCopy CCatalogoControlli::judgeStagedCopy(const EFile& source, const EFile& target)
{
    StagedCopy found;
    const EFile targetInfo(target + INFO_SUFFIX);
    const EFile sourceInfo(source + INFO_SUFFIX);
    found.jar = target.presence();
    if (found.jar == EFile::FILE_UNKNOWN) return found;
    // A staged entry that is no regular file is no staged copy, whatever its info file
    // says: Java would hang on a FIFO, and a folder would pass for the module.
    found.jarNotAFile = found.jarStaged() && CFileAccess::kindOf(target, true) != CFileAccess::Kind::REGULAR;
    if (found.jarStaged() && !found.jarNotAFile) {
        struct stat status;
        const Fd readable = CFileAccess::openForReading(target);
        found.jarError = readable ? 0 : errno;
        found.jarUnusable = !readable || (fstat(readable.get(), &status) == 0 && status.st_size == 0);
    }
    found.info = targetInfo.presence();
    if (found.info == EFile::FILE_UNKNOWN) return found;
    found.copyJar = !found.jarStaged();
    found.copyInfo = !found.infoStaged();
    if (!found.jarStaged() || !found.infoStaged()) return found;
    if (!readVersion(sourceInfo, found.sourceVersion)) {
        found.unreadable = sourceInfo;
        return found;
    }
    if (!readVersion(targetInfo, found.targetVersion)) {
        found.unreadable = targetInfo;
        return found;
    }
    found.versionsRead = true;
    if (found.targetVersion < found.sourceVersion) {
        found.copyInfo = true;
        found.copyJar = true;
    }
    return found;
}

bool CCatalogoControlli::writableOnlyByUs(const std::string& path, CWriteAccess::Verdict* refused) const
{
    CWriteAccess::Verdict verdict = CWriteAccess::judge(path, baseFolder);
    if (verdict.ok()) return true;
    if (refused != nullptr) *refused = std::move(verdict);
    return false;
}

bool CCatalogoControlli::copyJar(EFile source, EFile target, bool force, CWriteAccess::Verdict* refused)
{
    XString extension = source.getExtension();
    extension.toUpper();
    if (extension != "JAR") {
        fileLog << "CopyJar - Richiesto di copiare un file non JAR (" + source + "), file non copiato!\n";
        return false;
    }
    const EFile targetInfo(target + INFO_SUFFIX);
    const EFile sourceInfo(source + INFO_SUFFIX);
    fileLog << "Procedura di controllo copia JAR\n";
    // Nothing comes from, or goes into, a place that another user could have written.
    const std::string targetFolder = target.substr(0, target.rfind('/') + 1);
    if (!writableOnlyByUs(source, refused) || !writableOnlyByUs(sourceInfo, refused)) return false;
    if (!writableOnlyByUs(targetFolder, refused)) {
        // What the run would use from there is the staged JAR.
        if (refused != nullptr) refused->used = target;
        return false;
    }

    const StagedCopy found = judgeStagedCopy(source, target);
    // Only a file that is not there is missing: a status that cannot be read says nothing
    // about the staged copy, and copying on it could pair a new info file with an old JAR.
    if (found.jar == EFile::FILE_UNKNOWN) {
        fileLog << copyFailed(source, target);
        return false;
    }
    if (!found.jarStaged()) fileLog << "Il file '" + target + "' non esiste!\n";
    if (found.info == EFile::FILE_UNKNOWN) {
        fileLog << copyFailed(sourceInfo, targetInfo);
        return false;
    }
    if (!found.infoStaged()) {
        fileLog << "Il file '" + targetInfo + "' non esiste!\n";
    } else if (found.jarStaged()) {
        if (!found.versionsRead) {
            fileLog << "Errore in apertura in lettura del file '" + found.unreadable + "'!\n";
            return false;
        }
        fileLog << "JAR Sorgente '" + sourceInfo + "' - rilevata versione " + found.sourceVersion + "\n";
        fileLog << "JAR Temporaneo '" + targetInfo + "' - rilevata versione " + found.targetVersion + "\n";
        if (found.copyJar) fileLog << "Forza copia file versione temporaneo minore del sorgente.\n";
    }
    bool jarNeeded = found.copyJar;
    bool infoNeeded = found.copyInfo;
    if (force || found.jarNotAFile || found.jarUnusable) {
        infoNeeded = true;
        jarNeeded = true;
    }
    // The staged info file never names a version whose JAR is not in place: its copy is
    // put in place only after the JAR's, and dropped when the JAR cannot be copied.
    CFileCopy infoCopy;
    if (infoNeeded) {
        fileLog << "Avviata copia JAR_INFO.\n";
        if (!infoCopy.prepare(sourceInfo, targetInfo, STAGED_MODE) || (!jarNeeded && !infoCopy.commit())) {
            fileLog << copyFailed(sourceInfo, targetInfo);
            return false;
        }
    }
    if (jarNeeded) {
        fileLog << "Avviata copia JAR.\n";
        CFileCopy jarCopy;
        if (!jarCopy.prepare(source, target, STAGED_MODE) || !jarCopy.commit()) {
            fileLog << copyFailed(source, target);
            return false;
        }
        if (infoNeeded && !infoCopy.commit()) {
            fileLog << copyFailed(sourceInfo, targetInfo);
            return false;
        }
    }
    // A copy kept from before is used only when nobody else could have changed it.
    return writableOnlyByUs(target, refused) && writableOnlyByUs(targetInfo, refused);
}

bool CCatalogoControlli::checkJClass(EFolder master, EFolder target, bool all, CWriteAccess::Verdict* refused)
{
    fileLog << "Avvio metodo checkJClass.\n";
    // Copies of launchers killed in the middle of one would stay there for good, in the
    // staging folder and in every class-path subfolder that this staging copies into.
    std::vector<XString> entries;
    if (!all) extractList(jClassList, &entries);
    std::vector<std::string> folders{target};
    for (const XString& entry : entries) {
        const size_t slash = entry.rfind('/');
        if (slash == std::string::npos || isDamagedValue(entry)) continue;
        const std::string folder = target + entry.substr(0, slash + 1);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) {
        for (const std::string& leftover : CStagingFolder::removeLeftovers(folder)) {
            fileLog << "Rimosso il file temporaneo '" + leftover + "' di una copia interrotta.\n";
        }
    }
    if (!all) {
        for (const XString& entry : entries) {
            const EFile source(master + entry);
            const EFile staged(target + entry);
            if (isDamagedValue(entry)) {
                fileLog << "Voce di classpath non valida nel catalogo dei Controlli Sogei: '" + entry + "'!\n";
                fileLog << copyFailed(source, staged);
                return false;
            }
            const size_t slash = entry.rfind('/');
            const EFolder subfolder(slash == std::string::npos ? std::string() : target + entry.substr(0, slash + 1));
            if ((!subfolder.empty() && !subfolder.exists() && !subfolder.create())
                || !copyJar(source, staged, false, refused)) {
                fileLog << copyFailed(source, staged);
                return false;
            }
        }
        return true;
    }

    fileLog << "Master Folder : '" + master + "'.\n";
    // A master folder that is not there copies nothing; one that cannot be listed to its
    // end is a failed restore, not an empty one.
    bool listed = false;
    const std::vector<std::string> names = listJarNames(master, listed);
    if (!listed) {
        fileLog << "Impossibile leggere il contenuto della cartella '" + master + "'!\n";
        return false;
    }
    // Nothing comes from, or goes into, a place that another user could have written.
    if (!names.empty() && !writableOnlyByUs(target, refused)) {
        fileLog << copyFailed(master, target);
        return false;
    }
    for (const std::string& name : names) {
        EFile source(master + name);
        EFile staged(target + name);
        XString extension = source.getExtension();
        extension.toUpper();
        if (extension != "JAR") continue;
        if (!writableOnlyByUs(source, refused) || !writableOnlyByUs(source + INFO_SUFFIX, refused)) {
            fileLog << copyFailed(source, staged);
            return false;
        }
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                source += INFO_SUFFIX;
                staged += INFO_SUFFIX;
            }
            fileLog << "Copia del file '" + source + "' sul file '" + staged + "'.\n";
            CFileCopy copy;
            if (!copy.prepare(source, staged, STAGED_MODE) || !copy.commit()) {
                fileLog << copyFailed(source, staged);
                return false;
            }
        }
    }
    return true;
}
