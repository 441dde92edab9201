// The carrier result reader over any result file, lines of any length: the detail it adds
// is the one a reference written apart from it gives. The first line holding the result
// element counts, wherever it stands and however long the lines before it are; a code other
// than 200 gives one line under the heading, the line trimmed and mended.
#include "FuzzFiles.h"

#include "update/CControlliUpdate.h"

#include <cstdlib>
#include <string>

namespace {

std::string upper(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The detail line of the result text, or "".
std::string referenceDetail(const std::string& text)
{
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = upper(text.substr(start, end - start));
        start = end + 1;
        if (line.find("<OPERATION-RESULT CODE=\"") == std::string::npos) continue;
        if (line.find("<OPERATION-RESULT CODE=\"200\"") != std::string::npos) return "";
        const size_t first = line.find_first_not_of(' ');
        line = first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(' ') - first + 1);
        const std::string opening = "<OPERATION-RESULT ";
        const size_t open = line.find(opening);
        line = line.substr(0, open) + "<" + line.substr(open + opening.size());
        const size_t close = line.rfind("</OPERATION-RESULT>");
        if (close != std::string::npos) line.erase(close, std::string("</OPERATION-RESULT>").size());
        return "<Title>" + line + "\n";
    }
    return "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFolder() + "/result_o.xml";
    writeInput(path, data, size);
    const CResult<std::string> detail = CControlliUpdate::readResultFile(EFile(path), "Title");
    if (!detail.ok()) std::abort();
    if (detail.value() != referenceDetail(std::string(reinterpret_cast<const char*>(data), size))) std::abort();
    return 0;
}
