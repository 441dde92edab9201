// The guide's guarantees met where the other tables do not reach: hard links (the same
// file under another name), links at Gerico's outputs, staged copies that are not files,
// reports on a character device, whatever is planted at the debug log's name, the
// opener's descriptors, the order of a staged JAR and its info file, and master and
// staging folders that are links or another user's.
#include "HostTree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|X|dgn.tmp|\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";

struct stat statusOf(const std::string& path)
{
    struct stat status
    {
    };
    if (lstat(path.c_str(), &status) != 0) status.st_ino = 0;
    return status;
}

bool isLink(const std::string& path)
{
    return statusOf(path).st_ino != 0 && S_ISLNK(statusOf(path).st_mode);
}

std::vector<std::string> filled(const std::vector<std::string>& parameters, const HostTree& host)
{
    std::vector<std::string> result;
    for (const std::string& p : parameters) result.push_back(qtest::fill(p, "{R}", host.root()));
    return result;
}

class Guarantees : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// A protected path is compared as the same file too: a hard link of the input (or the
// header) where the run would remove or write is never removed or written over.
TEST_F(Guarantees, AHardLinkOfAProtectedFileIsThatFile)
{
    struct Case
    {
        const char* what;
        const char* file;                    // the host's file, passed (or named) by the run
        const char* link;                    // a second name of it, where the run removes or writes
        std::vector<std::string> parameters; // "{R}" stands for the host root
        const char* logged;                  // a line the debug log still has, or ""
    };
    const Case cases[] = {
        {"input as the report of its failure",
         "in/a.tel",
         "in/a.tel.log",
         {"{R}/in/a.tel", "999", "2011", "x"},
         "Modulo di Controllo Integrato non disponibile!"},
        {"Gerico source as the report of its failure",
         "st/model07.xml",
         "st/model07.xml.log",
         {"{R}/st/model07.xml", "GERICO", "2099", "x"},
         "Motore di Gerico per l'anno 2099 non disponibile!"},
        {"input as the old report of a successful run",
         "in/a.tel",
         "in/a.tel.log",
         {"{R}/in/a.tel", "730", "2011", "x"},
         ""},
        {"update header as the request", "out/upd.xml", "out/upd1.xml", {"--UPDATE", "{R}/out/upd.txt"}, ""},
    };
    // No request is written over the header: the update fails as a request that cannot be copied.
    const std::string requestFailed =
        "ATTENZIONE!\nErrore nella copia del file '{R}/out/upd.xml' in '{R}/out/upd1.xml' non presente!\n\n";
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        const std::string content =
            qtest::contains(c.file, "upd") ? "<?xml version=\"1.0\"?>\n<carrier-input>\n" : std::string("body\n");
        host.write(c.file, content);
        ASSERT_EQ(link(host.path(c.file).c_str(), host.path(c.link).c_str()), 0) << c.what;
        const ino_t inode = statusOf(host.path(c.file)).st_ino;
        const HostTree::Run run = host.run(filled(c.parameters, host));
        EXPECT_EQ(host.read(c.file), content) << c.what << ": the host's file was written over\n" << run.plain;
        EXPECT_EQ(statusOf(host.path(c.file)).st_ino, inode) << c.what;
        EXPECT_EQ(statusOf(host.path(c.link)).st_ino, inode) << c.what << ": the second name was removed\n"
                                                             << run.plain;
        EXPECT_FALSE(qtest::contains(run.plain, "Cancellazione del file '" + host.path(c.link) + "'")) << c.what << "\n"
                                                                                                       << run.plain;
        if (c.parameters[0] == "--UPDATE") {
            EXPECT_EQ(host.read("out/upd.txt"), qtest::fill(requestFailed, "{R}", host.root())) << c.what;
        }
        if (*c.logged != '\0') {
            EXPECT_TRUE(qtest::contains(run.plain, c.logged)) << c.what << ": the debug log lost the message\n"
                                                              << run.plain;
        }
    }
}

// Gerico's outcome and temporary file: a dangling link there is removed before Java
// starts, so that Gerico never writes through it; a link that names the source goes like
// any stale output, and the source stays.
TEST_F(Guarantees, LinksAtGericoOutputsAreRemovedNotFollowed)
{
    struct Case
    {
        const char* what;
        const char* source; // below st/
        const char* link;   // below st/
        const char* target; // below the host root ("planted" for a dangling link)
    };
    const Case cases[] = {
        {"dangling outcome", "model07.xml", "esito07.txt", "planted"},
        {"dangling outcome without a number", "studio.xml", "esito.txt", "planted"},
        {"outcome linked to the source", "model07.xml", "esito07.txt", "st/model07.xml"},
        {"dangling temporary file", "model07.xml", "Gerico07.txt", "planted"},
        {"temporary file linked to a host's file", "model07.xml", "Gerico07.txt", "victim"},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        const std::string source = std::string("st/") + c.source;
        host.write(source, "data\n");
        ASSERT_EQ(symlink(host.path(c.target).c_str(), host.path(std::string("st/") + c.link).c_str()), 0);
        host.write("victim", "precious\n");
        const HostTree::Run run = host.run({host.path(source), "GERICO", "2011", "x"});
        EXPECT_EQ(host.read(source), "data\n") << c.what;
        EXPECT_FALSE(host.has("planted")) << c.what << ": Gerico wrote through a planted link\n" << run.plain;
        EXPECT_EQ(host.read("victim"), "precious\n") << c.what << ": Gerico wrote through a planted link";
        // The outcome stays; Gerico's temporary file is removed after the successful run.
        EXPECT_EQ(host.has(std::string("st/") + c.link), qtest::contains(c.link, "esito")) << c.what << "\n"
                                                                                           << run.plain;
        EXPECT_FALSE(isLink(host.path(std::string("st/") + c.link))) << c.what;
        EXPECT_TRUE(host.has("st/esito07.txt") || host.has("st/esito.txt")) << c.what;
        EXPECT_FALSE(host.has(source + ".log")) << c.what << ": " << host.read(source + ".log");
    }
}

