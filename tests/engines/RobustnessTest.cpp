// Runs that try to break quorvane: hostile names, planted files in /tmp, full disks,
// vanished and killed parts, and many launchers at once.
#include "HostTree.h"

#include <algorithm>
#include <csignal>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using qtest::HostTree;

// Puts the launcher into hard conditions and checks that it still ends in an orderly way: exact
// report text, unchanged arguments, untouched foreign files and no leftovers. Tests that need no
// special surroundings use host.run; the others wrap the launcher in a shell, setpriv or unshare,
// or hold it as a Child while they act on it. Where a planted name must contain the launcher's
// pid, the shell plants it under $$ and then calls exec, which keeps that pid. Logs in /tmp lie
// outside the host tree, so tests that start the launcher themselves remove them by pid.
const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17||dgn.tmp|\n"
    "BIG|2011|Modulo grande|it.sogei.test.Dgn|it.sogei.test.Wri|big.jar;ctrl.jar;ctrllib.jar||INTERNI|17|||\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";

// The hostile values: each is used as a file name.
struct Hostile
{
    const char* what;
    std::string name;
    bool javaCanOpen; // Java (UTF-8) can open a file of this name
};

// Each name ends in ".tel", and the tests cut those four characters off with size() - 4 to build
// stems and folder names, so "it's.tel" gives "it's". A new entry must keep that ending. The names
// containing "touch canary" would create a file of that name if a shell ever evaluated them.
std::vector<Hostile> hostileNames()
{
    return {
        {"blanks", "two  words .tel", true},       {"single quote", "it's.tel", true},
        {"double quote", "say \"hi\".tel", true},  {"command substitution", "$(touch canary).tel", true},
        {"backticks", "`touch canary`.tel", true}, {"separators", "a;touch canary|b&c.tel", true},
        {"newline", "line\nbreak.tel", true},      {"leading dash", "-rf.tel", true},
        {"non-UTF-8", "caff\xe8\xff.tel", false},
    };
}

class Robustness : public testing::Test
{
protected:
    // GoogleTest builds a new fixture object for each test, so the tests below do not share one
    // HostTree.
    void SetUp() override
    {
        host.prepare(CATALOGUE);
        host.installGerico("2011");
    }

    // A command run by mistake would create its file in whatever folder was current at that
    // moment. The places searched are the host root, the input folder, the current folder of the
    // test process itself and the Gerico folder.
    bool canary() const
    {
        return host.has("canary") || host.has("in/canary") || qtest::exists("canary") || host.has("gerico/2011/canary");
    }

    HostTree host;
};

TEST_F(Robustness, HostileTelematicAndSourceNamesReachJavaUnchanged)
{
    int cases = 0;
    for (const Hostile& h : hostileNames()) {
        // Exactly one record is asserted for each run, so those of the previous name have to go
        // first.
        host.clearRecords();
        const std::string tel = host.path("in/" + h.name);
        host.write("in/" + h.name, "body\n");
        host.run({tel, "730", "2011", "x"});
        const auto dgn = host.records("dgn");
        ASSERT_EQ(dgn.size(), 1u) << h.what;
        EXPECT_EQ(dgn[0].argv[7], tel) << h.what;
        // The result replaces the ending while the report is appended to the full name: "it's.tel"
        // leads to "it's.wri" or to "it's.tel.log".
        const std::string stem = tel.substr(0, tel.size() - 4);
        if (h.javaCanOpen) {
            EXPECT_TRUE(qtest::exists(stem + ".wri")) << h.what;
            EXPECT_FALSE(qtest::exists(tel + ".log")) << h.what;
        } else {
            EXPECT_EQ(qtest::readFile(tel + ".log"),
                      "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n")
                << "Java cannot open it, and the report lands at the exact name";
        }

        // The digits before ".xml" come back in the result name, so "it's42.xml" is expected to
        // give st/esito42.txt whatever the rest of the name holds.
        const std::string source = host.path("st/" + h.name.substr(0, h.name.size() - 4) + "42.xml");
        host.write("st/" + h.name.substr(0, h.name.size() - 4) + "42.xml", "data\n");
        host.run({source, "GERICO", "2011", "x"});
        const auto gerico = host.records("gerico");
        ASSERT_EQ(gerico.size(), 1u) << h.what;
        EXPECT_EQ(gerico[0].argv.back(), source) << h.what;
        EXPECT_EQ(host.has("st/esito42.txt"), h.javaCanOpen) << h.what;
        // Every name shares the result st/esito42.txt. Without this removal, the file of one case
        // would satisfy the next, or make the name that Java cannot open look successful.
        qtest::removeAll(host.path("st"));
        EXPECT_FALSE(canary()) << h.what;
        ++cases;
    }
    std::printf("hostile names tried: %d, each for Sogei and Gerico\n", cases);
}

