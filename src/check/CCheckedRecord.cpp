/*
 * Words the name of a catalogue record for its findings and asks CCatalogoControlli whether its
 * code runs Gerico.
 */
#include "CCheckedRecord.h"

#include "catalogue/CCatalogoControlli.h"

std::string CCheckedRecord::nameOf(size_t line, const std::string& code, const std::string& year)
{
    return "line " + std::to_string(line) + ": " + code + " " + year;
}

bool CCheckedRecord::gerico() const
{
    return CCatalogoControlli::runsGerico(code);
}
