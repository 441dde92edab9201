#include "CWriteAccess.h"

#include "EFile.h"
#include "EFolder.h"
#include "base/sys/CFileAccess.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <unistd.h>
#include <vector>

namespace {

// More links than this on one path is a loop, as the kernel counts.
const int MAX_LINKS = 40;

std::string octal(mode_t mode)
{
    std::string text(4, '0');
    for (size_t digit = 4; digit-- > 0; mode >>= 3) text[digit] = static_cast<char>('0' + (mode & 07));
    return text;
}

void split(const std::string& path, std::deque<std::string>& parts, bool front)
{
    std::vector<std::string> found;
    size_t start = 0;
    while (start <= path.size()) {
        const size_t slash = path.find('/', start);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) found.push_back(path.substr(start, end - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (front) parts.insert(parts.begin(), found.begin(), found.end());
    else parts.insert(parts.end(), found.begin(), found.end());
}

std::string joined(const std::vector<std::string>& parts)
{
    if (parts.empty()) return "/";
    std::string path;
    for (const std::string& part : parts) path += "/" + part;
    return path;
}

bool below(const std::string& folder, const std::string& top)
{
    if (top.empty()) return false;
    if (top == "/" || folder == top) return true;
    return folder.size() > top.size() && folder.compare(0, top.size(), top) == 0 && folder[top.size()] == '/';
}

bool unknown(CWriteAccess::Verdict& verdict, const std::string& entry, int error)
{
    verdict.fault = CWriteAccess::UNKNOWN;
    verdict.entry = entry;
    verdict.error = error;
    return false;
}

// Whether the entry may stand where it does: not writable by others inside the tree (and
// never for the entry used itself), sticky where it is outside.
bool acceptable(CWriteAccess::Verdict& verdict, const std::string& entry, const struct stat& status, bool inside)
{
    if ((status.st_mode & S_IWOTH) == 0) return true;
    if (!inside && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0) return true;
    verdict.fault = inside ? CWriteAccess::WRITABLE : CWriteAccess::WRITABLE_NOT_STICKY;
    verdict.entry = entry;
    verdict.folder = S_ISDIR(status.st_mode);
    verdict.owner = status.st_uid;
    verdict.mode = status.st_mode & 07777;
    return false;
}

} // namespace

namespace {

// The memory of the judgements of the moment: the innermost one alive.
CWriteAccess::Memory* currentMemory = nullptr;

} // namespace

CWriteAccess::Memory::Memory(bool entries) : entries_(entries), outer_(currentMemory)
{
    currentMemory = this;
}

CWriteAccess::Memory::~Memory()
{
    currentMemory = outer_;
}

CWriteAccess::Verdict CWriteAccess::judge(const std::string& path, const std::string& top)
{
    Verdict verdict;
    verdict.used = path;
    // An empty path names nothing (not the current folder).
    if (path.empty()) {
        verdict.missing = true;
        return verdict;
    }
    // Every judgement of a run names the same tree: its top is resolved once (a relative top
    // depends on the current folder, and is resolved every time).
    static std::string resolvedTop;
    static std::string tree;
    if (top.empty()) {
        tree.clear();
        resolvedTop.clear();
    } else if (top != resolvedTop || tree.empty() || top[0] != '/') {
        int error = 0;
        if (!CFileAccess::resolve(top, tree, error)) {
            tree.clear();
            unknown(verdict, top, error);
            return verdict;
        }
        resolvedTop = top;
    }
    std::unique_ptr<Memory> own;
    if (currentMemory == nullptr) own = std::make_unique<Memory>();
    Memory& memory = *currentMemory;

    // The entry at `entry`: from the memory, or looked at (the entry itself, not what a link
    // names) and kept with the text of a link; an entry used (`last`) that is no folder is
    // looked at anew into `fresh`, unless the memory keeps those too. What is not there is
    // never kept.
    Memory::Entry fresh;
    const auto lookUp = [&memory, &fresh](const std::string& entry, bool last) -> const Memory::Entry* {
        const auto known = memory.known_.find(entry);
        // A folder is not what is run, loaded or copied: once looked at, it stays judged.
        if (known != memory.known_.end()
            && (!last || memory.entries_ || known->second->found.kind == CFileAccess::Kind::DIRECTORY)) {
            return known->second.get();
        }
        fresh = Memory::Entry();
        fresh.found = CFileAccess::presence(entry, false);
        if (fresh.found.kind == CFileAccess::Kind::LINK) CFileAccess::readLink(entry, fresh.link, fresh.linkError);
        const bool folder = fresh.found.kind == CFileAccess::Kind::DIRECTORY;
        if (!fresh.found.present() || (last && !memory.entries_ && !folder)) return &fresh;
        auto kept = std::make_unique<Memory::Entry>(std::move(fresh));
        const Memory::Entry* found = kept.get();
        memory.known_[entry] = std::move(kept);
        return found;
    };

    // The folder of an absolute path whose folders were all judged fine for this tree in an
    // earlier judgement, without a link on the way: only the entry itself is looked at.
    std::string_view given = path;
    while (given.size() > 1 && given.back() == '/') given.remove_suffix(1);
    const size_t slash = given.rfind('/');
    const std::string_view lastName = slash == std::string_view::npos ? given : given.substr(slash + 1);
    const std::string folderOfPath(slash == 0 ? std::string_view("/") : given.substr(0, slash));
    const bool plainName = path[0] == '/' && !lastName.empty() && lastName != "." && lastName != "..";
    if (plainName) {
        const auto chain = memory.chains_.find(folderOfPath);
        if (chain != memory.chains_.end() && chain->second.tree == tree) {
            const std::string& holder = chain->second.folder;
            const std::string entry = (holder == "/" ? holder : holder + "/") + std::string(lastName);
            const Memory::Entry* found = lookUp(entry, true);
            if (!found->found.present()) {
                if (found->found.absent() || found->found.error == EACCES) {
                    verdict.missing = true;
                    return verdict;
                }
                unknown(verdict, entry, found->found.error);
                return verdict;
            }
            if (found->found.kind != CFileAccess::Kind::LINK) {
                if (!acceptable(verdict, entry, found->found.status, true)) return verdict;
                verdict.status = found->found.status;
                return verdict;
            }
            // A link: walked as any path is.
        }
    }

    std::deque<std::string> pending;
    if (path[0] != '/') split(EFolder::current(), pending, false);
    split(path, pending, false);

    std::vector<std::string> walked;
    std::string judgedHolder;
    int links = 0;
    // The folder just walked into is the next entry's holder, and the last entry is the file
    // used: the status read of each entry serves for both.
    std::string lastEntry;
    struct stat lastStatus = {};
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (!walked.empty()) walked.pop_back();
            continue;
        }
        const std::string holder = joined(walked);
        const Memory::Entry* held = lookUp(holder, false);
        if (!held->found.present()) {
            unknown(verdict, holder, held->found.error);
            return verdict;
        }
        if (holder != judgedHolder) {
            const struct stat& status = holder == lastEntry ? lastStatus : held->found.status;
            if (!acceptable(verdict, holder, status, below(holder, tree))) return verdict;
            judgedHolder = holder;
        }
        std::string entry = holder;
        if (holder != "/") entry += '/';
        entry += name;
        // A name below an entry that is no folder names nothing.
        if (held->found.kind != CFileAccess::Kind::DIRECTORY) {
            verdict.missing = true;
            return verdict;
        }
        // The folder of the path given, reached without a link and judged fine on the way:
        // the next judgement of an entry there starts from it.
        if (pending.empty() && links == 0 && plainName) memory.chains_[folderOfPath] = Memory::Chain{tree, holder};
        const Memory::Entry* found = lookUp(entry, pending.empty());
        if (!found->found.present()) {
            // What cannot be reached for lack of permission cannot be used either.
            if (found->found.absent() || found->found.error == EACCES) {
                verdict.missing = true;
                return verdict;
            }
            unknown(verdict, entry, found->found.error);
            return verdict;
        }
        if (found->found.kind == CFileAccess::Kind::LINK) {
            if (++links > MAX_LINKS || found->linkError != 0) {
                unknown(verdict, entry, links > MAX_LINKS ? ELOOP : found->linkError);
                return verdict;
            }
            const std::string target = found->link;
            if (!target.empty() && target[0] == '/') walked.clear();
            split(target, pending, true);
            continue;
        }
        walked.push_back(name);
        lastEntry = entry;
        lastStatus = found->found.status;
    }
    const std::string final = joined(walked);
    if (final != lastEntry) {
        // The path ends in a folder already walked ("/", or after ".."): looked at anew.
        const CFileAccess::Presence used = lookUp(final, true)->found;
        if (!used.present()) {
            unknown(verdict, final, used.error);
            return verdict;
        }
        lastStatus = used.status;
    }
    // The entry used is never writable by others, sticky or not, inside the tree or out.
    if (!acceptable(verdict, final, lastStatus, true)) return verdict;
    verdict.status = lastStatus;
    return verdict;
}

