#include "CPSFile.h"

#include <cstring>

bool CPSFile::readPipedView(std::vector<std::string_view>* fields, char* line)
{
    fields->clear();
    if (!stream.is_open() || stream.eof() || stream.bad()) return false;
    size_t length = 0;
    if (!readLine(line, length)) return false;
    // Each "|" ends a field, trimmed of the blanks at both of its ends.
    const char* start = line;
    const char* const end = line + length;
    while (const char* bar = static_cast<const char*>(std::memchr(start, '|', static_cast<size_t>(end - start)))) {
        const char* first = start;
        const char* last = bar;
        while (first < last && *first == ' ') ++first;
        while (last > first && *(last - 1) == ' ') --last;
        fields->emplace_back(first, static_cast<size_t>(last - first));
        start = bar + 1;
    }
    return true;
}

bool CPSFile::readPipedValue(std::vector<XString>* fields)
{
    char line[LINE_SIZE];
    std::vector<std::string_view> views;
    if (!readPipedView(&views, line)) {
        fields->clear();
        return false;
    }
    // The caller's strings are reused, so that a long file allocates next to nothing.
    fields->resize(views.size());
    for (size_t i = 0; i < views.size(); ++i) (*fields)[i].assign(views[i].data(), views[i].size());
    return true;
}
