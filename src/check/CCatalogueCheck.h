#pragma once

#include "CCheckContext.h"
#include "CCheckedRecord.h"
#include "CGericoCheck.h"
#include "CRuntimeCheck.h"
#include "CStagingCheck.h"

#include "catalogue/CCatalogoControlli.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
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
        std::vector<CCheckedRecord> records; // the first of each code, year and type
        std::map<std::string, size_t> firstOfKey;
        CCatalogoControlli::LatestYear latest;
        size_t damaged = 0;
        size_t lines = 0; // read so far
        std::vector<std::string_view> fields;
    };
    // Takes one line as the latest year and the lookup take it; false ends the reading.
    bool takeLine(const CCatalogoControlli& catalogue, const CCatalogoControlli::CatalogueLine& line,
                  const std::string& path, Reading& reading);
    // The latest year's master folder, which the restore copies from; `controlled` when a
    // Sogei control of that year stages its JARs from there too.
    void checkLatestYear(const std::string& greatest, bool controlled, const std::string& path);
    void checkRecord(const CCheckedRecord& record);

    CCheckContext& context_;
    CRuntimeCheck& runtimes_;
    CStagingCheck staging_;
    CGericoCheck gerico_;
};
