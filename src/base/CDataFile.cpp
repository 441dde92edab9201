#include "CDataFile.h"

#include "XString.h"
#include "base/sys/CFileAccess.h"

#include <fcntl.h>

namespace {

const std::streamsize INFO_LINE_BUFFER = 256;

// How many characters the last getline stored: counted, so that a NUL byte in the line is
// kept and not taken as its end.
size_t storedLength(const std::iostream& stream)
{
    std::streamsize count = stream.gcount();
    if (!stream.eof() && count > 0) --count; // the line end was consumed, not stored
    return static_cast<size_t>(count);
}

// Reads one key/value line of at most 255 characters; false at the end or on a longer line.
bool readInfoLine(std::iostream& stream, std::string& line)
{
    char buffer[INFO_LINE_BUFFER];
    stream.getline(buffer, INFO_LINE_BUFFER);
    if (stream.fail() || stream.bad()) return false;
    line.assign(buffer, storedLength(stream));
    // A last line without a line end leaves the stream at its end; positions must still work.
    if (stream.eof()) stream.clear();
    return true;
}

// The key of an entry line, or false for blank, comment and non-entry lines.
bool entryOf(const std::string& rawLine, XString& key, XString& value)
{
    XString line(rawLine);
    line.trim();
    if (line.empty()) return false;
    if (line[0] == '#' || line[0] == '\'' || line[0] == ':') return false;
    const size_t equals = line.find('=');
    if (equals == std::string::npos || equals + 1 == line.size()) return false;
    key = line.substr(0, equals);
    value = line.substr(equals + 1);
    return true;
}

// The open(2) flags of a standard open mode, as a file stream would use them.
int openFlags(std::ios_base::openmode mode)
{
    using std::ios_base;
    const bool in = (mode & ios_base::in) != 0;
    const bool out = (mode & (ios_base::out | ios_base::app)) != 0;
    int flags = 0;
    if (in && out) flags |= O_RDWR;
    else if (out) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    if (out) {
        if (mode & ios_base::app) flags |= O_CREAT | O_APPEND;
        else if ((mode & ios_base::trunc) || !in) flags |= O_CREAT | O_TRUNC;
    }
    return flags;
}

} // namespace

CDataFile::CDataFile() : buffer_(std::make_unique<CFileBuffer>())
{
    stream.rdbuf(buffer_.get());
}

CDataFile::~CDataFile()
{
    Close();
}

bool CDataFile::attach(Fd fd, std::ios_base::openmode mode)
{
    if (!fd) {
        stream.setstate(std::ios_base::failbit);
        return false;
    }
    Close();
    auto buffer = std::make_unique<CFileBuffer>(fd.release(), mode, CFileBuffer::BLOCK_SIZE);
    stream.rdbuf(buffer.get());
    buffer_ = std::move(buffer);
    return isUsable();
}

bool CDataFile::Create(std::string path, std::ios_base::openmode mode)
{
    mode |= std::ios_base::out;
    // Never through a link; a FIFO, socket or folder counts as a file that cannot be opened.
    return attach(CFileAccess::openForWriting(path, openFlags(mode), 0666), mode);
}

bool CDataFile::Create(std::string path)
{
    return Create(std::move(path), std::ios_base::in);
}

bool CDataFile::Open(std::string path)
{
    // A file just opened is read from its start.
    return attach(CFileAccess::openForReading(path), std::ios_base::in);
}

bool CDataFile::Open(std::string path, int& error)
{
    return attach(CFileAccess::openForReading(path, error), std::ios_base::in);
}

bool CDataFile::Adopt(Fd fd, std::ios_base::openmode mode)
{
    return attach(std::move(fd), mode);
}

void CDataFile::Close()
{
    if (!isOpen()) return;
    stream.flush();
    if (buffer_->close() == nullptr) stream.setstate(std::ios_base::failbit);
}

bool CDataFile::Write(const std::string& text)
{
    if (!isUsable()) return false;
    stream << text;
    stream.flush();
    return !stream.bad();
}

bool CDataFile::WriteLn(const std::string& text)
{
    return Write(text + "\n");
}

bool CDataFile::ReadLnView(char* spill, std::string_view& line)
{
    line = std::string_view();
    if (!isUsable()) return false;
    // As a stream's sentry: a stream that is not good reads nothing.
    if (!stream.good()) {
        stream.setstate(std::ios_base::failbit);
        return false;
    }
    size_t consumed = 0;
    std::ios_base::iostate state = std::ios_base::goodbit;
    buffer_->takeLine(spill, LINE_BUFFER, line, consumed, state);
    if (state != std::ios_base::goodbit) stream.setstate(state);
    if (stream.fail() || stream.bad()) {
        line = std::string_view();
        return false;
    }
    return true;
}

std::string CDataFile::ReadLn()
{
    char spill[LINE_BUFFER];
    std::string_view line;
    if (!ReadLnView(spill, line)) return std::string();
    return std::string(line);
}

std::string CDataFile::ReadInfo(const std::string& key)
{
    if (!isUsable()) return std::string();
    XString wanted(key);
    wanted.toUpper();
    // A reading that ended earlier must not stop the seek.
    stream.clear();
    stream.seekg(0);
    for (;;) {
        const std::streampos start = stream.tellg();
        std::string line;
        if (!readInfoLine(stream, line)) {
            stream.clear();
            return std::string();
        }
        XString entryKey;
        XString value;
        if (!entryOf(line, entryKey, value)) continue;
        entryKey.toUpper();
        if (entryKey == wanted) {
            stream.seekg(start);
            return value;
        }
    }
}

bool CDataFile::WriteInfo(const std::string& key, const std::string& value)
{
    if (!isOpen()) return false;
    const std::string old = ReadInfo(key);
    if (old == value) return true;
    const std::string entry = "\n" + key + "=" + value + "\n";
    if (old.empty()) {
        stream.seekp(0, std::ios_base::end);
        stream << entry;
        stream.flush();
        return true;
    }

    // Move every line after the matching one up over it, then put the entry last.
    std::streampos writeAt = stream.tellg();
    std::string line;
    readInfoLine(stream, line);
    for (;;) {
        if (!readInfoLine(stream, line)) break;
        const std::streampos after = stream.tellg();
        stream.seekp(writeAt);
        stream << line << "\n";
        writeAt = stream.tellp();
        stream.seekg(after);
    }
    stream.clear();
    stream.seekp(writeAt);
    stream << entry;

    // The file is never shortened: what is left of its old end becomes blank lines.
    for (;;) {
        stream.seekg(stream.tellp());
        const std::streampos start = stream.tellg();
        if (!readInfoLine(stream, line)) break;
        stream.seekp(start);
        stream << std::string(line.size(), ' ') << "\n";
    }
    stream.clear();
    stream.seekp(0, std::ios_base::end);
    stream.flush();
    return true;
}
