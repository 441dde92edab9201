/*
 * Puts into words, for the findings, what stands at a path and why it cannot be used. kindOf is
 * the base: it gives an empty text for a regular file and a phrase for anything else, and
 * failToRead and readableJar branch on that. The link notes are appended to such phrases, while
 * judged and refused turn a write-access verdict into FAILs. The path helpers look at the file
 * system anew on each call and keep no result.
 */
#include "CCheckContext.h"

#include "CLocalUsers.h"

#include "base/CSymbolicLink.h"
#include "base/CWriteAccess.h"
#include "base/XString.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CProcessUser.h"
#include "base/sys/Fd.h"

#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace {

std::string octal(mode_t mode)
{
    // Filled from the last digit to the first, three bits at a time: 0755 gives 5, 5, 7, then 0.
    // Four digits hold no more than 07777, so callers mask the file type away.
    std::string text(4, '0');
    for (size_t digit = 4; digit-- > 0; mode >>= 3) text[digit] = static_cast<char>('0' + (mode & 07));
    return text;
}

} // namespace

CCheckContext::CCheckContext(EFile executable, const EFolder& workPath, bool switched)
    : executable_(std::move(executable)), layout_(workPath), switched_(switched)
{
}

bool CCheckContext::judged(const std::string& check, const std::string& path)
{
    const CWriteAccess::Verdict verdict = CWriteAccess::judge(path, workPath());
    if (verdict.ok()) return true;
    // The findings are added here, so on false the caller only has to stop.
    refused(check, verdict);
    return false;
}

void CCheckContext::refused(const std::string& check, const CWriteAccess::Verdict& verdict)
{
    const CWriteAccess::Names names = [](bool group, unsigned id) {
        return group ? CLocalUsers::groupNameOf(static_cast<gid_t>(id)) : CLocalUsers::nameOf(static_cast<uid_t>(id));
    };
    for (const std::string& finding : CWriteAccess::findings(verdict, names)) {
        // The finding names the entry that the verdict blames, which need not be the path that was
        // asked about.
        add(CFindings::FAIL, check, verdict.entry, finding);
    }
}

void CCheckContext::failToRead(const std::string& check, const std::string& path, const std::string& needed, int error)
{
    const std::string kind = kindOf(path);
    // The error number is used only for a regular file; for anything else the kind itself is the
    // reason. A dangling link gets its target from kindOf, and linkNote then adds nothing.
    add(CFindings::FAIL, check, path,
        (kind.empty() ? cannotBeRead(error) : notAFile(kind)) + linkNote(path)
            + (kind == "missing" ? ": " : ": the staging cannot read it; ") + needed);
}

std::string CCheckContext::missingNote(const std::string& path) const
{
    const CSymbolicLink link = CSymbolicLink::nearest(path, workPath());
    // Only a path that is itself a dangling link is worded here; linkNote leaves that case out.
    if (link.found() && link.isEntry() && !link.resolves()) {
        return " (" + std::string(DANGLING_LINK) + link.target() + ", which does not exist)";
    }
    return linkNote(path);
}

std::string CCheckContext::linkNote(const std::string& path) const
{
    const CSymbolicLink link = CSymbolicLink::nearest(path, workPath());
    if (!link.found() || (link.isEntry() && !link.resolves())) return std::string();
    if (link.isEntry()) return " (a symbolic link to " + link.target() + ")";
    // The link is a folder above the path, so the note names the link as well as its target.
    return " (through " + link.path() + ", a symbolic link to " + link.target()
           + (link.resolves() ? ", which exists)" : ", which does not exist)");
}

std::string CCheckContext::kindOf(const std::string& path)
{
    const CFileAccess::Presence found = CFileAccess::presence(path, true);
    switch (found.kind) {
    case CFileAccess::Kind::REGULAR: return "";
    case CFileAccess::Kind::DIRECTORY: return "a folder";
    case CFileAccess::Kind::FIFO: return "a FIFO";
    case CFileAccess::Kind::SOCKET: return "a socket";
    case CFileAccess::Kind::MISSING:
    case CFileAccess::Kind::UNKNOWN: break;
    default: return "a device";
    }
    // Errors other than ENOENT, such as EACCES, do not prove that the entry is absent, so they are
    // not called missing.
    if (found.error != ENOENT) return std::string("cannot be looked at (") + std::strerror(found.error) + ")";
    std::string target;
    // The first look followed links, so a link with no target also came back as ENOENT. This
    // second look, at the entry itself, tells it from a path where nothing stands.
    if (CFileAccess::presence(path, false).kind == CFileAccess::Kind::LINK && CFileAccess::readLink(path, target)) {
        return DANGLING_LINK + target + ", which does not exist";
    }
    return "missing";
}

