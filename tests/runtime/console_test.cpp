// The console's rules through a fake port: what the reply statement reads and
// leaves for the next reader, what it writes and echoes, when it stops, and
// how long its key checks wait.

#include "platform/runtime/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/device_hooks.h"
#include "tests/support/emulator.h"

namespace {

using Key = ConsolePort::Key;
using Reply = ConsolePort::Reply;

const std::string Prompt = "zadej rozsahy x :";
const std::string Left = "\x1b[D", Backspace = "\x7f", CtrlD = "\x04", CtrlU = "\x15",
                  CtrlW = "\x17", Escape = "\x1b", BreakKey = "\x03";

// An adapter that moves bytes from and to strings, and notes what it was asked.
class FakePort : public ConsolePort {
  public:
    // What it is given.
    Reply reply = Reply::AsItStands;
    std::string input;        // Read as it stands, ...
    size_t block = SIZE_MAX;  // ... this many bytes a read at the most, ...
    bool takes_back = true;  // ... the unused ones given back (a file, a pipe) or not (a terminal).
    std::deque<Key> keys;    // Typed; then no key can come any more.
    int columns = 80;
    int break_key = -1;
    bool key_waits = false;  // What its key wait answers.
    std::string clear;
    bool tell_stderr = false;  // Writes go to standard error too, for a stop's test to see.

    // What it saw.
    std::string written;  // The program's text.
    std::string echoed;
    std::string screen;  // Both, in order: the screen a port on one terminal shows.
    std::vector<int> key_timeouts;
    std::vector<std::pair<int, SuspendKey>> key_waits_asked;
    size_t read_at = 0;
    bool reply_ended = false;

    void Type(std::string_view bytes)
    {
        for (const char byte : bytes) keys.push_back({Key::Kind::Byte, byte});
    }
    void Then(Key::Kind kind) { keys.push_back({kind}); }
    std::string Rest() const { return input.substr(read_at); }

