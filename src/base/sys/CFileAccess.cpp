#include "CFileAccess.h"

#include "CEntryLock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// How many times a private folder is made again when a clean-up removed it before its lock was taken.
const int PRIVATE_FOLDER_ATTEMPTS = 100;

// The path without its trailing slashes: "a/b/" would make the kernel follow a link at
// "b", which the checks of the entry itself must not do.
std::string entryPath(const std::string& path)
{
    // The root "/" keeps its only slash, and an empty path stays empty.
    std::string entry(path);
    while (entry.size() > 1 && entry.back() == '/') entry.pop_back();
    return entry;
}

// The descriptor again in blocking mode, once it is known to be of an accepted kind.
Fd blocking(Fd fd)
{
    const int flags = fcntl(fd.get(), F_GETFL);
    // Only O_NONBLOCK is taken away; the other status flags, such as O_APPEND, stay as they were
    // opened.
    if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fd();
    return fd;
}

// The errno of an entry of a kind that is refused.
int refusal(const struct stat& status)
{
    if (S_ISDIR(status.st_mode)) return EISDIR;
    if (S_ISLNK(status.st_mode)) return ELOOP;
    return ENXIO;
}

// Keeps the descriptor when `accepted` says yes to what fstat says it is; made blocking again
// unless `regularOnly` (a regular file reads the same either way, and is read by the launcher
// alone).
template <typename Accepted> Fd judged(Fd fd, Accepted accepted, bool regularOnly, struct stat& status)
{
    if (!fd) return fd;
    if (fstat(fd.get(), &status) != 0) return Fd();
    if (!accepted(status)) {
        const int error = refusal(status);
        fd.reset();
        errno = error;
        return Fd();
    }
    if (regularOnly) return fd;
    return blocking(std::move(fd));
}

template <typename Accepted> Fd judged(Fd fd, Accepted accepted, bool regularOnly = false)
{
    struct stat status;
    return judged(std::move(fd), accepted, regularOnly, status);
}

} // namespace

// With `follow` a link is resolved and its target described; without it the link itself is, even
// when the path ends in a slash.
bool CFileAccess::status(const std::string& path, struct stat& out, bool follow)
{
    if (follow) return ::stat(path.c_str(), &out) == 0;
    return ::lstat(entryPath(path).c_str(), &out) == 0;
}

bool CFileAccess::statusOf(const Fd& fd, struct stat& out)
{
    return ::fstat(fd.get(), &out) == 0;
}

CFileAccess::Kind CFileAccess::kindOf(const struct stat& status)
{
    const mode_t mode = status.st_mode;
    if (S_ISREG(mode)) return Kind::REGULAR;
    if (S_ISDIR(mode)) return Kind::DIRECTORY;
    // Seen only for a status taken without following links.
    if (S_ISLNK(mode)) return Kind::LINK;
    if (S_ISFIFO(mode)) return Kind::FIFO;
    if (S_ISSOCK(mode)) return Kind::SOCKET;
    if (S_ISCHR(mode)) return Kind::CHAR_DEVICE;
    if (S_ISBLK(mode)) return Kind::BLOCK_DEVICE;
    return Kind::OTHER;
}

CFileAccess::Presence CFileAccess::presence(const std::string& path, bool follow)
{
    Presence found;
    if (status(path, found.status, follow)) {
        found.answer = Presence::PRESENT;
        found.kind = kindOf(found.status);
        return found;
    }
    found.error = errno;
    // ENOTDIR means that a parent in the path is no folder, so nothing can exist below it. Other
    // errors, such as EACCES, prove neither presence nor absence and are left in `error` alone.
    if (found.error == ENOENT || found.error == ENOTDIR) {
        found.answer = Presence::ABSENT;
        found.kind = Kind::MISSING;
    }
    return found;
}

CFileAccess::Kind CFileAccess::kindOf(const std::string& path, bool follow)
{
    const Presence found = presence(path, follow);
    // Hands the error on through errno, so that a caller given only the kind can still learn why
    // the lookup failed.
    errno = found.error;
    return found.kind;
}

Fd CFileAccess::openForReading(const std::string& path)
{
    // Without O_NONBLOCK a FIFO would wait here for a writer that never comes.
    return judged(
        Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        [](const struct stat& status) { return S_ISREG(status.st_mode); }, true);
}

