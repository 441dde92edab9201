/*
 * Builds JSON text in memory: array() lays out the brackets, commas and line ends, and hands every
 * key and value to quote(), which walks the bytes and decides what is escaped.
 */
#include "CJsonWriter.h"

#include "base/XString.h"

namespace {

void appendEscape(std::string& out, unsigned value)
{
    static const char* const HEX = "0123456789abcdef";
    out += "\\u00";
    // The high four bits come first, so 0x1F ends in 1f and the Latin-1 byte 0xE9 in e9. Two
    // digits are enough because the callers pass a single byte.
    out += HEX[(value >> 4) & 0xF];
    out += HEX[value & 0xF];
}

} // namespace

std::string CJsonWriter::quote(std::string_view text)
{
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            const size_t length = XString::utf8Length(text, at);
            if (length > 0) {
                out.append(text.substr(at, length));
                at += length;
            } else {
                appendEscape(out, c);
                ++at;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // JSON demands an escape below 0x20; 0x7F (DEL) gets one too, so no raw control byte
            // from the ASCII range reaches the output.
            if (c < 0x20 || c == 0x7F) appendEscape(out, c);
            else out += static_cast<char>(c);
            break;
        }
        ++at;
    }
    return out + "\"";
}

std::string CJsonWriter::array(const std::vector<Object>& objects)
{
    std::string out = "[";
    for (size_t i = 0; i < objects.size(); ++i) {
        out += i == 0 ? "\n  {" : ",\n  {";
        for (size_t j = 0; j < objects[i].size(); ++j) {
            if (j > 0) out += ", ";
            out += quote(objects[i][j].first) + ": " + quote(objects[i][j].second);
        }
        out += "}";
    }
    return out + (objects.empty() ? "]\n" : "\n]\n");
}
