// Every path the launcher touches by name, met by what a hostile local user or a damaged
// tree can put there: a link to a protected file, a dangling link, a FIFO, a socket, a
// folder, another user's file. Nothing of the host's is lost, no planted entry is
// followed or used, and no entry hangs a run.
#include "HostTree.h"

#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|X|dgn.tmp|\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n"
    "BIG|2011|Modulo grande|it.sogei.test.Dgn|it.sogei.test.Wri|big.jar;ctrl.jar;ctrllib.jar||INTERNI|17|||\n"
    "SUB|2011|Sottocartella|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar;sub/x.jar||INTERNI|17|||\n";

const char* const COPY_FAILED =
    "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n";

enum class Kind { FIFO, SOCKET, DIRECTORY };

const char* nameOf(Kind kind)
{
    switch (kind) {
    case Kind::FIFO: return "FIFO";
    case Kind::SOCKET: return "socket";
    default: return "folder";
    }
}

void makeSocket(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path) << path;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
}

// Puts an entry of `kind` at the path, in place of whatever was there.
void plant(const HostTree& host, const std::string& relative, Kind kind)
{
    const std::string path = host.path(relative);
    qtest::removeAll(path);
    host.makeDirs(relative.find('/') == std::string::npos ? "." : relative.substr(0, relative.rfind('/')));
    switch (kind) {
    case Kind::FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path; break;
    case Kind::SOCKET: makeSocket(path); break;
    case Kind::DIRECTORY: host.makeDirs(relative); break;
    }
}

