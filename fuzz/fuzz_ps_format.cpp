// The text of a process (CPsFormat): both decoders of the escaping, the C library's in a
// UTF-8 locale and the built-in one, agree byte for byte with a second decoder written
// plainly from the well-formed byte sequences of UTF-8; the text given never holds a
// control byte, and `command` frames it as `ps` does.
#include "FuzzUtf8.h"

#include "base/sys/CPsFormat.h"

#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <locale.h>
#include <string>

namespace {

unsigned char at(const std::string& text, size_t i)
{
    return static_cast<unsigned char>(text[i]);
}

// A character as the C library reads UTF-8: the well-formed sequences, and a four-byte
// sequence past U+10FFFF as one character too (one that is never printable).
size_t character(const std::string& text, size_t i, char32_t& code)
{
    const size_t length = wellFormedUtf8(text, i, code);
    if (length > 0 || at(text, i) != 0xF4 || i + 4 > text.size()) return length;
    for (size_t k = 1; k < 4; ++k) {
        if (at(text, i + k) < 0x80 || at(text, i + k) > 0xBF) return 0;
    }
    if (at(text, i + 1) < 0x90) return 0;
    code = 0x100000 + (at(text, i + 1) - 0x80) * 4096 + (at(text, i + 2) - 0x80) * 64 + (at(text, i + 3) - 0x80);
    return 4;
}

bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

locale_t utf8()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// The escaping written out plainly: `libc` chooses the printable characters of the C
// library's UTF-8 locale, otherwise every character from U+00A0 on is printable.
std::string reference(const std::string& text, size_t limit, bool libc)
{
    std::string s;
    for (size_t i = 0; i < text.size() && text[i] != '\0' && s.size() + 1 < limit; ++i) s += text[i];

    // First pass: a first byte says how many bytes its character takes (without looking at
    // them); from a byte that begins none, or a character the end cuts, byte by byte.
    bool byBytes = false;
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = at(s, i);
        size_t length = 0;
        if (c <= 0x7F) length = 1;
        else if (c >= 0xC2 && c <= 0xDF) length = 2;
        else if (c >= 0xE0 && c <= 0xEF) length = 3;
        else if (c >= 0xF0 && c <= 0xF4) length = 4;
        if (byBytes || length == 0 || i + length > s.size()) {
            byBytes = true;
            if (c >= 0x80) s[i] = '?';
            else if (isControl(c)) s[i] = '.';
            ++i;
            continue;
        }
        if (isControl(c)) s[i] = '?';
        i += length;
    }

    // Second pass, piece by piece; a piece of one byte needs room for itself and the end
    // of the text, a character of several bytes one byte more.
    std::string out;
    for (size_t i = 0; i < s.size() && out.size() + 1 < limit;) {
        const unsigned char c = at(s, i);
        if (c < 0x80) {
            out += isControl(c) ? '?' : static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t code = 0;
        const size_t length = character(s, i, code);
        if (length == 0) {
            out += '?';
            ++i;
            continue;
        }
        const bool printable =
            libc ? iswprint_l(static_cast<wint_t>(code), utf8()) != 0 : code >= 0xA0 && code <= 0x10FFFF;
        if (!printable) {
            out += '?';
        } else {
            if (out.size() + length + 2 > limit) break;
            out.append(s, i, length);
        }
        i += length;
    }
    return out;
}

void check(const std::string& got, const std::string& expected)
{
    if (got != expected) std::abort();
    for (const char c : got) {
        if (isControl(static_cast<unsigned char>(c))) std::abort();
    }
}

// `command` as `ps` frames it, from the same reference.
std::string referenceCommand(const std::string& cmdline, const std::string& comm, bool zombie, bool libc)
{
    std::string result;
    if (!cmdline.empty()) {
        // As much as ps reads; trailing NULs (empty last arguments) are dropped, the other
        // NULs and line ends become blanks, and a last blank of a text without them goes.
        std::string text = cmdline.substr(0, CPsFormat::CMDLINE_LIMIT - 1);
        size_t end = text.size();
        while (end > 0 && text[end - 1] == '\0') --end;
        const bool trailingNuls = end < text.size();
        text.resize(end);
        for (char& c : text) {
            if (c == '\0' || c == '\n') c = ' ';
        }
        if (!trailingNuls && !text.empty() && text.back() == ' ') text.pop_back();
        result = reference(text, CPsFormat::CMDLINE_LIMIT, libc);
    } else {
        result = "[" + reference(comm, CPsFormat::CMDLINE_LIMIT - 2, libc) + "]" + (zombie ? " <defunct>" : "");
    }
    return result.empty() ? "?" : result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const unsigned flags = data[0];
    // Small limits reach the cut at every length; 0xFF stands for the command line's own.
    const size_t limit = data[1] == 0xFF ? CPsFormat::CMDLINE_LIMIT : size_t{data[1]} + 1;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const bool libc = CPsFormat::hasUtf8Locale() && utf8() != static_cast<locale_t>(nullptr);

    check(CPsFormat::escape(text, limit, CPsFormat::BUILT_IN_DECODER), reference(text, limit, false));
    check(CPsFormat::escape(text, limit, CPsFormat::LOCALE_DECODER), reference(text, limit, libc));
    check(CPsFormat::escape(text, limit), reference(text, limit, libc));

    const bool zombie = (flags & 1) != 0;
    if ((flags & 2) != 0) {
        check(CPsFormat::command(text, "", zombie), referenceCommand(text, "", zombie, libc));
    } else {
        const std::string comm = text.substr(0, 64);
        const std::string got = CPsFormat::command("", comm, zombie);
        if (got != referenceCommand("", comm, zombie, libc)) std::abort();
    }
    return 0;
}
