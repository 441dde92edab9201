/*
 * Tries names from the caller until one can be created exclusively, and draws random numbers from
 * the kernel.
 */
#include "CTemporaryFile.h"

#include "CFileAccess.h"

#include <cerrno>
#include <sys/random.h>

bool CTemporaryFile::randomNumber(std::uint64_t& value)
{
    for (;;) {
        const ssize_t got = getrandom(&value, sizeof value, 0);
        if (got == static_cast<ssize_t>(sizeof value)) return true;
        // A signal may cut the wait short; any other failure, or a short result, gives false.
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

Fd CTemporaryFile::create(const std::function<bool(std::string& name)>& nextName, mode_t mode, std::string& path)
{
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string name;
        if (!nextName(name)) break;
        Fd fd = CFileAccess::createExclusive(name, mode);
        if (fd) {
            path = name;
            return fd;
        }
        // Only a name already taken is worth another try.
        if (errno != EEXIST) break;
    }
    path.clear();
    return Fd();
}
