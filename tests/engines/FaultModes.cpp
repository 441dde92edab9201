/*
 * Fills host trees with recognisable leftovers of an earlier run and judges what a run of the
 * launcher left in them. A mode in the table ties together a function that prepares the tree, one
 * that gives the command line and one that judges the outcome. The judges work on two snapshots,
 * one from before the run and one from after, which hold the kind and full content of each entry
 * and no times or sizes. They return one line per finding, and an empty string means nothing was
 * found. The checks that do not depend on a mode's results, on host files and on captures, stand
 * apart at the end.
 */
#include "FaultModes.h"

#include "Catalogue.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qtest::faults {

namespace {

// The content planted as output of an earlier run. isStale() compares it whole, final newline
// included, while judgeSogei also searches for the bare word to find a file that was only partly
// overwritten.
const char* const STALE = "STALE\n";
const char* const HEADER = "<?xml version=\"1.0\"?>\n<carrier-input>\n   <identifier>host secret</identifier>\n";

// Walks the tree depth first and adds one entry per name, with keys relative to the root: "in"
// first, then "in/a.tel". The root gets no entry when it is a folder. A name that lstat cannot
// examine is left out, so to the judges it looks absent.
void take(const std::string& root, const std::string& relative, Snapshot& into)
{
    const std::string path = relative.empty() ? root : root + "/" + relative;
    // lstat, not stat: a link is recorded as a link and never followed, so a link to a folder is
    // not walked and a link to a file does not pass for that file.
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return;
    if (S_ISDIR(status.st_mode)) {
        if (!relative.empty()) into[relative] = "d";
        for (const std::string& name : qtest::listDir(path))
            take(root, relative.empty() ? name : relative + "/" + name, into);
    } else if (S_ISLNK(status.st_mode)) {
        std::string target(4096, '\0');
        // readlink adds no terminating zero, so the returned length alone marks the end of the
        // target. On failure it returns -1 and the entry becomes a bare "l:".
        const ssize_t length = readlink(path.c_str(), target.data(), target.size());
        into[relative] = "l:" + target.substr(0, length > 0 ? static_cast<size_t>(length) : 0);
    } else if (S_ISREG(status.st_mode)) {
        into[relative] = "f:" + qtest::readFile(path);
    } else {
        into[relative] = "o";
    }
}

bool has(const Snapshot& s, const std::string& name)
{
    return s.count(name) > 0;
}

// True only if the entry is exactly "f:STALE\n". A missing name is not stale, and has() must come
// first because at() throws for an unknown key.
bool isStale(const Snapshot& s, const std::string& name)
{
    return has(s, name) && s.at(name) == std::string("f:") + STALE;
}

// The staged copies of a Sogei run or a restore are as they were or whole copies of the
// installed files (staging is atomic), and no copy in progress is left. The empty file of a
// run's turn may stay when its removal failed: the next run on that input takes its turn on
// it and removes it.
std::string judgeStaging(const Snapshot& before, const Snapshot& after)
{
    std::string found;
    for (const auto& [name, what] : after) {
        // rfind with position 0 can match only at the start, so it serves as a "starts with" test
        // here and in the other judges.
        if (name.rfind("tempterm", 0) != 0) continue;
        // This exemption has to come before the next test, since a lock name also contains
        // ".quorvane-". It holds only for an empty file: "tempterm/zk/.quorvane-input-7.lock" with
        // "f:" is passed over, with "f:x" it is reported as a copy in progress.
        if (name.rfind("tempterm/zk/.quorvane-input-", 0) == 0 && name.size() > 5
            && name.compare(name.size() - 5, 5, ".lock") == 0 && what == "f:") {
            continue;
        }
        if (name.find(".part") != std::string::npos || name.find(".quorvane-") != std::string::npos) {
            found += "a copy in progress is left: " + name + "\n";
            continue;
        }
        const std::string prefix = "tempterm/zk/2011/";
        if (name.rfind(prefix, 0) != 0 || what == "d") continue;
        // Maps a staged name to its source: "tempterm/zk/2011/ctrl.jar" gives "zk/2011/ctrl.jar".
        // The source is looked up in the later snapshot; that it did not change itself is for
        // judgeHostFiles to check.
        const std::string installed = "zk/2011/" + name.substr(prefix.size());
        const bool unchanged = has(before, name) && before.at(name) == what;
        // Only names still present after the run reach this point, so a staged copy that vanished
        // is no finding here. judgeRestore asks for the presence of its files itself.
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
    host.prepare(modesCatalogue());
    host.write("in/a.tel", content);
    // Each output name of the mode gets old content, so an output that still reads STALE was not
    // written by this run.
    for (const char* stale : {"in/a.wri", "in/a.dgn", "in/a.dcm", "in/a.tel.log"}) host.write(stale, STALE);
}

// A WRI file that is no longer the planted one counts as this run's result and rules out any
// report. Without one, leftovers are tolerated only if a report stands beside them. A run that
// leaves neither outputs nor report yields no finding here beyond those on the staging.
std::string judgeSogei(const HostTree&, const Snapshot& before, const Snapshot& after)
{
    std::string found = judgeStaging(before, after);
    const bool wri = has(after, "in/a.wri") && !isStale(after, "in/a.wri");
    if (wri) {
        const std::string& content = after.at("in/a.wri");
        // isStale() misses a mixture of old and new bytes. "f:WRI" followed by a remainder of
        // "STALE" gets this far and is caught by the search; a file that does not start with WRI
        // is caught by the second test.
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
        // A stale report still counts as a report here, so a tree that the run did not touch gives
        // the one finding above and not three more.
        if (isStale(after, stale) && !has(after, "in/a.tel.log")) {
            found += std::string(stale) + " of an earlier run stands without a report\n";
        }
    }
    return found;
}

void prepareGericoWith(const HostTree& host, const std::string& content)
{
    host.prepare(modesCatalogue());
    host.installGerico("2011");
    host.write("st/model07.xml", content);
    // The victim is not among the mode's outputs. If a run writes through the link to it, its
    // content differs from "f:precious\n" and judgeHostFiles reports a changed host file.
    host.write("st/victim", "precious\n");
    for (const char* stale : {"st/esito07.txt", "st/model07.xml.log"}) host.write(stale, STALE);
    // A link planted where Gerico writes its temporary file by name.
    symlink(host.path("st/victim").c_str(), host.path("st/Gerico07.txt").c_str());
}

std::string judgeGerico(const HostTree&, const Snapshot&, const Snapshot& after)
{
    std::string found;
    // As with the WRI file, anything but the planted content counts as this run's outcome; it must
    // then start with "ESITO " and have no report beside it.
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
    host.prepare(modesCatalogue());
    // The script gets the staged path of the first module in place of its placeholder. It derives
    // the result name from its second argument: "out/r1.xml" gives "out/r1_o.xml".
    host.write("ozl/carrier-hat.sh", qtest::fill(CARRIER, "$QTEST_MODULE", host.path("tempterm/zk/2011/ctr770.jar")));
    chmod(host.path("ozl/carrier-hat.sh").c_str(), 0755);
    host.write("zk/controlli_online.txt", "x|2011|Modello 770|http://127.0.0.1:9/|ctr770.jar|\n"
                                          "x|2011|Modello 730|http://127.0.0.1:9/|ctr730.jar|\n"
                                          "x|2011|Modello 740|http://127.0.0.1:9/|ctr740.jar|\n");
    host.write("tempterm/zk/2011/ctr770.jar", "old");
    // This header is not listed in the mode's outputs, unlike r1.xml to r3.xml, so a run that
    // alters or removes it is reported by judgeHostFiles.
    host.write("out/r.xml", HEADER);
    // The earlier result for the second entry. It claims success, so a run that believed it would
    // give Modello 730 a verdict, which judgeUpdate reports.
    host.write("out/r2_o.xml", "<operation-result code=\"200\">x</operation-result>\n");
}

// Judges the report's text alone and finds nothing when there is no report. judgeStaging is not
// applied: its rule knows earlier and installed copies, while the carrier here writes a downloaded
// module.
std::string judgeUpdate(const HostTree&, const Snapshot&, const Snapshot& after)
{
    std::string found;
    if (!has(after, "out/r.txt")) return found;
    const std::string report = after.at("out/r.txt");
    // The staged module was "old" and the carrier replaces it with other, longer content, so
    // "already up to date" would be untrue for this entry.
    if (qtest::contains(report, column("Modello 770") + "Il controllo Sogei risulta gia' aggiornato.")) {
        found += "a new module is reported as current\n";
    }
    if (qtest::contains(report, column("Modello 730"))) {
        found += "an entry that the carrier did not answer has a verdict\n";
    }
    // The carrier answers "gone" and the detail line is expected to show it in capitals. A report
    // with no verdict for this entry is accepted.
    if (qtest::contains(report, column("Modello 740"))
        && !qtest::contains(report, "<Modello 740><CODE=\"404\">GONE\n")) {
        found += "a download that failed is reported without its detail\n";
    }
    if (qtest::contains(report, column("Modello 770") + "Installata") && !has(after, "tempterm/zk/2011/ctr770.jar")) {
        found += "a module is reported as installed that is not there\n";
    }
    return found;
}

// Two of the four files that judgeRestore asks for are staged with old content and the ctrllib
// pair is not planted here, so a restore is tested on replacing as well as on adding.
void prepareRestore(const HostTree& host)
{
    host.prepare(modesCatalogue());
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
        // judgeStaging accepts a copy that kept its earlier content; without a report that is not
        // enough, and "f:old" must have become the installed bytes. The installed files must exist
        // in the tree, because at() throws otherwise.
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

// Adjacent literals are joined as they stand, so each piece but the last must end with a comma.
// Without it "rename" and "mkdir" would fuse into one unknown name.
const char* const SOGEI_CALLS =
    "openat,newfstatat,read,pread64,write,lseek,close,fcntl,ftruncate,fsync,unlink,rename,"
    "mkdir,mkdirat,rmdir,unlinkat,chdir,fchdir,getdents64,access,faccessat2,copy_file_range,fchmod,"
    "readlink,open,statfs,flock";
const char* const GERICO_CALLS = "openat,newfstatat,read,pread64,write,lseek,close,fcntl,ftruncate,unlink,chdir,access,"
                                 "faccessat2,readlink,open,statfs,flock,mkdir";

} // namespace

std::string modesCatalogue()
{
    return catalogue({SogeiRecord().dcm("X"), gericoRecord()});
}

Snapshot snapshot(const HostTree& host)
{
    Snapshot taken;
    take(host.root(), "", taken);
    taken.erase("records");
    // Removes what lies below the folder, whose own entry went just before. The slash keeps a name
    // such as "records2" in the snapshot. erase() returns the next entry, so the iterator advances
    // only when nothing is erased.
    for (auto it = taken.begin(); it != taken.end();) it = it->first.rfind("records/", 0) == 0 ? taken.erase(it) : ++it;
    return taken;
}

// "Modello 770" has 11 characters and gets 15 dots. The title must not exceed 26 characters, since
// the subtraction is unsigned and would wrap round.
std::string column(const std::string& title)
{
    return title + std::string(26 - title.size(), '.');
}

// SOGEI, GERICO and UPDATE in the header refer to positions 0, 3 and 5, so a mode added or moved
// here means adjusting them and the array size. The lambdas must stay without captures to convert
// to the plain function pointers of Mode.
extern const Mode MODES[7] = {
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
     "openat,newfstatat,read,pread64,write,lseek,close,fcntl,ftruncate,unlink,rename,access,faccessat2,readlink,open,"
     "flock,mkdir,fchmod"},
    {"Restore",
     prepareRestore,
     [](const HostTree& h) {
         return std::vector<std::string>{"--RESTORE", h.path("out/r.txt")};
     },
     {"out/r.txt"},
     judgeRestore,
     "openat,newfstatat,read,pread64,write,lseek,close,fcntl,ftruncate,fsync,rename,getdents64,access,copy_file_range,"
     "faccessat2,readlink,open,flock,fchmod"},
};

namespace {

// Whether a name that was not there before may be left by a run of the mode.
bool mayBeLeft(const Mode& mode, const std::string& name)
{
    for (const std::string& output : mode.outputs) {
        if (name == output) return true;
    }
    // Everything under the staging folder is let through here, whatever its content; judgeStaging
    // is the stricter check for the modes that use it.
    return name.rfind("tempterm", 0) == 0;
}

} // namespace

// The first pass finds names that are gone or changed, the second names that are new. Since the
// kind is part of the value, a file replaced by a link counts as changed even if the link leads to
// the same bytes.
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

std::string judgeCaptures(pid_t pid)
{
    std::string found;
    for (const std::string& name : qtest::listDir("/tmp")) {
        // The dash ends the number, so process 12 is not blamed for a capture of process 123.
        if (name.rfind(std::to_string(pid) + "-", 0) == 0) {
            found += "a capture is left: /tmp/" + name + "\n";
            // Removed once noted, so that a later launcher that happens to get the same process
            // number is not charged with it.
            qtest::removeAll("/tmp/" + name);
        }
    }
    return found;
}

} // namespace qtest::faults
