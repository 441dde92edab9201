// `quorvane --check` against the runs it speaks for, on generated trees: a seeded generator
// starts from a sound host tree and applies one to three mutations from a table, then the
// check and the real modes run there, as a user of the runs (setpriv) and as root. The
// check must not say ok where a run fails, nor FAIL where every run succeeds. A failing
// seed prints its mutations, to be kept as a row of the fixed seeds.
#include "DifferentialTree.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using differential::build;
using differential::generate;
using differential::RUNNER;
using differential::snapshot;
using differential::Tree;
using qtest::HostTree;

struct Outcome
{
    int checkStatus = -1;
    std::vector<std::string> findings; // "verdict|check|rest"
    std::string report;
    bool sogei = false;
    bool gerico = false;
    bool update = false;
    bool unchanged = true;
    bool sameForUser = true; // root's --check --user gives the user's own findings
};

// One pass over a fresh tree: the check, then each mode once, all as `asRunner` says.
Outcome pass(const Tree& tree, bool asRunner)
{
    HostTree h(tree.folder);
    build(h, tree);
    qtest::RunOptions options;
    if (asRunner) {
        options.prefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(RUNNER), "--regid=" + std::to_string(RUNNER),
                          "--clear-groups", "--"};
    }
    // A run that blocks (a FIFO) is a failed run; no debug log is written, so none stays.
    options.prefix.insert(options.prefix.begin(), {"/usr/bin/timeout", "-s", "KILL", "20"});
    // A UTF-8 locale unless the tree asks for another; the fixtures record nothing.
    options.env = tree.env.empty() ? std::vector<std::string>{"LC_ALL=C.UTF-8"} : tree.env;
    options.env.push_back("HOME=/tmp");
    options.unset = {"QTEST_RECORD_DIR"};
    options.cwd = h.root();
    const auto launch = [&](const std::vector<std::string>& parameters, const qtest::RunOptions& how) {
        std::vector<std::string> argv{h.binary()};
        argv.insert(argv.end(), parameters.begin(), parameters.end());
        return qtest::runProcess(argv, how);
    };
    Outcome out;
    const std::string before = snapshot(h.root());
    const qtest::RunResult check = launch({"--check"}, options);
    out.checkStatus = check.exitCode;
    out.report = check.out;
    for (const std::string& line : qtest::splitLines(check.out)) {
        const size_t space = line.find("  ");
        if (space == std::string::npos) continue;
        std::string verdict = line.substr(0, line.find(' '));
        std::string rest = line.substr(space + 2);
        while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        out.findings.push_back(verdict + "|" + rest);
    }
    if (asRunner) {
        // Root judging for the user of the runs finds what that user finds, but for the first line.
        qtest::RunOptions asRoot = options;
        asRoot.prefix = {"/usr/bin/timeout", "-s", "KILL", "20"};
        const qtest::RunResult judged = launch({"--check", "--user", "nobody"}, asRoot);
        // The debug logs in /tmp come and go with other runs on the machine, and with them the
        // verdict of their line and so the counts of the last one: both are left out; every
        // other finding is compared.
        const auto findingsOf = [](const std::string& report) {
            std::vector<std::string> lines = qtest::splitLines(report);
            if (!lines.empty() && qtest::contains(lines.back(), " ok, ") && qtest::contains(lines.back(), " FAIL")) {
                lines.pop_back();
            }
            lines.erase(std::remove_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return qtest::contains(l, "  debug logs  "); }),
                        lines.end());
            return lines;
        };
        std::vector<std::string> mine = findingsOf(check.out);
        std::vector<std::string> root = findingsOf(judged.out);
        if (!mine.empty() && !root.empty() && judged.exitCode == out.checkStatus) {
            mine.erase(mine.begin());
            root.erase(root.begin());
        }
        out.sameForUser = mine == root;
        if (!out.sameForUser) out.report += "as root with --user nobody:\n" + judged.out;
    }
    out.unchanged = snapshot(h.root()) == before;
    const auto owned = [&](const std::string& relative, const std::string& content) {
        h.write(relative, content);
        lchown(h.path(relative).c_str(), RUNNER, RUNNER);
    };
    owned("in/a.tel", "body\n");
    // Twice: the second run meets what the first one staged, as the host's next request does.
    out.sogei = true;
    for (int run = 0; run < 2; ++run) {
        qtest::removeAll(h.path("in/a.wri"));
        launch({h.path("in/a.tel"), "730", "2011", "x"}, options);
        out.sogei = out.sogei && h.has("in/a.wri") && !h.has("in/a.tel.log");
    }
    owned("st/studio07.xml", "data\n");
    launch({h.path("st/studio07.xml"), "GERICO", "2011", "x"}, options);
    out.gerico = h.has("st/esito07.txt") && !h.has("st/studio07.xml.log");
    launch({"--UPDATE", h.path("out/upd.txt")}, options);
    // The report of an update that failed, or whose download failed, holds a warning or an error.
    const std::string report = h.has("out/upd.txt") ? h.read("out/upd.txt") : std::string();
    out.update = !report.empty() && !qtest::contains(report, "ATTENZIONE") && !qtest::contains(report, "Errore");
    return out;
}

// The findings that speak of what a mode needs.
bool speaksOf(const std::string& finding, const std::vector<std::string>& starts)
{
    const std::string check = finding.substr(finding.find('|') + 1);
    for (const std::string& start : starts) {
        if (check.rfind(start, 0) == 0) return true;
        // A record's findings begin with its line number.
        if (start.rfind(": ", 0) == 0 && check.rfind("line ", 0) == 0 && check.find(start) != std::string::npos
            && check.find(start) < check.find("  ")) {
            return true;
        }
    }
    return false;
}