// The pid namespace of this test, which is the launcher's unless a test makes another.
std::string ownPidNamespace()
{
    struct stat status;
    if (stat("/proc/self/ns/pid", &status) != 0) return "0";
    return std::to_string(status.st_ino);
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

off_t sizeOf(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

bool isLink(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

class HostileEntries : public testing::Test
{
protected:
    // A tree with the control module of 2011, the Gerico engine and a carrier.
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// 1. A protected path protects its entry and the file it names: an input, a report or a
// header that is a link keeps the file it points to, whatever removal would meet it.
TEST_F(HostileEntries, ProtectedFilesFollowTheirLinks)
{
    struct Case
    {
        const char* what;
        const char* link;                    // the input, report or header the host passes (a link)
        const char* target;                  // the host's file it names, which must stay
        std::vector<std::string> parameters; // "{R}" stands for the host root
    };
    const Case cases[] = {
        {"input linked to the WRI output", "in/a.tel", "in/a.wri", {"{R}/in/a.tel", "730", "2011", "x"}},
        {"input linked to the DGN file", "in/a.tel", "in/a.dgn", {"{R}/in/a.tel", "730", "2011", "x"}},
        {"input linked to the DCM file", "in/a.tel", "in/a.dcm", {"{R}/in/a.tel", "730", "2011", "x"}},
        {"input linked to its old report", "in/a.tel", "in/a.tel.log", {"{R}/in/a.tel", "730", "2011", "x"}},
        // A failure's report would be written over the input.
        {"input linked to the report of its failure", "in/a.tel", "in/a.tel.log", {"{R}/in/a.tel", "999", "2011", "x"}},
        {"Gerico source linked to the report of its failure",
         "st/model07.xml",
         "st/model07.xml.log",
         {"{R}/st/model07.xml", "GERICO", "2099", "x"}},
        {"Gerico source linked to the outcome",
         "st/model07.xml",
         "st/esito07.txt",
         {"{R}/st/model07.xml", "GERICO", "2011", "x"}},
        {"Gerico source linked to its temporary file",
         "st/model07.xml",
         "st/Gerico07.txt",
         {"{R}/st/model07.xml", "GERICO", "2011", "x"}},
        {"update header linked to the request", "out/upd.xml", "out/upd1.xml", {"--UPDATE", "{R}/out/upd.txt"}},
        {"update header linked to the result", "out/upd.xml", "out/upd1_o.xml", {"--UPDATE", "{R}/out/upd.txt"}},
        {"update report linked to the request", "out/upd.txt", "out/upd1.xml", {"--UPDATE", "{R}/out/upd.txt"}},
        {"update report linked to the result", "out/upd.txt", "out/upd1_o.xml", {"--UPDATE", "{R}/out/upd.txt"}},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        const std::string content = qtest::contains(c.link, ".xml") && qtest::contains(c.link, "upd")
                                        ? "<?xml version=\"1.0\"?>\n<carrier-input>\n"
                                        : "data\n";
        host.write(c.target, content);
        ASSERT_EQ(symlink(host.path(c.target).c_str(), host.path(c.link).c_str()), 0);
        std::vector<std::string> parameters;
        for (const std::string& p : c.parameters) parameters.push_back(qtest::fill(p, "{R}", host.root()));
        const HostTree::Run run = host.run(parameters);
        EXPECT_TRUE(host.has(c.target)) << c.what << ": the host's file is gone\n" << run.plain;
        // Java writes its outputs by their names; the launcher itself writes nothing there.
        if (parameters.size() == 4 && (parameters[1] == "999" || parameters[2] == "2099")) {
            EXPECT_EQ(host.read(c.target), content) << c.what;
        }
        EXPECT_TRUE(isLink(host.path(c.link))) << c.what;
        EXPECT_FALSE(qtest::contains(run.plain, "Cancellazione del file '" + host.path(c.target) + "'"))
            << c.what << "\n"
            << run.plain;
    }
}

// 1. Removing a link that merely names a protected file stays allowed, and a dangling link
// where an output goes is removed before Java could write through it.
TEST_F(HostileEntries, LinksAtOutputsAreRemovedNotFollowed)
{
    struct Case
    {
        const char* what;
        const char* link;   // an output name of the run, planted as a link
        const char* target; // what the link names ("" for a dangling link)
    };
    const Case cases[] = {
        {"WRI output linked to the input", "in/a.wri", "in/a.tel"},
        {"DGN output linked to the input", "in/a.dgn", "in/a.tel"},
        {"dangling WRI output", "in/a.wri", ""},
        {"dangling DGN output", "in/a.dgn", ""},
        {"dangling DCM output", "in/a.dcm", ""},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        const std::string target = *c.target != '\0' ? host.path(c.target) : host.path("planted");
        ASSERT_EQ(symlink(target.c_str(), host.path(c.link).c_str()), 0);
        const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
        EXPECT_EQ(host.read("in/a.tel"), "body\n") << c.what;
        EXPECT_FALSE(host.has("planted")) << c.what << ": Java wrote through a planted link\n" << run.plain;
        EXPECT_TRUE(host.has("in/a.wri")) << c.what << "\n" << run.plain;
        EXPECT_FALSE(isLink(host.path("in/a.wri"))) << c.what;
        EXPECT_FALSE(host.has("in/a.tel.log")) << c.what << ": " << host.read("in/a.tel.log");
    }
}

// 2. The run folder tempterm/zk/{year}/{pid}/ has a name anyone can guess: only a real
// folder of the running user is used; the folders above it may be links.
TEST_F(HostileEntries, TheRunFolderIsARealFolderOfTheRunningUser)
{
    QTEST_NEEDS_ROOT("a folder of another user is made with chown");
    struct Case
    {
        const char* what;
        const char* prepare; // shell words run in the tree root; $$ is the launcher's pid
        bool works;          // whether the run is to succeed
    };
    const Case cases[] = {
        {"link to a folder outside", "ln -s \"$PWD/outside\" tempterm/zk/2011/$$", false},
        {"dangling link", "ln -s \"$PWD/outside/none\" tempterm/zk/2011/$$", false},
        {"FIFO", "mkfifo tempterm/zk/2011/$$", false},
        {"socket",
         "python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' tempterm/zk/2011/$$", false},
        {"file", "touch tempterm/zk/2011/$$", false},
        {"folder of another user", "mkdir tempterm/zk/2011/$$ && chown 12345:12345 tempterm/zk/2011/$$", false},
        {"folder of this user", "mkdir tempterm/zk/2011/$$", true},
        {"staging folder that is a link", "mv tempterm/zk/2011 moved && ln -s \"$PWD/moved\" tempterm/zk/2011", true},
        {"tempterm that is a link", "mv tempterm other && ln -s \"$PWD/other\" tempterm", true},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.run({host.path("in/a.tel"), "730", "2011", "x"}); // stages the JARs
        qtest::removeAll(host.path("in/a.wri"));
        // What a link would lead the run to: JARs of its own, a file named like the record's
        // temporary file.
        host.write("outside/dgn.tmp", "victim\n");
        host.write("ctrl.jar", "not a module\n");
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
        const qtest::RunResult result =
            qtest::runProcess({"/bin/sh", "-c", std::string(c.prepare) + " && exec \"$0\" \"$1\" 730 2011 x",
                               host.binary(), host.path("in/a.tel")},
                              options);
        const std::string logPath = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
        const std::string log = qtest::exists(logPath) ? qtest::withoutStamps(qtest::readFile(logPath)) : "";
        qtest::removeAll(logPath);
        const std::string folder = host.workPath() + "tempterm/zk/2011/" + std::to_string(result.pid) + "/";
        EXPECT_EQ(result.exitCode, 0) << c.what << result.err;
        EXPECT_EQ(host.read("outside/dgn.tmp"), "victim\n") << c.what << ": a file beyond the link was removed";
        EXPECT_EQ(qtest::listDir(host.path("outside")), std::vector<std::string>{"dgn.tmp"}) << c.what;
        if (c.works) {
            EXPECT_TRUE(host.has("in/a.wri")) << c.what << "\n" << log;
            EXPECT_FALSE(host.has("in/a.tel.log")) << c.what << ": " << host.read("in/a.tel.log");
        } else {
            EXPECT_EQ(host.read("in/a.tel.log"),
                      "ATTENZIONE\nImpossibile creare sul server la cartella '" + folder + "'!\n\n")
                << c.what << "\n"
                << log;
            EXPECT_FALSE(host.has("in/a.wri")) << c.what;
            EXPECT_FALSE(qtest::contains(log, "Parametri comando JAVA DGN")) << c.what << ": Java ran";
            EXPECT_TRUE(qtest::exists(host.path("tempterm/zk/2011/" + std::to_string(result.pid)))
                        || isLink(host.path("tempterm/zk/2011/" + std::to_string(result.pid))))
                << c.what << ": the planted entry was removed";
        }
    }
}

// 3. No entry the host or the tree names hangs a run: a FIFO, a socket or a folder where
// the launcher reads or writes a file counts as a file that cannot be opened.
TEST_F(HostileEntries, NoEntryHangsARun)
{
    struct Case
    {
        const char* what;
        const char* entry; // below the host root
        std::vector<std::string> parameters;
        const char* report; // the file the run must leave, below the root ("" for none)
        std::string text;   // its content, "{R}" standing for the working path
    };
    const std::string readFailed = "ATTENZIONE!\nErrore nella lettura del file di catalogo dei controlli Online!\n\n";
    const Case cases[] = {
        {"Sogei report", "in/a.tel.log", {"{R}/in/a.tel", "999", "2011", "x"}, "", ""},
        {"update report", "out/upd.txt", {"--UPDATE", "{R}/out/upd.txt"}, "", ""},
        {"update header",
         "out/upd.xml",
         {"--UPDATE", "{R}/out/upd.txt"},
         "out/upd.txt",
         "ATTENZIONE!\nErrore nella copia del file '{R}/out/upd.xml' in '{R}/out/upd1.xml' non presente!\n\n"},
        {"installed info file",
         "zk/2011/ctrl.jar_info",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "in/a.tel.log",
         COPY_FAILED},
        {"installed JAR", "zk/2011/ctrl.jar", {"{R}/in/a.tel", "730", "2011", "x"}, "in/a.tel.log", COPY_FAILED},
        {"restored JAR",
         "zk/2011/ctrl.jar",
         {"--RESTORE", "{R}/out/restore.txt"},
         "out/restore.txt",
         "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n"},
        {"catalogue",
         "zk/controlli.txt",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "in/a.tel.log",
         "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n\n"},
        {"online catalogue", "zk/controlli_online.txt", {"--UPDATE", "{R}/out/upd.txt"}, "out/upd.txt", readFailed},
        {"catalogue of --check", "zk/controlli.txt", {"--check"}, "", ""},
        {"online catalogue of --check", "zk/controlli_online.txt", {"--check"}, "", ""},
    };
    for (const Kind kind : {Kind::FIFO, Kind::SOCKET, Kind::DIRECTORY}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + " as a " + nameOf(kind);
            HostTree host;
            prepare(host);
            host.write("in/a.tel", "body\n");
            host.makeDirs("tempterm/zk/2011");
            // Without the debug log: the run is started by `timeout`, which ends a run that hangs.
            qtest::removeAll(host.path("bin/quorvane.dbg"));
            plant(host, c.entry, kind);
            std::vector<std::string> parameters;
            for (const std::string& p : c.parameters) parameters.push_back(qtest::fill(p, "{R}", host.root()));
            qtest::RunOptions options;
            options.prefix = {"/usr/bin/timeout", "-s", "KILL", "20"};
            const HostTree::Run run = host.run(parameters, options);
            EXPECT_EQ(run.result.signal, 0) << what;
            EXPECT_NE(run.result.exitCode, 137) << what << ": the run hung";
            EXPECT_EQ(run.result.exitCode, parameters[0] == "--check" ? 1 : 0) << what << run.result.out;
            if (*c.report != '\0') {
                EXPECT_EQ(host.read(c.report), qtest::fill(c.text, "{R}", host.root())) << what;
            }
        }
    }
}

// 4. A live copy of a launcher in another pid namespace looks dead from here (its pid is
// gone or another process's): its copy is judged by age alone and is not removed under it.
TEST_F(HostileEntries, ALiveCopyInAnotherPidNamespaceIsLeftAlone)
{
    QTEST_NEEDS_ROOT("a pid namespace of its own (unshare -p) with its pid chosen through ns_last_pid");
    HostTree host;
    prepare(host);
    host.write("in/a.tel", "body\n");
    host.write("in/b.tel", "body\n");
    host.write("zk/2011/big.jar", std::string(size_t{20} * 1024 * 1024, 'b'));
    host.write("zk/2011/big.jar_info", "2.0\n");
    host.run({host.path("in/a.tel"), "730", "2011", "x"}); // the small JARs are staged
    qtest::removeAll(host.path("in/a.wri"));
    // Inside the namespace the launcher gets a pid that no process has out here.
    const pid_t spare = qtest::deadPid();
    const qtest::HeldCall held(host.path("zk/2011/big.jar"), "copy_file_range", "delay_enter=3000000", 2);
    const std::vector<std::string> launcher = held.words({host.binary(), host.path("in/b.tel"), "BIG", "2011", "x"});
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8", "QTEST_RECORD_DIR=" + host.path("records")};
    qtest::Child inside(
        joined({"/usr/bin/unshare", "-p", "-f", "--mount-proc", "/bin/sh", "-c",
                "echo " + std::to_string(spare - 1) + " > /proc/sys/kernel/ns_last_pid && \"$@\"; true", "sh"},
               launcher),
        options);
    // The copy of the info file waits for its JAR's, which is held up.
    ASSERT_TRUE(held.waitUntilInside()) << held.trace();
    const std::vector<std::string> parts = qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 0);
    ASSERT_EQ(parts.size(), 2u);
    for (const std::string& part : parts) {
        EXPECT_TRUE(qtest::contains(part, ".quorvane-" + std::to_string(spare) + "-")) << part;
    }
    // Another run stages into the same folder meanwhile.
    const HostTree::Run outside = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    const qtest::RunResult result = inside.wait();
    const std::string logPath = "/tmp/quorvane-" + std::to_string(spare) + ".log";
    const std::string log = qtest::exists(logPath) ? qtest::readFile(logPath) : "";
    qtest::removeAll(logPath);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(qtest::contains(outside.plain, "Rimosso il file temporaneo")) << outside.plain;
    EXPECT_TRUE(host.has("in/a.wri")) << outside.plain;
    EXPECT_TRUE(host.has("in/b.wri")) << "the copy in the other namespace failed: " << host.read("in/b.tel.log")
                                      << qtest::withoutStamps(log);
    EXPECT_EQ(sizeOf(host.path("tempterm/zk/2011/big.jar")), off_t{20} * 1024 * 1024);
}

// 4. Leftover copies: removed when their launcher is known dead in this pid namespace and
// they are the running user's, or when nobody wrote them for an hour, whoever owns them; in
// the staging folder and in the class-path subfolders it stages into.
TEST_F(HostileEntries, LeftoversAreRemovedOnlyWhenCertainlyAbandoned)
{
    QTEST_NEEDS_ROOT("copies of another user are made with chown; /proc is hidden in a mount namespace");
    const std::string dead = std::to_string(qtest::deadPid());
    const std::string space = ownPidNamespace();
    const std::string hex = "0123456789abcdef";
    struct Case
    {
        const char* what;
        std::string name; // below tempterm/zk/2011/
        bool foreign;     // owned by another user
        std::time_t age;
        bool link; // a link of the pattern to a file of the host
        bool removed;
    };
    const Case cases[] = {
        {"ours, launcher dead here", ".quorvane-" + dead + "-" + space + "-" + hex + ".part", false, 0, false, true},
        {"another user's, launcher dead here", ".quorvane-" + dead + "-" + space + "-1" + hex.substr(1) + ".part", true,
         0, false, false},
        {"another user's, two hours old", ".quorvane-" + dead + "-" + space + "-2" + hex.substr(1) + ".part", true,
         7200, false, true},
        {"another namespace", ".quorvane-" + dead + "-4026500001-" + hex + ".part", false, 0, false, false},
        {"another namespace, two hours old", ".quorvane-" + dead + "-4026500002-" + hex + ".part", false, 7200, false,
         true},
        {"no namespace (an earlier release)", ".quorvane-" + dead + "-" + hex + ".part", false, 0, false, false},
        {"a namespace no number can hold", ".quorvane-" + dead + "-99999999999999999999-" + hex + ".part", false, 7200,
         false, false},
        {"a link of the pattern", ".quorvane-" + dead + "-" + space + "-3" + hex.substr(1) + ".part", false, 7200, true,
         false},
        {"in a class-path subfolder", "sub/.quorvane-" + dead + "-" + space + "-" + hex + ".part", false, 0, false,
         true},
        {"in a class-path subfolder, no namespace, old", "sub/.quorvane-" + dead + "-" + hex + ".part", false, 7200,
         false, true},
    };
    for (const bool hiddenProc : {false, true}) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.write("zk/2011/sub/x.jar", host.read("zk/2011/ctrllib.jar"));
        host.write("zk/2011/sub/x.jar_info", "1.0\n");
        host.write("victim", "precious\n");
        for (const Case& c : cases) {
            const std::string path = host.path("tempterm/zk/2011/" + c.name);
            if (c.link) {
                host.makeDirs("tempterm/zk/2011");
                ASSERT_EQ(symlink(host.path("victim").c_str(), path.c_str()), 0);
            } else {
                host.write("tempterm/zk/2011/" + c.name, "half a copy");
            }
            if (c.foreign) {
                ASSERT_EQ(lchown(path.c_str(), 12345, 12345), 0);
            }
            if (c.age > 0) qtest::setAge(path, c.age);
        }
        qtest::RunOptions options;
        // Without /proc the launcher cannot tell its namespace: every copy goes by its age.
        if (hiddenProc)
            options.prefix = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                              "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
        const HostTree::Run run = host.run({host.path("in/a.tel"), "SUB", "2011", "x"}, options);
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (hiddenProc ? ", /proc hidden" : "");
            const bool removed = c.removed && (!hiddenProc || c.age > 0);
            const std::string path = host.path("tempterm/zk/2011/" + c.name);
            EXPECT_EQ(qtest::exists(path) || isLink(path), !removed) << what << "\n" << run.plain;
        }
        EXPECT_EQ(host.read("victim"), "precious\n");
        // Java itself cannot start without /proc; the staging must have ended all the same.
        EXPECT_TRUE(qtest::contains(run.plain, "Rilevato JAVA nel percorso")) << "no planted name stops the staging\n"
                                                                              << run.plain;
    }
}

