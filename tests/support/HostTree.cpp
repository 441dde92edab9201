#include "HostTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qtest {

// root_ is computed from dir_, which works because dir_ is declared first and is therefore
// constructed first.
HostTree::HostTree(const std::string& folderName) : root_(folderName.empty() ? dir_.path() : dir_ / folderName)
{
    qtest::makeDirs(path("bin"));
    writeFile(binary(), readFile(launcherBinary()));
    // writeFile creates an ordinary file without execute permission, so the copied launcher cannot
    // be started until the mode is set.
    chmod(binary().c_str(), 0755);
    qtest::makeDirs(path("records"));
}

std::string HostTree::ownFolderAbove() const
{
    if (root_ == dir_.path()) {
        ADD_FAILURE() << "the tree " << root_ << " lies in no folder of its own: make it with a folder name";
        return "";
    }
    return dir_.path();
}

void HostTree::enableDebugLog() const
{
    writeFile(binary() + ".dbg", "");
}

void HostTree::linkJava(const std::string& version) const
{
    const std::string bin = path("java/linux/" + version + "/bin");
    qtest::makeDirs(bin);
    // symlink does not replace an existing entry, so linking the same version twice in one tree
    // throws.
    if (symlink(javaExecutable().c_str(), (bin + "/java").c_str()) != 0) throw std::runtime_error("symlink java");
}

void HostTree::write(const std::string& relative, const std::string& content) const
{
    writeFile(path(relative), content);
}

std::string HostTree::read(const std::string& relative) const
{
    return readFile(path(relative));
}

bool HostTree::has(const std::string& relative) const
{
    return exists(path(relative));
}

void HostTree::makeDirs(const std::string& relative) const
{
    qtest::makeDirs(path(relative));
}

void HostTree::installControl(const std::string& year, const std::string& version) const
{
    for (const char* jar : {"ctrl.jar", "ctrllib.jar"}) {
        // Each jar gets a companion named after it: for 2011, zk/2011/ctrl.jar and
        // zk/2011/ctrl.jar_info, the latter holding the version and a newline.
        write("zk/" + year + "/" + jar, readFile(fixtureJarDir() + "/" + jar));
        write("zk/" + year + "/" + jar + "_info", version + "\n");
    }
}

void HostTree::prepare(const std::string& catalogue) const
{
    enableDebugLog();
    linkJava("17");
    write("zk/controlli.txt", catalogue);
    installControl("2011");
}

void HostTree::installGerico(const std::string& folder) const
{
    write("gerico/" + folder + "/lib/gerico.jar", readFile(fixtureJarDir() + "/gerico.jar"));
}

void HostTree::prepareEveryMode(const std::string& catalogue) const
{
    prepare(catalogue);
    installGerico("2011");
    write("ozl/carrier-hat.sh", CARRIER_200);
    chmod(path("ozl/carrier-hat.sh").c_str(), 0755);
    write("zk/controlli_online.txt", "x|2011|Modello 770|http://127.0.0.1:9/|ctr770.jar|\n");
    makeDirs("in");
    makeDirs("st");
    makeDirs("out");
}

std::string logBanner()
{
    return "quorvane - Integrazione procedure dell'Agenzia delle Entrate\n"
           "rel. " QTEST_VERSION "\n"
           "-------------------------------------------------------------\n\n\n";
}

void HostTree::prepareControlAndGerico() const
{
    prepare(controlAndGericoCatalogue());
    installGerico("2011");
}

HostTree::Run HostTree::run(const std::vector<std::string>& parameters, RunOptions options) const
{
    return runAs(binary(), parameters, std::move(options));
}

HostTree::Run HostTree::runAs(const std::string& argv0, const std::vector<std::string>& parameters,
                              RunOptions options) const
{
    // The file to run is kept apart from argv0, so a test can give the launcher a bare or relative
    // name while the tree's own binary stays the default program.
    if (options.program.empty()) options.program = binary();
    std::vector<std::string> argv{argv0};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    options.env.push_back("QTEST_RECORD_DIR=" + path("records"));
    // A UTF-8 locale unless the test asks for another.
    bool locale = false;
    // rfind with position 0 can match only at the start, so this is a prefix test. An LC_ALL entry
    // from the caller, even one with an empty value, keeps the default from being added.
    for (const std::string& entry : options.env) locale = locale || entry.rfind("LC_ALL=", 0) == 0;
    if (!locale) options.env.push_back("LC_ALL=C.UTF-8");
    if (options.cwd.empty()) options.cwd = root();
    Run run;
    run.result = runProcess(argv, options);
    // The log is found by the pid of the process that was run. Removing it after reading keeps it
    // from being taken for the log of a later run that gets the same pid.
    const std::string log = "/tmp/quorvane-" + std::to_string(run.result.pid) + ".log";
    run.logExists = exists(log);
    if (run.logExists) {
        run.log = readFile(log);
        run.plain = withoutStamps(run.log);
        removeAll(log);
    }
    return run;
}