// A staged copy or its info file that is a FIFO, a folder or a link to one never hangs a
// run nor passes for a staged module: the staging replaces it, or the copy fails.
TEST_F(Guarantees, StagedFilesThatAreNotRegularFiles)
{
    const std::string copyFailed =
        "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n";
    struct Case
    {
        const char* what;
        const char* plant; // shell words run in tempterm/zk/2011/
        const char* entry; // the planted name there
    };
    const Case cases[] = {
        {"staged JAR as a FIFO", "mkfifo ctrl.jar", "ctrl.jar"},
        {"staged info file as a FIFO", "mkfifo ctrl.jar_info", "ctrl.jar_info"},
        {"staged JAR as a folder", "mkdir ctrl.jar", "ctrl.jar"},
        {"staged info file as a folder", "mkdir ctrl.jar_info", "ctrl.jar_info"},
        {"staged JAR as a link to a FIFO", "mkfifo ../fifo && ln -s ../fifo ctrl.jar", "ctrl.jar"},
        {"staged info file as a link to a FIFO", "mkfifo ../fifo && ln -s ../fifo ctrl.jar_info", "ctrl.jar_info"},
    };
    for (const bool restore : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (restore ? ", restore" : ", control");
            HostTree host;
            prepare(host);
            host.write("in/a.tel", "body\n");
            host.run({host.path("in/a.tel"), "730", "2011", "x"}); // stages the JARs
            qtest::removeAll(host.path("in/a.wri"));
            qtest::removeAll(host.path("tempterm/zk/2011/") + c.entry);
            qtest::RunOptions shell;
            shell.cwd = host.path("tempterm/zk/2011");
            ASSERT_EQ(qtest::runProcess({"/bin/sh", "-c", c.plant}, shell).exitCode, 0) << what;
            qtest::removeAll(host.path("bin/quorvane.dbg"));
            qtest::RunOptions options;
            options.prefix = {"/usr/bin/timeout", "-s", "KILL", "20"};
            const std::vector<std::string> parameters =
                restore ? std::vector<std::string>{"--RESTORE", host.path("out/r.txt")}
                        : std::vector<std::string>{host.path("in/a.tel"), "730", "2011", "x"};
            const HostTree::Run run = host.run(parameters, options);
            EXPECT_EQ(run.result.exitCode, 0) << what << ": the run hung or failed\n" << run.result.err;
            const std::string staged = host.path("tempterm/zk/2011/") + c.entry;
            const bool replaced = S_ISREG(statusOf(staged).st_mode);
            if (restore) {
                EXPECT_EQ(host.has("out/r.txt"), !replaced) << what;
                if (!replaced) {
                    EXPECT_EQ(host.read("out/r.txt"), "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli "
                                                      "errore durante la copia dei file!\n")
                        << what;
                }
            } else if (replaced) {
                EXPECT_TRUE(host.has("in/a.wri")) << what;
                EXPECT_FALSE(host.has("in/a.tel.log")) << what << ": " << host.read("in/a.tel.log");
            } else {
                EXPECT_EQ(host.read("in/a.tel.log"), copyFailed) << what;
                EXPECT_FALSE(host.has("in/a.wri")) << what << ": Java ran over a staged entry that is no file";
            }
            if (replaced) {
                EXPECT_EQ(host.read("tempterm/zk/2011/") + c.entry, host.read("zk/2011/") + c.entry) << what;
            }
        }
    }
}

