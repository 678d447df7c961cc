#include "platform/terminal/replies.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

// Replies as the terminals send them to TerminalQuestions.
const std::string XtermReplies =
    "\x1bP>|XTerm(379)\x1b\\"
    "\x1b[6;20;10t"
    "\x1b[4;480;800t"
    "\x1b[?64;1;2;4;6;9;15;18;21;22c";
const std::string KittyReplies =
    "\x1b_Gi=31;OK\x1b\\"
    "\x1bP>|kitty(0.26.5)\x1b\\"
    "\x1b[6;17;8t"
    "\x1b[4;816;1280t"
    "\x1b[?62;c";
const std::string TmuxReplies = "\x1b[?1;2c";
const std::string GnomeReplies =  // VTE: no version, no sizes, no sixel.
    "\x1b[?65;1;9c";

struct Expected {
    bool attributes = false, sixel = false, kitty = false;
    std::string version;
    int cell_width = 0, cell_height = 0, area_width = 0, area_height = 0;
    CursorState cursor = CursorState::Unknown;
    int sixel_width = 0, sixel_height = 0;
};

void ExpectAnswers(const ReplyParser& parser, const Expected& expected)
{
    const TerminalAnswers& answers = parser.Answers();
    EXPECT_EQ(answers.attributes, expected.attributes);
    EXPECT_EQ(answers.sixel, expected.sixel);
    EXPECT_EQ(answers.kitty, expected.kitty);
    EXPECT_EQ(answers.version, expected.version);
    EXPECT_EQ(answers.cell_width, expected.cell_width);
    EXPECT_EQ(answers.cell_height, expected.cell_height);
    EXPECT_EQ(answers.area_width, expected.area_width);
    EXPECT_EQ(answers.area_height, expected.area_height);
    EXPECT_EQ(answers.cursor, expected.cursor);
    EXPECT_EQ(answers.sixel_width, expected.sixel_width);
    EXPECT_EQ(answers.sixel_height, expected.sixel_height);
}

void ExpectCounts(const ReplyParser& parser, uint64_t replies, uint64_t keys, uint64_t pending)
{
    EXPECT_EQ(parser.ReplyBytes(), replies);
    EXPECT_EQ(parser.KeyBytes(), keys);
    EXPECT_EQ(parser.PendingBytes(), pending);
}

struct Recorded {
    const char* terminal;
    std::string replies;
    Expected expected;
};

const Recorded RecordedTerminals[] = {
    {"xterm with sixel", XtermReplies, {true, true, false, "XTerm(379)", 10, 20, 800, 480}},
    {"kitty", KittyReplies, {true, false, true, "kitty(0.26.5)", 8, 17, 1280, 816}},
    {"tmux", TmuxReplies, {true, false, false, "", 0, 0, 0, 0}},
    {"GNOME Terminal", GnomeReplies, {true, false, false, "", 0, 0, 0, 0}},
    // 4 as the terminal's class is no sixel; as an attribute it is.
    {"class 4", "\x1b[?4;6c", {true, false, false, "", 0, 0, 0, 0}},
    {"VT220 with sixel", "\x1b[?62;4c", {true, true, false, "", 0, 0, 0, 0}},
    {"kitty query refused",
     "\x1b_Gi=31;ENOTSUPPORTED:no direct transmission\x1b\\\x1b[?62;4c",
     {true, true, false, "", 0, 0, 0, 0}},
    {"OK for another image", "\x1b_Gi=7;OK\x1b\\\x1b[?62c", {true, false, false, "", 0, 0, 0, 0}},
    {"OK with more keys", "\x1b_Gi=31,p=2;OK\x1b\\\x1b[?62c", {true, false, true, "", 0, 0, 0, 0}},
    {"iTerm2 3.5's OK without keys",
     "\x1b_GOK\x1b\\\x1b[?62;4c",
     {true, true, true, "", 0, 0, 0, 0}},
    // DECRQM for the cursor: 1 and 3 (permanently) shown, 2 and 4 hidden.
    {"cursor shown",
     "\x1b[?25;1$y\x1b[?62c",
     {true, false, false, "", 0, 0, 0, 0, CursorState::Shown}},
    {"cursor hidden",
     "\x1b[?25;2$y\x1b[?62c",
     {true, false, false, "", 0, 0, 0, 0, CursorState::Hidden}},
    {"cursor always shown",
     "\x1b[?25;3$y\x1b[?62c",
     {true, false, false, "", 0, 0, 0, 0, CursorState::Shown}},
    {"cursor never shown",
     "\x1b[?25;4$y\x1b[?62c",
     {true, false, false, "", 0, 0, 0, 0, CursorState::Hidden}},
    {"cursor mode not known", "\x1b[?25;0$y\x1b[?62c", {true, false, false, "", 0, 0, 0, 0}},
    // XTSMGRAPHICS: xterm 379 at 80 x 24 (now, then at most), a terminal
    // that answers the first only, and a status that is no answer.
    {"sixel limit",
     "\x1b[?2;0;480;312S\x1b[?2;0;1000;1000S\x1b[?64;4c",
     {true, true, false, "", 0, 0, 0, 0, CursorState::Unknown, 1000, 1000}},
    {"sixel limit now only",
     "\x1b[?2;0;1000;975S\x1b[?64;4c",
     {true, true, false, "", 0, 0, 0, 0, CursorState::Unknown, 1000, 975}},
    {"sixel limit refused", "\x1b[?2;3;0S\x1b[?64;4c", {true, true, false, "", 0, 0, 0, 0}},
    {"another item's answer", "\x1b[?1;0;256S\x1b[?64;4c", {true, true, false, "", 0, 0, 0, 0}},
    {"silent", "", {}},
};

