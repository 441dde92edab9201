#include "CPsFormat.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <locale.h>

namespace {

// A UTF-8 locale for the character tests, whatever locale the launcher runs in.
locale_t utf8Locale()
{
    static const locale_t locale = [] {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            const locale_t found = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
            if (found != static_cast<locale_t>(nullptr)) return found;
        }
        return static_cast<locale_t>(nullptr);
    }();
    return locale;
}

// One character of `text` at `at`: its length in bytes (0 for an invalid sequence) and,
// when it is valid, whether it is printable. Used only where no UTF-8 locale exists.
size_t decodeWithoutLocale(const std::string& text, size_t at, bool& printable)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF7) length = 4, code = lead & 0x07;
    else return 0;
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    printable = code >= 0xA0 && code <= 0x10FFFF;
    return length;
}

// The length of the character that `lead` begins, as the first pass counts it: -1 for a
// byte that begins none.
int leadLength(unsigned char lead)
{
    if (lead < 0x80) return 1;
    if (lead < 0xC2) return -1;
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    if (lead < 0xF5) return 4;
    return -1;
}

// The second way of the first pass, for text that is no UTF-8: controls become ".",
// bytes above 0x7F "?".
void escapeBytes(std::string& text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) text[i] = '?';
        else if (c < 0x20 || c == 0x7F) text[i] = '.';
    }
}

// The first pass: characters are counted by their first byte alone; controls become "?",
// and from the first byte that begins no character (or a character cut by the end) the
// rest is escaped byte by byte.
void escapeControls(std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const int length = leadLength(c);
        if (length < 0 || i + static_cast<size_t>(length) > text.size()) {
            escapeBytes(text, i);
            return;
        }
        if (c < 0x20 || c == 0x7F) text[i] = '?';
        i += static_cast<size_t>(length);
    }
}

// The second pass: what the C library decodes as printable stays; invalid sequences give
// one "?" per byte, characters that are not printable one "?" each.
std::string escapeUnprintable(const std::string& text, size_t limit, locale_t locale)
{
    std::string out;
    out.reserve(text.size());
    const locale_t previous =
        locale != static_cast<locale_t>(nullptr) ? uselocale(locale) : static_cast<locale_t>(nullptr);
    std::mbstate_t state{};
    size_t at = 0;
    while (at < text.size() && text[at] != '\0' && out.size() + 1 < limit) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
            ++at;
            continue;
        }
        size_t length = 0;
        bool printable = false;
        if (locale != static_cast<locale_t>(nullptr)) {
            wchar_t wide = 0;
            const size_t got = std::mbrtowc(&wide, text.c_str() + at, text.size() - at, &state);
            if (got == static_cast<size_t>(-1) || got == static_cast<size_t>(-2) || got == 0) {
                state = std::mbstate_t{};
            } else {
                length = got;
                printable = std::iswprint(static_cast<wint_t>(wide)) != 0;
            }
        } else {
            length = decodeWithoutLocale(text, at, printable);
        }
        if (length == 0) {
            out += '?';
            ++at;
        } else if (!printable) {
            out += '?';
            at += length;
        } else {
            if (length >= limit - (out.size() + 1)) break;
            out.append(text, at, length);
            at += length;
        }
    }
    if (locale != static_cast<locale_t>(nullptr)) uselocale(previous);
    return out;
}

} // namespace

std::string CPsFormat::escape(const std::string& text, size_t limit)
{
    return escape(text, limit, LOCALE_DECODER);
}

std::string CPsFormat::escape(const std::string& text, size_t limit, Decoder decoder)
{
    std::string first = text.substr(0, text.find('\0'));
    if (first.size() >= limit) first.resize(limit - 1);
    escapeControls(first);
    return escapeUnprintable(first, limit, decoder == LOCALE_DECODER ? utf8Locale() : static_cast<locale_t>(nullptr));
}

bool CPsFormat::hasUtf8Locale()
{
    return utf8Locale() != static_cast<locale_t>(nullptr);
}

std::string CPsFormat::command(const std::string& cmdline, const std::string& comm, bool zombie)
{
    std::string result;
    if (!cmdline.empty()) {
        // As much as ps reads; NULs between arguments and line ends become blanks, and
        // trailing NULs (empty last arguments) are dropped.
        std::string text = cmdline.substr(0, CMDLINE_LIMIT - 1);
        size_t end = text.size();
        while (end > 0 && text[end - 1] == '\0') --end;
        for (size_t i = 0; i < end; ++i) {
            if (text[i] == '\n' || text[i] == '\0') text[i] = ' ';
        }
        if (text.back() == ' ') text.back() = '\0';
        result = escape(text, CMDLINE_LIMIT);
    } else {
        // Kernel threads and zombies have no command line: their name in brackets.
        result = '[';
        result += escape(comm, CMDLINE_LIMIT - 2);
        result += ']';
        if (zombie) result += " <defunct>";
    }
    return result.empty() ? std::string("?") : result;
}
