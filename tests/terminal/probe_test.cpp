// The probe against a terminal in memory: what it asks, what it makes of the
// replies and of keys among them, and what it drops while a picture waits.

#include "platform/terminal/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_terminal.h"

namespace {

using support::FakeTerminal;

constexpr std::string_view Questions = "\x1b[>0q\x1b[16t\x1b[c";

// xterm's answers to the questions above.
FakeTerminal Xterm()
{
    FakeTerminal terminal;
    terminal.answers = {{"\x1b[c", "\x1b[?64;4c"},
                        {"\x1b[16t", "\x1b[6;20;10t"},
                        {"\x1b[>0q", "\x1bP>|XTerm(379)\x1b\\"}};
    return terminal;
}

TEST(TerminalProbe, ReadsTheRepliesAndGivesKeysAmongThemBack)
{
    struct Case {
        const char* why;
        std::string typed_before;  // Typed ahead, before the replies come.
        std::string given_back;
    };
    const Case cases[] = {
        {"no keys", "", ""},
        {"a reply typed ahead", "0 90\r", "0 90\r"},
        {"an arrow key", "\x1b[A", "\x1b[A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeTerminal terminal = Xterm();
        terminal.input = c.typed_before;
        TerminalProbe probe;
        probe.Ask(terminal, Questions);
        EXPECT_EQ(terminal.written, Questions);
        EXPECT_TRUE(probe.Answers().attributes);
        EXPECT_TRUE(probe.Answers().sixel);
        EXPECT_EQ(probe.Answers().version, "XTerm(379)");
        EXPECT_EQ(probe.Answers().cell_height, 20);
        EXPECT_EQ(terminal.given_back, c.given_back);
        // A key read with the replies ends the picture's wait at once.
        EXPECT_EQ(probe.KeyRead(), !c.given_back.empty());
    }
}

TEST(TerminalProbe, StopsAtASilentOrVanishedTerminal)
{
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "hung up" : "silent");
        FakeTerminal terminal;
        terminal.gone = gone;
        TerminalProbe probe;
        probe.Ask(terminal, Questions, std::chrono::milliseconds(0));
        EXPECT_FALSE(probe.Answers().attributes);
        EXPECT_FALSE(probe.KeyRead());
        EXPECT_TRUE(terminal.given_back.empty());
    }
}

// While the picture waits: input that is only the terminal's reports is
// dropped and the wait goes on; a key ends it, unread where it is too short
// to be a report, else given back.
TEST(TerminalProbe, DropsLateRepliesAndKeepsKeysWhileThePictureWaits)
{
    struct Case {
        const char* why;
        std::string late;
        bool key;
        std::string given_back;
        std::string unread;
    };
    const Case cases[] = {
        {"the attributes, late", "\x1b[?64;4c", false, "", ""},
        {"a key", "x", true, "", "x"},
        {"Escape", "\x1b", true, "", "\x1b"},
        {"an arrow key", "\x1b[A", true, "", "\x1b[A"},
        {"a function key, as long as a reply", "\x1b[15~", true, "\x1b[15~", ""},
        {"a late reply, then a key", "\x1b[6;20;10t\x1b[?64;4cq", true, "", "q"},
        // After the last reply as before it.
        {"kitty acknowledging its chunks", "\x1b[?64;4c\x1b_Gi=0;OK\x1b\\\x1b_GOK\x1b\\", false, "",
         ""},
        {"a colour report and the cursor's place", "\x1b[?64;4c\x1b]11;rgb:0/0/0\x07\x1b[1;1R",
         false, "", ""},
        {"a report, then a function key", "\x1b[?64;4c\x1b[8;24;80t\x1b[15~", true, "\x1b[15~", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakeTerminal terminal = Xterm();
        terminal.answers.erase(terminal.answers.begin());  // No attributes in time.
        TerminalProbe probe;
        probe.Ask(terminal, Questions, std::chrono::milliseconds(0));
        ASSERT_FALSE(probe.Answers().attributes);
        terminal.later = {c.late};
        ASSERT_EQ(terminal.Wait(0), TerminalLink::Ready::Input);
        EXPECT_EQ(probe.KeyWaiting(terminal), c.key);
        EXPECT_EQ(terminal.given_back, c.given_back);
        EXPECT_EQ(terminal.input, c.unread);
    }
}

// A terminal that hung up gives input that is no bytes: no key can come.
TEST(TerminalProbe, EndsTheWaitWhenInputIsNoBytes)
{
    FakeTerminal terminal;
    TerminalProbe probe;
    probe.Ask(terminal, Questions, std::chrono::milliseconds(0));
    EXPECT_TRUE(probe.KeyWaiting(terminal));
}

}  // namespace
