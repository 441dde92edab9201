#include "CFileCopy.h"

#include "CEntryLock.h"
#include "CFileAccess.h"
#include "CInterruption.h"
#include "CTemporaryFile.h"
#include "Fd.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".quorvane-{pid}-{pid namespace}-{16 hex digits}.part": short, so that it fits beside a
// target of any valid name, and recognisable, so that leftovers can be found. The pid
// namespace (the inode of /proc/self/ns/pid) says where the pid means something; without
// /proc the name has none, ".quorvane-{pid}-{16 hex digits}.part", as earlier releases made.
const char* const PREFIX = ".quorvane-";
const char* const SUFFIX = ".part";
const size_t RANDOM_DIGITS = 16;

std::string folderOf(const std::string& target)
{
    const size_t slash = target.rfind('/');
    if (slash == std::string::npos) return std::string();
    return target.substr(0, slash + 1);
}

bool digitsOnly(const std::string& text, size_t from, size_t to)
{
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The decimal number of text[from, to) (digits only); false when it does not fit, so that a
// planted name of twenty nines is no copy name rather than an exception.
bool readNumber(const std::string& text, size_t from, size_t to, std::uint64_t& value)
{
    if (!digitsOnly(text, from, to)) return false;
    value = 0;
    for (size_t i = from; i < to; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// The pid part of the copies' names: the pid and, when /proc tells it, the pid namespace.
std::string pidPart()
{
    std::string part = std::to_string(getpid());
    const std::uint64_t space = CFileCopy::pidNamespace();
    if (space != 0) {
        part += '-';
        part += std::to_string(space);
    }
    return part;
}

// A fresh name of the copies' pattern in `folder`; false when the kernel gives no random number.
bool copyName(const std::string& folder, const std::string& pid, std::string& name)
{
    std::uint64_t random = 0;
    if (!CTemporaryFile::randomNumber(random)) return false;
    static const char* const HEX = "0123456789abcdef";
    std::string digits(RANDOM_DIGITS, '0');
    for (size_t i = 0; i < RANDOM_DIGITS; ++i, random >>= 4) digits[RANDOM_DIGITS - 1 - i] = HEX[random & 0xF];
    name = folder + PREFIX + pid + "-" + digits + SUFFIX;
    return true;
}

bool copyByReading(int from, int to, std::uint64_t& written)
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
        written += static_cast<std::uint64_t>(got);
    }
}

// The kernel copies the bytes itself where it can (no trip through the launcher's memory),
// a few megabytes at a time, so that a request to stop is seen between them.
bool copyBytes(int from, int to, std::uint64_t& written)
{
    const size_t chunk = size_t{8} * 1024 * 1024;
    bool copiedAny = false;
    for (;;) {
        if (CInterruption::interrupted()) return false;
        const ssize_t copied = copy_file_range(from, nullptr, to, nullptr, chunk, 0);
        if (copied > 0) {
            copiedAny = true;
            written += static_cast<std::uint64_t>(copied);
            continue;
        }
        if (copied == 0) return true;
        if (errno == EINTR) continue;
        // Not possible between these files (other file systems, pipes, old kernels): by reading.
        if (!copiedAny
            && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF
                || errno == ESPIPE)) {
            return copyByReading(from, to, written);
        }
        return false;
    }
}

} // namespace

std::uint64_t CFileCopy::pidNamespace()
{
    static const std::uint64_t identity = [] {
        struct stat status;
        return CFileAccess::status("/proc/self/ns/pid", status, true) ? static_cast<std::uint64_t>(status.st_ino)
                                                                      : std::uint64_t{0};
    }();
    return identity;
}

CFileCopy::~CFileCopy()
{
    discard();
}

