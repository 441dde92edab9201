#include "CEntryLock.h"

#include "CFileAccess.h"
#include "CFileWriter.h"
#include "CInterruption.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// How often a wait asks again: short beside a run, long beside a system call.
const long POLL_NANOSECONDS = 20L * 1000 * 1000;
// How many times a turn is tried again when its file was removed under the waiter.
const int TURN_ATTEMPTS = 1000;

void pause(long nanoseconds)
{
    // A launcher waiting for its turn has written out what it logged: a kill while it waits
    // loses nothing, and whoever reads its log sees that it waits.
    CFileWriter::flushAll();
    const timespec step{0, nanoseconds};
    nanosleep(&step, nullptr);
}

bool sameEntry(const struct stat& entry, const struct stat& held)
{
    return entry.st_dev == held.st_dev && entry.st_ino == held.st_ino;
}

// One try of the lock; false with EWOULDBLOCK when another holds it.
bool tryOnce(int fd, int& error)
{
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            error = 0;
            return true;
        }
        if (errno == EINTR) continue;
        error = errno;
        return false;
    }
}

} // namespace

bool CEntryLock::take(const Fd& fd, std::chrono::milliseconds patience, int& error)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + patience;
    for (;;) {
        if (tryOnce(fd.get(), error)) return true;
        if (error != EWOULDBLOCK || Clock::now() >= end) return false;
        pause(POLL_NANOSECONDS / 20);
    }
}

bool CEntryLock::stillNamed(const Fd& parent, const std::string& name, const Fd& fd)
{
    struct stat entry;
    struct stat held;
    return ::fstatat(parent.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd.get(), &held) == 0
           && held.st_nlink > 0 && sameEntry(entry, held);
}

bool CEntryLock::stillNamed(const std::string& path, const Fd& fd)
{
    struct stat entry;
    struct stat held;
    return ::lstat(path.c_str(), &entry) == 0 && ::fstat(fd.get(), &held) == 0 && held.st_nlink > 0
           && sameEntry(entry, held);
}

bool CEntryLock::stillNamed(const Fd& parent, const std::string& name, const struct stat& held)
{
    // A name that leads to the open entry's device and inode links it: the entry was not
    // removed, and no other can have taken its inode while it is open.
    struct stat entry;
    return ::fstatat(parent.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && sameEntry(entry, held);
}

bool CEntryLock::stillNamed(const std::string& path, const struct stat& held)
{
    struct stat entry;
    return ::lstat(path.c_str(), &entry) == 0 && sameEntry(entry, held);
}

CEntryLock::Probe CEntryLock::probe(const Fd& parent, const std::string& name, bool folder)
{
    Probe found;
    // Without O_NONBLOCK a FIFO of the pattern would wait here for a writer.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0);
    found.fd = Fd(::openat(parent.get(), name.c_str(), flags));
    if (!found.fd) {
        found.error = errno;
        found.answer = found.error == ENOENT                                                    ? Probe::GONE
                       : found.error == ELOOP || found.error == ENOTDIR || found.error == ENXIO ? Probe::OTHER
                                                                                                : Probe::UNKNOWN;
        return found;
    }
    if (::fstat(found.fd.get(), &found.status) != 0) {
        found.error = errno;
        found.fd.reset();
        return found;
    }
    if (folder ? !S_ISDIR(found.status.st_mode) : !S_ISREG(found.status.st_mode)) {
        found.fd.reset();
        found.answer = Probe::OTHER;
        return found;
    }
    if (!tryOnce(found.fd.get(), found.error)) {
        found.answer = found.error == EWOULDBLOCK ? Probe::HELD : Probe::UNKNOWN;
        found.fd.reset();
        return found;
    }
    found.answer = Probe::FREE;
    return found;
}

bool CEntryLock::removeProbed(const Fd& parent, const std::string& name, const Probe& probe)
{
    if (probe.answer != Probe::FREE || !stillNamed(parent, name, probe.fd)) return false;
    return ::unlinkat(parent.get(), name.c_str(), S_ISDIR(probe.status.st_mode) ? AT_REMOVEDIR : 0) == 0;
}

CEntryLock::Turn CEntryLock::waitForTurn(const std::string& path, const std::function<void()>& waiting, Fd& held,
                                         int& error)
{
    struct stat status;
    return waitForTurn(path, waiting, held, status, error);
}

CEntryLock::Turn CEntryLock::waitForTurn(const std::string& path, const std::function<void()>& waiting, Fd& held,
                                         struct stat& status, int& error)
{
    held.reset();
    bool said = false;
    const mode_t mode = 0660 & ~CFileAccess::currentUmask();
    for (int attempt = 0; attempt < TURN_ATTEMPTS; ++attempt) {
        Fd fd(::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
        if (!fd) {
            error = errno;
            return Turn::UNAVAILABLE;
        }
        if (::fstat(fd.get(), &status) != 0) {
            error = errno;
            return Turn::UNAVAILABLE;
        }
        if (!S_ISREG(status.st_mode)) {
            error = ENXIO;
            return Turn::UNAVAILABLE;
        }
        for (;;) {
            if (tryOnce(fd.get(), error)) break;
            if (error != EWOULDBLOCK) return Turn::UNAVAILABLE;
            // Asked to stop while another run has the turn: this one ends without it.
            if (CInterruption::interrupted()) return Turn::INTERRUPTED;
            if (!said) {
                said = true;
                waiting();
            }
            pause(POLL_NANOSECONDS);
        }
        // The launcher before may have ended its turn, and removed the file, between the open
        // and the lock: the turn is the file that has the name now.
        if (stillNamed(path, status)) {
            held = std::move(fd);
            error = 0;
            return Turn::TAKEN;
        }
    }
    error = EAGAIN;
    return Turn::UNAVAILABLE;
}

void CEntryLock::endTurn(const std::string& path, Fd& held)
{
    if (!held) return;
    // Removed while it is still held, so that a launcher waiting on it tries the name again.
    if (stillNamed(path, held)) ::unlink(path.c_str());
    held.reset();
}

void CEntryLock::endTurn(const std::string& path, Fd& held, const struct stat& status)
{
    if (!held) return;
    // Removed while it is still held, so that a launcher waiting on it tries the name again.
    if (stillNamed(path, status)) ::unlink(path.c_str());
    held.reset();
}
