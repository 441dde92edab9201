#pragma once

#include "base/sys/CFileBuffer.h"
#include "base/sys/Fd.h"

#include <istream>
#include <memory>
#include <string>
#include <string_view>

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
    // counts as a file that cannot be opened.
    bool Create(std::string path, std::ios_base::openmode mode);
    // Opens an existing file for reading and writing without emptying it.
    bool Create(std::string path);
    bool Open(std::string path);
    // The same, with the errno of a file that could not be opened in `error` (0 when it was).
    bool Open(std::string path, int& error);
    // Takes over a descriptor that the caller opened and checked itself.
    bool Adopt(Fd fd, std::ios_base::openmode mode);
    void Close();
    bool isOpen() const { return buffer_->is_open(); }

    // False when the file is not open or the stream is bad (also after a failed write).
    bool Write(const std::string& text);
    bool WriteLn(const std::string& text);
    // The next line without its line end; empty at the end of the file and, for
    // good, after a line of more than 4095 characters.
    std::string ReadLn();
    // The next line as ReadLn reads it, viewed in the file's buffer or copied into `spill`
    // (LINE_BUFFER characters); the view is valid until the next read. False, with the
    // stream's state set, when ReadLn would give the empty string for a failed read.
    bool ReadLnView(char* spill, std::string_view& line);
    static constexpr size_t LINE_BUFFER = 4096;
    // The errno of the read that made the stream bad in ReadLn, 0 while none failed.
    int readError() const { return buffer_->readError(); }

    std::string ReadInfo(const std::string& key);
    bool WriteInfo(const std::string& key, const std::string& value);

    std::iostream stream{nullptr};

private:
    bool isUsable() const { return isOpen() && !stream.bad(); }
    bool attach(Fd fd, std::ios_base::openmode mode);

    std::unique_ptr<CFileBuffer> buffer_;
};
