// The Java argument-text reader: words never hold a double quote, and joining the words
// back, each between double quotes, reads again as the same words.
#include "java/CJavaArguments.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> words = CJavaArguments::split(text);
    std::string joined;
    for (const std::string& word : words) {
        if (word.find('"') != std::string::npos) std::abort();
        joined += (joined.empty() ? "\"" : " \"") + word + "\"";
    }
    if (CJavaArguments::split(joined) != words) std::abort();

    // Built from pieces, the words equal those read from the whole text when every raw
    // piece pairs its own double quotes and no quoted value holds one.
    CJavaArguments built;
    size_t start = 0;
    bool quoted = false;
    bool balanced = true;
    while (start <= text.size()) {
        const size_t cut = text.find('\x01', start);
        const std::string piece = text.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        if (quoted && piece.find('"') == std::string::npos) {
            built.appendQuoted(piece);
        } else {
            size_t quotes = 0;
            for (const char c : piece) quotes += c == '"';
            balanced = balanced && quotes % 2 == 0;
            built.append(piece);
        }
        quoted = !quoted;
        if (cut == std::string::npos) break;
        start = cut + 1;
    }
    if (balanced && built.words() != CJavaArguments::split(built.text())) std::abort();
    return 0;
}
