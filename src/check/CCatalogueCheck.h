#pragma once

#include "CCheckContext.h"
#include "CCheckedRecord.h"
#include "CGericoCheck.h"
#include "CRuntimeCheck.h"
#include "CStagingCheck.h"

#include "catalogue/CCatalogoControlli.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The catalogue of the control modules as the runs read it: its damaged and repeated lines,
// the latest year that the restore uses, and every record with what its run would meet
// (its Java runtime, its JARs and their staging, or its Gerico installation).
class CCatalogueCheck
{
public:
    CCatalogueCheck(CCheckContext& context, CRuntimeCheck& runtimes)
        : context_(context), runtimes_(runtimes), staging_(context), gerico_(context)
    {
    }

    // `temptermBlocked`: the folder of every staging folder has a FAIL, which the staging
    // findings do not repeat.
    void checkCatalogue(bool temptermBlocked);

private:
    // What the reading of the catalogue gathers, line by line.
    struct Reading
    {
        // The first record of each code, year and type: its line's number and where its text
        // lies in `texts`, taken again when it is checked (a record is kept as the line it
        // was read from, in blocks that are filled one after the other and never moved).
        struct Line
        {
            uint32_t number = 0;
            uint32_t block = 0;
            uint32_t at = 0;
            uint32_t length = 0;
        };
        std::vector<Line> records;
        std::vector<std::string> texts;
        bool anyInterni = false;               // a record of type INTERNI
        std::set<std::string> controlledYears; // the years of the Sogei controls
        std::map<std::string, size_t> firstOfKey;
        CCatalogoControlli::LatestYear latest;
        size_t damaged = 0;
        size_t lines = 0; // read so far
        std::vector<std::string_view> fields;
    };
    // Takes one line as the latest year and the lookup take it; false ends the reading.
    bool takeLine(const CCatalogoControlli::CatalogueLine& line, const std::string& path, Reading& reading);
    // The latest year's master folder, which the restore copies from; `controlled` when a
    // Sogei control of that year stages its JARs from there too.
    void checkLatestYear(const std::string& greatest, bool controlled, const std::string& path);
    void checkRecord(const CCheckedRecord& record);
    // The record of a catalogue line that the lookup takes, as it takes it.
    CCheckedRecord recordOf(size_t number, std::string_view text, std::vector<std::string_view>& fields) const;

    CCheckContext& context_;
    CRuntimeCheck& runtimes_;
    CStagingCheck staging_;
    CGericoCheck gerico_;
};
