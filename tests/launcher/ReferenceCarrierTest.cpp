// The reference carrier against a real HTTP server that misbehaves as servers do, end to
// end through the launcher's update: a download that did not complete is never reported
// as a success, and the local file is replaced only by a complete one.
#include "ReferenceCarrier.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace referencecarrier;

// The cases share one server, and the old JAR is put back before each, so that no case sees what
// another left.
TEST_F(ReferenceCarrier, AFailedDownloadIsNeverASuccess)
{
    struct Case
    {
        const char* what;
        std::function<std::string(qtest::HttpServer&)> prepare; // gives the URL
        std::string detail;                                     // the launcher's detail line
    };
    // The first two cases send a 200 before they fail, yet their detail line has code 000: a
    // broken transfer outranks the status already received. A complete answer with another status,
    // such as 404 or 500, shows that status instead.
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
             // The redirect must not be followed out of HTTP: otherwise a local file would be
             // staged as the module. As it is refused, the 302 stays the last status and is the
             // one reported.
             s.route("/dl/M.JAR", 302, "file:///etc/passwd", Behaviour::Redirect);
             return s.url() + "/dl/M.JAR";
         },
         "<Modulo><CODE=\"302\">HTTP ERROR\n"},
        {"redirects without end",
         [](qtest::HttpServer& s) {
             // The address redirects to itself, so only a limit on the hops ends the update; the
             // status of the last answer, 302, is reported.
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
    // A plain file at the folder's name makes the folder impossible to create or write into, even
    // for root, whom permission bits would not stop. The server answers 200, so the failure can
    // only be local.
    host.write("tempterm/zk/2012", "a file where the folder should be");
    EXPECT_EQ(update(server.url() + "/dl/M.JAR", "1500", "2012"),
              TITLE + COLUMN + CURRENT + DETAIL + "<Modulo><CODE=\"000\">LOCAL FILE NOT WRITTEN\n\n");
}

TEST_F(ReferenceCarrier, TheOperationsMethodAndTimeOutAreUsed)
{
    // The host's header names a proxy with an <http> element of its own.
    host.write("out/upd.xml",
               "<?xml version=\"1.0\"?>\n<carrier-input>\n   <proxy><http host=\"127.0.0.1\" port=\"9\"/></proxy>\n");
    // A POST without a body still needs a Content-Length of 0, and a server may turn it down
    // otherwise.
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
    // curl by default expands braces in a URL: {A,B}.JAR would become two downloads, A.JAR and
    // B.JAR. The route exists only under the literal name, and the single request at the end shows
    // that no expansion took place.
    server.route("/dl/{A,B}.JAR", 200, "braces");
    host.write("zk/controlli_online.txt", "x|2011|Modulo|" + server.url() + "/dl/|{A,B}.JAR|\n");
    host.run({"--UPDATE", host.path("out/upd.txt"), "1500"});
    EXPECT_EQ(host.read("out/upd.txt"), TITLE + COLUMN + NEW + "\n");
    EXPECT_EQ(host.read("tempterm/zk/2011/{a,b}.jar"), "braces");
    ASSERT_EQ(server.requests().size(), 1u);
}

TEST_F(ReferenceCarrier, RedirectsAreFollowedAndNewFoldersMade)
{
    // One hop gives a bare path, to be resolved against the current address, and the next a full
    // URL, so both forms of Location are covered.
    server.route("/dl/M.JAR", 301, "/moved/M.JAR", Behaviour::Redirect);
    server.route("/moved/M.JAR", 302, server.url() + "/final/M.JAR", Behaviour::Redirect);
    server.route("/final/M.JAR", 200, "after two hops");
    EXPECT_EQ(update(server.url() + "/dl/M.JAR", "1500", "2013"), TITLE + COLUMN + NEW + "\n");
    EXPECT_EQ(host.read("tempterm/zk/2013/m.jar"), "after two hops") << "the staging folder of a new year is made";
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2013")), std::vector<std::string>{"m.jar"});
}

// The module takes the old file's place with the mode of a new file, so that every user of
// the host product can read the staged JAR.
TEST_F(ReferenceCarrier, TheNewModuleHasTheModeOfANewFile)
{
    server.route("/dl/M.JAR", 200, "the new jar");
    for (const char* mask : {"022", "077", "002"}) {
        umask = mask;
        host.write("tempterm/zk/2011/m.jar", "old jar");
        // The old file's 0600 differs from the mode of a new file under 022 (0666 less 022 is
        // 0644) and 002 (0664), so a mode carried over from it would show. Under 077 both are
        // 0600.
        chmod(host.path("tempterm/zk/2011/m.jar").c_str(), 0600);
        EXPECT_EQ(update(server.url() + "/dl/M.JAR"), TITLE + COLUMN + NEW + "\n") << mask;
        EXPECT_EQ(staged(), std::vector<std::string>{"m.jar the new jar"}) << mask;
        EXPECT_EQ(modeOf(host.path("tempterm/zk/2011/m.jar")), newFileMode(mask)) << mask;
    }
}

// A plain mv onto a folder, or onto a link to one, moves the file inside it and reports success.
// Here both must count as a failed write.
TEST_F(ReferenceCarrier, ALocalFileThatIsAFolderIsNotWritten)
{
    server.route("/dl/M.JAR", 200, "the new jar");
    struct Case
    {
        const char* what;
        std::function<void(const HostTree&)> prepare;
    };
    const std::vector<Case> cases = {
        {"a folder", [](const HostTree& h) { h.makeDirs("tempterm/zk/2011/m.jar"); }},
        {"a link to a folder",
         [](const HostTree& h) {
             h.makeDirs("elsewhere");
             symlink(h.path("elsewhere").c_str(), h.path("tempterm/zk/2011/m.jar").c_str());
         }},
    };
    for (const char* mask : {"022", "077"}) {
        umask = mask;
        for (const Case& c : cases) {
            // Starts each round afresh: symlink() fails when the name is already taken, and the
            // second umask repeats both cases.
            qtest::removeAll(host.path("tempterm/zk/2011"));
            qtest::removeAll(host.path("elsewhere"));
            host.makeDirs("tempterm/zk/2011");
            c.prepare(host);
            EXPECT_EQ(update(server.url() + "/dl/M.JAR"),
                      TITLE + COLUMN + CURRENT + DETAIL + "<Modulo><CODE=\"000\">LOCAL FILE NOT WRITTEN\n\n")
                << c.what << ", umask " << mask;
            EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")), std::vector<std::string>{"m.jar"})
                << c.what << ": nothing partial left";
            // The path goes through the link in the second case, so this looks into elsewhere as
            // well.
            EXPECT_TRUE(qtest::listDir(host.path("tempterm/zk/2011/m.jar")).empty())
                << c.what << ": nothing was put into the folder";
        }
    }
}

} // namespace
