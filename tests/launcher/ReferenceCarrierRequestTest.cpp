// The reference carrier's request end to end: the values it gives back, the carrier that
// can run, and a request left by an earlier run.
#include "ReferenceCarrier.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace referencecarrier;

// Hostile values in every field that reaches the request (the address, the file name, the
// year, the working path, the report path, the time-out): a real XML parser reads the request
// and gives back exactly the values, and the reference carrier reads them as well. Bytes that
// are not UTF-8 (the host's 8-bit code page) reach the request unchanged, which no XML parser
// then reads; the reference carrier reads the request as bytes and finds the very files.
TEST_F(ReferenceCarrier, EveryRequestIsXmlThatGivesTheValuesBack)
{
    const std::string parse =
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "http = root.find('operation/download/mode/http')\n"
        "values = [http.get('method'), http.get('timeout'), http.findtext('remote-url'),\n"
        "          root.findtext('operation/download/local-file'), root.findtext('output-file')]\n"
        "sys.stdout.buffer.write(b''.join(v.encode('utf-8') + b'\\n' for v in values))\n";
    // The value as a part of the address: no blank or "#" (curl refuses a blank and cuts at "#").
    const auto address = [](std::string text) {
        std::erase_if(text, [](char c) { return c == ' ' || c == '#'; });
        return text;
    };
    // The address as curl sends it: bytes from 0x80 percent-encoded.
    const auto sent = [](const std::string& text) {
        static const char* const HEX = "0123456789abcdef";
        std::string result;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x80) {
                result += {'%', HEX[byte >> 4], HEX[byte & 0xF]};
            } else {
                result += c;
            }
        }
        return result;
    };
    const auto cased = [](std::string text, int (*change)(int)) {
        for (char& c : text) {
            if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(change(static_cast<unsigned char>(c)));
        }
        return text;
    };
    const std::string cp1252 = "citt\xe0 \xe8\x92";
    const std::vector<std::string> values = {
        "]]>",
        "a&b<c>d",
        "&amp;&lt;&#60;&#x3c;&gt;",
        "<x y=\"1\" z='2'>'\"<x>",
        "<!--c--><![CDATA[d]]><?p q?>",
        "\xc3\xa8\xe2\x82\xac\xf0\x9d\x84\x9e\xc2\xa0\xe2\x80\xa8\xef\xbb\xbf\xc2\x85",
        "$(x)`;\\*?~!{a,b}[c]%41^ end",
        cp1252,
    };
    for (const char* mask : {"022", "077"}) {
        for (const std::string& value : values) {
            const std::string what = value + ", umask " + mask;
            HostTree tree("t" + value);
            tree.write("ozl/reference.sh", qtest::readFile(qtest::referenceCarrier()));
            chmod(tree.path("ozl/reference.sh").c_str(), 0755);
            // Keeps the request for the parser, then is the reference carrier.
            tree.write("ozl/carrier-hat.sh",
                       "#!/bin/sh\ncp -- \"$2\" \"$2.seen\" && exec \"${0%/*}/reference.sh\" \"$@\"\n");
            chmod(tree.path("ozl/carrier-hat.sh").c_str(), 0755);
            const std::string folder = "out" + value;
            tree.makeDirs(folder);
            const std::string prefix = server.url() + "/dl/" + address(value) + "/";
            const std::string file = "M" + address(value) + ".JAR";
            server.route("/dl/" + sent(address(value)) + "/" + sent(file), 200, "the new jar " + value);
            tree.write("zk/controlli_online.txt", "x|2011" + value + "|Modulo|" + prefix + "|" + file + "|\n");
            qtest::RunOptions options;
            options.prefix = underUmask(mask);
            tree.run({"--UPDATE", tree.path(folder + "/upd.txt"), "1500" + value}, options);
            EXPECT_EQ(tree.read(folder + "/upd.txt"), TITLE + COLUMN + NEW + "\n") << what;
            const std::string local =
                "tempterm/zk/" + cased("2011" + value, std::toupper) + "/" + cased(file, std::tolower);
            EXPECT_EQ(tree.read(local), "the new jar " + value) << what;

            const std::string request = tree.read(folder + "/upd1.xml.seen");
            if (value == cp1252) {
                EXPECT_TRUE(qtest::contains(request, "<local-file>" + tree.workPath() + local + "</local-file>"))
                    << what << ": the bytes pass unchanged";
                continue;
            }
            const qtest::RunResult parsed =
                qtest::runProcess({"/usr/bin/python3", "-c", parse, tree.path(folder + "/upd1.xml.seen")});
            ASSERT_EQ(parsed.exitCode, 0) << what << "\n" << parsed.err;
            EXPECT_EQ(qtest::splitLines(parsed.out),
                      (std::vector<std::string>{"POST", "1500" + value, prefix + file, tree.workPath() + local,
                                                tree.path(folder + "/upd1_o.xml")}))
                << what;
        }
    }
}

