// The fault table: for each mode, every file-system call of the launcher is failed in turn
// (strace -D, the launcher alone, EIO at its N-th occurrence for every N), and after each
// run the invariants of the guide's guarantees are checked: the input and every host file
// unchanged, no result that rests on a file of an earlier run, and nothing of the run left
// but what the guide lists.
#include "HostTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using qtest::HostTree;

const char* const CATALOGUE =
    "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n"
    "730|2011|Modello 730|it.sogei.test.Dgn|it.sogei.test.Wri|ctrl.jar;ctrllib.jar||INTERNI|17|X||\n"
    "GERICO|2011|Gerico 2011|it.sose.test.GericoMain|it.sose.Second|lib/gerico.jar||INTERNI|17|||\n";
const char* const STALE = "STALE\n";
const char* const HEADER = "<?xml version=\"1.0\"?>\n<carrier-input>\n   <identifier>host secret</identifier>\n";

// What stands at each name below the tree: "d" for a folder, "l:" and the target for a
// link, "f:" and the bytes for a file, "o" for anything else.
using Snapshot = std::map<std::string, std::string>;

void take(const std::string& root, const std::string& relative, Snapshot& into)
{
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return;
    if (S_ISDIR(status.st_mode)) {
        if (!relative.empty()) into[relative] = "d";
        for (const std::string& name : qtest::listDir(path))
            take(root, relative.empty() ? name : relative + "/" + name, into);
    } else if (S_ISLNK(status.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        into[relative] = "l:" + target.substr(0, length > 0 ? static_cast<size_t>(length) : 0);
    } else if (S_ISREG(status.st_mode)) {
        into[relative] = "f:" + qtest::readFile(path);
    } else {
        into[relative] = "o";
    }
}

Snapshot snapshot(const HostTree& host)
{
    Snapshot taken;
    take(host.root(), "", taken);
    taken.erase("records");
    for (auto it = taken.begin(); it != taken.end();) it = it->first.rfind("records/", 0) == 0 ? taken.erase(it) : ++it;
    return taken;
}

bool has(const Snapshot& s, const std::string& name)
{
    return s.count(name) > 0;
}

bool isStale(const Snapshot& s, const std::string& name)
{
    return has(s, name) && s.at(name) == std::string("f:") + STALE;
}

// One mode of the table: its tree, its command line, the names its runs may change or
// leave (`outputs`, and below `tempterm/` what `staged` allows) and the judgement of a
// run's results.
struct Mode
{
    const char* name;
    void (*prepare)(const HostTree&);
    std::vector<std::string> (*parameters)(const HostTree&);
    std::vector<std::string> outputs;
    // What a finished run says, given the tree before and after it; empty when all is well.
    std::string (*judge)(const HostTree&, const Snapshot& before, const Snapshot& after);
    // The file-system calls that the launcher makes in this mode, each a row of the table
    // (readlink: the static launcher reads /proc/self/exe; open: the sanitizers' runtime).
    const char* calls;
};

// The staged copies of a Sogei run or a restore are as they were or whole copies of the
// installed files (staging is atomic), and no copy in progress is left.
std::string judgeStaging(const Snapshot& before, const Snapshot& after)
{
    std::string found;
    for (const auto& [name, what] : after) {
        if (name.rfind("tempterm", 0) != 0) continue;
        if (name.find(".part") != std::string::npos || name.find(".quorvane-") != std::string::npos) {
            found += "a copy in progress is left: " + name + "\n";
            continue;
        }
        const std::string prefix = "tempterm/zk/2011/";
        if (name.rfind(prefix, 0) != 0 || what == "d") continue;
        const std::string installed = "zk/2011/" + name.substr(prefix.size());
        const bool unchanged = has(before, name) && before.at(name) == what;
        if (!unchanged && (!has(after, installed) || after.at(installed) != what)) {
            found += "a staged copy is neither the earlier one nor the installed file: " + name + "\n";
        }
    }
    return found;
}

// `content` steers the fixture module: "WRI:NOTHING" makes a WRI step that writes nothing,
// so that only a file of an earlier run could pass for its output.
void prepareSogeiWith(const HostTree& host, const std::string& content)
{
    host.prepare(CATALOGUE);
    host.write("in/a.tel", content);
    for (const char* stale : {"in/a.wri", "in/a.dgn", "in/a.dcm", "in/a.tel.log"}) host.write(stale, STALE);
}

std::string judgeSogei(const HostTree&, const Snapshot& before, const Snapshot& after)
{
    std::string found = judgeStaging(before, after);
    const bool wri = has(after, "in/a.wri") && !isStale(after, "in/a.wri");
    if (wri) {
        const std::string& content = after.at("in/a.wri");
        if (content.find("STALE") != std::string::npos || content.rfind("f:WRI", 0) != 0) {
            found += "the WRI file rests on a file of an earlier run: " + content + "\n";
        }
        if (has(after, "in/a.tel.log")) found += "a report stands beside the WRI file of this run\n";
        // This run's DGN and DCM files may stay when their removal fails, never older ones.
        for (const char* stale : {"in/a.dgn", "in/a.dcm"}) {
            if (isStale(after, stale)) found += std::string(stale) + " of an earlier run stands beside the WRI file\n";
        }
        return found;
    }
    if (isStale(after, "in/a.tel.log")) found += "the report of an earlier run stands as this run's\n";
    for (const char* stale : {"in/a.wri", "in/a.dgn", "in/a.dcm"}) {
        if (isStale(after, stale) && !has(after, "in/a.tel.log")) {
            found += std::string(stale) + " of an earlier run stands without a report\n";
        }
    }
    return found;
}

void prepareGericoWith(const HostTree& host, const std::string& content)
{
    host.prepare(CATALOGUE);
    host.installGerico("2011");
    host.write("st/model07.xml", content);
    host.write("st/victim", "precious\n");
    for (const char* stale : {"st/esito07.txt", "st/model07.xml.log"}) host.write(stale, STALE);
    // A link planted where Gerico writes its temporary file by name.
    symlink(host.path("st/victim").c_str(), host.path("st/Gerico07.txt").c_str());
}

std::string judgeGerico(const HostTree&, const Snapshot&, const Snapshot& after)
{
    std::string found;
    const bool outcome = has(after, "st/esito07.txt") && !isStale(after, "st/esito07.txt");
    if (outcome) {
        if (after.at("st/esito07.txt").rfind("f:ESITO ", 0) != 0) found += "the outcome is not Gerico's\n";
        if (has(after, "st/model07.xml.log")) found += "a report stands beside the outcome of this run\n";
        return found;
    }
    if (isStale(after, "st/model07.xml.log")) found += "the report of an earlier run stands as this run's\n";
    if (isStale(after, "st/esito07.txt") && !has(after, "st/model07.xml.log")) {
        found += "the outcome of an earlier run stands without a report\n";
    }
    return found;
}

// The carrier downloads a new module for the first entry and answers 200; for the second
// it writes nothing, so that only a result left by an earlier run could answer for it; the
// third it answers with 404, whose verdict stands only beside its detail line.
const char* const CARRIER =
    "#!/bin/sh\n"
    "case \"$2\" in\n"
    "*r1.xml) printf 'a new and longer module' > \"$QTEST_MODULE\"\n"
    "         printf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\";;\n"
    "*r3.xml) printf '<operation-result code=\"404\">gone</operation-result>\\n' > \"${2%.xml}_o.xml\";;\n"
    "esac\n";

void prepareUpdate(const HostTree& host)
{
    host.prepare(CATALOGUE);
    host.write("ozl/carrier-hat.sh", qtest::fill(CARRIER, "$QTEST_MODULE", host.path("tempterm/zk/2011/ctr770.jar")));
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|2011|Modello 770|http://127.0.0.1:9/|ctr770.jar|\n"
                                          "x|2011|Modello 730|http://127.0.0.1:9/|ctr730.jar|\n"
                                          "x|2011|Modello 740|http://127.0.0.1:9/|ctr740.jar|\n");
    host.write("tempterm/zk/2011/ctr770.jar", "old");
    host.write("out/r.xml", HEADER);
    host.write("out/r2_o.xml", "<operation-result code=\"200\">x</operation-result>\n");
}

