// The copy of a JAR and its info file into the staging folder: entries there that are no
// files, the order of the renames, a copy flushed before its rename, a source rewritten or
// gone during its copy, and a full disk.
#include "HostTree.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using qtest::HostTree;
using qtest::joined;

const std::string CATALOGUE = qtest::everyModeCatalogue();
const char* const COPY_FAILED =
    "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n";

class StagingCopy : public testing::Test
{
protected:
    static void prepare(const HostTree& host) { host.prepareEveryMode(CATALOGUE); }
};

// A staged copy or its info file that is a FIFO, a folder or a link to one never hangs a
// run nor passes for a staged module: the staging replaces it, or the copy fails.
TEST_F(StagingCopy, StagedFilesThatAreNotRegularFiles)
{
    struct Case
    {
        const char* what;
        const char* plant; // shell words run in tempterm/zk/2011/
        const char* entry; // the planted name there
    };
    const Case cases[] = {
        {"staged JAR as a FIFO", "mkfifo ctrl.jar", "ctrl.jar"},
        {"staged info file as a FIFO", "mkfifo ctrl.jar_info", "ctrl.jar_info"},
        {"staged JAR as a folder", "mkdir ctrl.jar", "ctrl.jar"},
        {"staged info file as a folder", "mkdir ctrl.jar_info", "ctrl.jar_info"},
        {"staged JAR as a link to a FIFO", "mkfifo ../fifo && ln -s ../fifo ctrl.jar", "ctrl.jar"},
        {"staged info file as a link to a FIFO", "mkfifo ../fifo && ln -s ../fifo ctrl.jar_info", "ctrl.jar_info"},
    };
    for (const bool restore : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (restore ? ", restore" : ", control");
            HostTree host;
            prepare(host);
            host.write("in/a.tel", "body\n");
            host.run({host.path("in/a.tel"), "730", "2011", "x"}); // stages the JARs
            qtest::removeAll(host.path("in/a.wri"));
            qtest::removeAll(host.path("tempterm/zk/2011/") + c.entry);
            qtest::RunOptions shell;
            shell.cwd = host.path("tempterm/zk/2011");
            ASSERT_EQ(qtest::runProcess({"/bin/sh", "-c", c.plant}, shell).exitCode, 0) << what;
            qtest::removeAll(host.path("bin/quorvane.dbg"));
            qtest::RunOptions options;
            options.prefix = {"/usr/bin/timeout", "-s", "KILL", "20"};
            const std::vector<std::string> parameters =
                restore ? std::vector<std::string>{"--RESTORE", host.path("out/r.txt")}
                        : std::vector<std::string>{host.path("in/a.tel"), "730", "2011", "x"};
            const HostTree::Run run = host.run(parameters, options);
            EXPECT_EQ(run.result.exitCode, 0) << what << ": the run hung or failed\n" << run.result.err;
            const std::string staged = host.path("tempterm/zk/2011/") + c.entry;
            const bool replaced = S_ISREG(qtest::statusOf(staged).st_mode);
            if (restore) {
                EXPECT_EQ(host.has("out/r.txt"), !replaced) << what;
                if (!replaced) {
                    EXPECT_EQ(host.read("out/r.txt"), "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli "
                                                      "errore durante la copia dei file!\n")
                        << what;
                }
            } else if (replaced) {
                EXPECT_TRUE(host.has("in/a.wri")) << what;
                EXPECT_FALSE(host.has("in/a.tel.log")) << what << ": " << host.read("in/a.tel.log");
            } else {
                EXPECT_EQ(host.read("in/a.tel.log"), COPY_FAILED) << what;
                EXPECT_FALSE(host.has("in/a.wri")) << what << ": Java ran over a staged entry that is no file";
            }
            if (replaced) {
                EXPECT_EQ(host.read("tempterm/zk/2011/") + c.entry, host.read("zk/2011/") + c.entry) << what;
            }
        }
    }
}

