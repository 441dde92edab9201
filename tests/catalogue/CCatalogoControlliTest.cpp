#include "catalogue/CCatalogoControlli.h"

#include "base/CWriteAccess.h"

#include "TestSupport.h"

#include <cerrno>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using Type = CCatalogoControlli::ControlType;

// The order and the flaws of these lines matter to the tests. The first 2011 record of 730 must
// stand before its duplicate and before the empty line; the 2013 record of 770 has ten fields
// where the others have eleven. Spaces around fields and the lower-case type show what the reading
// forgives.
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

    CCatalogoControlli make() const { return CCatalogoControlli(EFolder(dir.path() + "/")); }

    // The lookup, its log lines left out.
    CResult<CCatalogueRecord> find(Type type, const char* code, const char* year)
    {
        CResult<CCatalogueRecord> found = CResultFailure{};
        logOf([&] { found = make().findControlli(type, code, year); });
        return found;
    }

    // Runs `call` and returns what it wrote to the debug log (standard output here).
    template <typename Call> std::string logOf(Call call)
    {
        // Captures of standard output cannot be nested, so the call must not start one itself. An
        // ASSERT that fails inside the lambda leaves only the lambda, and the test goes on.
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
        const char* anno; // nullptr: nothing found
        const char* title;
    };
    const Case cases[] = {
        {Type::CONTROL_INTERNI, "730", "2008", "2011", "Modello 730"}, // before 2010: latest year
        {Type::CONTROL_INTERNI, "730", "", "2011", "Modello 730"},
        {Type::CONTROL_INTERNI, "730", "2010", "2010", "Modello 730 2010"},
        {Type::CONTROL_INTERNI, "730", "2012", nullptr, ""},
        {Type::CONTROL_INTERNI, "730 ", "2011", nullptr, ""},             // codes are not trimmed
        {Type::CONTROL_INTERNI, "gerico", "2009", "2009", "Gerico 2009"}, // no fallback for Gerico
        {Type::CONTROL_INTERNI, "GERICO", "2008", nullptr, ""},
        {Type::CONTROL_ENTRATEL, "730", "2011", "2011", "Entratel 730"},
        {Type::CONTROL_INTERNI, "OLD", "2000", "999", "Three digit year"}, // years are text
        {Type::CONTROL_INTERNI, "770", "2005", nullptr, ""},               // ten fields: counted, then refused
        {Type::CONTROL_INTERNI, "770", "2012", "2012", "Modello 770"},
    };
    for (const Case& c : cases) {
        const CResult<CCatalogueRecord> found = find(c.type, c.code, c.year);
        ASSERT_EQ(found.ok(), c.anno != nullptr) << c.code << " " << c.year;
        if (!found.ok()) {
            EXPECT_EQ(found.failure().text, "") << "the caller reports it: " << c.code << " " << c.year;
            continue;
        }
        EXPECT_EQ(found.value().anno(), c.anno) << c.code << " " << c.year;
        EXPECT_EQ(found.value().moduleTitle(), c.title) << c.code << " " << c.year;
        EXPECT_EQ(found.value().controlType(), c.type);
    }
}

TEST_F(Catalogue, FoundRecordHoldsItsFields)
{
    CResult<CCatalogueRecord> found = CResultFailure{};
    const std::string log = logOf([&] { found = make().findControlli(Type::CONTROL_INTERNI, "730", "2011"); });
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(log, "") << "the first match stops the reading before the damaged lines";
    const CCatalogueRecord& record = found.value();
    EXPECT_EQ(record.code(), "730");
    EXPECT_EQ(record.dgnClass(), "d.Dgn");
    EXPECT_EQ(record.wriClass(), "w.Wri");
    EXPECT_EQ(record.javaVersion(), "17");
    EXPECT_EQ(record.wriArguments(), "-q 1");
    EXPECT_EQ(record.jClassList(), "a.jar;b.jar");
    EXPECT_EQ(record.classPathEntries(), (std::vector<XString>{"a.jar", "b.jar"}));
    EXPECT_EQ(record.tempFiles(), "tmp1;tmp2");
    ASSERT_EQ(record.temporaryFiles().size(), 2u);
    EXPECT_EQ(record.temporaryFiles()[1].name, "tmp2");
    EXPECT_TRUE(record.withDCM()) << "'x' in either case";
    EXPECT_FALSE(record.localClasses());
    EXPECT_EQ(record.gericoType(), 0);
}

