/*
 * Diagnoses a host tree by making the judgements that the runs make, without staging or
 * downloading anything. CHostCheck::run calls the checks in a fixed order, and each adds findings
 * that go to the debug log at once and are printed together at the end, as text or JSON. Later
 * checks build on members that earlier ones filled. Where a judgement belongs to a run, it is
 * asked of the classes the runs use, such as CCatalogoControlli and CControlliUpdate. A stop
 * signal ends the work between steps and leaves the findings made so far.
 */
#include "CHostCheck.h"

#include "CJsonWriter.h"

#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CPSFile.h"
#include "base/CWriteAccess.h"
#include "base/sys/CFileAccess.h"
#include "base/sys/CFileCopy.h"
#include "base/sys/CInterruption.h"
#include "base/sys/CReturnToFolder.h"
#include "base/sys/Fd.h"
#include "engines/CGerico.h"
#include "java/CJava.h"
#include "update/CControlliUpdate.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string upper(std::string text)
{
    XString value(text);
    value.toUpper();
    return value;
}

std::string counted(size_t count, const std::string& one, const std::string& many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What stands at `path`, looked at without opening it (a FIFO would block an open): empty
// for a regular file, reached through links or not, else what it is.
std::string kindOf(const std::string& path)
{
    switch (CFileAccess::kindOf(path, true)) {
    case CFileAccess::Kind::REGULAR: return "";
    case CFileAccess::Kind::DIRECTORY: return "a folder";
    case CFileAccess::Kind::FIFO: return "a FIFO";
    case CFileAccess::Kind::SOCKET: return "a socket";
    // Both go on to the test of errno below, which relies on the failed look having left its
    // reason there.
    case CFileAccess::Kind::MISSING:
    case CFileAccess::Kind::UNKNOWN: break;
    default: return "a device";
    }
    if (errno != ENOENT) return std::string("cannot be looked at (") + std::strerror(errno) + ")";
    // A look that follows links reports ENOENT for a link whose target is gone as well as for
    // nothing at all, so a second look at the entry itself tells the two apart.
    return CFileAccess::kindOf(path, false) == CFileAccess::Kind::LINK ? "a symbolic link to nothing" : "missing";
}

// What a finding says of an entry that should be a regular file and is not.
std::string notAFile(const std::string& kind)
{
    // Only a kind that begins with "a " gets the remark: "a folder" becomes "a folder, not a
    // file", while "missing" and "cannot be looked at (...)" stay as they are.
    return kind.rfind("a ", 0) == 0 && kind != "a symbolic link to nothing" ? kind + ", not a file" : kind;
}

// No word is longer than four characters, the width to which CHostCheck::text pads them.
const char* verdictWord(CHostCheck::Verdict verdict)
{
    switch (verdict) {
    case CHostCheck::WARN: return "warn";
    case CHostCheck::FAIL: return "FAIL";
    default: return "ok";
    }
}

} // namespace

// One record of the catalogue, with the number of its line, as the lookup would take it.
struct CHostCheck::Record
{
    size_t line = 0;
    std::string code;
    std::string year;
    // Upper-cased when the record is read, so the checks can compare it directly with INTERNI,
    // ENTRATEL and GERICO. The code and the year stay as the catalogue writes them.
    std::string type;
    CCatalogoControlli module;

    std::string name() const { return "line " + std::to_string(line) + ": " + code + " " + year; }
    // The integration mode runs Gerico for every code that names it.
    bool gerico() const { return upper(code).find("GERICO") != std::string::npos; }
};

// `switched` only changes what checkUser reports. The change of user itself is made by becomeUser
// and has to come before run, or the findings would be those of the user who started the launcher.
CHostCheck::CHostCheck(EFile executable, EFolder workPath, bool switched)
    : executable_(std::move(executable)), workPath_(std::move(workPath)), switched_(switched)
{
}

namespace {

// The records of a colon-separated account file (/etc/passwd, /etc/group), read directly:
// the launcher asks no name service, linked statically it could not load one.
std::vector<std::vector<std::string>> accountRecords(const std::string& path)
{
    std::vector<std::vector<std::string>> records;
    CDataFile file;
    // A file that cannot be opened gives no records, so callers see it as one that names nobody.
    if (!file.Open(path)) return records;
    for (;;) {
        const std::string line = file.ReadLn();
        if (file.stream.fail()) break;
        // Starts with one empty field, and each colon opens the next, so empty fields keep their
        // place: "a::1:2" gives "a", "", "1" and "2".
        std::vector<std::string> fields(1);
        for (const char c : line) {
            if (c == ':') fields.emplace_back();
            else fields.back() += c;
        }
        // Callers read fields 0, 2 and 3 without asking for the size, so shorter lines are dropped
        // here. A group without members, such as "staff:x:50:", still has four fields, the last
        // one empty.
        if (fields.size() >= 4) records.push_back(std::move(fields));
    }
    file.Close();
    return records;
}

// The name of a local user, or "".
std::string userName(uid_t uid)
{
    for (const std::vector<std::string>& user : accountRecords("/etc/passwd")) {
        // When several accounts share a uid, the first line of the file gives the name.
        if (user[2] == std::to_string(uid)) return user[0];
    }
    return std::string();
}

} // namespace

