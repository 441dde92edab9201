/*
 * Builds each path by joining text to the working path, without checking that the place exists.
 * The folder constants end in a slash because the next piece is appended directly, so the working
 * path must end in one too.
 */
#include "CTreeLayout.h"

#include <string>
#include <utility>

CTreeLayout::CTreeLayout(EFolder workPath) : workPath_(std::move(workPath)) {}

EFolder CTreeLayout::workPathOf(const EFile& executable)
{
    return EFolder(executable.getFolder() + "/../");
}

EFile CTreeLayout::catalogue() const
{
    return EFile(workPath_ + CATALOGUE);
}

EFile CTreeLayout::onlineCatalogue() const
{
    return EFile(workPath_ + ONLINE_CATALOGUE);
}

EFolder CTreeLayout::masterFolder(const std::string& year) const
{
    return EFolder(workPath_ + MASTER_ROOT + year + "/");
}

EFolder CTreeLayout::temptermFolder() const
{
    return EFolder(workPath_ + TEMPTERM);
}

EFolder CTreeLayout::stagingFolder(const std::string& year) const
{
    return EFolder(workPath_ + STAGING_ROOT + year + "/");
}

EFolder CTreeLayout::stagingArea() const
{
    return EFolder(workPath_ + STAGING_ROOT);
}

EFile CTreeLayout::inputTurn(unsigned long long device, unsigned long long inode) const
{
    // Device 2049 and inode 77 give ".quorvane-input-2049-77.lock"; the dash keeps pairs such as
    // 1, 23 and 12, 3 apart.
    return EFile(stagingArea() + ".quorvane-input-" + std::to_string(device) + "-" + std::to_string(inode) + ".lock");
}

EFile CTreeLayout::updateTurn() const
{
    return EFile(stagingArea() + ".quorvane-update.lock");
}

EFolder CTreeLayout::runFolder(const std::string& year, const std::string& pid) const
{
    return EFolder(stagingFolder(year) + pid + "/");
}

EFile CTreeLayout::javaRuntime(const std::string& version) const
{
    // JAVA_EXECUTABLE brings its own leading slash: version "8" gives "java/linux/8/bin/java".
    return EFile(workPath_ + JAVA_ROOT + version + JAVA_EXECUTABLE);
}

EFolder CTreeLayout::gericoFolder(const std::string& year, bool as) const
{
    // Year "2024" gives "gerico/2024/", or "gerico/2024as/" for the variant.
    return EFolder(workPath_ + GERICO_ROOT + year + (as ? "as" : "") + "/");
}

EFile CTreeLayout::carrier() const
{
    return EFile(workPath_ + CARRIER);
}

EFile CTreeLayout::debugMarker(const EFile& executable)
{
    // Appended to the full name, so any extension stays.
    return EFile(executable + ".dbg");
}