// A report may be a character device (the host's /dev/null, say): it is written into,
// never replaced, and nothing hangs.
TEST_F(Guarantees, AReportOnACharacterDeviceStaysThatDevice)
{
    QTEST_NEEDS_ROOT("a device node is made with mknod");
    struct Case
    {
        const char* what;
        const char* report; // below the host root, made a null device
        std::vector<std::string> parameters;
        void (*prepare)(const HostTree&);
    };
    const Case cases[] = {
        {"Sogei failure report", "in/a.tel.log", {"{R}/in/a.tel", "999", "2011", "x"}, nullptr},
        {"Gerico failure report", "st/model07.xml.log", {"{R}/st/model07.xml", "GERICO", "2099", "x"}, nullptr},
        {"restore failure report",
         "out/r.txt",
         {"--RESTORE", "{R}/out/r.txt"},
         [](const HostTree& h) {
             h.makeDirs("tempterm/zk/2011");
             qtest::removeAll(h.path("zk/2011/ctrl.jar_info"));
         }},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.write("st/model07.xml", "data\n");
        if (c.prepare != nullptr) c.prepare(host);
        ASSERT_EQ(mknod(host.path(c.report).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << c.what;
        // The report's write is seen on the descriptor of the device.
        qtest::TempDir trace;
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/strace", "-qq", "-D", "-y", "-o", trace / "calls", "-e", "trace=write,writev"};
        // (No exit status here: the leak checker of a sanitizer build cannot work under strace.)
        const HostTree::Run run = host.run(filled(c.parameters, host), options);
        const struct stat status = statusOf(host.path(c.report));
        EXPECT_TRUE(S_ISCHR(status.st_mode)) << c.what << ": the device was replaced\n" << run.plain;
        EXPECT_EQ(status.st_rdev, makedev(1, 3)) << c.what;
        bool written = false;
        for (const std::string& call : qtest::splitLines(qtest::readFile(trace / "calls"))) {
            written =
                written
                || (qtest::contains(call, "<" + host.path(c.report) + ">") && qtest::contains(call, "ATTENZIONE"));
        }
        EXPECT_TRUE(written) << c.what << ": the report was not written into the device\n"
                             << qtest::readFile(trace / "calls");
    }
}

// Whatever is planted at this run's debug log name (a FIFO, a folder, another user's
// file) is left as it is, and the log goes to standard output; the running user's own
// file of an earlier run with the same pid is replaced.
TEST_F(Guarantees, WhatIsPlantedAtTheDebugLogNameIsNotWritten)
{
    struct Case
    {
        const char* what;
        const char* plant; // shell words; $L is the log path
        bool root;         // needs root (chown)
        bool refused;
    };
    const Case cases[] = {
        {"FIFO", "mkfifo \"$L\"", false, true},
        {"folder", "mkdir \"$L\"", false, true},
        {"another user's file", "printf 'theirs\\n' > \"$L\" && chown 12345:12345 \"$L\"", true, true},
        {"this user's file of an earlier run", "printf 'old run\\n' > \"$L\" && chmod 0600 \"$L\"", false, false},
    };
    for (const Case& c : cases) {
        if (QTEST_CASE_NEEDS_ROOT(c.root)) continue;
        HostTree host;
        host.enableDebugLog();
        qtest::RunOptions options;
        options.cwd = host.root();
        const qtest::RunResult result = qtest::runProcess(
            {"/usr/bin/timeout", "-s", "KILL", "20", "/bin/sh", "-c",
             std::string("L=/tmp/quorvane-$$.log && echo $$ > pid && ") + c.plant + " && exec \"$0\" --RESTORE",
             host.binary()},
            options);
        const std::string planted = "/tmp/quorvane-" + qtest::splitLines(host.read("pid")).at(0) + ".log";
        EXPECT_EQ(result.exitCode, 0) << c.what << ": the run hung";
        const struct stat status = statusOf(planted);
        if (c.refused) {
            EXPECT_TRUE(qtest::contains(result.out, "Impossibile aprire il file di log " + planted + "\n"))
                << c.what << "\n"
                << result.out;
            EXPECT_TRUE(qtest::contains(result.out, "**** Logging Terminato *****")) << c.what;
            if (S_ISREG(status.st_mode)) {
                EXPECT_EQ(qtest::readFile(planted), "theirs\n") << c.what;
                EXPECT_EQ(status.st_uid, 12345u) << c.what;
            }
            EXPECT_FALSE(status.st_ino == 0) << c.what << ": the planted entry was removed";
        } else {
            EXPECT_EQ(result.out, "") << c.what;
            EXPECT_TRUE(qtest::contains(qtest::readFile(planted), "**** Logging Terminato *****")) << c.what;
            EXPECT_FALSE(qtest::contains(qtest::readFile(planted), "old run")) << c.what;
        }
        qtest::removeAll(planted);
    }
}

// The opener, like Java and the carrier, inherits descriptors 0, 1 and 2 alone, the debug
// log on or off.
TEST_F(Guarantees, TheOpenerInheritsOnlyTheStandardStreams)
{
    QTEST_NEEDS_ROOT("the opener is replaced in a private mount namespace");
    for (const bool debugLog : {true, false}) {
        HostTree host;
        if (debugLog) host.enableDebugLog();
        host.write("opener", qtest::readFile(qtest::fixture("fdprobe")));
        chmod(host.path("opener").c_str(), 0755);
        qtest::RunOptions options;
        options.prefix = qtest::privatePaths(host.path("ns"), "", host.path("opener"));
        const HostTree::Run run = host.run({"--OPENDOC", host.path("doc.pdf")}, options);
        EXPECT_EQ(run.result.exitCode, 0);
        std::vector<std::string> records;
        for (const std::string& name : qtest::listDir(host.path("records"))) {
            if (name.rfind("fds-", 0) == 0) records.push_back(name);
        }
        ASSERT_EQ(records.size(), 1u) << run.result.err;
        std::vector<std::string> numbers;
        for (const std::string& line : qtest::splitLines(host.read("records/" + records[0]))) {
            numbers.push_back(line.substr(0, line.find(' ')));
        }
        EXPECT_EQ(numbers, (std::vector<std::string>{"0", "1", "2"})) << host.read("records/" + records[0]);
    }
}

// An info file is put in place only after its JAR: a run cut between the two renames
// leaves a JAR without its new version, which the next run stages again.
TEST_F(Guarantees, AnInfoFileIsRenamedIntoPlaceAfterItsJar)
{
    HostTree host;
    prepare(host);
    host.write("in/a.tel", "body\n");
    qtest::TempDir trace;
    qtest::RunOptions options;
    options.prefix = {"/usr/bin/strace", "-qq", "-D", "-o", trace / "calls", "-e", "trace=rename,renameat,renameat2"};
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
    ASSERT_TRUE(host.has("in/a.wri")) << run.plain;
    std::vector<std::string> targets; // the names renamed into, in order
    for (const std::string& call : qtest::splitLines(qtest::readFile(trace / "calls"))) {
        if (call.rfind("rename", 0) != 0 || !qtest::contains(call, ".part\"")) continue;
        const size_t last = call.rfind('"');
        const size_t first = call.rfind('"', last - 1);
        const std::string target = call.substr(first + 1, last - first - 1);
        targets.push_back(target.substr(target.rfind('/') + 1));
    }
    for (const std::string jar : {"ctrl.jar", "ctrllib.jar"}) {
        const auto at = [&](const std::string& name) {
            return std::find(targets.begin(), targets.end(), name) - targets.begin();
        };
        ASSERT_LT(at(jar), static_cast<long>(targets.size())) << testing::PrintToString(targets);
        ASSERT_LT(at(jar + "_info"), static_cast<long>(targets.size())) << testing::PrintToString(targets);
        EXPECT_LT(at(jar), at(jar + "_info")) << testing::PrintToString(targets);
    }
}

// The folders above the run folder may be links and another user's, as a shared tree or
// a tempterm on another disk has them; master folders too.
TEST_F(Guarantees, FoldersAboveTheRunFolderMayBeLinksAndAnotherUsers)
{
    QTEST_NEEDS_ROOT("folders of another user are made with chown");
    struct Case
    {
        const char* what;
        const char* prepare; // shell words run in the tree root
    };
    const Case cases[] = {
        {"master folder that is a link", "mv zk/2011 master && ln -s \"$PWD/master\" zk/2011"},
        {"zk that is a link", "mv zk elsewhere && ln -s \"$PWD/elsewhere\" zk"},
        {"master folder of another user", "chown -R 12345:12345 zk"},
        {"tempterm of another user", "chown -R 12345:12345 tempterm"},
        {"staging folder of another user", "chown 12345:12345 tempterm/zk/2011"},
    };
    for (const bool staged : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (staged ? ", staged before" : "");
            HostTree host;
            prepare(host);
            host.write("in/a.tel", "body\n");
            host.makeDirs("tempterm/zk/2011");
            if (staged) {
                host.run({host.path("in/a.tel"), "730", "2011", "x"});
                qtest::removeAll(host.path("in/a.wri"));
            }
            qtest::RunOptions shell;
            shell.cwd = host.root();
            ASSERT_EQ(qtest::runProcess({"/bin/sh", "-c", c.prepare}, shell).exitCode, 0) << what;
            const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
            EXPECT_TRUE(host.has("in/a.wri")) << what << "\n" << run.plain;
            EXPECT_FALSE(host.has("in/a.tel.log")) << what << ": " << host.read("in/a.tel.log");
            EXPECT_EQ(host.read("tempterm/zk/2011/ctrl.jar"), host.read("zk/2011/ctrl.jar")) << what;

            const HostTree::Run restore = host.run({"--RESTORE", host.path("out/r.txt")});
            EXPECT_FALSE(host.has("out/r.txt")) << what << ": " << host.read("out/r.txt") << restore.plain;
        }
    }
}

// The catalogues' form: CR LF line ends, a byte-order mark (part of the first field), a
// header whose year field reads "anno" in any case, and the latest year compared as
// upper-cased text.
TEST_F(Guarantees, TheCataloguesAreReadAsTheGuideDescribesThem)
{
    const std::string header = "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|";
    const std::string record =
        "730|{Y}|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||";
    const auto of = [&](const std::string& year) { return qtest::fill(record, "{Y}", year); };
    const std::string missing = "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n\n";
    struct Case
    {
        const char* what;
        std::string catalogue;
        std::vector<std::string> parameters; // "{R}" stands for the host root
        const char* year;                    // the year whose module is to be staged, "" for none
        std::string report;                  // the Sogei report, "" for a successful run
    };
    const Case cases[] = {
        {"CR LF line ends", header + "\r\n" + of("2011") + "\r\n", {"{R}/in/a.tel", "730", "2011", "x"}, "2011", ""},
        {"text after the last field",
         header + " notes\n" + of("2011") + "ignored|\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "2011",
         ""},
        {"a byte-order mark before the header",
         "\xef\xbb\xbf" + header + "\n" + of("2011") + "\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "2011",
         ""},
        {"a byte-order mark before the only record",
         "\xef\xbb\xbf" + of("2011") + "\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "",
         missing},
        {"a lower-case header, restored",
         "codice|anno|titolo|dgn|wri|classpath|args|tipo|java|dcm|temp|\n" + of("2011") + "\n",
         {"--RESTORE", "{R}/out/r.txt"},
         "2011",
         ""},
        {"a lower-case header, an old year",
         "codice|anno|titolo|dgn|wri|classpath|args|tipo|java|dcm|temp|\n" + of("2011") + "\n",
         {"{R}/in/a.tel", "730", "2008", "x"},
         "2011",
         ""},
        // "2011a" is the greater as bytes, "2011_" as upper-cased text.
        {"the latest year upper-cased, restored",
         header + "\n" + of("2011a") + "\n" + of("2011_") + "\n",
         {"--RESTORE", "{R}/out/r.txt"},
         "2011_",
         ""},
        {"the latest year upper-cased, an old year",
         header + "\n" + of("2011a") + "\n" + of("2011_") + "\n",
         {"{R}/in/a.tel", "730", "2008", "x"},
         "2011_",
         ""},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("zk/controlli.txt", c.catalogue);
        host.write("in/a.tel", "body\n");
        for (const char* year : {"2011a", "2011_"}) {
            host.installControl(year);
        }
        for (const char* year : {"2011", "2011a", "2011_"}) host.makeDirs(std::string("tempterm/zk/") + year);
        const HostTree::Run run = host.run(filled(c.parameters, host));
        const bool control = c.parameters[0] != "--RESTORE";
        if (control) {
            EXPECT_EQ(host.has("in/a.wri"), c.report.empty()) << c.what << "\n" << run.plain;
            EXPECT_EQ(host.has("in/a.tel.log") ? host.read("in/a.tel.log") : "", c.report) << c.what;
        } else {
            EXPECT_FALSE(host.has("out/r.txt")) << c.what << ": " << host.read("out/r.txt");
        }
        for (const char* year : {"2011", "2011a", "2011_"}) {
            EXPECT_EQ(host.has(std::string("tempterm/zk/") + year + "/ctrl.jar"), std::string(year) == c.year)
                << c.what << ": " << year << "\n"
                << run.plain;
        }
    }
}

// The online catalogue: CR LF line ends, and records with fewer than five fields or a year
// or file name of "." are skipped as damaged; the others reach the carrier.
TEST_F(Guarantees, OnlineRecordsThatAreDamagedNeverReachTheCarrier)
{
    HostTree host;
    prepare(host);
    host.write("ozl/carrier-hat.sh", std::string("#!/bin/sh\nprintf '%s\\n' \"$2\" >> \"$QTEST_RECORD_DIR/carrier\"\n"
                                                 "cp \"$2\" \"$QTEST_RECORD_DIR/request\"\n")
                                         + (HostTree::CARRIER_200 + std::string(HostTree::CARRIER_200).find('\n') + 1));
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|.|Anno punto|http://127.0.0.1:9/|a.jar|\r\n"
                                          "x|2011|Nome punto|http://127.0.0.1:9/|.|\r\n"
                                          "x|2011|Quattro campi|http://127.0.0.1:9/|\r\n"
                                          "x|2011|Modello 770|http://127.0.0.1:9/|CTR770.JAR|\r\n");
    const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")});
    EXPECT_EQ(host.read("records/carrier"), host.path("out/upd1.xml") + "\n") << run.plain;
    const std::string request = host.read("records/request");
    EXPECT_TRUE(qtest::contains(request, "<local-file>" + host.workPath() + "tempterm/zk/2011/ctr770.jar</local-file>"))
        << request;
    EXPECT_TRUE(qtest::contains(request, "<remote-url>http://127.0.0.1:9/CTR770.JAR</remote-url>")) << request;
    EXPECT_TRUE(qtest::contains(host.read("out/upd.txt"), "Modello 770")) << host.read("out/upd.txt");
    EXPECT_FALSE(qtest::contains(host.read("out/upd.txt"), "punto")) << host.read("out/upd.txt");
    size_t damaged = 0;
    for (size_t at = 0; (at = run.plain.find("Presenza di record danneggiato nel file di catalogo dei Controlli Sogei "
                                             "Online!",
                                             at))
                        != std::string::npos;
         ++at) {
        ++damaged;
    }
    EXPECT_EQ(damaged, 3u) << run.plain;
}

