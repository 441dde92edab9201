#pragma once

#include "TestSupport.h"

#include <string>
#include <vector>

namespace qtest {

// The first lines of a debug log (the release of the launcher under test), and its last.
std::string logBanner();
inline const std::string LOG_CLOSING = "\n\n**** Logging Terminato *****\n\n";

// A throw-away host product tree with the built launcher as bin/quorvane, run by
// its absolute path. Java runtimes are links to the machine's Java.
class HostTree
{
public:
    // The tree is a fresh folder, or a folder of that name inside one.
    explicit HostTree(const std::string& folderName = std::string());

    const std::string& root() const { return root_; }
    // The folder the tree lies in, when it was made with a folder name: the test's own, so
    // that its mode may change. A tree made without a name has none ("" and a failure),
    // since the folder above it is the machine's temporary folder.
    std::string ownFolderAbove() const;
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }
    std::string binary() const { return path("bin/quorvane"); }
    // The working path as the launcher computes it.
    std::string workPath() const { return root() + "/bin/../"; }

    void enableDebugLog() const;
    void linkJava(const std::string& version) const;
    void write(const std::string& relative, const std::string& content) const;
    std::string read(const std::string& relative) const;
    bool has(const std::string& relative) const;
    void makeDirs(const std::string& relative) const;
    // Installs the fixture control module (ctrl.jar, ctrllib.jar) for a year, with info files.
    void installControl(const std::string& year, const std::string& version = "1.0") const;
    // The usual start of a test: debug log on, Java "17", the catalogue, and the fixture
    // control module installed for 2011.
    void prepare(const std::string& catalogue) const;
    // Installs the fixture Gerico engine in gerico/{folder}/.
    void installGerico(const std::string& folder) const;
    // A tree for every mode: `prepare`, the Gerico engine of 2011, a carrier that answers
    // 200 at once (CARRIER_200), an online catalogue of one entry, and the folders in/,
    // st/ and out/ for inputs and reports.
    void prepareEveryMode(const std::string& catalogue) const;
    // A tree with the control module of 2011, a larger module and the Gerico engine
    // (qtest::controlAndGericoCatalogue).
    void prepareControlAndGerico() const;
    static constexpr const char* CARRIER_200 =
        "#!/bin/sh\n"
        "printf '<operation-result code=\"200\">x</operation-result>\\n' > \"${2%.xml}_o.xml\"\n";

    struct Run
    {
        RunResult result;
        bool logExists = false;
        std::string log;   // the debug log, if any
        std::string plain; // the debug log without time stamps
    };
    // The parameters with every "{R}" replaced by the tree's root.
    std::vector<std::string> filled(const std::vector<std::string>& parameters) const;
    // Runs the launcher with the parameters, collects and removes its debug log.
    Run run(const std::vector<std::string>& parameters, RunOptions options = {}) const;
    // The same, with the launcher started under the name `argv0` (relative, bare, ...).
    Run runAs(const std::string& argv0, const std::vector<std::string>& parameters, RunOptions options = {}) const;

    // What the fixture programs recorded: their current folder and their argument words.
    struct Record
    {
        std::string cwd;
        std::vector<std::string> argv;
    };
    std::vector<Record> records(const std::string& role) const;
    void clearRecords() const;

private:
    TempDir dir_;
    std::string root_;
};

// Runs the tree's launcher with `parameters` in a private mount namespace in which `folder`
// is a tmpfs of `size`; `prepare` (shell words, "$1" the folder) runs first and, when it is
// given, the rest of the disk is then filled up. Its root has the mode of a usual folder (a
// tmpfs root is writable by everyone otherwise). Gives "name size" for every file left on
// the small disk, which vanishes with the namespace.
std::vector<std::string> runOnSmallDisk(const HostTree& host, const std::string& folder, const std::string& size,
                                        const std::string& prepare, const std::vector<std::string>& parameters);

// The same with more said: `size` may carry more tmpfs options (",nr_inodes=4"), `leave`
// bytes are set free again once the disk is filled up, and the run gives the files left,
// the content of the file named `show` on the small disk, and the launcher's debug log.
struct SmallDisk
{
    std::string size;
    std::string prepare;
    long leave = 0;
    std::string show;
};
struct SmallDiskRun
{
    std::vector<std::string> files; // "name size"
    std::string shown;
    std::string log; // without stamps
};
SmallDiskRun runOnSmallDisk(const HostTree& host, const std::string& folder, const SmallDisk& disk,
                            const std::vector<std::string>& parameters);

// The log without the "<%x-%X>" stamps.
std::string withoutStamps(const std::string& log);

} // namespace qtest
