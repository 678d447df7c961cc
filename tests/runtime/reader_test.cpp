// The reply reader: the reading rules, run as the program's read statement runs
// them, and the number grammar with its conversion.

#include "platform/runtime/reader.h"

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

// What one read statement did: the values stored, the error that ended it
// (0 for none), and what it left unread.
struct Outcome {
    std::optional<Extended> from, to;
    int error = 0;
    std::string rest;
};

// Two numbers, then the rest of the line, stopping at the first failure as the
// program does: 106 for no number, 205 for one the stored format cannot hold.
Outcome RunStatement(const std::string& input)
{
    StrictSource source(input);
    Outcome outcome;
    const auto read = [&](std::optional<Extended>& target) {
        const std::optional<Extended> value = ReadNumber(source);
        if (!value) {
            outcome.error = 106;
            return false;
        }
        const std::optional<SixByteReal> stored = TryStore(*value);
        if (!stored) {
            outcome.error = 205;
            return false;
        }
        target = Widen(*stored);
        return true;
    };
    if (read(outcome.from) && read(outcome.to)) SkipLine(source);
    outcome.rest = input.substr(source.Position());
    return outcome;
}

Extended Stored(Extended value)
{
    return Widen(*TryStore(value));
}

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

struct Case {
    std::string reply;
    std::optional<Extended> from, to;
    int error;         // 0, 106 or 205.
    std::string rest;  // Left unread.
    bool reaches_end;  // The outcome depends on the input ending there.
};

const std::string Zeros62(62, '0');
const std::string Zeros63(63, '0');

