#include "CHostCheck.h"

#include "CJsonWriter.h"

#include "base/CCommand.h"
#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "base/CFileAccess.h"
#include "base/CFileCopy.h"
#include "base/CInterruption.h"
#include "base/CPSFile.h"
#include "base/CTemporaryFile.h"
#include "base/Fd.h"
#include "catalogue/CCatalogoControlli.h"
#include "java/CJava.h"
#include "update/CControlliUpdate.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string upper(std::string text)
{
    XString value(text);
    value.toUpper();
    return value;
}

std::string reason()
{
    return std::strerror(errno);
}

bool isFolder(const std::string& path)
{
    return CFileAccess::kindOf(path, true) == CFileAccess::Kind::DIRECTORY;
}

// The first line of a version file; false when it cannot be opened.
bool firstLine(const std::string& path, std::string& line)
{
    CDataFile file;
    if (!file.Open(path)) return false;
    line = file.ReadLn();
    return true;
}

// Whether a file can be made in `folder`: a temporary file is created and removed.
bool canWriteIn(const std::string& folder, std::string& why)
{
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    std::string path;
    const Fd fd = CTemporaryFile::create(
        [&base](std::string& name) {
            std::uint64_t random = 0;
            if (!CTemporaryFile::randomNumber(random)) return false;
            name = base + ".quorvane-check-" + std::to_string(random);
            return true;
        },
        0600, path);
    if (!fd) {
        why = reason();
        return false;
    }
    CFileAccess::removeFile(path);
    return true;
}

// What `java -version` prints first, within the time given; false when it cannot be run,
// does not answer in time or before a stop signal came (it is then ended) or fails.
bool askJavaVersion(const std::string& java, std::string& answer)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        answer = reason();
        return false;
    }
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    CCommand::Options options;
    options.outputFd = writer.get();
    options.reportStartFailure = true;
    const pid_t pid = CCommand::start(java, {"-version"}, options);
    writer.close();
    if (pid < 0) {
        answer = "cannot be started";
        return false;
    }
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(CHostCheck::JAVA_ANSWER_SECONDS);
    bool ended = false;
    int status = 0;
    while (!ended && !CInterruption::interrupted()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd pfd{reader.get(), POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), 100))) > 0) {
            char buffer[4096];
            const ssize_t got = read(reader.get(), buffer, sizeof buffer);
            if (got > 0) output.append(buffer, static_cast<size_t>(got));
        }
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        answer = "no answer to java -version within " + std::to_string(CHostCheck::JAVA_ANSWER_SECONDS) + " s";
        return false;
    }
    answer = output.substr(0, output.find('\n'));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (answer.empty()) answer = "java -version failed";
        return false;
    }
    return true;
}

const char* verdictWord(CHostCheck::Verdict verdict)
{
    switch (verdict) {
    case CHostCheck::WARN: return "warn";
    case CHostCheck::FAIL: return "FAIL";
    default: return "ok";
    }
}

} // namespace

// One record of the catalogue, with the number of its line.
struct CHostCheck::Record
{
    size_t line = 0;
    std::vector<std::string> fields;

    const std::string& code() const { return fields[0]; }
    const std::string& year() const { return fields[1]; }
    std::string name() const { return "line " + std::to_string(line) + ": " + code() + " " + year(); }
};

CHostCheck::CHostCheck(EFile executable, EFolder workPath)
    : executable_(std::move(executable)), workPath_(std::move(workPath))
{
}

void CHostCheck::add(Verdict verdict, const std::string& check, const std::string& path, const std::string& detail)
{
    findings_.push_back(Finding{verdict, check, path, detail});
    fileLog << "Verifica installazione : " + std::string(verdictWord(verdict)) + " " + check
                   + (path.empty() ? "" : " " + path) + (detail.empty() ? "" : " - " + detail) + "\n";
}

int CHostCheck::run(bool json)
{
    fileLog << "Avvio verifica dell'installazione.\n";
    using Check = void (CHostCheck::*)();
    for (const Check check :
         {&CHostCheck::checkWorkingPath, &CHostCheck::checkCatalogue, &CHostCheck::checkOnlineCatalogue,
          &CHostCheck::checkCarrier, &CHostCheck::checkDebugMarker}) {
        // Asked to stop: what is not looked at is not reported.
        if (CInterruption::interrupted()) break;
        (this->*check)();
    }
    const char* noColour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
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
    const std::string tempterm = workPath_ + "tempterm/";
    std::string why;
    if (isFolder(tempterm)) {
        if (canWriteIn(tempterm, why)) add(OK, "tempterm/ writable", tempterm, "");
        else
            add(FAIL, "tempterm/ writable", tempterm,
                "cannot be written (" + why + "): let the user of the runs write it");
    } else if (canWriteIn(workPath_, why)) {
        add(OK, "tempterm/ writable", tempterm, "missing: the first run makes it");
    } else {
        add(FAIL, "tempterm/ writable", tempterm,
            "missing, and cannot be made (" + why + "): make it, writable by the user of the runs");
    }
}

