/*
 * Checks how the update reads the online catalogue, how it writes the XML requests for the
 * carrier, and how it reads the carrier's result files. The catalogue tests put a file into a
 * temporary work folder, run findURL() and compare both the entries and the exact text printed.
 * The record rule is also tested directly through entryKind(), without files. The carrier tests go
 * from file names and escaping to a full update() run in which a small script takes the carrier's
 * place.
 */
#include "update/CControlliUpdate.h"
#include "update/CCarrierExchange.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Printed once for each refused record, whether it is too short, too long or unsafe, so the tests
// count refusals by repeating this text.
const std::string DAMAGED = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei Online!\n";

// Each test gets a fresh temporary folder and an update object that works in it.
class OnlineCatalogue : public testing::Test
{
protected:
    // Replaces the catalogue and reads it, so one test can call it several times. The printed text
    // goes to `log` when the caller wants it; a failed read is reported as a test failure and
    // gives no entries.
    std::vector<CControlliUpdate::StructUpdate> read(const std::string& content, std::string* log = nullptr)
    {
        qtest::writeFile(dir / "zk/controlli_online.txt", content);
        // Capturing covers findURL() alone, and it must end before the next capture begins:
        // googletest allows one at a time.
        testing::internal::CaptureStdout();
        CResult<std::vector<CControlliUpdate::StructUpdate>> entries = update.findURL();
        const std::string written = testing::internal::GetCapturedStdout();
        if (log != nullptr) *log = written;
        EXPECT_TRUE(entries.ok());
        return entries.ok() ? std::move(entries).value() : std::vector<CControlliUpdate::StructUpdate>();
    }

    // The trailing slash matters to the expected paths, which continue directly with tempterm/ or
    // zk/.
    void SetUp() override { update.workFolder = EFolder(dir.path() + "/"); }

    qtest::TempDir dir;
    CControlliUpdate update;
};

TEST_F(OnlineCatalogue, RecordsBecomeEntries)
{
    std::string log;
    // Seven lines: two headers, told by "anno" in either case; three complete records, one with a
    // field too many; and two damaged ones, the record without a file name and the empty line.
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
    // The address is the URL field followed directly by the file name, its case kept.
    EXPECT_EQ(entries[0].remoteUrl, "http://h/dl/CTR770.JAR");
    // The local name is put in lower case, in a folder named after the year.
    EXPECT_EQ(entries[0].localFile, dir.path() + "/tempterm/zk/2011/ctr770.jar");
    EXPECT_EQ(entries[0].sizeBefore, 0u);
    EXPECT_EQ(entries[1].remoteUrl, "http://h/dlCtr.jar") << "no separator is added";
    EXPECT_EQ(entries[2].localFile, entries[0].localFile) << "duplicates stay";
    // One message for the short record and one for the empty line; the headers print nothing.
    EXPECT_EQ(log, DAMAGED + DAMAGED);
}

// A line longer than a record can be is a damaged record: the records after it are read.
TEST_F(OnlineCatalogue, ALineTooLongIsADamagedRecord)
{
    std::string log;
    // The first long line lacks fields as well, but the second has all five and is refused for its
    // 70000-character title alone. Both must be skipped whole, or their remains would be read as
    // further records.
    const auto entries =
        read("x|ANNO|TITOLO|URL|FILE|\nx|2011|Before|http://h/|b.jar|\n" + std::string(4096, 'x') + "|\nx|2011|"
                 + std::string(70000, 't') + "|http://h/|t.jar|\nx|2011|After|http://h/|a.jar|\n",
             &log);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].title, "Before");
    EXPECT_EQ(entries[1].title, "After");
    EXPECT_EQ(log, DAMAGED + DAMAGED);
}

TEST_F(OnlineCatalogue, HeaderOnlyAndMissingCatalogue)
{
    // A complete header is neither an entry nor an error.
    EXPECT_TRUE(read("x|ANNO|t|u|f|\n").empty());
    std::string log;
    EXPECT_TRUE(read("x|ANNO|\n", &log).empty());
    EXPECT_EQ(log, DAMAGED) << "a short header is a damaged record";

    // read() cannot serve here, as it would write the file again.
    qtest::removeAll(dir / "zk/controlli_online.txt");
    testing::internal::CaptureStdout();
    // A missing catalogue is a failure, unlike one without records, which succeeds with an empty
    // list.
    EXPECT_FALSE(update.findURL().ok());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Impossibile accedere al file '" + dir.path() + "/zk/controlli_online.txt'!\n");
}