TEST_F(Catalogue, PlaceholderResolution)
{
    const CResult<CCatalogueRecord> gerico = find(Type::CONTROL_GERICO, "GERICO", "2011");
    ASSERT_TRUE(gerico.ok());
    EXPECT_EQ(gerico.value().jClassList(), dir.path() + "/zk/2011/g.jar;lib/h.jar");
    EXPECT_TRUE(gerico.value().localClasses());
    EXPECT_EQ(gerico.value().gericoType(), 1);

    const CResult<CCatalogueRecord> entratel = find(Type::CONTROL_ENTRATEL, "730", "2011");
    ASSERT_TRUE(entratel.ok());
    EXPECT_EQ(entratel.value().jClassList(), dir.path() + "/zk/2011/e.jar");
    EXPECT_TRUE(entratel.value().localClasses());

    const CResult<CCatalogueRecord> as = find(Type::CONTROL_INTERNI, "gericoas", "2011");
    ASSERT_TRUE(as.ok());
    EXPECT_EQ(as.value().code(), "GERICOAS");
    EXPECT_EQ(as.value().gericoType(), 2);
    EXPECT_EQ(as.value().jClassList(), "ga.jar");
    EXPECT_FALSE(as.value().withDCM());
}

TEST_F(Catalogue, FailedLookupLogsWhy)
{
    CResult<CCatalogueRecord> found = CResultFailure{};
    std::string log = logOf([&] { found = make().findControlli(Type::CONTROL_ENTRATEL, "none", ""); });
    EXPECT_FALSE(found.ok());
    EXPECT_EQ(log, DAMAGED + "Non esiste l'anno corretto per il controllo NONE!\n")
        << "the year scan saw the empty line";

    log = logOf([&] { found = make().findControlli(Type::CONTROL_INTERNI, "730", "2012"); });
    EXPECT_FALSE(found.ok());
    EXPECT_EQ(log, DAMAGED + DAMAGED + "Impossibile trovare un controllo adatto!\n")
        << "the empty line and the ten-field record";

    qtest::removeAll(dir / "zk/controlli.txt");
    log = logOf([&] { found = make().findControlli(Type::CONTROL_INTERNI, "730", "2011"); });
    EXPECT_EQ(log, "Impossibile accedere al file '" + dir.path() + "/zk/controlli.txt'!\n");
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.failure().error, ENOENT);
    EXPECT_EQ(found.failure().text, "");
}

// A catalogue that another user could have written is not read: the lookup and the latest
// year fail with the rule's report, which the callers give as it stands; one that cannot be
// read fails without words of its own, and one that is not there lists no year.
TEST_F(Catalogue, ARefusedOrUnreadableCatalogueFailsWithWhy)
{
    const std::string path = dir / "zk/controlli.txt";
    const std::string report = CWriteAccess::report(CWriteAccess::judge(path, dir.path() + "/"), false);
    chmod(path.c_str(), 0666);
    const std::string refused = CWriteAccess::report(CWriteAccess::judge(path, dir.path() + "/"), false);
    EXPECT_NE(refused, report);
    for (const char* year : {"2011", "2008"}) {
        const CResult<CCatalogueRecord> found = find(Type::CONTROL_INTERNI, "730", year);
        ASSERT_FALSE(found.ok()) << year;
        EXPECT_EQ(found.failure().text, refused) << year;
    }
    std::string log;
    CResult<XString> latest = XString();
    log = logOf([&] { latest = make().findMaxYear(Type::CONTROL_INTERNI, "", ""); });
    ASSERT_FALSE(latest.ok());
    EXPECT_EQ(latest.failure().text, refused);
    EXPECT_EQ(log, "") << "nothing of it is read";

    qtest::removeAll(path);
    qtest::makeDirs(path);
    log = logOf([&] { latest = make().findMaxYear(Type::CONTROL_INTERNI, "", ""); });
    ASSERT_FALSE(latest.ok()) << "a catalogue that cannot be read has no latest year";
    EXPECT_NE(latest.failure().error, 0);
    EXPECT_EQ(latest.failure().text, "");
    EXPECT_EQ(log, "Impossibile accedere al file '" + path + "'!\n");

    qtest::removeAll(path);
    log = logOf([&] { latest = make().findMaxYear(Type::CONTROL_INTERNI, "", ""); });
    ASSERT_TRUE(latest.ok()) << "a catalogue that is not there lists no year";
    EXPECT_EQ(latest.value(), "");
    EXPECT_EQ(log, "Impossibile accedere al file '" + path + "'!\n");
}