// The name column of a report line: the title filled up with dots to 26 characters.
std::string column(const std::string& title)
{
    return title + std::string(26 - title.size(), '.');
}

std::string judgeUpdate(const HostTree&, const Snapshot&, const Snapshot& after)
{
    std::string found;
    if (!has(after, "out/r.txt")) return found;
    const std::string report = after.at("out/r.txt");
    if (qtest::contains(report, column("Modello 770") + "Il controllo Sogei risulta gia' aggiornato.")) {
        found += "a new module is reported as current\n";
    }
    if (qtest::contains(report, column("Modello 730"))) {
        found += "an entry that the carrier did not answer has a verdict\n";
    }
    if (qtest::contains(report, column("Modello 740"))
        && !qtest::contains(report, "<Modello 740><CODE=\"404\">GONE\n")) {
        found += "a download that failed is reported without its detail\n";
    }
    if (qtest::contains(report, column("Modello 770") + "Installata") && !has(after, "tempterm/zk/2011/ctr770.jar")) {
        found += "a module is reported as installed that is not there\n";
    }
    return found;
}

void prepareRestore(const HostTree& host)
{
    host.prepare(CATALOGUE);
    host.write("tempterm/zk/2011/ctrl.jar", "old");
    host.write("tempterm/zk/2011/ctrl.jar_info", "0.1\n");
    host.makeDirs("out");
}

