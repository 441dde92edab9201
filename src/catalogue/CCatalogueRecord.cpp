/*
 * Splits the record's stored class path and temporary-file list anew on each call, through the
 * catalogue's own parsers, so a caller may change the lists it gets.
 */
#include "CCatalogueRecord.h"

#include "CCatalogoControlli.h"

std::vector<XString> CCatalogueRecord::classPathEntries() const
{
    std::vector<XString> entries;
    CCatalogoControlli::classPathEntries(jClassList_, &entries);
    return entries;
}

std::vector<CCatalogueRecord::TemporaryFile> CCatalogueRecord::temporaryFiles() const
{
    std::vector<XString> names;
    CCatalogoControlli::extractList(tempFiles_, &names);
    std::vector<TemporaryFile> entries;
    entries.reserve(names.size());
    // A damaged name stays in the list, marked.
    for (const XString& name : names) entries.push_back({name, CCatalogoControlli::isDamagedValue(name)});
    return entries;
}
