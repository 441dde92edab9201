#pragma once

#include "base/sys/CFileAccess.h"

#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>

// Who could have written a file that the launcher runs or has Java load: the one rule for the
// Java runtime, the carrier, the installed and staged JARs with their "_info" files and the
// Gerico installation's class path. Such a file is used only when neither it (through its
// links, to the file they finally name) nor any folder that holds it is writable by others
// (the world bits) from the tree's top down, sticky or not; above the top, and all the way up
// to "/" for a file outside the tree, a folder writable by others must be sticky. Group write
// is allowed: a tree is shared among its users through a group.
//
// The path is walked one entry at a time from "/", each link read and followed as the kernel
// would, so that every folder that is passed is judged, those holding a link included.
class CWriteAccess
{
public:
    // What the judgements made while it lives have read, kept until it ends (the launcher
    // keeps one for its whole run): each folder passed on the way to a judged entry is looked
    // at once and each link read once, by the path it was reached by (links resolved), so
    // that a folder shared by many judged paths is read once. The entry judged itself, when
    // it is no folder, is looked at anew at every judgement, since it is what is then run,
    // loaded or copied, unless `entries` keeps those too (--check, which uses nothing). Without one, a judgement
    // keeps what it read for itself alone. Nothing missing is kept: what the run makes later
    // is found.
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

        // A folder named in a judged path whose folders, from "/", were all judged fine for
        // the tree `tree`: the folder it is, without links.
        struct Chain
        {
            std::string tree;
            std::string folder;
        };

    private:
        friend class CWriteAccess;
        bool entries_;
        std::unordered_map<std::string, std::unique_ptr<Entry>> known_;
        std::unordered_map<std::string, Chain> chains_;
        Memory* outer_;
    };

    enum Fault {
        NONE,
        WRITABLE,            // the entry, or a folder from the top down, is writable by others
        WRITABLE_NOT_STICKY, // a folder above the top or outside the tree is, without the sticky bit
        UNKNOWN,             // an entry on the way could not be looked at (`error`)
    };

    struct Verdict
    {
        Fault fault = NONE;
        std::string used;  // the path asked about
        std::string entry; // the entry at fault, by its path without links
        bool folder = false;
        uid_t owner = 0;
        mode_t mode = 0; // its permission bits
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

    // The failure report of a refusal: "ATTENZIONE\n" (the engines, the restore) or
    // "ATTENZIONE!\n" (the update, whose messages end with a line end) and the text.
    static std::string report(const Verdict& verdict, bool update);
    // What --check says of a refusal: what was found and the fix.
    static std::string finding(const Verdict& verdict);
};
