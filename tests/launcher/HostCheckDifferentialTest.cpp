// `quorvane --check` against the runs it speaks for, on generated trees: a seeded generator
// starts from a sound host tree and applies one to three mutations from a table, then the
// check and the real modes run there, as a user of the runs (setpriv) and as root. The
// check must not say ok where a run fails, nor FAIL where every run succeeds. A failing
// seed prints its mutations, to be kept as a row of the fixed seeds.
#include "HostTree.h"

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

using qtest::HostTree;

// The user of the runs, and a second user who owns what a mutation gives away.
constexpr uid_t RUNNER = 65534;
constexpr uid_t OTHER = 40001;

const char* const HEADER = "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n";
const char* const SOGEI_FIELDS[] = {"730",
                                    "2011",
                                    "Modello 730",
                                    "it.sogei.test.Dgn",
                                    "it.sogei.test.Wri",
                                    "%vob%\\ctrl.jar;%vob%\\ctrllib.jar",
                                    "-mode full",
                                    "INTERNI",
                                    "17",
                                    "X",
                                    "dgn.tmp"};
const char* const GERICO_FIELDS[] = {
    "GERICO", "2011", "Gerico 2011", "it.sose.test.GericoMain", "it.sose.Second", "lib/gerico.jar", "", "INTERNI", "17",
    "",       ""};

// What the mutations change, then written out: the catalogue as lines and its form.
struct Tree
{
    std::vector<std::string> sogei{std::begin(SOGEI_FIELDS), std::end(SOGEI_FIELDS)};
    std::vector<std::string> gerico{std::begin(GERICO_FIELDS), std::end(GERICO_FIELDS)};
    bool header = true;
    bool headerTwice = false;
    bool crlf = false;
    std::string encoding;             // "", "utf16le", "utf16be", "utf8bom"
    int damagedRecord = 0;            // 0 none, 1 the Sogei record, 2 the Gerico record: cut to three fields
    bool duplicate = false;           // the Sogei record again, after itself
    bool tooLong = false;             // a line of 5000 characters before the records
    std::vector<std::string> present; // entries a sound tree has not yet, to be made
    std::vector<std::function<void(const HostTree&)>> after; // entry changes, once the catalogue is written
    std::vector<std::string> givenAway;                      // entries of the second user
    std::string folder;                                      // the tree's own folder name, "" for any
    std::vector<std::string> env;                            // the locale of the check and the runs
};

std::string joined(const std::vector<std::string>& fields)
{
    std::string line;
    for (const std::string& field : fields) line += field + "|";
    return line;
}

std::string catalogueText(const Tree& tree)
{
    const std::string end = tree.crlf ? "\r\n" : "\n";
    const auto line = [&](const std::vector<std::string>& fields, bool damaged) {
        return (damaged ? fields[0] + "|" + fields[1] + "|" + fields[2] + "|" : joined(fields)) + end;
    };
    std::string text;
    if (tree.header) text += std::string(HEADER, std::strlen(HEADER) - 1) + end;
    if (tree.headerTwice) text += std::string(HEADER, std::strlen(HEADER) - 1) + end;
    if (tree.tooLong) text += std::string(5000, 'x') + "|" + end;
    text += line(tree.sogei, tree.damagedRecord == 1);
    if (tree.duplicate) text += line(tree.sogei, false);
    text += line(tree.gerico, tree.damagedRecord == 2);
    if (tree.encoding == "utf8bom") return "\xEF\xBB\xBF" + text;
    if (tree.encoding.rfind("utf16", 0) == 0) {
        const bool big = tree.encoding == "utf16be";
        std::string out = big ? "" : "\xFF\xFE";
        for (const char c : text) out += big ? std::string(1, '\0') + c : std::string(1, c) + '\0';
        return out;
    }
    return text;
}

// The entries a kind, mode or owner mutation may change. The Java runtimes are links to the
// machine's own and are never among them.
const char* const ENTRIES[] = {"zk/controlli.txt",
                               "zk/controlli_online.txt",
                               "zk",
                               "zk/2011",
                               "zk/2011/ctrl.jar",
                               "zk/2011/ctrl.jar_info",
                               "zk/2011/ctrllib.jar",
                               "tempterm",
                               "tempterm/zk",
                               "tempterm/zk/2011",
                               "tempterm/zk/2011/ctrl.jar",
                               "tempterm/zk/2011/ctrl.jar_info",
                               "gerico",
                               "gerico/2011",
                               "gerico/2011/lib/gerico.jar",
                               "ozl/carrier-hat.sh"};

