#include "CDataFile.h"

#include "XString.h"

namespace {

const std::streamsize INFO_LINE_BUFFER = 256;

// How many characters the last getline stored: counted, so that a NUL byte in the line is
// kept and not taken as its end.
size_t storedLength(const std::fstream& stream)
{
    std::streamsize count = stream.gcount();
    if (!stream.eof() && count > 0) --count; // the line end was consumed, not stored
    return static_cast<size_t>(count);
}

// Reads one key/value line of at most 255 characters; false at the end or on a longer line.
bool readInfoLine(std::fstream& stream, std::string& line)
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

} // namespace

CDataFile::~CDataFile()
{
    Close();
}

bool CDataFile::Create(std::string path, std::ios_base::openmode mode)
{
    stream.open(path, mode | std::ios_base::out);
    return isUsable();
}

bool CDataFile::Create(std::string path)
{
    return Create(std::move(path), std::ios_base::in);
}

bool CDataFile::Open(std::string path)
{
    stream.open(path, std::ios_base::in);
    if (!isUsable()) return false;
    stream.seekg(0);
    return isUsable();
}

void CDataFile::Close()
{
    if (!stream.is_open()) return;
    stream.flush();
    stream.close();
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

bool CDataFile::readLine(char* buffer, size_t& length)
{
    length = 0;
    if (!isUsable()) return false;
    stream.getline(buffer, LINE_BUFFER);
    if (stream.fail() || stream.bad()) return false;
    length = storedLength(stream);
    return true;
}

std::string CDataFile::ReadLn()
{
    char buffer[LINE_BUFFER];
    size_t length = 0;
    if (!readLine(buffer, length)) return std::string();
    return std::string(buffer, length);
}

std::string CDataFile::ReadInfo(const std::string& key)
{
    if (!isUsable()) return std::string();
    XString wanted(key);
    wanted.toUpper();
    stream.clear(stream.rdstate() & ~std::ios_base::eofbit);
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
    if (!stream.is_open()) return false;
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
