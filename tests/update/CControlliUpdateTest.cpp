#include "update/CControlliUpdate.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

const std::string DAMAGED = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei Online!\n";

class OnlineCatalogue : public testing::Test
{
protected:
    std::vector<CControlliUpdate::StructUpdate> read(const std::string& content, std::string* log = nullptr)
    {
        qtest::writeFile(dir / "zk/controlli_online.txt", content);
        std::vector<CControlliUpdate::StructUpdate> entries;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(update.findURL(&entries));
        const std::string written = testing::internal::GetCapturedStdout();
        if (log != nullptr) *log = written;
        return entries;
    }

    void SetUp() override { update.workFolder = EFolder(dir.path() + "/"); }

    qtest::TempDir dir;
    CControlliUpdate update;
};

TEST_F(OnlineCatalogue, RecordsBecomeEntries)
{
    std::string log;
    const auto entries = read("x|ANNO|TITOLO|URL|FILE|\n"
                              "x|2011|Modello 770|http://h/dl/|CTR770.JAR|extra|\n"
                              "x|anno|again a header|u|f|\n"
                              "x|2012|No slash|http://h/dl|Ctr.jar|\n"
                              "x|2011|short|u|\n"
                              "\n"
                              "x|2011|Modello 770|http://h/dl/|CTR770.JAR|\n",
                              &log);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].title, "Modello 770");
    EXPECT_EQ(entries[0].remoteUrl, "http://h/dl/CTR770.JAR");
    EXPECT_EQ(entries[0].localFile, dir.path() + "/tempterm/zk/2011/ctr770.jar");
    EXPECT_EQ(entries[0].sizeBefore, 0u);
    EXPECT_EQ(entries[1].remoteUrl, "http://h/dlCtr.jar") << "no separator is added";
    EXPECT_EQ(entries[2].localFile, entries[0].localFile) << "duplicates stay";
    EXPECT_EQ(log, DAMAGED + DAMAGED);
}

TEST_F(OnlineCatalogue, HeaderOnlyAndMissingCatalogue)
{
    EXPECT_TRUE(read("x|ANNO|t|u|f|\n").empty());
    std::string log;
    EXPECT_TRUE(read("x|ANNO|\n", &log).empty());
    EXPECT_EQ(log, DAMAGED) << "a short header is a damaged record";

    qtest::removeAll(dir / "zk/controlli_online.txt");
    std::vector<CControlliUpdate::StructUpdate> entries;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(update.findURL(&entries));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Impossibile accedere al file '" + dir.path() + "/zk/controlli_online.txt'!\n");
}

TEST_F(OnlineCatalogue, RecordsThatWouldLeaveTheStagingFolderAreDamaged)
{
    std::string log;
    const auto entries = read("x|../..|t|u|f.jar|\n"
                              "x|2011|t|u|../../bin/quorvane|\n"
                              "x|..|t|u|f.jar|\n"
                              "x|2011|t|u|..|\n"
                              "x|2011/x|t|u|f.jar|\n"
                              "x|2011|t|http://h/|ok.jar|\n",
                              &log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].localFile, dir.path() + "/tempterm/zk/2011/ok.jar");
    EXPECT_EQ(log, DAMAGED + DAMAGED + DAMAGED + DAMAGED + DAMAGED);
}