// Gives the whole process the user, the primary group and the supplementary groups of a local
// account. Success is final: setuid called by root changes the real, effective and saved user
// together. A false leaves the reason in `error`. It can come after the groups have already been
// changed, since an earlier step is not undone when a later one fails.
bool CHostCheck::becomeUser(const std::string& name, std::string& error)
{
    const std::string shown = XString(name).printable();
    for (const std::vector<std::string>& user : accountRecords("/etc/passwd")) {
        // An empty name matches no account, even when a line of the file begins with a colon.
        if (user[0] != name || name.empty()) continue;
        const unsigned long uid = std::strtoul(user[2].c_str(), nullptr, 10);
        const unsigned long gid = std::strtoul(user[3].c_str(), nullptr, 10);
        std::vector<gid_t> groups{static_cast<gid_t>(gid)};
        for (const std::vector<std::string>& group : accountRecords("/etc/group")) {
            // The commas at both ends turn the search into one for a whole name: "ann" is found in
            // ",joann,ann," but not in ",joann,".
            std::string members = "," + group[3] + ",";
            if (members.find("," + name + ",") != std::string::npos) {
                groups.push_back(static_cast<gid_t>(std::strtoul(group[2].c_str(), nullptr, 10)));
            }
        }
        // Groups first, then the group, then the user: once the user is changed, nothing else can be.
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(static_cast<gid_t>(gid)) != 0
            || setuid(static_cast<uid_t>(uid)) != 0) {
            error = "cannot become " + shown + " (" + std::strerror(errno) + ")";
            return false;
        }
        return true;
    }
    error = "no local user is named '" + shown + "' (in /etc/passwd)";
    return false;
}

void CHostCheck::checkUser()
{
    // The effective user is the one by whom the kernel judges access to files, so it is the one
    // the findings hold for.
    const uid_t uid = geteuid();
    const std::string name = userName(uid);
    const std::string who = (name.empty() ? std::string() : name + ", ") + "uid " + std::to_string(uid);
    // Asked before the test for uid 0: a switch to an account that has uid 0 was wanted, so it
    // gets an OK and not the advice to check as somebody else.
    if (switched_) {
        add(OK, "user", name, who + ", switched to with --user: the findings are this user's");
    } else if (uid == 0) {
        add(WARN, "user", name,
            who
                + ": root reads and writes where the user of the runs may not, who may meet FAILs not shown here; "
                  "check as that user, or as root with --check --user NAME");
    } else {
        add(OK, "user", name, who + ": the findings are this user's");
    }
}

// The one place where findings are made. Their order is the order of the report, and checkRecord
// relies on their being appended at the end: it recognises the findings of its own record by their
// index.
void CHostCheck::add(Verdict verdict, const std::string& check, const std::string& path, const std::string& detail)
{
    findings_.push_back(Finding{verdict, check, path, detail});
    fileLog << "Verifica installazione : " + std::string(verdictWord(verdict)) + " " + check
                   + (path.empty() ? "" : " " + path) + (detail.empty() ? "" : " - " + detail) + "\n";
}

// Returns the exit status: 1 when at least one finding is a FAIL, else 0. Warnings do not change
// it, and neither does a stop signal.
int CHostCheck::run(bool json)
{
    fileLog << "Avvio verifica dell'installazione.\n";
    using Check = void (CHostCheck::*)();
    // The order carries data. checkWorkingPath sets tree_ for checkLocale and temptermBlocked_ for
    // the staging folders, checkCatalogue fills javaChecked_, which checkLocale asks, and
    // checkOnlineCatalogue sets onlineCatalogue_ for checkCarrier. Moving a check ahead of the one
    // it depends on would make it judge by values that are not set yet.
    for (const Check check : {&CHostCheck::checkUser, &CHostCheck::checkWorkingPath, &CHostCheck::checkCatalogue,
                              &CHostCheck::checkLocale, &CHostCheck::checkOnlineCatalogue, &CHostCheck::checkCarrier,
                              &CHostCheck::checkDebugMarker, &CHostCheck::checkDebugLogs}) {
        // Asked to stop: what is not looked at is not reported.
        if (CInterruption::interrupted()) break;
        (this->*check)();
    }
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    // NO_COLOR counts only when it has a value, and a TERM that is not set does not forbid colour.
    // Output into a file or a pipe gets none in any case.
    const bool colour = isatty(STDOUT_FILENO) && (noColour == nullptr || *noColour == '\0')
                        && !(term != nullptr && std::string(term) == "dumb");
    // A check cut short has no summary: it would count what was never looked at.
    std::cout << (json ? this->json() : text(colour, !CInterruption::interrupted())) << std::flush;
    for (const Finding& finding : findings_) {
        if (finding.verdict == FAIL) return 1;
    }
    return 0;
}

void CHostCheck::checkWorkingPath()
{
    add(OK, "working path", workPath_, "the folder above the executable's: " + executable_);
    // realpath returns memory that must be freed, or null when the path cannot be resolved. The
    // path as given then serves as the tree, and free accepts the null.
    char* resolved = realpath(workPath_.c_str(), nullptr);
    const std::string tree = resolved != nullptr ? std::string(resolved) + "/" : std::string(workPath_);
    std::free(resolved);
    if (CFileAccess::kindOf(executable_, false) == CFileAccess::Kind::LINK) {
        add(OK, "executable", executable_, "a symbolic link: the link's folder decides the tree, " + tree);
    }
    tree_ = tree;
    // The Debian package's launcher, run as installed, takes the folder above /usr/bin.
    if (tree == "/usr/") {
        add(WARN, "packaged launcher", executable_,
            "run from the package's path, this checks /usr/ as the host tree; link it from the host's bin/ folder "
            "(ln -s /usr/bin/quorvane HOST/bin/quorvane) and run HOST/bin/quorvane --check");
    }
    const EFolder tempterm(workPath_ + "tempterm/");
    std::string entry;
    std::string why;
    // `entry` receives what stands in the way and `why` the reason. It need not be tempterm/
    // itself, so the findings below name `entry` and not the folder that was asked about.
    switch (tempterm.readiness(entry, why)) {
    case EFolder::READY: add(OK, "tempterm/ writable", tempterm, ""); break;
    case EFolder::MAKEABLE: add(OK, "tempterm/ writable", tempterm, "missing: the first run makes it"); break;
    default:
        // The runs write only in the staging folders below it: one that is there and
        // writable still serves its year, which the staging findings tell.
        if (entry == workPath_ + "tempterm" && CFileAccess::kindOf(entry, true) == CFileAccess::Kind::DIRECTORY) {
            add(WARN, "tempterm/ writable", entry,
                why
                    + ": no run can make a new year's staging folder in it; make it a folder the user of the runs "
                      "can write in");
            break;
        }
        // checkStagingFolder reads this, so that one obstacle is not reported again for every year
        // of the catalogue.
        temptermBlocked_ = true;
        add(FAIL, "tempterm/ writable", entry,
            why + ": the runs stage and run below " + tempterm
                + "; make it a folder the user of the runs can write in");
        break;
    }
}

