// The trees of the generated runs of `quorvane --check`: a sound host tree, changed by one
// to three mutations drawn from a table by a seeded generator.
#pragma once

#include "HostTree.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace differential {

// The user of the runs, and a second user who owns what a mutation gives away.
constexpr uid_t RUNNER = 65534;
constexpr uid_t OTHER = 40001;

// What the mutations change, then written out: the catalogue as lines and its form.
struct Tree
{
    Tree(); // a sound tree's records

    std::vector<std::string> sogei;
    std::vector<std::string> gerico;
    bool header = true;
    bool headerTwice = false;
    bool crlf = false;
    std::string encoding;             // "", "utf16le", "utf16be", "utf8bom"
    int damagedRecord = 0;            // 0 none, 1 the Sogei record, 2 the Gerico record: cut to three fields
    bool duplicate = false;           // the Sogei record again, after itself
    bool tooLong = false;             // a line of 5000 characters before the records
    std::vector<std::string> present; // entries a sound tree has not yet, to be made
    std::vector<std::function<void(const qtest::HostTree&)>> after; // entry changes, once the catalogue is written
    std::vector<std::string> givenAway;                             // entries of the second user
    std::string folder;                                             // the tree's own folder name, "" for any
    std::vector<std::string> env;                                   // the locale of the check and the runs
};

// The seed's tree: the mutations applied, and what they were.
std::vector<std::string> generate(unsigned seed, Tree& tree);
// Writes the tree out, owned by the user of the runs but for what a mutation gave away.
void build(const qtest::HostTree& h, const Tree& tree);
// Every entry of the tree with its mode, owner, size and time, and a digest of every file.
std::string snapshot(const std::string& root);

} // namespace differential
