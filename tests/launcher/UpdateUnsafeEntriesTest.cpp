// The values of the online catalogue and of the command line that would make a request no
// XML, or no valid XML: the entries they reach are skipped as unsafe.
#include "UpdateMode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace updatemode;

// A value that goes into the request with a control character would make it no XML: the
// record (an address holding one), or every entry (a report path or working path holding
// one), is skipped as unsafe.
TEST_F(UpdateMode, ControlCharactersMakeEntriesUnsafe)
{
    const std::string damaged = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei Online!\n";
    carrier(standInCarrier("200"));
    catalogue(std::string("x|2011|Nul|http://h/\0/|a.jar|\n", 30)
              + "x|2011|Start|http://h/\x01/|a.jar|\n"
                "x|2011|Tab|http://h/a\tb/|a.jar|\n"
                "x|2011|Escape|http://h/\x1b[0m/|a.jar|\n"
                "x|2011|Delete|http://h/\x7f/|a.jar|\n"
                "x|2011|Fine|http://h/\xc2\x85/|a.jar|\n");
    const HostTree::Run run = update();
    EXPECT_EQ(host.read("out/upd.txt"), TITLE + "Fine......................" + CURRENT + "\n");
    EXPECT_TRUE(qtest::contains(run.plain, "Analisi file controlli_online.txt\n" + damaged + damaged + damaged + damaged
                                               + damaged + "Generazione file di richiesta"))
        << run.plain;
    EXPECT_TRUE(qtest::contains(host.read("out/upd1.xml.seen"), "<remote-url>http://h/\xc2\x85/a.jar</remote-url>"))
        << "bytes from 0x80 pass unchanged";

    struct Case
    {
        const char* what;
        std::string tree;   // the host tree's folder name
        std::string report; // below the tree
    };
    const Case cases[] = {
        {"a report path", "", "out/r\x01/upd.txt"},
        {"a report path", "", "out/r\x7f/upd.txt"},
        {"a working path", "w\x1f", "out/upd.txt"},
    };
    for (const Case& c : cases) {
        HostTree tree(c.tree);
        tree.enableDebugLog();
        tree.write("ozl/carrier-hat.sh", standInCarrier("200"));
        chmod(tree.path("ozl/carrier-hat.sh").c_str(), 0755);
        tree.write("zk/controlli_online.txt", "x|2011|First|http://h/|a.jar|\nx|2011|Second|http://h/|b.jar|\n");
        const std::string folder = c.report.substr(0, c.report.rfind('/'));
        tree.makeDirs(folder);
        const HostTree::Run unsafe = tree.run({"--UPDATE", tree.path(c.report)});
        EXPECT_EQ(tree.read(c.report), TITLE + "\n") << c.what;
        EXPECT_TRUE(qtest::contains(unsafe.plain, damaged + damaged)) << c.what << "\n" << unsafe.plain;
        EXPECT_FALSE(qtest::contains(unsafe.plain, "Generazione file di richiesta")) << c.what;
        EXPECT_EQ(qtest::listDir(tree.path(folder)), std::vector<std::string>{"upd.txt"})
            << c.what << ": no request, the carrier never ran";
    }
}

