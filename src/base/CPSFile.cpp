#include "CPSFile.h"

bool CPSFile::readPipedValue(std::vector<XString>* fields)
{
    fields->clear();
    if (!stream.is_open() || stream.eof() || stream.bad()) return false;
    const std::string line = ReadLn();
    if (stream.fail() || stream.bad()) return false;
    size_t start = 0;
    size_t bar = 0;
    while ((bar = line.find('|', start)) != std::string::npos) {
        XString field(line.substr(start, bar - start));
        field.trim();
        fields->push_back(std::move(field));
        start = bar + 1;
    }
    return true;
}