// 4. The empty run folder of a killed run is removed by a later run of that year, with
// rmdir alone, once nobody changed it for an hour.
TEST_F(HostileEntries, EmptyRunFoldersOfKilledRunsAreRemoved)
{
    QTEST_NEEDS_ROOT("a folder of another user is made with chown");
    struct Case
    {
        const char* what;
        const char* name; // below tempterm/zk/2011/
        std::time_t age;
        bool removed;
    };
    const Case cases[] = {
        {"empty, two hours old", "1000001", 7200, true},
        {"empty, fresh", "1000002", 0, false},
        {"holding a file, two hours old", "1000003", 7200, false},
        {"a link to an empty folder, two hours old", "1000004", 7200, false},
        {"not a pid", "1000005a", 7200, false},
        {"another user's, empty, two hours old", "1000006", 7200, true},
    };
    HostTree host;
    prepare(host);
    host.write("in/a.tel", "body\n");
    host.makeDirs("elsewhere");
    for (const Case& c : cases) {
        const std::string relative = std::string("tempterm/zk/2011/") + c.name;
        if (std::string(c.what).find("link") != std::string::npos) {
            host.makeDirs("tempterm/zk/2011");
            ASSERT_EQ(symlink(host.path("elsewhere").c_str(), host.path(relative).c_str()), 0);
        } else {
            host.makeDirs(relative);
            if (std::string(c.what).find("file") != std::string::npos) host.write(relative + "/left.tmp", "x");
            if (std::string(c.what).find("another") != std::string::npos) {
                ASSERT_EQ(chown(host.path(relative).c_str(), 12345, 12345), 0);
            }
        }
        if (c.age > 0) qtest::setAge(host.path(relative), c.age);
    }
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_TRUE(host.has("in/a.wri")) << run.plain;
    for (const Case& c : cases) {
        const std::string path = host.path(std::string("tempterm/zk/2011/") + c.name);
        EXPECT_EQ(qtest::exists(path) || isLink(path), !c.removed) << c.what << "\n" << run.plain;
        EXPECT_EQ(qtest::contains(run.plain, "Rimossa la cartella di lavoro '" + host.workPath() + "tempterm/zk/2011/"
                                                 + c.name + "/' di un'esecuzione interrotta."),
                  c.removed)
            << c.what;
    }
    EXPECT_TRUE(qtest::isDirectory(host.path("elsewhere")));
    EXPECT_TRUE(host.has("tempterm/zk/2011/1000003/left.tmp"));
}

