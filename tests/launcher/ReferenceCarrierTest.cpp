// The reference carrier against a real HTTP server that misbehaves as servers do, end to
// end through the launcher's update: a download that did not complete is never reported
// as a success, and the local file is replaced only by a complete one.
#include "HostTree.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using qtest::HostTree;
using Behaviour = qtest::HttpServer::Behaviour;

const std::string TITLE = "Aggiornamento controllo Sogei\n-----------------------------\n\n";
const std::string DETAIL = "\n\nDettaglio scaricamento\n----------------------\n\n";
const std::string NEW = "Installata nuova versione dei controlli Sogei.\n";
const std::string CURRENT = "Il controllo Sogei risulta gia' aggiornato.\n";
const std::string COLUMN = "Modulo" + std::string(20, '.');

class ReferenceCarrier : public testing::Test
{
protected:
    void SetUp() override
    {
        host.write("ozl/carrier-hat.sh", qtest::readFile(qtest::referenceCarrier()));
        chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
        host.write("tempterm/zk/2011/m.jar", "old jar");
        host.makeDirs("out");
        server.stallMs = 4000;
    }

    // Updates one module "Modulo" whose address is `url`; gives the report.
    std::string update(const std::string& url, const std::string& timeout = "1500",
                       const std::string& localYear = "2011")
    {
        const size_t slash = url.rfind('/');
        host.write("zk/controlli_online.txt",
                   "x|" + localYear + "|Modulo|" + url.substr(0, slash + 1) + "|" + url.substr(slash + 1) + "|\n");
        host.run({"--UPDATE", host.path("out/upd.txt"), timeout});
        return host.read("out/upd.txt");
    }

    // The files in the staging folder of 2011, as "name content".
    std::vector<std::string> staged() const
    {
        std::vector<std::string> files;
        for (const std::string& name : qtest::listDir(host.path("tempterm/zk/2011"))) {
            files.push_back(name + " " + host.read("tempterm/zk/2011/" + name));
        }
        return files;
    }

    HostTree host;
    qtest::HttpServer server;
};

TEST_F(ReferenceCarrier, AFailedDownloadIsNeverASuccess)
{
    struct Case
    {
        const char* what;
        std::function<std::string(qtest::HttpServer&)> prepare; // gives the URL
        std::string detail;                                     // the launcher's detail line
    };
    const std::vector<Case> cases = {
        {"a body cut short",
         [](qtest::HttpServer& s) {
             s.route("/dl/M.JAR", 200, std::string(4000, 'n'), Behaviour::CutShort);
             return s.url() + "/dl/M.JAR";
         },
         "<Modulo><CODE=\"000\">DOWNLOAD FAILED (CURL 18)\n"},
        {"a time-out after the headers",
         [](qtest::HttpServer& s) {
             s.route("/dl/M.JAR", 200, "late body", Behaviour::Stall);
             return s.url() + "/dl/M.JAR";
         },
         "<Modulo><CODE=\"000\">DOWNLOAD FAILED (CURL 28)\n"},
        {"no answer at all", [](qtest::HttpServer&) { return std::string("http://127.0.0.1:9/dl/M.JAR"); },
         "<Modulo><CODE=\"000\">DOWNLOAD FAILED (CURL 7)\n"},
        {"not found", [](qtest::HttpServer& s) { return s.url() + "/dl/none.jar"; },
         "<Modulo><CODE=\"404\">NOT FOUND\n"},
        {"a server error",
         [](qtest::HttpServer& s) {
             s.route("/dl/M.JAR", 500, "oops");
             return s.url() + "/dl/M.JAR";
         },
         "<Modulo><CODE=\"500\">HTTP ERROR\n"},
        {"a redirect to a file URL",
         [](qtest::HttpServer& s) {
             s.route("/dl/M.JAR", 302, "file:///etc/passwd", Behaviour::Redirect);
             return s.url() + "/dl/M.JAR";
         },
         "<Modulo><CODE=\"302\">HTTP ERROR\n"},
        {"redirects without end",
         [](qtest::HttpServer& s) {
             s.route("/dl/M.JAR", 302, s.url() + "/dl/M.JAR", Behaviour::Redirect);
             return s.url() + "/dl/M.JAR";
         },
         "<Modulo><CODE=\"302\">HTTP ERROR\n"},
    };
    for (const Case& c : cases) {
        host.write("tempterm/zk/2011/m.jar", "old jar");
        const std::string url = c.prepare(server);
        EXPECT_EQ(update(url), TITLE + COLUMN + CURRENT + DETAIL + c.detail + "\n") << c.what;
        EXPECT_EQ(staged(), std::vector<std::string>{"m.jar old jar"})
            << c.what << ": nothing partial, nothing replaced";
    }
}

TEST_F(ReferenceCarrier, ALocalFileThatCannotBeWrittenIsAFailedDownload)
{
    server.route("/dl/M.JAR", 200, "new jar");
    host.write("tempterm/zk/2012", "a file where the folder should be");
    EXPECT_EQ(update(server.url() + "/dl/M.JAR", "1500", "2012"),
              TITLE + COLUMN + CURRENT + DETAIL + "<Modulo><CODE=\"000\">LOCAL FILE NOT WRITTEN\n\n");
}

TEST_F(ReferenceCarrier, TheOperationsMethodAndTimeOutAreUsed)
{
    // The host's header names a proxy with an <http> element of its own.
    host.write("out/upd.xml",
               "<?xml version=\"1.0\"?>\n<carrier-input>\n   <proxy><http host=\"127.0.0.1\" port=\"9\"/></proxy>\n");
    server.requireLengthForPost();
    server.route("/dl/M.JAR", 200, "the new jar");
    EXPECT_EQ(update(server.url() + "/dl/M.JAR"), TITLE + COLUMN + NEW + "\n");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_TRUE(requests[0].hasLength) << "a proper empty POST";
    EXPECT_EQ(staged(), std::vector<std::string>{"m.jar the new jar"});
}

TEST_F(ReferenceCarrier, TheAddressIsFetchedAsWritten)
{
    server.route("/dl/{A,B}.JAR", 200, "braces");
    host.write("zk/controlli_online.txt", "x|2011|Modulo|" + server.url() + "/dl/|{A,B}.JAR|\n");
    host.run({"--UPDATE", host.path("out/upd.txt"), "1500"});
    EXPECT_EQ(host.read("out/upd.txt"), TITLE + COLUMN + NEW + "\n");
    EXPECT_EQ(host.read("tempterm/zk/2011/{a,b}.jar"), "braces");
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST_F(ReferenceCarrier, RedirectsAreFollowedAndNewFoldersMade)
{
    server.route("/dl/M.JAR", 301, "/moved/M.JAR", Behaviour::Redirect);
    server.route("/moved/M.JAR", 302, server.url() + "/final/M.JAR", Behaviour::Redirect);
    server.route("/final/M.JAR", 200, "after two hops");
    EXPECT_EQ(update(server.url() + "/dl/M.JAR", "1500", "2013"), TITLE + COLUMN + NEW + "\n");
    EXPECT_EQ(host.read("tempterm/zk/2013/m.jar"), "after two hops") << "the staging folder of a new year is made";
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2013")), std::vector<std::string>{"m.jar"});
}

} // namespace