const Case Cases[] = {
    // Where the numbers stand.
    {"0 360\n", 0, 360, 0, "", false},
    {"0\n360\n", 0, 360, 0, "", false},             // line ends before a number are skipped
    {"0 360 anything\n", 0, 360, 0, "", false},     // the rest of the line goes unread
    {"0 360\nnext\n", 0, 360, 0, "next\n", false},  // but only the current line
    {"\n\n  0\n\n\n360\n", 0, 360, 0, "", false},   // empty lines
    {"\t0\t360\t\n", 0, 360, 0, "", false},
    {"\x01\x1f"s + "0\x0b\x0c" + "360\r\n", 0, 360, 0, "", false},  // control bytes are blanks
    {"\0 0\0"s + "360\0\n"s, 0, 360, 0, "", false},                 // so are NUL bytes
    {"0 360", 0, 360, 0, "", true},  // no line end: the rest of the line is empty

    // The grammar.
    {"-720 720\n", -720, 720, 0, "", false},
    {"1.5 -2.25\n", 1.5, -2.25, 0, "", false},
    {"+.5 -.5\n", 0.5, -0.5, 0, "", false},
    {"3. 1e2\n", 3, 100, 0, "", false},
    {"1E2 1e+2\n", 100, 100, 0, "", false},
    {"25e-1 -0\n", 2.5, 0, 0, "", false},
    {". +.\n", 0, 0, 0, "", false},  // a lone point reads as 0
    {"-. .e5\n", 0, 0, 0, "", false},
    {"1e$A 0\n", 1e10, 0, 0, "", false},  // hexadecimal exponent
    {"1e$a 1E-$10\n", 1e10, Stored(1e-16), 0, "", false},
    {"0.1 0.72\n", Stored(0.1), Stored(0.72), 0, "", false},
    {"0e4998 0e-4998\n", 0, 0, 0, "", false},  // the exponent's limits
    {"0e$1386 0e-$1386\n", 0, 0, 0, "", false},
    {"0e00000000000000000000000000000000004998 5\n", 0, 5, 0, "", false},
    {"1e-50 90\n", 0, 90, 0, "", false},  // too small for the stored format: 0
    {"1e-4960 5\n", 0, 5, 0, "", false},  // too small even for the working precision: 0
    {"1.7014118e38 -1.7014118e38\n", Stored(1.7014118e38), Stored(-1.7014118e38), 0, "", false},

    // Not numbers: 106, and the statement reads nothing more.
    {"abc 1\n", std::nullopt, std::nullopt, 106, " 1\n", false},
    {"1x 5\n", std::nullopt, std::nullopt, 106, " 5\n", false},  // the whole run must be a number
    {"1 x5\n", 1, std::nullopt, 106, "\n", false},
    {"e5 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"- 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"+ 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1e 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1e$ 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1e+ 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1e-$ 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1e$-5 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1e$G 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"$A 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1..2 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1.2.3 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"+-1 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1e2.5 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1e5e5 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"1,5 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"0x10 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},
    {"inf nan\n", std::nullopt, std::nullopt, 106, " nan\n", false},
    {"1e5000 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},  // exponent past 4998
    {"0e4999 5\n", std::nullopt, std::nullopt, 106, " 5\n", false},
    {"0e-4999 5\n", std::nullopt, std::nullopt, 106, " 5\n", false},
    {"0e$1387 5\n", std::nullopt, std::nullopt, 106, " 5\n", false},
    {"0e99999999999999999999999999 5\n", std::nullopt, std::nullopt, 106, " 5\n", false},
    {"1e4933 0\n", std::nullopt, std::nullopt, 106, " 0\n", false},     // beyond the working range
    {"0\x7f 1\n", std::nullopt, std::nullopt, 106, " 1\n", false},      // DEL is above 32
    {"0\xa0 360\n", std::nullopt, std::nullopt, 106, " 360\n", false},  // so are bytes >= 128
    {"\xff 1\n", std::nullopt, std::nullopt, 106, " 1\n", false},
    {"1\n", 1, std::nullopt, 106, "", true},  // end of input before the second number
    {"", std::nullopt, std::nullopt, 106, "", true},
    {" \n\t\n", std::nullopt, std::nullopt, 106, "", true},

    // Too large to store: 205 at once, before the next number.
    {"0 1e39\n", 0, std::nullopt, 205, "\n", false},
    {"0 1.7014119e38\n", 0, std::nullopt, 205, "\n", false},
    {"1e4932 0\n", std::nullopt, std::nullopt, 205, " 0\n", false},  // fine while working
    {"1e39 abc\n", std::nullopt, std::nullopt, 205, " abc\n", false},
    {"abc 1e39\n", std::nullopt, std::nullopt, 106, " 1e39\n", false},  // the first failure wins

    // Runs longer than 64 bytes are split after the 64th.
    {Zeros63 + "15 7\n", 1, 5, 0, "", false},
    {"2." + Zeros62 + " 3\n", 2, 3, 0, "", false},  // exactly 64: read whole
    {"2." + Zeros62 + "x 0\n", 2, std::nullopt, 106, " 0\n", false},
    {std::string(100, 'x') + " 1\n", std::nullopt, std::nullopt, 106, std::string(36, 'x') + " 1\n",
     false},
};

void ExpectOutcome(const std::string& input, const Case& c, const std::string& rest)
{
    const Outcome outcome = RunStatement(input);
    EXPECT_EQ(outcome.from, c.from);
    EXPECT_EQ(outcome.to, c.to);
    EXPECT_EQ(outcome.error, c.error);
    EXPECT_EQ(Escaped(outcome.rest), Escaped(rest));
}

TEST(ReadNumber, FollowsTheReadingRules)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE("reply \"" + Escaped(c.reply) + "\"");
        ExpectOutcome(c.reply, c, c.rest);
    }
}

// Whatever follows the reply's line must not change how the reply reads.
TEST(ReadNumber, NeverReadsPastTheReply)
{
    const std::string garbage[] = {"9 9\n", "x\n", "\0\xff"s, "-"};
    for (const Case& c : Cases) {
        if (c.reaches_end) continue;
        for (const std::string& tail : garbage) {
            SCOPED_TRACE("reply \"" + Escaped(c.reply) + "\" then \"" + Escaped(tail) + "\"");
            ExpectOutcome(c.reply + tail, c, c.rest + tail);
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
    ASSERT_EQ(std::strtod("1,5", nullptr), 1.5) << "the locale reads a decimal comma";

    EXPECT_EQ(ParseNumber("1.5"), Extended(1.5));
    EXPECT_EQ(ParseNumber("-2.25e1"), Extended(-22.5));
    EXPECT_FALSE(ParseNumber("1,5").has_value());
}

}  // namespace
