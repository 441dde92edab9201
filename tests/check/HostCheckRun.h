// What the end-to-end tests of `quorvane --check` share: a healthy host tree, a snapshot of
// a tree, and one run of the check with its lines.
#pragma once

#include "Catalogue.h"
#include "HostTree.h"

#include <string>
#include <vector>

namespace hostcheck {

// The fixture module of 2011 as the check's trees have it: its class path in the host's
// own form ("%vob%\\"), with arguments, a DCM file and a temporary file.
qtest::SogeiRecord checkRecord();
// The catalogue of a healthy tree: that module and Gerico.
extern const std::string CATALOGUE;

// A tree that would work: every finding is ok.
void healthy(const qtest::HostTree& host);

// Every entry of the tree with its mode, size and modification time (of folders too: a
// folder's time changes when a file is made or removed in it), and a digest of every file.
std::string snapshot(const std::string& root);

struct Check
{
    qtest::RunResult result;
    std::vector<std::string> lines;
};

Check check(const qtest::HostTree& host, const std::vector<std::string>& extra = {}, qtest::RunOptions options = {});

// The line whose verdict and check are these, or "".
std::string findingLine(const Check& c, const std::string& verdict, const std::string& what);

} // namespace hostcheck