std::string CWriteAccess::report(const Verdict& verdict, bool update)
{
    // The failure reports of a refusal: the entry at fault, its owner and mode, what is not
    // used and the fix; the update's after "ATTENZIONE!", with a line end of their own.
    const std::string& entry = verdict.entry;
    const std::string owner = std::to_string(verdict.owner);
    const std::string mode = octal(verdict.mode);
    const std::string& used = verdict.used;
    const std::string quoted = EFile::shellQuote(entry);
    const std::string reason = std::strerror(verdict.error);
    switch (verdict.fault) {
    case WRITABLE:
        if (verdict.folder && update) {
            return "ATTENZIONE!\nLa cartella '" + entry + "' (proprietario " + owner + ", permessi " + mode
                   + ") e' scrivibile da chiunque: impossibile usare '" + used + "'!\nCorreggere con chmod o-w "
                   + quoted + " (per condividere l'installazione tra piu' utenti usare un gruppo).\n";
        }
        if (verdict.folder) {
            return "ATTENZIONE\nLa cartella '" + entry + "' (proprietario " + owner + ", permessi " + mode
                   + ") e' scrivibile da chiunque: impossibile usare '" + used + "'!\nCorreggere con chmod o-w "
                   + quoted + " (per condividere l'installazione tra piu' utenti usare un gruppo).";
        }
        if (update) {
            return "ATTENZIONE!\nIl file '" + entry + "' (proprietario " + owner + ", permessi " + mode
                   + ") e' scrivibile da chiunque: impossibile usare '" + used + "'!\nCorreggere con chmod o-w "
                   + quoted + " (per condividere l'installazione tra piu' utenti usare un gruppo).\n";
        }
        return "ATTENZIONE\nIl file '" + entry + "' (proprietario " + owner + ", permessi " + mode
               + ") e' scrivibile da chiunque: impossibile usare '" + used + "'!\nCorreggere con chmod o-w " + quoted
               + " (per condividere l'installazione tra piu' utenti usare un gruppo).";
    case WRITABLE_NOT_STICKY:
        if (update) {
            return "ATTENZIONE!\nLa cartella '" + entry + "' (proprietario " + owner + ", permessi " + mode
                   + ") e' scrivibile da chiunque senza sticky bit: impossibile usare '" + used
                   + "'!\nCorreggere con chmod +t " + quoted + " oppure con chmod o-w " + quoted + ".\n";
        }
        return "ATTENZIONE\nLa cartella '" + entry + "' (proprietario " + owner + ", permessi " + mode
               + ") e' scrivibile da chiunque senza sticky bit: impossibile usare '" + used
               + "'!\nCorreggere con chmod +t " + quoted + " oppure con chmod o-w " + quoted + ".";
    case UNKNOWN:
        if (update) {
            return "ATTENZIONE!\nImpossibile verificare chi puo' scrivere '" + entry + "' (" + reason
                   + "): impossibile usare '" + used + "'!\n";
        }
        return "ATTENZIONE\nImpossibile verificare chi puo' scrivere '" + entry + "' (" + reason
               + "): impossibile usare '" + used + "'!";
    default: return std::string();
    }
}

std::string CWriteAccess::finding(const Verdict& verdict)
{
    const std::string what = verdict.entry == verdict.used ? std::string() : " (on the way to " + verdict.used + ")";
    const std::string who = "owner " + std::to_string(verdict.owner) + ", mode " + octal(verdict.mode);
    switch (verdict.fault) {
    case WRITABLE:
        return std::string(verdict.folder ? "a folder" : "a file") + " writable by everyone" + what + ", " + who
               + ": the runs use nothing that another user could have put there; chmod o-w "
               + EFile::shellQuote(verdict.entry) + " (share the tree through a group: chmod g+w)";
    case WRITABLE_NOT_STICKY:
        return "a folder writable by everyone and not sticky" + what + ", " + who
               + ": the runs use nothing that another user could have put there; chmod +t "
               + EFile::shellQuote(verdict.entry) + " or chmod o-w " + EFile::shellQuote(verdict.entry);
    case UNKNOWN:
        return std::string("cannot be looked at (") + std::strerror(verdict.error) + ")" + what
               + ": the runs use nothing whose writers they cannot tell";
    default: return std::string();
    }
}
