#include "CJarStaging.h"

#include "CStagingFolder.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CWriteAccess.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"
#include "catalogue/CCatalogoControlli.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <utility>

namespace {

std::string copyFailed(const std::string& source, const std::string& target)
{
    return "Impossibile copiare il file '" + source + "' sul file '" + target + "'!\n";
}

// Names in the folder that end with ".jar" (lower case) and are at least 5 characters long,
// in name order. None, with the errno in `error`, when the folder exists but could not be
// listed to its end; a folder that is not there (ENOENT) lists as empty.
std::optional<std::vector<std::string>> listJarNames(const EFolder& folder, int& error)
{
    std::vector<std::string> all;
    if (!CFileAccess::listFolder(folder, all, error) && !(all.empty() && error == ENOENT)) return std::nullopt;
    std::vector<std::string> names;
    for (const std::string& name : all) {
        if (name.size() >= 5 && name.compare(name.size() - 4, 4, ".jar") == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Copies of launchers killed in the middle of one would stay there for good, in the staging
// folder and in every class-path subfolder that a staging of `entries` copies into.
void removeLeftovers(const EFolder& target, const std::vector<XString>& entries)
{
    std::vector<std::string> folders{target};
    for (const XString& entry : entries) {
        const size_t slash = entry.rfind('/');
        if (slash == std::string::npos || CCatalogoControlli::isDamagedValue(entry)) continue;
        const std::string folder = target + entry.substr(0, slash + 1);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const std::string& folder : folders) {
        for (const std::string& leftover : CStagingFolder::removeLeftovers(folder)) {
            fileLog << "Rimosso il file temporaneo '" + leftover + "' di una copia interrotta.\n";
        }
    }
}

} // namespace

CJarStaging::CJarStaging(EFolder top, EFolder master, EFolder target)
    : top_(std::move(top)), master_(std::move(master)), target_(std::move(target))
{
}

namespace {

// The version is the first line, whole however long it is, read straight from the
// descriptor; an empty file names the empty version. A read error is no empty version,
// which would sort before every other.
CResult<XString> versionOf(const Fd& file)
{
    std::string head;
    int error = 0;
    if (!Fd::readFirstLine(file.get(), head, CDataFile::NO_LIMIT, error)) return CResultFailure{error, ""};
    return XString(head.substr(0, head.find('\n')));
}

// One staged file as the judgement of a staged copy sees it: its presence (links followed) and,
// when it was opened without following a link, the descriptor it is then read on, whose status
// is its presence.
struct Look
{
    CFileAccess::Presence found;
    Fd file;
    // Why the open without following a link failed, for any reason but a link: the open of
    // the file for reading has then failed so.
    int openError = 0;
};

// By the descriptor when `opened` and the entry could be opened without following a link; by
// its path otherwise, which says then what it is, as it always did (a link's file is then
// opened by its path). A status that cannot be read on the descriptor is one that cannot be read.
Look lookAt(const std::string& path, bool opened)
{
    Look look;
    if (opened) {
        look.file = CFileAccess::openEntryForReading(path, look.found, look.openError);
        if (look.openError == 0) return look;
        if (look.openError == ELOOP) look.openError = 0;
    }
    look.found = CFileAccess::presence(path, true);
    return look;
}

// The version of the file, read on its descriptor when there is one, failed as its open
// failed, or read by its path.
CResult<XString> versionAt(const std::string& path, const Fd* file, int openError)
{
    if (file != nullptr && *file) return versionOf(*file);
    if (openError != 0) return CResultFailure{openError, ""};
    return CJarStaging::readVersion(path);
}

} // namespace

CResult<XString> CJarStaging::readVersion(const std::string& path)
{
    int error = 0;
    const Fd file = CFileAccess::openForReading(path, error);
    if (!file) return CResultFailure{error, ""};
    return versionOf(file);
}

CResult<CJarStaging::StagedCopy, CJarStaging::StagingStop> CJarStaging::judgeStagedCopy(const EFile& source,
                                                                                        const EFile& target)
{
    return judgeStaged(source, target, nullptr, 0, nullptr);
}

CResult<CJarStaging::StagedCopy, CJarStaging::StagingStop> CJarStaging::judgeStaged(
    const EFile& source, const EFile& target, const Fd* sourceInfoFile, int sourceInfoError, OpenedPair* opened)
{
    StagedCopy found;
    const EFile targetInfo(target + INFO_SUFFIX);
    const EFile sourceInfo(source + INFO_SUFFIX);
    Look jar = lookAt(target, opened != nullptr);
    const CFileAccess::Presence& staged = jar.found;
    if (staged.unknown()) return StagingStop{StagingStop::JAR_UNKNOWN, target, staged.error, found};
    found.jarStaged = staged.present();
    // A staged entry that is no regular file is no staged copy, whatever its info file
    // says: Java would hang on a FIFO, and a folder would pass for the module.
    found.jarNotAFile = found.jarStaged && staged.kind != CFileAccess::Kind::REGULAR;
    if (found.jarStaged && !found.jarNotAFile) {
        if (jar.file) {
            found.jarUnusable = staged.status.st_size == 0;
        } else if (jar.openError != 0) {
            found.jarUnusable = true;
            found.jarError = jar.openError;
        } else {
            struct stat status;
            const Fd readable = CFileAccess::openForReading(target, found.jarError, status);
            found.jarUnusable = !readable || status.st_size == 0;
        }
    }
    Look info = lookAt(targetInfo, opened != nullptr);
    if (info.found.unknown()) return StagingStop{StagingStop::INFO_UNKNOWN, targetInfo, info.found.error, found};
    found.infoStaged = info.found.present();
    found.copyJar = !found.jarStaged;
    found.copyInfo = !found.infoStaged;
    if (opened != nullptr) {
        opened->jar = jar.file ? std::optional<struct stat>(staged.status) : std::nullopt;
        opened->info = info.file ? std::optional<struct stat>(info.found.status) : std::nullopt;
    }
    if (!found.jarStaged || !found.infoStaged) return found;
    for (const auto& [file, descriptor, openError, version] :
         {std::tuple(&sourceInfo, sourceInfoFile, sourceInfoError, &found.sourceVersion),
          std::tuple(&targetInfo, static_cast<const Fd*>(&info.file), info.openError, &found.targetVersion)}) {
        CResult<XString> read = versionAt(*file, descriptor, openError);
        if (!read.ok()) return StagingStop{StagingStop::VERSION_UNREADABLE, *file, read.failure().error, found};
        *version = std::move(read).value();
    }
    if (found.targetVersion < found.sourceVersion) {
        found.copyInfo = true;
        found.copyJar = true;
    }
    return found;
}

CResult<void> CJarStaging::trusted(const std::string& path, const std::string& used, const struct stat* status) const
{
    CWriteAccess::Verdict verdict =
        status == nullptr ? CWriteAccess::judge(path, top_) : CWriteAccess::judge(path, top_, *status);
    if (verdict.ok()) return {};
    if (!used.empty()) verdict.used = used;
    return CResultFailure{verdict.error, CWriteAccess::report(verdict, false)};
}

bool CJarStaging::isJarName(const std::string& path)
{
    XString extension = EFile(path).getExtension();
    extension.toUpper();
    return extension == "JAR";
}

CResult<void> CJarStaging::copyJar(EFile source, EFile target, bool force) const
{
    if (!isJarName(source)) {
        fileLog << "CopyJar - Richiesto di copiare un file non JAR (" + source + "), file non copiato!\n";
        return CResultFailure{0, ""};
    }
    const EFile targetInfo(target + INFO_SUFFIX);
    const EFile sourceInfo(source + INFO_SUFFIX);
    fileLog << "Procedura di controllo copia JAR\n";
    // Nothing comes from, or goes into, a place that another user could have written; what
    // the run would use from the staging folder is the staged JAR.
    CResult<void> master = trusted(source);
    if (!master.ok()) return master;
    // The master's "_info" file is judged on the descriptor its version is then read from;
    // one that cannot be opened so (a link, none there) is judged, and read, by its path.
    CFileAccess::Presence sourceInfoFound;
    int openError = 0;
    const Fd sourceInfoFile = CFileAccess::openEntryForReading(sourceInfo, sourceInfoFound, openError);
    master = sourceInfoFile ? trusted(sourceInfo, std::string(), &sourceInfoFound.status) : trusted(sourceInfo);
    if (!master.ok()) return master;
    CResult<void> folder = trusted(target.substr(0, target.rfind('/') + 1), target);
    if (!folder.ok()) return folder;

    OpenedPair opened;
    const CResult<StagedCopy, StagingStop> judged =
        judgeStaged(source, target, &sourceInfoFile, openError == ELOOP ? 0 : openError, &opened);
    // Only a file that is not there is missing: a status that cannot be read says nothing
    // about the staged copy, and copying on it could pair a new info file with an old JAR.
    if (!judged.ok()) {
        const StagingStop& stop = judged.failure();
        switch (stop.what) {
        case StagingStop::JAR_UNKNOWN: fileLog << copyFailed(source, target); break;
        case StagingStop::INFO_UNKNOWN:
            if (!stop.found.jarStaged) fileLog << "Il file '" + target + "' non esiste!\n";
            fileLog << copyFailed(sourceInfo, targetInfo);
            break;
        case StagingStop::VERSION_UNREADABLE:
            fileLog << "Errore in apertura in lettura del file '" + stop.file + "'!\n";
            return CResultFailure{stop.error, ""};
        }
        return CResultFailure{0, ""};
    }
    const StagedCopy& found = judged.value();
    if (!found.jarStaged) fileLog << "Il file '" + target + "' non esiste!\n";
    if (!found.infoStaged) {
        fileLog << "Il file '" + targetInfo + "' non esiste!\n";
    } else if (found.jarStaged) {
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
            return CResultFailure{0, ""};
        }
    }
    if (jarNeeded) {
        fileLog << "Avviata copia JAR.\n";
        CFileCopy jarCopy;
        if (!jarCopy.prepare(source, target, STAGED_MODE) || !jarCopy.commit()) {
            fileLog << copyFailed(source, target);
            return CResultFailure{0, ""};
        }
        if (infoNeeded && !infoCopy.commit()) {
            fileLog << copyFailed(sourceInfo, targetInfo);
            return CResultFailure{0, ""};
        }
    }
    // A copy kept from before is used only when nobody else could have changed it: judged on
    // the descriptor it was judged from when it was opened, what was copied by its path.
    CResult<void> kept = opened.jar && !jarNeeded ? trusted(target, std::string(), &*opened.jar) : trusted(target);
    if (!kept.ok()) return kept;
    return opened.info && !infoNeeded ? trusted(targetInfo, std::string(), &*opened.info) : trusted(targetInfo);
}

CResult<void> CJarStaging::stageClassPath(const std::vector<XString>& entries) const
{
    fileLog << "Avvio metodo checkJClass.\n";
    removeLeftovers(target_, entries);
    for (const XString& entry : entries) {
        const EFile source(master_ + entry);
        const EFile staged(target_ + entry);
        if (CCatalogoControlli::isDamagedValue(entry)) {
            fileLog << "Voce di classpath non valida nel catalogo dei Controlli Sogei: '" + entry + "'!\n";
            fileLog << copyFailed(source, staged);
            return CResultFailure{0, ""};
        }
        const size_t slash = entry.rfind('/');
        const EFolder subfolder(slash == std::string::npos ? std::string() : target_ + entry.substr(0, slash + 1));
        if (!subfolder.empty() && !subfolder.exists() && !subfolder.create().ok()) {
            fileLog << copyFailed(source, staged);
            return CResultFailure{0, ""};
        }
        CResult<void> copied = copyJar(source, staged, false);
        if (!copied.ok()) {
            fileLog << copyFailed(source, staged);
            return copied;
        }
    }
    return {};
}

CResult<void> CJarStaging::stageEveryJar() const
{
    fileLog << "Avvio metodo checkJClass.\n";
    removeLeftovers(target_, {});
    fileLog << "Master Folder : '" + master_ + "'.\n";
    // A master folder that is not there copies nothing; one that cannot be listed to its
    // end is a failed restore, not an empty one.
    int error = 0;
    const std::optional<std::vector<std::string>> names = listJarNames(master_, error);
    if (!names) {
        fileLog << "Impossibile leggere il contenuto della cartella '" + master_ + "'!\n";
        return CResultFailure{error, ""};
    }
    // Nothing comes from, or goes into, a place that another user could have written.
    if (!names->empty()) {
        CResult<void> folder = trusted(target_);
        if (!folder.ok()) {
            fileLog << copyFailed(master_, target_);
            return folder;
        }
    }
    for (const std::string& name : *names) {
        EFile source(master_ + name);
        EFile staged(target_ + name);
        if (!isJarName(source)) continue;
        for (const std::string& used : {std::string(source), source + INFO_SUFFIX}) {
            CResult<void> judged = trusted(used);
            if (judged.ok()) continue;
            fileLog << copyFailed(source, staged);
            return judged;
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
                return CResultFailure{0, ""};
            }
        }
    }
    return {};
}
