// The reply reader: the number grammar, and the reading rules that find one
// number's text among the bytes.

#include "platform/numeric/reader.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// A string source that fails the test when a byte past the end is consumed.
class StrictSource : public StringSource {
  public:
    using StringSource::StringSource;
    void Next() override
    {
        if (Peek() < 0) ADD_FAILURE() << "Next() past the end of input";
        StringSource::Next();
    }
};

std::string Escaped(std::string_view text)
{
    std::string escaped;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127) {
            escaped += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            escaped += hex;
        }
    }
    return escaped;
}

// The grammar, on one number's whole text.
TEST(ParseNumber, TakesTheGrammarAndNothingElse)
{
    struct Case {
        std::string text;
        std::optional<Extended> value;  // nullopt: not a number, or too large.
    };
    const Case cases[] = {
        {"-720", -720},
        {"1.5", 1.5},
        {"-2.25", -2.25},
        {"+.5", 0.5},
        {"-.5", -0.5},
        {"3.", 3},
        {"1e2", 100},
        {"1E2", 100},
        {"1e+2", 100},
        {"25e-1", 2.5},
        {"-0", 0},
        {".", 0},  // a lone point reads as 0
        {"+.", 0},
        {"-.", 0},
        {".e5", 0},
        {"1e$A", 1e10},  // hexadecimal exponent
        {"1e$a", 1e10},
        {"5E-$1", 0.5},
        {"0e4998", 0},  // the exponent's limits
        {"0e-4998", 0},
        {"0e$1386", 0},
        {"0e-$1386", 0},
        {"0e00000000000000000000000000000000004998", 0},
        {"1e-4960", 0},  // too small even for the working precision: 0
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1x", std::nullopt},
        {"e5", std::nullopt},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {"1e", std::nullopt},
        {"1e$", std::nullopt},
        {"1e+", std::nullopt},
        {"1e-$", std::nullopt},
        {"1e$-5", std::nullopt},
        {"1e$G", std::nullopt},
        {"$A", std::nullopt},
        {"1..2", std::nullopt},
        {"1.2.3", std::nullopt},
        {"+-1", std::nullopt},
        {"1e2.5", std::nullopt},
        {"1e5e5", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e5000", std::nullopt},  // exponent past 4998
        {"0e4999", std::nullopt},
        {"0e-4999", std::nullopt},
        {"0e$1387", std::nullopt},
        {"0e99999999999999999999999999", std::nullopt},
        {"1e4933", std::nullopt},              // beyond the working range
        {std::string(65, '1'), std::nullopt},  // longer than the reader ever takes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("text \"" + Escaped(c.text) + "\"");
        EXPECT_EQ(ParseNumber(c.text), c.value);
    }
}

struct ReadCase {
    std::string input;
    std::optional<Extended> value;  // What ReadNumber gives.
    std::string rest;               // Left unread.
    bool reaches_end;               // The outcome depends on the input ending there.
};

const std::string Zeros62(62, '0');
const std::string Zeros63(63, '0');

const ReadCase ReadCases[] = {
    // Where a number's text stands: the byte that ends it stays unread.
    {"0 360\n", 0, " 360\n", false},
    {"\n\n  0\n\n", 0, "\n\n", false},  // line ends and blanks before it are skipped
    {"\t-720\t\n", -720, "\t\n", false},
    {"\x01\x1f"
     "0\x0b\x0c",
     0, "\x0b\x0c", false},                          // control bytes are blanks
    {"\0 0\0"s, 0, "\0"s, false},                    // so are NUL bytes
    {"1x 5\n", std::nullopt, " 5\n", false},         // the whole run must be a number
    {"0\x7f 1\n", std::nullopt, " 1\n", false},      // DEL is above 32
    {"0\xa0 360\n", std::nullopt, " 360\n", false},  // so are bytes >= 128
    {"\xff 1\n", std::nullopt, " 1\n", false},
    {"360", 360, "", true},
    {"", std::nullopt, "", true},
    {" \n\t\n", std::nullopt, "", true},

    // Runs longer than 64 bytes are split after the 64th.
    {Zeros63 + "15 7\n", 1, "5 7\n", false},
    {"2." + Zeros62 + " 3\n", 2, " 3\n", false},  // exactly 64: read whole
    {"2." + Zeros62 + "x 0\n", 2, "x 0\n", false},
    {std::string(100, 'x') + " 1\n", std::nullopt, std::string(36, 'x') + " 1\n", false},
};

void ExpectRead(const std::string& input, const ReadCase& c, const std::string& rest)
{
    StrictSource source(input);
    EXPECT_EQ(ReadNumber(source), c.value);
    EXPECT_EQ(Escaped(input.substr(source.Position())), Escaped(rest));
}

TEST(ReadNumber, FollowsTheReadingRules)
{
    for (const ReadCase& c : ReadCases) {
        SCOPED_TRACE("input \"" + Escaped(c.input) + "\"");
        ExpectRead(c.input, c, c.rest);
    }
}

// Whatever follows the byte that ends a number must not change how it reads.
TEST(ReadNumber, NeverReadsPastTheNumber)
{
    const std::string garbage[] = {"9 9\n", "x\n", "\0\xff"s, "-"};
    for (const ReadCase& c : ReadCases) {
        if (c.reaches_end) continue;
        for (const std::string& tail : garbage) {
            SCOPED_TRACE("input \"" + Escaped(c.input) + "\" then \"" + Escaped(tail) + "\"");
            ExpectRead(c.input + tail, c, c.rest + tail);
        }
    }
}

TEST(SkipLine, StopsAfterTheLineEndOrAtTheEnd)
{
    struct Row {
        std::string input;
        std::string rest;
    };
    const Row rows[] = {
        {"abc\ndef\n", "def\n"}, {"\n\n", "\n"}, {"abc", ""}, {"", ""}, {"\r\0x\n."s, "."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(Escaped(row.input));
        StrictSource source(row.input);
        SkipLine(source);
        EXPECT_EQ(row.input.substr(source.Position()), row.rest);
    }
}

// Switches the process to another locale for one test, and back.
class InLocale {
  public:
    explicit InLocale(const char* name) : active_(std::setlocale(LC_ALL, name) != nullptr) {}
    ~InLocale() { std::setlocale(LC_ALL, "C"); }
    bool Active() const { return active_; }

  private:
    bool active_;
};

TEST(ParseNumber, IgnoresTheProcessLocale)
{
    const InLocale german("de_DE.UTF-8");
    if (!german.Active()) GTEST_SKIP() << "no de_DE.UTF-8 locale here";
    // A C library that cannot load the locale's data (another machine's, under
    // an emulator) may keep the decimal point: then nothing here is tested.
    if (std::strtod("1,5", nullptr) != 1.5)
        GTEST_SKIP() << "de_DE.UTF-8 reads no decimal comma here";

    EXPECT_EQ(ParseNumber("1.5"), Extended(1.5));
    EXPECT_EQ(ParseNumber("-2.25e1"), Extended(-22.5));
    EXPECT_FALSE(ParseNumber("1,5").has_value());
}

}  // namespace