// 5. A JAR rewritten in place (shorter) while it is staged: neither version is staged, the
// run fails as a copy that failed, and the next run stages the new version whole.
TEST_F(HostileEntries, ASourceRewrittenDuringItsCopyIsNotStaged)
{
    for (const bool restore : {false, true}) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.write("tempterm/zk/2011/big.jar", "old bytes\n");
        host.write("tempterm/zk/2011/big.jar_info", "1.0\n");
        host.write("zk/2011/big.jar", std::string(size_t{20} * 1024 * 1024, 'o'));
        host.write("zk/2011/big.jar_info", "2.0\n");
        const std::vector<std::string> parameters =
            restore ? std::vector<std::string>{"--RESTORE", host.path("out/r.txt")}
                    : std::vector<std::string>{host.path("in/a.tel"), "BIG", "2011", "x"};
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"LC_ALL=C.UTF-8"};
        // The first chunk of the copy is written, the second is held up: then the JAR is
        // rewritten in place, shorter.
        const qtest::HeldCall held(host.path("zk/2011/big.jar"), "copy_file_range", "delay_enter=2000000", 2);
        qtest::Child launcher(held.words(joined({host.binary()}, parameters)), options);
        ASSERT_TRUE(held.waitUntilInside()) << held.trace();
        bool halfWay = false;
        for (const std::string& part : qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 0)) {
            halfWay = halfWay || sizeOf(host.path("tempterm/zk/2011/" + part)) >= 8 * 1024 * 1024;
        }
        ASSERT_TRUE(halfWay);
        {
            std::ofstream rewrite(host.path("zk/2011/big.jar"), std::ios::binary | std::ios::trunc);
            rewrite << std::string(size_t{10} * 1024 * 1024, 'n');
        }
        const qtest::RunResult result = launcher.wait();
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        const std::string what = restore ? "restore" : "control";
        if (restore) {
            EXPECT_EQ(
                host.read("out/r.txt"),
                "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n")
                << what;
        } else {
            EXPECT_EQ(host.read("in/a.tel.log"), COPY_FAILED) << what;
            EXPECT_EQ(host.read("tempterm/zk/2011/big.jar_info"), "1.0\n") << what;
        }
        EXPECT_EQ(host.read("tempterm/zk/2011/big.jar"), "old bytes\n") << what << ": a mix of two versions staged";
        EXPECT_TRUE(qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 0).empty()) << what;

        host.write("in/a.tel", "body\n");
        const HostTree::Run again = host.run(parameters);
        EXPECT_TRUE(host.read("tempterm/zk/2011/big.jar") == std::string(size_t{10} * 1024 * 1024, 'n'))
            << what << ": the next run did not stage the new version\n"
            << again.plain;
        EXPECT_EQ(host.read("tempterm/zk/2011/big.jar_info"), "2.0\n") << what;
    }
}

