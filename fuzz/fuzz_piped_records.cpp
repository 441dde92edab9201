// CPSFile::readPipedValue over any file content: every record read must be the
// line split at each "|", trimmed, with the text after the last "|" dropped, and the
// lazy field helpers must agree with it.
#include "FuzzFiles.h"

#include "base/CPSFile.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFolder() + "/records.txt";
    writeInput(path, data, size);
    CPSFile file;
    if (!file.Open(path)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t lineStart = 0;
    std::vector<XString> fields;
    while (file.readPipedValue(&fields)) {
        const size_t lineEnd = text.find('\n', lineStart);
        const std::string line =
            text.substr(lineStart, lineEnd == std::string::npos ? std::string::npos : lineEnd - lineStart);
        size_t bars = 0;
        for (const char c : line) bars += c == '|';
        if (fields.size() != bars) std::abort();
        // The lazy helpers of the catalogue readers agree with the full split.
        if (line.size() < CPSFile::LINE_SIZE) {
            if (CPSFile::countFields(line) != bars) std::abort();
            for (size_t i = 0; i < fields.size(); ++i) {
                if (CPSFile::fieldAt(line, i) != fields[i]) std::abort();
            }
            if (!CPSFile::fieldAt(line, bars).empty()) std::abort();
        }
        for (const XString& field : fields) {
            if (field.find('|') != std::string::npos) std::abort();
            if (!field.empty() && (field.front() == ' ' || field.back() == ' ')) std::abort();
        }
        if (lineEnd == std::string::npos) break;
        lineStart = lineEnd + 1;
    }
    // Once the lines are used up the reader says so, with an empty vector, for good.
    if (file.readPipedValue(&fields) || !fields.empty()) std::abort();
    return 0;
}
