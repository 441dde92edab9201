// `quorvane --check` on broken host trees, one fault each: the check gives its own line
// for it, and the mode that meets the fault for real agrees.
#include "HostCheckRun.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using hostcheck::CATALOGUE;
using hostcheck::Check;
using hostcheck::check;
using hostcheck::findingLine;
using hostcheck::healthy;
using hostcheck::snapshot;
using qtest::HostTree;

// The mode that meets a finding's fault for real, run once after the check: the check and
// the runs must agree.
enum class Mode { SOGEI, GERICO, UPDATE };

// One row of the table below: how to break a healthy tree, the finding the check must then give,
// and what the real run must do. Rows are filled in by position, so a row that needs a late field
// must spell out the ones before it: the rows that set env also give code, year, exitCode and
// folder.
struct BrokenTree
{
    const char* name; // the test's name
    // Called on a tree that healthy() has filled, and before the first snapshot, so its own
    // changes do not count as changes made by the check. An ASSERT that fails inside it ends that
    // function alone; the test is marked failed but goes on.
    std::function<void(const HostTree&)> breakIt;
    // Compared as text: exactly "FAIL" gives an expected exit status of 1, any other word gives 0,
    // unless exitCode says otherwise.
    const char* verdict;
    std::string check;
    std::string path;   // below the host root: "{W}" the working path, "{R}" the root
    std::string detail; // a part of the finding's detail, or ""
    Mode mode;
    bool runFails; // what that run does
    // Passed to the Sogei run alone. The Gerico run names GERICO itself and takes just the year,
    // and the update takes neither.
    std::string code = "730";
    std::string year = "2011";
    // Here -1 means "derive it from the verdict". The row with the linked executable needs the
    // override: its finding is "ok", which would give 0, while the check as a whole exits 1.
    int exitCode = -1;                 // of the check: 1 for a FAIL, 0 otherwise, unless given
    std::string folder = {};           // the tree's own folder name, "" for any
    std::vector<std::string> env = {}; // for the check and the run
    std::string launcher = {};         // the path the launcher is started by, below the root
};

// GoogleTest finds this operator when it prints a test's parameter; without it the parameter would
// show up as a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const BrokenTree& c)
{
    return out << c.name;
}

// Widens each byte to two, which is right for ASCII text alone. For "7" (byte 37) it gives 37 00,
// or 00 37 when bigEndian. It adds no byte-order mark, so a row that wants one puts it in front.
std::string utf16(const std::string& text, bool bigEndian)
{
    std::string out;
    // The NUL is built as a string of length one because a "\0" literal would be read as an empty
    // C string and the byte would be lost.
    for (const char c : text) out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return out;
}

// The healthy catalogue's records, from the 730 record on.
std::string recordsOnly()
{
    const std::string all = CATALOGUE;
    // The header ends at the first newline, so the copy starts one character after it. In a text
    // without a newline, npos + 1 wraps round to 0 and the whole text comes back.
    return all.substr(all.find('\n') + 1);
}

// Appended to the healthy catalogue, this makes 2012 the latest year while the tree has no zk/2012
// folder.
const std::string YEAR_2012 = hostcheck::checkRecord().year("2012");
// Written as the whole catalogue, with no header and no other record, so the run for 730 has no
// other Java version to turn to.
const std::string JAVA_9 = qtest::SogeiRecord().title("T").args("-mode full").java("9").dcm("X");

// The old entry goes first because mkfifo fails on a name that is taken. It makes no parent
// folders either, so the folder must already be there. Opening a FIFO that has no writer blocks
// the reader, which is why the check and the runs are started under a time limit.
void makeFifo(const HostTree& h, const std::string& relative)
{
    qtest::removeAll(h.path(relative));
    ASSERT_EQ(mkfifo(h.path(relative).c_str(), 0644), 0);
}