TEST(ReplyParser, ReadsRecordedTerminals)
{
    for (const Recorded& recorded : RecordedTerminals) {
        SCOPED_TRACE(recorded.terminal);
        ReplyParser parser;
        parser.Feed(recorded.replies);
        ExpectAnswers(parser, recorded.expected);
        ExpectCounts(parser, recorded.replies.size(), 0, 0);
        EXPECT_EQ(parser.Complete(), recorded.expected.attributes);
    }
}

// The replies come in as many reads as the terminal and the kernel like.
TEST(ReplyParser, GivesTheSameAnswersWhereverTheInputIsSplit)
{
    for (const Recorded& recorded : RecordedTerminals) {
        const std::string& bytes = recorded.replies;
        for (size_t split = 0; split <= bytes.size(); ++split) {
            SCOPED_TRACE(testing::Message() << recorded.terminal << ", split at " << split);
            ReplyParser parser;
            parser.Feed(std::string_view(bytes).substr(0, split));
            parser.Feed(std::string_view(bytes).substr(split));
            ExpectAnswers(parser, recorded.expected);
            ExpectCounts(parser, bytes.size(), 0, 0);
        }
        SCOPED_TRACE(testing::Message() << recorded.terminal << ", a byte at a time");
        ReplyParser parser;
        for (const char byte : bytes) parser.Feed(byte);
        ExpectAnswers(parser, recorded.expected);
    }
}

TEST(ReplyParser, HoldsAnUnfinishedReplyUntilItsRestComes)
{
    ReplyParser parser;
    parser.Feed("\x1b[?64;1;2");
    EXPECT_TRUE(parser.InSequence());
    EXPECT_FALSE(parser.Complete());
    ExpectCounts(parser, 0, 0, 9);
    parser.Feed(";4c");
    EXPECT_FALSE(parser.InSequence());
    EXPECT_TRUE(parser.Answers().sixel);
    ExpectCounts(parser, 12, 0, 0);
}