// 5. A staged copy reaches the disk before it is renamed into place.
TEST_F(HostileEntries, ACopyIsFlushedBeforeItsRename)
{
    HostTree host;
    prepare(host);
    host.write("in/a.tel", "body\n");
    qtest::TempDir trace;
    qtest::RunOptions options;
    options.prefix = {"/usr/bin/strace",
                      "-qq",
                      "-D",
                      "-y",
                      "-o",
                      trace / "calls",
                      "-e",
                      "trace=fsync,fdatasync,rename,renameat,renameat2"};
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
    ASSERT_TRUE(host.has("in/a.wri")) << run.plain;
    const std::vector<std::string> calls = qtest::splitLines(qtest::readFile(trace / "calls"));
    size_t renames = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const size_t part = calls[i].find(".part\"");
        if (calls[i].rfind("rename", 0) != 0 || part == std::string::npos) continue;
        ++renames;
        const size_t open = calls[i].find('"');
        const std::string temporary = calls[i].substr(open + 1, part + 5 - open - 1);
        bool flushed = false;
        for (size_t j = 0; j < i; ++j) {
            flushed = flushed
                      || ((calls[j].rfind("fsync(", 0) == 0 || calls[j].rfind("fdatasync(", 0) == 0)
                          && qtest::contains(calls[j], temporary.substr(temporary.rfind('/') + 1) + ">"));
        }
        EXPECT_TRUE(flushed) << calls[i];
    }
    EXPECT_EQ(renames, 4u) << "two JARs and their info files";
}