void CHostCheck::checkLocale()
{
    const std::string paths = tree_ + workPath_;
    // A byte with its high bit set is not ASCII. A path without one gets no finding at all, not
    // even an OK, and the same holds further down when the character set is UTF-8.
    if (std::all_of(paths.begin(), paths.end(), [](char c) { return (c & 0x80) == 0; })) return;
    std::string codeset = CJava::environmentCodeset();
    // The runtimes decode the paths: the first usable one says what they take from this
    // environment, which a launcher linked statically may not see for itself.
    for (const auto& [runtime, usable] : javaChecked_) {
        if (codeset == "UTF-8" || !usable || CInterruption::interrupted()) break;
        const std::string answer = CJava::askCodeset(runtime, JAVA_ANSWER_SECONDS);
        if (!answer.empty()) codeset = answer;
        break;
    }
    if (codeset != "UTF-8") {
        add(FAIL, "locale", tree_,
            "the install path holds non-ASCII bytes and the locale's character set is " + codeset
                + ": Java cannot find its classes there; run quorvane under a UTF-8 locale (such as C.UTF-8)");
    }
}

// Hands the lines of a catalogue to `take`, numbered from 1. False means that no record can be
// used and that a FAIL says why. A read error or an overlong line also adds a FAIL but returns
// true, so the caller still judges the records that came before it. The text given to `take` is a
// view that may lie in a buffer the next line reuses, so whatever is kept has to be copied.
bool CHostCheck::readLines(const std::string& check, const std::string& path, const std::string& needed,
                           const std::function<void(size_t, std::string_view)>& take)
{
    const std::string kind = kindOf(path);
    CPSFile file;
    if (!kind.empty() || !file.Open(path)) {
        // With an empty kind the entry is a regular file and Open is what failed, so errno holds
        // the reason. Otherwise the kind says enough.
        add(FAIL, check, path,
            (kind.empty() ? std::string("cannot be read (") + std::strerror(errno) + ")" : notAFile(kind)) + ": "
                + needed);
        return false;
    }
    char spill[CDataFile::LINE_BUFFER];
    for (size_t line = 1;; ++line) {
        std::string_view text;
        if (!file.readPipedLine(spill, &text)) {
            // A plain end of the file sets eof without bad and is no finding. A failed read with
            // neither flag set means that the line did not fit into the buffer.
            if (file.stream.bad() || !file.stream.eof()) {
                add(FAIL, check + " line " + std::to_string(line), path,
                    file.stream.bad() ? "cannot be read (a read error): no record from here on is read"
                                      : "longer than 4095 characters: no record from here on is read; shorten or "
                                        "remove it");
            }
            return true;
        }
        // A byte-order mark can stand only at the start of the file, so later lines are not asked.
        // UTF-16 ends the reading; with any other mark the lines are still taken and the warning
        // stands beside their own findings.
        const std::string encoding = line == 1 ? CPSFile::foreignEncoding(text) : std::string();
        if (!encoding.empty()) {
            // In UTF-16 no record reads as written: a finding per line would say nothing more.
            const bool utf16 = encoding.rfind("UTF-16", 0) == 0;
            add(utf16 ? FAIL : WARN, check + " encoding", path,
                encoding + ": no reader matches what it holds"
                    + (utf16 ? ", no record reads as written: " + needed : "")
                    + "; save it without a byte-order mark in the host's 8-bit encoding");
            if (utf16) return false;
        }
        take(line, text);
    }
}