TEST_F(Catalogue, MaxYear)
{
    const CCatalogoControlli catalogue = make();
    const auto maxYear = [&](Type type, const char* code, const char* year) {
        const CResult<XString> latest = catalogue.findMaxYear(type, code, year);
        return latest.ok() ? latest.value() : XString("(failed)");
    };
    std::string log = logOf([&] { EXPECT_EQ(maxYear(Type::CONTROL_INTERNI, "", ""), "999"); });
    EXPECT_EQ(log, DAMAGED) << "only the empty line: the ten-field record counts for the scan";
    logOf([&] {
        EXPECT_EQ(maxYear(Type::CONTROL_INTERNI, "770", ""), "2013");
        EXPECT_EQ(maxYear(Type::CONTROL_INTERNI, "730", "2008"), "2011");
        EXPECT_EQ(maxYear(Type::CONTROL_GERICO, "gerico", ""), "2011");
        EXPECT_EQ(maxYear(Type::CONTROL_INTERNI, "", "2011"), "") << "a year alone selects nothing";
        EXPECT_EQ(maxYear(Type::CONTROL_ENTRATEL, "770", ""), "");
    });

    writeCatalogue("X|ANNO|h|d|w|c||INTERNI|1|||\nX|2011|t|d|w|c||INTERNI|1|||\n");
    logOf([&] { EXPECT_EQ(maxYear(Type::CONTROL_INTERNI, "", ""), "2011"); });
    writeCatalogue("");
    log = logOf([&] { EXPECT_EQ(maxYear(Type::CONTROL_INTERNI, "", ""), ""); });
    EXPECT_EQ(log, "");
}

// The latest-year rule, as the restore and --check take it: the greatest year upper-cased,
// bytes compared unsigned; headers and damaged lines give none.
TEST_F(Catalogue, TheLatestYearRule)
{
    writeCatalogue("C|ANNO|h|d|w|c||INTERNI|1|||\n"
                   "A|2011|t|d|w|c||INTERNI|1|||\n"
                   "B|2011b|t|d|w|c||ENTRATEL|1|||\n"
                   "C|20/9|t|d|w|c||INTERNI|1|||\n"
                   "D|2011\xE8|t|-d|w|c||INTERNI|1|||\n"
                   "E|201|t|d|w|c||INTERNI|1|||\n");
    CCatalogoControlli::LatestYear latest;
    const CCatalogoControlli::Walk walk =
        make().visitRecords(CCatalogoControlli::YEAR_SCAN_FIELDS, [&](const CCatalogoControlli::CatalogueLine& line) {
            latest.take(line);
            return true;
        });
    ASSERT_TRUE(walk.ok());
    EXPECT_EQ(walk.value(), CCatalogoControlli::WalkEnd::READ);
    EXPECT_EQ(latest.year(), "2011B") << "the year of a damaged line (a '/', a main class '-d') counts for nothing";
    const CResult<XString> found = make().findMaxYear(Type::CONTROL_INTERNI, "", "");
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), latest.year()) << "the restore takes the same year";
}

// "Is this Gerico" has one home: the engine a code runs, the installation it names, and with
// it whether an old year takes the latest one.
TEST(CatalogueTypeRules, WhatAControlCodeNames)
{
    const struct
    {
        const char* code;
        bool gerico;
        int type;
    } cases[] = {
        {"GERICO", true, 1},  {"gerico", true, 1},  {"GericoAS", true, 2}, {"GERICOAS", true, 2}, {"XGERICO", true, 0},
        {"GERICO2", true, 0}, {" GERICO", true, 0}, {"GERIC", false, 0},   {"730", false, 0},     {"", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CCatalogoControlli::runsGerico(c.code), c.gerico) << c.code;
        EXPECT_EQ(CCatalogoControlli::gericoTypeOf(c.code), c.type) << c.code;
    }
}

// A line longer than 4095 characters is a damaged record: the records after it are read.
TEST_F(Catalogue, ALineTooLongIsADamagedRecord)
{
    writeCatalogue("CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n" + std::string(4096, 'x')
                   + "|\n730|2011|" + std::string(70000, 't') + "|d|w|a.jar||INTERNI|17|||\n"
                   + "730|2011|After|d.After|w|a.jar||INTERNI|17|||\n");
    const CCatalogoControlli catalogue = make();
    CResult<CCatalogueRecord> found = CResultFailure{};
    const std::string log = logOf([&] { found = catalogue.findControlli(Type::CONTROL_INTERNI, "730", "2011"); });
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value().dgnClass(), "d.After");
    EXPECT_EQ(log, DAMAGED + DAMAGED);
    CResult<XString> latest = XString();
    EXPECT_EQ(logOf([&] { latest = catalogue.findMaxYear(Type::CONTROL_INTERNI, "730", ""); }), DAMAGED + DAMAGED);
    ASSERT_TRUE(latest.ok());
    EXPECT_EQ(latest.value(), "2011");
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
    for (const Case& c : cases) {
        std::vector<XString> out{"stale"};
        CCatalogoControlli::extractList(c.list, &out);
        EXPECT_EQ(out, c.entries) << c.list;
    }
}

} // namespace
