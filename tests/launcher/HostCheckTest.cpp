// `quorvane --check` on healthy and broken host trees: one line per finding with its
// verdict and path, the same findings as JSON, and nothing in the tree changed.
#include "HostTree.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|%vob%\\ctrl.jar;%vob%\\ctrllib.jar|-mode full|INTERNI|17|X|dgn.tmp|\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";

// A tree that would work: every finding is ok.
void healthy(const HostTree& host)
{
    // Later steps add to or overwrite what prepare lays down, so it comes first. The tests then
    // break single things on top of this tree, which is why anything added here must leave the
    // findings ok.
    host.prepare(CATALOGUE);
    host.installGerico("2011");
    host.makeDirs("tempterm");
    // A carrier that answers every request with 200, as a working one does.
    host.write("ozl/carrier-hat.sh",
               "#!/bin/sh\nprintf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n");
    // The check wants the carrier to be an executable file. The case ACarrierThatCannotRun takes
    // these bits away again and expects a FAIL.
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    // The first row is a header and the second the one record, with five fields.
    // AHealthyTreeIsAllOkAndStaysAsItWas counts on exactly one, since it expects "1 download".
    host.write("zk/controlli_online.txt", "x|ANNO|T|U|F|\nx|2011|Modello 730|http://h/|CTRL.JAR|\n");
}

// Every entry of the tree with its mode, size and modification time (of folders too: a
// folder's time changes when a file is made or removed in it), and a digest of every file.
std::string snapshot(const std::string& root)
{
    // The word after the script becomes $0 in sh -c, which passes the root without quoting it into
    // the script. Sorting is needed because find lists entries in folder order, which may differ
    // between two calls. The digests catch a rewrite that keeps size and time, and are limited to
    // regular files because reading a FIFO without a writer would block. Access times are left
    // out, so merely reading a file does not count as a change.
    const qtest::RunResult listed = qtest::runProcess(
        {"/bin/sh", "-c",
         "cd \"$0\" && find . -printf '%p %M %s %T@\\n' | sort && find . -type f -exec sha256sum {} + | sort", root});
    return listed.out;
}

// One run of the check: the raw result for exit code and error output, and its standard output cut
// into lines for findingLine.
struct Check
{
    qtest::RunResult result;
    std::vector<std::string> lines;
};

