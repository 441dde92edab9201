#pragma once

#include "CResult.h"

#include "base/sys/CFileBuffer.h"
#include "base/sys/CLineRead.h"
#include "base/sys/Fd.h"

#include <istream>
#include <memory>
#include <string>

// A text file read or written line by line through one combined stream; every
// write is flushed at once. Files are opened as CFileAccess allows: close-on-exec, a
// regular file for reading, a regular file or a character device never reached through
// a symbolic link for writing. Also a small key/value store (ReadInfo/WriteInfo).
class CDataFile
{
public:
    CDataFile();
    virtual ~CDataFile();

    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    // Opens for writing with `mode` added to the output flag: with the truncation flag
    // (or the output flag alone) the file is created or emptied, with the append flag
    // writes go to its end. A symbolic link at the path, a FIFO, a socket or a folder
    // counts as a file that cannot be opened. Each open fails with the errno of the open.
    CResult<void> Create(std::string path, std::ios_base::openmode mode);
    // Opens an existing file for reading and writing without emptying it.
    CResult<void> Create(std::string path);
    CResult<void> Open(std::string path);
    // Takes over a descriptor that the caller opened and checked itself; fails (EBADF) for none.
    CResult<void> Adopt(Fd fd, std::ios_base::openmode mode);
    void Close();
    bool isOpen() const { return buffer_->is_open(); }

    // Fails when the file is not open or the stream is bad (also after a failed write).
    CResult<void> Write(const std::string& text);
    CResult<void> WriteLn(const std::string& text);
    // The next line without its line end, viewed until the next read: a line of at most
    // `limit` characters (a longer one is a stop, and the read after it gives the next line),
    // the end of the file, or a stop for a read that failed, after which every read stops the
    // same way. A closed file stops with EBADF.
    CLineRead ReadLn(size_t limit = LINE_LIMIT);
    // The next line in parts of at most `part` characters: a line of any length is read
    // without being held whole.
    CLineRead ReadLnPart(size_t part);
    // The catalogues' limit, which hosts rely on.
    static constexpr size_t LINE_LIMIT = 4095;
    // No limit but memory: the line is held whole.
    static constexpr size_t NO_LIMIT = static_cast<size_t>(-1);

    // The value of `key` in a key/value file, "" when it has none. Fails when the file is not
    // open (EBADF) or cannot be read as far as the entry, with the errno of the read.
    CResult<std::string> ReadInfo(const std::string& key);
    // Sets the value of `key`; fails when the file is not open or cannot be read to its end.
    CResult<void> WriteInfo(const std::string& key, const std::string& value);

private:
    enum class Entry { FOUND, NONE, UNREADABLE };
    bool isUsable() const { return isOpen() && !stream.bad(); }
    CResult<void> attach(Fd fd, std::ios_base::openmode mode, int error);
    // Looks for the first entry of `wanted` (upper-cased) from the start of the file; when found,
    // its value, and the stream stands at the start of its line. UNREADABLE sets `error_`.
    Entry findEntry(const std::string& wanted, std::string& value);
    CResult<void> unreadable() const { return CResultFailure{error_, ""}; }

    // Read and written only here: the answers of the reads say what a read met.
    std::iostream stream{nullptr};
    std::unique_ptr<CFileBuffer> buffer_;
    // Where a line that does not lie whole in the buffer is gathered.
    std::string spill_;
    // Why the last search of an entry could not read on (errno).
    int error_ = 0;
};