// Collects the records while reading and checks them only afterwards, so the findings on the whole
// catalogue and its latest year come before those on single records. The staging folders come
// last, one for each year with Sogei controls, however many records share that year.
void CHostCheck::checkCatalogue()
{
    const std::string path = workPath_ + CCatalogoControlli::CATALOGUE_FILE;
    std::vector<Record> records;
    std::map<std::string, size_t> firstOfKey;
    std::string greatest;
    size_t damaged = 0;
    std::vector<std::string_view> fields;
    const auto take = [&](size_t line, std::string_view text) {
        // A line is judged twice because the latest-year scan needs fewer of its fields than the
        // lookup. One that suffices only for the scan is reported as damaged, unless it is the
        // header, and its year still counts.
        const bool noYear = CCatalogoControlli::isDamagedRecord(text, CCatalogoControlli::YEAR_SCAN_FIELDS);
        const bool header = !noYear && CCatalogoControlli::isHeader(text);
        const bool noLookup = CCatalogoControlli::isDamagedRecord(text, CCatalogoControlli::LOOKUP_FIELDS);
        if (noYear || (noLookup && !header)) {
            ++damaged;
            const size_t count = CPSFile::countFields(text);
            // A line can be damaged by having too few fields or by a value that is refused. The
            // count is compared with the limit of the first judgement the line failed, and that
            // picks the message.
            const bool few =
                count < (noYear ? CCatalogoControlli::YEAR_SCAN_FIELDS : CCatalogoControlli::LOOKUP_FIELDS);
            add(WARN, "catalogue line " + std::to_string(line), path,
                few ? "damaged (" + (text.empty() ? "empty" : counted(count, "field", "fields"))
                          + ", a record has 11): " + (noYear ? "" : "its year counts for the latest year, ")
                          + "no lookup finds it; end every field with |"
                    : "damaged (its year or Java version names another folder: a \"/\", a control byte, \".\" or "
                      "\"..\"): no lookup and no latest year takes it; correct the record");
        }
        // From here on the order decides what a line counts for: a damaged year or a header for
        // nothing, a line damaged only for the lookup for the latest year alone, and the others as
        // a record too.
        if (noYear || header) return;
        const std::string year = upper(std::string(CPSFile::fieldAt(text, 1)));
        // Years are compared as text, which is the order of the numbers while they have the same
        // length: "2023" comes after "2022". The empty start value is below any year.
        if (year > greatest) greatest = year;
        if (noLookup) return;
        CPSFile::splitFields(text, &fields);
        Record record;
        record.line = line;
        record.code = fields[0];
        record.year = fields[1];
        record.type = upper(std::string(fields[7]));
        record.module.baseFolder = workPath_;
        record.module.takeRecord(fields, CCatalogoControlli::CONTROL_INTERNI, upper(record.code), record.year);
        const std::string key = upper(record.code) + "|" + record.year + "|" + record.type;
        // emplace leaves an existing entry alone, so a third line with the same key is also told
        // the number of the first. Code and type go into the key upper-cased, so they match in any
        // case.
        const auto [first, inserted] = firstOfKey.emplace(key, line);
        if (!inserted) {
            add(WARN, record.name(), path,
                "the same code, year and type as line " + std::to_string(first->second)
                    + ": the lookup always takes that one; remove this line");
            return;
        }
        records.push_back(std::move(record));
    };
    if (!readLines("catalogue", path, "every control and Gerico run needs it", take)) return;
    const std::string counts = counted(records.size(), "record", "records")
                               + (damaged > 0 ? ", " + counted(damaged, "damaged line", "damaged lines") : "");
    // The runs on Linux look up INTERNI records only.
    if (std::none_of(records.begin(), records.end(), [](const Record& r) { return r.type == "INTERNI"; })) {
        // none_of also holds when there are no records at all, so an empty catalogue arrives here
        // with "0 records". The checks below still run and have little or nothing to look at.
        add(FAIL, "catalogue", path,
            counts
                + ", none of type INTERNI: every control and Gerico run fails (Modulo di Controllo Integrato non "
                  "disponibile); install the catalogue of the modules");
    } else {
        add(OK, "catalogue", path, counts);
    }
    // The years whose Sogei controls stage JARs from zk/{year}/.
    std::set<std::string> years;
    for (const Record& record : records) {
        if (record.type == "INTERNI" && !record.gerico()) {
            years.insert(record.year);
        }
    }
    const EFolder latest(workPath_ + "zk/" + greatest + "/");
    if (greatest.empty()) {
        add(WARN, "latest year", path, "no year is listed: the restore has nothing to restore");
    } else if (!latest.exists()) {
        // The folder can fail the test for more than one reason, and kindOf tells them apart: an
        // empty text means that a regular file has the name, and "a folder" that it is there but
        // could not be listed.
        const std::string found = kindOf(latest);
        add(FAIL, "latest year", latest,
            greatest + " is the year the restore uses, and its folder is "
                + (found.empty()         ? "a file"
                   : found == "a folder" ? "a folder that cannot be listed"
                                         : found)
                + ": the restore copies nothing back"
                + (years.count(greatest) > 0 ? " and the controls of " + greatest + " find no JARs" : "")
                + "; install its modules there");
    } else {
        add(OK, "latest year", latest, greatest + ", the year the restore uses");
    }
    for (const Record& record : records) {
        if (CInterruption::interrupted()) return;
        checkRecord(record);
    }
    for (const std::string& year : years) {
        if (CInterruption::interrupted()) return;
        checkStagingFolder(year);
    }
}

// Returns the path of the runtime that serves `version`, or an empty string when it cannot be
// used. A runtime gets its finding the first time it is asked for; later records take the stored
// result without another one. An empty result can also come from a stop signal, so the caller has
// to ask for that before it takes the runtime for a broken one.
std::string CHostCheck::checkJava(const std::string& version)
{
    bool fallback = false;
    const EFile runtime = CJava::internalRuntime(workPath_, version, fallback);
    const std::string check = "Java " + version;
    // The key is the path of the runtime and not the version, so versions that all fall back to
    // the default start it only once.
    const auto seen = javaChecked_.find(runtime);
    if (seen != javaChecked_.end()) return seen->second ? std::string(runtime) : std::string();
    if (CInterruption::interrupted()) return std::string();

    bool usable = false;
    std::string answer;
    // What the catalogue asks for. The finding of a missing runtime names this path, because
    // `runtime` may by then be that of the default version.
    const std::string named = workPath_ + "java/linux/" + version + "/bin/java";
    // The order of these tests matters: presence, the right to execute and write access are all
    // settled before askVersion, the step that really starts the program.
    if (!runtime.exists()) {
        add(FAIL, check, named,
            std::string("missing") + (fallback ? ", and so is the default " + std::string(CJava::DEFAULT_VERSION) : "")
                + ": install that Java runtime there");
    } else if (!CFileAccess::isExecutableFile(runtime)) {
        add(FAIL, check, runtime, "not an executable file: make it executable (chmod +x)");
    } else if (const CWriteAccess::Verdict verdict = CWriteAccess::judge(runtime, workPath_); !verdict.ok()) {
        // Never run, not even to ask its version.
        add(FAIL, check, verdict.entry, CWriteAccess::finding(verdict));
    } else if (!CJava::askVersion(runtime, workPath_, JAVA_ANSWER_SECONDS, answer)) {
        // A runtime whose answer a stop signal cut short was not checked: nothing is said of it.
        if (CInterruption::interrupted()) return std::string();
        add(FAIL, check, runtime, answer + ": repair or replace that runtime");
    } else {
        usable = true;
        add(fallback ? WARN : OK, check, runtime,
            fallback ? "missing: the runs take the default " + std::string(CJava::DEFAULT_VERSION) + " (" + answer
                           + "); install java/linux/" + version + "/ to run what the catalogue asks"
                     : answer);
    }
    // A question cut short by a stop signal has returned above, so it is not stored as an unusable
    // runtime.
    javaChecked_[runtime] = usable;
    return usable ? std::string(runtime) : std::string();
}