bool anyNotOk(const Outcome& o, const std::vector<std::string>& starts)
{
    return std::any_of(o.findings.begin(), o.findings.end(),
                       [&](const std::string& f) { return f.rfind("ok|", 0) != 0 && speaksOf(f, starts); });
}

const std::vector<std::string> SOGEI_SCOPE = {"locale",     "tempterm/", "catalogue",   "latest year",
                                              ": 730 2011", "Java ",     "staging 2011"};
const std::vector<std::string> GERICO_SCOPE = {"locale", "catalogue", ": GERICO 2011", "Java "};
const std::vector<std::string> UPDATE_SCOPE = {"online catalogue", "carrier"};

// What the pass breaks of the promise, or "" when it keeps it.
std::string disagreement(const Outcome& o)
{
    std::string wrong;
    if (!o.unchanged) wrong += "the check changed the tree; ";
    if (!o.sameForUser) wrong += "root's --check --user finds otherwise than that user; ";
    if (!o.sogei && !anyNotOk(o, SOGEI_SCOPE)) wrong += "the control run fails, the check says nothing of it; ";
    if (!o.gerico && !anyNotOk(o, GERICO_SCOPE)) wrong += "the Gerico run fails, the check says nothing of it; ";
    if (!o.update && !anyNotOk(o, UPDATE_SCOPE)) wrong += "the update fails, the check says nothing of it; ";
    if (!o.sogei && !o.gerico && o.checkStatus != 1) wrong += "every control and Gerico run fails, the check exits 0; ";
    if (o.sogei && o.gerico && o.update && o.checkStatus != 0) wrong += "every run succeeds, the check FAILs; ";
    // The one finding that says a run fails, where it does not.
    const bool localeWarning = std::any_of(o.findings.begin(), o.findings.end(), [](const std::string& f) {
        return f.find("|locale ") != std::string::npos;
    });
    if (localeWarning && o.sogei) wrong += "the check says that Java cannot find its classes, the control run works; ";
    if (o.checkStatus != 0 && o.checkStatus != 1) wrong += "the check exits " + std::to_string(o.checkStatus) + "; ";
    return wrong;
}

// Runs one seed both ways; the failures name the seed and its mutations.
void trySeed(unsigned seed)
{
    Tree tree;
    const std::vector<std::string> said = generate(seed, tree);
    std::string description = "seed " + std::to_string(seed) + ":";
    for (const std::string& mutation : said) description += "\n  - " + mutation;
    for (const bool asRunner : {true, false}) {
        Outcome o;
        try {
            o = pass(tree, asRunner);
        } catch (const std::exception& error) {
            // Mutations that undo each other's ground (a staged copy below a tempterm that
            // is a file) make no tree: the seed says nothing.
            std::cout << description << "\n  makes no tree: " << error.what() << "\n";
            return;
        }
        const std::string wrong = disagreement(o);
        EXPECT_EQ(wrong, "") << description << "\nas " << (asRunner ? "the user of the runs" : "root") << ": control "
                             << (o.sogei ? "ok" : "fails") << ", Gerico " << (o.gerico ? "ok" : "fails") << ", update "
                             << (o.update ? "ok" : "fails") << ", check status " << o.checkStatus << "\n"
                             << o.report;
    }
}

// The fixed seeds of every test run: trees the generator found the check wrong on, then a
// few of one to three mutations.
const unsigned FIXED_SEEDS[] = {66,    // the catalogue in UTF-16LE
                                17,    // the catalogue in UTF-16BE
                                155,   // no record of type INTERNI is left
                                65,    // no online catalogue
                                11728, // a Gerico folder of another user, mode 744
                                1337,  // a class-path entry in a subfolder
                                8216,  // a staged JAR of mode 000 beside its current _info
                                258,   // an empty staged JAR beside its current _info
                                9179,  // an empty Gerico JAR
                                240,   // a non-ASCII install path, LANG=C.UTF-8
                                86,    // a non-ASCII install path, LC_ALL=C
                                820,   // a staging folder of mode 555
                                1206,  // a staged _info without its JAR, and the installed _info a FIFO
                                1382,  // an empty JAR in the class path, which the module does not need
                                1464,  // tempterm/zk of mode 444: the update cannot tell the module's size
                                1319,  // tempterm/zk of another user, mode 744
                                2,     3, 4, 5, 6};

class HostCheckDifferential : public testing::TestWithParam<unsigned>
{
};

TEST_P(HostCheckDifferential, TheCheckAgreesWithTheRuns)
{
    QTEST_NEEDS_ROOT("the runs go as another user (setpriv) over a tree that user owns");
    trySeed(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostCheckDifferential, testing::ValuesIn(FIXED_SEEDS));

// The longer run: the seeds that QTEST_DIFFERENTIAL_SEEDS names ("first:count"), in CI; run
// by hand without it, the first seed of that run alone.
TEST(HostCheckDifferentialLong, TheCheckAgreesWithTheRuns)
{
    QTEST_NEEDS_ROOT("the runs go as another user (setpriv) over a tree that user owns");
    const char* range = std::getenv("QTEST_DIFFERENTIAL_SEEDS");
    const std::string text(range != nullptr ? range : "1000:1");
    const unsigned first = static_cast<unsigned>(std::stoul(text.substr(0, text.find(':'))));
    const unsigned count = static_cast<unsigned>(std::stoul(text.substr(text.find(':') + 1)));
    for (unsigned seed = first; seed < first + count; ++seed) trySeed(seed);
}

} // namespace