TEST_F(OnlineCatalogue, RecordsThatWouldLeaveTheStagingFolderAreDamaged)
{
    std::string log;
    // The year and the file name become parts of the local path, so neither may hold a slash, be
    // "..", or contain a control character. The strings with an explicit length carry a null byte,
    // at which a plain literal would end. The last record is ordinary and shows that reading goes
    // on after the refusals.
    const auto entries =
        read("x|../..|t|u|f.jar|\n"
             "x|2011|t|u|../../bin/quorvane|\n"
             "x|..|t|u|f.jar|\n"
             "x|2011|t|u|..|\n"
             "x|2011/x|t|u|f.jar|\n"
                 + std::string("x|..\0|t|u|f.jar|\n", 17) + std::string("x|2011|t|u|..\0/../x.jar|\n", 26)
                 + "x|2011|t|u|a\tb.jar|\n"
                   "x|2011\x01|t|u|f.jar|\n"
                   "x|2011|t|u|f.jar\x7f|\n"
                   "x|2011|t|http://h/|ok.jar|\n",
             &log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].localFile, dir.path() + "/tempterm/zk/2011/ok.jar");
    std::string expected;
    // Ten refused records, ten messages.
    for (int i = 0; i < 10; ++i) expected += DAMAGED;
    EXPECT_EQ(log, expected);
}

// The one rule by which the update (and --check) takes a record of the online catalogue.
TEST(OnlineCatalogueRecords, EachRecordIsOfOneKind)
{
    using Fields = std::vector<XString>;
    // Five fields are needed, and more are allowed. The count is judged first: "anno" with three
    // fields is damaged, not a header. A record with enough fields is unsafe when its year,
    // address or file name is unfit. The title is not judged, so the last case is still a
    // download.
    const std::pair<Fields, CControlliUpdate::EntryKind> cases[] = {
        {{"x", "2011", "T", "http://h/", "ctrl.jar"}, CControlliUpdate::ENTRY_DOWNLOAD},
        {{"x", "2011", "T", "http://h/", "ctrl.jar", "more"}, CControlliUpdate::ENTRY_DOWNLOAD},
        {{"x", "anno", "T", "U", "F"}, CControlliUpdate::ENTRY_HEADER},
        {{"x", "2011", "T", "http://h/"}, CControlliUpdate::ENTRY_DAMAGED},
        {{}, CControlliUpdate::ENTRY_DAMAGED},
        {{"x", "anno", "T"}, CControlliUpdate::ENTRY_DAMAGED},
        {{"x", "..", "T", "u", "ctrl.jar"}, CControlliUpdate::ENTRY_UNSAFE},
        {{"x", "2011", "T", "u", "../x.jar"}, CControlliUpdate::ENTRY_UNSAFE},
        {{"x", "2011", "T", "u", "a\x1b.jar"}, CControlliUpdate::ENTRY_UNSAFE},
        {{"x", "2011", "T", "http://h/\x01/", "a.jar"}, CControlliUpdate::ENTRY_UNSAFE},
        {{"x", "2011", "T", "http://h/\xef\xbf\xbe/", "a.jar"}, CControlliUpdate::ENTRY_UNSAFE},
        {{"x", "2011\xef\xbf\xbf", "T", "http://h/", "a.jar"}, CControlliUpdate::ENTRY_UNSAFE},
        {{"x", "2011", "T", "http://h/", "a\xef\xbf\xbe.jar"}, CControlliUpdate::ENTRY_UNSAFE},
        {{"x", "2011", "T\xef\xbf\xbe", "http://h/", "a.jar"}, CControlliUpdate::ENTRY_DOWNLOAD},
    };
    // The year is printed to identify a failing case; the size test is there for the case without
    // any fields.
    for (const auto& [fields, kind] : cases) {
        EXPECT_EQ(CControlliUpdate::entryKind(fields), kind) << (fields.size() > 1 ? fields[1] : "");
    }
}