// Records of a type that no run on Linux uses get one WARN and are looked at no further. An
// INTERNI record gets its own OK line only when its runtime is usable and its files gave no WARN
// or FAIL.
void CHostCheck::checkRecord(const Record& record)
{
    const std::string check = record.name();
    const std::string catalogue = workPath_ + CCatalogoControlli::CATALOGUE_FILE;
    if (record.type == "ENTRATEL") {
        add(WARN, check, catalogue,
            "an Entratel record: no Entratel installation can be found on Linux, --ENTRATEL always fails");
        return;
    }
    if (record.type == "GERICO") {
        add(WARN, check, catalogue, "for Gerico on a Windows PC (--GERICOEXT), which is refused on Linux");
        return;
    }
    if (record.type != "INTERNI") {
        add(WARN, check, catalogue, "type '" + record.type + "' is none of INTERNI, ENTRATEL, GERICO: no run finds it");
        return;
    }
    const bool gerico = record.gerico();
    // A broken runtime is reported once, yet each record that needs it loses its OK through this
    // result.
    bool problems = checkJava(record.module.javaVersion).empty();
    if (CInterruption::interrupted()) return;
    // Taken after checkJava, so the runtime's finding is not among those counted below: a WARN for
    // taking the default version does not cost the record its OK. An index stays valid while
    // findings_ grows, which an iterator would not.
    const size_t before = findings_.size();
    if (gerico) {
        const EFolder folder =
            CGerico::installationFolder(CGerico::typeOf(record.module.gericoType), workPath_, record.year);
        if (!folder.exists()) {
            add(FAIL, check, folder, "the Gerico installation of this record is missing: install Gerico there");
        } else {
            checkGericoFolder(record, folder, check);
        }
    } else {
        checkSogeiJars(record, check);
    }
    for (size_t i = before; i < findings_.size(); ++i) problems = problems || findings_[i].verdict != OK;
    if (!problems) {
        add(OK, check, "",
            std::string(gerico ? "Gerico" : "Sogei control") + ", " + record.module.moduleTitle + ", Java "
                + record.module.javaVersion);
    }
}

// Asks whether somebody else could have written `path`, judged below the working path. The FAIL
// names verdict.entry, which the judgement gives as the entry at fault and which need not be
// `path` itself.
bool CHostCheck::judged(const std::string& check, const std::string& path)
{
    const CWriteAccess::Verdict verdict = CWriteAccess::judge(path, workPath_);
    if (verdict.ok()) return true;
    add(FAIL, check, verdict.entry, CWriteAccess::finding(verdict));
    return false;
}

void CHostCheck::checkGericoClassPath(const Record& record, const std::string& check, const std::string& folder)
{
    // What the Gerico run judges before Java starts: its folder and every class-path entry.
    std::vector<XString> entries{XString(folder)};
    std::vector<XString> loaded;
    record.module.extractList(record.module.getJClassList(), &loaded);
    entries.insert(entries.end(), loaded.begin(), loaded.end());
    // Relative entries are taken from the installation folder, which is the current folder of the
    // run. The first refusal ends the loop, so a record gets at most one such FAIL from here.
    for (const XString& entry : entries) {
        if (!judged(check, EFile(entry).absoluteFrom(folder))) return;
    }
}

void CHostCheck::checkGericoFolder(const Record& record, const EFolder& folder, const std::string& check)
{
    {
        // The run makes it its current folder; entering it and coming back changes nothing.
        const CReturnToFolder back(EFolder::current());
        // `back` is destroyed at the end of this block, and by the return below as well, so the
        // rest of the check works from the folder it started in.
        if (!CFileAccess::enterFolder(folder)) {
            add(FAIL, check, folder,
                std::string("cannot be entered (") + std::strerror(errno)
                    + "): every Gerico run of this record fails to make it its current folder; let the user of "
                      "the runs enter it (chmod +x)");
            return;
        }
    }
    checkGericoClassPath(record, check, folder);
    std::vector<XString> entries;
    record.module.extractList(record.module.jClassList, &entries);
    for (const XString& entry : entries) {
        // An entry such as "/opt/a.jar" stays as it is, while "lib/a.jar" is put below the
        // installation folder.
        const std::string path = entry.rfind('/', 0) == 0 ? std::string(entry) : folder + entry;
        bool empty = false;
        if (readableJar(path, empty)) continue;
        // Java passes over a class-path entry it cannot read: the run fails only when it
        // needs a class from there.
        const int error = errno;
        // This look may set errno anew, so the error of the failed open was saved before it.
        const std::string kind = kindOf(path);
        add(WARN, check, path,
            (empty          ? std::string("empty")
             : kind.empty() ? std::string("cannot be read (") + std::strerror(error) + ")"
                            : notAFile(kind))
                + ": Java loads no class from it, and the Gerico run fails if it needs one; reinstall Gerico");
    }
}

// True for a regular file that can be opened and is not known to be empty. After a false, `empty`
// tells an empty file from one that cannot be read, and for the latter the callers take the reason
// from errno, so nothing that changes errno may come in between.
bool CHostCheck::readableJar(const std::string& path, bool& empty)
{
    empty = false;
    if (!kindOf(path).empty()) return false;
    struct stat status;
    const Fd file = CFileAccess::openForReading(path);
    if (!file) return false;
    // A size that fstat cannot give counts as not empty, so the file passes on having been opened.
    empty = fstat(file.get(), &status) == 0 && status.st_size == 0;
    return !empty;
}

