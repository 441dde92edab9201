// The fault table: for each mode, every file-system call of the launcher is failed in turn
// (strace -D, the launcher alone, EIO at its N-th occurrence for every N), and after each
// run the invariants of the guide's guarantees are checked: the input and every host file
// unchanged, no result that rests on a file of an earlier run, and nothing of the run left
// but what the guide lists.
#include "FaultModes.h"
#include "HostTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

namespace {

using qtest::HostTree;
using namespace qtest::faults;

// How often the launcher makes each call in a run without faults, from strace's own lines.
std::map<std::string, int> callCounts(const std::string& trace)
{
    std::map<std::string, int> counts;
    const std::regex call("^([a-z0-9_]+)\\(");
    for (const std::string& line : qtest::splitLines(qtest::readFile(trace))) {
        std::smatch match;
        if (std::regex_search(line, match, call)) ++counts[match[1]];
    }
    return counts;
}

// The file-system calls that the table knows of: a run without faults that makes one that
// its mode does not list fails, so that a new call gets its row.
const char* const CALLS = "openat,newfstatat,statx,fstat,lstat,stat,read,write,pread64,pwrite64,readv,writev,lseek,"
                          "close,fcntl,ftruncate,fsync,fdatasync,unlink,unlinkat,rename,renameat,renameat2,mkdir,"
                          "mkdirat,rmdir,chdir,fchdir,getdents64,readlink,readlinkat,faccessat,faccessat2,access,"
                          "statfs,fstatfs,linkat,symlink,symlinkat,chmod,fchmod,fchmodat,chown,fchown,fchownat,"
                          "utimensat,copy_file_range,sendfile,splice,truncate,creat,open,mknod,mknodat,flock";

std::vector<std::string> words(const std::string& list)
{
    std::vector<std::string> all;
    std::stringstream in(list);
    for (std::string word; std::getline(in, word, ',');) all.push_back(word);
    return all;
}

struct Row
{
    const Mode* mode;
    std::string call;
    // The occurrences failed in turn: every one, or at most this many spread over all of them.
    int most;
};

// The row as the test's name gives it (the default print would show its bytes).
void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.mode->name << " " << row.call;
}

std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return std::string(info.param.mode->name) + "_" + info.param.call;
}

class FaultTable : public testing::TestWithParam<Row>
{
};

TEST_P(FaultTable, EveryFailureKeepsTheInvariants)
{
    const Row& row = GetParam();
    const Mode& mode = *row.mode;
    // The occurrences are counted in a run without faults, traced in the same way.
    int count = 0;
    {
        HostTree host;
        mode.prepare(host);
        const Snapshot before = snapshot(host);
        qtest::TempDir trace;
        qtest::RunOptions options;
        options.prefix = {"/usr/bin/strace", "-D", "-qq", "-o", trace / "calls", "-e", std::string("trace=") + CALLS};
        options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        const HostTree::Run run = host.run(mode.parameters(host), options);
        std::map<std::string, int> counts = callCounts(trace / "calls");
        count = counts[row.call];
        const std::vector<std::string> listed = words(mode.calls);
        for (const auto& [call, times] : counts) {
            EXPECT_TRUE(times == 0 || std::find(listed.begin(), listed.end(), call) != listed.end())
                << mode.name << " makes " << call << ", which the table does not fail: add it to the mode's calls";
        }
        const Snapshot after = snapshot(host);
        EXPECT_EQ(judgeHostFiles(mode, before, after) + mode.judge(host, before, after), "")
            << mode.name << " without faults\n"
            << run.plain;
    }
    // A launcher built another way (static, say) may not make every call of the list.
    if (count == 0) return;
    std::vector<int> occurrences;
    const int step = row.most > 0 && count > row.most ? (count + row.most - 1) / row.most : 1;
    for (int n = 1; n <= count; n += step) occurrences.push_back(n);
    if (occurrences.back() != count) occurrences.push_back(count);
    for (const int n : occurrences) {
        HostTree host;
        mode.prepare(host);
        const Snapshot before = snapshot(host);
        qtest::RunOptions options;
        options.prefix = qtest::underStrace({row.call + ":error=EIO:when=" + std::to_string(n)});
        // The sanitizers' leak checker cannot work under a tracer; the exit status must tell.
        options.env.push_back("ASAN_OPTIONS=detect_leaks=0");
        const HostTree::Run run = host.run(mode.parameters(host), options);
        const Snapshot after = snapshot(host);
        // The launcher always ends with 0: another status is a program that never started (the
        // loader failed), and a start-up failure on standard error one that ran no mode; neither
        // decided anything about the mode's files.
        const bool started = run.result.exitCode == 0 && run.result.err.rfind("Errore : ", 0) != 0;
        const std::string found = judgeHostFiles(mode, before, after) + (started ? mode.judge(host, before, after) : "")
                                  + judgeCaptures(run.result.pid);
        EXPECT_EQ(found, "") << mode.name << ": " << row.call << " #" << n << " of " << count
                             << " fails with EIO; exit status " << run.result.exitCode << ", signal "
                             << run.result.signal << "\n"
                             << run.result.err << run.plain;
    }
}

std::vector<Row> rows(bool full)
{
    // The short form fails the calls behind every decision on presence (status reads and
    // removals) and the opens, at a few occurrences spread over the run.
    std::vector<Row> all;
    for (const Mode& mode : MODES) {
        for (const std::string& call : full ? words(mode.calls) : words("newfstatat,unlink,openat")) {
            all.push_back({&mode, call, full ? 0 : 6});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Short, FaultTable, testing::ValuesIn(rows(false)), rowName);
// The whole table: every call, every occurrence (CTest label "faults").
INSTANTIATE_TEST_SUITE_P(Full, FaultTable, testing::ValuesIn(rows(true)), rowName);

} // namespace
