#pragma once

// Files and folders of a test: temporary folders, whole-file reads and writes, listings,
// links and times, and the texts compared with them.

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace qtest {

// A fresh folder under /tmp, removed with everything in it at destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
// Creates missing parent folders.
void writeFile(const std::string& path, const std::string& content);
bool exists(const std::string& path);
bool isDirectory(const std::string& path);
void makeDirs(const std::string& path);
std::vector<std::string> listDir(const std::string& path);
void removeAll(const std::string& path);
// Lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);
bool contains(const std::string& text, const std::string& part);
// The text split at every line end: n line ends give n + 1 pieces, the last one empty
// when the text ends with a line end (an empty text is one empty piece). The reference of
// the launcher's own line reading.
std::vector<std::string> piecesBetweenLineEnds(const std::string& text);
// `text` with every `mark` replaced by `value` (for expected texts written with placeholders).
std::string fill(std::string text, const std::string& mark, const std::string& value);

// The status of the entry itself (a link is not followed); st_ino is 0 when there is none.
struct stat statusOf(const std::string& path);
// Whether the entry itself (not what it names) is a symbolic link.
bool isLink(const std::string& path);
// The size of the file (links followed); -1 when it cannot be had.
off_t sizeOf(const std::string& path);
// Gives the entry itself (a link is not followed) the access and change time `when`; the
// test fails when it cannot.
void setTime(const std::string& path, std::time_t when);
// Makes the entry itself (a link is not followed) `seconds` old.
void setAge(const std::string& path, std::time_t seconds);

} // namespace qtest
