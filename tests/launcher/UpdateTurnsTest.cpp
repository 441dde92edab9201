// Two updates of one tree take turns: pairs started at random offsets, with one report path,
// each have the header, the requests and the results to themselves, and each report is whole.
#include "HostTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const char* const WAITING = "Attesa del termine di un altro aggiornamento dei controlli.\n";
const int PAIRS = 20;
const unsigned SEED = 45;

std::string column(const std::string& title)
{
    return title + std::string(26 - title.size(), '.');
}

TEST(UpdateTurns, TwoUpdatesOfOneTreeTakeTurns)
{
    HostTree host;
    host.prepareEveryMode(qtest::catalogue({qtest::SogeiRecord()}));
    // A carrier that takes its time, so that the other update would meet its files.
    host.write("ozl/carrier-hat.sh",
               "#!/bin/sh\nsleep 0.1\n"
               "printf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n");
    host.write("zk/controlli_online.txt", "x|2011|Modello 770|http://127.0.0.1:9/|ctr770.jar|\n"
                                          "x|2011|Modello Unico|http://127.0.0.1:9/|unico.jar|\n");
    const std::string whole = "Aggiornamento controllo Sogei\n-----------------------------\n\n" + column("Modello 770")
                              + "Il controllo Sogei risulta gia' aggiornato.\n" + column("Modello Unico")
                              + "Il controllo Sogei risulta gia' aggiornato.\n\n";
    qtest::RunOptions options;
    options.cwd = host.root();
    options.env = {"LC_ALL=C.UTF-8"};
    const std::vector<std::string> argv{host.binary(), "--UPDATE", host.path("out/u.txt")};
    std::mt19937 random(SEED);
    std::uniform_int_distribution<int> offsets(0, 300);
    int waited = 0;
    for (int n = 0; n < PAIRS; ++n) {
        const int offset = offsets(random);
        auto first = std::make_unique<qtest::Child>(argv, options);
        usleep(static_cast<useconds_t>(offset) * 1000);
        auto second = std::make_unique<qtest::Child>(argv, options);
        std::string logs;
        for (qtest::Child* child : {first.get(), second.get()}) {
            const qtest::RunResult result = child->wait();
            const std::string path = "/tmp/quorvane-" + std::to_string(result.pid) + ".log";
            const std::string log = qtest::exists(path) ? qtest::withoutStamps(qtest::readFile(path)) : "";
            qtest::removeAll(path);
            if (qtest::contains(log, WAITING)) ++waited;
            // Each run found every result of its own.
            EXPECT_FALSE(qtest::contains(log, "file di esito non trovato")) << log;
            logs += log;
        }
        const std::string told = "offset " + std::to_string(offset) + " ms, seed " + std::to_string(SEED) + "\n" + logs;
        EXPECT_EQ(host.read("out/u.txt"), whole) << told;
        // The minimal header, the requests and the results are gone with the runs that made them.
        EXPECT_EQ(qtest::listDir(host.path("out")), std::vector<std::string>{"u.txt"}) << told;
        if (testing::Test::HasFailure()) break;
    }
    EXPECT_GE(waited, 1) << "no update ever waited for the other";
}

} // namespace
