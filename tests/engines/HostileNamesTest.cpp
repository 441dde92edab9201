// Names a shell would take apart (blanks, quotes, command substitutions, separators, a
// newline, a leading dash, bytes that are no UTF-8) reach Java and the carrier as one word,
// unchanged, and nothing of them runs.
#include "HostTree.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

// Drives the launcher with one table of awkward file names in a scratch host tree. The first test
// passes each name as a telematic file and then reuses its stem for a Gerico source; the second
// uses the stem as the folder of an update report. Recorded arguments are compared with the exact
// path. The tree is set up once per test, so each pass must clear what the previous one left.
const std::string CATALOGUE =
    qtest::catalogue({qtest::SogeiRecord().temp("dgn.tmp"), qtest::bigRecord(), qtest::gericoRecord()});

// The hostile values: each is used as a file name.
struct Hostile
{
    const char* what;
    std::string name;
    bool javaCanOpen; // Java (UTF-8) can open a file of this name
};

// Each name must end in a four-character extension, since both tests cut size() - 4 to get the
// stem: "-rf.tel" gives "-rf".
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

class HostileNames : public testing::Test
{
protected:
    void SetUp() override
    {
        host.prepare(CATALOGUE);
        host.installGerico("2011");
    }

    // A relative "touch canary" lands in the working directory of whichever process ran it, so
    // several candidate directories are searched, the test's own included.
    bool canary() const
    {
        return host.has("canary") || host.has("in/canary") || qtest::exists("canary") || host.has("gerico/2011/canary");
    }

    HostTree host;
};

TEST_F(HostileNames, HostileTelematicAndSourceNamesReachJavaUnchanged)
{
    int cases = 0;
    for (const Hostile& h : hostileNames()) {
        host.clearRecords();
        const std::string tel = host.path("in/" + h.name);
        host.write("in/" + h.name, "body\n");
        host.run({tel, "730", "2011", "x"});
        const auto dgn = host.records("dgn");
        // Stops the test on a mismatch, because dgn[0] below must exist.
        ASSERT_EQ(dgn.size(), 1u) << h.what;
        EXPECT_EQ(dgn[0].argv[7], tel) << h.what;
        // The WRI name replaces the extension, while the report name is appended to it: "-rf.tel"
        // gives "-rf.wri" but "-rf.tel.log".
        const std::string stem = tel.substr(0, tel.size() - 4);
        if (h.javaCanOpen) {
            EXPECT_TRUE(qtest::exists(stem + ".wri")) << h.what;
            EXPECT_FALSE(qtest::exists(tel + ".log")) << h.what;
        } else {
            EXPECT_EQ(qtest::readFile(tel + ".log"),
                      "ATTENZIONE\nIl comando di generazione del file DGN e' fallito, non ha prodotto alcun file!\n\n")
                << "Java cannot open it, and the report lands at the exact name";
        }

        const std::string source = host.path("st/" + h.name.substr(0, h.name.size() - 4) + "42.xml");
        host.write("st/" + h.name.substr(0, h.name.size() - 4) + "42.xml", "data\n");
        host.run({source, "GERICO", "2011", "x"});
        const auto gerico = host.records("gerico");
        ASSERT_EQ(gerico.size(), 1u) << h.what;
        EXPECT_EQ(gerico[0].argv.back(), source) << h.what;
        EXPECT_EQ(host.has("st/esito42.txt"), h.javaCanOpen) << h.what;
        // Every source ends in 42, so all share esito42.txt; a leftover would decide the next
        // pass's check.
        qtest::removeAll(host.path("st"));
        EXPECT_FALSE(canary()) << h.what;
        ++cases;
    }
    std::printf("hostile names tried: %d, each for Sogei and Gerico\n", cases);
}

TEST_F(HostileNames, HostileReportPathReachesTheCarrierUnchanged)
{
    // Ends each argument with a NUL, so blanks or newlines inside one cannot pass for a boundary.
    host.write("ozl/carrier-hat.sh",
               "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$QTEST_RECORD_DIR/carrier\"\n"
               "printf '<operation-result code=\"200\">ok</operation-result>\\n' > \"${2%.xml}_o.xml\"\n");
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|2011|Title $(touch canary) `id` ; & <b>|u|a.jar|\n");
    for (const Hostile& h : hostileNames()) {
        const std::string folder = host.path("out/" + h.name.substr(0, h.name.size() - 4) + "/");
        host.makeDirs("out/" + h.name.substr(0, h.name.size() - 4));
        const std::string report = folder + "upd.txt";
        // An earlier pass's record would make the skipped newline case look as if the carrier had
        // run.
        qtest::removeAll(host.path("records/carrier"));
        host.run({"--UPDATE", report});
        // Without the cast, a signed char such as 0xe8 is negative, hence below 0x20, and the
        // non-UTF-8 name would wrongly take this branch.
        if (std::any_of(h.name.begin(), h.name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
            // The request names its output file, and XML cannot carry a control character: the
            // entry is skipped as unsafe, and the carrier never runs.
            EXPECT_FALSE(host.has("records/carrier")) << h.what;
            EXPECT_EQ(qtest::readFile(report), "Aggiornamento controllo Sogei\n-----------------------------\n\n\n")
                << h.what;
            continue;
        }
        // The NULs are appended as single characters because a C string literal would be cut at
        // the first one.
        EXPECT_EQ(host.read("records/carrier"), std::string("--waitjava") + '\0' + folder + "upd1.xml" + '\0')
            << h.what;
        EXPECT_TRUE(qtest::contains(qtest::readFile(report), "Title $(touch canary) `id` ; & <b>")) << h.what;
        EXPECT_FALSE(canary()) << h.what;
    }
}

} // namespace
