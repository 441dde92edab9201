#pragma once

#include <string>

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
};
