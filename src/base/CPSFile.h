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

    // Empties `fields`, then fills it with the trimmed fields of the next line; text
    // after the last "|" belongs to no field. False when no line is left.
    bool readPipedValue(std::vector<XString>* fields);
    // The next line itself, viewed in the file's buffer or copied into `line` (LINE_SIZE
    // characters) until the next call; the helpers below take it apart, so that a reader
    // that skips most records splits only the ones it keeps.
    bool readPipedLine(char* line, std::string_view* text);

    static void splitFields(std::string_view line, std::vector<std::string_view>* fields);
    static size_t countFields(std::string_view line);
    // Field `index` (trimmed); empty when the line has no such field.
    static std::string_view fieldAt(std::string_view line, size_t index);

    // The encoding of a file whose first line is `line`, when it is one whose records no
    // reader can match as written: UTF-16 (a byte-order mark, or NUL bytes between the
    // letters) or UTF-8 with a byte-order mark. Empty for any other text.
    static std::string foreignEncoding(std::string_view line);

    static constexpr size_t LINE_SIZE = LINE_BUFFER;
};
