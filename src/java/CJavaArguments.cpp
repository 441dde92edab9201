/*
 * Reads argument text one character at a time and keeps the quote and word state between calls, so
 * a word or a quoted stretch may begin in one append and end in a later one.
 */
#include "CJavaArguments.h"

CJavaArguments& CJavaArguments::append(const std::string& text)
{
    text_ += text;
    for (const char c : text) {
        if (c == '"') {
            inQuotes_ = !inQuotes_;
            // A quote starts a word even with nothing inside, so "" alone gives an empty word.
            inWord_ = true;
        } else if (c == ' ' && !inQuotes_) {
            if (inWord_) words_.push_back(current_);
            current_.clear();
            inWord_ = false;
        } else {
            current_ += c;
            inWord_ = true;
        }
    }
    return *this;
}

CJavaArguments& CJavaArguments::appendQuoted(const std::string& value)
{
    text_ += "\"" + value + "\"";
    current_ += value;
    inWord_ = true;
    return *this;
}

std::vector<std::string> CJavaArguments::words() const
{
    std::vector<std::string> result(words_);
    if (inWord_) result.push_back(current_);
    return result;
}

std::vector<std::string> CJavaArguments::split(const std::string& text)
{
    return CJavaArguments(text).words();
}
