#include "catalogue/CCatalogoControlli.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Type = CCatalogoControlli::ControlType;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730 |2008|Modello 730 2008|d.D8|w.W8|a.jar|-x|INTERNI|1.6.0_20| |t8|\n"
    "730 |2011| Modello 730 | d.Dgn | w.Wri |%vob%\\a.jar;%vob%\\b.jar| -q 1 |interni|17|x|tmp1;tmp2|\n"
    "730 |2011|Duplicate|d.Other|w.Other|c.jar||INTERNI|17||t|\n"
    "730 |2010|Modello 730 2010|d.D10|w.W10|a10.jar||INTERNI|17|X||\n"
    "\n"
    "770|2013|Solo dieci campi|d|w|z.jar||INTERNI|17|X|\n"
    "770|2012|Modello 770|d7|w7|m.jar||INTERNI|17|||\n"
    "730|2011|Entratel 730|e.Dgn|e.Wri|%vob%\\e.jar||ENTRATEL|17|||\n"
    "GERICO|2011|Gerico 2011|g.Main|g.Second|%vob%\\g.jar;lib/h.jar||GERICO|17|||\n"
    "GERICO|2009|Gerico 2009|g.Old|g.Old2|old.jar||INTERNI|17|||\n"
    "GERICOAS|2011|GericoAS 2011|ga.Main|ga.Second|ga.jar||INTERNI|17|||\n"
    "OLD|999|Three digit year|o|o|o.jar||INTERNI|17|||\n"
    "OLD|2011|Four digit year|o|o|o.jar||INTERNI|17|||\n";

class Catalogue : public testing::Test
{
protected:
    void SetUp() override { writeCatalogue(CATALOGUE); }

    void writeCatalogue(const std::string& text) { qtest::writeFile(dir / "zk/controlli.txt", text); }

    CCatalogoControlli make() const
    {
        CCatalogoControlli catalogue;
        catalogue.baseFolder = EFolder(dir.path() + "/");
        return catalogue;
    }

    // Runs `call` and returns what it wrote to the debug log (standard output here).
    template <typename Call> std::string logOf(Call call)
    {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }

    qtest::TempDir dir;
};

const std::string DAMAGED = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei!\n";

TEST_F(Catalogue, LookupPicksTheRecordAndYear)
{
    struct Case
    {
        Type type;
        const char* code;
        const char* year;
        bool found;
        const char* anno;
        const char* title;
    };
    const Case cases[] = {
        {Type::CONTROL_INTERNI, "730", "2008", true, "2011", "Modello 730"}, // before 2010: latest year
        {Type::CONTROL_INTERNI, "730", "", true, "2011", "Modello 730"},
        {Type::CONTROL_INTERNI, "730", "2010", true, "2010", "Modello 730 2010"},
        {Type::CONTROL_INTERNI, "730", "2012", false, "2012", ""},
        {Type::CONTROL_INTERNI, "730 ", "2011", false, "2011", ""},             // codes are not trimmed
        {Type::CONTROL_INTERNI, "gerico", "2009", true, "2009", "Gerico 2009"}, // no fallback for Gerico
        {Type::CONTROL_INTERNI, "GERICO", "2008", false, "2008", ""},
        {Type::CONTROL_ENTRATEL, "730", "2011", true, "2011", "Entratel 730"},
        {Type::CONTROL_INTERNI, "OLD", "2000", true, "999", "Three digit year"}, // years are text
        {Type::CONTROL_INTERNI, "770", "2005", false, "2013", ""},               // ten fields: counted, then refused
        {Type::CONTROL_INTERNI, "770", "2012", true, "2012", "Modello 770"},
    };
    for (const Case& c : cases) {
        CCatalogoControlli catalogue = make();
        testing::internal::CaptureStdout();
        EXPECT_EQ(catalogue.findControlli(c.type, c.code, c.year), c.found) << c.code << " " << c.year;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(catalogue.anno, c.anno) << c.code << " " << c.year;
        EXPECT_EQ(catalogue.moduleTitle, c.title) << c.code << " " << c.year;
        EXPECT_EQ(catalogue.controlType, c.type);
    }
}

TEST_F(Catalogue, FoundRecordFillsTheMembers)
{
    CCatalogoControlli catalogue = make();
    std::string log = logOf([&] { ASSERT_TRUE(catalogue.findControlli(Type::CONTROL_INTERNI, "730", "2011")); });
    EXPECT_EQ(log, "") << "the first match stops the reading before the damaged lines";
    EXPECT_EQ(catalogue.dgnClass, "d.Dgn");
    EXPECT_EQ(catalogue.wriClass, "w.Wri");
    EXPECT_EQ(catalogue.javaVersion, "17");
    EXPECT_EQ(catalogue.wriArguments, "-q 1");
    EXPECT_EQ(catalogue.jClassList, "a.jar;b.jar");
    EXPECT_EQ(catalogue.getJClassList(), "../a.jar;../b.jar");
    EXPECT_EQ(catalogue.tempFiles, "tmp1;tmp2");
    EXPECT_TRUE(catalogue.withDCM) << "'x' in either case";
    EXPECT_FALSE(catalogue.localClasses);
    EXPECT_EQ(catalogue.gericoType, 0);
}