std::string judgeRestore(const HostTree&, const Snapshot& before, const Snapshot& after)
{
    std::string found = judgeStaging(before, after);
    if (has(after, "out/r.txt")) {
        // A failure message of this run: none was there before.
        if (after.at("out/r.txt").rfind("f:ATTENZIONE", 0) != 0) found += "the report is not the restore's\n";
        return found;
    }
    // No report: the restore is done, every JAR of the year is back.
    for (const char* jar : {"ctrl.jar", "ctrl.jar_info", "ctrllib.jar", "ctrllib.jar_info"}) {
        const std::string staged = std::string("tempterm/zk/2011/") + jar;
        if (!has(after, staged) || after.at(staged) != after.at(std::string("zk/2011/") + jar)) {
            found += "a restore without a report left " + staged + " unrestored\n";
        }
    }
    return found;
}

std::vector<std::string> sogeiParameters(const HostTree& h)
{
    return {h.path("in/a.tel"), "730", "2011", "x"};
}

std::vector<std::string> gericoParameters(const HostTree& h)
{
    return {h.path("st/model07.xml"), "GERICO", "2011", "x"};
}

const char* const SOGEI_CALLS =
    "openat,newfstatat,read,pread64,write,lseek,close,fcntl,ftruncate,fsync,unlink,rename,"
    "mkdir,mkdirat,rmdir,unlinkat,chdir,fchdir,getdents64,access,faccessat2,copy_file_range,"
    "readlink,open";
const char* const GERICO_CALLS =
    "openat,newfstatat,read,pread64,write,lseek,close,fcntl,ftruncate,unlink,chdir,access,faccessat2,readlink,open";

