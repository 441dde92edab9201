#pragma once

#include "CDataFile.h"
#include "XString.h"

#include <string_view>
#include <vector>

// A reader of files whose lines are records of "|"-terminated fields.
class CPSFile : public CDataFile
{
public:
    CPSFile() = default;
    ~CPSFile() override = default;

    // The next line, as ReadLn reads it (at most LINE_LIMIT characters); the helpers below
    // take it apart, so that a reader that skips most records splits only the ones it keeps.
    CLineRead readPipedLine();
    // The same, with `fields` emptied and then, for a line, filled with its trimmed fields:
    // text after the last "|" belongs to no field.
    CLineRead readPipedValue(std::vector<XString>* fields);

    static void splitFields(std::string_view line, std::vector<std::string_view>* fields);
    static size_t countFields(std::string_view line);
    // Field `index` (trimmed); empty when the line has no such field.
    static std::string_view fieldAt(std::string_view line, size_t index);

    // The encoding of a file whose first line is `line`, when it is one whose records no
    // reader can match as written: UTF-16 (a byte-order mark, or NUL bytes between the
    // letters) or UTF-8 with a byte-order mark. Empty for any other text.
    static std::string foreignEncoding(std::string_view line);
};