// An info file is put in place only after its JAR: a run cut between the two renames
// leaves a JAR without its new version, which the next run stages again.
TEST_F(StagingCopy, AnInfoFileIsRenamedIntoPlaceAfterItsJar)
{
    HostTree host;
    prepare(host);
    host.write("in/a.tel", "body\n");
    qtest::TempDir trace;
    qtest::RunOptions options;
    options.prefix = {"/usr/bin/strace", "-qq", "-D", "-o", trace / "calls", "-e", "trace=rename,renameat,renameat2"};
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
    ASSERT_TRUE(host.has("in/a.wri")) << run.plain;
    std::vector<std::string> targets; // the names renamed into, in order
    for (const std::string& call : qtest::splitLines(qtest::readFile(trace / "calls"))) {
        if (call.rfind("rename", 0) != 0 || !qtest::contains(call, ".part\"")) continue;
        const size_t last = call.rfind('"');
        const size_t first = call.rfind('"', last - 1);
        const std::string target = call.substr(first + 1, last - first - 1);
        targets.push_back(target.substr(target.rfind('/') + 1));
    }
    for (const std::string jar : {"ctrl.jar", "ctrllib.jar"}) {
        const auto at = [&](const std::string& name) {
            return std::find(targets.begin(), targets.end(), name) - targets.begin();
        };
        ASSERT_LT(at(jar), static_cast<long>(targets.size())) << testing::PrintToString(targets);
        ASSERT_LT(at(jar + "_info"), static_cast<long>(targets.size())) << testing::PrintToString(targets);
        EXPECT_LT(at(jar), at(jar + "_info")) << testing::PrintToString(targets);
    }
}

// 5. A staged copy reaches the disk before it is renamed into place.
TEST_F(StagingCopy, ACopyIsFlushedBeforeItsRename)
{
    HostTree host;
    prepare(host);
    host.write("in/a.tel", "body\n");
    qtest::TempDir trace;
    qtest::RunOptions options;
    options.prefix = {"/usr/bin/strace",
                      "-qq",
                      "-D",
                      "-y",
                      "-o",
                      trace / "calls",
                      "-e",
                      "trace=fsync,fdatasync,rename,renameat,renameat2"};
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"}, options);
    ASSERT_TRUE(host.has("in/a.wri")) << run.plain;
    const std::vector<std::string> calls = qtest::splitLines(qtest::readFile(trace / "calls"));
    size_t renames = 0;
    for (size_t i = 0; i < calls.size(); ++i) {
        const size_t part = calls[i].find(".part\"");
        if (calls[i].rfind("rename", 0) != 0 || part == std::string::npos) continue;
        ++renames;
        const size_t open = calls[i].find('"');
        const std::string temporary = calls[i].substr(open + 1, part + 5 - open - 1);
        bool flushed = false;
        for (size_t j = 0; j < i; ++j) {
            flushed = flushed
                      || ((calls[j].rfind("fsync(", 0) == 0 || calls[j].rfind("fdatasync(", 0) == 0)
                          && qtest::contains(calls[j], temporary.substr(temporary.rfind('/') + 1) + ">"));
        }
        EXPECT_TRUE(flushed) << calls[i];
    }
    EXPECT_EQ(renames, 4u) << "two JARs and their info files";
}