// Whether an entry is a regular file or missing (not a link): one a mutation may write or
// read. A FIFO that an earlier mutation made would block the test.
bool plain(const HostTree& h, const std::string& relative)
{
    struct stat status;
    return lstat(h.path(relative).c_str(), &status) != 0 || S_ISREG(status.st_mode);
}

// Writes where no earlier mutation put something else, copying only a regular file.
void put(const HostTree& h, const std::string& relative, const std::string& content)
{
    if (plain(h, relative)) h.write(relative, content);
}

void copy(const HostTree& h, const std::string& from, const std::string& to)
{
    if (plain(h, from) && h.has(from)) put(h, to, h.read(from));
}

// Makes the folders above a staging entry and the staged copy itself, when the mutation
// is about something that a sound tree has not yet.
void present(const HostTree& h, const std::string& entry)
{
    if (entry.rfind("tempterm/zk/2011/ctrl.jar", 0) == 0 && !h.has(entry)) {
        h.write("tempterm/zk/2011/ctrl.jar", h.read("zk/2011/ctrl.jar"));
        h.write("tempterm/zk/2011/ctrl.jar_info", h.read("zk/2011/ctrl.jar_info"));
    }
    if (!h.has(entry) && entry.rfind("tempterm", 0) == 0) h.makeDirs(entry);
}

void ownAll(const HostTree& h, uid_t uid)
{
    qtest::runProcess({"/bin/chown", "-hR", std::to_string(uid) + ":" + std::to_string(uid), h.root()});
}

// The kinds of mutation, each drawing its own details from the generator; what each did is
// said in its description.
using Mutation = std::function<std::string(Tree&, std::mt19937&)>;

template <typename T, size_t N> const T& pick(const T (&choices)[N], std::mt19937& random)
{
    return choices[std::uniform_int_distribution<size_t>(0, N - 1)(random)];
}

