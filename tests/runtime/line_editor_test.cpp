// The reply's line editor driven by typed key sequences: the line it gives
// and what it echoes for the terminal.

#include "platform/runtime/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty.h"

namespace {

using support::Visible;

struct Outcome {
    std::string line;
    std::string echo;
    LineEditor::State state = LineEditor::State::Editing;
    size_t used = 0;   // Bytes taken before the line ended.
    std::string read;  // What the reader takes once the line is done or handed over.
};

Outcome Type(const std::string& keys)
{
    LineEditor editor;
    Outcome outcome;
    for (const char byte : keys) {
        ++outcome.used;
        outcome.state = editor.Feed(byte, &outcome.echo);
        if (outcome.state != LineEditor::State::Editing) break;
    }
    outcome.line = editor.Line();
    if (outcome.state == LineEditor::State::Done || outcome.state == LineEditor::State::Handed) {
        char buffer[LineEditor::MaxLine + 1];
        outcome.read.assign(buffer, editor.CopyForReader(outcome.state, buffer));
    }
    return outcome;
}

const std::string Left = "\x1b[D", Right = "\x1b[C", Home = "\x1b[H", End = "\x1b[F",
                  Delete = "\x1b[3~", Up = "\x1b[A";

TEST(LineEditor, KeysEditTheLineAndEchoWhatMoved)
{
    struct Case {
        const char* why;
        std::string keys;
        std::string line;
        std::string echo;
    };
    const Case cases[] = {
        {"plain typing echoes as typed", "0 360", "0 360", "0 360"},
        {"Left, then a digit goes in before the last one", "0 36" + Left + "0", "0 306",
         "0 36\b06\b"},
        {"Home, then a digit goes in front", "0 360" + Home + "1", "10 360",
         "0 360\b\b\b\b\b10 360\b\b\b\b\b"},
        {"Right past the end does nothing", "1" + Right + Right + "2", "12", "12"},
        {"Left at the start does nothing", Left + "1", "1", "1"},
        {"End after Home goes back", "0 36" + Home + End + "0", "0 360", "0 36\b\b\b\b0 360"},
        {"Ctrl+B and Ctrl+F move as Left and Right",
         "13\x02"
         "2\x06"
         "4",
         "1234", "13\b23\b34"},
        {"Ctrl+A and Ctrl+E",
         "0 36\x01"
         "1\x05"
         "0",
         "10 360", "0 36\b\b\b\b10 36\b\b\b\b0 360"},
        {"Up is ignored", "0 3" + Up + "60", "0 360", "0 360"},
        {"Down and function keys are ignored", "1\x1b[B\x1bOP\x1b[15~\x1b[24;2~2", "12", "12"},
        {"Home and End in their other forms",
         "23\x1b[1~1\x1b[4~4\x1b[7~\x1bOF"
         "5\x1bOH",
         "12345", "23\b\b123\b\b234\b\b\b\b12345\b\b\b\b\b"},
        {"Ctrl+Left counts as Left",
         "12\x1b[1;5D"
         "3",
         "132", "12\b32\b"},
        {"Alt with a key is ignored",
         "1\x1b"
         "x2",
         "12", "12"},
        {"Escape before Backspace still erases", "12\x1b\x7f", "1", "12\b \b"},
        {"a broken sequence gives its byte back", "12\x1b[1\x7f", "1", "12\b \b"},
        {"Backspace at the end",
         "0 3x\x7f"
         "60",
         "0 360", "0 3x\b \b60"},
        {"Ctrl+H is Backspace too", "0 3x\b60", "0 360", "0 3x\b \b60"},
        {"Backspace inside the line redraws the rest", "abc" + Left + "\x7f", "ac",
         "abc\b\bc \b\b"},
        {"Backspace at the start does nothing", "ab" + Home + "\x7f", "ab", "ab\b\b"},
        {"Delete removes the character under the cursor", "0 3x60" + Left + Left + Left + Delete,
         "0 360", "0 3x60\b\b\b60 \b\b\b"},
        {"Delete at the end does nothing", "ab" + Delete, "ab", "ab"},
        {"Ctrl+U removes what stands before the cursor",
         "9 9\x15"
         "0 360",
         "0 360", "9 9\b\b\b   \b\b\b0 360"},
        {"Ctrl+U inside the line keeps the rest", "abc" + Left + "\x15", "c", "abc\b\b\bc  \b\b\b"},
        {"Ctrl+W removes the last word",
         "0 99\x17"
         "360",
         "0 360", "0 99\b\b  \b\b360"},
        {"Ctrl+W takes the blanks before the word too", "12 34  \x17", "12 ",
         "12 34  \b\b\b\b    \b\b\b\b"},
        {"Ctrl+K removes what follows the cursor", "0 3609" + Left + "\x0b", "0 360",
         "0 3609\b \b"},
        {"other control characters are ignored",
         "\x07"
         "1\x0c\x0e"
         "2",
         "12", "12"},
        {"a tab is kept and shown as a blank", "0\t360", "0\t360", "0 360"},
        {"a UTF-8 character moves and goes as one",
         "a\xc3\xa9"
         "b" +
             Left + Left + Delete,
         "ab",
         "a\xc3\xa9"
         "b\b\bb \b\b"},
        {"a byte that starts no character stands as '?'",
         "1\xff"
         "2",
         "1?2", "1?2"},
        {"a character cut short stands as '?'",
         "1\xc3"
         "2",
         "1?2", "1?2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.why << ": " << Visible(c.keys));
        const Outcome outcome = Type(c.keys);
        EXPECT_EQ(outcome.state, LineEditor::State::Editing);
        EXPECT_EQ(Visible(outcome.line), Visible(c.line));
        EXPECT_EQ(Visible(outcome.echo), Visible(c.echo));
    }
}

TEST(LineEditor, EnterEndsTheLineAndNothingAfterItIsTaken)
{
    for (const std::string enter : {"\r", "\n"}) {
        SCOPED_TRACE(Visible(enter));
        const Outcome outcome = Type("0 36" + Left + "0" + enter + "typed ahead");
        EXPECT_EQ(outcome.state, LineEditor::State::Done);
        EXPECT_EQ(outcome.line, "0 306");
        EXPECT_EQ(outcome.read, "0 306\n");
        EXPECT_EQ(outcome.used, 4 + Left.size() + 1 + 1);
        EXPECT_TRUE(outcome.echo.ends_with("06\b6\n")) << "the cursor goes to the end first";
    }
}

// As with the terminal's own editing: the end-of-file key hands over what was
// typed without a line end; on an empty line it is the end of input.
TEST(LineEditor, CtrlDHandsTheLineOverOrEndsTheInput)
{
    struct Case {
        std::string keys;
        LineEditor::State state;
        std::string line;
        std::string read;  // What the reader takes: no line end after Ctrl+D.
    };
    const Case cases[] = {
        {"\x04", LineEditor::State::EndOfInput, "", ""},
        {"1\x7f\x04", LineEditor::State::EndOfInput, "", ""},  // emptied by Backspace
        {"0 36" + Home + "\x04", LineEditor::State::Handed, "0 36", "0 36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Visible(c.keys));
        const Outcome outcome = Type(c.keys + "more");
        EXPECT_EQ(outcome.state, c.state);
        EXPECT_EQ(outcome.line, c.line);
        EXPECT_EQ(outcome.read, c.read);
        EXPECT_EQ(outcome.used, c.keys.size());
    }
}

TEST(LineEditor, TheLineStopsAtTheTerminalsLimit)
{
    const std::string full(LineEditor::MaxLine, '1');
    const Outcome outcome = Type(full + "2" + Home + "3\r");
    EXPECT_EQ(outcome.state, LineEditor::State::Done);
    EXPECT_EQ(outcome.line, full) << "nothing goes in once it is full";
    EXPECT_EQ(Type(full.substr(1) + "\xc3\xa9").line, full.substr(1))
        << "a character that does not fit whole stays out";
}

}  // namespace