// Has to be called directly after the read that failed: it saves errno first, because kindOf makes
// calls of its own. A missing file gets only the remedy, as in "missing: install the module's JAR
// there"; any other kind is also said to stop the staging.
void CHostCheck::failToRead(const std::string& check, const std::string& path, const std::string& needed)
{
    const int error = errno;
    const std::string kind = kindOf(path);
    add(FAIL, check, path,
        (kind.empty() ? std::string("cannot be read (") + std::strerror(error) + ")" : notAFile(kind))
            + (kind == "missing" ? ": " : ": the staging cannot read it; ") + needed);
}

// Takes each class-path entry through the name, the installed JAR, the target folder, write
// access, the version and the staged copy. An obstacle ends that entry with `continue` and the
// next one is still checked, so one run of the check shows the problems of all the JARs.
void CHostCheck::checkSogeiJars(const Record& record, const std::string& check)
{
    // The year can stand in a path here because checkCatalogue keeps only records that passed
    // isDamagedRecord, which refuses a year that names another folder.
    const std::string master = workPath_ + "zk/" + record.year + "/";
    const std::string staging = workPath_ + "tempterm/zk/" + record.year + "/";
    std::vector<XString> entries;
    record.module.extractList(record.module.jClassList, &entries);
    if (entries.empty()) {
        add(WARN, check, "", "an empty class path: Java will find no classes");
        return;
    }
    for (const XString& entry : entries) {
        const EFile source(master + entry);
        const EFile target(staging + entry);
        const std::string info = CCatalogoControlli::INFO_SUFFIX;
        // Comes before any look at source or target: an entry like "../a.jar" would lead both out
        // of the year's folder.
        if (CCatalogoControlli::isDamagedValue(entry)) {
            add(FAIL, check, entry,
                "a class-path entry outside its folder (absolute, '..' or NUL): the staging refuses it");
            continue;
        }
        // The comparison ignores case, so "a.jar" and "a.JAR" both pass.
        if (upper(source.getExtension()) != "JAR") {
            add(FAIL, check, source, "not a .jar: the staging refuses it; name JAR files only");
            continue;
        }
        XString installed;
        bool empty = false;
        // Three outcomes: a readable JAR goes on silently, an unreadable one ends the entry, and
        // an empty one gets a warning and goes on, so it can receive a second finding for its
        // staged copy.
        if (!readableJar(source, empty) && !empty) {
            failToRead(check, source, "install the module's JAR there");
            continue;
        } else if (empty) {
            // The staging copies it as any other; Java finds no class in it, which the
            // module may not need.
            add(WARN, check, source, "empty: Java finds no class in it; install the module's JAR there");
        }
        // For "lib/a.jar" the slash is at 3, so the subfolder to look at is "lib/" below the
        // staging folder. An entry without a slash goes straight into the year's folder, which
        // checkStagingFolder looks at.
        const size_t slash = entry.rfind('/');
        if (slash != std::string::npos) {
            // The staging makes a class-path subfolder as it makes the year's folder.
            const EFolder subfolder(staging + entry.substr(0, slash + 1));
            std::string blocking;
            std::string why;
            // Only an obstacle below the year's folder is reported here. With staging at
            // "/h/tempterm/zk/2023/" the limit is 19 characters: "/h/tempterm/zk/2023" is not
            // longer and is left to checkStagingFolder, which reports once per year, while
            // "/h/tempterm/zk/2023/lib" is longer and belongs to this entry.
            if (subfolder.readiness(blocking, why) == EFolder::BLOCKED && blocking.size() > staging.size() - 1) {
                add(FAIL, check, blocking, why + ": the staging cannot put " + entry + " in " + subfolder);
                continue;
            }
        }
        // What the staging judges before it copies: the installed pair and the staging folder.
        const std::string stagedIn = target.substr(0, target.rfind('/') + 1);
        // The first refusal ends the chain, so an entry gets one FAIL for write access and not
        // three.
        if (!judged(check, source) || !judged(check, source + info) || !judged(check, stagedIn)) continue;
        if (!CCatalogoControlli::readVersion(source + info, installed)) {
            failToRead(check, source + info, "every JAR needs its _info file with its version");
            continue;
        }
        const CCatalogoControlli::StagedCopy staged = CCatalogoControlli::judgeStagedCopy(source, target);
        // The order of these branches matters: each relies on the earlier ones being ruled out.
        // The versions, for instance, are compared only after both staged files were found and
        // versionsRead has said that the versions are known.
        if (staged.jar == EFile::FILE_UNKNOWN || staged.info == EFile::FILE_UNKNOWN) {
            add(FAIL, check, staged.jar == EFile::FILE_UNKNOWN ? target : EFile(target + info),
                "cannot be looked at: the staging stops there; repair the disk or the folder's permissions");
        } else if (staged.jarNotAFile) {
            const bool folder = CFileAccess::kindOf(target, true) == CFileAccess::Kind::DIRECTORY;
            add(folder ? FAIL : WARN, check, target,
                folder ? "a folder, not a file: the staging cannot put the JAR there; remove it"
                       : "not a regular file: the next run copies the JAR over it");
        } else if (staged.jarUnusable) {
            add(WARN, check, target,
                (staged.jarError == 0 ? std::string("empty")
                                      : std::string("cannot be read (") + std::strerror(staged.jarError) + ")")
                    + ": Java cannot load it; the next run copies the JAR over it");
        } else if (!staged.jarStaged() && !staged.infoStaged()) {
            add(OK, check, source, "version " + installed + ", not staged yet: the next run stages it");
        } else if (!staged.infoStaged()) {
            // The run keeps this JAR: it stops on one that another user could have changed.
            if (!judged(check, target)) continue;
            add(WARN, check, target,
                "staged without its _info file: the next run copies only the _info file and keeps this JAR; restore "
                "with --RESTORE");
        } else if (!staged.jarStaged()) {
            add(OK, check, source,
                "version " + installed + ", staged _info without its JAR: the next run copies the JAR");
        } else if (!staged.versionsRead) {
            failToRead(check, staged.unreadable, "the staging stops there; remove it or make it a readable file");
        } else if (staged.copyJar) {
            // The old staged JAR is about to be replaced, so who could have written it is not
            // asked. The branches that keep a staged JAR do ask.
            add(WARN, check, target,
                "staged version " + staged.targetVersion + " is older than the installed " + staged.sourceVersion
                    + ": the next run replaces it");
        } else if (!judged(check, target) || !judged(check, target + info)) {
            // A staged pair kept from before: the run stops on it.
        } else {
            // Both versions were read and no copy is due, so a staged version that differs from
            // the installed one is reported as newer.
            add(OK, check, target,
                "staged version " + staged.targetVersion
                    + (staged.targetVersion == staged.sourceVersion
                           ? ", current"
                           : ", newer than the installed " + staged.sourceVersion));
        }
    }
}