// A carrier that cannot be run is reported as missing, before any entry; one that can (a
// compiled program, a script without "#!", a link to a script) runs.
TEST_F(ReferenceCarrier, OnlyACarrierThatCanRunIsPresent)
{
    server.route("/dl/M.JAR", 200, "the new jar");
    struct Case
    {
        const char* what;
        std::function<void(const HostTree&)> install;
        bool runs;
    };
    const std::string reference = qtest::readFile(qtest::referenceCarrier());
    const std::vector<Case> cases = {
        {"without its execute bit",
         [&](const HostTree& h) {
             h.write("ozl/carrier-hat.sh", reference);
             chmod(h.path("ozl/carrier-hat.sh").c_str(), 0644);
         },
         false},
        {"a folder", [](const HostTree& h) { h.makeDirs("ozl/carrier-hat.sh"); }, false},
        {"a link to a folder",
         [](const HostTree& h) { symlink(h.path("tempterm").c_str(), h.path("ozl/carrier-hat.sh").c_str()); }, false},
        {"a named pipe", [](const HostTree& h) { mkfifo(h.path("ozl/carrier-hat.sh").c_str(), 0755); }, false},
        {"a compiled program",
         [](const HostTree& h) {
             // The descriptor probe, which then becomes the reference carrier (QTEST_FDPROBE_EXEC).
             h.write("ozl/carrier-hat.sh", qtest::readFile(qtest::fixture("fdprobe")));
             chmod(h.path("ozl/carrier-hat.sh").c_str(), 0755);
         },
         true},
        {"a script without #!",
         [&](const HostTree& h) {
             h.write("ozl/carrier-hat.sh", "# run by /bin/sh" + reference.substr(reference.find('\n')));
             chmod(h.path("ozl/carrier-hat.sh").c_str(), 0755);
         },
         true},
        {"a link to the script",
         [](const HostTree& h) { symlink("reference.sh", h.path("ozl/carrier-hat.sh").c_str()); }, true},
    };
    env = {"QTEST_FDPROBE_EXEC=" + host.path("ozl/reference.sh")};
    for (const char* mask : {"022", "077"}) {
        umask = mask;
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", umask " + mask;
            qtest::removeAll(host.path("ozl"));
            qtest::removeAll(host.path("out"));
            host.makeDirs("out");
            host.write("ozl/reference.sh", reference);
            chmod(host.path("ozl/reference.sh").c_str(), 0755);
            c.install(host);
            host.write("tempterm/zk/2011/m.jar", "old jar");
            const std::string report = update(server.url() + "/dl/M.JAR");
            if (c.runs) {
                EXPECT_EQ(report, TITLE + COLUMN + NEW + "\n") << what;
                EXPECT_EQ(staged(), std::vector<std::string>{"m.jar the new jar"}) << what;
            } else {
                EXPECT_EQ(report, "ATTENZIONE!\nCarrier '" + host.workPath()
                                      + "ozl/carrier-hat.sh' non presente o non accessibile!\n\n")
                    << what;
                EXPECT_FALSE(host.has("out/upd1.xml")) << what << ": checked before the first entry";
            }
        }
    }
}

// A request left by an earlier run (the update keeps the request of a carrier that wrote no
// result) is replaced whole, whatever it is, under any umask: even 222, where every new file
// is read-only, for root bound by the permission bits.
TEST_F(ReferenceCarrier, ALeftoverRequestIsReplacedUnderAnyUmask)
{
    QTEST_NEEDS_ROOT("permission bits bind only without the override capabilities (setpriv)");
    server.route("/dl/M.JAR", 200, "the new jar");
    struct Case
    {
        const char* what;
        std::function<void(const HostTree&)> leave;
    };
    const std::vector<Case> cases = {
        {"a read-only request",
         [](const HostTree& h) {
             h.write("out/upd1.xml", "<carrier-input>a request kept by an earlier run, longer than ......");
             chmod(h.path("out/upd1.xml").c_str(), 0444);
         }},
        {"a link to another file",
         [](const HostTree& h) { symlink(h.path("elsewhere.txt").c_str(), h.path("out/upd1.xml").c_str()); }},
    };
    bound = true;
    for (const char* mask : {"222", "022", "077"}) {
        umask = mask;
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + ", umask " + mask;
            qtest::removeAll(host.path("out"));
            host.makeDirs("out");
            host.write("elsewhere.txt", "another file\n");
            host.write("tempterm/zk/2011/m.jar", "old jar");
            c.leave(host);
            EXPECT_EQ(update(server.url() + "/dl/M.JAR"), TITLE + COLUMN + NEW + "\n") << what;
            EXPECT_EQ(staged(), std::vector<std::string>{"m.jar the new jar"}) << what;
            EXPECT_EQ(modeOf(host.path("tempterm/zk/2011/m.jar")), newFileMode(mask)) << what;
            EXPECT_EQ(qtest::listDir(host.path("out")), std::vector<std::string>{"upd.txt"})
                << what << ": request, result and header gone";
            EXPECT_EQ(host.read("elsewhere.txt"), "another file\n") << what << ": never written through";
        }
    }
}

} // namespace