// What XML 1.0 allows in a document encoded in UTF-8: every character but the control
// characters (the request refuses them all, tab and line ends too, since they end or bend a
// path), the surrogates (which valid UTF-8 never encodes) and U+FFFE and U+FFFF. Bytes that are
// not UTF-8 (a value in the host's 8-bit code page) are not judged and pass unchanged.
TEST(OnlineCatalogueRecords, OnlyCharactersXmlForbidsInUtf8AreRefused)
{
    struct Case
    {
        const char* what;
        std::string value;
        bool refused;
    };
    // U+FFFE is EF BF BE in UTF-8 and U+FFFF is EF BF BF, so the neighbour EF BF BD must pass.
    // U+1FFFE ends in the same BF BE after other lead bytes, which shows that the last two bytes
    // alone prove nothing. One literal is split before its "b" because the compiler would
    // otherwise read that letter as another digit of the hexadecimal escape.
    const Case cases[] = {
        {"U+FFFE", "a\xef\xbf\xbe", true},
        {"U+FFFF", "\xef\xbf\xbf", true},
        {"U+FFFF before more text",
         "a\xef\xbf\xbf"
         "b",
         true},
        {"U+FFFF after a byte that is not UTF-8", "\xe9\xef\xbf\xbf", true},
        {"a control character", "a\x1f", true},
        {"DEL", "a\x7f", true},
        {"U+FFFD, the last character before them", "a\xef\xbf\xbd", false},
        {"U+FDD0, a noncharacter that XML allows", "\xef\xb7\x90", false},
        {"U+1FFFE, a noncharacter that XML allows", "\xf0\x9f\xbf\xbe", false},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", false},
        {"U+0085 and U+2028", "\xc2\x85\xe2\x80\xa8", false},
        {"U+E000, after the surrogates", "\xee\x80\x80", false},
        {"a surrogate written as three bytes: not UTF-8", "\xed\xa0\x80", false},
        {"U+FFFE written in four bytes: not UTF-8", "\xf0\x8f\xbf\xbe", false},
        {"Cp1252 letters", "citt\xe0 \xe8", false},
        {"the two bytes of U+FFFE without their lead byte", "\xbf\xbe", false},
        {"a cut sequence at the end", "a\xef\xbf", false},
        {"plain ASCII with blanks", "http://h/a b/", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CControlliUpdate::holdsNonXmlCharacter(c.value), c.refused) << c.what;
        // The same value placed inside an address, with all other fields ordinary: the verdict on
        // the record must then agree with that on the value.
        const std::vector<XString> address{"x", "2011", "T", "http://h/" + c.value + "/", "a.jar"};
        EXPECT_EQ(CControlliUpdate::entryKind(address) == CControlliUpdate::ENTRY_UNSAFE, c.refused) << c.what;
    }
}

// The address goes into the request as it is written: a control character there makes the
// record unsafe, as one in the year or the file name does.
TEST_F(OnlineCatalogue, AnAddressWithAControlCharacterIsUnsafe)
{
    std::string log;
    // The first record has a null byte in its address and therefore needs an explicit length. The
    // five bytes tried are 0x00, 0x01, tab, 0x1F and 0x7F. The sixth record has a control
    // character in its title alone, while its address holds bytes from 0x80 and a blank, and so it
    // is taken.
    const auto entries = read(std::string("x|2011|t|http://h/\0x/|a.jar|\n", 29)
                                  + "x|2011|t|http://h/\x01/|a.jar|\n"
                                    "x|2011|t|http://h/a\tb/|a.jar|\n"
                                    "x|2011|t|http://h/\x1f/|a.jar|\n"
                                    "x|2011|t|http://h/\x7f/|a.jar|\n"
                                    "x|2011|t\x01|http://h/\xc2\x85\xe2\x80\xa8 x/|a.jar|\n",
                              &log);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].remoteUrl, "http://h/\xc2\x85\xe2\x80\xa8 x/a.jar") << "bytes from 0x80 and blanks stay";
    EXPECT_EQ(entries[0].title, "t\x01") << "the title never reaches the request";
    // One message for each of the five refused addresses.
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
    // A report name ending in .txt gives a header with .xml in its place; any other name is kept,
    // so report and header are then the same path. Requests drop the .txt and add their number:
    // upd.txt with 2 gives upd2.xml. Only the ending counts, as txt.txt shows, and a dot in a
    // folder's name is no extension.
    const Case cases[] = {
        {"/tmp/upd.txt", "/tmp/upd.xml", "/tmp/upd2.xml", "/tmp/upd2_o.xml"},
        {"/tmp/upd", "/tmp/upd", "/tmp/upd2.xml", "/tmp/upd2_o.xml"},
        {"/tmp/txt.txt", "/tmp/txt.xml", "/tmp/txt2.xml", "/tmp/txt2_o.xml"},
        {"/a.b/report", "/a.b/report", "/a.b/report2.xml", "/a.b/report2_o.xml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCarrierExchange::headerFile(EFile(c.report)), c.header);
        const EFile request = CCarrierExchange::requestFile(EFile(c.report), 2);
        EXPECT_EQ(request, c.request2);
        // The result's name is made from the request's, not from the report's: upd2.xml gives
        // upd2_o.xml.
        EXPECT_EQ(CCarrierExchange::resultFile(request), c.result2);
    }
}

