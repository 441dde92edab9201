// ReadInfo/WriteInfo: after setting one key, every other key reads as before and the
// key itself reads the new value (unless the file lists it twice). A line longer than 255
// characters is no entry, and never hides the entries after it.
#include "FuzzFiles.h"

#include "base/CDataFile.h"
#include "base/XString.h"

#include <map>
#include <set>
#include <string>

namespace {

struct Scan
{
    std::set<std::string> keys;         // every key an entry line names, upper-cased
    std::map<std::string, int> entries; // how many entry lines name each key
};

// The file as ReadInfo sees it: trimmed lines, comments skipped, "key=value" entries.
Scan scan(const std::string& text)
{
    Scan result;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const bool tooLong = end - start > 255;
        XString line(text.substr(start, end - start));
        line.trim();
        const size_t equals = line.find('=');
        const bool comment = !line.empty() && (line[0] == '#' || line[0] == '\'' || line[0] == ':');
        if (!tooLong && !comment && equals != std::string::npos && equals + 1 < line.size()) {
            XString key(line.substr(0, equals));
            key.toUpper();
            result.keys.insert(key);
            ++result.entries[key];
        }
        start = end + 1;
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // The first bytes choose the key and value to set; the rest is the file.
    const std::string keys[] = {"A", "PATH", "RATE", "B_2"};
    const std::string key = keys[data[0] % 4];
    const std::string value = "v" + std::to_string(data[1]);
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string path = fuzzFolder() + "/info.txt";
    writeInput(path, data + 2, size - 2);

    const Scan seen = scan(text);
    std::map<std::string, std::string> before;
    {
        CDataFile file;
        if (!file.Create(path).ok()) std::abort();
        for (const std::string& k : seen.keys) before[k] = file.ReadInfo(k).value();
        if (!file.WriteInfo(key, value).ok()) std::abort();
    }
    CDataFile file;
    if (!file.Create(path).ok()) std::abort();
    for (const auto& [k, v] : before) {
        if (k != key && file.ReadInfo(k).value() != v) std::abort();
    }
    // Only a second entry for the key may hide the new value.
    const auto count = seen.entries.find(key);
    const bool duplicated = count != seen.entries.end() && count->second > 1;
    if (!duplicated && file.ReadInfo(key).value() != value) std::abort();
    return 0;
}
