// Every path the launcher touches by name, met by what a hostile local user or a damaged
// tree can put there: a link to a protected file, a dangling link, a FIFO, a socket, a
// folder, another user's file. Nothing of the host's is lost, no planted entry is
// followed or used, and no entry hangs a run.
#include "HostTree.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|X|dgn.tmp|\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";

const char* const CARRIER = "#!/bin/sh\n"
                            "printf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n";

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

bool isLink(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

class HostileEntries : public testing::Test
{
protected:
    // A tree with the control module of 2011, the Gerico engine and a carrier.
    static void prepare(const HostTree& host)
    {
        host.prepare(CATALOGUE);
        host.installGerico("2011");
        host.write("ozl/carrier-hat.sh", CARRIER);
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
        host.write("zk/controlli_online.txt", "x|2011|Modello 770|http://127.0.0.1:9/|ctr770.jar|\n");
        host.makeDirs("in");
        host.makeDirs("st");
        host.makeDirs("out");
    }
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

} // namespace
