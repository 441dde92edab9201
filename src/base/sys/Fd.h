#pragma once

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

// Owns one open file descriptor and closes it when it goes out of scope, so that
// no branch of a caller can forget to.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { close(); }

    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1)
    {
        close();
        fd_ = fd;
    }
    // False when the close failed (the last write may not have reached the file).
    bool close()
    {
        if (fd_ < 0) return true;
        return ::close(std::exchange(fd_, -1)) == 0;
    }

    // Writes all of `data`, going on after short writes and interruptions; false on an error.
    static bool writeAll(int fd, std::string_view data)
    {
        while (!data.empty()) {
            const ssize_t written = ::write(fd, data.data(), data.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            data.remove_prefix(static_cast<size_t>(written));
        }
        return true;
    }

    // Appends what is left to read, at most `limit` bytes in all; false on an error.
    static bool readAll(int fd, std::string& out, size_t limit)
    {
        char buffer[16384];
        while (out.size() < limit) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) break;
            out.append(buffer, static_cast<size_t>(got));
        }
        if (out.size() > limit) out.resize(limit);
        return true;
    }

    // Reads until what was read holds a line end, the file ends, or `limit` bytes are there
    // (at most `limit` are kept); false with the read's errno in `error` on a failure.
    static bool readFirstLine(int fd, std::string& out, size_t limit, int& error)
    {
        out.clear();
        char buffer[4096];
        while (out.size() < limit) {
            const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = errno;
                return false;
            }
            if (got == 0) break;
            out.append(buffer, static_cast<size_t>(got));
            if (std::string_view(buffer, static_cast<size_t>(got)).find('\n') != std::string_view::npos) break;
        }
        error = 0;
        return true;
    }

private:
    int fd_ = -1;
};
