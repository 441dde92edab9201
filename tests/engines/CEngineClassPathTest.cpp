// Where each engine's Java takes the class path of its record from: the run folder of a Sogei
// control lies one below the staging folder that holds the JARs; Gerico runs in its
// installation folder.
#include "catalogue/CCatalogoControlli.h"
#include "engines/CGericoEngine.h"
#include "engines/CSogeiEngine.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The record of one line, as the lookup takes it.
CCatalogueRecord recordOf(const std::string& code, const std::string& classPath)
{
    const std::string line = code + "|2011|t|d|w|" + classPath + "||INTERNI|17|||";
    std::vector<std::string_view> fields;
    CPSFile::splitFields(line, &fields);
    XString upper(code);
    upper.toUpper();
    return CCatalogoControlli(EFolder("/srv/app/"))
        .recordOf(fields, CCatalogoControlli::CONTROL_INTERNI, upper, "2011");
}

TEST(EngineClassPath, ASogeiRunTakesEveryEntryFromTheFolderAbove)
{
    const struct
    {
        const char* classPath;
        const char* fromRunFolder;
    } cases[] = {
        {"a.jar;b.jar", "../a.jar;../b.jar"}, {"a.jar;;b.jar", "../a.jar;../;../b.jar"},
        {"a.jar:b.jar", "../a.jar:../b.jar"}, // Java splits on ":" too
        {"sub/a.jar", "../sub/a.jar"},        {"", "../"},
    };
    for (const auto& c : cases) EXPECT_EQ(CSogeiEngine::classPathOf(recordOf("730", c.classPath)), c.fromRunFolder);
}

TEST(EngineClassPath, GericoTakesItsEntriesAsTheyStand)
{
    EXPECT_EQ(CGericoEngine::classPathOf(recordOf("GERICO", "lib/g.jar;h.jar")), "lib/g.jar;h.jar");
    EXPECT_EQ(CGericoEngine::classPathOf(recordOf("gericoas", "lib/g.jar")), "lib/g.jar");
    // A code that holds GERICO but names no installation is taken for a Sogei control's: its
    // entries leave the installation folder, and the run refuses them.
    const XString other = CGericoEngine::classPathOf(recordOf("XGERICO", "lib/g.jar"));
    EXPECT_EQ(other, "../lib/g.jar");
    EXPECT_TRUE(CCatalogoControlli::isDamagedValue(other));
}

} // namespace
