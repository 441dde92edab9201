#pragma once

#include "CDataFile.h"
#include "XString.h"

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
};
