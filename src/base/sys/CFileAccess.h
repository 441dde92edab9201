#pragma once

#include "Fd.h"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

// The one place that decides whether the launcher may open, create, remove or enter an
// entry it names, and how. Every open, create, remove, mkdir and chdir of the launcher
// goes through here, so that a new call site gets the rules without having to know them:
//
// - read: what is opened for reading ends at a regular file (links followed); a FIFO, a
//   socket, a device or a folder counts as a file that cannot be opened;
// - write: what is opened for writing is never reached through a link and is a regular
//   file or a character device (a host may name /dev/null);
// - both are opened without blocking and judged on the open descriptor (fstat), so that
//   no entry can hang the launcher, and only then made blocking (but for a file opened for
//   reading, always a regular file, which reads the same either way);
// - remove: the entry itself is removed, never what a link names, and never a folder;
//   a folder is removed only when it is a real, empty folder;
// - a private folder (the run folder) is made with mode 0700 relative to a descriptor of
//   the folder above it, opened there without following a link and judged on the
//   descriptor that is then entered: nothing of it is judged by name.
//
// A failure's reason comes with the answer: in its `error` (Presence) or in a trailing
// `int& error`, the errno of the call that failed (0 when none did); callers never read
// errno after the fact. An entry of the wrong kind gives EISDIR for a folder, ELOOP for a
// link where none may be, ENXIO for any other kind and EPERM for another user's folder,
// never ENOENT, so that "missing" still means that nothing is there.
class CFileAccess
{
public:
    enum class Kind { MISSING, REGULAR, DIRECTORY, LINK, FIFO, SOCKET, CHAR_DEVICE, BLOCK_DEVICE, OTHER, UNKNOWN };

    // The one question about an entry that a decision may ask: PRESENT with its status and
    // kind; ABSENT only when nothing is there (ENOENT, or ENOTDIR: a folder above it is no
    // folder); UNKNOWN for any other failure, which says nothing about the entry, with its
    // errno. Every caller says what UNKNOWN means for its decision.
    struct Presence
    {
        enum Answer { PRESENT, ABSENT, UNKNOWN };
        Answer answer = UNKNOWN;
        Kind kind = Kind::UNKNOWN; // MISSING when ABSENT
        struct stat status = {};   // valid when PRESENT
        int error = 0;             // the errno when not PRESENT
        bool present() const { return answer == PRESENT; }
        bool absent() const { return answer == ABSENT; }
        bool unknown() const { return answer == UNKNOWN; }
    };
    static Presence presence(const std::string& path, bool follow);

    // The status of the entry itself (`follow` false) or of what it finally names.
    static bool status(const std::string& path, struct stat& out, bool follow);
    // The status of the file open as `fd`: what was opened, whatever its name names now.
    static bool statusOf(const Fd& fd, struct stat& out);
    // The kind of the entry, as `presence` sees it: MISSING only when nothing is there,
    // UNKNOWN (errno kept) when the disk could not say.
    static Kind kindOf(const std::string& path, bool follow);
    static Kind kindOf(const struct stat& status);

    // Opens a file for reading (close-on-exec); only a regular file is accepted.
    static Fd openForReading(const std::string& path);
    static Fd openForReading(const std::string& path, int& error);
    // The same, with the status read on the descriptor that was judged in `status`.
    static Fd openForReading(const std::string& path, int& error, struct stat& status);
    // Opens the entry itself for reading, never through a link at its last name: the Fd only
    // for a regular file. `openError` is the errno of the open (ELOOP for a link), 0 when it
    // succeeded; `found` is then what fstat says of the descriptor (as `presence` answers, the
    // descriptor of another kind closed), so that the file read is the one whose status is judged.
    static Fd openEntryForReading(const std::string& path, Presence& found, int& openError);
    // Opens a file that the kernel makes (/proc) for reading as it is: nobody can plant a
    // FIFO or a link there, and the checks of openForReading would only cost calls.
    static Fd openKernelFile(const std::string& path);
    // Whether the running user may make entries in the folder (effective ids, links
    // followed); `error` says why not.
    static bool mayWriteIn(const std::string& folder, int& error);
    // Whether the file system holding the entry is mounted read-only; false when it cannot tell.
    static bool onReadOnlySystem(const std::string& path);
    // The space that the file system holding the entry leaves a user without privileges: its
    // free bytes, and whether it has no free file left (on a file system that counts them);
    // false when it cannot tell.
    struct Space
    {
        unsigned long long bytes = 0;
        bool noFileLeft = false;
    };
    static bool spaceLeft(const std::string& path, Space& space);
    // What the file system holding the entry has left for the running user: FULL when no block
    // or no inode is left for it (the blocks kept for root count for root), FREE otherwise, and
    // UNKNOWN, with the errno of statvfs in `error`, when it cannot tell. A file system that
    // counts no blocks or no inodes at all (btrfs has no fixed number of inodes) is never full
    // of them.
    enum class Room { FREE, FULL, UNKNOWN };
    static Room roomLeft(const std::string& path, int& error);
    // Opens a file for writing: `flags` holds O_WRONLY or O_RDWR and any of O_CREAT,
    // O_EXCL, O_TRUNC, O_APPEND; never through a link, only a regular file or a
    // character device.
    static Fd openForWriting(const std::string& path, int flags, mode_t mode = 0666);
    static Fd openForWriting(const std::string& path, int flags, mode_t mode, int& error);
    // Creates a new file that nobody else had (O_EXCL), for reading and writing; a file it
    // created and then cannot hand over (fstat or fcntl fails) is removed again.
    static Fd createExclusive(const std::string& path, mode_t mode);
    // Creates an unnamed file in the folder (O_TMPFILE), for reading and writing; an empty
    // Fd where the file system has none.
    static Fd createUnnamed(const std::string& folder, mode_t mode);

