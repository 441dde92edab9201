/*
 * Checks that a CResult holds either a value or a failure: ok() tells which, and asking for the
 * other one throws std::logic_error. The same rule is tried on CResult<void>, next to the choice
 * of a failure's words and a value that cannot be copied.
 */
#include "base/CResult.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

// A result is looked at through ok(), never through a truth value of its own.
static_assert(!std::is_convertible_v<CResult<int>, bool>);
// is_constructible also covers an explicit conversion, so even "if (result)" does not compile.
static_assert(!std::is_constructible_v<bool, CResult<int>>);
static_assert(!std::is_constructible_v<bool, CResult<void>>);

CResult<std::string> yearOf(bool found)
{
    if (!found) return CResultFailure{2, ""};
    return std::string("2011");
}

TEST(CResult, GivesTheValueOrTheFailureAndNeverTheOther)
{
    const CResult<std::string> found = yearOf(true);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(found.value(), "2011");
    EXPECT_THROW((void)found.failure(), std::logic_error) << "a success has no failure";

    const CResult<std::string> missing = yearOf(false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().error, 2);
    EXPECT_THROW((void)missing.value(), std::logic_error) << "a failure has no value, not even an empty one";

    const CResult<void> done;
    EXPECT_TRUE(done.ok());
    EXPECT_THROW((void)done.failure(), std::logic_error);
    // Error 0 with a text is still a failure: the number does not decide ok().
    const CResult<void> refused = CResult<void>::failed(0, "ATTENZIONE\nrefused");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure().error, 0);
    EXPECT_EQ(refused.failure().text, "ATTENZIONE\nrefused");
}

TEST(CResult, AFailureWithoutWordsOfItsOwnTakesTheCallers)
{
    EXPECT_EQ(CResultFailure({13, ""}).reportOr("ATTENZIONE\nmine"), "ATTENZIONE\nmine");
    EXPECT_EQ(CResultFailure({0, "ATTENZIONE\nits own"}).reportOr("ATTENZIONE\nmine"), "ATTENZIONE\nits own");
}

TEST(CResult, CarriesAValueThatCanOnlyBeMoved)
{
    CResult<std::unique_ptr<int>> made(std::make_unique<int>(7));
    ASSERT_TRUE(made.ok());
    // value() on an rvalue lets the pointer be moved out; a unique_ptr could not be copied.
    const std::unique_ptr<int> taken = std::move(made).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 7);
}

} // namespace