// 5. A JAR rewritten in place (shorter) while it is staged: neither version is staged, the
// run fails as a copy that failed, and the next run stages the new version whole.
TEST_F(StagingCopy, ASourceRewrittenDuringItsCopyIsNotStaged)
{
    for (const bool restore : {false, true}) {
        HostTree host;
        prepare(host);
        host.write("in/a.tel", "body\n");
        host.write("tempterm/zk/2011/big.jar", "old bytes\n");
        host.write("tempterm/zk/2011/big.jar_info", "1.0\n");
        host.write("zk/2011/big.jar", std::string(size_t{20} * 1024 * 1024, 'o'));
        host.write("zk/2011/big.jar_info", "2.0\n");
        const std::vector<std::string> parameters =
            restore ? std::vector<std::string>{"--RESTORE", host.path("out/r.txt")}
                    : std::vector<std::string>{host.path("in/a.tel"), "BIG", "2011", "x"};
        qtest::RunOptions options;
        options.cwd = host.root();
        options.env = {"LC_ALL=C.UTF-8"};
        // The first chunk of the copy is written, the second is held up: then the JAR is
        // rewritten in place, shorter.
        const qtest::HeldCall held(host.path("zk/2011/big.jar"), "copy_file_range", "delay_enter=2000000", 2);
        qtest::Child launcher(held.words(joined({host.binary()}, parameters)), options);
        ASSERT_TRUE(held.waitUntilInside()) << held.trace();
        bool halfWay = false;
        for (const std::string& part : qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 0)) {
            halfWay = halfWay || qtest::sizeOf(host.path("tempterm/zk/2011/" + part)) >= 8 * 1024 * 1024;
        }
        ASSERT_TRUE(halfWay);
        {
            std::ofstream rewrite(host.path("zk/2011/big.jar"), std::ios::binary | std::ios::trunc);
            rewrite << std::string(size_t{10} * 1024 * 1024, 'n');
        }
        const qtest::RunResult result = launcher.wait();
        qtest::removeAll("/tmp/quorvane-" + std::to_string(result.pid) + ".log");
        const std::string what = restore ? "restore" : "control";
        if (restore) {
            EXPECT_EQ(
                host.read("out/r.txt"),
                "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n")
                << what;
        } else {
            EXPECT_EQ(host.read("in/a.tel.log"), COPY_FAILED) << what;
            EXPECT_EQ(host.read("tempterm/zk/2011/big.jar_info"), "1.0\n") << what;
        }
        EXPECT_EQ(host.read("tempterm/zk/2011/big.jar"), "old bytes\n") << what << ": a mix of two versions staged";
        EXPECT_TRUE(qtest::waitForNames(host.path("tempterm/zk/2011"), ".quorvane-", 0).empty()) << what;

        host.write("in/a.tel", "body\n");
        const HostTree::Run again = host.run(parameters);
        EXPECT_TRUE(host.read("tempterm/zk/2011/big.jar") == std::string(size_t{10} * 1024 * 1024, 'n'))
            << what << ": the next run did not stage the new version\n"
            << again.plain;
        EXPECT_EQ(host.read("tempterm/zk/2011/big.jar_info"), "2.0\n") << what;
    }
}

TEST_F(StagingCopy, JarGoneAtCopyTime)
{
    HostTree host;
    host.prepareControlAndGerico();
    // The info file is there, the JAR itself is not: the copy of the JAR fails, and no
    // partial file is left, nor a staged info file that would name a JAR not staged.
    qtest::removeAll(host.path("zk/2011/ctrllib.jar"));
    host.write("in/a.tel", "body\n");
    const HostTree::Run run = host.run({host.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n");
    EXPECT_TRUE(qtest::contains(run.plain, "Impossibile copiare il file '" + host.workPath()
                                               + "zk/2011/ctrllib.jar' sul file '" + host.workPath()
                                               + "tempterm/zk/2011/ctrllib.jar'!\n"));
    EXPECT_EQ(qtest::listDir(host.path("tempterm/zk/2011")), (std::vector<std::string>{"ctrl.jar", "ctrl.jar_info"}));
}

TEST_F(StagingCopy, FullDiskDuringStaging)
{
    HostTree host;
    host.prepareControlAndGerico();
    QTEST_NEEDS_ROOT("a small disk is mounted in a private mount namespace");
    host.write("zk/2011/big.jar", std::string(2 * 1024 * 1024, 'j'));
    host.write("zk/2011/big.jar_info", "1.0\n");
    host.write("in/a.tel", "body\n");
    host.makeDirs("tempterm/zk/2011");
    const std::vector<std::string> left = qtest::runOnSmallDisk(host, host.path("tempterm/zk/2011"), "512k", "",
                                                                {host.path("in/a.tel"), "BIG", "2011", "x"});
    EXPECT_EQ(host.read("in/a.tel.log"),
              "ATTENZIONE\nErrore durante la copia dei JAR nella cartella di lavoro dei controlli!\n\n");
    EXPECT_FALSE(host.has("in/a.wri"));
    EXPECT_EQ(left, std::vector<std::string>{}) << "no half JAR, no temporary copy, no info file ahead of its JAR";

    // The restore reports the same failure, and leaves no half JAR either.
    const std::vector<std::string> restored =
        qtest::runOnSmallDisk(host, host.path("tempterm/zk/2011"), "512k", "", {"--RESTORE", host.path("restore.txt")});
    EXPECT_EQ(host.read("restore.txt"),
              "ATTENZIONE\nImpossibile eseguire il RIPRISTINO dei controlli errore durante la copia dei file!\n");
    for (const std::string& file : restored) {
        EXPECT_NE(file.rfind("big.jar ", 0), 0u) << "a half JAR: " << file;
        EXPECT_EQ(file.find(".tmp-"), std::string::npos) << "a temporary copy: " << file;
    }
}

} // namespace
