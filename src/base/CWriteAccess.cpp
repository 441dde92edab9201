#include "CWriteAccess.h"

#include "EFile.h"
#include "EFolder.h"
#include "base/sys/CAccessList.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CProcessUser.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// More links than this on one path is a loop, as the kernel counts.
const int MAX_LINKS = 40;

// Takes three bits a round from the right, filling the last digit first: the mode bits 01777
// become "1777" and 0755 becomes "0755".
std::string octal(mode_t mode)
{
    std::string text(4, '0');
    for (size_t digit = 4; digit-- > 0; mode >>= 3) text[digit] = static_cast<char>('0' + (mode & 07));
    return text;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b". `front` serves link targets, whose parts
// have to be walked before the rest of the path.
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

// Gives an absolute path without a slash at its end, except for the root itself; below and the
// comparisons in judge count on that form.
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
    // The slash after the common part is what separates names: with the top "/opt/zk", "/opt/zk/a"
    // is inside and "/opt/zk2" is not.
    return folder.size() > top.size() && folder.compare(0, top.size(), top) == 0 && folder[top.size()] == '/';
}

// Keeps the error number, from which report and finding make the reason they show.
bool unknown(CWriteAccess::Verdict& verdict, const std::string& entry, int error)
{
    verdict.fault = CWriteAccess::UNKNOWN;
    verdict.entry = entry;
    verdict.error = error;
    return false;
}

// Who the judgement trusts: root, the running user, the owner of the tree's top, and the
// running user's groups (read once per process, again only when the process became another
// user).
struct Trust
{
    uid_t user = 0;
    std::vector<gid_t> groups;
    bool tree = false;
    uid_t treeOwner = 0;

    bool trustsUser(uid_t uid) const { return uid == 0 || uid == user || (tree && uid == treeOwner); }
    bool trustsGroup(gid_t gid) const { return std::find(groups.begin(), groups.end(), gid) != groups.end(); }
};

// `ask`: the process may have become another user since the groups were read.
const Trust& runningUser(bool ask = true)
{
    static Trust trust;
    static bool known = false;
    if (known && !ask) return trust;
    const uid_t user = CProcessUser::effective();
    if (!known || trust.user != user) {
        trust.user = user;
        trust.groups = CProcessUser::groups();
        known = true;
    }
    return trust;
}

