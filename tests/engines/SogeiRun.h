#pragma once

// What the tests of Sogei runs share (SogeiRunTest.cpp, SogeiRunFolderTest.cpp): a host tree
// with the test control module installed for 2011 and Java "17", its catalogue, and the
// inputs and run folders of its runs.
#include "HostTree.h"

#include <gtest/gtest.h>
#include <string>

namespace sogeirun {

using qtest::HostTree;

// The module with arguments, a DCM file and two temporary files, its JARs named with the
// "%vob%\" placeholder; and the 770 module with one temporary file.
inline const std::string CATALOGUE =
    qtest::catalogue({qtest::SogeiRecord()
                          .classPath("%vob%\\ctrl.jar;%vob%\\ctrllib.jar")
                          .args("-mode full")
                          .dcm("X")
                          .temp("dgn.tmp;wri.tmp"),
                      qtest::SogeiRecord().code("770").title("Modello 770").temp("dgn.tmp")});

class Tree : public testing::Test
{
protected:
    void SetUp() override { host.prepare(CATALOGUE); }

    // The input `name` in in/, holding `content`: its path.
    std::string telematic(const std::string& name, const std::string& content)
    {
        host.write("in/" + name, content);
        return host.path("in/" + name);
    }

    // The run folder of the run, tempterm/zk/2011/{pid}/.
    std::string runFolder(const HostTree::Run& run) const
    {
        return host.workPath() + "tempterm/zk/2011/" + std::to_string(run.result.pid) + "/";
    }

    HostTree host;
};

} // namespace sogeirun
