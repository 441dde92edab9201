#include "CCheckedRecord.h"

#include "catalogue/CCatalogoControlli.h"

std::string CCheckedRecord::name() const
{
    return "line " + std::to_string(line) + ": " + code + " " + year;
}

bool CCheckedRecord::gerico() const
{
    return CCatalogoControlli::runsGerico(code);
}
