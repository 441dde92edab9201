/*
 * Creates new files under names proposed by the caller's function, and supplies the random numbers
 * such names can be made of.
 */
#include "CTemporaryFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>

bool CTemporaryFile::randomNumber(std::uint64_t& value)
{
    for (;;) {
        const ssize_t got = getrandom(&value, sizeof value, 0);
        if (got == static_cast<ssize_t>(sizeof value)) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

Fd CTemporaryFile::create(const std::function<bool(std::string& name)>& nextName, mode_t mode, std::string& path)
{
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        std::string name;
        if (!nextName(name)) break;
        // O_EXCL fails on a name that exists, even as a dangling link, so a file opened here is
        // one this call created.
        Fd fd(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd) {
            path = name;
            return fd;
        }
        // Only a taken name is worth another try; other errors would meet the next name too.
        if (errno != EEXIST) break;
    }
    path.clear();
    return Fd();
}
