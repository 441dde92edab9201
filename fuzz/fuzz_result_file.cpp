// The carrier result reader over any result file: at most one detail line, and only
// under the heading.
#include "FuzzFiles.h"

#include "update/CControlliUpdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzzFolder() + "/result_o.xml";
    writeInput(path, data, size);
    XString detail;
    CControlliUpdate::readResultFile(EFile(path), "Title", detail);
    const std::string heading = "\n\nDettaglio scaricamento\n----------------------\n\n";
    if (detail.empty()) return 0;
    // One line: the heading, the title, the rest of the result line and its line end.
    if (detail.rfind(heading + "<Title>", 0) != 0 || detail.back() != '\n') std::abort();
    if (detail.find('\n', heading.size()) != detail.size() - 1) std::abort();
    return 0;
}