// Starts the host's own launcher with --check, followed by the extra words. The options are taken
// by value because the working folder is filled in here, and the caller may reuse the same options
// for a later run.
Check check(const HostTree& host, const std::vector<std::string>& extra = {}, qtest::RunOptions options = {})
{
    std::vector<std::string> argv{host.binary(), "--check"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // A folder chosen by the caller stays. Otherwise the check starts in the tree's root.
    if (options.cwd.empty()) options.cwd = host.root();
    Check c;
    c.result = qtest::runProcess(argv, options);
    c.lines = qtest::splitLines(c.result.out);
    // The debug log is named after the process id, so it can be removed once the process has ended
    // and its output is held in c.
    qtest::removeAll("/tmp/quorvane-" + std::to_string(c.result.pid) + ".log");
    return c;
}

// The line whose verdict and check are these, or "".
std::string findingLine(const Check& c, const std::string& verdict, const std::string& what)
{
    for (const std::string& line : c.lines) {
        if (line.rfind(verdict + " ", 0) == 0 && line.find("  " + what + " ") != std::string::npos) return line;
        // This is for a name that ends the line, with no space behind it. In "ok    carrier", 13
        // characters long, the two spaces and the name must begin at 13 - 7 - 2 = 4, and that is
        // where find meets them.
        if (line.rfind(verdict + " ", 0) == 0 && line.find("  " + what) == line.size() - what.size() - 2) return line;
    }
    // An empty line makes a later find give npos. Tests that expect npos therefore pass on a
    // missing finding too, and need a positive test of the same line beside them.
    return "";
}

TEST(HostCheck, AHealthyTreeIsAllOkAndStaysAsItWas)
{
    HostTree host;
    healthy(host);
    // Taken after the tree is complete and before the check, so that a difference can come only
    // from the check.
    const std::string before = snapshot(host.root());
    const Check c = check(host);
    EXPECT_EQ(c.result.exitCode, 0) << c.result.out;
    // This stops the test here when nothing was printed, because lines[0] and lines.back() below
    // need at least one line.
    ASSERT_FALSE(c.lines.empty());
    // The first line names the user judged for; root is warned that the runs' user may see more.
    const bool root = geteuid() == 0;
    // The verdict is padded to four characters and followed by two spaces, hence the different
    // gaps. rfind with position 0 tests for a prefix.
    EXPECT_EQ(c.lines[0].rfind(root ? "warn  user" : "ok    user", 0), 0u) << c.lines[0];
    // The loop leaves out the first line, tested above, and the last, which is the count and no
    // finding.
    for (size_t i = 1; i + 1 < c.lines.size(); ++i) EXPECT_EQ(c.lines[i].rfind("ok  ", 0), 0u) << c.lines[i];
    // The last line counts the findings and is none itself. With 12 lines there are 11 findings:
    // 11 ok for an ordinary user, or 10 ok and 1 warn for root, whose first line is the warning.
    EXPECT_EQ(c.lines.back(),
              std::to_string(c.lines.size() - (root ? 2 : 1)) + " ok, " + (root ? "1" : "0") + " warn, 0 FAIL");
    EXPECT_NE(findingLine(c, "ok", "Java 17"), "") << c.result.out;
    EXPECT_NE(findingLine(c, "ok", "latest year"), "");
    EXPECT_NE(findingLine(c, "ok", "line 2: 730 2011"), "");
    EXPECT_NE(findingLine(c, "ok", "line 3: GERICO 2011"), "");
    // Comparing inside EXPECT_TRUE keeps a failure to this message, where EXPECT_EQ would print
    // both listings in full.
    EXPECT_TRUE(snapshot(host.root()) == before) << "the check changed the tree";
    EXPECT_FALSE(host.has("tempterm/zk")) << "nothing was staged";
    // "1 download" is also the beginning of "1 downloads", so the next line rules the plural out.
    // This line in turn proves that the finding exists, without which the next would pass on an
    // empty string.
    EXPECT_NE(findingLine(c, "ok", "online catalogue").find("  1 download"), std::string::npos) << c.result.out;
    EXPECT_EQ(findingLine(c, "ok", "online catalogue").find("downloads"), std::string::npos) << c.result.out;
    EXPECT_NE(findingLine(c, "ok", "catalogue").find("  2 records"), std::string::npos) << c.result.out;

    // Without tempterm/, whether the first run can make it is asked without making anything.
    qtest::removeAll(host.path("tempterm"));
    // Removing tempterm/ changed the root folder itself, so the earlier snapshot no longer serves.
    const std::string withoutTempterm = snapshot(host.root());
    const Check missing = check(host);
    EXPECT_NE(findingLine(missing, "ok", "tempterm/ writable").find("missing: the first run makes it"),
              std::string::npos)
        << missing.result.out;
    EXPECT_TRUE(snapshot(host.root()) == withoutTempterm) << "the check changed the working path";
}

TEST(HostCheck, CountsAreSaidInTheirOwnNumber)
{
    HostTree host;
    healthy(host);
    host.write("zk/controlli.txt", "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||"
                                   "INTERNI|17|||\n999|2011|too few|\n");
    const Check c = check(host);
    EXPECT_NE(findingLine(c, "ok", "catalogue").find("  1 record, 1 damaged line"), std::string::npos) << c.result.out;
    EXPECT_NE(findingLine(c, "warn", "catalogue line 2").find("damaged (3 fields, a record has 11)"), std::string::npos)
        << c.result.out;
    // Three fields and then four are tried because the healthy online record has five: four is the
    // nearest count that must still be called damaged.
    host.write("zk/controlli_online.txt", "x|2011|T|\n");
    EXPECT_NE(findingLine(check(host), "warn", "online catalogue line 1").find("damaged (3 fields"), std::string::npos);
    host.write("zk/controlli_online.txt", "x|2011|T|u|\n");
    EXPECT_NE(findingLine(check(host), "warn", "online catalogue line 1").find("damaged (4 fields"), std::string::npos);
}

// No catalogue value or path reaches the terminal raw: a code holding a carriage return and
// an escape sequence cannot redraw a FAIL line as an ok one. The JSON keeps the bytes.
TEST(HostCheck, ControlBytesAndBrokenUtf8AreShownEscaped)
{
    HostTree host;
    healthy(host);
    host.write("zk/controlli.txt", std::string(CATALOGUE)
                                       + "X\r\x1b[2Kok|2011|T\x1b]0;t\x07|D|W|ctrl\xff.jar;caf\xC3\xA8.jar;\xEF\xBB\xBF"
                                         "bom.jar||INTERNI|17|||\n");
    const Check c = check(host);
    EXPECT_EQ(c.result.out.find_first_of("\r\x1b\x07\xff"), std::string::npos) << c.result.out;
    EXPECT_NE(findingLine(c, "FAIL", "line 4: X\\x0d\\x1b[2Kok 2011"), "") << c.result.out;
    EXPECT_TRUE(qtest::contains(c.result.out, host.workPath() + "zk/2011/ctrl\\xff.jar")) << c.result.out;
    EXPECT_TRUE(qtest::contains(c.result.out, host.workPath() + "zk/2011/caf\xC3\xA8.jar")) << "valid UTF-8 stays";
    // The byte-order mark is valid UTF-8 but cannot be seen, so it is expected in escaped form,
    // unlike the accented letter above.
    EXPECT_TRUE(qtest::contains(c.result.out, host.workPath() + "zk/2011/\\xef\\xbb\\xbfbom.jar")) << c.result.out;

    const Check json = check(host, {"--json"});
    host.write("check.json", json.result.out);
    // The doubled backslashes reach Python as single ones, so it compares with the real carriage
    // return and escape characters and not with their escaped spelling. The lone byte FF, which is
    // no UTF-8, comes back from the JSON as the character U+00FF.
    const qtest::RunResult parsed = qtest::runProcess(
        {"/usr/bin/python3", "-c",
         "import json, sys\n"
         "found = [f for f in json.load(open(sys.argv[1], encoding='utf-8')) if f['check'].startswith('line 4: ')]\n"
         "assert found and found[0]['check'] == 'line 4: X\\r\\x1b[2Kok 2011', found\n"
         "assert any(f['path'].endswith('ctrl\\xff.jar') for f in found), found\n",
         host.path("check.json")});
    EXPECT_EQ(parsed.exitCode, 0) << parsed.err << json.result.out;
}

// The mode that meets a finding's fault for real, run once after the check: the check and
// the runs must agree.
enum class Mode { SOGEI, GERICO, UPDATE };

// The rows of BROKEN_TREES fill this by position, so a new field belongs at the end and needs a
// default. Otherwise the existing rows would shift or stop compiling. The verdict and the result
// of the run are given apart because they need not go together: a warn can stand beside a run that
// fails.
struct BrokenTree
{
    const char* name; // the test's name
    // Called on a tree that healthy() has finished and before the first snapshot, so its changes
    // do not count as changes made by the check.
    std::function<void(const HostTree&)> breakIt;
    const char* verdict;
    std::string check;
    std::string path;   // below the host root: "{W}" the working path, "{R}" the root
    std::string detail; // a part of the finding's detail, or ""
    Mode mode;
    // Compared with runSucceeds after the check. It is true also for some warnings, such as a
    // staged JAR without its info, and for the one ok row.
    bool runFails; // what that run does
    // Used by the SOGEI run alone. The GERICO run passes its own fixed word and takes just the
    // year from here, and the update takes neither.
    std::string code = "730";
    std::string year = "2011";
    int exitCode = -1;                 // of the check: 1 for a FAIL, 0 otherwise, unless given
    std::string folder = {};           // the tree's own folder name, "" for any
    std::vector<std::string> env = {}; // for the check and the run
    std::string launcher = {};         // the path the launcher is started by, below the root
};

// googletest prints a parameter through this operator. Without it a failing case would be shown as
// a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const BrokenTree& c)
{
    return out << c.name;
}

// Puts a NUL byte beside each byte, which gives right UTF-16 for ASCII text such as CATALOGUE, but
// not for UTF-8 letters of several bytes. "7" becomes 00 37 in big-endian order and 37 00 in
// little-endian. No byte-order mark is written, so the caller adds FF FE where a case wants one.
std::string utf16(const std::string& text, bool bigEndian)
{
    std::string out;
    // The NUL is built with a count because the literal "\0" would be taken as an empty string and
    // add nothing.
    for (const char c : text) out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return out;
}

// The healthy catalogue's records, from the 730 record on.
std::string recordsOnly()
{
    // With the header gone, a byte-order mark put in front touches the code 730 itself. That is
    // what makes the 730 run of CatalogueInUtf8WithAMark fail although the check only warns.
    const std::string all = CATALOGUE;
    return all.substr(all.find('\n') + 1);
}

// A record of a later year than the rest, appended to CATALOGUE to make 2012 the latest year while
// its folder under zk/ is missing.
const char* const YEAR_2012 =
    "730|2012|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|%vob%\\ctrl.jar;%vob%\\ctrllib.jar|"
    "-mode full|INTERNI|17|X|dgn.tmp|\n";
// A whole catalogue of one record without a header. It asks for Java 9, which the healthy tree
// does not have, so the finding depends on whether the default Java is there.
const char* const JAVA_9 =
    "730|2011|T|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar|-mode full|INTERNI|9|X||\n";

// Opening a FIFO for reading waits until somebody writes, so a launcher that opens one without
// looking at its type would hang. The old entry has to go first, since mkfifo fails on a name in
// use. ASSERT_EQ leaves this helper but not the test that called it.
void makeFifo(const HostTree& h, const std::string& relative)
{
    qtest::removeAll(h.path(relative));
    ASSERT_EQ(mkfifo(h.path(relative).c_str(), 0644), 0);
}

// Whatever holds the name is removed first, because a folder cannot be made where a file stands.
void makeFolder(const HostTree& h, const std::string& relative)
{
    qtest::removeAll(h.path(relative));
    h.makeDirs(relative);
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
         // Put behind zk/, this year would climb out of the tree: from zk/9, three steps up lead
         // to the folder that holds the working folder, and x would be sought there.
         h.write("zk/controlli.txt",
                 std::string(CATALOGUE)
                     + "730|9/../../../x|M|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||"
                       "INTERNI|17|||\n");
     },
     "warn", "catalogue line 4", "{W}zk/controlli.txt", "its year or Java version names another folder", Mode::SOGEI,
     false, "730", "2009"},
    {"AJavaVersionThatNamesAnotherFolder",
     [](const HostTree& h) {
         // The version is a folder below java/linux/, so four steps up end two folders above the
         // working folder. The record must be reported rather than have its Java looked for there.
         h.write("zk/controlli.txt", std::string(CATALOGUE)
                                         + "730|2012|M|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||"
                                           "INTERNI|../../../../bin|||\n");
         // Without the control of 2012, the failure of the 2012 run could come from a missing
         // folder and would say nothing about the Java version.
         h.installControl("2012");
     },
     "warn", "catalogue line 4", "{W}zk/controlli.txt", "its year or Java version names another folder", Mode::SOGEI,
     true, "730", "2012"},
    {"ALineTooLong",
     [](const HostTree& h) {
         // The long line has 5001 characters before its newline, well above 4095. Record 731
         // stands behind it and is the one the run asks for, so the row shows that what follows
         // such a line is not reached.
         h.write("zk/controlli.txt",
                 std::string(CATALOGUE) + std::string(5000, 'x') + "|\n"
                     + "731|2011|M|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n");
     },
     "FAIL", "catalogue line 4", "{W}zk/controlli.txt", "longer than 4095", Mode::SOGEI, true, "731"},
    {"ADuplicateRecord",
     [](const HostTree& h) {
         h.write("zk/controlli.txt", std::string(CATALOGUE) + "730|2011|Again|D|W|ctrl.jar||interni|17|||\n");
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
    {"TheLatestYearsFolderMissing",
     [](const HostTree& h) { h.write("zk/controlli.txt", std::string(CATALOGUE) + YEAR_2012); }, "FAIL", "latest year",
     "{W}zk/2012/", "2012 is the year the restore uses, and its folder is missing", Mode::SOGEI, true, "730", "2012"},
    {"JavaMissing", [](const HostTree& h) { h.write("zk/controlli.txt", JAVA_9); }, "FAIL", "Java 9",
     "{W}java/linux/9/bin/java", "missing", Mode::SOGEI, true},
    {"JavaMissingTheDefaultThere",
     [](const HostTree& h) {
         // The default Java has to be present for this row. Without it the same catalogue gives
         // the FAIL of JavaMissing.
         h.linkJava("1.6.0_20");
         h.write("zk/controlli.txt", JAVA_9);
     },
     "warn", "Java 9", "{W}java/linux/1.6.0_20/bin/java", "the runs take the default", Mode::SOGEI, false},
    {"JavaNotExecutable",
     [](const HostTree& h) {
         // If the entry is a link, writing without removing it would change the file it points to.
         // The new script is left without execute permission, which is the fault wanted here.
         qtest::removeAll(h.path("java/linux/17/bin/java"));
         h.write("java/linux/17/bin/java", "#!/bin/sh\n");
     },
     "FAIL", "Java 17", "{W}java/linux/17/bin/java", "not an executable file", Mode::SOGEI, true},
    {"JavaThatDoesNotAnswer",
     [](const HostTree& h) {
         // Unlike the row before, this Java may be executed and fails by its exit status 3. It
         // gets past the test of the file and is caught only by asking for its version.
         qtest::removeAll(h.path("java/linux/17/bin/java"));
         h.write("java/linux/17/bin/java", "#!/bin/sh\nexit 3\n");
         chmod(h.path("java/linux/17/bin/java").c_str(), 0755);
     },
     "FAIL", "Java 17", "{W}java/linux/17/bin/java", "java -version failed", Mode::SOGEI, true},
    {"AMissingJar", [](const HostTree& h) { qtest::removeAll(h.path("zk/2011/ctrllib.jar")); }, "FAIL",
     "line 2: 730 2011", "{W}zk/2011/ctrllib.jar", "missing", Mode::SOGEI, true},
    {"AJarThatIsAFolder", [](const HostTree& h) { makeFolder(h, "zk/2011/ctrl.jar"); }, "FAIL", "line 2: 730 2011",
     "{W}zk/2011/ctrl.jar", "a folder, not a file", Mode::SOGEI, true},
    {"AJarThatIsAFifo", [](const HostTree& h) { makeFifo(h, "zk/2011/ctrl.jar"); }, "FAIL", "line 2: 730 2011",
     "{W}zk/2011/ctrl.jar", "a FIFO, not a file", Mode::SOGEI, true},
    {"AMissingInfo", [](const HostTree& h) { qtest::removeAll(h.path("zk/2011/ctrl.jar_info")); }, "FAIL",
     "line 2: 730 2011", "{W}zk/2011/ctrl.jar_info", "missing", Mode::SOGEI, true},
    {"AnInfoThatIsAFolder", [](const HostTree& h) { makeFolder(h, "zk/2011/ctrl.jar_info"); }, "FAIL",
     "line 2: 730 2011", "{W}zk/2011/ctrl.jar_info", "a folder, not a file", Mode::SOGEI, true},
    {"AnInfoThatIsAFifo", [](const HostTree& h) { makeFifo(h, "zk/2011/ctrl.jar_info"); }, "FAIL", "line 2: 730 2011",
     "{W}zk/2011/ctrl.jar_info", "a FIFO, not a file", Mode::SOGEI, true},
    {"AnOlderStagedCopy",
     [](const HostTree& h) {
         // The staged info says 0.9 and the installed one 1.0, hence "older". It is only a warning
         // because the run is still expected to succeed.
         h.write("tempterm/zk/2011/ctrl.jar", "old");
         h.write("tempterm/zk/2011/ctrl.jar_info", "0.9\n");
     },
     "warn", "line 2: 730 2011", "{W}tempterm/zk/2011/ctrl.jar", "older than the installed 1.0", Mode::SOGEI, false},
    // The staging copies over a staged JAR that is no regular file; a folder there fails that copy.
    {"AStagedJarThatIsAFifo",
     [](const HostTree& h) {
         // mkfifo makes no parent folders, so they are made before it.
         h.makeDirs("tempterm/zk/2011");
         makeFifo(h, "tempterm/zk/2011/ctrl.jar");
         // The staged version equals the installed 1.0, so comparing versions would find nothing
         // to copy. The finding has to come from the type of the entry.
         h.write("tempterm/zk/2011/ctrl.jar_info", "1.0\n");
     },
     "warn", "line 2: 730 2011", "{W}tempterm/zk/2011/ctrl.jar", "not a regular file", Mode::SOGEI, false},
    {"AStagedJarThatIsAFolder",
     [](const HostTree& h) {
         // The info again says 1.0, so the folder is the only fault. Unlike the FIFO, it fails the
         // run, and the verdict is FAIL.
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
         // The link's target is relative and is looked for beside the link, where nothing is
         // called "gone". Something does stand at tempterm, so this is not the missing folder that
         // a first run can make.
         qtest::removeAll(h.path("tempterm"));
         ASSERT_EQ(symlink("gone", h.path("tempterm").c_str()), 0);
     },
     "FAIL", "tempterm/ writable", "{W}tempterm", "a symbolic link to nothing", Mode::SOGEI, true},
    {"TheYearsStagingFolderAFile", [](const HostTree& h) { h.write("tempterm/zk/2011", "x"); }, "FAIL", "staging 2011",
     "{W}tempterm/zk/2011", "not a folder", Mode::SOGEI, true},
    {"AMissingGericoFolder", [](const HostTree& h) { qtest::removeAll(h.path("gerico")); }, "FAIL",
     "line 3: GERICO 2011", "{W}gerico/2011/", "missing", Mode::GERICO, true},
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
    {"TheExecutableThroughALink",
     [](const HostTree& h) {
         h.makeDirs("usr/bin");
         // Started through this link, the launcher takes {R}/usr/ as its tree, where the host's
         // catalogue is not. Its finding on the executable is ok while other findings fail, so the
         // row has to give exit code 1 itself.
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
    // The run gets the same environment as the check. A locale fault, for example, would otherwise
    // be seen by one of them only.
    options.env = c.env;
    // A run that blocks is a failed run too; the debug log is off, so nothing stays in /tmp.
    options.prefix = {"/usr/bin/timeout", "-s", "KILL", "15"};
    // A row may start the launcher through another path. The run has to use the one the check
    // used, because that path decides which tree is taken.
    const std::string launcher = c.launcher.empty() ? host.binary() : host.path(c.launcher);
    options.program = launcher;
    switch (c.mode) {
    case Mode::SOGEI:
        // The exit code is not looked at in any mode. Success here means that in/a.wri was made
        // and the error log in/a.tel.log was not. That holds because the host is new for each case
        // and nothing is left from an earlier run.
        host.write("in/a.tel", "body\n");
        host.runAs(launcher, {host.path("in/a.tel"), c.code, c.year, "x"}, options);
        return host.has("in/a.wri") && !host.has("in/a.tel.log");
    case Mode::GERICO:
        // The number in the input's name returns in the result's: studio07.xml gives esito07.txt.
        host.write("st/studio07.xml", "data\n");
        host.runAs(launcher, {host.path("st/studio07.xml"), "GERICO", c.year, "x"}, options);
        return host.has("st/esito07.txt") && !host.has("st/studio07.xml.log");
    default:
        // The update's result goes into out/, which the tree does not have yet. A result file
        // alone is not enough for success, since it must also contain the sentence tested below.
        host.makeDirs("out");
        host.runAs(launcher, {"--UPDATE", host.path("out/upd.txt")}, options);
        return host.has("out/upd.txt") && qtest::contains(host.read("out/upd.txt"), "Il controllo Sogei risulta");
    }
}

TEST_P(HostCheckBroken, GivesItsOwnLineAndTheRunAgrees)
{
    // The order of this test matters: the tree is made whole, broken, recorded, checked and
    // compared, and only then used for a real run, because that run writes into it.
    const BrokenTree& c = GetParam();
    HostTree host(c.folder);
    healthy(host);
    // Without the debug log, no run leaves a log behind when the time limit ends it.
    qtest::removeAll(host.binary() + ".dbg");
    c.breakIt(host);
    // Taken after the breakage, so that the comparison below shows only what the check did.
    const std::string before = snapshot(host.root());
    qtest::RunOptions options;
    options.env = c.env;
    // KILL cannot be caught or ignored, so a check that hangs on a FIFO ends after 30 seconds and
    // shows up as a failed expectation instead of a test run that stands still.
    options.prefix = {"/usr/bin/timeout", "-s", "KILL", "30"};
    options.cwd = host.root();
    options.program = c.launcher.empty() ? host.binary() : host.path(c.launcher);
    Check result;
    // The helper check() always starts host.binary(), while a row may name another path, so the
    // process is started here. With the debug log off there is no log to remove afterwards.
    result.result = qtest::runProcess({options.program, "--check"}, options);
    result.lines = qtest::splitLines(result.result.out);
    const std::string line = findingLine(result, c.verdict, c.check);
    // The test stops here if the line is missing, since the whole output says more than the
    // failures that would follow.
    ASSERT_NE(line, "") << result.result.out;
    // Fills both marks, in the detail as well as in the path, because the root's name differs from
    // tree to tree. An empty detail stays empty and is found in any line.
    const auto filled = [&](const std::string& text) {
        return qtest::fill(qtest::fill(text, "{W}", host.workPath()), "{R}", host.root());
    };
    EXPECT_NE(line.find("  " + filled(c.path)), std::string::npos) << line;
    EXPECT_NE(line.find(filled(c.detail)), std::string::npos) << line;
    // A code given by the row comes first, then 1 for a FAIL and 0 for the rest. DamagedLine, a
    // warn, expects 0, and TheExecutableThroughALink expects its own 1 although its verdict is ok.
    EXPECT_EQ(result.result.exitCode, c.exitCode >= 0                    ? c.exitCode
                                      : std::string(c.verdict) == "FAIL" ? 1
                                                                         : 0)
        << result.result.out;
    EXPECT_TRUE(snapshot(host.root()) == before) << "the check changed the tree";
    // This has to stay behind the snapshot comparison, as the run stages files and writes results.
    EXPECT_EQ(runSucceeds(host, c), !c.runFails) << "the real run does not do what the check says";
}

// googletest takes the names as parts of test names, so each must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, HostCheckBroken, testing::ValuesIn(BROKEN_TREES),
                         [](const testing::TestParamInfo<BrokenTree>& tree) { return std::string(tree.param.name); });

// The runs write only in tempterm/zk/{year}/: a tempterm/ that cannot be written fails the
// years whose staging folder is not there yet, and no other.
TEST(HostCheck, AnUnwritableTemptermFailsOnlyTheYearsThatNeedANewFolder)
{
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    HostTree host;
    healthy(host);
    qtest::removeAll(host.binary() + ".dbg");
    chmod(host.path("tempterm").c_str(), 0555);
    qtest::RunOptions options;
    // Root normally passes over permission bits. With these two capabilities out of the bounding
    // set, the started program cannot have them, so the mode 0555 binds although the user id is
    // still 0.
    options.prefix = {"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
    const Check c = check(host, {}, options);
    // tempterm/ alone gives just a warning, as a year already staged can still run. The FAIL comes
    // with the year that needs a new folder in it.
    EXPECT_NE(findingLine(c, "warn", "tempterm/ writable").find(host.workPath() + "tempterm"), std::string::npos)
        << c.result.out;
    const std::string line = findingLine(c, "FAIL", "staging 2011");
    EXPECT_NE(line.find("  " + host.workPath() + "tempterm "), std::string::npos) << c.result.out;
    EXPECT_NE(line.find("cannot be written (Permission denied): the runs of 2011 stage"), std::string::npos) << line;
    EXPECT_EQ(c.result.exitCode, 1);
    // Whether the folder can be written must be found out without trying, so nothing may have been
    // left in it.
    EXPECT_TRUE(qtest::listDir(host.path("tempterm")).empty());

    // With the year's staging folder there, the runs of that year work and the check agrees.
    chmod(host.path("tempterm").c_str(), 0755);
    host.makeDirs("tempterm/zk/2011");
    chmod(host.path("tempterm").c_str(), 0555);
    const Check staged = check(host, {}, options);
    EXPECT_NE(findingLine(staged, "warn", "tempterm/ writable"), "") << staged.result.out;
    // The space behind FAIL matters: the count line ends in "0 FAIL" with nothing after it and
    // must not be taken for a finding.
    EXPECT_EQ(staged.result.out.find("FAIL "), std::string::npos) << staged.result.out;
    EXPECT_EQ(staged.result.exitCode, 0);
    host.write("in/a.tel", "body\n");
    // The same options take the capabilities from this run too, so it meets the same closed
    // tempterm/ as the check.
    host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
    chmod(host.path("tempterm").c_str(), 0755);
    EXPECT_TRUE(host.has("in/a.wri"));
    EXPECT_FALSE(host.has("in/a.tel.log"));
}

TEST(HostCheck, AReadOnlyTemptermFails)
{
    QTEST_NEEDS_ROOT("a read-only bind mount in a private mount namespace");
    HostTree host;
    healthy(host);
    qtest::RunOptions options;
    // A folder has to be a mount point before it can be remounted read-only, so it is first bound
    // onto itself. The private namespace keeps both mounts from the rest of the system, and they
    // vanish with it. "sh" is $0 and the folder $1. After the shift, "$@" is the launcher's
    // command line, which exec puts in the shell's place.
    options.prefix = {"/usr/bin/unshare",
                      "-m",
                      "--propagation",
                      "private",
                      "/bin/sh",
                      "-c",
                      "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" && shift && exec \"$@\"",
                      "sh",
                      host.path("tempterm")};
    const std::string before = snapshot(host.root());
    const Check c = check(host, {}, options);
    // The first letter is left out so that the system's message matches with a capital or a small
    // R.
    EXPECT_NE(findingLine(c, "warn", "tempterm/ writable").find("ead-only file system"), std::string::npos)
        << c.result.out << c.result.err;
    const std::string line = findingLine(c, "FAIL", "staging 2011");
    EXPECT_NE(line.find(host.workPath() + "tempterm"), std::string::npos) << c.result.out;
    EXPECT_NE(line.find("ead-only file system"), std::string::npos) << line;
    EXPECT_EQ(c.result.exitCode, 1);
    EXPECT_TRUE(snapshot(host.root()) == before);
}

// The Debian package's /usr/bin/quorvane, run as installed (by its path or found through
// PATH), checks /usr/ and says so; linked from a host's bin/, it checks the host's tree.
TEST(HostCheck, ThePackagedLauncherSaysWhichTreeItChecks)
{
    QTEST_NEEDS_ROOT("/usr/bin/quorvane appears in a private mount namespace");
    HostTree host;
    healthy(host);
    qtest::removeAll(host.binary());
    // The target needs to exist only inside the private namespace, where the launcher appears
    // under /usr/bin. Making a symbolic link does not ask for its target.
    ASSERT_EQ(symlink("/usr/bin/quorvane", host.binary().c_str()), 0);
    struct Case
    {
        const char* what;
        std::string program; // what is run
        std::string argv0;
        bool packaged;
        std::string workPath;
    };
    // The program started and the name it is told are given apart because a call through PATH has
    // a bare argv[0]. In the two packaged cases the expected path keeps its "..", as the launcher
    // prints it from bin/ without shortening it.
    const Case cases[] = {
        {"by its path", "/usr/bin/quorvane", "/usr/bin/quorvane", true, "/usr/bin/../"},
        {"through PATH", "/usr/bin/quorvane", "quorvane", true, "/usr/bin/../"},
        {"through the host's link", host.binary(), host.binary(), false, host.workPath()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = qtest::privatePaths(host.path("ns"), "", "", false, qtest::launcherBinary());
        // The pair has to go before the last word that privatePaths returns, and the command to
        // run comes after that word. Swapping these two inserts would put --as among the
        // launcher's own arguments.
        argv.insert(argv.end() - 1, {"--as", c.argv0});
        argv.insert(argv.end(), {c.program, "--check"});
        qtest::RunOptions options;
        options.cwd = host.root();
        // A launcher started under a bare name has to be found through PATH, so the test sets one
        // that holds /usr/bin.
        options.env = {"PATH=/usr/bin:/bin"};
        Check found;
        found.result = qtest::runProcess(argv, options);
        found.lines = qtest::splitLines(found.result.out);
        qtest::removeAll("/tmp/quorvane-" + std::to_string(found.result.pid) + ".log");
        const std::string line = findingLine(found, "warn", "packaged launcher");
        // The two spaces on both sides hold the path to its whole column, so a longer path that
        // merely contains it does not pass.
        EXPECT_NE(findingLine(found, "ok", "working path").find("  " + c.workPath + "  "), std::string::npos)
            << c.what << "\n"
            << found.result.out << found.result.err;
        if (c.packaged) {
            EXPECT_NE(line.find("  /usr/bin/quorvane  "), std::string::npos) << c.what << "\n" << found.result.out;
            EXPECT_NE(line.find("  run from the package's path, this checks /usr/ as the host "
                                "tree; link it from the host's bin/ folder (ln -s /usr/bin/quorvane "
                                "HOST/bin/quorvane) and run HOST/bin/quorvane --check"),
                      std::string::npos)
                << c.what << "\n"
                << found.result.out;
        } else {
            // Through the host's link the tree is the host's own, so there is nothing to warn of.
            EXPECT_EQ(line, "") << c.what << "\n" << found.result.out;
        }
    }
}

// A catalogue whose reading fails part way is said to be so, not taken for a short one; a
// control run meets the same fault and fails.
TEST(HostCheck, ACatalogueReadErrorIsNoShortCatalogue)
{
    ASSERT_TRUE(qtest::exists("/usr/bin/strace")) << ".ci/run installs strace";
    HostTree host;
    healthy(host);
    qtest::RunOptions options;
    options.prefix = qtest::underStrace({"read:error=EIO:when=1"}, {host.workPath() + "zk/controlli.txt"});
    const Check c = check(host, {}, options);
    EXPECT_NE(findingLine(c, "FAIL", "catalogue line 1").find("cannot be read (a read error)"), std::string::npos)
        << c.result.out << c.result.err;
    EXPECT_EQ(c.result.exitCode, 1);
    host.write("in/a.tel", "body\n");
    // The same fault is put under the run. It must leave an error log and no result, rather than
    // act on a catalogue taken for empty.
    host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
    EXPECT_TRUE(host.has("in/a.tel.log"));
    EXPECT_FALSE(host.has("in/a.wri"));
}

TEST(HostCheck, JsonHoldsTheSameFindings)
{
    HostTree host;
    healthy(host);
    // This gives the output a FAIL, so the comparison does not cover ok lines alone.
    qtest::removeAll(host.path("zk/2011/ctrl.jar_info"));
    // Quotes, a backslash, a tab and a control byte are the characters JSON has to escape. The
    // literal is split behind \x01 because the digit 1 that follows would otherwise become part of
    // the escape.
    host.write("zk/controlli_online.txt", "x|2011|Titolo \"citato\" \\ con\ttab|http://h/|a.jar|\nx|20\x01"
                                          "1|T|u|b.jar|\n");
    const Check text = check(host);
    // The spaces and capitals show that the option is accepted whatever its case and with blanks
    // around it.
    const Check json = check(host, {" --JSON "});
    EXPECT_EQ(json.result.exitCode, text.result.exitCode);
    host.write("check.json", json.result.out);
    // A real JSON parser reads it, and gives back the findings of the text, in order.
    const qtest::RunResult parsed =
        qtest::runProcess({"/usr/bin/python3", "-c",
                           "import json, sys\n"
                           "for f in json.load(open(sys.argv[1], encoding='utf-8')):\n"
                           "    assert sorted(f) == ['check', 'detail', 'path', 'verdict'], f\n"
                           "    print(f['verdict'] + '|' + f['check'] + '|' + f['path'])\n",
                           host.path("check.json")});
    ASSERT_EQ(parsed.exitCode, 0) << parsed.err << json.result.out;
    const std::vector<std::string> findings = qtest::splitLines(parsed.out);
    // The text ends in a count line that the JSON does not have, hence the one extra line. Equal
    // numbers also keep lines[i] below within range.
    ASSERT_EQ(findings.size() + 1, text.lines.size()) << parsed.out;
    for (size_t i = 0; i < findings.size(); ++i) {
        const std::string verdict = findings[i].substr(0, findings[i].find('|'));
        const std::string rest = findings[i].substr(verdict.size() + 1);
        const std::string what = rest.substr(0, rest.find('|'));
        const std::string path = rest.substr(what.size() + 1);
        EXPECT_EQ(text.lines[i].rfind(verdict, 0), 0u) << text.lines[i];
        EXPECT_NE(text.lines[i].find(what), std::string::npos) << text.lines[i];
        EXPECT_NE(text.lines[i].find(path), std::string::npos) << text.lines[i];
    }
}

// Root judges for another user by becoming it, and says so in the first line; that user's
// FAILs are the runs' own. Only root may, and only for a user there is.
TEST(HostCheck, RootJudgesForTheUserOfTheRuns)
{
    QTEST_NEEDS_ROOT("becoming another user");
    HostTree host;
    healthy(host);
    // The other user must be able to enter the root folder. Otherwise all findings would fail for
    // that reason alone.
    chmod(host.root().c_str(), 0755);
    qtest::runProcess({"/bin/chown", "-R", "nobody", host.root()});
    // A tempterm/ of root's: the runs of nobody cannot stage there.
    qtest::runProcess({"/bin/chown", "root", host.path("tempterm")});
    // Taken after both changes of owner, which alter the tree. The second chown has to follow the
    // first, or -R would give tempterm/ to nobody as well.
    const std::string before = snapshot(host.root());
    const Check asRoot = check(host);
    ASSERT_FALSE(asRoot.lines.empty()) << asRoot.result.err;
    EXPECT_EQ(asRoot.lines[0].rfind("warn  user", 0), 0u) << asRoot.result.out;
    EXPECT_NE(asRoot.lines[0].find("root, uid 0: root reads and writes where the user of the runs may not"),
              std::string::npos)
        << asRoot.lines[0];
    // Root can write to tempterm/ whoever owns it, so nothing fails here. The same tree gives exit
    // code 1 once nobody is judged for.
    EXPECT_EQ(asRoot.result.exitCode, 0) << asRoot.result.out;

    // The two options are tried alone and together in both orders, since their order must not
    // matter.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--user", "nobody"},
                                                  {"--json", "--user", "nobody"},
                                                  {"--user", "nobody", "--json"}}) {
        const Check judged = check(host, words);
        EXPECT_EQ(judged.result.exitCode, 1) << judged.result.out << judged.result.err;
        // Two words mean the text form, where the first line and the staging finding can be looked
        // up. The JSON forms have no such lines, so there the whole output is searched.
        if (words.size() == 2 && !judged.lines.empty()) {
            EXPECT_EQ(judged.lines[0].rfind("ok    user", 0), 0u) << judged.result.out;
            EXPECT_NE(judged.lines[0].find("nobody, uid 65534, switched to with --user"), std::string::npos)
                << judged.lines[0];
            EXPECT_NE(findingLine(judged, "FAIL", "staging 2011"), "") << judged.result.out;
        } else {
            EXPECT_TRUE(qtest::contains(judged.result.out, "switched to with --user")) << judged.result.out;
        }
    }
    EXPECT_TRUE(snapshot(host.root()) == before) << "the check changed the tree";

    qtest::RunOptions asNobody;
    // This process already is nobody and asks for nobody, and is refused all the same: the option
    // needs root, whatever user it names.
    asNobody.prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    const Check refused = check(host, {"--user", "nobody"}, asNobody);
    EXPECT_EQ(refused.result.exitCode, 2);
    EXPECT_EQ(refused.result.out, "");
    EXPECT_EQ(refused.result.err, "quorvane: --check --user needs root\n");
    const Check unknown = check(host, {"--user", "no-such-user-here"});
    EXPECT_EQ(unknown.result.exitCode, 2);
    EXPECT_EQ(unknown.result.err, "quorvane: --user: no local user is named 'no-such-user-here' (in /etc/passwd)\n");
    // A missing name, an empty one and either option given twice are all usage errors, which end
    // with 2 and not with the 1 of a failed check.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--user"},
                                                  {"--user", ""},
                                                  {"--user", "nobody", "--user", "root"},
                                                  {"--json", "--json"}}) {
        EXPECT_EQ(check(host, words).result.exitCode, 2) << words[0];
    }
}

