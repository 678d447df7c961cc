// The stored samples of every reply in tests/dump/replies.txt against the MPFR
// model: each of the 1,000 values, and the two ends, to the bit.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/numeric/reader.h"
#include "plot/stages.h"
#include "plot/state.h"
#include "tests/numeric/mpfr_reference.h"

namespace {

std::string Hex(const uint8_t* bytes)
{
    char text[13];
    for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    return text;
}

// The reply grammar's hexadecimal exponent ("1e$A") in the decimal form MPFR reads.
std::string Decimal(const std::string& number)
{
    const size_t dollar = number.find("e$");
    if (dollar == std::string::npos) return number;
    return number.substr(0, dollar + 1) +
           std::to_string(std::stol(number.substr(dollar + 2), nullptr, 16));
}

// How many of the table's stored values differ from the model's; the first
// one is reported.
int CountDifferences(const char* name, SampleTable& table,
                     const std::array<reference::StoredBytes, SampleCount>& model)
{
    int differences = 0;
    for (int i = 1; i <= SampleCount; ++i) {
        const SixByteReal stored = table.At(i);
        if (std::memcmp(stored.bytes, model[i - 1].data(), 6) == 0) continue;
        if (differences++ == 0)
            ADD_FAILURE() << name << "[" << i << "] is " << Hex(stored.bytes) << ", the model "
                          << Hex(model[i - 1].data());
    }
    return differences;
}

TEST(SamplesModel, EveryStoredValueOfTheRepliesIsTheModels)
{
    std::ifstream replies(SINKOS_SOURCE_DIR "/tests/dump/replies.txt");
    ASSERT_TRUE(replies) << "tests/dump/replies.txt";
    int count = 0;
    for (std::string line; std::getline(replies, line);) {
        SCOPED_TRACE("reply \"" + line + "\"");
        ++count;
        std::istringstream words(line);
        std::string from_text, to_text;
        ASSERT_TRUE(words >> from_text >> to_text);
        const std::optional<reference::SampleModel> model =
            reference::ModelSamples(Decimal(from_text).c_str(), Decimal(to_text).c_str());
        ASSERT_TRUE(model) << "every reply in the table fits the stored format";

        // The ends as the program reads and stores them.
        StringSource source(line);
        const std::optional<Extended> from = ReadNumber(source);
        const std::optional<Extended> to = ReadNumber(source);
        ASSERT_TRUE(from && to);
        ASSERT_TRUE(TryStore(*from, XFrom) && TryStore(*to, XTo));
        EXPECT_EQ(Hex(XFrom.bytes), Hex(model->from.data())) << "XFrom";
        EXPECT_EQ(Hex(XTo.bytes), Hex(model->to.data())) << "XTo";

        ComputeSamples();
        const int sine = CountDifferences("SinTable", SinTable, model->sine);
        const int cosine = CountDifferences("CosTable", CosTable, model->cosine);
        EXPECT_EQ(sine + cosine, 0) << sine << " sines and " << cosine << " cosines differ";
    }
    EXPECT_EQ(count, 285);
}

}  // namespace