// What an earlier run or another user left at a request's or a result's name (a FIFO, a
// link to a host's file, a dangling link, a folder) never hangs the update, is never
// written through, and never passes for this run's answer.
TEST_F(Guarantees, WhatIsLeftAtTheCarriersNamesIsReplacedNeverFollowed)
{
    const std::string current = "Modello 770...............Il controllo Sogei risulta gia' aggiornato.\n";
    struct Case
    {
        const char* what;
        const char* plant;             // shell words run in out/; $V is the host's file
        bool works;                    // the carrier's answer is read
        std::vector<std::string> left; // what stays in out/
    };
    const Case cases[] = {
        {"request as a FIFO", "mkfifo upd1.xml", true, {"upd.txt"}},
        {"request as a link to a host's file", "ln -s \"$V\" upd1.xml", true, {"upd.txt"}},
        {"request as a dangling link", "ln -s \"$V.none\" upd1.xml", true, {"upd.txt"}},
        {"request as a folder", "mkdir upd1.xml", false, {"upd.txt", "upd.xml", "upd1.xml"}},
        {"result as a FIFO", "mkfifo upd1_o.xml", true, {"upd.txt"}},
        {"result as a link to a host's file", "ln -s \"$V\" upd1_o.xml", true, {"upd.txt"}},
        {"result as a dangling link", "ln -s \"$V.none\" upd1_o.xml", true, {"upd.txt"}},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        qtest::removeAll(host.path("bin/quorvane.dbg"));
        host.write("victim", "<operation-result code=\"200\">precious</operation-result>\n");
        qtest::RunOptions shell;
        shell.cwd = host.path("out");
        shell.env = {"V=" + host.path("victim")};
        ASSERT_EQ(qtest::runProcess({"/bin/sh", "-c", c.plant}, shell).exitCode, 0) << c.what;
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/timeout", "-s", "KILL", "20"};
        const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")}, options);
        EXPECT_EQ(run.result.exitCode, 0) << c.what << ": the update hung";
        EXPECT_EQ(host.read("victim"), "<operation-result code=\"200\">precious</operation-result>\n")
            << c.what << ": written through";
        EXPECT_FALSE(host.has("victim.none")) << c.what << ": a dangling link was followed";
        const std::string report = host.read("out/upd.txt");
        if (c.works) {
            EXPECT_TRUE(qtest::contains(report, current)) << c.what << "\n" << report;
            EXPECT_FALSE(qtest::contains(report, "Dettaglio")) << c.what << "\n" << report;
        } else {
            EXPECT_EQ(report, "ATTENZIONE!\nErrore nella copia del file '" + host.path("out/upd.xml") + "' in '"
                                  + host.path("out/upd1.xml") + "' non presente!\n\n")
                << c.what;
        }
        EXPECT_EQ(qtest::listDir(host.path("out")), c.left) << c.what;
    }
}

