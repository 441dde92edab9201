#include "base/sys/CTerminal.h"

#include "TestSupport.h"

#include "base/sys/Fd.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Only a terminal is one: the two ends of a pseudo-terminal are, a pipe, a file and
// /dev/null are not, nor a descriptor that is not open.
TEST(CTerminal, OnlyATerminalIsOne)
{
    const Fd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(master) << "no pseudo-terminal";
    ASSERT_EQ(grantpt(master.get()), 0);
    ASSERT_EQ(unlockpt(master.get()), 0);
    const char* name = ptsname(master.get());
    ASSERT_NE(name, nullptr);
    const Fd slave(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(slave);
    EXPECT_TRUE(CTerminal::isTerminal(slave.get()));
    EXPECT_TRUE(CTerminal::isTerminal(master.get()));

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Fd reading(ends[0]);
    const Fd writing(ends[1]);
    EXPECT_FALSE(CTerminal::isTerminal(reading.get()));
    EXPECT_FALSE(CTerminal::isTerminal(writing.get()));
    qtest::TempDir dir;
    qtest::writeFile(dir / "file", "x");
    const Fd file(open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(CTerminal::isTerminal(file.get()));
    const Fd null(open("/dev/null", O_RDWR | O_CLOEXEC));
    EXPECT_FALSE(CTerminal::isTerminal(null.get()));
    EXPECT_FALSE(CTerminal::isTerminal(-1));
}

} // namespace