TEST_F(Catalogue, PlaceholderResolution)
{
    CCatalogoControlli gerico = make();
    logOf([&] { ASSERT_TRUE(gerico.findControlli(Type::CONTROL_GERICO, "GERICO", "2011")); });
    EXPECT_EQ(gerico.jClassList, dir.path() + "/zk/2011/g.jar;lib/h.jar");
    EXPECT_EQ(gerico.getJClassList(), gerico.jClassList);
    EXPECT_TRUE(gerico.localClasses);
    EXPECT_EQ(gerico.gericoType, 1);

    CCatalogoControlli entratel = make();
    logOf([&] { ASSERT_TRUE(entratel.findControlli(Type::CONTROL_ENTRATEL, "730", "2011")); });
    EXPECT_EQ(entratel.jClassList, dir.path() + "/zk/2011/e.jar");
    EXPECT_TRUE(entratel.localClasses);

    CCatalogoControlli as = make();
    logOf([&] { ASSERT_TRUE(as.findControlli(Type::CONTROL_INTERNI, "gericoas", "2011")); });
    EXPECT_EQ(as.gericoType, 2);
    EXPECT_EQ(as.getJClassList(), "ga.jar") << "Gerico runs in its own folder";
    EXPECT_FALSE(as.withDCM);
}

TEST_F(Catalogue, FailedLookupLogsWhyAndResetsTheMembers)
{
    CCatalogoControlli catalogue = make();
    logOf([&] { ASSERT_TRUE(catalogue.findControlli(Type::CONTROL_INTERNI, "730", "2011")); });
    std::string log = logOf([&] { EXPECT_FALSE(catalogue.findControlli(Type::CONTROL_ENTRATEL, "none", "")); });
    EXPECT_EQ(log, DAMAGED + "Non esiste l'anno corretto per il controllo NONE!\n")
        << "the year scan saw the empty line";
    EXPECT_EQ(catalogue.anno, "");
    EXPECT_EQ(catalogue.dgnClass, "");
    EXPECT_FALSE(catalogue.withDCM);
    EXPECT_EQ(catalogue.controlType, Type::CONTROL_ENTRATEL);

    log = logOf([&] { EXPECT_FALSE(catalogue.findControlli(Type::CONTROL_INTERNI, "730", "2012")); });
    EXPECT_EQ(log, DAMAGED + DAMAGED + "Impossibile trovare un controllo adatto!\n")
        << "the empty line and the ten-field record";
    EXPECT_EQ(catalogue.anno, "2012");
    EXPECT_EQ(catalogue.javaVersion, "");

    qtest::removeAll(dir / "zk/controlli.txt");
    log = logOf([&] { EXPECT_FALSE(catalogue.findControlli(Type::CONTROL_INTERNI, "730", "2011")); });
    EXPECT_EQ(log, "Impossibile accedere al file '" + dir.path() + "/zk/controlli.txt'!\n");
    EXPECT_EQ(catalogue.anno, "2011");
}

TEST_F(Catalogue, MaxYear)
{
    CCatalogoControlli catalogue = make();
    std::string log = logOf([&] { EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_INTERNI, "", ""), "999"); });
    EXPECT_EQ(log, DAMAGED) << "only the empty line: the ten-field record counts for the scan";
    logOf([&] {
        EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_INTERNI, "770", ""), "2013");
        EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_INTERNI, "730", "2008"), "2011");
        EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_GERICO, "gerico", ""), "2011");
        EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_INTERNI, "", "2011"), "") << "a year alone selects nothing";
        EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_ENTRATEL, "770", ""), "");
    });

    writeCatalogue("X|ANNO|h|d|w|c||INTERNI|1|||\nX|2011|t|d|w|c||INTERNI|1|||\n");
    logOf([&] { EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_INTERNI, "", ""), "2011"); });
    writeCatalogue("");
    log = logOf([&] { EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_INTERNI, "", ""), ""); });
    EXPECT_EQ(log, "");
}

// A line longer than 4095 characters is a damaged record: the records after it are read.
TEST_F(Catalogue, ALineTooLongIsADamagedRecord)
{
    writeCatalogue("CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n" + std::string(4096, 'x')
                   + "|\n730|2011|" + std::string(70000, 't') + "|d|w|a.jar||INTERNI|17|||\n"
                   + "730|2011|After|d.After|w|a.jar||INTERNI|17|||\n");
    CCatalogoControlli catalogue = make();
    bool found = false;
    const std::string log = logOf([&] { found = catalogue.findControlli(Type::CONTROL_INTERNI, "730", "2011"); });
    EXPECT_TRUE(found);
    EXPECT_EQ(catalogue.dgnClass, "d.After");
    EXPECT_EQ(log, DAMAGED + DAMAGED);
    EXPECT_EQ(logOf([&] { EXPECT_EQ(catalogue.findMaxYear(Type::CONTROL_INTERNI, "730", ""), "2011"); }),
              DAMAGED + DAMAGED);
}

TEST_F(Catalogue, ExtractList)
{
    struct Case
    {
        const char* list;
        std::vector<XString> entries;
    };
    const Case cases[] = {
        {"a.jar", {"a.jar"}},
        {"a.jar;b.jar;", {"a.jar", "b.jar"}},
        {"a.jar;;.;b.jar;..", {"a.jar", "b.jar"}},
        {" a.jar ;b", {" a.jar ", "b"}},
        {"", {}},
    };
    const CCatalogoControlli catalogue;
    for (const Case& c : cases) {
        std::vector<XString> out{"stale"};
        catalogue.extractList(c.list, &out);
        EXPECT_EQ(out, c.entries) << c.list;
    }
}

TEST_F(Catalogue, EmptyClassListBecomesTheParentFolder)
{
    CCatalogoControlli catalogue;
    EXPECT_EQ(catalogue.getJClassList(), "../");
    catalogue.jClassList = "a.jar;;b.jar";
    EXPECT_EQ(catalogue.getJClassList(), "../a.jar;../;../b.jar");
}

} // namespace