void CHostCheck::checkCatalogue()
{
    const std::string path = workPath_ + CCatalogoControlli::CATALOGUE_FILE;
    CPSFile file;
    if (!file.Open(path)) {
        add(FAIL, "catalogue", path, "cannot be read (" + reason() + "): every control and Gerico run needs it");
        return;
    }
    std::vector<Record> records;
    std::map<std::string, size_t> firstOfKey;
    std::string greatest;
    size_t damaged = 0;
    char spill[CDataFile::LINE_BUFFER];
    std::vector<std::string_view> views;
    for (size_t line = 1;; ++line) {
        std::string_view text;
        if (!file.readPipedLine(spill, &text)) {
            if (file.stream.fail() && !file.stream.eof()) {
                add(FAIL, "catalogue line " + std::to_string(line), path,
                    "longer than 4095 characters: no record from here on is read; shorten or remove it");
            }
            break;
        }
        CPSFile::splitFields(text, &views);
        Record record;
        record.line = line;
        for (const std::string_view field : views) record.fields.emplace_back(field);
        if (record.fields.size() >= 2 && upper(record.fields[1]) == "ANNO") continue;
        if (record.fields.size() >= CCatalogoControlli::YEAR_SCAN_FIELDS
            && (CCatalogoControlli::isDamagedFolderName(record.fields[1])
                || CCatalogoControlli::isDamagedFolderName(record.fields[8]))) {
            ++damaged;
            add(WARN, "catalogue line " + std::to_string(line), path,
                "damaged (its year or Java version names another folder: a \"/\", a control byte, \".\" or "
                "\"..\"): no lookup and no latest year takes it; correct the record");
            continue;
        }
        if (record.fields.size() < CCatalogoControlli::LOOKUP_FIELDS) {
            ++damaged;
            const std::string why =
                text.empty() ? std::string("empty") : std::to_string(record.fields.size()) + " fields, a record has 11";
            add(WARN, "catalogue line " + std::to_string(line), path,
                "damaged (" + why + "): "
                    + (record.fields.size() >= CCatalogoControlli::YEAR_SCAN_FIELDS
                           ? "its year counts for the latest year, "
                           : "")
                    + "no lookup finds it; end every field with |");
            if (record.fields.size() < CCatalogoControlli::YEAR_SCAN_FIELDS) continue;
        }
        std::string year = upper(record.fields[1]);
        if (year > greatest) greatest = year;
        if (record.fields.size() < CCatalogoControlli::LOOKUP_FIELDS) continue;
        const std::string key = upper(record.code()) + "|" + record.year() + "|" + upper(record.fields[7]);
        const auto [first, inserted] = firstOfKey.emplace(key, line);
        if (!inserted) {
            add(WARN, record.name(), path,
                "the same code, year and type as line " + std::to_string(first->second)
                    + ": the lookup always takes that one; remove this line");
            continue;
        }
        records.push_back(std::move(record));
    }
    add(OK, "catalogue", path,
        std::to_string(records.size()) + " records"
            + (damaged > 0 ? ", " + std::to_string(damaged) + " damaged lines" : ""));
    if (greatest.empty()) {
        add(WARN, "latest year", path, "no year is listed: the restore has nothing to restore");
    } else {
        add(OK, "latest year", workPath_ + "zk/" + greatest + "/", greatest + ", the year the restore uses");
    }
    std::set<std::string> years;
    for (const Record& record : records) {
        if (CInterruption::interrupted()) return;
        checkRecord(record);
        years.insert(record.year());
    }
    for (const std::string& year : years) {
        if (CInterruption::interrupted()) return;
        checkStagingFolder(year);
    }
}

