// Every entry the launcher opens by name (an input, a report, a header, an installed JAR or
// info file, a catalogue), met as a FIFO, a socket or a folder: no mode hangs, and each
// counts it as a file that cannot be opened.
#include "HostTree.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::everyModeCatalogue();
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

class EntriesThatAreNoFiles : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// 3. No entry the host or the tree names hangs a run: a FIFO, a socket or a folder where
// the launcher reads or writes a file counts as a file that cannot be opened.
TEST_F(EntriesThatAreNoFiles, NoEntryHangsARun)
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
        // The input itself: the engine would wait on a FIFO for ever, and a folder or a
        // socket is no file to control.
        {"Sogei input",
         "in/a.tel",
         {"{R}/in/a.tel", "730", "2011", "x"},
         "in/a.tel.log",
         "ATTENZIONE\nIl file telematico '{R}/in/a.tel' non esiste o non e' accessibile!\n\n"},
        {"Gerico source",
         "st/model07.xml",
         {"{R}/st/model07.xml", "GERICO", "2011", "x"},
         "st/model07.xml.log",
         "ATTENZIONE\nIl file di origine per il calcolo degli Studi di Settore '{R}/st/model07.xml' non esiste o non "
         "e' accessibile!\n\n"},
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
