#include "Files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qtest {

namespace fs = std::filesystem;

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/quorvane-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    removeAll(path_);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    const fs::path parent = fs::path(path).parent_path();
    if (!parent.empty()) fs::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path)
{
    // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
    // existing. isDirectory uses stat and does follow links.
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

bool isDirectory(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void makeDirs(const std::string& path)
{
    fs::create_directories(path);
}

std::vector<std::string> listDir(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be opened sets `error` and gives an empty range, hence an empty list.
    // Directory order is unspecified, so the sort below makes results comparable.
    for (const auto& entry : fs::directory_iterator(path, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void removeAll(const std::string& path)
{
    std::error_code error;
    fs::remove_all(path, error);
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string current;
    for (const char c : text) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // Keeps a last line that has no newline, while a final newline adds no empty line: "a\nb" and
    // "a\nb\n" both give a, b.
    if (!current.empty()) lines.push_back(current);
    return lines;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string fill(std::string text, const std::string& mark, const std::string& value)
{
    // Stepping past the inserted value keeps a value that itself contains the mark from being
    // replaced again without end.
    for (size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += value.size()) {
        text.replace(at, mark.size(), value);
    }
    return text;
}

std::vector<std::string> piecesBetweenLineEnds(const std::string& text)
{
    std::vector<std::string> pieces;
    for (size_t start = 0;;) {
        const size_t end = text.find('\n', start);
        pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return pieces;
        start = end + 1;
    }
}

struct stat statusOf(const std::string& path)
{
    struct stat status
    {
    };
    if (lstat(path.c_str(), &status) != 0) status.st_ino = 0;
    return status;
}

bool isLink(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

off_t sizeOf(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

void setTime(const std::string& path, std::time_t when)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        ADD_FAILURE() << "cannot set the times of " << path << ": " << std::strerror(errno);
    }
}

void setAge(const std::string& path, std::time_t seconds)
{
    setTime(path, std::time(nullptr) - seconds);
}

} // namespace qtest