TEST_F(Robustness, HostileReportPathReachesTheCarrierUnchanged)
{
    // The replacement carrier writes each argument followed by a NUL byte, which keeps blanks and
    // line breaks inside an argument distinguishable from its end. It then answers beside the
    // request: for a second argument ending in upd1.xml it writes upd1_o.xml.
    host.write("ozl/carrier-hat.sh",
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$QTEST_RECORD_DIR/carrier\"\n"
               "printf '<operation-result code=\"200\">ok</operation-result>\\n' > \"${2%.xml}_o.xml\"\n");
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    // The title mixes shell syntax with characters that XML must escape, and the report is later
    // searched for the same text unaltered.
    host.write("zk/controlli_online.txt", "x|2011|Title $(touch canary) `id` ; & <b>|u|a.jar|\n");
    for (const Hostile& h : hostileNames()) {
        const std::string folder = host.path("out/" + h.name.substr(0, h.name.size() - 4) + "/");
        host.makeDirs("out/" + h.name.substr(0, h.name.size() - 4));
        const std::string report = folder + "upd.txt";
        // A record left by the previous name would hide that the carrier did not run for this one.
        qtest::removeAll(host.path("records/carrier"));
        host.run({"--UPDATE", report});
        // The cast matters where plain char is signed: there the byte 0xe8 would be negative,
        // compare below 0x20 and send the non-UTF-8 name into the control character branch.
        if (std::any_of(h.name.begin(), h.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            // The request names its output file, and XML cannot carry a control character: the
            // entry is skipped as unsafe, and the carrier never runs.
            EXPECT_FALSE(host.has("records/carrier")) << h.what;
            EXPECT_EQ(qtest::readFile(report), "Aggiornamento controllo Sogei\n-----------------------------\n\n\n")
                << h.what;
            continue;
        }
        // The NUL bytes are appended as characters, because a "\0" string literal would add
        // nothing. The comparison covers the whole record, so an extra or split argument fails
        // too.
        EXPECT_EQ(host.read("records/carrier"), std::string("--waitjava") + '\0' + folder + "upd1.xml" + '\0')
            << h.what;
        EXPECT_TRUE(qtest::contains(qtest::readFile(report), "Title $(touch canary) `id` ; & <b>")) << h.what;
        EXPECT_FALSE(canary()) << h.what;
    }
}

TEST_F(Robustness, PlantedLinksAtTheDebugLogPath)
{
    // A symbolic or a hard link at this very process's log path: neither is written through.
    for (const char* link : {"ln -s", "ln"}) {
        host.write("victim", "precious\n");
        qtest::RunOptions options;
        options.cwd = host.root();
        // The link has to exist before the launcher opens its log, under a name that contains its
        // pid. The shell creates it under $$ and is then replaced by the launcher, which therefore
        // finds the link at its own log path.
        const qtest::RunResult result = qtest::runProcess(
            {"/bin/sh", "-c", std::string(link) + " \"$1\" /tmp/quorvane-$$.log && exec \"$0\" --RESTORE",
             host.binary(), host.path("victim")},
            options);
        const std::string planted = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        EXPECT_EQ(result.exitCode, 0) << link;
        EXPECT_EQ(host.read("victim"), "precious\n") << link << ": the link is not followed";
        EXPECT_TRUE(qtest::contains(result.out, "Impossibile aprire il file di log " + planted + "\n")) << link;
        EXPECT_TRUE(qtest::contains(result.out, "**** Logging Terminato *****"))
            << link << ": the run completes on standard output";
        // unlink removes the planted name and leaves the victim file alone, whether the link was
        // symbolic or hard.
        unlink(planted.c_str());
    }
}

TEST_F(Robustness, PlantedLinksAtTheTemporaryFileNames)
{
    // Links planted where a capture name made of the pid, the second and the first number of
    // an unseeded generator would fall, for the next seconds: none is followed or removed.
    host.write("victim", "precious\n");
    // The input makes the DGN step print lines, which gives the launcher output to capture; the
    // log is searched for the third line below.
    host.write("in/a.tel", "DGN:PRINT 3\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    // Ten links are made, one for each second from now to now + 9, because the second in which the
    // launcher would choose its name is not known beforehand. "$1" is the victim, and "$2" is the
    // input handed on to the launcher.
    const std::string plant = "now=$(date +%s); for i in 0 1 2 3 4 5 6 7 8 9; do "
                              "ln -s \"$1\" \"/tmp/$$-$(date -d @$((now + i)) +%d%m%Y%H%M%S)1804289383.tmp\"; done; "
                              "exec \"$0\" \"$2\" 730 2011 x";
    const qtest::RunResult result =
        qtest::runProcess({"/bin/sh", "-c", plant, host.binary(), host.path("victim"), host.path("in/a.tel")}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(host.read("victim"), "precious\n") << "no planted link is followed or truncated";
    EXPECT_TRUE(host.has("in/a.wri"));
    const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    EXPECT_TRUE(qtest::contains(log, "  DGN line 3\n")) << "the output is still captured under a fresh name";
    int planted = 0;
    for (const std::string& name : qtest::listDir("/tmp")) {
        // The dash after the pid keeps process 123 from matching files of process 1234. Since
        // quorvane's own capture file would carry the same prefix, a total of exactly ten shows
        // both that no link was removed and that no capture file was left.
        if (name.rfind(std::to_string(result.pid) + "-", 0) == 0) {
            ++planted;
            unlink(("/tmp/" + name).c_str());
        }
    }
    EXPECT_EQ(planted, 10) << "the planted links stay where they were; quorvane's own file is gone";
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
}

// Runs the launcher in a private mount namespace in which `folder` is a tmpfs of `size`;
// `prepare` runs first and, when it is given, the rest of the disk is then filled up. Its
// root has the mode of a usual folder (a tmpfs root is writable by everyone otherwise).
// Gives "name size" for every file left on the small disk, which vanishes with the namespace.
std::vector<std::string> runOnSmallDisk(const HostTree& host, const std::string& folder, const std::string& size,
                                        const std::string& prepare, const std::vector<std::string>& parameters)
{
    // Inside the script "$1" is the folder to mount over. It has to exist in the host tree
    // already, as mount does not create it.
    std::string command = "mount -t tmpfs -o size=" + size + ",mode=0755 tmpfs \"$1\" && ";
    // The prepared files are written while there is still room. cat then writes until the disk
    // refuses more, which makes it fail, and the "true" in the subshell lets the chain go on.
    if (!prepare.empty()) command += prepare + " && (cat /dev/zero > \"$1/filler\" 2>/dev/null; true) && ";
    // The folder is saved in "disk" before shift, after which "$@" is the launcher with its
    // parameters. Running it in the background makes its pid available as $!, which is printed for
    // the log cleanup. The -e test drops the literal pattern that the shell leaves when the folder
    // is empty.
    command +=
        "disk=$1 && shift && { \"$@\" & launcher=$!; wait $launcher; echo \"pid $launcher\"; } && "
        "for f in \"$disk\"/*; do [ -e \"$f\" ] && printf '%s %s\\n' \"${f##*/}\" \"$(wc -c < \"$f\")\"; done; true";
    // The word after the script becomes $0, so "sh" fills that place and the folder arrives as $1,
    // with the launcher and its parameters behind it.
    std::vector<std::string> argv{
        "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", command, "sh", folder, host.binary()};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
    const qtest::RunResult result = qtest::runProcess(argv, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> files;
    for (const std::string& line : qtest::splitLines(result.out)) {
        // The result's own pid belongs to the outer command, so the log name is taken from the
        // printed line instead: "pid 4242" gives 4242 from position 4. Only the one folder is
        // mounted privately, so the log is in the ordinary /tmp and outlives the namespace.
        if (line.rfind("pid ", 0) == 0) qtest::removeAll("/tmp/quorvane-" + line.substr(4) + ".log");
        else files.push_back(line);
    }
    return files;
}

TEST_F(Robustness, FullDiskDuringStaging)
{
    QTEST_NEEDS_ROOT("a small disk is mounted in a private mount namespace");
    // The JAR takes 2,097,152 bytes and the disk offers 524,288, so the copy has to break off
    // midway. The BIG record names this JAR first in its class path.
    host.write("zk/2011/big.jar", std::string(2 * 1024 * 1024, 'j'));
    host.write("zk/2011/big.jar_info", "1.0\n");
    host.write("in/a.tel", "body\n");
    // The small disk is mounted over this folder, and no earlier run has created it.
    host.makeDirs("tempterm/zk/2011");
    const std::vector<std::string> left =
        runOnSmallDisk(host, host.path("tempterm/zk/2011"), "512k", "", {host.path("in/a.tel"), "BIG", "2011", "x"});
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n");
    EXPECT_FALSE(host.has("in/a.wri"));
    EXPECT_EQ(left, std::vector<std::string>{}) << "no half JAR, no temporary copy, no info file ahead of its JAR";

    // The restore reports the same failure, and leaves no half JAR either.
    const std::vector<std::string> restored =
        runOnSmallDisk(host, host.path("tempterm/zk/2011"), "512k", "", {"--RESTORE", host.path("restore.txt")});
    EXPECT_EQ(host.read("restore.txt"),
              "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n");
    // A restore may leave the smaller JARs behind, so the listing is not compared as a whole. The
    // blank in "big.jar " ends the file name, which keeps "big.jar_info 4" from being taken for
    // the JAR.
    for (const std::string& file : restored) {
        EXPECT_NE(file.rfind("big.jar ", 0), 0u) << "a half JAR: " << file;
        EXPECT_EQ(file.find(".tmp-"), std::string::npos) << "a temporary copy: " << file;
    }
}

TEST_F(Robustness, FullDiskForTheReport)
{
    QTEST_NEEDS_ROOT("a small disk is mounted in a private mount namespace");
    // The report cannot be written in full: the host finds no WRI file, and no report
    // that claims anything.
    host.makeDirs("in");
    // "echo body" writes five bytes, hence the expected "a.tel 5". Code 999 is not in the
    // catalogue, so the run has something to report, but by then the filler has taken the space:
    // the report file can be created and stays at zero bytes.
    const std::vector<std::string> left = runOnSmallDisk(host, host.path("in"), "64k", "echo body > \"$1/a.tel\"",
                                                         {host.path("in/a.tel"), "999", "2011", "x"});
    EXPECT_NE(std::find(left.begin(), left.end(), "a.tel 5"), left.end()) << testing::PrintToString(left);
    EXPECT_NE(std::find(left.begin(), left.end(), "a.tel.log 0"), left.end()) << testing::PrintToString(left);
    for (const std::string& file : left) EXPECT_NE(file.rfind("a.wri", 0), 0u) << file;
}

TEST_F(Robustness, UnreadableCatalogue)
{
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    host.write("in/a.tel", "body\n");
    chmod(host.path("zk/controlli.txt").c_str(), 0);
    qtest::RunOptions options;
    options.cwd = host.root();
    // Mode 0 does not stop a root process that holds the override capabilities. Taking them out of
    // the bounding set means that the launcher cannot regain them at exec, so the permission bits
    // apply to it although it still runs as root.
    const qtest::RunResult result =
        qtest::runProcess({"/usr/bin/setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--", host.binary(),
                           host.path("in/a.tel"), "730", "2011", "x"},
                          options);
    const std::string log = qtest::readFile("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    // The log names the file that could not be opened, while the report for the user speaks just
    // of a module that is not available.
    EXPECT_TRUE(qtest::contains(log, "Impossibile accedere al file '" + host.workPath() + "zk/controlli.txt'!\n"))
        << log;
    EXPECT_EQ(host.read("in/a.tel.log"), "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n\n");
}

TEST_F(Robustness, JarGoneAtCopyTime)
{
    // The info file is there, the JAR itself is not: the copy of the JAR fails, and no
    // partial file is left, nor a staged info file that would name a JAR not staged.
    qtest::removeAll(host.path("zk/2011/ctrllib.jar"));
    host.write("in/a.tel", "body\n");
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n");
    EXPECT_TRUE(qtest::contains(run.plain, "Impossibile copiare il file '" + host.workPath()
                                               + "zk/2011/ctrllib.jar' sul file '" + host.workPath()
                                               + "tempterm/zk/2011/ctrllib.jar'!\n"));
    // The class path names ctrl.jar first, so it is already staged when ctrllib.jar fails, and it
    // stays. The exact listing also shows that the run folder is gone.
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")), (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info"}));
}

TEST_F(Robustness, KilledJavaIsReportedAsMissingOutput)
{
    host.write("in/a.tel", "DGN:SLEEP 60000\n");
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
    // A Child is used instead of runProcess because the test has to act while the launcher is
    // still waiting for Java.
    qtest::Child launcher({host.binary(), host.path("in/a.tel"), "730", "2011", "x"}, options);
    std::vector<HostTree::Record> records;
    // The record shows that Java has started. It is polled every 50 ms for up to 200 rounds, about
    // ten seconds, and the assignment inside the condition keeps the last result for the assertion
    // below.
    for (int i = 0; i < 200 && (records = host.records("dgn")).empty(); ++i) usleep(50000);
    ASSERT_EQ(records.size(), 1u) << "the Java program started";
    bool killed = false;
    // The record's file name carries the pid of the Java process: "dgn-4711" gives 4711 from
    // position 4. The signal goes to that process and not to the launcher.
    for (const std::string& name : qtest::listDir(host.path("records"))) {
        if (name.rfind("dgn-", 0) == 0) killed = ::kill(std::stoi(name.substr(4)), SIGKILL) == 0;
    }
    EXPECT_TRUE(killed);
    // The launcher is collected after the kill. Java's death must not become its own exit status,
    // so zero is expected and the failure shows in the report.
    const qtest::RunResult result = launcher.wait();
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n");
}

TEST_F(Robustness, ThirtyTwoLaunchersAtOnce)
{
    const int launchers = 32;
    // The staged copies differ from the master files in content as well as in version, 0.9 against
    // 1.0, so each launcher has a reason to replace them. Source and target lie in the same tree,
    // where rename swaps a whole file in one step and a reader does not meet a half-written one.
    const auto stageOld = [&] {
        for (const char* jar : {"ctrl.jar", "ctrllib.jar"}) {
            // Old copies go in by rename, as a launcher would put them.
            host.write(std::string("tmp-old-") + jar, host.read(std::string("zk/2011/") + jar) + "old padding");
            host.write(std::string("tmp-old-") + jar + "_info", "0.9\n");
            host.makeDirs("tempterm/zk/2011");
            rename(host.path(std::string("tmp-old-") + jar).c_str(),
                   host.path(std::string("tempterm/zk/2011/") + jar).c_str());
            rename(host.path(std::string("tmp-old-") + jar + "_info").c_str(),
                   host.path(std::string("tempterm/zk/2011/") + jar + "_info").c_str());
        }
    };
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8"};
    std::vector<std::unique_ptr<qtest::Child>> children;
    // Every launcher starts while older copies are staged, so that they race to replace them.
    // Nothing is renamed under a launcher that is already running: its Java may have the JAR
    // open at any moment, and no launcher can guard against a copy swapped in from outside.
    stageOld();
    for (int i = 0; i < launchers; ++i) {
        const std::string tel = "in/t" + std::to_string(i) + ".tel";
        // All the inputs ask for a temporary file of the same name, so launchers sharing a folder
        // would collide on it. The request number ties each result to its own input.
        host.write(tel, "DGN:TEMP dgn.tmp\nrequest " + std::to_string(i) + "\n");
        children.push_back(std::make_unique<qtest::Child>(
            std::vector<std::string>{host.binary(), host.path(tel), "730", "2011", "x"}, options));
    }
    int succeeded = 0;
    for (int i = 0; i < launchers; ++i) {
        const qtest::RunResult result = children[i]->wait();
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        const std::string wri = host.path("in/t" + std::to_string(i) + ".wri");
        // The line break after the number is part of the search, otherwise "request 1" would also
        // be found in the result of request 12.
        if (result.exitCode == 0 && qtest::contains(qtest::readFile(wri), "request " + std::to_string(i) + "\n")
            && !host.has("in/t" + std::to_string(i) + ".tel.log")) {
            ++succeeded;
        }
    }
    EXPECT_EQ(succeeded, launchers);
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")),
              (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info", "ctrllib.jar", "ctrllib.jar_info"}))
        << "every private run folder is gone, no temporary copy is left";
    for (const char* jar : {"ctrl.jar", "ctrllib.jar"}) {
        // Equality with the master file proves the replacement, because the old copies had "old
        // padding" at their end.
        EXPECT_EQ(host.read(std::string("tempterm/zk/2011/") + jar), host.read(std::string("zk/2011/") + jar));
        EXPECT_EQ(host.read(std::string("tempterm/zk/2011/") + jar + "_info"), "1.0\n");
    }
    std::vector<std::string> folders;
    for (const auto& record : host.records("dgn")) folders.push_back(record.cwd);
    std::sort(folders.begin(), folders.end());
    // std::unique drops adjacent duplicates alone, which is why the folders are sorted first. The
    // distance it leaves is the number of different working folders, and 32 means that no two Java
    // programs shared one.
    EXPECT_EQ(std::unique(folders.begin(), folders.end()) - folders.begin(), launchers) << "private run folders";
    std::printf("concurrent launchers: %d, succeeded: %d\n", launchers, succeeded);
}

TEST(RobustnessMemory, ExhaustedMemoryStillEndsWithStatusZero)
{
    // An online catalogue far larger than the memory the launcher may use.
    HostTree host;
    host.enableDebugLog();
    std::string catalogue;
    // Each line comes to 402 bytes, so 300,000 lines make about 120 million bytes. The limit of
    // 65,536 KiB set below is about 67 million, so the catalogue cannot be held in memory whole.
    const std::string padding(180, 'p');
    for (int i = 0; i < 300000; ++i)
        catalogue += "x|2011|Modulo " + padding + "|http://127.0.0.1:9/" + padding + "|m.jar|\n";
    host.write("zk/controlli_online.txt", catalogue);
    qtest::RunOptions options;
    options.cwd = host.root();
    // ulimit is set in the shell and carried over by exec, so it binds the launcher without
    // limiting the test process.
    const qtest::RunResult result = qtest::runProcess(
        {"/bin/sh", "-c", "ulimit -v 65536 && exec \"$0\" --UPDATE \"$1\"", host.binary(), host.path("upd.txt")},
        options);
    qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
    // An allocation failure that nobody catches ends in abort, which would show up as a signal.
    // The signal and the exit code are therefore checked separately.
    EXPECT_EQ(result.signal, 0) << "the launcher was killed by " << strsignal(result.signal);
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

} // namespace