// Keys typed while the replies come: a key press never lands inside a reply,
// since the terminal writes both into the same stream, but anywhere between.
TEST(ReplyParser, TellsKeysTypedAheadFromReplies)
{
    struct Case {
        const char* why;
        std::string input;
        std::string keys;  // The key bytes, in order, as they are given back.
        bool complete;
    };
    const Case cases[] = {
        {"a key before the replies", "x" + XtermReplies, "x", true},
        {"keys between replies", "\x1b_Gi=31;OK\x1b\\ab\x1bP>|kitty(1)\x1b\\\r\x1b[?62c", "ab\r",
         true},
        {"keys after the last reply", XtermReplies + "q\r", "q\r", true},
        {"an arrow key", "\x1b[A" + TmuxReplies, "\x1b[A", true},
        {"a function key", "\x1b[15~" + TmuxReplies, "\x1b[15~", true},
        {"a key with a modifier", "\x1b[1;5C" + TmuxReplies, "\x1b[1;5C", true},
        {"Alt+x", "\x1bx" + TmuxReplies, "\x1bx", true},
        {"Escape, then a reply", "\x1b" + TmuxReplies, "\x1b", true},
        {"Escape twice", "\x1b\x1b" + TmuxReplies, "\x1b\x1b", true},
        {"Alt+Shift+P and text", "\x1bPq" + TmuxReplies, "\x1bPq", true},
        {"Alt+_ and text", "\x1b_x" + TmuxReplies, "\x1b_x", true},
        {"Alt+] and text", "\x1b]x" + TmuxReplies, "\x1b]x", true},
        {"Alt+P and Enter", "\x1bPq\r" + TmuxReplies, "\x1bPq\r", true},
        {"a number after an intermediate byte", "\x1b[?25$1y" + TmuxReplies, "\x1b[?25$1y", true},
        {"device attributes without the ? are no reply", "\x1b[62;4c", "\x1b[62;4c", false},
        {"a CSI cut short by an ESC", "\x1b[6;2" + TmuxReplies, "\x1b[6;2", true},
        {"UTF-8 text", "\xc3\xa9\xe2\x82\xac" + TmuxReplies, "\xc3\xa9\xe2\x82\xac", true},
        {"C1 bytes are no replies", "\x9b?62c", "\x9b?62c", false},
        {"control bytes", std::string("\x03\x1a\x00\x7f", 4) + TmuxReplies,
         std::string("\x03\x1a\x00\x7f", 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (size_t split = 0; split <= c.input.size(); ++split) {
            SCOPED_TRACE(testing::Message() << "split at " << split);
            ReplyParser parser;
            parser.Feed(std::string_view(c.input).substr(0, split));
            std::string keys = parser.TakeKeys();
            parser.Feed(std::string_view(c.input).substr(split));
            keys += parser.TakeKeys();
            ExpectCounts(parser, c.input.size() - c.keys.size(), c.keys.size(), 0);
            EXPECT_EQ(keys, c.keys);
            EXPECT_EQ(parser.Complete(), c.complete);
        }
    }
}

// What a terminal sends unasked, or too late, or to acknowledge a picture:
// dropped wherever it comes, and nothing of it is a key (the key after it
// still is).
TEST(ReplyParser, DropsEveryReportBeforeAndAfterTheLastReply)
{
    struct Case {
        const char* why;
        std::string report;
    };
    const Case cases[] = {
        {"kitty acknowledging a chunk", "\x1b_Gi=0;OK\x1b\\"},
        {"kitty acknowledging without keys", "\x1b_GOK\x1b\\"},
        {"another APC string", "\x1b_xyz\x1b\\"},
        {"a colour report ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07"},
        {"a colour report ended by ST", "\x1b]10;rgb:ffff/ffff/ffff\x1b\\"},
        {"a DECRQSS answer", "\x1bP1$r0;1m\x1b\\"},
        {"an XTGETTCAP answer", "\x1bP1+r544e=787465726d\x1b\\"},
        {"the version, again", "\x1bP>|XTerm(379)\x1b\\"},
        {"the device attributes, again", "\x1b[?64;4c"},
        {"the secondary device attributes", "\x1b[>41;379;0c"},
        {"the cursor position", "\x1b[12;40R"},
        {"the cursor position with its page", "\x1b[?12;40;1R"},
        {"the window's size in cells", "\x1b[8;24;80t"},
        {"the cell size, again", "\x1b[6;20;10t"},
        {"a mode nobody asked for", "\x1b[?1;2$y"},
        {"an ANSI mode", "\x1b[4;2$y"},
        {"the sixel limit, again", "\x1b[?2;0;1000;1000S"},
        {"a status report", "\x1b[0n"},
        {"a colour scheme report", "\x1b[?997;1n"},
        {"the keyboard protocol's flags", "\x1b[?0u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const bool late : {false, true}) {
            SCOPED_TRACE(late ? "after the last reply" : "before it");
            const std::string input =
                late ? XtermReplies + c.report + "x" : c.report + XtermReplies + "x";
            for (size_t split = 0; split <= input.size(); ++split) {
                SCOPED_TRACE(testing::Message() << "split at " << split);
                ReplyParser parser;
                parser.Feed(std::string_view(input).substr(0, split));
                std::string keys = parser.TakeKeys();
                parser.Feed(std::string_view(input).substr(split));
                keys += parser.TakeKeys();
                EXPECT_EQ(keys, "x");
                ExpectCounts(parser, input.size() - 1, 1, 0);
                // Too late to change an answer.
                if (late) ExpectAnswers(parser, RecordedTerminals[0].expected);
            }
        }
    }
}

TEST(ReplyParser, KeepsItsAnswersAfterTheLastReply)
{
    ReplyParser parser;
    parser.Feed(XtermReplies);
    parser.Feed("\x1b[6;99;99t\x1b_Gi=31;OK\x1b\\\x1b[?1c");
    ExpectAnswers(parser, RecordedTerminals[0].expected);
}

// A terminal that answers without end must not grow the parser.
TEST(ReplyParser, StaysBoundedOnEndlessReplies)
{
    const std::string chunk(1 << 20, 'x');
    {
        SCOPED_TRACE("an endless version string");
        ReplyParser parser;
        parser.Feed("\x1bP>|");
        for (int i = 0; i < 16; ++i) parser.Feed(chunk);
        EXPECT_TRUE(parser.InSequence());
        ExpectCounts(parser, 0, 0, 4 + 16 * chunk.size());
        parser.Feed("\x1b\\" + TmuxReplies);
        EXPECT_EQ(parser.Answers().version, std::string(ReplyParser::MaxVersionLength, 'x'));
        EXPECT_TRUE(parser.Complete());
        ExpectCounts(parser, 4 + 16 * chunk.size() + 2 + TmuxReplies.size(), 0, 0);
    }
    {
        SCOPED_TRACE("an endless graphics reply is no OK");
        ReplyParser parser;
        parser.Feed("\x1b_Gi=31;OK");
        parser.Feed(chunk);
        parser.Feed("\x1b\\");
        EXPECT_FALSE(parser.Answers().kitty);
        EXPECT_EQ(parser.ReplyBytes(), 10 + chunk.size() + 2);
    }
    {
        SCOPED_TRACE("endless numbers are keys once past any reply's length");
        ReplyParser parser;
        const std::string input = "\x1b[?" + std::string(1000, '9') + "c";
        parser.Feed(input);
        EXPECT_FALSE(parser.Complete());
        EXPECT_FALSE(parser.InSequence());
        ExpectCounts(parser, 0, 1004, 0);
        EXPECT_EQ(parser.TakeKeys(), input);
    }
    {
        SCOPED_TRACE("keys are kept up to a limit, and all counted");
        ReplyParser parser;
        parser.Feed(TmuxReplies);
        parser.Feed(chunk);
        EXPECT_EQ(parser.TakeKeys(), chunk.substr(0, ReplyParser::MaxKeptKeys));
        EXPECT_EQ(parser.KeyBytes(), chunk.size());
    }
    {
        SCOPED_TRACE("more numbers than any reply has");
        ReplyParser parser;
        std::string many = "\x1b[?62";
        for (int i = 0; i < 40; ++i) many += ";4";
        parser.Feed(many + "c");
        EXPECT_FALSE(parser.Answers().sixel);
        EXPECT_EQ(parser.KeyBytes(), many.size() + 1);
    }
}

TEST(ReplyParser, EndsAStringThatLacksItsTerminatorAtTheNextEscape)
{
    // The broken version reply is dropped, and the device attributes after it
    // are still read.
    ReplyParser parser;
    const std::string input = "\x1bP>|broken\x1b[?62;4c";
    parser.Feed(input);
    EXPECT_EQ(parser.Answers().version, "");
    EXPECT_TRUE(parser.Answers().sixel);
    ExpectCounts(parser, input.size(), 0, 0);
}

TEST(ReplyParser, NeverOverflowsOnHugeNumbers)
{
    ReplyParser parser;
    parser.Feed("\x1b[6;99999999999999999999;3t");
    EXPECT_GT(parser.Answers().cell_height, 0);
    EXPECT_EQ(parser.Answers().cell_width, 3);
}

}  // namespace