// The debug logs in /tmp (a tmpfs of a private mount namespace here): how many, how big
// together, the newest; past a threshold, a warning with the command that removes them.
TEST(HostCheck, TheDebugLogsInTmpAreCounted)
{
    QTEST_NEEDS_ROOT("a private /tmp in a mount namespace of its own");
    HostTree host;
    healthy(host);
    // The check's own debug log would be among them.
    qtest::removeAll(host.binary() + ".dbg");
    // If the tree lies in /tmp, the new tmpfs hides it, but the shell's working folder "." still
    // refers to it and can be bound onto a new folder of the same path. --no-canonicalize keeps
    // mount from turning "." into that path, which by then names the empty folder. The logs are
    // made in /tmp, and going back through $OLDPWD enters the tree at its new mount.
    const auto inPrivateTmp = [&](const std::string& logs) {
        qtest::RunOptions options;
        // The script takes the tree from $PWD, so it has to start in the root.
        options.cwd = host.root();
        // The tree is mounted back at its own path on the fresh /tmp.
        options.prefix = {
            "/usr/bin/unshare",
            "-m",
            "--propagation",
            "private",
            "/bin/sh",
            "-c",
            "mount -t tmpfs none /tmp && mkdir -p \"$PWD\" && mount --no-canonicalize --bind . \"$PWD\" && cd /tmp && "
                + logs + " && cd \"$OLDPWD\" && exec \"$@\"",
            "sh"};
        return check(host, {}, options);
    };
    // "true" fills the place of the commands between the && signs and makes no log.
    const Check none = inPrivateTmp("true");
    EXPECT_NE(findingLine(none, "ok", "debug logs").find("  none"), std::string::npos)
        << none.result.out << none.result.err;
    // Of the five entries three count: the .txt file has the wrong ending and quorvane-5.log is a
    // folder. Their sizes of 1500, 2000 and 0 bytes make 3500, shown as 4 kB.
    const Check three = inPrivateTmp("head -c 1500 /dev/zero > quorvane-10.log && touch -d '2 days ago' quorvane-10.log"
                                     " && head -c 2000 /dev/zero > quorvane-7.log && touch quorvane-20.log"
                                     " && touch quorvane-x.txt && mkdir quorvane-5.log");
    EXPECT_NE(findingLine(three, "ok", "debug logs").find("  3 files, 4 kB, the newest quorvane-"), std::string::npos)
        << three.result.out;
    // Files 7 and 20 are made almost together, so either may be the newest. Only the one set back
    // two days is ruled out.
    EXPECT_EQ(findingLine(three, "ok", "debug logs").find("quorvane-10.log"), std::string::npos) << three.result.out;
    EXPECT_NE(findingLine(three, "ok", "debug logs").find("/tmp/ "), std::string::npos) << three.result.out;

    const std::string removal = "remove those older than a day with: find /tmp -maxdepth 1 -name 'quorvane-*.log' "
                                "-mtime +0 -delete";
    // Counting from 0 to 1000 makes 1001 files. They are empty, so the warning can come only from
    // their number.
    const Check many = inPrivateTmp("i=0; while [ $i -le 1000 ]; do : > quorvane-$i.log; i=$((i+1)); done");
    EXPECT_NE(findingLine(many, "warn", "debug logs").find("1001 files, 0 kB"), std::string::npos) << many.result.out;
    EXPECT_NE(findingLine(many, "warn", "debug logs").find(removal), std::string::npos) << many.result.out;
    // One file, so here the size alone brings the warning. 120M is 120 times 1048576, or 125829120
    // bytes, which in units of a million is 125.8 MB. truncate makes the file sparse, so it takes
    // up almost no memory in the tmpfs.
    const Check big = inPrivateTmp("truncate -s 120M quorvane-1.log");
    EXPECT_NE(findingLine(big, "warn", "debug logs").find("1 file, 125.8 MB, the newest quorvane-1.log"),
              std::string::npos)
        << big.result.out;
    // Too many or too large logs are a warning, and warnings leave the exit code at 0.
    EXPECT_EQ(big.result.exitCode, 0);
}