// A request is well-formed XML when its values are UTF-8, so a value holding a character
// XML forbids even there (U+FFFE, U+FFFF) makes its record unsafe: the update skips it with
// the line of a damaged record and --check names it. Every other byte reaches the request
// unchanged, bytes that are not UTF-8 (the host's 8-bit code page) included.
TEST_F(UpdateMode, CharactersXmlForbidsMakeEntriesUnsafeAndTheRestPassesUnchanged)
{
    const std::string damaged = "Presenza di record danneggiato nel file di catalogo dei Controlli Sogei Online!\n";
    struct Case
    {
        const char* what;
        std::string year;
        std::string address;
        std::string file;
        bool unsafe;
    };
    const Case cases[] = {
        {"U+FFFE in the address", "2011", "http://h/\xef\xbf\xbe/", "a.jar", true},
        {"U+FFFF in the address", "2011", "http://h/x\xef\xbf\xbfy/", "a.jar", true},
        {"U+FFFF in the file name", "2011", "http://h/", "a\xef\xbf\xbf.jar", true},
        {"U+FFFE in the year", "2011\xef\xbf\xbe", "http://h/", "a.jar", true},
        {"U+FFFD in the address", "2011", "http://h/\xef\xbf\xbd/", "a.jar", false},
        {"U+1FFFF in the file name", "2011", "http://h/", "a\xf0\x9f\xbf\xbf.jar", false},
        {"Cp1252 letters in the address and the file name", "2011", "http://h/citt\xe0/", "\xe8.jar", false},
        {"a surrogate's three bytes in the address", "2011", "http://h/\xed\xbf\xbf/", "a.jar", false},
        {"U+FFFE in four bytes (not UTF-8) in the address", "2011", "http://h/\xf0\x8f\xbf\xbe/", "a.jar", false},
    };
    carrier(standInCarrier("200"));
    for (const Case& c : cases) {
        catalogue("x|" + c.year + "|Module|" + c.address + "|" + c.file + "|\n");
        qtest::removeAll(host.path("out"));
        const HostTree::Run run = update();
        const qtest::RunResult checked = qtest::runProcess({host.binary(), "--check"});
        qtest::removeAll("/tmp/quorvane-" + std::to_string(checked.pid) + ".log");
        const std::string& check = checked.out;
        const bool named = qtest::contains(check, "online catalogue line 2")
                           && qtest::contains(check, "U+FFFE or U+FFFF): the update skips it as unsafe");
        EXPECT_EQ(named, c.unsafe) << c.what << "\n" << check;
        if (c.unsafe) {
            EXPECT_EQ(host.read("out/upd.txt"), TITLE + "\n") << c.what;
            EXPECT_TRUE(qtest::contains(run.plain, "Analisi file controlli_online.txt\n" + damaged)) << c.what;
            EXPECT_EQ(qtest::listDir(host.path("out")), std::vector<std::string>{"upd.txt"})
                << c.what << ": no request, the carrier never ran";
            continue;
        }
        EXPECT_EQ(host.read("out/upd.txt"), TITLE + "Module...................." + CURRENT + "\n") << c.what;
        const std::string request = host.read("out/upd1.xml.seen");
        EXPECT_TRUE(qtest::contains(request, "<remote-url>" + c.address + c.file + "</remote-url>")) << c.what;
        EXPECT_TRUE(qtest::contains(request, "<local-file>" + host.workPath() + "tempterm/zk/" + c.year + "/" + c.file
                                                 + "</local-file>"))
            << c.what;
    }

    // A report path or a working path that holds such a character is in every request.
    struct Path
    {
        const char* what;
        std::string tree;   // the host tree's folder name
        std::string report; // below the tree
    };
    const Path paths[] = {
        {"a report path", "", "out/r\xef\xbf\xbf/upd.txt"},
        {"a working path", "w\xef\xbf\xbe", "out/upd.txt"},
    };
    for (const Path& p : paths) {
        HostTree tree(p.tree);
        tree.enableDebugLog();
        tree.write("ozl/carrier-hat.sh", standInCarrier("200"));
        chmod(tree.path("ozl/carrier-hat.sh").c_str(), 0755);
        tree.write("zk/controlli_online.txt", "x|2011|First|http://h/|a.jar|\n");
        const std::string folder = p.report.substr(0, p.report.rfind('/'));
        tree.makeDirs(folder);
        const HostTree::Run unsafe = tree.run({"--UPDATE", tree.path(p.report)});
        EXPECT_EQ(tree.read(p.report), TITLE + "\n") << p.what;
        EXPECT_TRUE(qtest::contains(unsafe.plain, damaged)) << p.what << "\n" << unsafe.plain;
        EXPECT_EQ(qtest::listDir(tree.path(folder)), std::vector<std::string>{"upd.txt"})
            << p.what << ": no request, the carrier never ran";
    }
}

} // namespace
