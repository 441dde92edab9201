/*
 * Replaces a target file by writing the new contents under a fresh name in the target's own folder
 * and renaming that file over the target. A call to prepare or prepareBytes has to succeed before
 * commit; they leave the two paths in the object, and a non-empty temporary_ is what marks a copy
 * as pending for commit, discard and the destructor. The names carry the process id, which
 * isCopyName reads back so that leftovers can tell the copies of ended processes from those still
 * being written.
 */
#include "CFileCopy.h"

#include "CInterruption.h"
#include "CTemporaryFile.h"
#include "Fd.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".quorvane-{pid}-{16 hex digits}.part": short, so that it fits beside a target of
// any valid name, and recognisable, so that leftovers can be found.
const char* const PREFIX = ".quorvane-";
const char* const SUFFIX = ".part";
// Sixteen hex digits hold the 64 bits of one random number exactly; isCopyName demands the same
// count.
const size_t RANDOM_DIGITS = 16;
// In seconds, measured from the file's last modification.
const std::time_t ABANDONED_AFTER = 3600;

// Keeps the slash, so that a name can be appended directly: "zk/a.jar" gives "zk/", and "a.jar"
// gives an empty text, which leaves the copy in the current folder. Sharing the folder matters
// because rename cannot cross file systems.
std::string folderOf(const std::string& target)
{
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos) return std::string();
    return target.substr(0, slash + 1);
}

// A fresh name of the copies' pattern in `folder`; false when the kernel gives no random number.
bool copyName(const std::string& folder, const std::string& pid, std::string& name)
{
    std::uint64_t random = 0;
    if (!CTemporaryFile::randomNumber(random)) return false;
    static const char* const HEX = "0123456789abcdef";
    std::string digits(RANDOM_DIGITS, '0');
    // Fills from the last digit backwards, four bits a round: 0x1f becomes fourteen zeros and
    // "1f".
    for (size_t i = 0; i < RANDOM_DIGITS; ++i, random >>= 4) digits[RANDOM_DIGITS - 1 - i] = HEX[random & 0xF];
    name = folder + PREFIX + pid + "-" + digits + SUFFIX;
    return true;
}

// Goes on from the current position of both descriptors, so it may only take over while copyBytes
// has moved nothing.
bool copyByReading(int from, int to)
{
    const size_t size = size_t{256} * 1024;
    const std::unique_ptr<char[]> buffer(new char[size]);
    for (;;) {
        if (CInterruption::interrupted()) return false;
        const ssize_t got = read(from, buffer.get(), size);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (got == 0) return true;
        if (!Fd::writeAll(to, std::string_view(buffer.get(), static_cast<size_t>(got)))) return false;
    }
}