const std::vector<Mutation>& mutations()
{
    static const std::vector<Mutation> table = {
        // The kind of an entry.
        [](Tree& t, std::mt19937& r) {
            const std::string entry = pick(ENTRIES, r);
            const std::string kind =
                pick({"missing", "an empty file", "a folder", "a FIFO", "a link", "a dangling link"}, r);
            t.present.push_back(entry);
            t.after.push_back([entry, kind](const HostTree& h) {
                const std::string path = h.path(entry);
                const std::string aside = h.path("aside-" + std::to_string(std::hash<std::string>()(entry)));
                if (kind == "a link") {
                    if (rename(path.c_str(), aside.c_str()) != 0) return;
                    symlink(aside.c_str(), path.c_str());
                    return;
                }
                qtest::removeAll(path);
                if (kind == "an empty file") h.write(entry, "");
                if (kind == "a folder") h.makeDirs(entry);
                if (kind == "a FIFO") mkfifo(path.c_str(), 0644);
                if (kind == "a dangling link") symlink((path + ".gone").c_str(), path.c_str());
            });
            return entry + " is " + kind;
        },
        // The mode of an entry.
        [](Tree& t, std::mt19937& r) {
            const std::string entry = pick(ENTRIES, r);
            const mode_t mode = pick({0000u, 0444u, 0555u, 0744u, 0700u, 0644u, 0311u}, r);
            const bool givenAway = std::uniform_int_distribution<int>(0, 1)(r) == 0;
            t.present.push_back(entry);
            if (givenAway) t.givenAway.push_back(entry);
            t.after.push_back([entry, mode](const HostTree& h) {
                struct stat status;
                // A link is left alone: chmod would change what it leads to.
                if (lstat(h.path(entry).c_str(), &status) == 0 && !S_ISLNK(status.st_mode)) {
                    chmod(h.path(entry).c_str(), mode);
                }
            });
            std::ostringstream text;
            text << entry << " has mode " << std::oct << mode << (givenAway ? " and belongs to another user" : "");
            return text.str();
        },
        // The owner of an entry: a second user.
        [](Tree& t, std::mt19937& r) {
            const std::string entry = pick(ENTRIES, r);
            t.present.push_back(entry);
            t.givenAway.push_back(entry);
            return entry + " belongs to another user";
        },
        // The catalogue's encoding, line ends and header.
        [](Tree& t, std::mt19937& r) {
            t.encoding = pick({"utf16le", "utf16be", "utf8bom"}, r);
            return "the catalogue in " + t.encoding;
        },
        [](Tree& t, std::mt19937&) {
            t.crlf = true;
            return std::string("the catalogue with CR LF line ends");
        },
        [](Tree& t, std::mt19937& r) {
            if (std::uniform_int_distribution<int>(0, 1)(r) == 0) {
                t.header = false;
                return std::string("the catalogue without its header");
            }
            t.headerTwice = true;
            return std::string("the catalogue with its header twice");
        },
        // Its records.
        [](Tree& t, std::mt19937& r) {
            t.damagedRecord = std::uniform_int_distribution<int>(1, 2)(r);
            return std::string(t.damagedRecord == 1 ? "the Sogei" : "the Gerico") + " record cut to three fields";
        },
        [](Tree& t, std::mt19937&) {
            t.duplicate = true;
            return std::string("the Sogei record twice");
        },
        [](Tree& t, std::mt19937&) {
            t.tooLong = true;
            return std::string("a line of 5000 characters before the records");
        },
        [](Tree& t, std::mt19937& r) {
            const std::string type = pick({"ENTRATEL", "GERICO", "interni", "OTHER"}, r);
            (std::uniform_int_distribution<int>(0, 1)(r) == 0 ? t.sogei : t.gerico)[7] = type;
            return "a record of type " + type;
        },
        // Class-path forms.
        [](Tree& t, std::mt19937& r) {
            const std::string classPath =
                pick({"ctrl.jar;ctrllib.jar", "sub/ctrl.jar;ctrllib.jar", "ctrl.jar;;ctrllib.jar",
                      "./ctrl.jar;ctrllib.jar", "ctrl.zip;ctrllib.jar", "../2011/ctrl.jar;ctrllib.jar", "",
                      "/ctrl.jar;ctrllib.jar", "%vob%\\ctrl.jar;%vob%\\ctrl.jar;%vob%\\ctrllib.jar"},
                     r);
            t.sogei[5] = classPath;
            if (classPath.rfind("sub/", 0) == 0) {
                t.after.push_back([](const HostTree& h) {
                    h.makeDirs("zk/2011/sub");
                    rename(h.path("zk/2011/ctrl.jar").c_str(), h.path("zk/2011/sub/ctrl.jar").c_str());
                    rename(h.path("zk/2011/ctrl.jar_info").c_str(), h.path("zk/2011/sub/ctrl.jar_info").c_str());
                });
            }
            if (classPath == "ctrl.zip;ctrllib.jar") {
                t.after.push_back([](const HostTree& h) {
                    rename(h.path("zk/2011/ctrl.jar").c_str(), h.path("zk/2011/ctrl.zip").c_str());
                    rename(h.path("zk/2011/ctrl.jar_info").c_str(), h.path("zk/2011/ctrl.zip_info").c_str());
                });
            }
            return "the class path '" + classPath + "'";
        },
        // Java versions.
        [](Tree& t, std::mt19937& r) {
            const std::string version = pick({"9", "1.6.0_20", "17 "}, r);
            (std::uniform_int_distribution<int>(0, 1)(r) == 0 ? t.sogei : t.gerico)[8] = version;
            return "a record asks Java '" + version + "'";
        },
        [](Tree& t, std::mt19937&) {
            t.after.push_back([](const HostTree& h) {
                if (!h.has("java/linux/1.6.0_20")) h.linkJava("1.6.0_20");
            });
            return std::string("the default Java 1.6.0_20 is installed");
        },
        [](Tree& t, std::mt19937& r) {
            const std::string script = pick({"#!/bin/sh\nexit 3\n", "#!/bin/sh\n"}, r);
            const bool executable = script.size() > 10;
            t.after.push_back([script, executable](const HostTree& h) {
                qtest::removeAll(h.path("java/linux/17/bin/java"));
                h.write("java/linux/17/bin/java", script);
                chmod(h.path("java/linux/17/bin/java").c_str(), executable ? 0755 : 0644);
            });
            return std::string(executable ? "Java 17 fails at once" : "Java 17 is a file that cannot run");
        },
        // Staged copies a run left.
        [](Tree& t, std::mt19937& r) {
            const std::string what =
                pick({"current", "older", "a JAR without its _info", "an _info without its JAR"}, r);
            t.after.push_back([what](const HostTree& h) {
                h.makeDirs("tempterm/zk/2011");
                if (what != "an _info without its JAR") copy(h, "zk/2011/ctrl.jar", "tempterm/zk/2011/ctrl.jar");
                if (what == "current" || what == "an _info without its JAR") {
                    put(h, "tempterm/zk/2011/ctrl.jar_info", "1.0\n");
                }
                if (what == "older") {
                    put(h, "tempterm/zk/2011/ctrl.jar", "old");
                    put(h, "tempterm/zk/2011/ctrl.jar_info", "0.9\n");
                }
            });
            return "a staged ctrl.jar: " + what;
        },
        // The online catalogue and the carrier.
        [](Tree& t, std::mt19937& r) {
            const std::string online =
                pick({"", "x|2011|T|\n", "x|2011|T|http://h/|../../bin/quorvane|\n", "x|ANNO|T|U|F|\n"}, r);
            t.after.push_back([online](const HostTree& h) {
                if (online.empty()) qtest::removeAll(h.path("zk/controlli_online.txt"));
                else put(h, "zk/controlli_online.txt", online);
            });
            return online.empty() ? std::string("no online catalogue") : "the online catalogue '" + online + "'";
        },
        [](Tree& t, std::mt19937&) {
            t.after.push_back([](const HostTree& h) { qtest::removeAll(h.path("ozl")); });
            return std::string("no carrier");
        },
        // A non-ASCII install path under one locale or another (LC_ALL empty counts as unset).
        [](Tree& t, std::mt19937& r) {
            t.folder = "tr\xC3\xA8";
            t.env = pick({std::vector<std::string>{"LC_ALL=C"}, std::vector<std::string>{"LC_ALL=", "LANG=C.UTF-8"},
                          std::vector<std::string>{"LC_ALL=C.UTF-8"}},
                         r);
            std::string said = "a non-ASCII install path under";
            for (const std::string& variable : t.env) said += " " + variable;
            return said;
        },
    };
    return table;
}

