#pragma once

#include "catalogue/CCatalogueRecord.h"

#include <cstddef>
#include <string>

// One record of the catalogue, with the number of its line, as the lookup would take it.
struct CCheckedRecord
{
    size_t line = 0;
    std::string code;
    std::string year;
    std::string type; // upper-cased
    CCatalogueRecord module;

    // "line {n}: {code} {year}", the check of every finding about the record.
    std::string name() const { return nameOf(line, code, year); }
    static std::string nameOf(size_t line, const std::string& code, const std::string& year);
    // Whether the integration mode runs Gerico for this record's code.
    bool gerico() const;
};
