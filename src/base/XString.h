#pragma once

#include <string>
#include <string_view>

// The string type of every interface: a standard string with in-place
// trimming and case conversion, and replacements that return a changed copy.
class XString : public std::string
{
public:
    XString() = default;
    XString(const std::string& text) : std::string(text) {}
    XString(std::string&& text) : std::string(std::move(text)) {}
    XString(const char* text) : std::string(text) {}
    XString(const char* text, size_type count) : std::string(text, count) {}
    virtual ~XString() = default;

    XString(const XString&) = default;
    XString(XString&&) = default;
    XString& operator=(const XString&) = default;
    XString& operator=(XString&&) = default;

    // Removes leading and trailing blanks (the space character only).
    void trim();
    // ASCII case conversion: only a-z (or A-Z) change.
    void toUpper();
    void toLower();

    // Every occurrence of `from`, left to right; inserted text is never searched again.
    XString replace(const std::string& from, const std::string& to) const;
    // Only the last occurrence of `from`; an unchanged copy when there is none.
    XString replaceLast(const std::string& from, const std::string& to) const;

    // The length of the valid UTF-8 sequence of the character at `at` (beyond ASCII), or 0.
    static size_t utf8Length(std::string_view text, size_t at);
    // The text as a terminal may show it: control bytes (the C1 controls too), characters
    // that show nothing or reverse the text, and bytes of no valid UTF-8 sequence written
    // as \xNN, so that no value can move the cursor or pass for another.
    XString printable() const;
};
