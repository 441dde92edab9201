#pragma once

#include <cstddef>
#include <string>

// The length and code of the well-formed UTF-8 sequence at `i` of `text`, or 0: written
// from the table of first bytes and the ranges their second bytes may take, apart from
// the decoders under test.
inline size_t wellFormedUtf8(const std::string& text, size_t i, char32_t& code)
{
    struct Row
    {
        unsigned char firstLow, firstHigh, length, secondLow, secondHigh;
    };
    static const Row ROWS[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char first = at(i);
    if (first < 0x80) {
        code = first;
        return 1;
    }
    for (const Row& row : ROWS) {
        if (first < row.firstLow || first > row.firstHigh) continue;
        if (i + row.length > text.size()) return 0;
        if (at(i + 1) < row.secondLow || at(i + 1) > row.secondHigh) return 0;
        for (size_t k = 2; k < row.length; ++k) {
            if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
        }
        // The payload bits: those below the marker bits of each byte.
        const unsigned char firstMask = row.length == 2 ? 0x1F : row.length == 3 ? 0x0F : 0x07;
        code = first & firstMask;
        for (size_t k = 1; k < row.length; ++k) code = code * 64 + (at(i + k) - 0x80);
        return row.length;
    }
    return 0;
}

// `code` in UTF-8.
inline std::string utf8Of(char32_t code)
{
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}