std::string CHostCheck::checkJava(const std::string& version)
{
    bool fallback = false;
    const EFile runtime = CJava::internalRuntime(workPath_, version, fallback);
    const std::string check = "Java " + version;
    const auto seen = javaChecked_.find(runtime);
    if (seen != javaChecked_.end()) return seen->second ? std::string(runtime) : std::string();
    if (CInterruption::interrupted()) return std::string();

    bool usable = false;
    std::string answer;
    const std::string named = workPath_ + "java/linux/" + version + "/bin/java";
    if (!runtime.exists()) {
        add(FAIL, check, named,
            std::string("missing") + (fallback ? ", and so is the default " + std::string(CJava::DEFAULT_VERSION) : "")
                + ": install that Java runtime there");
    } else if (!CFileAccess::isExecutableFile(runtime)) {
        add(FAIL, check, runtime, "not an executable file: make it executable (chmod +x)");
    } else if (!askJavaVersion(runtime, answer)) {
        // A runtime whose answer a stop signal cut short was not checked: nothing is said of it.
        if (CInterruption::interrupted()) return std::string();
        add(FAIL, check, runtime, answer + ": repair or replace that runtime");
    } else {
        usable = true;
        if (fallback) {
            add(WARN, check, runtime,
                "missing: the runs take the default " + std::string(CJava::DEFAULT_VERSION) + " (" + answer
                    + "); install java/linux/" + version + "/ to run what the catalogue asks");
        } else {
            add(OK, check, runtime, answer);
        }
    }
    javaChecked_[runtime] = usable;
    return usable ? std::string(runtime) : std::string();
}

void CHostCheck::checkRecord(const Record& record)
{
    const std::string check = record.name();
    const std::string code = upper(record.code());
    const std::string type = upper(record.fields[7]);
    const std::string catalogue = workPath_ + CCatalogoControlli::CATALOGUE_FILE;
    if (type == "ENTRATEL") {
        add(WARN, check, catalogue,
            "an Entratel record: no Entratel installation can be found on Linux, --ENTRATEL always fails");
        return;
    }
    const bool gerico = code.find("GERICO") != std::string::npos;
    if (type == "GERICO") {
        add(WARN, check, catalogue, "for Gerico on a Windows PC (--GERICOEXT), which is refused on Linux");
        return;
    }
    if (type != "INTERNI") {
        add(WARN, check, catalogue,
            "type '" + record.fields[7] + "' is none of INTERNI, ENTRATEL, GERICO: no run finds it");
        return;
    }
    const std::string java = checkJava(record.fields[8]);
    if (CInterruption::interrupted()) return;
    bool problems = java.empty();
    if (gerico) {
        // As the Gerico run chooses its installation from the record's code.
        const std::string folder = workPath_ + "gerico/" + record.year() + (code == "GERICOAS" ? "as" : "") + "/";
        if (!isFolder(folder)) {
            add(FAIL, check, folder, "the Gerico installation of this record is missing: install Gerico there");
            problems = true;
        }
    } else {
        const size_t jarFindings = findings_.size();
        checkSogeiJars(record, check);
        for (size_t i = jarFindings; i < findings_.size(); ++i) problems = problems || findings_[i].verdict != OK;
    }
    if (!problems) {
        add(OK, check, "",
            std::string(gerico ? "Gerico" : "Sogei control") + ", " + record.fields[2] + ", Java " + record.fields[8]);
    }
}

void CHostCheck::checkSogeiJars(const Record& record, const std::string& check)
{
    const std::string master = workPath_ + "zk/" + record.year() + "/";
    const std::string staging = workPath_ + "tempterm/zk/" + record.year() + "/";
    const XString classPath = XString(record.fields[5]).replace(CCatalogoControlli::VOB_PLACEHOLDER, "");
    std::vector<XString> entries;
    CCatalogoControlli().extractList(classPath, &entries);
    if (entries.empty()) {
        add(WARN, check, "", "an empty class path: Java will find no classes");
        return;
    }
    for (const XString& entry : entries) {
        const std::string source = master + entry;
        const std::string target = staging + entry;
        XString extension = EFile(source).getExtension();
        extension.toUpper();
        if (CCatalogoControlli::isDamagedValue(entry)) {
            add(FAIL, check, entry,
                "a class-path entry outside its folder (absolute, '..' or NUL): the staging refuses it");
            continue;
        }
        if (extension != "JAR") {
            add(FAIL, check, source, "not a .jar: the staging refuses it; name JAR files only");
            continue;
        }
        std::string installed;
        if (!EFile(source).exists()) {
            add(FAIL, check, source, "missing: install the module's JAR there");
            continue;
        }
        if (!firstLine(source + "_info", installed)) {
            add(FAIL, check, source + "_info",
                "missing or unreadable: every JAR needs its _info file with its version");
            continue;
        }
        const bool stagedJar = EFile(target).exists();
        const bool stagedInfo = EFile(target + "_info").exists();
        std::string staged;
        if (!stagedJar && !stagedInfo) {
            add(OK, check, source, "version " + installed + ", not staged yet: the next run stages it");
        } else if (!stagedInfo) {
            add(WARN, check, target,
                "staged without its _info file: the next run copies only the _info file and keeps this JAR; restore with --RESTORE");
        } else if (!stagedJar) {
            add(OK, check, source,
                "version " + installed + ", staged _info without its JAR: the next run copies the JAR");
        } else if (!firstLine(target + "_info", staged)) {
            add(FAIL, check, target + "_info",
                "cannot be read: the staging stops there; remove it or make it readable");
        } else if (staged < installed) {
            std::string detail = "staged version " + staged;
            detail += " is older than the installed " + installed + ": the next run replaces it";
            add(WARN, check, target, detail);
        } else {
            add(OK, check, target,
                "staged version " + staged
                    + (staged == installed ? ", current" : ", newer than the installed " + installed));
        }
    }
}

