// The sample tables, filled from the range as the program fills them.

#include <gtest/gtest.h>

#include <cmath>

#include "plot/stages.h"
#include "plot/state.h"

namespace {

class Samples : public testing::Test {
  protected:
    void Compute(Extended from, Extended to)
    {
        XFrom = Store(from);
        XTo = Store(to);
        ComputeSamples();
    }

    static Extended Sin(int i) { return Widen(SinTable.At(i)); }
    static Extended Cos(int i) { return Widen(CosTable.At(i)); }
};

TEST_F(Samples, ZeroTo360IsOneFullPeriod)
{
    Compute(0, 360);
    // Sample 1 is one step past XFrom (the sine of 0.72 degrees), not at it;
    // samples 125, 250 and 500 fall on 90, 180 and 360 degrees.
    EXPECT_NEAR(ToDouble(Sin(1)), 0.0125660, 1e-6);
    EXPECT_EQ(Sin(125), 1);
    EXPECT_EQ(Cos(250), -1);
    EXPECT_EQ(Cos(500), 1);
    // Exact zeros must draw on the origin row.
    for (int i : {250, 500}) {
        SCOPED_TRACE(testing::Message() << "sine of sample " << i);
        EXPECT_LT(Abs(Sin(i)), 1e-15);
    }
    for (int i : {125, 375}) {
        SCOPED_TRACE(testing::Message() << "cosine of sample " << i);
        EXPECT_LT(Abs(Cos(i)), 1e-15);
    }
}

TEST_F(Samples, EqualEndsGiveConstantTables)
{
    Compute(30, 30);
    for (int i = 1; i <= SampleCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Sin(i), 0.5);
        ASSERT_EQ(Cos(i), Cos(1));
    }
    EXPECT_NEAR(ToDouble(Cos(1)), std::sqrt(3.0) / 2, 1e-11);
}

// Compared with 0..360 the sine comes out upside down and the cosine unchanged.
TEST_F(Samples, ReversedRangeStepsDownward)
{
    Compute(0, 360);
    SampleTable forward_sine = SinTable;  // At() is not const: keep plain copies.
    SampleTable forward_cosine = CosTable;

    Compute(360, 0);
    // From 359.28 degrees at sample 1 down to exactly 0 at sample 500.
    EXPECT_NEAR(ToDouble(Sin(1)), -0.0125660, 1e-6);
    EXPECT_EQ(Sin(500), 0);
    EXPECT_EQ(Cos(500), 1);
    for (int i = 1; i <= SampleCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NEAR(ToDouble(Sin(i)), -ToDouble(Widen(forward_sine.At(i))),
                    1e-10);  // x itself is kept to 40 bits
        ASSERT_NEAR(ToDouble(Cos(i)), ToDouble(Widen(forward_cosine.At(i))),
                    1e-10);  // x itself is kept to 40 bits
    }
}

TEST_F(Samples, WidestRangeStaysFinite)
{
    Compute(-1.7e38, 1.7e38);
    for (int i = 1; i <= SampleCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_LE(Abs(Sin(i)), 1);
        ASSERT_LE(Abs(Cos(i)), 1);
    }
}

}  // namespace
