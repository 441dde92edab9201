// Where the launcher's argv[0] says its executable is, apart from the file system: the
// forms a host may start it with.
#include "launcher/COwnExecutable.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Runs one table of argument lists through COwnExecutable::locate with a fixed start folder and a
// PATH built from a temporary tree, then makes one call without PATH.
TEST(COwnExecutable, TheExecutableThatArgvZeroNames)
{
    qtest::TempDir dir;
    qtest::writeFile(dir / "bin/quorvane", "");
    ASSERT_EQ(chmod((dir / "bin/quorvane").c_str(), 0755), 0);
    // No chmod here, unlike for bin/quorvane: this copy is there to be passed over.
    qtest::writeFile(dir / "plain/quorvane", "");
    // The order matters: plain comes before bin, so a search that took the first file of that name
    // would return the wrong one. The missing folder and the empty entry have to be got past
    // first.
    const std::string path = "/nonexistent::" + dir / "plain" + ":" + dir / "bin";
    struct Case
    {
        const char* what;
        // A quoted path arrives split at its blank: "/opt/my and app/x" are joined again to
        // /opt/my app/x, and y stays out.
        std::vector<std::string> arguments;
        std::string expected;
    };
    const Case cases[] = {
        {"an absolute path", {"/opt/h/bin/quorvane", "a"}, "/opt/h/bin/quorvane"},
        {"a relative path, made absolute", {"bin/quorvane"}, "/start/bin/quorvane"},
        {"a quoted path with a blank", {"\"/opt/my", "app/x\"", "y"}, "/opt/my app/x"},
        {"a path in single quotes", {"'/opt/my", "app/x'", "y"}, "/opt/my app/x"},
        {"an unclosed quote: the rest of the command line", {"\"/opt/my", "app/x"}, "/opt/my app/x"},
        {"an unquoted blank ends nothing", {"/opt/my app/x", "y"}, "/opt/my app/x"},
        {"a bare name, through PATH, an executable file only", {"quorvane"}, dir / "bin/quorvane"},
        {"a bare name that PATH does not have", {"quorvane-none"}, ""},
        {"no argv[0] at all", {}, ""},
        {"an empty argv[0]", {""}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(COwnExecutable::locate(c.arguments, "/start", path.c_str()), c.expected) << c.what;
    }
    // Relies on the machine having /bin/sh.
    EXPECT_EQ(COwnExecutable::locate({"sh"}, "/start", nullptr), "/bin/sh") << "without PATH, a shell's default";
}

} // namespace
