// The reports of the steps that the disk stopped, in the modes of the fault table.
#include "FaultModes.h"
#include "HostTree.h"

#include <gtest/gtest.h>

namespace {

using qtest::HostTree;
using namespace qtest::faults;

// The report of a step that the disk stopped names the file and what could not be done.
TEST(FaultReports, TheReportNamesWhatTheDiskCouldNotSay)
{
    struct Case
    {
        const char* what;
        const Mode* mode;
        const char* path;      // below the tree: the one path whose call fails
        const char* injection; // the call and its occurrence on that path
        const char* report;    // below the tree
        const char* text;      // "{W}" for the tree's root; a part of the report
    };
    const Mode& sogei = SOGEI;
    const Mode& gerico = GERICO;
    const Mode& update = UPDATE;
    const Case cases[] = {
        {"a stale WRI that cannot be looked at", &sogei, "in/a.wri", "newfstatat:error=EIO:when=1", "in/a.tel.log",
         "ATTENZIONE\nImpossibile verificare se esiste il file '{W}/in/a.wri' di un'esecuzione precedente!\n\n"},
        {"a stale DGN that cannot be removed", &sogei, "in/a.dgn", "unlink:error=EIO:when=1", "in/a.tel.log",
         "ATTENZIONE\nImpossibile eliminare il file '{W}/in/a.dgn' di un'esecuzione precedente!\n\n"},
        {"an old report that cannot be removed", &sogei, "in/a.tel.log", "unlink:error=EIO:when=1", "in/a.tel.log",
         "ATTENZIONE\nImpossibile eliminare il file '{W}/in/a.tel.log' di un'esecuzione precedente!\n\n"},
        {"a stale outcome that cannot be looked at", &gerico, "st/esito07.txt", "newfstatat:error=EIO:when=1",
         "st/model07.xml.log",
         "ATTENZIONE\nImpossibile verificare se esiste il file '{W}/st/esito07.txt' di un'esecuzione precedente!\n\n"},
        {"Gerico's temporary file that cannot be looked at", &gerico, "st/Gerico07.txt", "newfstatat:error=EIO:when=1",
         "st/model07.xml.log",
         "ATTENZIONE\nImpossibile verificare se esiste il file '{W}/st/Gerico07.txt' di un'esecuzione precedente!\n\n"},
        {"a carrier header that cannot be looked at", &update, "out/r.xml", "newfstatat:error=EIO:when=1", "out/r.txt",
         "ATTENZIONE!\nImpossibile verificare il file di intestazione per l'accesso ad internet '{W}/out/r.xml'!\n\n"},
        {"an old result that cannot be removed", &update, "out/r2_o.xml", "unlink:error=EIO:when=1", "out/r.txt",
         "<Modello 730> Errore impossibile eliminare il file di esito '{W}/out/r2_o.xml' di un'esecuzione precedente!\n"},
        {"a result that cannot be looked at", &update, "out/r2_o.xml", "newfstatat:error=EIO:when=1", "out/r.txt",
         "<Modello 730> Errore impossibile verificare il file di esito scaricamento '{W}/out/r2_o.xml'!\n"},
        {"a result that cannot be read", &update, "out/r3_o.xml", "read:error=EIO:when=1", "out/r.txt",
         "<Modello 740> Errore nella lettura del file di esito scaricamento!\n"},
        {"an online catalogue that cannot be read", &update, "zk/controlli_online.txt", "read:error=EIO:when=1",
         "out/r.txt", "ATTENZIONE!\nErrore nella lettura del file di catalogo dei controlli Online!\n\n"},
    };
    for (const Case& c : cases) {
        HostTree host;
        c.mode->prepare(host);
        qtest::RunOptions options;
        options.prefix = qtest::underStrace({c.injection}, {host.path(c.path)});
        options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        const HostTree::Run run = host.run(c.mode->parameters(host), options);
        const std::string report = host.has(c.report) ? host.read(c.report) : "(none)";
        EXPECT_TRUE(qtest::contains(report, qtest::fill(c.text, "{W}", host.root()))) << c.what << "\n"
                                                                                      << report << run.plain;
        // The update entry whose result failed gets no verdict line.
        for (const char* title : {"Modello 730", "Modello 740"}) {
            const bool named = qtest::contains(c.text, std::string("<") + title + ">");
            EXPECT_FALSE(named && qtest::contains(report, column(title)))
                << c.what << ": " << title << " has a verdict";
        }
        EXPECT_TRUE(c.mode == &update || (host.records("dgn").empty() && host.records("gerico").empty()))
            << c.what << ": Java ran";
    }
}

// A report name that cannot be looked at may be the input under another name: it is not
// written, and the debug log says why.
TEST(FaultReports, AReportThatCannotBeLookedAtIsNotWritten)
{
    HostTree host;
    host.prepare(modesCatalogue());
    host.write("in/a.tel", "body\n");
    qtest::RunOptions options;
    // The first look is the removal of an old report (there is none), the second the report's own.
    options.prefix = qtest::underStrace({"newfstatat:error=EIO:when=2"}, {host.path("in/a.tel.log")});
    options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    const HostTree::Run run = host.run({host.path("in/a.tel"), "999", "2011", "x"}, options);
    EXPECT_FALSE(host.has("in/a.tel.log"));
    EXPECT_EQ(host.read("in/a.tel"), "body\n");
    EXPECT_TRUE(qtest::contains(run.plain, "ATTENZIONE\nModulo di Controllo Integrato non disponibile!\n"
                                           "Errore sul file '"
                                               + host.path("in/a.tel.log")
                                               + "' : Input/output error\n"
                                                 "Il file '"
                                               + host.path("in/a.tel.log")
                                               + "' non viene scritto: impossibile verificarlo.\n"))
        << run.plain;
}

} // namespace
