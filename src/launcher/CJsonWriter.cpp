/*
 * Turns lists of name and value pairs into JSON text that stays valid UTF-8 whatever bytes the
 * values hold. The array writer passes names and values alike through the quoting, which asks the
 * sequence check how many bytes from 0x80 up can be copied whole. Nothing is kept between calls.
 */
#include "CJsonWriter.h"

// Gives 0 for an ASCII byte too, so callers handle those first; `at` must lie inside `text`.
size_t CJsonWriter::sequenceLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u;
    else return 0;
    // Must precede the loop, which would otherwise read past a sequence cut off at the end.
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // Refuses overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes need.
    const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

namespace {

void appendEscape(std::string& out, unsigned value)
{
    static const char* const HEX = "0123456789abcdef";
    out += "\\u00";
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
            const size_t length = sequenceLength(text, at);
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
    // No objects gives "[]" on one line.
    return out + (objects.empty() ? "]\n" : "\n]\n");
}
