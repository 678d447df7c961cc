// Checked arithmetic and conversions: the result, or the stop with its code.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/runtime/runtime.h"

namespace {

constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();

// Expects `operation()` to give `expected`, or, for nullopt, to stop the run
// with exit status `code`.
template <typename Result, typename Operation>
void ExpectResultOrStop(Operation operation, std::optional<Result> expected, int code)
{
    if (expected) {
        EXPECT_EQ(operation(), *expected);
    } else {
        EXPECT_EXIT(operation(), testing::ExitedWithCode(code), "");
    }
}

TEST(CheckedAdd, StopsExactlyPastTheLimit)
{
    struct Case {
        int16_t a, b;
        std::optional<int16_t> sum;  // nullopt: stops with 215
    };
    const Case cases[] = {
        {32766, 1, 32767},         // last sum that fits
        {32767, 1, std::nullopt},  // first one that doesn't
        {-32767, -1, -32768},      // last negative sum that fits
        {-32768, -1, std::nullopt},
        {-32768, 32767, -1},  // mixed signs never overflow
        {32767, 32767, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
        ExpectResultOrStop([&] { return CheckedAdd(c.a, c.b); }, c.sum, 215);
    }
}

TEST(CheckedSub, StopsExactlyPastTheLimit)
{
    struct Case {
        int16_t a, b;
        std::optional<int16_t> difference;  // nullopt: stops with 215
    };
    const Case cases[] = {
        {-32767, 1, -32768},  // last difference that fits
        {-32768, 1, std::nullopt}, {32766, -1, 32767},
        {32767, -1, std::nullopt}, {0, -32768, std::nullopt},  // negating the minimum does not fit
        {-1, -32768, 32767},       {479, 150, 329},  // the origin row of a 640 x 480 screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " - " << c.b);
        ExpectResultOrStop([&] { return CheckedSub(c.a, c.b); }, c.difference, 215);
    }
}

TEST(CheckedSub32, StopsExactlyPastTheLimit)
{
    struct Case {
        int32_t a, b;
        std::optional<int32_t> difference;  // nullopt: stops with 215
    };
    const Case cases[] = {
        {Int32Min + 1, 1, Int32Min},
        {Int32Min, 1, std::nullopt},
        {Int32Max - 1, -1, Int32Max},
        {Int32Max, -1, std::nullopt},
        {0, Int32Min, std::nullopt},  // negating the minimum does not
                                      // fit
        {-1, Int32Min, Int32Max},
        {32767, -40000, 72767},  // beyond 16 bits is fine here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " - " << c.b);
        ExpectResultOrStop([&] { return CheckedSub32(c.a, c.b); }, c.difference, 215);
    }
}

TEST(CheckedRange16, StopsOutsideSixteenBits)
{
    struct Case {
        int32_t value;
        std::optional<int16_t> result;  // nullopt: stops with 201
    };
    const Case cases[] = {
        {32767, 32767},           {32768, std::nullopt},    {-32768, -32768},
        {-32769, std::nullopt},   {65535, std::nullopt},  // would wrap to -1 if truncated
        {Int32Min, std::nullopt}, {Int32Max, std::nullopt}, {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value);
        ExpectResultOrStop([&] { return CheckedRange16(c.value); }, c.result, 201);
    }
}

// The conversions stop where the numeric core says the value does not fit.
TEST(RoundToInt32, StopsWith201WhereNoInt32IsNearest)
{
    EXPECT_EQ(RoundToInt32(-70.7106781), -71);
    EXPECT_EXIT(RoundToInt32(2147483647.5), testing::ExitedWithCode(201), "");
    EXPECT_EXIT(RoundToInt32(Extended::QuietNaN()), testing::ExitedWithCode(201), "");
}

TEST(Store, StopsWith205WhereTheValueDoesNotFit)
{
    const SixByteReal stored = Store(360);
    EXPECT_EQ(Widen(stored), 360);
    EXPECT_EXIT(Store(ScaleByPowerOfTwo(1, 127)), testing::ExitedWithCode(205), "");
    EXPECT_EXIT(Store(Extended::Infinity()), testing::ExitedWithCode(205), "");
}

}  // namespace