// A folder cannot be made while a file holds the name, hence the removal. Missing parents are made
// too: one row asks for tempterm/zk/2011/ctrl.jar with nothing prepared above it.
void makeFolder(const HostTree& h, const std::string& relative)
{
    qtest::removeAll(h.path(relative));
    h.makeDirs(relative);
}

// Puts a symbolic link to `target` in the place of what stands at `relative`.
void makeLink(const HostTree& h, const std::string& relative, const std::string& target)
{
    qtest::removeAll(h.path(relative));
    // The target is stored as it is written, and nothing checks that it exists, so a dangling link
    // is made without an error. A relative target is resolved from the link's own folder:
    // "old/controlli.txt" placed in zk/ means zk/old/controlli.txt.
    ASSERT_EQ(symlink(target.c_str(), h.path(relative).c_str()), 0);
}

const std::vector<BrokenTree> BROKEN_TREES = {
    {"MissingCatalogue", [](const HostTree& h) { qtest::removeAll(h.path("zk/controlli.txt")); }, "FAIL", "catalogue",
     "{W}zk/controlli.txt", "missing", Mode::SOGEI, true},
    {"CatalogueAFolder", [](const HostTree& h) { makeFolder(h, "zk/controlli.txt"); }, "FAIL", "catalogue",
     "{W}zk/controlli.txt", "a folder", Mode::SOGEI, true},
    {"CatalogueAFifo", [](const HostTree& h) { makeFifo(h, "zk/controlli.txt"); }, "FAIL", "catalogue",
     "{W}zk/controlli.txt", "a FIFO, not a file", Mode::SOGEI, true},
    {"OnlineCatalogueAFifo", [](const HostTree& h) { makeFifo(h, "zk/controlli_online.txt"); }, "FAIL",
     "online catalogue", "{W}zk/controlli_online.txt", "a FIFO, not a file", Mode::UPDATE, true},
    {"DamagedLine",
     [](const HostTree& h) { h.write("zk/controlli.txt", std::string(CATALOGUE) + "999|2011|too few|\n"); }, "warn",
     "catalogue line 4", "{W}zk/controlli.txt", "3 fields", Mode::SOGEI, false},
    {"AYearThatNamesAnotherFolder",
     [](const HostTree& h) {
         // The run asks for 2009 and has to succeed in spite of this record, so the row pins both
         // the warning and that the record does not stop the run.
         h.write("zk/controlli.txt", CATALOGUE + qtest::SogeiRecord().year("9/../../../x").title("M").line());
     },
     "warn", "catalogue line 4", "{W}zk/controlli.txt", "its year or Java version names another folder", Mode::SOGEI,
     false, "730", "2009"},
    {"AJavaVersionThatNamesAnotherFolder",
     [](const HostTree& h) {
         h.write("zk/controlli.txt",
                 CATALOGUE + qtest::SogeiRecord().year("2012").title("M").java("../../../../bin").line());
         // Gives 2012 its installed files, so that the run for that year does not fail merely
         // because the folder is missing; that fault has its own row, TheLatestYearsFolderMissing.
         h.installControl("2012");
     },
     "warn", "catalogue line 4", "{W}zk/controlli.txt", "its year or Java version names another folder", Mode::SOGEI,
     true, "730", "2012"},
    {"ALineTooLong",
     [](const HostTree& h) {
         // The long line is 5000 letters and a separator, 5001 characters against a limit of 4095.
         // The run looks up 731, which stands on the line after it, so it succeeds only if reading
         // picks up again at the right place.
         h.write("zk/controlli.txt", std::string(CATALOGUE) + std::string(5000, 'x') + "|\n"
                                         + qtest::SogeiRecord().code("731").title("M").line());
     },
     "warn", "catalogue line 4", "{W}zk/controlli.txt", "damaged (longer than 4095 characters): no lookup finds it",
     Mode::SOGEI, false, "731"},
    {"ADuplicateRecord",
     [](const HostTree& h) {
         h.write(
             "zk/controlli.txt",
             CATALOGUE
                 + qtest::SogeiRecord().title("Again").dgn("D").wri("W").classPath("ctrl.jar").type("interni").line());
     },
     "warn", "line 4: 730 2011", "{W}zk/controlli.txt", "as line 2", Mode::SOGEI, false},
    {"CatalogueInUtf16WithAMark",
     [](const HostTree& h) { h.write("zk/controlli.txt", "\xFF\xFE" + utf16(CATALOGUE, false)); }, "FAIL",
     "catalogue encoding", "{W}zk/controlli.txt", "UTF-16LE (byte-order mark FF FE)", Mode::SOGEI, true},
    {"CatalogueInUtf16WithoutAMark", [](const HostTree& h) { h.write("zk/controlli.txt", utf16(CATALOGUE, true)); },
     "FAIL", "catalogue encoding", "{W}zk/controlli.txt", "UTF-16BE (NUL bytes between the letters)", Mode::SOGEI,
     true},
    {"CatalogueInUtf8WithAMark", [](const HostTree& h) { h.write("zk/controlli.txt", "\xEF\xBB\xBF" + recordsOnly()); },
     "warn", "catalogue encoding", "{W}zk/controlli.txt", "UTF-8 with a byte-order mark", Mode::SOGEI, true},
    // The mark joins the first field of the first line: before a header it breaks nothing.
    {"CatalogueInUtf8WithAMarkBeforeItsHeader",
     [](const HostTree& h) { h.write("zk/controlli.txt", "\xEF\xBB\xBF" + CATALOGUE); }, "warn", "catalogue encoding",
     "{W}zk/controlli.txt", "UTF-8 with a byte-order mark", Mode::SOGEI, false},
    // The online catalogue's first field is never read: the mark breaks nothing there.
    {"OnlineCatalogueInUtf8WithAMark",
     [](const HostTree& h) {
         // A hexadecimal escape takes in every hex digit that follows it. It ends here because x
         // is not one; a first field starting with a digit or a letter from a to f would need the
         // literal to be split.
         h.write("zk/controlli_online.txt", "\xEF\xBB\xBFx|2011|Modello 730|http://h/|CTRL.JAR|\n");
     },
     "warn", "online catalogue encoding", "{W}zk/controlli_online.txt", "UTF-8 with a byte-order mark", Mode::UPDATE,
     false},
    // A link is named as a link, with where it points and whether that exists.
    {"CatalogueADanglingLink", [](const HostTree& h) { makeLink(h, "zk/controlli.txt", "old/controlli.txt"); }, "FAIL",
     "catalogue", "{W}zk/controlli.txt", "a symbolic link to old/controlli.txt, which does not exist", Mode::SOGEI,
     true},
    {"TheLatestYearsFolderMissing",
     [](const HostTree& h) { h.write("zk/controlli.txt", std::string(CATALOGUE) + YEAR_2012); }, "FAIL", "latest year",
     "{W}zk/2012/", "2012 is the year the restore uses, and its folder is missing", Mode::SOGEI, true, "730", "2012"},
    {"JavaMissing", [](const HostTree& h) { h.write("zk/controlli.txt", JAVA_9); }, "FAIL", "Java 9",
     "{W}java/linux/9/bin/java", "missing", Mode::SOGEI, true},
    {"JavaMissingTheDefaultThere",
     [](const HostTree& h) {
         // The healthy tree lacks the default version, as the details of the dangling Java links
         // show. Adding it is what turns the FAIL of JavaMissing into a warning and lets the run
         // succeed.
         h.linkJava("1.6.0_20");
         h.write("zk/controlli.txt", JAVA_9);
     },
     "warn", "Java 9", "{W}java/linux/1.6.0_20/bin/java", "the runs take the default", Mode::SOGEI, false},
    {"JavaADanglingLink", [](const HostTree& h) { makeLink(h, "java/linux/17/bin/java", "/nonexistent/jdk/bin/java"); },
     "FAIL", "Java 17", "{W}java/linux/17/bin/java",
     "missing (a symbolic link to /nonexistent/jdk/bin/java, which does not exist), and so is the default 1.6.0_20: "
     "install",
     Mode::SOGEI, true},
    {"JavaBelowADanglingLink", [](const HostTree& h) { makeLink(h, "java/linux/17", h.path("jdk17")); }, "FAIL",
     "Java 17", "{W}java/linux/17/bin/java",
     "missing (through {W}java/linux/17, a symbolic link to {R}/jdk17, which does not exist), and so is the default",
     Mode::SOGEI, true},
    {"JavaALinkToAFileThatCannotRun",
     [](const HostTree& h) {
         // The script gets no execute permission, so the link resolves but its target cannot be
         // run. The link is absolute, hence the {R} in the expected detail.
         h.write("jdk/java", "#!/bin/sh\n");
         makeLink(h, "java/linux/17/bin/java", h.path("jdk/java"));
     },
     "FAIL", "Java 17", "{W}java/linux/17/bin/java",
     "not an executable file (a symbolic link to {R}/jdk/java): make it executable", Mode::SOGEI, true},
    {"JavaNotExecutable",
     [](const HostTree& h) {
         // Taken away first so that the script is a new file: one written over in place would keep
         // its execute permission, and with it the fault would be gone.
         qtest::removeAll(h.path("java/linux/17/bin/java"));
         h.write("java/linux/17/bin/java", "#!/bin/sh\n");
     },
     "FAIL", "Java 17", "{W}java/linux/17/bin/java", "not an executable file", Mode::SOGEI, true},
    {"JavaThatDoesNotAnswer",
     [](const HostTree& h) {
         qtest::removeAll(h.path("java/linux/17/bin/java"));
         h.write("java/linux/17/bin/java", "#!/bin/sh\nexit 3\n");
         // Without the execute permission this would be the fault of the row above, and the
         // failing exit status of the script would not come into play.
         chmod(h.path("java/linux/17/bin/java").c_str(), 0755);
     },
     "FAIL", "Java 17", "{W}java/linux/17/bin/java", "java -version failed", Mode::SOGEI, true},
    {"AMissingJar", [](const HostTree& h) { qtest::removeAll(h.path("zk/2011/ctrllib.jar")); }, "FAIL",
     "line 2: 730 2011", "{W}zk/2011/ctrllib.jar", "missing", Mode::SOGEI, true},
    {"AJarThatIsAFolder", [](const HostTree& h) { makeFolder(h, "zk/2011/ctrl.jar"); }, "FAIL", "line 2: 730 2011",
     "{W}zk/2011/ctrl.jar", "a folder, not a file", Mode::SOGEI, true},
    {"AJarThatIsAFifo", [](const HostTree& h) { makeFifo(h, "zk/2011/ctrl.jar"); }, "FAIL", "line 2: 730 2011",
     "{W}zk/2011/ctrl.jar", "a FIFO, not a file", Mode::SOGEI, true},
    {"AJarADanglingLink", [](const HostTree& h) { makeLink(h, "zk/2011/ctrllib.jar", "../2010/ctrllib.jar"); }, "FAIL",
     "line 2: 730 2011", "{W}zk/2011/ctrllib.jar",
     "a symbolic link to ../2010/ctrllib.jar, which does not exist: the staging cannot read it", Mode::SOGEI, true},
    {"AJarBelowADanglingLink",
     [](const HostTree& h) {
         h.write("zk/controlli.txt", qtest::catalogue({hostcheck::checkRecord().classPath("%vob%\\lib/ctrl.jar")}));
         // The link stands in for a folder above the JAR, not for the JAR itself. The finding has
         // to name the JAR as missing and also the link on the way to it.
         makeLink(h, "zk/2011/lib", h.path("shared/lib"));
     },
     "FAIL", "line 2: 730 2011", "{W}zk/2011/lib/ctrl.jar",
     "missing (through {W}zk/2011/lib, a symbolic link to {R}/shared/lib, which does not exist): install", Mode::SOGEI,
     true},
    {"AnInfoADanglingLink", [](const HostTree& h) { makeLink(h, "zk/2011/ctrl.jar_info", "ctrl.jar_version"); }, "FAIL",
     "line 2: 730 2011", "{W}zk/2011/ctrl.jar_info", "a symbolic link to ctrl.jar_version, which does not exist",
     Mode::SOGEI, true},
    {"AMissingInfo", [](const HostTree& h) { qtest::removeAll(h.path("zk/2011/ctrl.jar_info")); }, "FAIL",
     "line 2: 730 2011", "{W}zk/2011/ctrl.jar_info", "missing", Mode::SOGEI, true},
    {"AnInfoThatIsAFolder", [](const HostTree& h) { makeFolder(h, "zk/2011/ctrl.jar_info"); }, "FAIL",
     "line 2: 730 2011", "{W}zk/2011/ctrl.jar_info", "a folder, not a file", Mode::SOGEI, true},
    {"AnInfoThatIsAFifo", [](const HostTree& h) { makeFifo(h, "zk/2011/ctrl.jar_info"); }, "FAIL", "line 2: 730 2011",
     "{W}zk/2011/ctrl.jar_info", "a FIFO, not a file", Mode::SOGEI, true},
    {"AnOlderStagedCopy",
     [](const HostTree& h) {
         h.write("tempterm/zk/2011/ctrl.jar", "old");
         // Version 0.9 against the installed 1.0 is what makes the copy older. Without this file
         // the row would be AStagedJarWithoutItsInfo, where the run fails.
         h.write("tempterm/zk/2011/ctrl.jar_info", "0.9\n");
     },
     "warn", "line 2: 730 2011", "{W}tempterm/zk/2011/ctrl.jar", "older than the installed 1.0", Mode::SOGEI, false},
    // The staging copies over a staged JAR that is no regular file; a folder there fails that copy.
    {"AStagedJarThatIsAFifo",
     [](const HostTree& h) {
         h.makeDirs("tempterm/zk/2011");
         makeFifo(h, "tempterm/zk/2011/ctrl.jar");
         // The same version as the installed one, so nothing but the kind of the staged entry is
         // wrong.
         h.write("tempterm/zk/2011/ctrl.jar_info", "1.0\n");
     },
     "warn", "line 2: 730 2011", "{W}tempterm/zk/2011/ctrl.jar", "not a regular file", Mode::SOGEI, false},
    {"AStagedJarThatIsAFolder",
     [](const HostTree& h) {
         makeFolder(h, "tempterm/zk/2011/ctrl.jar");
         h.write("tempterm/zk/2011/ctrl.jar_info", "1.0\n");
     },
     "FAIL", "line 2: 730 2011", "{W}tempterm/zk/2011/ctrl.jar", "a folder, not a file", Mode::SOGEI, true},
    {"AStagedJarWithoutItsInfo", [](const HostTree& h) { h.write("tempterm/zk/2011/ctrl.jar", "old"); }, "warn",
     "line 2: 730 2011", "{W}tempterm/zk/2011/ctrl.jar", "keeps this JAR", Mode::SOGEI, true},
    {"TemptermAFile",
     [](const HostTree& h) {
         qtest::removeAll(h.path("tempterm"));
         h.write("tempterm", "x");
     },
     "FAIL", "tempterm/ writable", "{W}tempterm", "not a folder", Mode::SOGEI, true},
    {"TemptermADanglingLink",
     [](const HostTree& h) {
         qtest::removeAll(h.path("tempterm"));
         ASSERT_EQ(symlink("gone", h.path("tempterm").c_str()), 0);
     },
     "FAIL", "tempterm/ writable", "{W}tempterm", "a symbolic link to gone, which does not exist", Mode::SOGEI, true},
    {"TheYearsStagingFolderAFile", [](const HostTree& h) { h.write("tempterm/zk/2011", "x"); }, "FAIL", "staging 2011",
     "{W}tempterm/zk/2011", "not a folder", Mode::SOGEI, true},
    {"AMissingGericoFolder", [](const HostTree& h) { qtest::removeAll(h.path("gerico")); }, "FAIL",
     "line 3: GERICO 2011", "{W}gerico/2011/", "missing", Mode::GERICO, true},
    {"AGericoFolderADanglingLink", [](const HostTree& h) { makeLink(h, "gerico/2011", "/nonexistent/gerico"); }, "FAIL",
     "line 3: GERICO 2011", "{W}gerico/2011/", "missing (a symbolic link to /nonexistent/gerico, which does not exist)",
     Mode::GERICO, true},
    {"ACarrierADanglingLink", [](const HostTree& h) { makeLink(h, "ozl/carrier-hat.sh", "../carriers/hat.sh"); },
     "FAIL", "carrier", "{W}ozl/carrier-hat.sh",
     "missing (a symbolic link to ../carriers/hat.sh, which does not exist)", Mode::UPDATE, true},
    {"ACarrierALinkThatCannotRun",
     [](const HostTree& h) {
         h.write("carriers/hat.sh", "#!/bin/sh\n");
         // Resolved from ozl/, the target is the script just written, which has no execute
         // permission. The detail shows the link's text as it stands, without the root.
         makeLink(h, "ozl/carrier-hat.sh", "../carriers/hat.sh");
     },
     "FAIL", "carrier", "{W}ozl/carrier-hat.sh", "not an executable file (a symbolic link to ../carriers/hat.sh)",
     Mode::UPDATE, true},
    {"AMissingCarrier", [](const HostTree& h) { qtest::removeAll(h.path("ozl")); }, "FAIL", "carrier",
     "{W}ozl/carrier-hat.sh", "missing", Mode::UPDATE, true},
    {"ACarrierThatCannotRun", [](const HostTree& h) { chmod(h.path("ozl/carrier-hat.sh").c_str(), 0644); }, "FAIL",
     "carrier", "{W}ozl/carrier-hat.sh", "not an executable file", Mode::UPDATE, true},
    {"AnUnsafeOnlineRecord",
     [](const HostTree& h) { h.write("zk/controlli_online.txt", "x|2011|T|http://h/|../../bin/quorvane|\n"); }, "warn",
     "online catalogue line 1", "{W}zk/controlli_online.txt", "unsafe", Mode::UPDATE, true},
    {"ADamagedOnlineRecord", [](const HostTree& h) { h.write("zk/controlli_online.txt", "x|2011|T|\n"); }, "warn",
     "online catalogue line 1", "{W}zk/controlli_online.txt", "3 fields", Mode::UPDATE, true},
    {"AnOnlineRecordWhoseAddressHoldsAControlCharacter",
     [](const HostTree& h) { h.write("zk/controlli_online.txt", "x|2011|T|http://h/\x01/|a.jar|\n"); }, "warn",
     "online catalogue line 1", "{W}zk/controlli_online.txt", "address", Mode::UPDATE, true},
    {"AnOnlineRecordWhoseAddressHoldsACharacterXmlForbids",
     [](const HostTree& h) { h.write("zk/controlli_online.txt", "x|2011|T|http://h/\xef\xbf\xbf/|a.jar|\n"); }, "warn",
     "online catalogue line 1", "{W}zk/controlli_online.txt", "U+FFFE or U+FFFF", Mode::UPDATE, true},
    {"AnOnlineLineTooLong",
     [](const HostTree& h) {
         h.write("zk/controlli_online.txt",
                 "x|ANNO|T|U|F|\n" + std::string(5000, 'x') + "|\nx|2011|Modello 730|http://h/|CTRL.JAR|\n");
     },
     "warn", "online catalogue line 2", "{W}zk/controlli_online.txt",
     "damaged (longer than 4095 characters): the update skips it", Mode::UPDATE, false},
    {"ANonAsciiPathUnderACLocale",
     [](const HostTree&) {},
     "FAIL",
     "locale",
     "{R}/",
     "character set is ANSI_X3.4-1968",
     Mode::SOGEI,
     true,
     "730",
     "2011",
     -1,
     "tr\xC3\xA8",
     {"LC_ALL=C"}},
    // Bytes the runtime's character set cannot carry, in the install path or in a catalogue
    // value that becomes a path: the runs fail, whatever the locale says it takes.
    {"AnInstallPathThatIsNotUtf8UnderAUtf8Locale",
     [](const HostTree&) {},
     "FAIL",
     "locale",
     "",
     "bytes that are not UTF-8 and the locale's character set is UTF-8",
     Mode::SOGEI,
     true,
     "730",
     "2011",
     -1,
     "bad\xff\xfe",
     {"LC_ALL=C.UTF-8"}},
    {"AnInstallPathThatIsNotUtf8UnderAUtf8LocaleForGerico",
     [](const HostTree&) {},
     "FAIL",
     "locale",
     "",
     "give its folders UTF-8 (or ASCII) names",
     Mode::GERICO,
     true,
     "730",
     "2011",
     -1,
     "bad\xff\xfe",
     {"LC_ALL=C.UTF-8"}},
    {"AClassPathEntryThatIsNotUtf8",
     [](const HostTree& h) {
         // The byte E8 opens a three-byte sequence in UTF-8, and the dot after it cannot continue
         // one, so the name is not valid UTF-8.
         h.write("zk/controlli.txt",
                 qtest::catalogue({hostcheck::checkRecord().classPath("%vob%\\caf\xe8.jar;%vob%\\ctrllib.jar"),
                                   qtest::gericoRecord()}));
         // The JAR and its _info are installed under that very name, so no file is missing and the
         // bytes of the name are the one fault.
         h.write("zk/2011/caf\xe8.jar", h.read("zk/2011/ctrl.jar"));
         h.write("zk/2011/caf\xe8.jar_info", "1.0\n");
     },
     "FAIL", "line 2: 730 2011", "", "bytes that are not UTF-8 that the runtime's character set UTF-8 cannot carry",
     Mode::SOGEI, true},
    {"TheExecutableThroughALink",
     [](const HostTree& h) {
         h.makeDirs("usr/bin");
         // The link leads to the real launcher, but the tree is sought from the folder of the
         // link, here usr/, where nothing is installed. So the executable's own line is "ok" while
         // the check exits 1 and the run fails.
         ASSERT_EQ(symlink(h.binary().c_str(), h.path("usr/bin/quorvane").c_str()), 0);
     },
     "ok",
     "executable",
     "{R}/usr/bin/quorvane",
     "the link's folder decides the tree, {R}/usr/",
     Mode::SOGEI,
     true,
     "730",
     "2011",
     1,
     "",
     {},
     "usr/bin/quorvane"},
};