// Whether the entry may stand where it does: nobody but trusted writers may write it; inside
// the tree (and for the entry used itself) everyone's write is refused, sticky or not, and
// outside it a folder writable by everyone must be sticky. A sticky folder outside the tree
// leaves every entry in it to that entry's owner: only its own owner counts.
bool acceptable(CWriteAccess::Verdict& verdict, const std::string& entry, const struct stat& status, bool inside,
                const Trust& trust)
{
    const bool sticky = S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    const auto refuse = [&](CWriteAccess::Fault fault) {
        verdict.fault = fault;
        verdict.entry = entry;
        verdict.folder = S_ISDIR(status.st_mode);
        verdict.owner = status.st_uid;
        verdict.group = status.st_gid;
        verdict.mode = status.st_mode & 07777;
        verdict.trustedOwner = inside && trust.tree ? trust.treeOwner : 0;
        return false;
    };
    if ((status.st_mode & S_IWOTH) != 0 && (inside || !sticky)) {
        return refuse(inside ? CWriteAccess::WRITABLE : CWriteAccess::WRITABLE_NOT_STICKY);
    }
    using Writer = CWriteAccess::Writer;
    std::vector<Writer> untrusted;
    const bool groupTrusted = trust.trustsGroup(status.st_gid);
    if (!trust.trustsUser(status.st_uid) && !groupTrusted) untrusted.push_back({Writer::OWNER, status.st_uid});
    // Without the group's write in the mode, no ACL entry can write either: the mode's group
    // bits are the ACL's mask when it has one.
    if ((inside || !sticky) && (status.st_mode & S_IWGRP) != 0) {
        CAccessList list;
        int error = 0;
        if (!CAccessList::read(entry, list, error)) return unknown(verdict, entry, error);
        if (!list.extended()) {
            if (!groupTrusted) untrusted.push_back({Writer::GROUP, status.st_gid});
        } else {
            for (const CAccessList::Entry& granted : list.entries) {
                if ((granted.perm & CAccessList::WRITE) == 0) continue;
                if (granted.tag == CAccessList::GROUP_OBJ && !groupTrusted) {
                    untrusted.push_back({Writer::GROUP, status.st_gid});
                } else if (granted.tag == CAccessList::USER && !trust.trustsUser(granted.id)) {
                    untrusted.push_back({Writer::ACL_USER, granted.id});
                } else if (granted.tag == CAccessList::GROUP && !trust.trustsGroup(granted.id)) {
                    untrusted.push_back({Writer::ACL_GROUP, granted.id});
                }
            }
        }
    }
    if (untrusted.empty()) return true;
    refuse(CWriteAccess::UNTRUSTED);
    verdict.writers = std::move(untrusted);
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

const CWriteAccess::Memory::Entry* CWriteAccess::Memory::look(const std::string& entry, bool last, bool keep,
                                                              Entry& fresh)
{
    const auto known = known_.find(entry);
    // A folder is not what is run, loaded or copied: once looked at, it stays judged.
    if (known != known_.end() && (known->second->found.present() || keep)
        && (!last || keep || known->second->found.kind == CFileAccess::Kind::DIRECTORY)) {
        return known->second.get();
    }
    fresh = Entry();
    fresh.found = CFileAccess::presence(entry, false);
    if (fresh.found.kind == CFileAccess::Kind::LINK) CFileAccess::readLink(entry, fresh.link, fresh.linkError);
    const bool folder = fresh.found.kind == CFileAccess::Kind::DIRECTORY;
    if ((!fresh.found.present() && !(keep && fresh.found.absent())) || (last && !keep && !folder)) return &fresh;
    auto kept = std::make_unique<Entry>(std::move(fresh));
    const Entry* found = kept.get();
    known_[entry] = std::move(kept);
    return found;
}

bool CWriteAccess::Memory::resolve(const std::string& path, std::string& resolved, int& error)
{
    const auto known = resolved_.find(path);
    if (known != resolved_.end()) {
        resolved = known->second;
        error = 0;
        return true;
    }
    // As realpath resolves it, walked through the entries the memory keeps: every folder and
    // link on the way is looked at once for the run, and shared with the judgements.
    std::deque<std::string> pending;
    if (path.empty() || path[0] != '/') split(EFolder::current(), pending, false);
    split(path, pending, false);
    std::vector<std::string> walked;
    int links = 0;
    Entry fresh;
    while (!pending.empty()) {
        const std::string name = pending.front();
        pending.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            if (!walked.empty()) walked.pop_back();
            continue;
        }
        std::string entry = joined(walked);
        if (entry != "/") entry += '/';
        entry += name;
        const Entry* found = look(entry, false, false, fresh);
        if (!found->found.present()) {
            error = found->found.error;
            return false;
        }
        if (found->found.kind == CFileAccess::Kind::LINK) {
            if (++links > MAX_LINKS || found->linkError != 0) {
                error = links > MAX_LINKS ? ELOOP : found->linkError;
                return false;
            }
            const std::string target = found->link;
            if (!target.empty() && target[0] == '/') walked.clear();
            split(target, pending, true);
            continue;
        }
        if (found->found.kind != CFileAccess::Kind::DIRECTORY && !pending.empty()) {
            error = ENOTDIR;
            return false;
        }
        walked.push_back(name);
    }
    resolved = joined(walked);
    resolved_[path] = resolved;
    error = 0;
    return true;
}

CWriteAccess::Verdict CWriteAccess::judge(const std::string& path, const std::string& top)
{
    return judged(path, top, false);
}

CWriteAccess::Verdict CWriteAccess::judge(const std::string& path, const std::string& top, const struct stat& entry)
{
    return judged(path, top, false, &entry);
}

