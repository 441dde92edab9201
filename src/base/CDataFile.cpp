#include "CDataFile.h"

#include "XString.h"
#include "base/sys/CFileAccess.h"

#include <cerrno>
#include <fcntl.h>

namespace {

// The longest line an entry of a key/value file can be; a longer one is none.
const size_t INFO_LINE_LIMIT = 255;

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

CResult<void> CDataFile::attach(Fd fd, std::ios_base::openmode mode, int error)
{
    if (!fd) {
        stream.setstate(std::ios_base::failbit);
        return CResultFailure{error, ""};
    }
    Close();
    auto buffer = std::make_unique<CFileBuffer>(fd.release(), mode, CFileBuffer::BLOCK_SIZE);
    stream.rdbuf(buffer.get());
    buffer_ = std::move(buffer);
    if (!isUsable()) return CResultFailure{EIO, ""};
    return {};
}

CResult<void> CDataFile::Create(std::string path, std::ios_base::openmode mode)
{
    mode |= std::ios_base::out;
    // Never through a link; a FIFO, socket or folder counts as a file that cannot be opened.
    int error = 0;
    Fd fd = CFileAccess::openForWriting(path, openFlags(mode), 0666, error);
    return attach(std::move(fd), mode, error);
}

CResult<void> CDataFile::Create(std::string path)
{
    return Create(std::move(path), std::ios_base::in);
}

CResult<void> CDataFile::Open(std::string path)
{
    // A file just opened is read from its start.
    int error = 0;
    Fd fd = CFileAccess::openForReading(path, error);
    return attach(std::move(fd), std::ios_base::in, error);
}

CResult<void> CDataFile::Adopt(Fd fd, std::ios_base::openmode mode)
{
    return attach(std::move(fd), mode, EBADF);
}

void CDataFile::Close()
{
    if (!isOpen()) return;
    stream.flush();
    if (buffer_->close() == nullptr) stream.setstate(std::ios_base::failbit);
}

CResult<void> CDataFile::Write(const std::string& text)
{
    if (!isUsable()) return CResultFailure{isOpen() ? EIO : EBADF, ""};
    stream << text;
    stream.flush();
    if (stream.bad()) return CResultFailure{EIO, ""};
    return {};
}

CResult<void> CDataFile::WriteLn(const std::string& text)
{
    return Write(text + "\n");
}

CLineRead CDataFile::ReadLn(size_t limit)
{
    return buffer_->takeLine(spill_, limit, false);
}

CLineRead CDataFile::ReadLnPart(size_t part)
{
    return buffer_->takeLine(spill_, part > 0 ? part : 1, true);
}

CDataFile::Entry CDataFile::findEntry(const std::string& wanted, std::string& value)
{
    // A reading that ended earlier must not stop the seek.
    stream.clear();
    stream.seekg(0);
    for (;;) {
        const std::streampos start = stream.tellg();
        const CLineRead read = buffer_->takeLine(spill_, INFO_LINE_LIMIT, false);
        if (read.isEnd()) return Entry::NONE;
        // A line longer than an entry can be is none: the search goes on after it.
        if (read.isTooLong()) continue;
        if (read.isStop()) {
            error_ = read.error();
            return Entry::UNREADABLE;
        }
        XString entryKey;
        XString entryValue;
        if (!entryOf(std::string(read.text()), entryKey, entryValue)) continue;
        entryKey.toUpper();
        if (entryKey == wanted) {
            stream.seekg(start);
            value = entryValue;
            return Entry::FOUND;
        }
    }
}

CResult<std::string> CDataFile::ReadInfo(const std::string& key)
{
    if (!isUsable()) return CResultFailure{isOpen() ? EIO : EBADF, ""};
    XString wanted(key);
    wanted.toUpper();
    std::string value;
    const Entry found = findEntry(wanted, value);
    if (found == Entry::UNREADABLE) return CResultFailure{error_, ""};
    return found == Entry::FOUND ? value : std::string();
}

CResult<void> CDataFile::WriteInfo(const std::string& key, const std::string& value)
{
    if (!isOpen()) return CResultFailure{EBADF, ""};
    XString wanted(key);
    wanted.toUpper();
    std::string old;
    const Entry found = findEntry(wanted, old);
    // Nothing is written into a file whose lines could not all be read: they could not be kept.
    if (found == Entry::UNREADABLE) return unreadable();
    if (old == value) return {};
    const std::string entry = "\n" + key + "=" + value + "\n";
    if (found == Entry::NONE) {
        stream.clear();
        stream.seekp(0, std::ios_base::end);
        stream << entry;
        stream.flush();
        return {};
    }

    // Move every line after the matching one up over it, whatever its length, then put the
    // entry last.
    std::streampos writeAt = stream.tellg();
    if (const CLineRead line = buffer_->takeLine(spill_, NO_LIMIT, false); line.isStop()) {
        error_ = line.error();
        return unreadable();
    }
    for (;;) {
        const CLineRead read = buffer_->takeLine(spill_, NO_LIMIT, false);
        if (read.isEnd()) break;
        if (read.isStop()) {
            error_ = read.error();
            return unreadable();
        }
        const std::string line(read.text());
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
        const CLineRead read = buffer_->takeLine(spill_, NO_LIMIT, false);
        if (read.isEnd()) break;
        if (read.isStop()) {
            error_ = read.error();
            return unreadable();
        }
        const size_t length = read.text().size();
        stream.seekp(start);
        stream << std::string(length, ' ') << "\n";
    }
    stream.clear();
    stream.seekp(0, std::ios_base::end);
    stream.flush();
    return {};
}
