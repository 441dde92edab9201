/*
 * Checks that CTreeLayout forms its places as text, by putting a relative name behind the working
 * path. The first test spells the paths out, so a changed constant fails there; the second
 * composes them from the public constants, so a method that departs from its constant fails there.
 * The last one varies the working path itself.
 */
#include "base/CTreeLayout.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The closing slash matters, because the relative names are appended directly. It is also the form
// workPathOf gives: the program's folder followed by "../".
const char* const WORK = "/srv/host/bin/../";

TEST(CTreeLayout, NamesEveryPlaceFromTheWorkingPath)
{
    const CTreeLayout layout{EFolder(WORK)};
    struct Case
    {
        const char* place;
        std::string path;
        const char* expected;
    };
    // Year and run each become a folder: "2011" and "4242" give 2011/4242/. The flag of
    // gericoFolder appends "as" to the year. The last two places are static and start from the
    // program's path instead of the layout.
    const Case cases[] = {
        {"catalogue", layout.catalogue(), "/srv/host/bin/../zk/controlli.txt"},
        {"online catalogue", layout.onlineCatalogue(), "/srv/host/bin/../zk/controlli_online.txt"},
        {"master folder", layout.masterFolder("2011"), "/srv/host/bin/../zk/2011/"},
        {"tempterm", layout.temptermFolder(), "/srv/host/bin/../tempterm/"},
        {"staging folder", layout.stagingFolder("2011"), "/srv/host/bin/../tempterm/zk/2011/"},
        {"run folder", layout.runFolder("2011", "4242"), "/srv/host/bin/../tempterm/zk/2011/4242/"},
        {"Java runtime", layout.javaRuntime("17"), "/srv/host/bin/../java/linux/17/bin/java"},
        {"Gerico", layout.gericoFolder("2011", false), "/srv/host/bin/../gerico/2011/"},
        {"Gerico as", layout.gericoFolder("2011", true), "/srv/host/bin/../gerico/2011as/"},
        {"carrier", layout.carrier(), "/srv/host/bin/../ozl/carrier-hat.sh"},
        {"debug marker", CTreeLayout::debugMarker(EFile("/srv/host/bin/quorvane")), "/srv/host/bin/quorvane.dbg"},
        {"working path", CTreeLayout::workPathOf(EFile("/srv/host/bin/quorvane")), WORK},
    };
    for (const Case& c : cases) EXPECT_EQ(c.path, c.expected) << c.place;
    EXPECT_EQ(layout.workPath(), WORK);
}

TEST(CTreeLayout, TheRelativeNamesAreThoseOfThePlaces)
{
    // A report names a place by its relative name; it must be the place the modes use.
    const CTreeLayout layout{EFolder(WORK)};
    // A std::string is needed in front, since two character pointers cannot be added. The root
    // constants bring their own closing slash, so only the year's slash is added below.
    const std::string work(WORK);
    EXPECT_EQ(layout.catalogue(), work + CTreeLayout::CATALOGUE);
    EXPECT_EQ(layout.onlineCatalogue(), work + CTreeLayout::ONLINE_CATALOGUE);
    EXPECT_EQ(layout.masterFolder("2012"), work + CTreeLayout::MASTER_ROOT + "2012/");
    EXPECT_EQ(layout.temptermFolder(), work + CTreeLayout::TEMPTERM);
    EXPECT_EQ(layout.stagingFolder("2012"), work + CTreeLayout::STAGING_ROOT + "2012/");
    EXPECT_EQ(layout.javaRuntime("1.6.0_20"),
              work + CTreeLayout::JAVA_ROOT + "1.6.0_20" + CTreeLayout::JAVA_EXECUTABLE);
    EXPECT_EQ(layout.gericoFolder("2012", false), work + CTreeLayout::GERICO_ROOT + "2012/");
    EXPECT_EQ(layout.carrier(), work + CTreeLayout::CARRIER);
}

TEST(CTreeLayout, TakesTheWorkingPathAsGiven)
{
    // Nothing is added or folded: the places are the working path's text followed by theirs,
    // as the debug log and the reports show them.
    struct Case
    {
        const char* work;
        const char* staging;
    };
    // An empty working path gives a relative place without a leading slash, and double slashes and
    // "." stay as they are.
    const Case cases[] = {
        {"", "tempterm/zk/2011/"},
        {"rel/bin/../", "rel/bin/../tempterm/zk/2011/"},
        {"/a//b/./", "/a//b/./tempterm/zk/2011/"},
    };
    for (const Case& c : cases) EXPECT_EQ(CTreeLayout(EFolder(c.work)).stagingFolder("2011"), c.staging) << c.work;
}

} // namespace
