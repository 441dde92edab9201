#include "base/EProcess.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// The id names the debug log and the run folder: decimal, no sign, no padding.
TEST(EProcess, IdIsTheDecimalTextOfTheRunningProcess)
{
    EXPECT_EQ(EProcess(), std::to_string(getpid()));
}

} // namespace
