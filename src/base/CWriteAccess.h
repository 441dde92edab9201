#pragma once

#include "CResult.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CJudgedProgram.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <tuple>
#include <unordered_map>
#include <vector>

// The trusted-writers rule: who could have written a file that the launcher runs, has Java
// load, or whose content becomes a command line, a class path or a download (the Java runtime
// and the files it maps as it starts, the carrier, the installed and staged JARs with their
// "_info" files, the Gerico installation and its class path, both catalogues).
//
// The writers of an entry are its owner (always: an owner can change the mode), its group
// when the mode lets the group write, everyone when the mode lets everyone write, and each
// named user and named group of its access ACL whose write permission the mask keeps (with
// an ACL, the mode's group bits are the mask, and the group's own write is its entry). A
// writer is trusted when it is root, the user running the launcher, the owner of the tree's
// top folder (whoever installed the tree can change it anyway), or a group the running user
// is a member of; an owner is trusted too when the entry belongs to one of the running
// user's groups (in a tree shared through a group each member owns what it staged, and only
// a member can give a file that group). An entry is usable only when every writer is trusted.
//
// The rule holds for the file used (through its links, for the file they finally name) and
// for every folder that holds it, from "/" down. Everyone's write is refused inside the tree,
// sticky or not; above the top, and all the way up to "/" for a file outside the tree, a
// folder with the sticky bit (such as /tmp) leaves each entry in it to that entry's owner, so
// that only its own owner counts, and a folder writable by everyone must be sticky.
//
// The path is walked one entry at a time from "/", each link read and followed as the kernel
// would, so that every folder that is passed is judged, those holding a link included.
// `judge` is the one entry point of the judgement; the running user's groups are read once
// per process.
class CWriteAccess
{
public:
    // What the judgements made while it lives have read, kept until it ends (the launcher
    // keeps one for its whole run): each folder passed on the way to a judged entry is looked
    // at once and each link read once, by the path it was reached by (links resolved), and
    // each folder's writers are judged once by its identity (device and inode, with the status
    // that was read), so that a folder shared by many judged paths is read once. The entry
    // judged itself, when it is no folder, is looked at anew at every judgement, since it is
    // what is then run, loaded or copied, unless `entries` keeps those too (--check, which
    // uses nothing). Without one, a judgement keeps what it read for itself alone. Nothing
    // missing is kept: what the run makes later is found.
    class Memory
    {
    public:
        explicit Memory(bool entries = false);
        ~Memory();
        Memory(const Memory&) = delete;
        Memory& operator=(const Memory&) = delete;

        struct Entry
        {
            CFileAccess::Presence found;
            std::string link; // the text of a link
            int linkError = 0;
        };
        // A folder judged fine, by its identity and its place (inside the tree or above it).
        struct Identity
        {
            dev_t device = 0;
            ino_t inode = 0;
            bool inside = false;
            bool operator<(const Identity& other) const
            {
                return std::tie(device, inode, inside) < std::tie(other.device, other.inode, other.inside);
            }
        };

    private:
        friend class CWriteAccess;
        // The entry at `entry`, kept or looked at now into `fresh` (see judged).
        const Entry* look(const std::string& entry, bool last, bool keep, Entry& fresh);
        // `path` as realpath resolves it, through the entries kept.
        bool resolve(const std::string& path, std::string& resolved, int& error);
        bool entries_;
        std::unordered_map<std::string, std::unique_ptr<Entry>> known_;
        // What was judged for the tree `tree_` and the user `user_`: the folders judged fine,
        // and the folders named in judged paths whose folders, from "/", were all judged fine
        // (the folder each is, without links).
        std::string tree_;
        uid_t user_ = 0;
        bool userKnown_ = false;
        std::set<Identity> folders_;
        std::unordered_map<std::string, std::string> chains_;
        std::unordered_map<std::string, std::string> resolved_;
        Memory* outer_;
    };

    enum Fault {
        NONE,
        WRITABLE,            // the entry, or a folder from the top down, is writable by others
        WRITABLE_NOT_STICKY, // a folder above the top or outside the tree is, without the sticky bit
        UNTRUSTED,           // a writer of the entry other than everyone is not trusted (`writers`)
        UNKNOWN,             // an entry on the way could not be looked at (`error`)
    };

    // An untrusted writer of an entry, and where its write comes from.
    struct Writer
    {
        enum Kind {
            OWNER,     // the entry's owner
            GROUP,     // the entry's group, through the mode (or the ACL's group entry)
            ACL_USER,  // a named user of the access ACL
            ACL_GROUP, // a named group of the access ACL
        };
        Kind kind = OWNER;
        unsigned id = 0; // the user or group
    };

    struct Verdict
    {
        Fault fault = NONE;
        std::string used;  // the path asked about
        std::string entry; // the entry at fault, by its path without links
        bool folder = false;
        uid_t owner = 0;
        gid_t group = 0;
        mode_t mode = 0; // its permission bits
        // For UNTRUSTED, every untrusted writer of the entry, the owner first.
        std::vector<Writer> writers;
        // Whom the entry should belong to instead: the owner of the tree's top for an entry
        // inside the tree, root outside it.
        uid_t trustedOwner = 0;
        int error = 0;
        // The path names nothing, or nothing that the running user may reach (every folder
        // passed on the way to it is fine).
        bool missing = false;
        // The status of what the path finally names, when it names something.
        struct stat status = {};

        bool ok() const { return fault == NONE; }
    };

    // Judges `path` below the tree whose top is `top` (the working path; empty for none).
    static Verdict judge(const std::string& path, const std::string& top);
    // The same, taking `entry` for the status of the entry itself (the last name of the path):
    // the status read on a descriptor opened there without following a link, which is then
    // read, so that what is judged is what is used and its status is read once.
    static Verdict judge(const std::string& path, const std::string& top, const struct stat& entry);

    // The program at `path`, judged as `judge` does together with every file of `loaded`
    // (what it maps or loads as it starts: a runtime's libraries, a class path): the program
    // that CCommand may start when all of them pass, else the failure whose payload is the
    // verdict of the first that does not. A program that is not there passes, and then fails
    // to start.
    static CResult<CJudgedProgram, Verdict> program(const std::string& path, const std::string& top,
                                                    const std::vector<std::string>& loaded = {});
    // The path with every link, "." and ".." resolved (realpath), asked once per path while a
    // memory lives (the folders and links on the way are kept for the run as well).
    // Fails with the errno of the step that failed.
    static CResult<std::string> resolve(const std::string& path);

    // The failure report of a refusal: "ATTENZIONE\n" (the engines, the restore) or
    // "ATTENZIONE!\n" (the update, whose messages end with a line end) and the text. For an
    // untrusted entry it names the first untrusted writer by number.
    static std::string report(const Verdict& verdict, bool update);
    // The name of a user (`group` false) or a group, or "" when it has none.
    using Names = std::function<std::string(bool group, unsigned id)>;
    // What --check says of a refusal: what was found and the fix, one text per untrusted
    // writer (one text for the other faults), each writer by name and number.
    static std::vector<std::string> findings(const Verdict& verdict, const Names& names);

private:
    // `judge`, for what a program loads as it starts when `loaded`: judged once for the run.
    // `entryStatus`, when not null, is the status of the entry itself (see judge).
    static Verdict judged(const std::string& path, const std::string& top, bool loaded,
                          const struct stat* entryStatus = nullptr);
};
