/*
 * Tests Expected, a result that holds either a value or an error, with a text error by default and
 * a void form that can carry an error struct. The checks show that error() on a success yields a
 * default-constructed error, so callers may read fields such as code without testing first.
 */
#include "common/expected.h"

#include <gtest/gtest.h>
#include <string>

namespace kmx
{
namespace
{

Expected<std::string> name(bool good)
{
    // Failure marks the text as an error, which is needed because the value type is a string too.
    if (!good)
        return Failure{"no name"}; // a text error, not a text value
    return std::string("KMX");
}

enum class Fault { None, Io, WrongHeader };
struct OpenError {
    Fault code = Fault::None;
    std::string message;
    int catalogue = -1;
    bool operator==(const OpenError&) const = default;
};

Expected<void, OpenError> open(int how)
{
    if (how == 1)
        return Failure{OpenError{Fault::Io, "disk gone"}};
    // failure() builds the error in place; the fields follow OpenError's order: code, message,
    // catalogue.
    if (how == 2)
        return Expected<void, OpenError>::failure({Fault::WrongHeader, {}, 47});
    return {};
}

TEST(ExpectedTest, AValueOrItsErrorWithTextAsBoth)
{
    const auto good = name(true);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, "KMX");
    // On a value, error() gives an empty text.
    EXPECT_EQ(good.error(), "");
    const auto bad = name(false);
    EXPECT_FALSE(bad);
    EXPECT_EQ(bad.error(), "no name");
}

TEST(ExpectedTest, VoidResultsCarryACodeCallersBranchOn)
{
    EXPECT_TRUE(open(0));
    EXPECT_EQ(open(0).error().code, Fault::None);
    EXPECT_EQ(open(1).error(), (OpenError{Fault::Io, "disk gone"}));
    EXPECT_FALSE(open(2));
    EXPECT_EQ(open(2).error().catalogue, 47);
    const Expected<void> text = Failure{std::string("why")};
    EXPECT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "why");
}

} // namespace
} // namespace kmx