void CHostCheck::checkStagingFolder(const std::string& year)
{
    const EFolder staging(workPath_ + "tempterm/zk/" + year + "/");
    std::string entry;
    std::string why;
    // What stands in the way of tempterm/ itself, but for a folder that cannot be written,
    // has its own FAIL.
    if (staging.readiness(entry, why) == EFolder::BLOCKED
        && (!temptermBlocked_ || entry.size() > (workPath_ + "tempterm/").size())) {
        // When tempterm/ is already known to be blocked, this is reached only with an entry longer
        // than its path, one that lies below it. A shorter one is the obstacle that
        // checkWorkingPath has reported.
        add(FAIL, "staging " + year, entry, why + ": the runs of " + year + " stage their JARs in " + staging);
        return;
    }
    const size_t leftovers = CFileCopy::leftovers(staging).size();
    if (leftovers > 0) {
        add(WARN, "staging " + year, staging,
            counted(leftovers, "copy", "copies")
                + " left by launchers that ended in the middle of a copy: the next staging removes them");
    }
}

void CHostCheck::checkOnlineCatalogue()
{
    const std::string path = workPath_ + CControlliUpdate::ONLINE_CATALOGUE;
    // Only a catalogue that is not there at all gets off with a warning. A folder, a FIFO or a
    // link to nothing in its place goes on to readLines, which makes it a FAIL.
    if (kindOf(path) == "missing") {
        add(WARN, "online catalogue", path, "none: the update mode needs one and fails without it");
        return;
    }
    // Set before the file is read, so a catalogue that is there but unreadable still makes a
    // missing carrier a FAIL.
    onlineCatalogue_ = true;
    size_t entries = 0;
    std::vector<XString> fields;
    std::vector<std::string_view> views;
    const auto take = [&](size_t line, std::string_view text) {
        CPSFile::splitFields(text, &views);
        // Both vectors are shared by all the lines, so the fields of the line before have to go
        // first.
        fields.clear();
        for (const std::string_view field : views) fields.emplace_back(std::string(field));
        const std::string check = "online catalogue line " + std::to_string(line);
        const CControlliUpdate::EntryKind kind = CControlliUpdate::entryKind(fields);
        if (kind == CControlliUpdate::ENTRY_DAMAGED) {
            add(WARN, check, path,
                "damaged (" + counted(fields.size(), "field", "fields") + ", a record has 5): the update skips it");
        } else if (kind == CControlliUpdate::ENTRY_UNSAFE) {
            add(WARN, check, path,
                "year or file name would leave tempterm/zk/, or year, address or file name holds a character "
                "the request cannot carry (a control character, U+FFFE or U+FFFF): the update skips it as unsafe; "
                "correct the record");
        }
        // Damaged and unsafe entries have their warning by now; any other kind that is no download
        // is passed over without one.
        if (kind != CControlliUpdate::ENTRY_DOWNLOAD) return;
        ++entries;
        // The update compares the module's size before and after the download: a size the
        // disk cannot give stops the whole update.
        const EFile local = CControlliUpdate::localFileOf(workPath_, fields);
        // Only a presence that cannot be determined is reported. A module that is simply not there
        // yet is no finding.
        const CFileAccess::Presence found = CFileAccess::presence(local, true);
        if (found.unknown()) {
            add(FAIL, check, local,
                std::string("cannot be looked at (") + std::strerror(found.error)
                    + "): the update cannot tell the module's size and fails; let the user of the runs reach "
                    + local.getFolder());
        }
    };
    if (!readLines("online catalogue", path, "the update fails", take)) return;
    // Gives the number of entries to download and stands beside whatever was found on single
    // lines; it does not mean that they were all in order.
    add(OK, "online catalogue", path, counted(entries, "download", "downloads"));
}

void CHostCheck::checkCarrier()
{
    const std::string path = workPath_ + CControlliUpdate::CARRIER_SCRIPT;
    if (!EFile(path).exists()) {
        // Without an online catalogue the update fails anyway, so a missing carrier is then only a
        // warning. This relies on checkOnlineCatalogue having run before.
        add(onlineCatalogue_ ? FAIL : WARN, "carrier", path,
            "missing: the update mode needs it (the reference carrier is share/quorvane/examples/carrier-hat.sh)");
    } else if (!CControlliUpdate::isRunnable(path)) {
        add(FAIL, "carrier", path, "not an executable file: make it executable (chmod +x)");
    } else if (const CWriteAccess::Verdict verdict = CWriteAccess::judge(path, workPath_); !verdict.ok()) {
        add(FAIL, "carrier", verdict.entry, CWriteAccess::finding(verdict));
    } else {
        add(OK, "carrier", path, "");
    }
}