CWriteAccess::Verdict CWriteAccess::judged(const std::string& path, const std::string& top, bool loaded,
                                           const struct stat* entryStatus)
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
    std::unique_ptr<Memory> own;
    if (currentMemory == nullptr) own = std::make_unique<Memory>();
    Memory& memory = *currentMemory;
    static std::string resolvedTop;
    static std::string tree;
    static uid_t treeOwner = 0;
    if (top.empty()) {
        tree.clear();
        resolvedTop.clear();
    } else if (top != resolvedTop || tree.empty() || top[0] != '/') {
        int error = 0;
        if (!memory.resolve(top, tree, error)) {
            tree.clear();
            unknown(verdict, top, error);
            return verdict;
        }
        // The top's owner, from the status of the folder it resolved to, read on the way.
        const auto known = memory.known_.find(tree);
        const CFileAccess::Presence found = known != memory.known_.end() && known->second->found.present()
                                                ? known->second->found
                                                : CFileAccess::presence(top, true);
        if (!found.present()) {
            tree.clear();
            unknown(verdict, top, found.error);
            return verdict;
        }
        treeOwner = found.status.st_uid;
        resolvedTop = top;
    }
    // A memory of the whole run asks who the process is once: the launcher becomes another
    // user, if at all, before it judges anything.
    Trust trust = runningUser(own != nullptr || !memory.userKnown_);
    memory.userKnown_ = true;
    trust.tree = !tree.empty();
    trust.treeOwner = treeOwner;
    // What the memory holds was judged for one tree and one user.
    if (memory.tree_ != tree || memory.user_ != trust.user) {
        memory.chains_.clear();
        memory.folders_.clear();
        memory.tree_ = tree;
        memory.user_ = trust.user;
    }

    // The entry at `entry`: from the memory, or looked at (the entry itself, not what a link
    // names) and kept with the text of a link; an entry used (`last`) that is no folder is
    // looked at anew into `fresh`, unless the memory keeps those too. What is not there is
    // never kept.
    // What a program loads as it starts (its libraries, its class path) is judged once for the
    // run, like everything --check judges: the entry is kept too, and what is not there.
    const bool keep = loaded || memory.entries_;
    Memory::Entry fresh;
    // The entry itself, when its status was given, is what the descriptor it was read on is:
    // not looked at again.
    const auto lookUp = [&memory, &fresh, keep, entryStatus](const std::string& entry, bool last) {
        if (last && entryStatus != nullptr && !S_ISLNK(entryStatus->st_mode)) {
            fresh = Memory::Entry();
            fresh.found.answer = CFileAccess::Presence::PRESENT;
            fresh.found.kind = CFileAccess::kindOf(*entryStatus);
            fresh.found.status = *entryStatus;
            return static_cast<const Memory::Entry*>(&fresh);
        }
        return memory.look(entry, last, keep, fresh);
    };
    // A folder on the way, judged once per identity (device and inode, with the status that
    // was read) and place (inside the tree or above it): its writers, its ACL included, are
    // read once.
    const auto holderFine = [&](const std::string& holder, const struct stat& status) {
        const Memory::Identity identity{status.st_dev, status.st_ino, below(holder, tree)};
        if (memory.folders_.count(identity) > 0) return true;
        if (!acceptable(verdict, holder, status, identity.inside, trust)) return false;
        memory.folders_.insert(identity);
        return true;
    };

    // The folder of an absolute path whose folders were all judged fine in an earlier
    // judgement, without a link on the way: only the entry itself is looked at.
    std::string_view given = path;
    while (given.size() > 1 && given.back() == '/') given.remove_suffix(1);
    const size_t slash = given.rfind('/');
    const std::string_view lastName = slash == std::string_view::npos ? given : given.substr(slash + 1);
    const std::string folderOfPath(slash == 0 ? std::string_view("/") : given.substr(0, slash));
    const bool plainName = path[0] == '/' && !lastName.empty() && lastName != "." && lastName != "..";
    if (plainName) {
        const auto chain = memory.chains_.find(folderOfPath);
        if (chain != memory.chains_.end()) {
            const std::string& holder = chain->second;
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
                if (!acceptable(verdict, entry, found->found.status, true, trust)) {
                    verdict.trustedOwner = trust.tree && below(entry, tree) ? trust.treeOwner : 0;
                    return verdict;
                }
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
            if (!holderFine(holder, holder == lastEntry ? lastStatus : held->found.status)) return verdict;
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
        if (pending.empty() && links == 0 && plainName) memory.chains_[folderOfPath] = holder;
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
    if (!acceptable(verdict, final, lastStatus, true, trust)) {
        verdict.trustedOwner = trust.tree && below(final, tree) ? trust.treeOwner : 0;
        return verdict;
    }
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
    case UNTRUSTED: {
        const Writer& writer = verdict.writers.front();
        const std::string what = verdict.folder ? "La cartella" : "Il file";
        const std::string group = std::to_string(verdict.group);
        const std::string id = std::to_string(writer.id);
        std::string by;
        std::string fix;
        switch (writer.kind) {
        case Writer::OWNER:
            by = "dall'utente " + id + ", che ne e' il proprietario";
            fix = "chown " + std::to_string(verdict.trustedOwner) + " " + quoted;
            break;
        case Writer::GROUP:
            by = "dal gruppo " + id + " (permessi del gruppo)";
            fix = "chmod g-w " + quoted;
            break;
        case Writer::ACL_USER:
            by = "dall'utente " + id + " (voce ACL)";
            fix = "setfacl -x u:" + id + " " + quoted;
            break;
        case Writer::ACL_GROUP:
            by = "dal gruppo " + id + " (voce ACL)";
            fix = "setfacl -x g:" + id + " " + quoted;
            break;
        }
        if (update) {
            return "ATTENZIONE!\n" + what + " '" + entry + "' (proprietario " + owner + ", gruppo " + group
                   + ", permessi " + mode + ") e' modificabile " + by + ": impossibile usare '" + used
                   + "'!\nCorreggere con " + fix + ".\n";
        }
        return "ATTENZIONE\n" + what + " '" + entry + "' (proprietario " + owner + ", gruppo " + group + ", permessi "
               + mode + ") e' modificabile " + by + ": impossibile usare '" + used + "'!\nCorreggere con " + fix + ".";
    }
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

std::vector<std::string> CWriteAccess::findings(const Verdict& verdict, const Names& names)
{
    const std::string what = verdict.entry == verdict.used ? std::string() : " (on the way to " + verdict.used + ")";
    const std::string who = "owner " + std::to_string(verdict.owner) + ", mode " + octal(verdict.mode);
    const std::string quoted = EFile::shellQuote(verdict.entry);
    // A user or group by name and number, as /etc/passwd and /etc/group name it.
    const auto known = [&names](bool group, unsigned id) {
        const std::string name = names ? names(group, id) : std::string();
        return name.empty() ? std::to_string(id) : name + " (" + std::to_string(id) + ")";
    };
    const auto named = [&known](bool group, unsigned id) {
        return std::string(group ? "group " : "user ") + known(group, id);
    };
    // The word for setfacl and chown: the name when there is one.
    const auto word = [&names](bool group, unsigned id) {
        const std::string name = names ? names(group, id) : std::string();
        return name.empty() ? std::to_string(id) : name;
    };
    switch (verdict.fault) {
    case WRITABLE:
        return {std::string(verdict.folder ? "a folder" : "a file") + " writable by everyone" + what + ", " + who
                + ": the runs use nothing that another user could have put there; chmod o-w " + quoted
                + " (share the tree through a group: chmod g+w)"};
    case WRITABLE_NOT_STICKY:
        return {"a folder writable by everyone and not sticky" + what + ", " + who
                + ": the runs use nothing that another user could have put there; chmod +t " + quoted + " or chmod o-w "
                + quoted};
    case UNTRUSTED: {
        std::vector<std::string> texts;
        const std::string kind = verdict.folder ? "a folder" : "a file";
        const std::string status = "owner " + known(false, verdict.owner) + ", group " + known(true, verdict.group)
                                   + ", mode " + octal(verdict.mode);
        const std::string rule = ": the runs use only what root, the running user, the tree's owner and the running "
                                 "user's groups could have written; ";
        for (const Writer& writer : verdict.writers) {
            std::string by;
            std::string fix;
            switch (writer.kind) {
            case Writer::OWNER:
                by = named(false, writer.id) + " can change it as its owner";
                fix = "chown " + word(false, verdict.trustedOwner) + " " + quoted;
                break;
            case Writer::GROUP:
                by = named(true, writer.id) + " can write it (mode)";
                fix = "chmod g-w " + quoted + " (or give it a group of the running user)";
                break;
            case Writer::ACL_USER:
                by = named(false, writer.id) + " can write it (ACL entry)";
                fix = "setfacl -x u:" + word(false, writer.id) + " " + quoted;
                break;
            case Writer::ACL_GROUP:
                by = named(true, writer.id) + " can write it (ACL entry)";
                fix = "setfacl -x g:" + word(true, writer.id) + " " + quoted;
                break;
            }
            std::string text = kind;
            text += what;
            text += ": ";
            text += by;
            text += ", ";
            text += status;
            text += rule;
            text += fix;
            texts.push_back(std::move(text));
        }
        return texts;
    }
    case UNKNOWN:
        return {std::string("cannot be looked at (") + std::strerror(verdict.error) + ")" + what
                + ": the runs use nothing whose writers they cannot tell"};
    default: return {};
    }
}

CResult<std::string> CWriteAccess::resolve(const std::string& path)
{
    std::string resolved;
    int error = 0;
    const bool found = currentMemory == nullptr ? CFileAccess::resolve(path, resolved, error)
                                                : currentMemory->resolve(path, resolved, error);
    if (!found) return CResultFailure{error, ""};
    return resolved;
}

CResult<CJudgedProgram, CWriteAccess::Verdict> CWriteAccess::program(const std::string& path, const std::string& top,
                                                                     const std::vector<std::string>& loaded)
{
    Verdict verdict = judge(path, top);
    if (!verdict.ok()) return verdict;
    for (const std::string& file : loaded) {
        Verdict loading = judged(file, top, true);
        if (!loading.ok()) return loading;
    }
    return CJudgedProgram(path);
}
