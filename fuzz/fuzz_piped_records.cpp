// CPSFile::readPipedValue over any file content: every record read must be the line split
// at each "|", trimmed, with the text after the last "|" dropped, and the lazy field helpers
// must agree with it. A line longer than 4095 characters is a stop of its own, after which
// the next line is read: nothing after it is lost or taken for the end.
#include "FuzzFiles.h"

#include "base/CPSFile.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFolder() + "/records.txt";
    writeInput(path, data, size);
    CPSFile file;
    if (!file.Open(path).ok()) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<XString> fields;
    for (size_t lineStart = 0; lineStart < text.size();) {
        const size_t lineEnd = text.find('\n', lineStart);
        const std::string line =
            text.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        lineStart = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        const CLineRead read = file.readPipedValue(&fields);
        if (line.size() > CDataFile::LINE_LIMIT) {
            if (!read.isTooLong() || !fields.empty()) std::abort();
            continue;
        }
        if (!read.isLine() || read.text() != line) std::abort();
        size_t bars = 0;
        for (const char c : line) bars += c == '|';
        if (fields.size() != bars) std::abort();
        // The lazy helpers of the catalogue readers agree with the full split.
        if (CPSFile::countFields(line) != bars) std::abort();
        for (size_t i = 0; i < fields.size(); ++i) {
            if (CPSFile::fieldAt(line, i) != fields[i]) std::abort();
        }
        if (!CPSFile::fieldAt(line, bars).empty()) std::abort();
        for (const XString& field : fields) {
            if (field.find('|') != std::string::npos) std::abort();
            if (!field.empty() && (field.front() == ' ' || field.back() == ' ')) std::abort();
        }
    }
    // Once the lines are used up the reader says so, with an empty vector, for good.
    for (int again = 0; again < 2; ++again) {
        if (!file.readPipedValue(&fields).isEnd() || !fields.empty()) std::abort();
    }
    return 0;
}