std::string CCheckContext::notAFile(const std::string& kind)
{
    // "a folder" becomes "a folder, not a file", while "missing" and the dangling-link text stay
    // as they are.
    return kind.rfind("a ", 0) == 0 && kind.rfind(DANGLING_LINK, 0) != 0 ? kind + ", not a file" : kind;
}

std::string CCheckContext::cannotBeRead(int error)
{
    return std::string("cannot be read (") + std::strerror(error) + ")";
}

std::string CCheckContext::userOfTheRuns()
{
    const uid_t uid = CProcessUser::effective();
    const std::string name = CLocalUsers::nameOf(uid);
    return name.empty() ? "uid " + std::to_string(uid) : name + " (uid " + std::to_string(uid) + ")";
}

CCheckContext::Unwritable CCheckContext::unwritable(const std::string& folder, const std::string& why)
{
    Unwritable found{why, std::string()};
    // Tested before the permissions, because no chmod or chown helps on a read-only mount.
    if (why == EFolder::READ_ONLY
        || (why.rfind(EFolder::CANNOT_BE_WRITTEN, 0) == 0 && CFileAccess::onReadOnlySystem(folder))) {
        found.fix = "mount it read-write";
        return found;
    }
    const CFileAccess::Presence present = CFileAccess::presence(folder, true);
    // For other reasons, or a folder that is not there, the mode explains nothing: the reason goes
    // back as given, with no fix.
    if (why.rfind(EFolder::CANNOT_BE_WRITTEN, 0) != 0 || !present.present()) return found;
    const struct stat& status = present.status;
    const uid_t uid = CProcessUser::effective();
    found.facts = why + ", owner " + std::to_string(status.st_uid) + ", mode " + octal(status.st_mode & 07777)
                  + ", the user of the runs " + userOfTheRuns();
    const std::string quoted = EFile::shellQuote(folder);
    // The bits of the class the user falls in that a folder needs for making entries in it.
    const auto missing = [&](mode_t write, mode_t search) {
        // For an owner, mode 0555 lacks only "w", and mode 0455 lacks "wx".
        return std::string((status.st_mode & write) == 0 ? "w" : "") + ((status.st_mode & search) == 0 ? "x" : "");
    };
    // The classes are tried in the system's order, and the first that fits decides: an owner under
    // mode 0570 cannot write, although the group can. When the bits are all there, the fix stays
    // empty.
    if (status.st_uid == uid) {
        const std::string bits = missing(S_IWUSR, S_IXUSR);
        if (!bits.empty()) found.fix = "chmod u+" + bits + " " + quoted;
    } else if (CProcessUser::inGroup(status.st_gid)) {
        const std::string bits = missing(S_IWGRP, S_IXGRP);
        if (!bits.empty()) {
            found.fix = "chmod g+" + bits + " " + quoted
                        + " (in a tree shared through a group, its users need umask 002, so that what one of them "
                          "makes the others can write)";
        }
    } else {
        const std::string name = CLocalUsers::nameOf(uid);
        found.fix = "chown " + (name.empty() ? std::to_string(uid) : name) + " " + quoted
                    + ", or share the tree through a group of that user's (chgrp, chmod g+w, and umask 002 for its "
                      "users)";
    }
    return found;
}

std::string CCheckContext::age(std::time_t seconds)
{
    const bool ahead = seconds < 0;
    const std::time_t span = ahead ? -seconds : seconds;
    std::string text;
    const std::time_t minute = 60;
    const std::time_t hour = 60 * minute;
    const std::time_t day = 24 * hour;
    // Each unit rounded to the nearest.
    if (span < 2 * minute) text = std::to_string(span) + " s";
    else if (span < 2 * hour) text = std::to_string((span + minute / 2) / minute) + " min";
    else if (span < 2 * day) text = std::to_string((span + hour / 2) / hour) + " h";
    else text = std::to_string((span + day / 2) / day) + " days";
    return text + (ahead ? " in the future" : " ago");
}

std::string CCheckContext::counted(size_t count, const std::string& one, const std::string& many)
{
    // Zero takes the plural, as in "0 records".
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string CCheckContext::upper(const std::string& text)
{
    XString value(text);
    value.toUpper();
    return value;
}

CCheckContext::Jar CCheckContext::readableJar(const std::string& path)
{
    Jar jar;
    // Anything but a regular file returns before the open, so the error is left unset.
    if (!kindOf(path).empty()) return jar;
    const Fd file = CFileAccess::openForReading(path, jar.error);
    if (!file) return jar;
    struct stat status;
    // If the status cannot be had, the file still counts as readable, because the open succeeded.
    jar.state = CFileAccess::statusOf(file, status) && status.st_size == 0 ? Jar::EMPTY : Jar::READABLE;
    return jar;
}