void CHostCheck::checkStagingFolder(const std::string& year)
{
    const std::string staging = workPath_ + "tempterm/zk/" + year + "/";
    std::vector<std::string> names;
    if (!CFileAccess::listFolder(staging, names) && names.empty()) return;
    size_t leftovers = 0;
    for (const std::string& name : names) {
        pid_t pid = 0;
        if (CFileCopy::isCopyName(name, pid)) ++leftovers;
    }
    if (leftovers > 0) {
        add(WARN, "staging " + year, staging,
            std::to_string(leftovers)
                + " copies left by launchers that ended in the middle of one: the next staging removes them");
    }
}

void CHostCheck::checkOnlineCatalogue()
{
    const std::string path = workPath_ + CControlliUpdate::ONLINE_CATALOGUE;
    if (!EFile(path).exists()) {
        add(OK, "online catalogue", path, "none: the update mode needs one");
        return;
    }
    onlineCatalogue_ = true;
    CPSFile file;
    if (!file.Open(path)) {
        add(FAIL, "online catalogue", path, "cannot be read (" + reason() + "): the update fails");
        return;
    }
    size_t entries = 0;
    std::vector<XString> fields;
    for (size_t line = 1; file.readPipedValue(&fields); ++line) {
        const std::string check = "online catalogue line " + std::to_string(line);
        if (fields.size() <= 4) {
            add(WARN, check, path,
                "damaged (" + std::to_string(fields.size()) + " fields, a record has 5): the update skips it");
            continue;
        }
        if (upper(fields[1]) == "ANNO") continue;
        if (CControlliUpdate::isUnsafeName(fields[1]) || CControlliUpdate::hasControlCharacter(fields[3])
            || CControlliUpdate::isUnsafeName(fields[4])) {
            add(WARN, check, path,
                "year or file name would leave tempterm/zk/, or year, address or file name holds a control "
                "character: the update skips it as unsafe");
            continue;
        }
        ++entries;
    }
    if (file.stream.fail() && !file.stream.eof()) {
        add(FAIL, "online catalogue", path, "a line longer than 4095 characters: no record after it is read");
    }
    add(OK, "online catalogue", path, std::to_string(entries) + " downloads");
}

void CHostCheck::checkCarrier()
{
    const std::string path = workPath_ + CControlliUpdate::CARRIER_SCRIPT;
    if (!CFileAccess::exists(path)) {
        add(onlineCatalogue_ ? FAIL : WARN, "carrier", path,
            "missing: the update mode needs it (the reference carrier is share/quorvane/examples/carrier-hat.sh)");
    } else if (!CFileAccess::isExecutableFile(path)) {
        add(FAIL, "carrier", path, "not an executable file: make it executable (chmod +x)");
    } else {
        add(OK, "carrier", path, "");
    }
}

void CHostCheck::checkDebugMarker()
{
    const std::string marker = executable_ + ".dbg";
    if (EFile(marker).exists()) {
        add(OK, "debug marker", marker, "present: every run writes /tmp/quorvane-{pid}.log");
    } else {
        add(OK, "debug marker", marker, "absent: runs write no debug log (create this file to turn it on)");
    }
}

std::string CHostCheck::text(bool colour, bool summary) const
{
    size_t checkWidth = 0;
    size_t pathWidth = 0;
    for (const Finding& finding : findings_) {
        checkWidth = std::max(checkWidth, finding.check.size());
        pathWidth = std::max(pathWidth, std::min<size_t>(finding.path.size(), 60));
    }
    std::string out;
    size_t counts[3] = {0, 0, 0};
    for (const Finding& finding : findings_) {
        ++counts[finding.verdict];
        std::string verdict = verdictWord(finding.verdict);
        verdict.resize(4, ' ');
        if (colour) {
            const char* start = finding.verdict == OK     ? "\033[32m"
                                : finding.verdict == WARN ? "\033[33m"
                                                          : "\033[1;31m";
            verdict.insert(0, start);
            verdict += "\033[0m";
        }
        std::string line = verdict + "  " + finding.check;
        if (!finding.path.empty() || !finding.detail.empty()) {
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