// Both states are an OK, since writing a debug log is a choice. The marker's name is the
// executable's path with ".dbg" added, so it lies beside the link when the launcher is started
// through one.
void CHostCheck::checkDebugMarker()
{
    const std::string marker = executable_ + ".dbg";
    add(OK, "debug marker", marker,
        EFile(marker).exists() ? "present: every run writes /tmp/quorvane-{pid}.log"
                               : "absent: runs write no debug log (create this file to turn it on)");
}

namespace {

std::string bytesText(unsigned long long bytes)
{
    if (bytes < 1000ULL * 1000) return std::to_string((bytes + 999) / 1000) + " kB";
    const unsigned long long tenths = (bytes + 50ULL * 1000) / (100ULL * 1000);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

} // namespace

void CHostCheck::checkDebugLogs()
{
    const std::string folder = "/tmp/";
    std::vector<std::string> names;
    CFileAccess::listFolder(folder, names);
    size_t count = 0;
    unsigned long long total = 0;
    std::string newest;
    struct timespec newestTime = {0, 0};
    for (const std::string& name : names) {
        // "quorvane-" has 9 characters and ".log" has 4, so 14 asks for at least one between them:
        // "quorvane-7.log" just passes. The test of the size comes before the compare, which
        // counts back from the end of the name.
        if (name.rfind("quorvane-", 0) != 0 || name.size() < 14 || name.compare(name.size() - 4, 4, ".log") != 0) {
            continue;
        }
        struct stat status;
        // One that went meanwhile is not counted; nor what is no file.
        if (!CFileAccess::status(folder + name, status, false) || !S_ISREG(status.st_mode)) continue;
        ++count;
        total += static_cast<unsigned long long>(status.st_size);
        // The first file is taken whatever its time. After that the seconds decide, and the
        // nanoseconds only when those are equal; of two files with the same time the one listed
        // first stays.
        if (newest.empty() || status.st_mtim.tv_sec > newestTime.tv_sec
            || (status.st_mtim.tv_sec == newestTime.tv_sec && status.st_mtim.tv_nsec > newestTime.tv_nsec)) {
            newest = name;
            newestTime = status.st_mtim;
        }
    }
    if (count == 0) {
        add(OK, "debug logs", folder, "none");
        return;
    }
    const std::string found = counted(count, "file", "files") + ", " + bytesText(total) + ", the newest " + newest;
    // Either limit alone is enough for the warning, and a value exactly at a limit is still an OK.
    if (count > DEBUG_LOGS_WARN_FILES || total > DEBUG_LOGS_WARN_BYTES) {
        add(WARN, "debug logs", folder,
            found
                + ": they stay until removed (nothing ages /tmp before a reboot); remove those older than a day "
                  "with: find /tmp -maxdepth 1 -name 'quorvane-*.log' -mtime +0 -delete");
    } else {
        add(OK, "debug logs", folder, found);
    }
}

// Works in two passes, because the width of the columns is known only after all findings were
// seen. The first also makes the texts printable, and the widths are measured on that form since
// it can differ in length from the original.
std::string CHostCheck::text(bool colour, bool summary) const
{
    std::vector<Finding> lines;
    size_t checkWidth = 0;
    size_t pathWidth = 0;
    for (const Finding& finding : findings_) {
        lines.push_back(Finding{finding.verdict, XString(finding.check).printable(), XString(finding.path).printable(),
                                XString(finding.detail).printable()});
        checkWidth = std::max(checkWidth, lines.back().check.size());
        // The path column grows to 60 characters at most. A longer path pushes only its own detail
        // to the right and leaves the other lines aligned.
        pathWidth = std::max(pathWidth, std::min<size_t>(lines.back().path.size(), 60));
    }
    std::string out;
    size_t counts[3] = {0, 0, 0};
    for (const Finding& finding : lines) {
        // The value of the verdict is the index, so `counts` needs a place for each Verdict.
        ++counts[finding.verdict];
        std::string verdict = verdictWord(finding.verdict);
        // Padded before the colour codes are put around it: they take no room on the screen, and
        // counting them would shift the columns.
        verdict.resize(4, ' ');
        if (colour) {
            const char* start = finding.verdict == OK     ? "\033[32m"
                                : finding.verdict == WARN ? "\033[33m"
                                                          : "\033[1;31m";
            verdict.insert(0, start).append("\033[0m");
        }
        std::string line = verdict + "  " + finding.check;
        if (!finding.path.empty() || !finding.detail.empty()) {
            // checkWidth is the greatest length of a check's name, so the difference cannot fall
            // below zero. With a width of 12, "user" is followed by 10 blanks.
            line += std::string(checkWidth - finding.check.size() + 2, ' ') + finding.path;
            if (!finding.detail.empty()) {
                line += std::string(finding.path.size() < pathWidth ? pathWidth - finding.path.size() + 2 : 2, ' ')
                        + finding.detail;
            }
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    if (!summary) return out;
    return out + std::to_string(counts[OK]) + " ok, " + std::to_string(counts[WARN]) + " warn, "
           + std::to_string(counts[FAIL]) + " FAIL\n";
}

// Hands over the findings as they were added, without the printable form and the padding that
// text() applies, so a program gets the paths unaltered by this class.
std::string CHostCheck::json() const
{
    std::vector<CJsonWriter::Object> objects;
    for (const Finding& finding : findings_) {
        objects.push_back({{"verdict", verdictWord(finding.verdict)},
                           {"check", finding.check},
                           {"path", finding.path},
                           {"detail", finding.detail}});
    }
    return CJsonWriter::array(objects);
}
