/*
 * Labels a record for its findings and asks the Gerico engine about its upper-cased code.
 */
#include "CCheckedRecord.h"

#include "CCheckContext.h"

#include "engines/CGericoEngine.h"

std::string CCheckedRecord::name() const
{
    return "line " + std::to_string(line) + ": " + code + " " + year;
}

bool CCheckedRecord::gerico() const
{
    return CGericoEngine::runsFor(CCheckContext::upper(code));
}
