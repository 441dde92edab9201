// The two catalogue readers over any catalogue content: the lookups must not crash,
// and what they find must come from the file as it stands.
#include "FuzzFiles.h"

#include "catalogue/CCatalogoControlli.h"
#include "update/CControlliUpdate.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string base = fuzzFolder() + "/";
    static const bool made = [&] { return mkdir((base + "zk").c_str(), 0755) == 0; }();
    (void)made;
    writeInput(base + "zk/controlli.txt", data, size);
    writeInput(base + "zk/controlli_online.txt", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    XString upperText(text);
    upperText.toUpper();

    CCatalogoControlli catalogue;
    catalogue.baseFolder = EFolder(base);
    const XString latest = catalogue.findMaxYear(CCatalogoControlli::CONTROL_INTERNI, "", "");
    if (!latest.empty() && upperText.find(latest) == std::string::npos) std::abort();
    for (const char* code : {"730", "GERICO", ""}) {
        for (auto type : {CCatalogoControlli::CONTROL_INTERNI, CCatalogoControlli::CONTROL_GERICO}) {
            if (catalogue.findControlli(type, code, "2011") || catalogue.findControlli(type, code, "")) {
                if (text.find(catalogue.dgnClass) == std::string::npos) std::abort();
                std::vector<XString> list;
                catalogue.extractList(catalogue.tempFiles, &list);
                catalogue.getJClassList();
            }
        }
    }

    CControlliUpdate update;
    update.workFolder = EFolder(base);
    std::vector<CControlliUpdate::StructUpdate> entries;
    if (!update.findURL(&entries)) std::abort();
    for (const auto& entry : entries) {
        // A download never leaves the staging folder of its year.
        const std::string rest = entry.localFile.substr((base + "tempterm/zk/").size());
        const size_t slash = rest.find('/');
        if (slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) std::abort();
        if (rest.substr(slash + 1) == ".." || rest.substr(0, slash) == "..") std::abort();
    }
    return 0;
}
