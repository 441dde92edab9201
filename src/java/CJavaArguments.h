#pragma once

#include "base/XString.h"

#include <string>
#include <vector>

// The argument text of a Java command and the words that Java receives for it.
// Words are read from the text by one rule: blanks outside double quotes separate
// words, a pair of double quotes keeps its blanks in the word and is dropped, and
// no other character has any meaning. Values appended with appendQuoted reach
// Java unchanged even when they hold double quotes.
class CJavaArguments
{
public:
    CJavaArguments() = default;
    explicit CJavaArguments(const std::string& text) { append(text); }

    // Appends argument text, read by the rule above.
    CJavaArguments& append(const std::string& text);
    // Appends a value between double quotes: in the text as "value", in the words
    // as the value itself, whatever it holds.
    CJavaArguments& appendQuoted(const std::string& value);

    const XString& text() const { return text_; }
    // The words read so far.
    std::vector<std::string> words() const;

    // The words of an argument text.
    static std::vector<std::string> split(const std::string& text);

private:
    XString text_;
    std::vector<std::string> words_;
    std::string current_;
    bool inWord_ = false;
    bool inQuotes_ = false;
};