Fd CFileAccess::openForReading(const std::string& path, int& error, struct stat& status)
{
    // Without O_NONBLOCK a FIFO would wait here for a writer that never comes.
    Fd fd = judged(
        Fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        [](const struct stat& found) { return S_ISREG(found.st_mode); }, true, status);
    error = fd ? 0 : errno;
    return fd;
}

Fd CFileAccess::openEntryForReading(const std::string& path, Presence& found, int& openError)
{
    found = Presence();
    // Without O_NONBLOCK a FIFO would wait here for a writer that never comes.
    Fd fd(::open(entryPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    openError = fd ? 0 : errno;
    if (!fd) {
        found.error = openError;
        return Fd();
    }
    if (fstat(fd.get(), &found.status) != 0) {
        found.error = errno;
        if (found.error == ENOENT || found.error == ENOTDIR) {
            found.answer = Presence::ABSENT;
            found.kind = Kind::MISSING;
        }
        return Fd();
    }
    found.answer = Presence::PRESENT;
    found.kind = kindOf(found.status);
    if (found.kind != Kind::REGULAR) return Fd();
    return fd;
}

Fd CFileAccess::openForReading(const std::string& path, int& error)
{
    Fd fd = openForReading(path);
    error = fd ? 0 : errno;
    return fd;
}

// Does not go through judged(): any kind of file is accepted, and the open itself may block.
Fd CFileAccess::openKernelFile(const std::string& path)
{
    return Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool CFileAccess::mayWriteIn(const std::string& folder, int& error)
{
    // Adding or removing an entry needs both write and search permission on the folder.
    const bool may = ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    error = may ? 0 : errno;
    return may;
}

bool CFileAccess::onReadOnlySystem(const std::string& path)
{
    struct statvfs system;
    // A path that cannot be examined counts as not read-only.
    return ::statvfs(path.c_str(), &system) == 0 && (system.f_flag & ST_RDONLY) != 0;
}

bool CFileAccess::spaceLeft(const std::string& path, Space& space)
{
    struct statvfs system;
    if (::statvfs(path.c_str(), &system) != 0) return false;
    space.bytes = static_cast<unsigned long long>(system.f_bavail) * system.f_frsize;
    // A file system that keeps no count of its files says 0 of 0.
    space.noFileLeft = system.f_files != 0 && system.f_favail == 0;
    return true;
}

CFileAccess::Room CFileAccess::roomLeft(const std::string& path, int& error)
{
    struct statvfs system;
    if (::statvfs(path.c_str(), &system) != 0) {
        error = errno;
        return Room::UNKNOWN;
    }
    error = 0;
    const bool privileged = ::geteuid() == 0;
    const fsblkcnt_t blocks = privileged ? system.f_bfree : system.f_bavail;
    const fsfilcnt_t inodes = privileged ? system.f_ffree : system.f_favail;
    const bool full = (system.f_blocks > 0 && blocks == 0) || (system.f_files > 0 && inodes == 0);
    return full ? Room::FULL : Room::FREE;
}

// Character devices are accepted besides regular files, so output can go to /dev/null. A link as
// the last part of the path fails in open with ELOOP. `flags` must hold the access mode, and
// `mode` matters only when a file is created.
Fd CFileAccess::openForWriting(const std::string& path, int flags, mode_t mode)
{
    return judged(Fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode)),
                  [](const struct stat& status) { return S_ISREG(status.st_mode) || S_ISCHR(status.st_mode); });
}

Fd CFileAccess::openForWriting(const std::string& path, int flags, mode_t mode, int& error)
{
    Fd fd = openForWriting(path, flags, mode);
    error = fd ? 0 : errno;
    return fd;
}

Fd CFileAccess::createExclusive(const std::string& path, mode_t mode)
{
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    Fd created(::open(path.c_str(), flags, mode));
    // When the open fails, with EEXIST for instance, whatever stands at the path is not this
    // call's and must not be unlinked.
    if (!created) return created;
    // The file is new and this run's: one that cannot be handed over must not stay behind.
    Fd fd = judged(std::move(created), [](const struct stat& status) { return S_ISREG(status.st_mode); });
    if (!fd) {
        // unlink may overwrite errno, and the caller needs the reason of the first failure.
        const int error = errno;
        ::unlink(path.c_str());
        errno = error;
    }
    return fd;
}

// The file has no name in the folder and disappears when its last descriptor is closed, unless it
// is linked somewhere first.
Fd CFileAccess::createUnnamed(const std::string& folder, mode_t mode)
{
    return Fd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
}

bool CFileAccess::removeFile(const std::string& path)
{
    // unlink removes the entry itself and refuses folders.
    return ::unlink(path.c_str()) == 0;
}

bool CFileAccess::removeFile(const std::string& path, int& error)
{
    const bool removed = removeFile(path);
    error = removed ? 0 : errno;
    return removed;
}

bool CFileAccess::removeEmptyFolder(const std::string& path)
{
    // Without its trailing slash a link to a folder is seen as a link and refused with ENOTDIR,
    // instead of being resolved to its target.
    const std::string entry = entryPath(path);
    struct stat status;
    if (::lstat(entry.c_str(), &status) != 0) return false;
    if (!S_ISDIR(status.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return ::rmdir(entry.c_str()) == 0;
}

namespace {

// A folder just made in a folder shared through its group (set-group-ID, writable by the
// group) gets the group's write and search whatever the umask, so that the next user of the
// group can use it. It is changed on its own descriptor, and only while it is a folder of
// this user: a link put in its place is left alone.
void shareWithGroup(const std::string& folder)
{
    std::string parent = folder;
    const size_t slash = parent.rfind('/');
    if (slash == std::string::npos) parent.assign(1, '.');
    else parent.resize(slash == 0 ? 1 : slash);
    struct stat above;
    if (::stat(parent.c_str(), &above) != 0 || (above.st_mode & S_ISGID) == 0 || (above.st_mode & S_IWGRP) == 0) {
        return;
    }
    const Fd made(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!made || ::fstat(made.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return;
    ::fchmod(made.get(), (status.st_mode & 07777) | S_IRWXG | S_ISGID);
}

} // namespace

bool CFileAccess::createFolders(const std::string& path)
{
    std::string folder = entryPath(path);
    std::vector<std::string> pending;
    for (;;) {
        if (folder.size() <= 1) return false;
        if (::mkdir(folder.c_str(), 0775) == 0) {
            shareWithGroup(folder);
            break;
        }
        if (errno == EEXIST) break;
        pending.push_back(folder);
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return false;
        folder = entryPath(folder.substr(0, slash));
    }
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        if (::mkdir(it->c_str(), 0775) == 0) shareWithGroup(*it);
        else if (errno != EEXIST) return false;
    }
    return true;
}

Fd CFileAccess::openFolder(const std::string& path)
{
    // O_PATH asks only for the search permission that the calls relative to it need.
    return Fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

Fd CFileAccess::createPrivateFolder(const Fd& parent, const std::string& name)
{
    struct stat status;
    return createPrivateFolder(parent, name, status);
}

Fd CFileAccess::createPrivateFolder(const Fd& parent, const std::string& name, struct stat& status)
{
    for (int attempt = 0; attempt < PRIVATE_FOLDER_ATTEMPTS; ++attempt) {
        const bool made = ::mkdirat(parent.get(), name.c_str(), 0700) == 0;
        if (!made && errno != EEXIST) return Fd();
        // Its name can be guessed, and the folder above may be shared: what is opened there
        // (never through a link: ELOOP, and only a folder: ENOTDIR) is judged on the
        // descriptor that is then used, whatever stood there a moment before. The descriptor
        // reads the folder, so that it can hold the folder's lock.
        Fd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!folder) {
            const int error = errno;
            // A folder this call made and cannot hold is taken back (it is empty).
            if (made) ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
            errno = error;
            return folder;
        }
        if (::fstat(folder.get(), &status) != 0) return Fd();
        if (status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
            errno = EPERM;
            return Fd();
        }
        // The folder is in use for as long as this lock is held, taken before it is used.
        int error = 0;
        if (!CEntryLock::take(folder, CEntryLock::MAKER_PATIENCE, error)) {
            // Held by a launcher of the same pid in another pid namespace: it is that one's.
            errno = error == EWOULDBLOCK ? EBUSY : error;
            return Fd();
        }
        if (CEntryLock::stillNamed(parent, name, status)) return folder;
        // A clean-up removed it between the making and the lock: it is made again.
    }
    errno = EAGAIN;
    return Fd();
}

bool CFileAccess::enterFolder(const std::string& path)
{
    return ::chdir(path.c_str()) == 0;
}

bool CFileAccess::enterFolder(const std::string& path, int& error)
{
    const bool entered = ::chdir(path.c_str()) == 0;
    error = entered ? 0 : errno;
    return entered;
}

bool CFileAccess::enterFolder(const Fd& folder)
{
    // An empty Fd gives false without a system call, so errno then says nothing about it.
    return folder && ::fchdir(folder.get()) == 0;
}

bool CFileAccess::removeFolderAt(const Fd& parent, const std::string& name, const Fd& folder)
{
    struct stat held;
    if (::fstat(folder.get(), &held) != 0) return false;
    return removeFolderAt(parent, name, held);
}

bool CFileAccess::removeFolderAt(const Fd& parent, const std::string& name, const struct stat& held)
{
    struct stat entry;
    if (::fstatat(parent.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISDIR(entry.st_mode) || entry.st_dev != held.st_dev || entry.st_ino != held.st_ino) {
        errno = ENOTDIR;
        return false;
    }
    return ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) == 0;
}

bool CFileAccess::readLink(const std::string& path, std::string& target)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(entryPath(path).c_str(), text.data(), text.size());
        if (length < 0) return false;
        // readlink cuts a long target silently, so a full buffer may hold only part of it: a
        // target of 256 bytes fills the first buffer and is read again with 512. `target` changes
        // only on success.
        if (static_cast<size_t>(length) < text.size()) {
            text.resize(static_cast<size_t>(length));
            target = text;
            return true;
        }
        text.resize(text.size() * 2);
    }
}

bool CFileAccess::readLink(const std::string& path, std::string& target, int& error)
{
    const bool read = readLink(path, target);
    error = read ? 0 : errno;
    return read;
}

bool CFileAccess::resolve(const std::string& path, std::string& resolved, int& error)
{
    // With a null buffer realpath allocates the result, which has to be freed here. Every part of
    // the path must exist, and `resolved` is left alone on failure.
    char* const absolute = ::realpath(path.c_str(), nullptr);
    if (absolute == nullptr) {
        error = errno;
        return false;
    }
    error = 0;
    resolved = absolute;
    std::free(absolute);
    return true;
}

bool CFileAccess::currentFolder(std::string& folder)
{
    std::string buffer(4096, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means only that the buffer is too small, so it is doubled; other errors end the
        // search.
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    folder = buffer;
    return true;
}

// An existing file at `to` is replaced in one step. Both paths must be on the same file system, or
// the call fails with EXDEV.
bool CFileAccess::rename(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool CFileAccess::listFolder(const std::string& path, std::vector<std::string>& names)
{
    names.clear();
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return false;
    // readdir gives null both at the end and on an error, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    // closedir may change errno, so the outcome of the reading is saved first. After a failed read
    // `names` holds the entries found so far.
    const int error = errno;
    ::closedir(dir);
    errno = error;
    return error == 0;
}

bool CFileAccess::listFolder(const std::string& path, std::vector<std::string>& names, int& error)
{
    const bool listed = listFolder(path, names);
    error = listed ? 0 : errno;
    return listed;
}

// Follows links, and needs read permission: a folder that may only be searched gives false.
bool CFileAccess::isFolder(const std::string& path)
{
    const Fd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    return static_cast<bool>(folder);
}

bool CFileAccess::isExecutableFile(const std::string& path)
{
    struct stat entry;
    // Folders carry the execute bit as their search permission, so access() alone would accept
    // them.
    return status(path, entry, true) && S_ISREG(entry.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

mode_t CFileAccess::currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Unlike the mode given at creation, this one is not reduced by the umask.
bool CFileAccess::changeMode(const Fd& fd, mode_t mode)
{
    return ::fchmod(fd.get(), mode) == 0;
}

// The file offset does not move: a later write through the same descriptor continues at the old
// position unless it is rewound or in append mode.
bool CFileAccess::emptyFile(const Fd& fd)
{
    return ::ftruncate(fd.get(), 0) == 0;
}

bool CFileAccess::isUnsafeName(std::string_view name)
{
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up are negative; without the cast every UTF-8 name
        // beyond ASCII would count as unsafe.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/') return true;
    }
    return name == "." || name == "..";
}
