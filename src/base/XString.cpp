#include "XString.h"

void XString::trim()
{
    const size_type first = find_first_not_of(' ');
    if (first == npos) {
        clear();
        return;
    }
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
    if (from.empty()) return result;
    size_type pos = 0;
    while ((pos = result.find(from, pos)) != npos) {
        result.std::string::replace(pos, from.size(), to);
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