TEST(HostCheck, UsageErrorsAndTheDebugLog)
{
    HostTree host;
    healthy(host);
    // "--jsonx" makes sure that an option is compared whole and not by its beginning.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"x"}, {"--json", "x"}, {"--jsonx"}}) {
        const Check c = check(host, extra);
        EXPECT_EQ(c.result.exitCode, 2);
        EXPECT_EQ(c.result.out, "");
        EXPECT_TRUE(qtest::contains(c.result.err, "usage: quorvane")) << c.result.err;
    }
    host.enableDebugLog();
    // As with --json elsewhere, capitals and surrounding blanks in the option must not matter.
    const HostTree::Run run = host.run({" --Check "});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
    const std::vector<std::string> printed = qtest::splitLines(run.result.out);
    size_t logged = 0;
    for (const std::string& line : qtest::splitLines(run.plain))
        logged += line.rfind("Verifica installazione : ", 0) == 0;
    // The printed output has the count line besides the findings, and the log does not, so one is
    // taken off. Each match above adds a bool, worth 1.
    EXPECT_EQ(logged, printed.size() - 1) << "one log line per finding\n" << run.plain;
    // The closing line shows that the check ended its log in the regular way and did not break off
    // after the last finding.
    EXPECT_TRUE(qtest::contains(run.plain, "**** Logging Terminato *****"));
}

} // namespace