TEST(CarrierFiles, RequestIsAppendedToTheHeaderByteForByte)
{
    qtest::TempDir dir;
    const std::string request = dir / "upd1.xml";
    // Stands for the header that is already in the request file when the operation is added.
    qtest::writeFile(request, "<head>");
    CControlliUpdate update;
    update.timeout = "900";
    testing::internal::CaptureStdout();
    ASSERT_TRUE(
        update.createCarrierRequest(EFile(request), "http://h/CTR.JAR", EFile("/w/tempterm/zk/2011/ctr.jar")).ok());
    // The log shows the address and the local path as they were passed in.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Generazione file di richiesta '" + request
                                                          + "'.\n"
                                                            "URL richiesta : http://h/CTR.JAR\n"
                                                            "JAR richiesto : /w/tempterm/zk/2011/ctr.jar\n");
    // The operation follows the header directly, with no line break added, and the closing tag of
    // the root element comes last. The output file is named after the request, so upd1.xml leads
    // to upd1_o.xml.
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
                                        "   <output-file>"
                                            + dir / "upd1_o.xml"
                                            + "</output-file>\n"
                                              "</carrier-input>\n");

    testing::internal::CaptureStdout();
    // The folder does not exist, so the request cannot be written, and the call must report that.
    EXPECT_FALSE(update.createCarrierRequest(EFile(dir / "missing/r.xml"), "u", EFile("l")).ok());
    // Fetched only to end the capture; the text is not compared.
    testing::internal::GetCapturedStdout();
}

TEST(CarrierFiles, ValuesAreEscapedSoTheyCannotAddElements)
{
    qtest::TempDir dir;
    // The ampersand in the request's own name reaches the XML too, through the output file derived
    // from it.
    const std::string request = dir / "a&b1.xml";
    qtest::writeFile(request, "");
    CControlliUpdate update;
    // Unescaped, the first quote would close the attribute and the rest would become a second one.
    update.timeout = "1\" evil=\"2";
    testing::internal::CaptureStdout();
    // The address carries an ampersand and angle brackets, and the local path tries to close its
    // element and open another.
    ASSERT_TRUE(update
                    .createCarrierRequest(EFile(request), "http://h/x?a=1&b=<2>",
                                          EFile("/w/a</local-file><local-file>/etc/passwd'"))
                    .ok());
    testing::internal::GetCapturedStdout();
    const std::string xml = qtest::readFile(request);
    EXPECT_TRUE(qtest::contains(xml, "timeout=\"1&quot; evil=&quot;2\""));
    EXPECT_TRUE(qtest::contains(xml, "<remote-url>http://h/x?a=1&amp;b=&lt;2&gt;</remote-url>"));
    // The tags have become plain text inside a single element, and the apostrophe stays as it was.
    EXPECT_TRUE(qtest::contains(xml, "<local-file>/w/a&lt;/local-file&gt;&lt;local-file&gt;/etc/passwd'</local-file>"));
    EXPECT_TRUE(qtest::contains(xml, "<output-file>" + dir.path() + "/a&amp;b1_o.xml</output-file>"));
}

