#pragma once

#include "Fd.h"

#include <string>
#include <string_view>

// A file written through the launcher's own buffer, so that a burst of writes costs one
// write(2): what is written stays in the buffer until the buffer is full, until Flush or
// Close, or until a program is about to start or to be waited for, or the launcher waits for
// its turn (CCommand, COrphans and CEntryLock call flushAll),
// so that a kill at any moment loses nothing written before the last program started. A write
// that fails leaves the writer bad: nothing more reaches the file, and Write, Flush and Close
// say false from then on. Opened as CFileAccess allows: never through a symbolic link, a
// regular file or a character device, close-on-exec.
class CFileWriter
{
public:
    CFileWriter();
    ~CFileWriter();

    CFileWriter(const CFileWriter&) = delete;
    CFileWriter& operator=(const CFileWriter&) = delete;

    // Creates `path` or empties it (with `append`, writes go to its end); closes what was
    // open before.
    bool Create(const std::string& path, bool append);
    // Takes over a descriptor that the caller opened and checked itself.
    bool Adopt(Fd fd);
    bool isOpen() const { return static_cast<bool>(fd_); }
    // False when the writer is not open or is bad.
    bool Write(std::string_view text);
    bool WriteLn(std::string_view text);
    bool Flush();
    // Flushes and closes; false when something written did not reach the file.
    bool Close();

    // Writes out what every open writer holds.
    static void flushAll();

    static constexpr size_t BUFFER_SIZE = size_t{64} * 1024;

private:
    Fd fd_;
    std::string buffer_;
    bool bad_ = false;
    // Every writer alive, for flushAll.
    CFileWriter* previous_ = nullptr;
    CFileWriter* next_ = nullptr;
};
