// CDataFile's line reader over any bytes, with the catalogues' limit, other limits, none,
// and in parts: every line between line ends comes back as it stands, a line longer than
// the limit is a stop of its own after which the next line is read, nothing after a long
// line is lost or taken for the end, and the end comes after the last line, for good. The
// version of a version file is its first line, whole.
#include "FuzzFiles.h"

#include "base/CDataFile.h"
#include "staging/CJarStaging.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The lines of the text: the pieces between line ends, less the empty one after a last line end.
struct Lines
{
    std::vector<std::string> text;
    bool lastClosed = true; // the last line has a line end (or there is none)
};

Lines linesOf(const std::string& text)
{
    Lines lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.text.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            lines.lastClosed = false;
            break;
        }
        start = end + 1;
    }
    return lines;
}

void wholeLines(const std::string& path, const Lines& lines, size_t limit)
{
    CDataFile file;
    if (!file.Open(path).ok()) std::abort();
    for (size_t i = 0; i < lines.text.size(); ++i) {
        const CLineRead read = file.ReadLn(limit);
        if (lines.text[i].size() > limit) {
            if (!read.isTooLong() || read.error() != 0 || !read.text().empty()) std::abort();
            continue;
        }
        if (!read.isLine() || read.isStop() || read.isEnd() || read.continues()) std::abort();
        if (read.text() != lines.text[i]) std::abort();
        if (read.lineEnd() != (i + 1 < lines.text.size() || lines.lastClosed)) std::abort();
    }
    for (int again = 0; again < 2; ++again) {
        const CLineRead read = file.ReadLn(limit);
        if (!read.isEnd() || read.isLine() || read.isStop()) std::abort();
    }
}

void lineParts(const std::string& path, const Lines& lines, size_t part)
{
    CDataFile file;
    if (!file.Open(path).ok()) std::abort();
    for (size_t i = 0; i < lines.text.size(); ++i) {
        std::string line;
        for (;;) {
            const CLineRead read = file.ReadLnPart(part);
            if (!read.isLine() || read.text().size() > part) std::abort();
            line += read.text();
            if (!read.continues()) {
                if (read.lineEnd() != (i + 1 < lines.text.size() || lines.lastClosed)) std::abort();
                break;
            }
            // Only a whole part goes on, and never at the end of the line.
            if (read.text().size() != part || read.lineEnd()) std::abort();
        }
        if (line != lines.text[i]) std::abort();
    }
    if (!file.ReadLnPart(part).isEnd()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFolder() + "/lines.txt";
    writeInput(path, data, size);
    const Lines lines = linesOf(std::string(reinterpret_cast<const char*>(data), size));
    for (const size_t limit :
         {CDataFile::LINE_LIMIT, size_t{4094}, size_t{4096}, size_t{65536}, size_t{1}, CDataFile::NO_LIMIT}) {
        wholeLines(path, lines, limit);
    }
    for (const size_t part : {size_t{1}, size_t{7}, CDataFile::LINE_LIMIT, size_t{65536}}) {
        lineParts(path, lines, part);
    }
    const CResult<XString> version = CJarStaging::readVersion(path);
    if (!version.ok()) std::abort();
    if (version.value() != (lines.text.empty() ? std::string() : lines.text[0])) std::abort();
    return 0;
}