TEST(CarrierFiles, OnlyWhatXmlRequiresIsEscaped)
{
    struct Case
    {
        const char* text;
        const char* inText;
        const char* inAttribute;
    };
    // Ampersands and both angle brackets are escaped in either place, double quotes in attributes
    // alone, and apostrophes nowhere, since the attribute is written in double quotes. Input
    // counts as plain text, so an ampersand that already begins an entity is escaped again. The
    // closing bracket is included because XML forbids the sequence "]]>" in character data.
    const Case cases[] = {
        {"plain /path-1.jar", "plain /path-1.jar", "plain /path-1.jar"},
        {"/srv/Dichiarazioni dell'anno/zk", "/srv/Dichiarazioni dell'anno/zk", "/srv/Dichiarazioni dell'anno/zk"},
        {"say \"hi\"", "say \"hi\"", "say &quot;hi&quot;"},
        {"a&b<c>d", "a&amp;b&lt;c&gt;d", "a&amp;b&lt;c&gt;d"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"rep]]>x/upd.txt", "rep]]&gt;x/upd.txt", "rep]]&gt;x/upd.txt"},
        {"<![CDATA[x]]>", "&lt;![CDATA[x]]&gt;", "&lt;![CDATA[x]]&gt;"},
        // Bytes from 0x80 pass unchanged, whether they make UTF-8 or not.
        {"\xc3\xa8\xe2\x82\xac \xff\xfe", "\xc3\xa8\xe2\x82\xac \xff\xfe", "\xc3\xa8\xe2\x82\xac \xff\xfe"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CCarrierExchange::escapeText(c.text), c.inText) << c.text;
        EXPECT_EQ(CCarrierExchange::escapeAttribute(c.text), c.inAttribute) << c.text;
    }
}

TEST(CarrierFiles, ResultFileReading)
{
    struct Case
    {
        const char* content;
        const char* detail;
    };
    // The detail is the title as given, followed by the result's line in upper case without the
    // element's name and closing tag. Code 200 gives an empty detail. So does a line where blanks
    // surround the equals sign or another attribute comes before the code, as such an element is
    // not taken for a result. The first result counts: a later 404, or a 200 quoted in the
    // message, does not change it.
    const Case cases[] = {
        {"<x>\n  <operation-result code=\"404\">Not Found</operation-result>\n",
         "<Modello 770><CODE=\"404\">NOT FOUND\n"},
        {"<Operation-Result Code=\"200\">ok</Operation-Result>\n", ""},
        {"<OPERATION-RESULT CODE = \"500\">x</OPERATION-RESULT>\n", ""},
        {"<OPERATION-RESULT TYPE=\"a\" CODE=\"500\">x</OPERATION-RESULT>\n", ""},
        {"<OPERATION-RESULT CODE=\"500\">first</OPERATION-RESULT>\n<OPERATION-RESULT CODE=\"404\">second</OPERATION-RESULT>\n",
         "<Modello 770><CODE=\"500\">FIRST\n"},
        {"<OPERATION-RESULT CODE=\"301\">moved to CODE=\"200\"</OPERATION-RESULT>",
         "<Modello 770><CODE=\"301\">MOVED TO CODE=\"200\"\n"},
        {"nothing here\n", ""},
    };
    qtest::TempDir dir;
    for (const Case& c : cases) {
        qtest::writeFile(dir / "r_o.xml", c.content);
        const CResult<std::string> detail = CControlliUpdate::readResultFile(EFile(dir / "r_o.xml"), "Modello 770");
        // Reading succeeds even when the file holds no result; the detail is then empty.
        ASSERT_TRUE(detail.ok()) << c.content;
        EXPECT_EQ(detail.value(), c.detail) << c.content;
    }

    // Lines of any length, before the result element or in it: the whole result is read.
    const std::string longText(5000, 'c');
    // Lines of 4095, 4096, 5000 and 65536 characters must neither hide a result that follows them
    // nor cut one short. In the third case the element stands in the middle of a line, and the
    // text around it stays in the detail. In the last, the first of two results still counts
    // although long lines lie around it.
    const std::vector<std::pair<std::string, std::string>> longCases = {
        {"<!-- " + longText + " -->\n<operation-result code=\"404\">Not Found</operation-result>\n",
         "<Modello 770><CODE=\"404\">NOT FOUND\n"},
        {"<operation-result code=\"404\">" + longText + "</operation-result>\n",
         "<Modello 770><CODE=\"404\">" + std::string(5000, 'C') + "\n"},
        {"<r>" + std::string(4200, ' ') + "<operation-result code=\"404\">x</operation-result></r>",
         "<Modello 770><R>" + std::string(4200, ' ') + "<CODE=\"404\">X</R>\n"},
        {std::string(4095, 'a') + "\n" + std::string(4096, 'b') + "\n" + std::string(65536, 'd')
             + "\n<operation-result code=\"200\">ok</operation-result>\n",
         ""},
        {std::string(4096, 'b') + "\n<operation-result code=\"500\">first</operation-result>\n"
             + std::string(65536, 'd') + "\n<operation-result code=\"404\">second</operation-result>\n",
         "<Modello 770><CODE=\"500\">FIRST\n"},
    };
    for (const auto& [content, expected] : longCases) {
        qtest::writeFile(dir / "r_o.xml", content);
        const CResult<std::string> detail = CControlliUpdate::readResultFile(EFile(dir / "r_o.xml"), "Modello 770");
        ASSERT_TRUE(detail.ok()) << content.substr(0, 80);
        // Compared as a plain condition, with a failure showing just the first 80 characters of
        // the content.
        EXPECT_TRUE(detail.value() == expected) << content.substr(0, 80) << "\n" << detail.value();
    }

    // A missing file is a failure with its own error and text, so it cannot be confused with the
    // empty detail of a successful download.
    const CResult<std::string> missing = CControlliUpdate::readResultFile(EFile(dir / "missing.xml"), "A");
    ASSERT_FALSE(missing.ok()) << "no result is no verdict";
    EXPECT_EQ(missing.failure().error, ENOENT);
    EXPECT_EQ(missing.failure().text, "<A> Errore file di esito scaricamento non trovato!\n");
}

