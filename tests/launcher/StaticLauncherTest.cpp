// What the launcher needs of the machine: no name service and no character-set module in
// any mode, and, linked statically (the host tree's launcher, the e2e.static run), no
// shared library either.
#include "HostTree.h"

#include <cstring>
#include <elf.h>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;

const std::string CATALOGUE = qtest::catalogue({qtest::SogeiRecord().dcm("X").temp("dgn.tmp"), qtest::gericoRecord()});

class StaticLauncher : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// Whether the executable asks for a dynamic loader (a PT_INTERP header).
bool asksForALoader(const std::string& path)
{
    const std::string image = qtest::readFile(path);
    Elf64_Ehdr header;
    if (image.size() < sizeof header) return true;
    std::memcpy(&header, image.data(), sizeof header);
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr program;
        const size_t at = header.e_phoff + static_cast<size_t>(i) * header.e_phentsize;
        if (at + sizeof program > image.size()) return true;
        std::memcpy(&program, image.data() + at, sizeof program);
        if (program.p_type == PT_INTERP) return true;
    }
    return false;
}

// No launcher opens a character-set module or asks a name service, in any mode that reads
// and writes the tree; the host tree's static one (the e2e.static run) opens no shared
// library either: it needs nothing of the machine.
TEST_F(StaticLauncher, NoNameServiceOrCharacterSetModuleAndNoLibraryWhenStatic)
{
    HostTree host;
    const bool dynamic = asksForALoader(host.binary());
    prepare(host);
    host.write("in/a.tel", "DGN:PRINT 1\n");
    host.write("st/model07.xml", "data\n");
    const std::vector<std::vector<std::string>> runs = {
        {host.path("in/a.tel"), "730", "2011", "x"},
        {host.path("st/model07.xml"), "GERICO", "2011", "x"},
        {"--UPDATE", host.path("out/upd.txt")},
        {"--RESTORE", host.path("out/r.txt")},
    };
    for (const auto& parameters : runs) {
        qtest::TempDir trace;
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/strace", "-qq", "-D", "-o", trace / "calls", "-e", "trace=%file,%network"};
        // The leak checker of a sanitizer build cannot work under a tracer, and would fail the run.
        options.env = {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1"};
        const HostTree::Run run = host.run(parameters, options);
        EXPECT_EQ(run.result.exitCode, 0) << parameters[0];
        const std::regex foreign(R"((gconv|nsswitch|/etc/(passwd|group|hosts|resolv)|\bsocket\(|connect\())");
        // A library opened, not one looked at: the runs judge the files a Java runtime maps.
        const std::regex library(R"(^(open|openat|openat2)\(.*\.so[."])");
        for (const std::string& call : qtest::splitLines(qtest::readFile(trace / "calls"))) {
            EXPECT_FALSE(std::regex_search(call, foreign)) << parameters[0] << ": " << call;
            EXPECT_FALSE(!dynamic && std::regex_search(call, library)) << parameters[0] << ": " << call;
        }
    }
}

} // namespace
