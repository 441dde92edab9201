// In-process benchmarks of the staging and catalogue code, beside the standard tools
// (cp, wc -l) doing the same amount of work.
#include "base/CDataFile.h"
#include "base/CEventLog.h"
#include "catalogue/CCatalogoControlli.h"
#include "staging/CJarStaging.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

// Times JAR staging and catalogue lookups from inside the process, next to external commands that
// handle the same files. The helpers build their input under one temporary folder, and the big
// JARs and the catalogues are kept there, so repeated calls of a benchmark function reuse them.
// Each benchmark prepares its files before its timed loop and then reports bytes or records
// handled, which makes the in-process and command figures comparable. Asking for the folder also
// silences the global log, so this must happen before the measured code runs, as it does in each
// benchmark here.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// The benchmarks' files, removed with everything in them when the program ends.
struct BenchFolder
{
    BenchFolder()
    {
        // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorvane-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        path = pattern;
        fileLog.DisableOutput();
    }
    ~BenchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string path;
};

const std::string& benchFolder()
{
    // Built on the first call and destroyed at normal exit; an abort skips the destructor and
    // leaves the folder behind.
    static const BenchFolder folder;
    return folder.path;
}

void writeFile(const std::string& path, const std::string& content)
{
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream closes at the end of this statement, so the content has left its buffer
    // before the caller goes on.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A file of `megabytes` MB with varied content, made once.
std::string bigFile(int megabytes)
{
    const std::string path = benchFolder() + "/zk/2011/big" + std::to_string(megabytes) + ".jar";
    if (!fs::exists(path)) {
        std::string chunk(1 << 20, '\0');
        // Multiplying the index scatters the values, and the cast keeps the low eight bits: index
        // 1 gives 2654435761 >> 13 = 324027, hence byte 187. The same chunk is repeated for each
        // megabyte.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 2654435761u) >> 13);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < megabytes; ++i) out << chunk;
        writeFile(path + "_info", "2.0\n");
    }
    return path;
}

// Takes the words by value because argv needs writable pointers into them; they must stay
// unchanged until the spawn. The program is searched for in PATH and its standard output is
// discarded.
void spawnAndWait(std::vector<std::string> words)
{
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
}

int megabytesArg()
{
    const char* quick = std::getenv("QUORVANE_BENCH_QUICK");
    // Only the first character counts: "1" and "10" both choose 16, while "0" or an unset variable
    // gives 200.
    return quick != nullptr && *quick == '1' ? 16 : 200;
}

void BM_StagingOlderJar(benchmark::State& state)
{
    const int megabytes = megabytesArg();
    const std::string source = bigFile(megabytes);
    const std::string target = benchFolder() + "/tempterm/zk/2011/big.jar";
    fs::create_directories(fs::path(target).parent_path());
    const CJarStaging staging{EFolder(), EFolder(), EFolder()};
    for (auto _ : state) {
        state.PauseTiming();
        // Rewritten before each copy with the clock paused, so every iteration meets version 1.0
        // staged against 2.0 at the source.
        writeFile(target + "_info", "1.0\n"); // the staged copy is older again
        state.ResumeTiming();
        if (!staging.copyJar(EFile(source), EFile(target), false).ok()) state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * megabytes * (1 << 20));
}
BENCHMARK(BM_StagingOlderJar)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpOfTheSameFile(benchmark::State& state)
{
    const int megabytes = megabytesArg();
    const std::string source = bigFile(megabytes);
    const std::string target = benchFolder() + "/tempterm/zk/2011/cp.jar";
    // The staging flushes its copy to disk before the rename; cp is given the same end.
    for (auto _ : state) {
        spawnAndWait({"cp", source, target});
        spawnAndWait({"sync", target});
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * megabytes * (1 << 20));
}
// Wall time is needed here, since the work is done in child processes and this thread's CPU time
// would hardly show it.
BENCHMARK(BM_CpOfTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StagingAllCurrent(benchmark::State& state)
{
    const std::string master = benchFolder() + "/zk/2012/";
    const std::string staging = benchFolder() + "/tempterm/zk/2012/";
    for (const char* jar : {"a.jar", "b.jar"}) {
        writeFile(master + jar, std::string(100000, 'x'));
        writeFile(master + jar + "_info", "1.0\n");
        writeFile(staging + jar, std::string(100000, 'x'));
        writeFile(staging + jar + "_info", "1.0\n");
    }
    struct stat before;
    // Taken after the set-up writes and before the loop. A copy put in place by a rename would
    // give a.jar a new inode, which the comparison after the loop detects.
    stat((staging + "a.jar").c_str(), &before);
    const CJarStaging jars{EFolder(), EFolder(master), EFolder(staging)};
    for (auto _ : state) {
        if (!jars.stageClassPath({"a.jar", "b.jar"}).ok()) state.SkipWithError("staging failed");
    }
    struct stat after;
    stat((staging + "a.jar").c_str(), &after);
    if (after.st_ino != before.st_ino) state.SkipWithError("a current JAR was copied");
}
BENCHMARK(BM_StagingAllCurrent)->Unit(benchmark::kMicrosecond);

// A catalogue of `records` lines; the record looked up is the last one.
std::string catalogueOf(int records)
{
    const std::string base = benchFolder() + "/cat" + std::to_string(records) + "/";
    const std::string path = base + "zk/controlli.txt";
    if (!fs::exists(path)) {
        fs::create_directories(base + "zk");
        std::ofstream out(path);
        out << "CODICE|ANNO|TITOLO|DGN|WRI|CLASSPATH|ARGS|TIPO|JAVA|DCM|TEMP|\n";
        // One record fewer than asked, because LAST completes the count: 10000 gives C0 to C9998
        // plus LAST, below a header line that is not counted. The years cycle from 2000 to 2019.
        for (int i = 0; i < records - 1; ++i) {
            out << "C" << i << "|" << 2000 + i % 20 << "|Controllo " << i
                << "|it.sogei.Dgn|it.sogei.Wri|%vob%\\a.jar;%vob%\\b.jar|-x|INTERNI|1.6.0_20|X|t1;t2|\n";
        }
        out << "LAST|2011|Ultimo|it.sogei.Dgn|it.sogei.Wri|a.jar||INTERNI|17|||\n";
    }
    return base;
}

void BM_FindControlli(benchmark::State& state)
{
    const CCatalogoControlli catalogue(EFolder(catalogueOf(static_cast<int>(state.range(0)))));
    for (auto _ : state) {
        if (!catalogue.findControlli(CCatalogoControlli::CONTROL_INTERNI, "LAST", "2011").ok())
            state.SkipWithError("not found");
    }
    // Counts records and not lookups, so 50 iterations over 10000 records report 500000 items, the
    // same unit as the line count of wc.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindControlli)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FindMaxYear(benchmark::State& state)
{
    const CCatalogoControlli catalogue(EFolder(catalogueOf(static_cast<int>(state.range(0)))));
    // The result is otherwise unused; DoNotOptimize keeps the compiler from dropping the work that
    // produces it.
    for (auto _ : state) benchmark::DoNotOptimize(catalogue.findMaxYear(CCatalogoControlli::CONTROL_INTERNI, "", ""));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindMaxYear)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WcL(benchmark::State& state)
{
    const std::string path = catalogueOf(static_cast<int>(state.range(0))) + "zk/controlli.txt";
    for (auto _ : state) spawnAndWait({"wc", "-l", path});
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WcL)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
