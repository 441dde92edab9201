#pragma once

#include <fstream>
#include <string>

// A text file read or written line by line through one combined stream; every
// write is flushed at once. Also a small key/value store (ReadInfo/WriteInfo).
class CDataFile
{
public:
    CDataFile() = default;
    virtual ~CDataFile();

    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    // Opens for writing with `mode` added to the output flag.
    bool Create(std::string path, std::ios_base::openmode mode);
    // Opens an existing file for reading and writing without emptying it.
    bool Create(std::string path);
    bool Open(std::string path);
    void Close();
    // False when the file is not open or the stream is bad (also after a failed write).
    bool Write(const std::string& text);
    bool WriteLn(const std::string& text);
    // The next line without its line end; empty at the end of the file and, for
    // good, after a line of more than 4095 characters.
    std::string ReadLn();

    std::string ReadInfo(const std::string& key);
    bool WriteInfo(const std::string& key, const std::string& value);

    std::fstream stream;

protected:
    // The next line into `buffer` (at least LINE_BUFFER characters) as ReadLn reads it;
    // false when ReadLn would give the empty string for a failed read.
    bool readLine(char* buffer, size_t& length);
    static constexpr std::streamsize LINE_BUFFER = 4096;

private:
    bool isUsable() const { return stream.is_open() && !stream.bad(); }
};

// The writer of error report files.
extern CDataFile fileTelematicoLog;
