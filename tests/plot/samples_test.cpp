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

    // Sample i's angle in degrees, formed as the stage forms it; the stage
    // keeps it to itself.
    static Extended X(int i)
    {
        const Extended step = (Widen(XTo) - Widen(XFrom)) / SampleCount;
        return Widen(Store(Widen(XFrom) + step * i));
    }

    static Extended Sin(int i) { return Widen(SinTable.At(i)); }
    static Extended Cos(int i) { return Widen(CosTable.At(i)); }
};

TEST_F(Samples, ZeroTo360IsOneFullPeriod)
{
    Compute(0, 360);
    EXPECT_EQ(X(1), Widen(Store(0.72)));  // one step past XFrom, not at it
    EXPECT_EQ(X(125), 90);
    EXPECT_EQ(X(250), 180);
    EXPECT_EQ(X(500), 360);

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
    EXPECT_EQ(X(1), Widen(Store(359.28)));
    EXPECT_LT(Abs(X(500)), 1e-15);
    for (int i = 1; i <= SampleCount; ++i) {
        SCOPED_TRACE(i);
        if (i > 1) {
            ASSERT_LT(X(i), X(i - 1));
        }
        ASSERT_NEAR(ToDouble(Sin(i)), -ToDouble(Widen(forward_sine.At(i))),
                    1e-10);  // x itself is kept to 40 bits
        ASSERT_NEAR(ToDouble(Cos(i)), ToDouble(Widen(forward_cosine.At(i))),
                    1e-10);  // x itself is kept to 40 bits
    }
}

TEST_F(Samples, WidestRangeStaysFinite)
{
    Compute(-1.7e38, 1.7e38);
    EXPECT_EQ(X(500), Widen(XTo));
    for (int i = 1; i <= SampleCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(IsFinite(X(i)));
        ASSERT_LE(Abs(Sin(i)), 1);
        ASSERT_LE(Abs(Cos(i)), 1);
    }
}

}  // namespace
