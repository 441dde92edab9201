#pragma once

#include "CCheckContext.h"
#include "CCheckedRecord.h"
#include "CGericoCheck.h"
#include "CRuntimeCheck.h"
#include "CStagingCheck.h"

#include <string>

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
    void checkRecord(const CCheckedRecord& record);

    CCheckContext& context_;
    CRuntimeCheck& runtimes_;
    CStagingCheck staging_;
    CGericoCheck gerico_;
};