// The kernel copies the bytes itself where it can (no trip through the launcher's memory),
// a few megabytes at a time, so that a request to stop is seen between them.
bool copyBytes(int from, int to)
{
    const size_t chunk = size_t{8} * 1024 * 1024;
    bool copiedAny = false;
    for (;;) {
        if (CInterruption::interrupted()) return false;
        // The null offsets make the kernel advance both file positions, so each round starts where
        // the one before ended.
        const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, chunk, 0);
        if (copied > 0) {
            copiedAny = true;
            continue;
        }
        if (copied == 0) return true;
        if (errno == EINTR) continue;
        // Not possible between these files (other file systems, pipes, old kernels): by reading.
        if (!copiedAny
            && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF
                || errno == ESPIPE)) {
            return copyByReading(from, to);
        }
        // Also reached when a listed error comes after some bytes were copied: the copy then fails
        // as a whole.
        return false;
    }
}

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but belongs
// to another user.
bool isAlive(pid_t pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

CFileCopy::~CFileCopy()
{
    discard();
}

bool CFileCopy::prepare(const std::string& source, const std::string& target)
{
    discard();
    const Fd input(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input) return false;
    struct stat status;
    // Asks the open descriptor, not the path, so that what is checked is what is copied.
    if (fstat(input.get(), &status) != 0 || S_ISDIR(status.st_mode)) return false;

    const std::string folder = folderOf(target);
    const std::string pid = std::to_string(getpid());
    // Draws a new random number at each call, so a name already taken is followed by a different
    // one.
    const auto nextName = [&](std::string& name) { return copyName(folder, pid, name); };
    std::string temporary;
    // Mode 0666 less the umask: the file that takes the target's place must be readable by
    // the host product's other users.
    Fd output = CTemporaryFile::create(nextName, 0666, temporary);
    if (!output) return false;
    // Recorded before the first byte is copied, so that discard can remove a partial file.
    temporary_ = temporary;
    target_ = target;
    const bool copied = copyBytes(input.get(), output.get());
    // The close comes first in the condition so that it happens even after a failed copy; its own
    // failure counts too, as it can report a late write error.
    if (!output.close() || !copied) {
        discard();
        return false;
    }
    return true;
}

// Follows the order of prepare, but does not itself ask CInterruption between the steps.
bool CFileCopy::prepareBytes(std::string_view bytes, const std::string& target)
{
    discard();
    const std::string folder = folderOf(target);
    const std::string pid = std::to_string(getpid());
    const auto nextName = [&](std::string& name) { return copyName(folder, pid, name); };
    std::string temporary;
    Fd output = CTemporaryFile::create(nextName, 0666, temporary);
    if (!output) return false;
    temporary_ = temporary;
    target_ = target;
    const bool written = Fd::writeAll(output.get(), bytes);
    if (!output.close() || !written) {
        discard();
        return false;
    }
    return true;
}

bool CFileCopy::commit()
{
    if (temporary_.empty()) return false;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        discard();
        return false;
    }
    // The temporary name no longer exists: forgetting it makes a second commit return false and
    // leaves the destructor nothing to remove.
    temporary_.clear();
    return true;
}

// The name is forgotten even when unlink fails, so a file that could not be removed is left for
// removeLeftovers.
void CFileCopy::discard()
{
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    temporary_.clear();
}

// Reads ".quorvane-1234-0123456789abcdef.part" as process 1234; `pid` is set only when the whole
// name fits.
bool CFileCopy::isCopyName(const std::string& name, pid_t& pid)
{
    const std::string prefix(PREFIX);
    const std::string suffix(SUFFIX);
    // The 2 stands for one digit of the process id and the dash. With this length assured, prefix
    // and suffix cannot overlap and the subtractions below cannot wrap.
    if (name.size() < prefix.size() + 2 + RANDOM_DIGITS + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 10 || middle.size() - dash - 1 != RANDOM_DIGITS) return false;
    for (size_t i = 0; i < dash; ++i) {
        if (middle[i] < '0' || middle[i] > '9') return false;
    }
    for (size_t i = dash + 1; i < middle.size(); ++i) {
        const char c = middle[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const unsigned long value = std::stoul(middle.substr(0, dash));
    // Zero is refused because kill would take it for the caller's process group; larger values do
    // not fit a process id.
    if (value == 0 || value > 0x7fffffffUL) return false;
    pid = static_cast<pid_t>(value);
    return true;
}

std::vector<std::string> CFileCopy::leftovers(const std::string& folder)
{
    std::vector<std::string> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return found;
    const std::time_t now = std::time(nullptr);
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (const dirent* entry = readdir(dir)) {
        pid_t pid = 0;
        if (!isCopyName(entry->d_name, pid)) continue;
        const std::string path = base + entry->d_name;
        struct stat status;
        // lstat judges the entry itself: a link with such a name is passed over, whatever it
        // points to.
        if (lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        // The age counts even for a live process, since its number may have been given out again:
        // at 3600 seconds a file is kept, at 3601 it is listed.
        const bool abandoned = now - status.st_mtime > ABANDONED_AFTER;
        const bool launcherAlive = pid == getpid() || isAlive(pid);
        if (launcherAlive && !abandoned) continue;
        found.push_back(path);
    }
    closedir(dir);
    return found;
}

std::vector<std::string> CFileCopy::removeLeftovers(const std::string& folder)
{
    std::vector<std::string> removed;
    for (const std::string& path : leftovers(folder)) {
        // A file that could not be unlinked, or that another process removed first, is left out of
        // the result.
        if (unlink(path.c_str()) == 0) removed.push_back(path);
    }
    return removed;
}