class HostCheckBroken : public testing::TestWithParam<BrokenTree>
{
};

// Whether the run of the mode succeeded, from the files it leaves.
bool runSucceeds(const HostTree& host, const BrokenTree& c)
{
    qtest::RunOptions options;
    options.env = c.env;
    // A run that blocks is a failed run too; the debug log is off, so nothing stays in /tmp.
    options.prefix = {"/usr/bin/timeout", "-s", "KILL", "15"};
    // The row's launcher path counts here as well, so the run is started by the same path as the
    // check was.
    const std::string launcher = c.launcher.empty() ? host.binary() : host.path(c.launcher);
    options.program = launcher;
    switch (c.mode) {
    case Mode::SOGEI:
        host.write("in/a.tel", "body\n");
        host.runAs(launcher, {host.path("in/a.tel"), c.code, c.year, "x"}, options);
        // Success needs both signs: the result file is there and no log stands beside the input. A
        // run killed by the time limit leaves no result and so counts as failed.
        return host.has("in/a.wri") && !host.has("in/a.tel.log");
    case Mode::GERICO:
        host.write("st/studio07.xml", "data\n");
        host.runAs(launcher, {host.path("st/studio07.xml"), "GERICO", c.year, "x"}, options);
        return host.has("st/esito07.txt") && !host.has("st/studio07.xml.log");
    default:
        host.makeDirs("out");
        host.runAs(launcher, {"--UPDATE", host.path("out/upd.txt")}, options);
        // The existence test comes first so that an update that wrote no report gives false and
        // the file is not read.
        return host.has("out/upd.txt") && qtest::contains(host.read("out/upd.txt"), "Il controllo Sogei risulta");
    }
}