// The streams of each mode: with the debug log off, Java's two streams reach quorvane's;
// with it on, they go into the log and nothing reaches quorvane's streams. The carrier
// writes to quorvane's streams either way, reads /dev/null, and runs in the folder
// quorvane was started in; quorvane itself writes nothing there.
TEST_F(Guarantees, TheStreamsOfEachMode)
{
    for (const bool debugLog : {false, true}) {
        const std::string what = debugLog ? "debug log on" : "debug log off";
        HostTree host;
        prepare(host);
        if (!debugLog) qtest::removeAll(host.path("bin/quorvane.dbg"));
        host.write("in/a.tel", "DGN:PRINT 2\nDGN:STDERR dgn complains\nWRI:PRINT 1\nWRI:STDERR wri complains\n");
        const HostTree::Run sogei = host.run({host.path("in/a.tel"), "730", "2011", "x"});
        EXPECT_TRUE(host.has("in/a.wri")) << what << "\n" << sogei.plain;
        EXPECT_EQ(sogei.result.out, debugLog ? "" : "DGN line 1\nDGN line 2\nWRI line 1\n") << what;
        EXPECT_EQ(sogei.result.err, debugLog ? "" : "dgn complains\nwri complains\n") << what;
        if (debugLog) {
            for (const char* line : {"  DGN line 2\n", "  dgn complains\n", "  WRI line 1\n", "  wri complains\n"}) {
                EXPECT_TRUE(qtest::contains(sogei.plain, line)) << line << "\n" << sogei.plain;
            }
        }

        host.write("st/model07.xml", "data\n");
        const HostTree::Run gerico = host.run({host.path("st/model07.xml"), "GERICO", "2011", "x"});
        EXPECT_TRUE(host.has("st/esito07.txt")) << what << "\n" << gerico.plain;
        EXPECT_EQ(gerico.result.out, debugLog ? "" : "gerico computing 3 arguments\n") << what;
        EXPECT_EQ(gerico.result.err, "") << what;
        if (debugLog) {
            EXPECT_TRUE(qtest::contains(gerico.plain, "  gerico computing 3 arguments\n")) << gerico.plain;
        }

        host.write("ozl/carrier-hat.sh",
                   std::string("#!/bin/sh\necho carrier speaks\necho carrier complains >&2\n"
                               "{ pwd; readlink /proc/self/fd/0; } > \"$QTEST_RECORD_DIR/carrier\"\n")
                       + (HostTree::CARRIER_200 + std::string(HostTree::CARRIER_200).find('\n') + 1));
        qtest::RunOptions options;
        options.cwd = host.path("st");
        const HostTree::Run update = host.run({"--UPDATE", host.path("out/upd.txt")}, options);
        EXPECT_TRUE(qtest::contains(host.read("out/upd.txt"), "Modello 770")) << what << "\n" << update.plain;
        EXPECT_EQ(update.result.out, "carrier speaks\n") << what;
        EXPECT_EQ(update.result.err, "carrier complains\n") << what;
        EXPECT_EQ(host.read("records/carrier"), host.path("st") + "\n/dev/null\n") << what;
    }
}

