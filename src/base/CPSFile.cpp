/*
 * Reads records line by line through the base class and cuts them at "|". Splitting yields views
 * into the line's own characters, with nothing copied, so they hold only as long as that line
 * does, which for a line just read is until the next read. Only readPipedValue copies the fields
 * out, into strings that outlive the read. The static helpers keep no state and work on any text.
 */
#include "CPSFile.h"

#include <algorithm>
#include <cstring>

namespace {

// Strips spaces only, so a tab stays; a field of nothing but spaces becomes empty.
std::string_view trimmed(const char* first, const char* last)
{
    while (first < last && *first == ' ') ++first;
    while (last > first && *(last - 1) == ' ') --last;
    return std::string_view(first, static_cast<size_t>(last - first));
}

const char* nextBar(const char* start, const char* end)
{
    return static_cast<const char*>(std::memchr(start, '|', static_cast<size_t>(end - start)));
}

} // namespace

CLineRead CPSFile::readPipedLine()
{
    return ReadLn(LINE_LIMIT);
}

void CPSFile::splitFields(std::string_view line, std::vector<std::string_view>* fields)
{
    // Each "|" ends a field; text after the last one belongs to no field.
    fields->clear();
    const char* start = line.data();
    const char* const end = start + line.size();
    while (const char* bar = nextBar(start, end)) {
        fields->push_back(trimmed(start, bar));
        start = bar + 1;
    }
}

// Agrees with the number of fields splitFields gives: "a|b|c" counts 2, since "c" has no bar after
// it.
size_t CPSFile::countFields(std::string_view line)
{
    // Counted in byte-sized sums of at most 255 bytes, which compilers turn into wide
    // vector compares: records are short, catalogues long.
    size_t count = 0;
    for (size_t start = 0; start < line.size(); start += 255) {
        const size_t end = std::min(line.size(), start + 255);
        // A block of 255 bars sums to exactly 255, the most this type holds; one byte more could
        // wrap the sum to 0.
        unsigned char part = 0;
        for (size_t i = start; i < end; ++i) part = static_cast<unsigned char>(part + (line[i] == '|'));
        count += part;
    }
    return count;
}

std::string_view CPSFile::fieldAt(std::string_view line, size_t index)
{
    const char* start = line.data();
    const char* const end = start + line.size();
    for (const char* bar = nextBar(start, end); bar != nullptr; bar = nextBar(start, end)) {
        // For "a|b|" and index 1, the first bar lowers index to 0 and the second returns "b".
        if (index-- == 0) return trimmed(start, bar);
        start = bar + 1;
    }
    return std::string_view();
}

CLineRead CPSFile::readPipedValue(std::vector<XString>* fields)
{
    const CLineRead read = readPipedLine();
    if (!read.isLine()) {
        fields->clear();
        return read;
    }
    std::vector<std::string_view> views;
    splitFields(read.text(), &views);
    // The caller's strings are reused, so that a long file allocates next to nothing.
    fields->resize(views.size());
    for (size_t i = 0; i < views.size(); ++i) (*fields)[i].assign(views[i].data(), views[i].size());
    return read;
}

std::string CPSFile::foreignEncoding(std::string_view line)
{
    if (line.substr(0, 2) == "\xFF\xFE") return "UTF-16LE (byte-order mark FF FE)";
    if (line.substr(0, 2) == "\xFE\xFF") return "UTF-16BE (byte-order mark FE FF)";
    if (line.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8 with a byte-order mark (EF BB BF)";
    // Needs two whole letters, as in "A", NUL, "B", NUL; a shorter line is not judged.
    if (line.size() >= 4 && line[0] != '\0' && line[1] == '\0' && line[2] != '\0' && line[3] == '\0') {
        return "UTF-16LE (NUL bytes between the letters)";
    }
    if (line.size() >= 4 && line[0] == '\0' && line[1] != '\0' && line[2] == '\0' && line[3] != '\0') {
        return "UTF-16BE (NUL bytes between the letters)";
    }
    return std::string();
}