std::vector<HostTree::Record> HostTree::records(const std::string& role) const
{
    std::vector<Record> found;
    for (const std::string& name : listDir(path("records"))) {
        // The dash ends the role name, so records of a role whose name merely begins with the same
        // letters are not picked up. listDir sorts, so the result is in order of file name, not
        // necessarily of time.
        if (name.rfind(role + "-", 0) != 0) continue;
        const std::string content = readFile(path("records/" + name));
        Record record;
        const size_t newline = content.find('\n');
        // A record that is still being written is not there yet.
        if (content.rfind("cwd=", 0) != 0 || newline == std::string::npos) continue;
        // Skips the 4 characters of "cwd=". For "cwd=/a\n" the newline is at 6, so 2 characters,
        // "/a", are taken.
        record.cwd = content.substr(4, newline - 4);
        std::string word;
        // Every argument ends with a NUL byte, so empty arguments and those with newlines survive.
        // Characters after the last NUL are not added as a word.
        for (size_t i = newline + 1; i < content.size(); ++i) {
            if (content[i] == '\0') {
                record.argv.push_back(word);
                word.clear();
            } else {
                word += content[i];
            }
        }
        found.push_back(record);
    }
    return found;
}

void HostTree::clearRecords() const
{
    removeAll(path("records"));
    qtest::makeDirs(path("records"));
}

std::string withoutStamps(const std::string& log)
{
    // Static, so the expression is compiled once and reused by later calls.
    static const std::regex stamp("<[0-9]{2}/[0-9]{2}/[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}>");
    return std::regex_replace(log, stamp, "");
}

std::vector<std::string> HostTree::filled(const std::vector<std::string>& parameters) const
{
    std::vector<std::string> result;
    for (const std::string& p : parameters) result.push_back(fill(p, "{R}", root()));
    return result;
}

std::vector<std::string> runOnSmallDisk(const HostTree& host, const std::string& folder, const std::string& size,
                                        const std::string& prepare, const std::vector<std::string>& parameters)
{
    SmallDisk disk;
    disk.size = size;
    disk.prepare = prepare;
    return runOnSmallDisk(host, folder, disk, parameters).files;
}

SmallDiskRun runOnSmallDisk(const HostTree& host, const std::string& folder, const SmallDisk& disk,
                            const std::vector<std::string>& parameters)
{
    std::string command = "mount -t tmpfs -o size=" + disk.size + ",mode=0755 tmpfs \"$1\" && ";
    if (!disk.prepare.empty()) {
        command += disk.prepare + " && (cat /dev/zero > \"$1/filler\" 2>/dev/null; true) && ";
        if (disk.leave > 0) command += "truncate -s -" + std::to_string(disk.leave) + " \"$1/filler\" && ";
    }
    command += "disk=$1 && shift && { \"$@\" & launcher=$!; wait $launcher; echo \"pid $launcher\"; } && "
               "for f in \"$disk\"/*; do [ -e \"$f\" ] && printf '%s %s\\n' \"${f##*/}\" \"$(wc -c < \"$f\")\"; done; "
               "echo shown; cat \"$disk/$SHOW\" 2>/dev/null; true";
    std::vector<std::string> argv{fixture("mountns"), "/bin/sh", "-c", command, "sh", folder, host.binary()};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    RunOptions options;
    options.cwd = host.root();
    options.env = {"QTEST_RECORD_DIR=" + host.path("records"), "LC_ALL=C.UTF-8", "SHOW=" + disk.show};
    const RunResult result = runProcess(argv, options);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    SmallDiskRun run;
    const size_t shown = result.out.find("shown\n");
    if (shown != std::string::npos) run.shown = result.out.substr(shown + 6);
    for (const std::string& line : splitLines(result.out.substr(0, shown))) {
        if (line.rfind("pid ", 0) == 0) {
            const std::string log = "/tmp/quorvane-" + line.substr(4) + ".log";
            if (exists(log)) run.log = withoutStamps(readFile(log));
            removeAll(log);
        } else {
            run.files.push_back(line);
        }
    }
    return run;
}

} // namespace qtest