// The order matters: the tree is made healthy, broken, recorded and checked, then compared with
// the record, and the real run comes last because it writes its own input and results into the
// tree.
TEST_P(HostCheckBroken, GivesItsOwnLineAndTheRunAgrees)
{
    const BrokenTree& c = GetParam();
    HostTree host(c.folder);
    healthy(host);
    // Without the debug log, no run leaves a log behind when the time limit ends it.
    qtest::removeAll(host.binary() + ".dbg");
    c.breakIt(host);
    const std::string before = snapshot(host.root());
    qtest::RunOptions options;
    options.env = c.env;
    options.prefix = {"/usr/bin/timeout", "-s", "KILL", "30"};
    options.cwd = host.root();
    options.program = c.launcher.empty() ? host.binary() : host.path(c.launcher);
    Check result;
    result.result = qtest::runProcess({options.program, "--check"}, options);
    result.lines = qtest::splitLines(result.result.out);
    // An empty line means that no such finding was given. The test stops there and prints the
    // whole report, since the searches below would have nothing to look in.
    const std::string line = findingLine(result, c.verdict, c.check);
    ASSERT_NE(line, "") << result.result.out;
    const auto filled = [&](const std::string& text) {
        // The working path ends in a slash and the root does not, which is why the table writes
        // {W}zk/ but {R}/jdk17.
        return qtest::fill(qtest::fill(text, "{W}", host.workPath()), "{R}", host.root());
    };
    // The two spaces before the path tie the match to the start of a column, so a longer path that
    // merely ends in the same text does not pass. A row with an empty path asks for no more than
    // the two spaces.
    EXPECT_NE(line.find("  " + filled(c.path)), std::string::npos) << line;
    EXPECT_NE(line.find(filled(c.detail)), std::string::npos) << line;
    // For example, a "warn" row without an override expects 0, a "FAIL" row 1, and the linked
    // executable its own 1 in spite of "ok".
    EXPECT_EQ(result.result.exitCode, c.exitCode >= 0                    ? c.exitCode
                                      : std::string(c.verdict) == "FAIL" ? 1
                                                                         : 0)
        << result.result.out;
    // Compared inside EXPECT_TRUE, so a failure prints the short message and not two listings of
    // the tree. It has to stand before the run, which changes the tree.
    EXPECT_TRUE(snapshot(host.root()) == before) << "the check changed the tree";
    EXPECT_EQ(runSucceeds(host, c), !c.runFails) << "the real run does not do what the check says";
}

// The row's name becomes the last part of the test's name, as in
// Trees/HostCheckBroken.GivesItsOwnLineAndTheRunAgrees/MissingCatalogue. GoogleTest wants these
// names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, HostCheckBroken, testing::ValuesIn(BROKEN_TREES),
                         [](const testing::TestParamInfo<BrokenTree>& tree) { return std::string(tree.param.name); });

} // namespace