// 6. A catalogue year or Java version that names another folder makes its record damaged:
// every reader skips it, and --check names its line.
TEST_F(HostileEntries, CatalogueYearsAndJavaVersionsStayInsideTheTree)
{
    const std::string good =
        "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n";
    struct Case
    {
        const char* what;
        std::string catalogue;
        std::vector<std::string> parameters; // "{R}" stands for the host root
        const char* report;                  // below the root
        std::string text;                    // its content, "" for a file that must not exist
    };
    const std::string missing = "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n\n";
    const Case cases[] = {
        {"a year that wins the fallback",
         good + "730|9/../../../ESC|Fuga|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n",
         {"{R}/in/a.tel", "730", "2008", "x"},
         "in/a.tel.log",
         ""},
        {"a year of \"..\", the only one of its code",
         good + "771|..|Fuga|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n",
         {"{R}/in/a.tel", "771", "2008", "x"},
         "in/a.tel.log",
         missing},
        {"a year with a control byte",
         good
             + "730|20\x01"
               "11|Fuga|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n",
         {"{R}/in/a.tel", "730", "2008", "x"},
         "in/a.tel.log",
         ""},
        {"a Java version outside java/linux/",
         "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|../../OUT|||\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "in/a.tel.log",
         missing},
        {"a Java version \".\"",
         "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|.|||\n",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "in/a.tel.log",
         missing},
        {"a Gerico Java version outside java/linux/",
         "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|../../OUT|||\n",
         {"{R}/st/model07.xml", "GERICO", "2011", "x"},
         "st/model07.xml.log",
         "ATTENZIONE\nMotore di Gerico per l'anno 2011 non disponibile!\n\n"},
        {"a restore year outside tempterm/zk/",
         good + "730|9/../../ESC|Fuga|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|||\n",
         {"--RESTORE", "{R}/out/r.txt"},
         "out/r.txt",
         ""},
    };
    for (const Case& c : cases) {
        HostTree host;
        prepare(host);
        host.write("zk/controlli.txt", c.catalogue);
        host.write("in/a.tel", "body\n");
        host.write("st/model07.xml", "data\n");
        // What a record that escapes would reach: a Java of its own, a staging folder there.
        host.write("OUT/bin/java", "#!/bin/sh\ntouch \"$(dirname \"$0\")/../ran\"\n");
        chmod(host.path("OUT/bin/java").c_str(), 0755);
        host.makeDirs("ESC");
        host.makeDirs("tempterm/zk/2011");
        std::vector<std::string> parameters;
        for (const std::string& p : c.parameters) parameters.push_back(qtest::fill(p, "{R}", host.root()));
        const HostTree::Run run = host.run(parameters);
        EXPECT_FALSE(host.has("OUT/ran")) << c.what << ": a Java outside java/linux/ ran";
        EXPECT_EQ(qtest::listDir(host.path("ESC")), std::vector<std::string>{}) << c.what;
        if (c.text.empty()) {
            EXPECT_FALSE(host.has(c.report)) << c.what << ": " << host.read(c.report) << run.plain;
        } else {
            EXPECT_EQ(host.read(c.report), c.text) << c.what << "\n" << run.plain;
        }
        if (parameters[0] == "--RESTORE") {
            EXPECT_TRUE(host.has("tempterm/zk/2011/ctrl.jar")) << c.what << ": the restore did not take 2011";
        }
        EXPECT_TRUE(
            qtest::contains(run.plain, "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei!"))
            << c.what << "\n"
            << run.plain;

        const HostTree::Run check = host.run({"--check"});
        const size_t line = c.catalogue.find(good) == 0 ? 2 : 1;
        EXPECT_TRUE(qtest::contains(check.result.out, "catalogue line " + std::to_string(line))) << c.what << "\n"
                                                                                                 << check.result.out;
        EXPECT_TRUE(qtest::contains(check.result.out, "its year or Java version names another folder"))
            << c.what << "\n"
            << check.result.out;
    }
}

} // namespace
