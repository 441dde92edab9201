#pragma once

// The modes of the fault table (FaultTableTest.cpp) and of the reports of failed steps
// (FaultReportsTest.cpp): for each mode its tree, its command line, the file-system calls
// that it makes and the judgement of a run's results against the guide's guarantees.
#include "HostTree.h"

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qtest::faults {

// The catalogue of every mode's tree: the fixture module of 2011 with a DCM file, and Gerico.
std::string modesCatalogue();

// What stands at each name below the tree: "d" for a folder, "l:" and the target for a
// link, "f:" and the bytes for a file, "o" for anything else.
using Snapshot = std::map<std::string, std::string>;

// The tree below its root, without the records of the fixture programs.
Snapshot snapshot(const HostTree& host);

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

// The modes, in the table's order: Sogei, SogeiWithoutDgn, SogeiWithoutWri, Gerico,
// GericoWithoutOutcome, Update, Restore.
extern const Mode MODES[7];
inline const Mode& SOGEI = MODES[0];
inline const Mode& GERICO = MODES[3];
inline const Mode& UPDATE = MODES[5];

// The tree's files that no run may change: everything but the mode's outputs and the staging.
std::string judgeHostFiles(const Mode& mode, const Snapshot& before, const Snapshot& after);

// The launcher's captures of Java's output are its own: none may outlive it.
std::string judgeCaptures(pid_t pid);

// The name column of a report line: the title filled up with dots to 26 characters.
std::string column(const std::string& title);

} // namespace qtest::faults
