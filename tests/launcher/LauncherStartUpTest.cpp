// Where the launcher finds itself, and the tree it works in, however it is called.
#include "HostTree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using qtest::HostTree;

const std::string STARTUP_CATALOGUE = qtest::catalogue({qtest::SogeiRecord()});

TEST(LauncherStartUp, TheLauncherFindsItselfWhereverItIsInstalled)
{
    struct Case
    {
        const char* what;
        std::string folder; // the host tree's folder name
        std::vector<std::string> env;
        std::string argv0;       // "{R}" is the host root, "" the launcher's full path
        std::string cwd;         // "" is the host root, "{P}" the folder above it
        bool javaInUtf8 = false; // Java itself cannot open non-ASCII paths in the C locale
    };
    const std::string longName(200, 'l');
    const Case cases[] = {
        {"a blank in the install folder", "my host", {}, "", ""},
        {"an accented install folder in the C locale", "citt\xc3\xa0", {"LC_ALL=C"}, "", "", true},
        {"COLUMNS=80 and a long install path", longName, {"COLUMNS=80"}, "", ""},
        {"a relative start", "host", {}, "host/bin/quorvane", "{P}"},
        {"a relative start from the tree", "host", {}, "./bin/quorvane", ""},
        {"found through PATH", "host", {"PATH=/nonexistent::{R}/bin:/usr/bin:/bin"}, "quorvane", "{P}"},
    };
    for (const Case& c : cases) {
        HostTree host(c.folder);
        host.prepare(STARTUP_CATALOGUE);
        host.write("in/a.tel", "body\n");
        if (c.javaInUtf8) {
            qtest::removeAll(host.path("java/linux/17/bin/java"));
            host.write("java/linux/17/bin/java",
                       "#!/bin/sh\nLC_ALL=C.UTF-8 exec '" + qtest::javaExecutable() + "' \"$@\"\n");
            chmod(host.path("java/linux/17/bin/java").c_str(), 0755);
        }
        const std::string parent = host.ownFolderAbove();
        qtest::RunOptions options;
        for (const std::string& e : c.env) options.env.push_back(qtest::fill(e, "{R}", host.root()));
        options.cwd = c.cwd.empty() ? host.root() : parent;
        const std::string argv0 = c.argv0.empty() ? host.binary() : c.argv0;
        const HostTree::Run run = host.runAs(argv0, {host.path("in/a.tel"), "730", "2011", "x"}, options);
        EXPECT_TRUE(host.has("in/a.wri")) << c.what << "\n" << run.plain << run.result.out;
        EXPECT_TRUE(qtest::contains(run.plain, "rel. " + std::string(QTEST_VERSION) + "\n")) << c.what << "\n"
                                                                                             << run.plain;
    }
}

// argv[0] counts from its first character that is not a blank; the whole text only when
// that names no file.
TEST(LauncherStartUp, LeadingBlanksOfTheProgramPath)
{
    struct Case
    {
        const char* what;
        std::string folder; // the host tree's folder name
        std::string argv0;  // "{R}" is the host root
        bool fromParent;    // started in the folder above the tree, else in the tree
    };
    const Case cases[] = {
        {"an absolute path after blanks", "host", "   {R}/bin/quorvane", false},
        {"a relative path after blanks", "host", "  ./bin/quorvane", false},
        {"a bare name after blanks, through PATH", "host", " quorvane", false},
        {"a folder whose name begins with blanks", "  host", "  host/bin/quorvane", true},
    };
    for (const Case& c : cases) {
        HostTree host(c.folder);
        host.prepare(STARTUP_CATALOGUE);
        host.write("in/a.tel", "body\n");
        const std::string parent = host.ownFolderAbove();
        qtest::RunOptions options;
        options.cwd = c.fromParent ? parent : host.root();
        options.env.push_back("PATH=" + host.path("bin") + ":/usr/bin:/bin");
        const HostTree::Run run =
            host.runAs(qtest::fill(c.argv0, "{R}", host.root()), {host.path("in/a.tel"), "730", "2011", "x"}, options);
        EXPECT_EQ(run.result.err, "") << c.what;
        EXPECT_TRUE(host.has("in/a.wri")) << c.what << "\n" << run.plain;
    }
}

TEST(LauncherStartUp, ALinkToTheLauncherNamesTheTreeItIsIn)
{
    HostTree installed;
    HostTree linked;
    linked.prepare(STARTUP_CATALOGUE);
    linked.write("in/a.tel", "body\n");
    qtest::removeAll(linked.binary());
    ASSERT_EQ(symlink(installed.binary().c_str(), linked.binary().c_str()), 0);
    const HostTree::Run run = linked.run({linked.path("in/a.tel"), "730", "2011", "x"});
    EXPECT_TRUE(linked.has("in/a.wri")) << run.plain;
    EXPECT_TRUE(qtest::contains(run.plain, "Path di lavoro : " + linked.workPath() + "\n"));
}

} // namespace
