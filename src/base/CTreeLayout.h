#pragma once

#include "EFile.h"
#include "EFolder.h"
#include "XString.h"

#include <string>

// Every place of the host's tree, named from its working path (the launcher's folder
// followed by "/../"). Modes and the check ask this type; no other code spells a place.
class CTreeLayout
{
public:
    explicit CTreeLayout(EFolder workPath);
    // The working path of the launcher at `executable`: its folder followed by "/../".
    static EFolder workPathOf(const EFile& executable);

    const EFolder& workPath() const { return workPath_; }

    // The catalogue of control modules and the online catalogue of the update.
    EFile catalogue() const;
    EFile onlineCatalogue() const;
    // The master folder of one year's JARs and "_info" files, as the host installs them.
    EFolder masterFolder(const std::string& year) const;
    // The folder that holds every staging folder, and the one of a year.
    EFolder temptermFolder() const;
    EFolder stagingFolder(const std::string& year) const;
    // The staging area: the folder of the staging folders, where the runs also take turns.
    EFolder stagingArea() const;
    // The files of the launcher's own in the staging area by whose locks the runs that share
    // files take turns: those on the input of device `device` and inode `inode`, and the updates.
    EFile inputTurn(unsigned long long device, unsigned long long inode) const;
    EFile updateTurn() const;
    // The folder one run works in, named by its process id, inside the year's staging folder.
    EFolder runFolder(const std::string& year, const std::string& pid) const;
    // The Java runtime of a version named by the catalogue.
    EFile javaRuntime(const std::string& version) const;
    // The Gerico installation of a year; `as` for the "as" variant.
    EFolder gericoFolder(const std::string& year, bool as) const;
    // The host's carrier script that the update runs.
    EFile carrier() const;

    // The same places relative to the working path, as a report names them.
    static constexpr const char* CATALOGUE = "zk/controlli.txt";
    static constexpr const char* ONLINE_CATALOGUE = "zk/controlli_online.txt";
    static constexpr const char* MASTER_ROOT = "zk/";
    static constexpr const char* TEMPTERM = "tempterm/";
    static constexpr const char* STAGING_ROOT = "tempterm/zk/";
    static constexpr const char* JAVA_ROOT = "java/linux/";
    static constexpr const char* JAVA_EXECUTABLE = "/bin/java";
    static constexpr const char* GERICO_ROOT = "gerico/";
    static constexpr const char* CARRIER = "ozl/carrier-hat.sh";

    // The marker beside the executable that switches the debug log on.
    static EFile debugMarker(const EFile& executable);

private:
    EFolder workPath_;
};