Fd CFileCopy::createTemporary(const std::string& target, mode_t mode, bool exact)
{
    const std::string folder = folderOf(target);
    const std::string pid = pidPart();
    const auto nextName = [&](std::string& name) { return copyName(folder, pid, name); };
    for (int attempt = 0; attempt < CTemporaryFile::ATTEMPTS; ++attempt) {
        std::string temporary;
        // Made for this launcher alone and locked before anyone else may open it: the copy is
        // in use from its first moment (CEntryLock), whatever the clocks of the clean-ups say.
        Fd output = CTemporaryFile::create(nextName, 0600, temporary);
        if (!output) return output;
        int error = 0;
        if (!CEntryLock::take(output, CEntryLock::MAKER_PATIENCE, error)
            || !CEntryLock::stillNamed(temporary, output)) {
            // A clean-up came first: the name is given up, and another drawn.
            if (CEntryLock::stillNamed(temporary, output)) CFileAccess::removeFile(temporary);
            continue;
        }
        // The mode less the umask: the file that takes the target's place must be readable by
        // the host product's other users. The lock stays with a second descriptor until the
        // copy is committed or discarded, whatever is done with the first.
        Fd held(fcntl(output.get(), F_DUPFD_CLOEXEC, 0));
        if (!held || !CFileAccess::changeMode(output, exact ? mode : mode & ~CFileAccess::currentUmask())) {
            CFileAccess::removeFile(temporary);
            return Fd();
        }
        temporary_ = temporary;
        target_ = target;
        held_ = std::move(held);
        return output;
    }
    return Fd();
}

bool CFileCopy::prepare(const std::string& source, const std::string& target, mode_t mode)
{
    discard();
    // Only a regular file: a FIFO or a device at the source would never end the copy.
    const Fd input = CFileAccess::openForReading(source);
    if (!input) return false;
    struct stat opened;
    if (fstat(input.get(), &opened) != 0) return false;

    Fd output = createTemporary(target, mode, false);
    if (!output) return false;
    std::uint64_t written = 0;
    const bool copied = copyBytes(input.get(), output.get(), written);
    // A source rewritten during the copy leaves a mix of two versions: only the whole file
    // as it was when it was opened counts. The bytes reach the disk before the rename, so
    // that a power loss cannot leave a short JAR under a committed _info.
    struct stat after;
    const bool whole = copied && written == static_cast<std::uint64_t>(opened.st_size)
                       && fstat(input.get(), &after) == 0 && after.st_size == opened.st_size
                       && after.st_mtim.tv_sec == opened.st_mtim.tv_sec
                       && after.st_mtim.tv_nsec == opened.st_mtim.tv_nsec && fsync(output.get()) == 0;
    if (!output.close() || !whole) {
        discard();
        return false;
    }
    return true;
}

bool CFileCopy::prepareBytes(std::string_view bytes, const std::string& target, mode_t mode)
{
    discard();
    Fd output = createTemporary(target, mode, true);
    if (!output) return false;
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
    if (!CFileAccess::rename(temporary_, target_)) {
        discard();
        return false;
    }
    temporary_.clear();
    held_.reset();
    return true;
}

void CFileCopy::discard()
{
    if (temporary_.empty()) return;
    CFileAccess::removeFile(temporary_);
    temporary_.clear();
    held_.reset();
}

bool CFileCopy::isCopyName(const std::string& name, pid_t& pid)
{
    std::uint64_t space = 0;
    return isCopyName(name, pid, space);
}

bool CFileCopy::isCopyName(const std::string& name, pid_t& pid, std::uint64_t& space)
{
    const std::string prefix(PREFIX);
    const std::string suffix(SUFFIX);
    if (name.size() < prefix.size() + 2 + RANDOM_DIGITS + suffix.size()) return false;
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const size_t dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 10 || middle.size() < RANDOM_DIGITS + 1) return false;
    const size_t last = middle.size() - RANDOM_DIGITS - 1;
    std::uint64_t value = 0;
    if (middle[last] != '-' || !readNumber(middle, 0, dash, value)) return false;
    for (size_t i = last + 1; i < middle.size(); ++i) {
        const char c = middle[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    space = 0;
    if (last != dash) {
        // The namespace between the pid and the random digits.
        if (!readNumber(middle, dash + 1, last, space) || space == 0) return false;
    }
    if (value == 0 || value > 0x7fffffffU) return false;
    pid = static_cast<pid_t>(value);
    return true;
}