const Mode MODES[] = {
    {"Sogei",
     [](const HostTree& h) { prepareSogeiWith(h, "body\n"); },
     sogeiParameters,
     {"in/a.wri", "in/a.dgn", "in/a.dcm", "in/a.tel.log"},
     judgeSogei,
     SOGEI_CALLS},
    {"SogeiWithoutDgn",
     [](const HostTree& h) { prepareSogeiWith(h, "DGN:NOTHING\n"); },
     sogeiParameters,
     {"in/a.wri", "in/a.dgn", "in/a.dcm", "in/a.tel.log"},
     judgeSogei,
     SOGEI_CALLS},
    {"SogeiWithoutWri",
     [](const HostTree& h) { prepareSogeiWith(h, "WRI:NOTHING\n"); },
     sogeiParameters,
     {"in/a.wri", "in/a.dgn", "in/a.dcm", "in/a.tel.log"},
     judgeSogei,
     SOGEI_CALLS},
    {"Gerico",
     [](const HostTree& h) { prepareGericoWith(h, "data\n"); },
     gericoParameters,
     {"st/esito07.txt", "st/model07.xml.log", "st/Gerico07.txt"},
     judgeGerico,
     GERICO_CALLS},
    {"GericoWithoutOutcome",
     [](const HostTree& h) { prepareGericoWith(h, "NOOUTPUT\n"); },
     gericoParameters,
     {"st/esito07.txt", "st/model07.xml.log", "st/Gerico07.txt"},
     judgeGerico,
     GERICO_CALLS},
    {"Update",
     prepareUpdate,
     [](const HostTree& h) {
         return std::vector<std::string>{"--UPDATE", h.path("out/r.txt")};
     },
     {"out/r.txt", "out/r1.xml", "out/r2.xml", "out/r3.xml", "out/r1_o.xml", "out/r2_o.xml", "out/r3_o.xml"},
     judgeUpdate,
     "openat,newfstatat,read,pread64,write,lseek,close,fcntl,ftruncate,unlink,rename,access,faccessat2,readlink,open"},
    {"Restore",
     prepareRestore,
     [](const HostTree& h) {
         return std::vector<std::string>{"--RESTORE", h.path("out/r.txt")};
     },
     {"out/r.txt"},
     judgeRestore,
     "openat,newfstatat,read,pread64,write,lseek,close,fcntl,ftruncate,fsync,rename,getdents64,access,copy_file_range,"
     "faccessat2,readlink,open"},
};

// Whether a name that was not there before may be left by a run of the mode.
bool mayBeLeft(const Mode& mode, const std::string& name)
{
    for (const std::string& output : mode.outputs) {
        if (name == output) return true;
    }
    return name.rfind("tempterm", 0) == 0;
}

// The tree's files that no run may change: everything but the mode's outputs and the staging.
std::string judgeHostFiles(const Mode& mode, const Snapshot& before, const Snapshot& after)
{
    std::string found;
    for (const auto& [name, what] : before) {
        if (mayBeLeft(mode, name)) continue;
        if (!has(after, name)) found += "a host file is gone: " + name + "\n";
        else if (after.at(name) != what) found += "a host file changed: " + name + "\n";
    }
    for (const auto& [name, what] : after) {
        if (!has(before, name) && !mayBeLeft(mode, name)) found += "left by the run: " + name + "\n";
    }
    return found;
}

// The launcher's captures of Java's output are its own: none may outlive it.
std::string judgeCaptures(pid_t pid)
{
    std::string found;
    for (const std::string& name : qtest::listDir("/tmp")) {
        if (name.rfind(std::to_string(pid) + "-", 0) == 0) {
            found += "a capture is left: /tmp/" + name + "\n";
            qtest::removeAll("/tmp/" + name);
        }
    }
    return found;
}

// How often the launcher makes each call in a run without faults, from strace's own lines.
std::map<std::string, int> callCounts(const std::string& trace)
{
    std::map<std::string, int> counts;
    const std::regex call("^([a-z0-9_]+)\\(");
    for (const std::string& line : qtest::splitLines(qtest::readFile(trace))) {
        std::smatch match;
        if (std::regex_search(line, match, call)) ++counts[match[1]];
    }
    return counts;
}

// The file-system calls that the table knows of: a run without faults that makes one that
// its mode does not list fails, so that a new call gets its row.
const char* const CALLS = "openat,newfstatat,statx,fstat,lstat,stat,read,write,pread64,pwrite64,readv,writev,lseek,"
                          "close,fcntl,ftruncate,fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2,mkdir,"
                          "mkdirat,rmdir,chdir,fchdir,getdents64,readlink,readlinkat,faccessat,faccessat2,access,"
                          "statfs,fstatfs,linkat,symlink,symlinkat,chmod,fchmod,fchmodat,chown,fchown,fchownat,"
                          "utimensat,copy_file_range,sendfile,splice,truncate,creat,open,mknod,mknodat";

std::vector<std::string> words(const std::string& list)
{
    std::vector<std::string> all;
    std::stringstream in(list);
    for (std::string word; std::getline(in, word, ',');) all.push_back(word);
    return all;
}