// The seed's tree: the mutations applied, and what they were.
std::vector<std::string> generate(unsigned seed, Tree& tree)
{
    std::mt19937 random(seed);
    const int count = std::uniform_int_distribution<int>(1, 3)(random);
    std::vector<std::string> said;
    for (int i = 0; i < count; ++i) {
        said.push_back(
            mutations()[std::uniform_int_distribution<size_t>(0, mutations().size() - 1)(random)](tree, random));
    }
    return said;
}

void build(const HostTree& h, const Tree& tree)
{
    h.linkJava("17");
    h.installControl("2011");
    h.installGerico("2011");
    h.write("ozl/carrier-hat.sh", HostTree::CARRIER_200);
    chmod(h.path("ozl/carrier-hat.sh").c_str(), 0755);
    h.write("zk/controlli_online.txt", "x|ANNO|T|U|F|\nx|2011|Modello 730|http://h/|CTRL.JAR|\n");
    h.makeDirs("tempterm");
    h.makeDirs("in");
    h.makeDirs("st");
    h.makeDirs("out");
    h.write("zk/controlli.txt", catalogueText(tree));
    for (const std::string& entry : tree.present) present(h, entry);
    for (const auto& change : tree.after) change(h);
    // The tree belongs to the user of the runs, but for what a mutation gave away; the
    // folder above it may be passed.
    ownAll(h, RUNNER);
    chmod(h.root().c_str(), 0755);
    if (!tree.folder.empty()) chmod(h.root().substr(0, h.root().rfind('/')).c_str(), 0755);
    for (const std::string& entry : tree.givenAway) lchown(h.path(entry).c_str(), OTHER, OTHER);
}

std::string snapshot(const std::string& root)
{
    return qtest::runProcess({"/bin/sh", "-c",
                              "cd \"$0\" && find . -printf '%p %M %u %s %T@\\n' | sort && find . -type f -perm -u+r "
                              "-exec sha256sum {} + 2>/dev/null | sort",
                              root})
        .out;
}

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
        // The debug logs in /tmp come and go with other runs on the machine.
        const auto findingsOf = [](const std::string& report) {
            std::vector<std::string> lines = qtest::splitLines(report);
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