// The update writes each request in one go; the bytes must be those of the header copied
// onto the request and the operation appended to it, whether the name was free or taken.
TEST(CarrierFiles, EachRequestIsTheHeaderCopyWithTheOperationAppended)
{
    qtest::TempDir dir;
    const std::string work = dir.path() + "/";
    // Takes the carrier's place: it copies the file named by its second argument, the request, to
    // the same name with .seen added. That preserves what the carrier was given at the moment it
    // ran.
    qtest::writeFile(work + "ozl/carrier-hat.sh", "#!/bin/sh\ncp \"$2\" \"$2.seen\"\n");
    // The script is run as a program, so it needs the execute permission.
    chmod((work + "ozl/carrier-hat.sh").c_str(), 0755);
    // The first record has an ampersand in its address and a file name in capitals, so escaping
    // and lower case are covered by the comparison as well.
    qtest::writeFile(work + "zk/controlli_online.txt",
                     "x|2011|First|http://h/a&b/|A.JAR|\nx|2012|Second|http://h/|b.jar|\n");
    // The header belonging to the report upd.txt, left open so that the operation can follow it.
    qtest::writeFile(work + "out/upd.xml", "<?xml version=\"1.0\"?>\n<carrier-input>\n   <proxy/>");
    // Longer than the new request: if the old content were not cut off, its tail would show in the
    // comparison.
    qtest::writeFile(work + "out/upd2.xml", "a request left by an earlier run, longer than the new one will be ......");
    CControlliUpdate update;
    update.workFolder = EFolder(work);
    update.timeout = "900";
    testing::internal::CaptureStdout();
    // The result is not examined, since the script downloads nothing; what matters is the requests
    // it saw and the log.
    update.update(EFile(work + "out/upd.txt"));
    const std::string log = testing::internal::GetCapturedStdout();

    const std::vector<std::pair<std::string, std::string>> entries = {
        {"http://h/a&b/A.JAR", work + "tempterm/zk/2011/a.jar"}, {"http://h/b.jar", work + "tempterm/zk/2012/b.jar"}};
    // Requests are numbered from 1, the entries here from 0.
    for (size_t n = 1; n <= entries.size(); ++n) {
        const std::string request = work + "out/upd" + std::to_string(n) + ".xml";
        // Builds the expected request step by step, a copy of the header and then the operation.
        // This overwrites the update's own file, but the .seen copy is separate and still holds
        // what was sent.
        qtest::writeFile(request, qtest::readFile(work + "out/upd.xml"));
        testing::internal::CaptureStdout();
        ASSERT_TRUE(
            update.createCarrierRequest(EFile(request), entries[n - 1].first, EFile(entries[n - 1].second)).ok());
        // The lines printed for this request must also occur in the log of the full run.
        EXPECT_TRUE(qtest::contains(log, testing::internal::GetCapturedStdout())) << "the same log lines";
        EXPECT_EQ(qtest::readFile(request + ".seen"), qtest::readFile(request)) << n;
    }
}

} // namespace
