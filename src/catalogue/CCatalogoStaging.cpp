#include "CCatalogoControlli.h"

#include "CStagingFolder.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {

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
    int error = 0;
    const bool complete = CFileAccess::listFolder(folder, all, error);
    listed = complete || (all.empty() && error == ENOENT);
    std::vector<std::string> names;
    for (const std::string& name : all) {
        if (name.size() >= 5 && name.compare(name.size() - 4, 4, ".jar") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

bool CCatalogoControlli::readVersion(const std::string& path, XString& version, int& error)
{
    const Fd file = CFileAccess::openForReading(path, error);
    if (!file) return false;
    // The version is the first line, whole however long it is, read straight from the
    // descriptor; an empty file names the empty version. A read error is no empty version,
    // which would sort before every other.
    std::string head;
    if (!Fd::readFirstLine(file.get(), head, CDataFile::NO_LIMIT, error)) return false;
    version = head.substr(0, head.find('\n'));
    error = 0;
    return true;
}

CCatalogoControlli::StagedCopy CCatalogoControlli::judgeStagedCopy(const EFile& source, const EFile& target)
{
    StagedCopy found;
    const EFile targetInfo(target + INFO_SUFFIX);
    const EFile sourceInfo(source + INFO_SUFFIX);
    const CFileAccess::Presence staged = CFileAccess::presence(target, true);
    found.jar = staged.present() ? EFile::FILE_PRESENT : staged.absent() ? EFile::FILE_MISSING : EFile::FILE_UNKNOWN;
    if (found.jar == EFile::FILE_UNKNOWN) return found;
    // A staged entry that is no regular file is no staged copy, whatever its info file
    // says: Java would hang on a FIFO, and a folder would pass for the module.
    found.jarNotAFile = found.jarStaged() && staged.kind != CFileAccess::Kind::REGULAR;
    if (found.jarStaged() && !found.jarNotAFile) {
        struct stat status;
        const Fd readable = CFileAccess::openForReading(target, found.jarError, status);
        found.jarUnusable = !readable || status.st_size == 0;
    }
    found.info = targetInfo.presence();
    if (found.info == EFile::FILE_UNKNOWN) return found;
    found.copyJar = !found.jarStaged();
    found.copyInfo = !found.infoStaged();
    if (!found.jarStaged() || !found.infoStaged()) return found;
    if (!readVersion(sourceInfo, found.sourceVersion, found.unreadableError)) {
        found.unreadable = sourceInfo;
        return found;
    }
    if (!readVersion(targetInfo, found.targetVersion, found.unreadableError)) {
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

bool CCatalogoControlli::isJarName(const std::string& path)
{
    XString extension = EFile(path).getExtension();
    extension.toUpper();
    return extension == "JAR";
}

bool CCatalogoControlli::copyJar(EFile source, EFile target, bool force, CWriteAccess::Verdict* refused)
{
    if (!isJarName(source)) {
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
    if (!all) classPathEntries(jClassList, &entries);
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
        if (!isJarName(source)) continue;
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
