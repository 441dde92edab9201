#pragma once

#include "base/EFile.h"
#include "base/EFolder.h"
#include "catalogue/CCatalogoControlli.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// `quorvane --check`: looks at the host tree the launcher would use and reports what a
// run would meet there, one finding per line, without changing anything (no staging,
// no run folder, no report, no request, no download). For people and support scripts.
class CHostCheck
{
public:
    enum Verdict { OK, WARN, FAIL };

    struct Finding
    {
        Verdict verdict = OK;
        std::string check;  // what was checked
        std::string path;   // the path involved
        std::string detail; // what was found and, when it is not ok, what to do
    };

    // `switched`: root has made this process the user named by --user (`becomeUser`).
    CHostCheck(EFile executable, EFolder workPath, bool switched = false);

    // Makes this process the user `name` for good: its groups, group and user. False, with
    // why in `error`, when there is no such user or the change is refused.
    static bool becomeUser(const std::string& name, std::string& error);

    // Runs every check, prints the report on standard output (aligned text, or one JSON
    // document) and writes each finding to the debug log. Gives the exit status: 0 without
    // a FAIL, 1 with one. A stop signal ends the checks: no further Java is asked, and the
    // report holds what was looked at before it, without the summary line.
    int run(bool json);

    const std::vector<Finding>& findings() const { return findings_; }

    // How long `java -version` may take.
    static constexpr int JAVA_ANSWER_SECONDS = 5;
    // Past these, the debug logs in /tmp are a warning.
    static constexpr size_t DEBUG_LOGS_WARN_FILES = 1000;
    static constexpr unsigned long long DEBUG_LOGS_WARN_BYTES = 100ULL * 1000 * 1000;

private:
    struct Record;

    void checkUser();
    void checkWorkingPath();
    // Whether Java can decode a non-ASCII install path, asked after the runtimes are known.
    void checkLocale();
    // Reads a catalogue line by line as its readers do, with what every reader meets (a file
    // that cannot be read, a foreign encoding, a line too long); false when no record is read.
    bool readLines(const std::string& check, const std::string& path, const std::string& needed,
                   const std::function<void(size_t, std::string_view)>& take);
    void checkCatalogue();
    void checkRecord(const Record& record);
    void checkSogeiJars(const Record& record, const std::string& check);
    // Whether the entry passes the runs' rule of who may write what they use; a FAIL when not.
    bool judged(const std::string& check, const std::string& path);
    void checkGericoClassPath(const Record& record, const std::string& check, const std::string& folder);
    // The installation of a Gerico record, as its run enters it and loads its class path.
    void checkGericoFolder(const Record& record, const EFolder& folder, const std::string& check);
    // Whether a JAR is a non-empty file this user can open; when not, `empty` tells an empty
    // one, or errno says why.
    static bool readableJar(const std::string& path, bool& empty);
    // A FAIL for a file the staging cannot read, saying why (errno, or what stands there).
    void failToRead(const std::string& check, const std::string& path, const std::string& needed);
    void checkStagingFolder(const std::string& year);
    // The runtime a record's Java version leads to, looked at once per runtime; "" when
    // the record cannot run.
    std::string checkJava(const std::string& version);
    void checkOnlineCatalogue();
    void checkCarrier();
    void checkDebugMarker();
    // How many debug logs lie in /tmp, how big they are together, and the newest one.
    void checkDebugLogs();

    void add(Verdict verdict, const std::string& check, const std::string& path, const std::string& detail);
    // The findings as aligned lines, then the summary line when `summary`.
    std::string text(bool colour, bool summary) const;
    std::string json() const;

    EFile executable_;
    EFolder workPath_;
    std::vector<Finding> findings_;
    std::map<std::string, bool> javaChecked_; // runtime path: usable
    bool onlineCatalogue_ = false;
    bool switched_ = false;
    bool temptermBlocked_ = false; // tempterm/ itself has a FAIL
    std::string tree_;             // the working path resolved, for the locale
};