struct Row
{
    const Mode* mode;
    std::string call;
    // The occurrences failed in turn: every one, or at most this many spread over all of them.
    int most;
};

// The row as the test's name gives it (the default print would show its bytes).
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.mode->name << " " << row.call;
}

std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return std::string(info.param.mode->name) + "_" + info.param.call;
}

class FaultTable : public testing::TestWithParam<Row>
{
};

TEST_P(FaultTable, EveryFailureKeepsTheInvariants)
{
    const Row& row = GetParam();
    const Mode& mode = *row.mode;
    // The occurrences are counted in a run without faults, traced in the same way.
    int count = 0;
    {
        HostTree host;
        mode.prepare(host);
        const Snapshot before = snapshot(host);
        qtest::TempDir trace;
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/strace", "-D", "-qq", "-o", trace / "calls", "-e", std::string("trace=") + CALLS};
        options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        const HostTree::Run run = host.run(mode.parameters(host), options);
        std::map<std::string, int> counts = callCounts(trace / "calls");
        count = counts[row.call];
        const std::vector<std::string> listed = words(mode.calls);
        for (const auto& [call, times] : counts) {
            EXPECT_TRUE(times == 0 || std::find(listed.begin(), listed.end(), call) != listed.end())
                << mode.name << " makes " << call << ", which the table does not fail: add it to the mode's calls";
        }
        const Snapshot after = snapshot(host);
        EXPECT_EQ(judgeHostFiles(mode, before, after) + mode.judge(host, before, after), "")
            << mode.name << " without faults\n"
            << run.plain;
    }
    // A launcher built another way (static, say) may not make every call of the list.
    if (count == 0) return;
    std::vector<int> occurrences;
    const int step = row.most > 0 && count > row.most ? (count + row.most - 1) / row.most : 1;
    for (int n = 1; n <= count; n += step) occurrences.push_back(n);
    if (occurrences.back() != count) occurrences.push_back(count);
    for (const int n : occurrences) {
        HostTree host;
        mode.prepare(host);
        const Snapshot before = snapshot(host);
        qtest::RunOptions options;
        options.prefix = qtest::underStrace({row.call + ":error=EIO:when=" + std::to_string(n)});
        // The sanitizers' leak checker cannot work under a tracer; the exit status must tell.
        options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        const HostTree::Run run = host.run(mode.parameters(host), options);
        const Snapshot after = snapshot(host);
        // The launcher always ends with 0: another status is a program that never started (the
        // loader failed), and a start-up failure on standard error one that ran no mode; neither
        // decided anything about the mode's files.
        const bool started = run.result.exitCode == 0 && run.result.err.rfind("Errore : ", 0) != 0;
        const std::string found = judgeHostFiles(mode, before, after) + (started ? mode.judge(host, before, after) : "")
                                  + judgeCaptures(run.result.pid);
        EXPECT_EQ(found, "") << mode.name << ": " << row.call << " #" << n << " of " << count
                             << " fails with EIO; exit status " << run.result.exitCode << ", signal "
                             << run.result.signal << "\n"
                             << run.result.err << run.plain;
    }
}

std::vector<Row> rows(bool full)
{
    // The short form fails the calls behind every decision on presence (status reads and
    // removals) and the opens, at a few occurrences spread over the run.
    std::vector<Row> all;
    for (const Mode& mode : MODES) {
        for (const std::string& call : full ? words(mode.calls) : words("newfstatat,unlink,openat")) {
            all.push_back({&mode, call, full ? 0 : 6});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Short, FaultTable, testing::ValuesIn(rows(false)), rowName);
// The whole table: every call, every occurrence (CTest label "faults").
INSTANTIATE_TEST_SUITE_P(Full, FaultTable, testing::ValuesIn(rows(true)), rowName);

} // namespace

namespace {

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
    const Mode& sogei = MODES[0];
    const Mode& gerico = MODES[3];
    const Mode& update = MODES[5];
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

} // namespace

namespace {

// A report name that cannot be looked at may be the input under another name: it is not
// written, and the debug log says why.
TEST(FaultReports, AReportThatCannotBeLookedAtIsNotWritten)
{
    HostTree host;
    host.prepare(CATALOGUE);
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
