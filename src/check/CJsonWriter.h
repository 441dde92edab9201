#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Writes the JSON of the host check: arrays of flat objects of strings, with the escaping
// the standard requires. JSON text is UTF-8: a byte that is not part of a valid UTF-8
// sequence (a Latin-1 file name) is written as the character of the same number.
class CJsonWriter
{
public:
    using Object = std::vector<std::pair<std::string, std::string>>;

    // `text` as a JSON string, quotes included.
    static std::string quote(std::string_view text);
    // An array of objects, one per line, ending with a line end.
    static std::string array(const std::vector<Object>& objects);
};