    Reply StartReply() override { return reply; }
    void EndReply() override { reply_ended = true; }
    void Write(std::string_view text) override
    {
        written += text;
        screen += text;
        if (tell_stderr) std::fwrite(text.data(), 1, text.size(), stderr);
    }
    std::string_view ClearSequence() override { return clear; }
    size_t Read(char* buffer, size_t size) override
    {
        const size_t count = std::min({size, block, input.size() - read_at});
        input.copy(buffer, count, read_at);
        read_at += count;
        return count;
    }
    bool GiveBack(size_t, size_t unused) override
    {
        if (!takes_back) return false;
        read_at -= unused;
        return true;
    }
    Key NextKey(int timeout_ms) override
    {
        key_timeouts.push_back(timeout_ms);
        if (keys.empty()) return {Key::Kind::Ended};
        const Key key = keys.front();
        keys.pop_front();
        return key;
    }
    void Echo(std::string_view echo) override
    {
        echoed += echo;
        screen += echo;
    }
    int Columns() override { return columns; }
    int BreakKey() const override { return break_key; }
    bool KeyWaiting(int timeout_ms, SuspendKey suspend) override
    {
        key_waits_asked.emplace_back(timeout_ms, suspend);
        return key_waits;
    }
};

SixByteReal Stored(int value)
{
    return *TryStore(Extended(value));
}

bool Same(const SixByteReal& a, const SixByteReal& b)
{
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// The program's reply statement up to its input check.
struct Range {
    SixByteReal from{}, to{};
};
Range ReadRange(Console& console, const std::string& prompt)
{
    Range range;
    console.WriteText(prompt);
    console.ReadReal(range.from, Site::Call("ReadReal"));
    console.ReadReal(range.to, Site::Call("ReadReal"));
    console.ReadLineEnd();
    return range;
}

// The statement and its check, for a reply that passes it.
Range ReadCheckedRange(Console& console, const std::string& prompt = Prompt)
{
    const Range range = ReadRange(console, prompt);
    console.CheckInput(Site::Call("CheckInput"));
    return range;
}

// What a reply ends in.
struct Ending {
    int stop = 0;          // 0: read without a stop; 106 at the input check; 205 at once.
    int from = 0, to = 0;  // When it does not stop.
};

// Failures the running test has recorded so far.
int Failures()
{
    return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// Runs the statement, writing `prompt`, and its check on `port`, and expects
// `ending`: first in a child, so that a wrong stop is reported, then here,
// where what it read can be seen.
void ExpectEnding(FakePort& port, const Ending& ending, const std::string& prompt = Prompt)
{
    const int failures = Failures();
    EXPECT_EXIT(
        {
            Console console(port);
            ReadCheckedRange(console, prompt);
            std::exit(0);
        },
        testing::ExitedWithCode(ending.stop), "");
    if (ending.stop == 205 || Failures() != failures) return;
    Console console(port);
    const Range range = ReadRange(console, prompt);
    if (ending.stop == 106) {
        EXPECT_FALSE(port.reply_ended);
        return;
    }
    console.CheckInput(Site::Call("CheckInput"));
    EXPECT_TRUE(port.reply_ended);
    EXPECT_TRUE(Same(range.from, Stored(ending.from))) << "from";
    EXPECT_TRUE(Same(range.to, Stored(ending.to))) << "to";
}

// A reply as it stands, read in whole blocks, a byte at a time and in reads
// that end amid a number: each read operation gives back exactly what it did
// not use, so the next reader finds the rest.
TEST(ConsoleReply, ReadsAReplyAsItStandsAndLeavesTheRest)
{
    struct Case {
        std::string input;
        Ending ending;
        std::string rest;  // What the next reader of the input finds.
        const char* why;
    };
    const Case cases[] = {
        {"0 360\n", {0, 0, 360}, "", "one line"},
        {"0 360\nnext\n", {0, 0, 360}, "next\n", "the line end is the reply's, the next line not"},
        {"0 360 anything\nnext\n", {0, 0, 360}, "next\n", "the rest of the line is dropped"},
        {" \t0\n\n360\x01x\n", {0, 0, 360}, "", "blanks, controls and empty lines are skipped"},
        {"360 -1", {0, 360, -1}, "", "the end of input ends the line too"},
        {"abc 1\nnext\n", {106}, " 1\nnext\n", "not a number: nothing more is read"},
        {"1x 5\n", {106}, " 5\n", "the whole run must be a number"},
        {"0", {106}, "", "the end of input before the second number"},
        {"", {106}, "", "no input at all"},
        {"0 1e39\n", {205}, "", "beyond the stored range"},
        {"1e39 abc\n", {205}, "", "205 at once, before the second number is read"},
    };
    for (const size_t block : {SIZE_MAX, size_t{1}, size_t{3}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.why << ", reads of " << block);
            FakePort port;
            port.input = c.input;
            port.block = block;
            ExpectEnding(port, c.ending);
            if (c.ending.stop == 205) continue;  // The rest is the stopped child's.
            EXPECT_EQ(port.Rest(), c.rest);
            EXPECT_EQ(port.written, Prompt);
        }
    }
}

// Typed keys are edited a line at a time, and the line is drawn after the
// prompt that stands on its row, whatever the edit; where the program's text
// goes elsewhere the line is drawn alone.
TEST(ConsoleReply, EditsTypedKeysWithThePromptOnTheirRow)
{
    struct Case {
        std::string before;  // Written before the prompt.
        std::string keys;    // Then Enter, unless the reply stops.
        std::string row;     // The line's row on the screen.
        Ending ending;
        const char* why;
        Reply reply = Reply::EditedOnOutput;
    };
    const Case cases[] = {
        {"", "0 36" + Left + Backspace, Prompt + "0 6", {0, 0, 6}, "Backspace amid the line"},
        {"", "0 36" + Left + Backspace + CtrlU, Prompt + "6", {106}, "Ctrl+U"},
        {"", "0 99" + CtrlW + "360", Prompt + "0 360", {0, 0, 360}, "Ctrl+W"},
        {"old row\n",
         "0 36" + Left + Backspace,
         Prompt + "0 6",
         {0, 0, 6},
         "only what follows the last line end is the prompt"},
        {"",
         "0" + CtrlD + " 36" + Left + Backspace,
         Prompt + "0 6",
         {0, 0, 6},
         "a line handed over with Ctrl+D stays on the row"},
        {"", "0 36" + Left + Backspace, "0 6", {0, 0, 6}, "the text goes elsewhere", Reply::Edited},
        {"", CtrlD, Prompt, {106}, "Ctrl+D on an empty line is the end of input"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakePort port;
        port.reply = c.reply;
        port.Type(c.keys);
        if (c.ending.stop == 0) port.Type("\r");
        ExpectEnding(port, c.ending, c.before + Prompt);
        EXPECT_EQ(port.written, c.before + Prompt) << "the echo goes where typed keys show";
        const bool on_output = c.reply == Reply::EditedOnOutput;
        const support::EmulatedScreen shown =
            support::Emulate(on_output ? port.screen : port.echoed, 8, 80);
        const auto row = on_output ? std::count(c.before.begin(), c.before.end(), '\n') : 0;
        ASSERT_GT(shown.rows.size(), static_cast<size_t>(row));
        EXPECT_EQ(shown.rows[static_cast<size_t>(row)], c.row);
    }
}

// The break key is the port's byte while a line is edited: "^C", a line end,
// 255. Where the break key signals instead, that byte is an ignored key.
TEST(ConsoleReply, BreakKeyEndsTheRunWhereThePortHasOne)
{
    FakePort port;
    port.reply = Reply::EditedOnOutput;
    port.break_key = 0x03;
    port.tell_stderr = true;
    port.Type("12" + BreakKey + "5 6\r");
    EXPECT_EXIT(
        {
            Console console(port);
            SixByteReal target;
            console.ReadReal(target, Site::Call("ReadReal"));
            std::exit(0);
        },
        testing::ExitedWithCode(255), "^\\^C\n$");

    FakePort signalled;
    signalled.reply = Reply::EditedOnOutput;
    signalled.Type("1" + BreakKey + "2 6\r");
    ExpectEnding(signalled, {0, 12, 6});
}

// An Escape waits EscapeTime for the rest of its sequence and no longer; a
// lone one is dropped, so the key after it counts. Every other key is waited
// for as long as it takes.
TEST(ConsoleReply, LoneEscapeIsDroppedOnceItsTimeIsUp)
{
    FakePort port;
    port.reply = Reply::EditedOnOutput;
    port.Type("0 " + Escape);
    port.Then(Key::Kind::TimeUp);
    port.Type("5\r");
    ExpectEnding(port, {0, 0, 5});
    constexpr int Unbounded = ConsolePort::NoTimeLimit;
    const int escape_ms = static_cast<int>(Console::EscapeTime.count());
    EXPECT_EQ(escape_ms, 80);
    EXPECT_EQ(port.key_timeouts,
              (std::vector<int>{Unbounded, Unbounded, Unbounded, escape_ms, Unbounded, Unbounded}));
}

// A change of width and a lost screen draw the line again, prompt and all,
// in the width the port has now.
TEST(ConsoleReply, LineIsDrawnAgainWhenTheScreenChanges)
{
    struct Case {
        Key::Kind event;
        int columns;  // Once it came.
        std::string drawn;
        const char* why;
    };
    const Case cases[] = {
        {Key::Kind::Resized, 40, "\r\x1b[J" + Prompt + "0 360", "narrower"},
        {Key::Kind::Resized, 80, "", "the same width: nothing to draw"},
        {Key::Kind::Redraw, 80, "\r\x1b[J" + Prompt + "0 360", "stopped and continued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The port's width changes when the event is taken.
        class ChangingPort : public FakePort {
          public:
            int later_columns = 80;
            Key NextKey(int timeout_ms) override
            {
                const Key key = FakePort::NextKey(timeout_ms);
                if (key.kind != Key::Kind::Byte) columns = later_columns;
                return key;
            }
        } port;
        port.reply = Reply::EditedOnOutput;
        port.later_columns = c.columns;
        port.Type("0 360");
        port.Then(c.event);
        port.Type("\r");
        ExpectEnding(port, {0, 0, 360});
        // The echo of the event alone stands between the typed keys' and Enter's.
        const std::string typed = "0 360";
        ASSERT_EQ(port.echoed.substr(0, typed.size()), typed);
        EXPECT_EQ(port.echoed.substr(typed.size(), port.echoed.size() - typed.size() - 1), c.drawn);
        EXPECT_EQ(port.echoed.back(), '\n');
    }
}

// One key check waits KeyCheckTime at the most: through the open display
// when graphics has one, else through the port; bytes the console read ahead
// and could not give back are a waiting key without a wait.
TEST(ConsoleKeyCheck, WaitsAQuarterSecondThroughTheDisplayOrThePort)
{
    const int check_ms = static_cast<int>(Console::KeyCheckTime.count());
    EXPECT_EQ(check_ms, 250);
    static std::vector<int> display_asked;
    struct Case {
        std::string input;
        bool takes_back;
        bool display;  // Graphics has a display that waits for keys.
        std::vector<int> port_asked, display_asked;
        const char* why;
    };
    const Case cases[] = {
        {"0 360\n", true, false, {check_ms}, {}, "the port waits"},
        {"0 360\n", true, true, {}, {check_ms}, "the display waits, the port is not asked"},
        {"0 360\nx", false, false, {}, {}, "a key read ahead is there without a wait"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        FakePort port;
        port.input = c.input;
        port.takes_back = c.takes_back;
        port.key_waits = true;
        Console console(port);
        ReadCheckedRange(console);
        display_asked.clear();
        DeviceHooks hooks;
        hooks.key_waiting = [](int timeout_ms) {
            display_asked.push_back(timeout_ms);
            return true;
        };
        if (c.display) SetDeviceHooks(hooks);
        EXPECT_TRUE(console.KeyPressed());
        SetDeviceHooks(DeviceHooks{});
        std::vector<int> port_asked;
        for (const auto& [timeout_ms, suspend] : port.key_waits_asked) {
            port_asked.push_back(timeout_ms);
            EXPECT_EQ(suspend, SuspendKey::IsAKey);
        }
        EXPECT_EQ(port_asked, c.port_asked);
        EXPECT_EQ(display_asked, c.display_asked);
    }
}

// A display that takes keys from the console too asks with its own time and
// suspend key, and gets the port's answer.
TEST(ConsoleKeyCheck, PassesADisplaysWaitOn)
{
    FakePort port;
    Console console(port);
    EXPECT_FALSE(console.KeyWaiting(0, SuspendKey::Suspends));
    EXPECT_EQ(port.key_waits_asked,
              (std::vector<std::pair<int, SuspendKey>>{{0, SuspendKey::Suspends}}));
}

}  // namespace
