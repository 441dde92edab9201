/*
 * Changes and checks text byte by byte, using nothing but the string itself and no locale.
 * Trimming, case conversion and replacement leave multi-byte UTF-8 characters whole as long as the
 * replaced text is whole too. printable() walks the text one character at a time: utf8Length()
 * gives the size of a character beyond ASCII, isHidden() tells whether it shows, and the character
 * is then copied or escaped.
 */
#include "XString.h"

#include <algorithm>

void XString::trim()
{
    const size_type first = find_first_not_of(' ');
    if (first == npos) {
        clear();
        return;
    }
    // A character other than a blank exists here, so `last` cannot be npos: "  ab " gives first 2
    // and last 3, and keeps 2 characters.
    const size_type last = find_last_not_of(' ');
    *this = substr(first, last - first + 1);
}

void XString::toUpper()
{
    for (char& c : *this) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

void XString::toLower()
{
    for (char& c : *this) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
}

XString XString::replace(const std::string& from, const std::string& to) const
{
    XString result(*this);
    // An empty `from` would be found at every position, and the loop would never end.
    if (from.empty()) return result;
    size_type pos = 0;
    while ((pos = result.find(from, pos)) != npos) {
        result.std::string::replace(pos, from.size(), to);
        // Steps over the inserted text: replacing "a" by "aa" in "aa" goes on at 2, then 4, and
        // ends with "aaaa".
        pos += to.size();
    }
    return result;
}

XString XString::replaceLast(const std::string& from, const std::string& to) const
{
    XString result(*this);
    if (from.empty()) return result;
    const size_type pos = result.rfind(from);
    if (pos != npos) result.std::string::replace(pos, from.size(), to);
    return result;
}

// `at` must be below text.size(), since the lead byte is read before any length check. E2 82 AC
// gathers 0x2, 0x82 and then 0x20AC, which gives 3.
size_t XString::utf8Length(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    unsigned code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07u;
    else return 0;
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // Indexed by length: a code below its entry was written in more bytes than it needs, as E0 80
    // 80 is for 0. Surrogates are refused too.
    const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

namespace {

// The characters that show nothing or turn the text around: the byte-order mark, the
// zero-width ones and the direction controls (U+200B to U+200F, U+202A to U+202E, U+2066
// to U+2069, U+FEFF).
bool isHidden(std::string_view character)
{
    if (character.size() != 3) return false;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(character[i]); };
    if (byte(0) == 0xEF) return byte(1) == 0xBB && byte(2) == 0xBF;
    if (byte(0) != 0xE2) return false;
    if (byte(1) == 0x80) return (byte(2) >= 0x8B && byte(2) <= 0x8F) || (byte(2) >= 0xAA && byte(2) <= 0xAE);
    return byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9;
}

} // namespace

XString XString::printable() const
{
    static const char* const HEX = "0123456789abcdef";
    XString out;
    for (size_t at = 0; at < size();) {
        const auto c = static_cast<unsigned char>((*this)[at]);
        const size_t length = c >= 0x80 ? utf8Length(*this, at) : 1;
        // U+0080 to U+009F are valid UTF-8 (C2 80 to C2 9F) but are still control characters.
        const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>((*this)[at + 1]) < 0xA0;
        if (length == 0 || c1 || c < 0x20 || c == 0x7F || isHidden(std::string_view(*this).substr(at, length))) {
            // A length of 0 marks an invalid byte: that one byte is escaped and the walk resumes
            // at the next, so it always moves forward.
            for (size_t i = 0; i < std::max<size_t>(length, 1); ++i) {
                const auto byte = static_cast<unsigned char>((*this)[at + i]);
                out += std::string("\\x") + HEX[byte >> 4] + HEX[byte & 0xF];
            }
            at += std::max<size_t>(length, 1);
            continue;
        }
        out.append(*this, at, length);
        at += length;
    }
    return out;
}