// Whether the executable asks for a dynamic loader (a PT_INTERP header).
bool asksForALoader(const std::string& path)
{
    const std::string image = qtest::readFile(path);
    Elf64_Ehdr header;
    if (image.size() < sizeof header) return true;
    std::memcpy(&header, image.data(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program;
        const size_t at = header.e_phoff + static_cast<size_t>(i) * header.e_phentsize;
        if (at + sizeof program > image.size()) return true;
        std::memcpy(&program, image.data() + at, sizeof program);
        if (program.p_type == PT_INTERP) return true;
    }
    return false;
}

// No launcher opens a character-set module or asks a name service, in any mode that reads
// and writes the tree; the host tree's static one (the e2e.static run) opens no shared
// library either: it needs nothing of the machine.
TEST_F(Guarantees, NoNameServiceOrCharacterSetModuleAndNoLibraryWhenStatic)
{
    HostTree host;
    const bool dynamic = asksForALoader(host.binary());
    prepare(host);
    host.write("in/a.tel", "DGN:PRINT 1\n");
    host.write("st/model07.xml", "data\n");
    const std::vector<std::vector<std::string>> runs = {
        {host.path("in/a.tel"), "730", "2011", "x"},
        {host.path("st/model07.xml"), "GERICO", "2011", "x"},
        {"--UPDATE", host.path("out/upd.txt")},
        {"--RESTORE", host.path("out/r.txt")},
    };
    for (const auto& parameters : runs) {
        qtest::TempDir trace;
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/strace", "-qq", "-D", "-o", trace / "calls", "-e", "trace=%file,%network"};
        // The leak checker of a sanitizer build cannot work under a tracer, and would fail the run.
        options.env = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1"};
        const HostTree::Run run = host.run(parameters, options);
        EXPECT_EQ(run.result.exitCode, 0) << parameters[0];
        const std::regex foreign(
            dynamic ? R"((gconv|nsswitch|/etc/(passwd|group|hosts|resolv)|\bsocket\(|connect\())"
                    : R"((\.so[."]|gconv|nsswitch|/etc/(passwd|group|hosts|resolv)|\bsocket\(|connect\())");
        for (const std::string& call : qtest::splitLines(qtest::readFile(trace / "calls"))) {
            EXPECT_FALSE(std::regex_search(call, foreign)) << parameters[0] << ": " << call;
        }
    }
}

// Only the two start-up failures reach the system log: no failure of a mode does, nor a
// call that runs no mode.
TEST_F(Guarantees, NoFailureOfAModeReachesTheSystemLog)
{
    QTEST_NEEDS_ROOT("/dev/log is replaced in a private mount namespace");
    qtest::SyslogListener listener;
    HostTree host;
    prepare(host);
    host.write("in/a.tel", "body\n");
    host.write("st/model07.xml", "data\n");
    host.makeDirs("tempterm/zk/2011");
    qtest::removeAll(host.path("zk/2011/ctrllib.jar_info"));
    host.write("zk/controlli.txt", std::string(CATALOGUE) + "NOJ|2011|Senza Java|a|b|ctrl.jar||INTERNI|99|||\n");
    qtest::removeAll(host.path("ozl"));
    const std::vector<std::vector<std::string>> runs = {
        {host.path("in/a.tel"), "999", "2011", "x"},          // no such module
        {host.path("in/a.tel"), "730", "2011", "x"},          // a copy that fails
        {host.path("in/a.tel"), "NOJ", "2011", "x"},          // no Java
        {host.path("in/none.tel"), "730", "2011", "x"},       // no input
        {host.path("st/model07.xml"), "GERICO", "2099", "x"}, // no Gerico
        {"--RESTORE", host.path("out/r.txt")},                // a copy that fails
        {"--UPDATE", host.path("out/upd.txt")},               // no carrier
        {"--UPDATE"},                                         // no report
        {"a", "b"},                                           // too few parameters
        {"a", "b", "c", "d", "e", "f"},                       // too many
    };
    for (const auto& parameters : runs) {
        qtest::RunOptions options;
        options.prefix = qtest::privatePaths(host.path("ns"), listener.socketPath());
        const HostTree::Run run = host.run(parameters, options);
        EXPECT_EQ(run.result.exitCode, 0) << parameters[0] << run.result.err;
        for (const qtest::SyslogEntry& entry : listener.receive(std::chrono::milliseconds(200))) {
            ADD_FAILURE() << testing::PrintToString(parameters) << ": " << entry.raw;
        }
    }
}

// A result the carrier leaves that is no regular file (a FIFO, a link to a device, a
// folder) is a result that cannot be read: the update does not hang, and the entry gets
// the detail line of an unreadable result.
TEST_F(Guarantees, AResultThatIsNoFileIsAnUnreadableResult)
{
    struct Case
    {
        const char* what;
        const char* make; // shell words; $R is the result's name
        bool stays;       // the entry is still there after the update
    };
    const Case cases[] = {
        {"a FIFO", "mkfifo \"$R\"", false},
        {"a link to a device", "ln -s /dev/zero \"$R\"", false},
        {"a folder", "mkdir \"$R\"", true},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        qtest::removeAll(host.path("bin/quorvane.dbg"));
        host.write("ozl/carrier-hat.sh", std::string("#!/bin/sh\nR=\"${2%.xml}_o.xml\"\n") + c.make + "\n");
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/timeout", "-s", "KILL", "20"};
        const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")}, options);
        EXPECT_EQ(run.result.exitCode, 0) << c.what << ": the update hung";
        const std::string report = host.read("out/upd.txt");
        EXPECT_TRUE(qtest::contains(report, "\n<Modello 770> Errore file di esito scaricamento non trovato!\n"))
            << c.what << "\n"
            << report;
        EXPECT_EQ(qtest::exists(host.path("out/upd1_o.xml")), c.stays) << c.what;
    }
}

// The restore copies every `*.jar` of the latest year (the name as written: "X.JAR" is no
// such name), each followed by its info file, and nothing else of the master folder.
TEST_F(Guarantees, TheRestoreCopiesEveryJarAndNothingElse)
{
    HostTree host;
    prepare(host);
    host.write("zk/2011/UPPER.JAR", "upper\n");
    host.write("zk/2011/UPPER.JAR_info", "3.0\n");
    host.write("zk/2011/readme.txt", "notes\n");
    host.write("zk/2011/ctrl.jar.bak", "old\n");
    host.makeDirs("tempterm/zk/2011");
    const HostTree::Run run = host.run({"--RESTORE", host.path("out/r.txt")});
    EXPECT_FALSE(host.has("out/r.txt")) << host.read("out/r.txt") << run.plain;
    std::vector<std::string> staged = qtest::listDir(host.path("tempterm/zk/2011"));
    std::sort(staged.begin(), staged.end());
    EXPECT_EQ(staged, (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info", "ctrllib.jar", "ctrllib.jar_info"}))
        << run.plain;
}

// Each carrier request is a new file of mode 0666 less the umask, whatever the umask.
TEST_F(Guarantees, ARequestHasTheModeOfANewFile)
{
    for (const char* mask : {"022", "027", "077"}) {
        HostTree host;
        prepare(host);
        host.write("ozl/carrier-hat.sh",
                   std::string("#!/bin/sh\nstat -c %a \"$2\" > \"$QTEST_RECORD_DIR/mode\"\n")
                       + (HostTree::CARRIER_200 + std::string(HostTree::CARRIER_200).find('\n') + 1));
        qtest::RunOptions options;
        options.prefix = {"/bin/sh", "-c", std::string("umask ") + mask + " && exec \"$@\"", "sh"};
        const HostTree::Run run = host.run({"--UPDATE", host.path("out/upd.txt")}, options);
        const unsigned long mode = 0666UL & ~std::stoul(mask, nullptr, 8);
        char expected[8];
        std::snprintf(expected, sizeof expected, "%lo\n", mode);
        EXPECT_EQ(host.read("records/mode"), expected) << "umask " << mask << "\n" << run.plain;
    }
}

// Without a document the opener still runs, with one empty argument.
TEST_F(Guarantees, WithoutADocumentTheOpenerGetsAnEmptyArgument)
{
    QTEST_NEEDS_ROOT("the opener is replaced in a private mount namespace");
    HostTree host;
    host.write("opener", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"$QTEST_RECORD_DIR/opened\"\n");
    chmod(host.path("opener").c_str(), 0755);
    qtest::RunOptions options;
    options.prefix = qtest::privatePaths(host.path("ns"), "", host.path("opener"));
    const HostTree::Run run = host.run({"--OPENDOC"}, options);
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(host.read("records/opened"), "1\n\n") << run.result.err;
}

// The catalogue record of a Gerico run: the code GERICO in any case (another code holding
// GERICO does not find it), the type INTERNI, and the year exactly as given.
TEST_F(Guarantees, TheRecordOfAGericoRun)
{
    const std::string record = "{C}|{Y}|Gerico|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||{T}|17|||\n";
    const auto of = [&](const std::string& code, const std::string& year, const std::string& type) {
        return qtest::fill(qtest::fill(qtest::fill(record, "{C}", code), "{Y}", year), "{T}", type);
    };
    const std::string missing = "ATTENZIONE\nMotore di Gerico per l'anno {Y} non disponibile!\n\n";
    struct Case
    {
        const char* what;
        std::string catalogue;
        const char* code;
        const char* year;
        bool works;
    };
    const Case cases[] = {
        {"GERICO, type INTERNI", of("GERICO", "2011", "INTERNI"), "GERICO", "2011", true},
        {"lower-case code", of("GERICO", "2011", "INTERNI"), "gerico", "2011", true},
        {"GERICO, type GERICO", of("GERICO", "2011", "GERICO"), "GERICO", "2011", false},
        {"GERICO, an old year", of("GERICO", "2011", "INTERNI"), "GERICO", "2008", false},
        {"another code holding GERICO, the GERICO record", of("GERICO", "2011", "INTERNI"), "XGERICO", "2011", false},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("zk/controlli.txt", c.catalogue);
        host.write("st/model07.xml", "data\n");
        const HostTree::Run run = host.run({host.path("st/model07.xml"), c.code, c.year, "x"});
        EXPECT_EQ(host.has("st/esito07.txt"), c.works) << c.what << "\n" << run.plain;
        if (c.works) {
            EXPECT_FALSE(host.has("st/model07.xml.log")) << c.what << ": " << host.read("st/model07.xml.log");
            const auto records = host.records("gerico");
            ASSERT_EQ(records.size(), 1u) << c.what;
            EXPECT_EQ(records[0].cwd, host.path("gerico/2011")) << c.what;
        } else {
            EXPECT_EQ(host.read("st/model07.xml.log"), qtest::fill(missing, "{Y}", c.year)) << c.what;
        }
    }
}

// An abandoned empty run folder goes with the next Sogei run of its year alone: a Gerico
// run, a restore or a control of another year leaves it.
TEST_F(Guarantees, AnAbandonedRunFolderGoesWithTheNextSogeiRunOfItsYear)
{
    HostTree host;
    prepare(host);
    host.write("zk/controlli.txt",
               std::string(CATALOGUE)
                   + "730|2012|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n");
    host.installControl("2012");
    host.write("in/a.tel", "body\n");
    host.write("st/model07.xml", "data\n");
    const std::string folder = host.path("tempterm/zk/2011/1000001");
    host.makeDirs("tempterm/zk/2011/1000001");
    host.makeDirs("tempterm/zk/2012");
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 7200;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
    const std::vector<std::vector<std::string>> others = {
        {host.path("st/model07.xml"), "GERICO", "2011", "x"},
        {"--RESTORE", host.path("out/r.txt")},
        {host.path("in/a.tel"), "730", "2012", "x"},
    };
    for (const auto& parameters : others) {
        const HostTree::Run run = host.run(parameters);
        EXPECT_TRUE(qtest::isDirectory(folder)) << parameters[1] << " " << parameters[2] << "\n" << run.plain;
    }
    EXPECT_TRUE(host.has("in/a.wri"));
    qtest::removeAll(host.path("in/a.wri"));
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_TRUE(host.has("in/a.wri")) << run.plain;
    EXPECT_FALSE(qtest::exists(folder)) << run.plain;
}

} // namespace