    // Removes the entry itself (a link, not its target); never a folder.
    static bool removeFile(const std::string& path);
    static bool removeFile(const std::string& path, int& error);
    // Removes a real, empty folder; a link or anything else is left (errno ENOTDIR).
    static bool removeEmptyFolder(const std::string& path);
    // Creates the folder and any missing folder above it (mode 0775 less the umask);
    // folders that exist, links to folders included, are taken as they are. A folder made
    // inside a folder that is set-group-ID and writable by its group is the group's too,
    // whatever the umask: writable by the group, with the set-group-ID bit (the tree says
    // that it is shared through that group).
    static bool createFolders(const std::string& path);
    // The folder, opened (links followed) as the starting point of calls relative to it.
    static Fd openFolder(const std::string& path);
    // Creates the folder `name` in the folder open as `parent` with mode 0700 and opens it
    // there without following a link. What is opened is judged on its descriptor (fstat):
    // only a folder of the running user that nobody else may write in is given, one that
    // was there already included; ELOOP for a link, ENOTDIR for another kind, EPERM for a
    // folder of another user or one that others may write in, EACCES for one the running user
    // may not read. The descriptor given reads the folder and holds its lock (CEntryLock):
    // the folder is in use while it is open. EBUSY when another launcher holds it (one of the
    // same pid in another pid namespace).
    static Fd createPrivateFolder(const Fd& parent, const std::string& name);
    // The same, with the status judged on the descriptor given in `status`.
    static Fd createPrivateFolder(const Fd& parent, const std::string& name, struct stat& status);
    // Makes the folder the current folder (links followed).
    static bool enterFolder(const std::string& path);
    // The same, with the errno of a folder that could not be entered in `error` (0 when it was).
    static bool enterFolder(const std::string& path, int& error);
    // Makes the folder open as `folder` the current folder.
    static bool enterFolder(const Fd& folder);
    // Removes `name` from the folder open as `parent` when it is still the folder open as
    // `folder` (the same entry, not a link) and empty.
    static bool removeFolderAt(const Fd& parent, const std::string& name, const Fd& folder);
    // The same, for the folder whose status `held` was read on its descriptor when it was
    // opened (createPrivateFolder): its device and inode do not change while it is open.
    static bool removeFolderAt(const Fd& parent, const std::string& name, const struct stat& held);
    // The text of a link; false when the entry is none or cannot be read.
    static bool readLink(const std::string& path, std::string& target);
    static bool readLink(const std::string& path, std::string& target, int& error);
    // The absolute path of the entry with every link, "." and ".." resolved (realpath).
    static bool resolve(const std::string& path, std::string& resolved, int& error);
    // The current folder; false when it cannot be told (it was removed, say).
    static bool currentFolder(std::string& folder);
    // Renames one entry over another (neither is followed).
    static bool rename(const std::string& from, const std::string& to);
    // The names in a folder, without "." and ".."; false when it cannot be listed.
    static bool listFolder(const std::string& path, std::vector<std::string>& names);
    static bool listFolder(const std::string& path, std::vector<std::string>& names, int& error);
    // Whether the folder can be opened (links followed).
    static bool isFolder(const std::string& path);
    // Whether the path names a regular file that the running user may execute.
    static bool isExecutableFile(const std::string& path);

    // The umask of the process, asked without changing it for longer than the two calls that
    // read it (the launcher has one thread).
    static mode_t currentUmask();

    // On the file open as `fd`: sets its permission bits; empties it.
    static bool changeMode(const Fd& fd, mode_t mode);
    static bool emptyFile(const Fd& fd);

    // Whether `name`, taken as one folder name below its parent, would name another
    // folder or bend the path: it holds a "/" or a control byte (NUL included), or it is
    // "." or "..". An empty name is not unsafe.
    static bool isUnsafeName(std::string_view name);
};