TEST(CarrierFiles, NamesDeriveFromTheReportFile)
{
    struct Case
    {
        const char* report;
        const char* header;
        const char* request2;
        const char* result2;
    };
    const Case cases[] = {
        {"/tmp/upd.txt", "/tmp/upd.xml", "/tmp/upd2.xml", "/tmp/upd2_o.xml"},
        {"/tmp/upd", "/tmp/upd", "/tmp/upd2.xml", "/tmp/upd2_o.xml"},
        {"/tmp/txt.txt", "/tmp/txt.xml", "/tmp/txt2.xml", "/tmp/txt2_o.xml"},
        {"/a.b/report", "/a.b/report", "/a.b/report2.xml", "/a.b/report2_o.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CControlliUpdate::headerFile(EFile(c.report)), c.header);
        const EFile request = CControlliUpdate::requestFile(EFile(c.report), 2);
        EXPECT_EQ(request, c.request2);
        EXPECT_EQ(CControlliUpdate::resultFile(request), c.result2);
    }
}

TEST(CarrierFiles, RequestIsAppendedToTheHeaderByteForByte)
{
    qtest::TempDir dir;
    const std::string request = dir / "upd1.xml";
    qtest::writeFile(request, "<head>");
    CControlliUpdate update;
    update.timeout = "900";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(update.createCarrierRequest(EFile(request), "http://h/CTR.JAR", EFile("/w/tempterm/zk/2011/ctr.jar")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Generazione file di richiesta '" + request + "'.\n"
                                                      "URL richiesta : http://h/CTR.JAR\n"
                                                      "JAR richiesto : /w/tempterm/zk/2011/ctr.jar\n");
    EXPECT_EQ(qtest::readFile(request), "<head>   <operation>\n"
                                        "       <download>\n"
                                        "           <mode>\n"
                                        "               <http method=\"POST\" timeout=\"900\">\n"
                                        "                   <remote-url>http://h/CTR.JAR</remote-url>\n"
                                        "               </http>\n"
                                        "           </mode>\n"
                                        "           <local-file>/w/tempterm/zk/2011/ctr.jar</local-file>\n"
                                        "       </download>\n"
                                        "   </operation>\n"
                                        "   <output-file>" + dir / "upd1_o.xml" + "</output-file>\n"
                                        "</carrier-input>\n");

    testing::internal::CaptureStdout();
    EXPECT_FALSE(update.createCarrierRequest(EFile(dir / "missing/r.xml"), "u", EFile("l")));
    testing::internal::GetCapturedStdout();
}

TEST(CarrierFiles, ValuesAreEscapedSoTheyCannotAddElements)
{
    qtest::TempDir dir;
    const std::string request = dir / "a&b1.xml";
    qtest::writeFile(request, "");
    CControlliUpdate update;
    update.timeout = "1\" evil=\"2";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(update.createCarrierRequest(EFile(request), "http://h/x?a=1&b=<2>",
                                            EFile("/w/a</local-file><local-file>/etc/passwd'")));
    testing::internal::GetCapturedStdout();
    const std::string xml = qtest::readFile(request);
    EXPECT_TRUE(qtest::contains(xml, "timeout=\"1&quot; evil=&quot;2\""));
    EXPECT_TRUE(qtest::contains(xml, "<remote-url>http://h/x?a=1&amp;b=&lt;2&gt;</remote-url>"));
    EXPECT_TRUE(qtest::contains(xml, "<local-file>/w/a&lt;/local-file&gt;&lt;local-file&gt;/etc/passwd&apos;</local-file>"));
    EXPECT_TRUE(qtest::contains(xml, "<output-file>" + dir.path() + "/a&amp;b1_o.xml</output-file>"));
    EXPECT_EQ(CControlliUpdate::escapeXml("plain /path-1.jar"), "plain /path-1.jar");
}

TEST(CarrierFiles, ResultFileReading)
{
    struct Case
    {
        const char* content;
        const char* detail;
    };
    const std::string heading = "\n\nDettaglio scaricamento\n----------------------\n\n";
    const Case cases[] = {
        {"<x>\n  <operation-result code=\"404\">Not Found</operation-result>\n", "<Modello 770><CODE=\"404\">NOT FOUND\n"},
        {"<Operation-Result Code=\"200\">ok</Operation-Result>\n", ""},
        {"<OPERATION-RESULT CODE = \"500\">x</OPERATION-RESULT>\n", ""},
        {"<OPERATION-RESULT TYPE=\"a\" CODE=\"500\">x</OPERATION-RESULT>\n", ""},
        {"<OPERATION-RESULT CODE=\"500\">first</OPERATION-RESULT>\n<OPERATION-RESULT CODE=\"404\">second</OPERATION-RESULT>\n",
         "<Modello 770><CODE=\"500\">FIRST\n"},
        {"<OPERATION-RESULT CODE=\"301\">moved to CODE=\"200\"</OPERATION-RESULT>", "<Modello 770><CODE=\"301\">MOVED TO CODE=\"200\"\n"},
        {"nothing here\n", ""},
    };
    qtest::TempDir dir;
    for (const Case& c : cases) {
        qtest::writeFile(dir / "r_o.xml", c.content);
        XString detail;
        CControlliUpdate::readResultFile(EFile(dir / "r_o.xml"), "Modello 770", detail);
        EXPECT_EQ(detail, std::string(c.detail).empty() ? "" : heading + c.detail) << c.content;
    }

    XString detail;
    CControlliUpdate::readResultFile(EFile(dir / "missing.xml"), "A", detail);
    CControlliUpdate::readResultFile(EFile(dir / "missing.xml"), "B", detail);
    EXPECT_EQ(detail, heading + "<A> Errore file di esito scaricamento non trovato!\n"
                                "<B> Errore file di esito scaricamento non trovato!\n")
        << "the heading is written once";
}

} // namespace
