// The reply's line editor driven by typed key sequences: the line it gives,
// and the screen its output draws, as a terminal emulator that does not move
// back over a line wrap (like xterm) shows it.

#include "platform/runtime/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/emulator.h"
#include "tests/support/pty.h"

namespace {

using support::Visible;

const std::string Prompt = "p:";

struct Outcome {
    std::string line;
    std::string echo;
    LineEditor::State state = LineEditor::State::Editing;
    size_t used = 0;   // Bytes taken before the line ended.
    std::string read;  // What the reader takes once the line is done.
};

Outcome Type(const std::string& keys, int columns = 80)
{
    LineEditor editor(Prompt, columns);
    Outcome outcome;
    for (const char byte : keys) {
        ++outcome.used;
        outcome.state = editor.Feed(byte, &outcome.echo);
        if (outcome.state != LineEditor::State::Editing) break;
    }
    outcome.line = editor.Line();
    if (outcome.state == LineEditor::State::Done) {
        char buffer[LineEditor::MaxLine + 1];
        outcome.read.assign(buffer, editor.CopyForReader(buffer));
    }
    return outcome;
}

// The screen after the prompt and the editor's output.
support::EmulatedScreen Shown(const std::string& echo, int columns = 80, int rows = 8)
{
    return support::Emulate(Prompt + echo, rows, columns);
}

const std::string Left = "\x1b[D", Right = "\x1b[C", Home = "\x1b[H", End = "\x1b[F",
                  Delete = "\x1b[3~", Up = "\x1b[A";
const std::string Wide = "\xe4\xb8\xad";  // U+4E2D, two columns
const std::string Acute = "\xcc\x81";     // U+0301, a combining mark
const std::string EAcute = "\xc3\xa9";    // U+00E9, as the emulator composes e + U+0301

// Every key on one row: the screen shows the prompt and the line, with the
// cursor where the editor has it.
TEST(LineEditor, KeysEditTheLineAndTheScreenShowsIt)
{
    struct Case {
        const char* why;
        std::string keys;
        std::string line;
        int cursor;  // Columns from the line's start.
    };
    const Case cases[] = {
        {"plain typing", "0 360", "0 360", 5},
        {"Left, then a digit goes in before the last one", "0 36" + Left + "0", "0 306", 4},
        {"Home, then a digit goes in front", "0 360" + Home + "1", "10 360", 1},
        {"Right past the end does nothing", "1" + Right + Right + "2", "12", 2},
        {"Left at the start does nothing", Left + "1", "1", 1},
        {"End after Home goes back", "0 36" + Home + End + "0", "0 360", 5},
        {"Ctrl+B and Ctrl+F move as Left and Right",
         "13\x02"
         "2\x06"
         "4",
         "1234", 4},
        {"Ctrl+A and Ctrl+E",
         "0 36\x01"
         "1\x05"
         "0",
         "10 360", 6},
        {"Up is ignored", "0 3" + Up + "60", "0 360", 5},
        {"Down and function keys are dropped whole", "1\x1b[B\x1bOP\x1b[15~\x1b[24;2~2", "12", 2},
        {"Home and End in their other forms",
         "23\x1b[1~1\x1b[4~4\x1b[7~\x1bOF"
         "5\x1bOH",
         "12345", 0},
        {"Ctrl+Left counts as Left",
         "12\x1b[1;5D"
         "3",
         "132", 2},
        {"Alt with a key is dropped",
         "1\x1b"
         "x2",
         "12", 2},
        {"Escape before Backspace still erases", "12\x1b\x7f", "1", 1},
        {"a broken sequence gives its byte back", "12\x1b[1\x7f", "1", 1},
        {"Backspace at the end",
         "0 3x\x7f"
         "60",
         "0 360", 5},
        {"Ctrl+H is Backspace too", "0 3x\b60", "0 360", 5},
        {"Backspace inside the line redraws the rest", "abc" + Left + "\x7f", "ac", 1},
        {"Backspace at the start does nothing", "ab" + Home + "\x7f", "ab", 0},
        {"Delete removes the character under the cursor", "0 3x60" + Left + Left + Left + Delete,
         "0 360", 3},
        {"Delete at the end does nothing", "ab" + Delete, "ab", 2},
        {"Ctrl+D in a line is Delete", "0 3x60" + Left + Left + Left + "\x04", "0 360", 3},
        {"Ctrl+D at the end of a line does nothing", "ab\x04", "ab", 2},
        {"Ctrl+U removes what stands before the cursor",
         "9 9\x15"
         "0 360",
         "0 360", 5},
        {"Ctrl+U inside the line keeps the rest", "abc" + Left + "\x15", "c", 0},
        {"Ctrl+W removes the last word",
         "0 99\x17"
         "360",
         "0 360", 5},
        {"Ctrl+W takes the blanks before the word too", "12 34  \x17", "12 ", 3},
        {"Ctrl+K removes what follows the cursor", "0 3609" + Left + "\x0b", "0 360", 5},
        {"other control characters are ignored, Tab among them",
         "\x07"
         "1\x0c\x0e\t"
         "2",
         "12", 2},
        {"a UTF-8 character moves and goes as one", "a" + EAcute + "b" + Left + Left + Delete, "ab",
         1},
        {"a byte that starts no character stands as '?'",
         "1\xff"
         "2",
         "1?2", 3},
        {"a character cut short stands as '?'",
         "1\xc3"
         "2",
         "1?2", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.why << ": " << Visible(c.keys));
        const Outcome outcome = Type(c.keys);
        EXPECT_EQ(outcome.state, LineEditor::State::Editing);
        EXPECT_EQ(Visible(outcome.line), Visible(c.line));
        const support::EmulatedScreen screen = Shown(outcome.echo);
        std::string shown = Prompt + c.line;
        shown.erase(shown.find_last_not_of(' ') + 1);  // The emulator's rows end in no blank.
        EXPECT_EQ(screen.Text(), shown) << Visible(outcome.echo);
        EXPECT_EQ(screen.cursor_row, 0);
        EXPECT_EQ(screen.cursor_column, static_cast<int>(Prompt.size()) + c.cursor);
    }
}

// Wide characters take two columns and combining marks none, both when the
// cursor moves over them and when the rest of the line is drawn again.
TEST(LineEditor, WideAndCombiningCharactersMoveByTheirWidth)
{
    struct Case {
        const char* why;
        std::string keys;
        std::string shown;  // The line as the screen shows it.
        int cursor;
    };
    const Case cases[] = {
        {"Left three times over a wide character, then End",
         "0 3" + Wide + "60" + Left + Left + Left + End, "0 3" + Wide + "60", 7},
        {"typed before a wide character", "0 " + Wide + "60" + Home + Right + Right + "3",
         "0 3" + Wide + "60", 3},
        {"Left goes over a base and its mark at once", "1e" + Acute + Left + "2", "12" + EAcute, 2},
        {"Backspace removes the mark with its base", "1e" + Acute + "\x7f" + "2", "12", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome outcome = Type(c.keys);
        const support::EmulatedScreen screen = Shown(outcome.echo);
        EXPECT_EQ(screen.Text(), Prompt + c.shown) << Visible(outcome.echo);
        EXPECT_EQ(screen.cursor_column, static_cast<int>(Prompt.size()) + c.cursor);
    }
}

// A line longer than the terminal's width: moving back over the wrap and
// drawing again keeps every row right.
TEST(LineEditor, AWrappedLineIsDrawnAgainByCursorAddressing)
{
    constexpr int Columns = 10;
    struct Case {
        const char* why;
        std::string keys;
        std::vector<std::string> rows;
        int cursor_row, cursor_column;
    };
    const Case cases[] = {
        {"Home and a digit in front", "0            360" + Home + "1", {"p:10", "      360"}, 0, 3},
        {"a row filled to its last column puts the cursor on the next",
         "12345678",
         {"p:12345678"},
         1,
         0},
        {"Backspace at the start of the second row",
         "123456789" + Left + "\x7f",
         {"p:12345679"},
         0,
         9},
        {"Ctrl+U from the end of the third row",
         std::string(20, '7') + "\x15" + "5",
         {"p:5"},
         0,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome outcome = Type(c.keys, Columns);
        const support::EmulatedScreen screen = Shown(outcome.echo, Columns);
        std::string expected;
        for (const std::string& row : c.rows) expected += (expected.empty() ? "" : "\n") + row;
        EXPECT_EQ(screen.Text(), expected) << Visible(outcome.echo);
        EXPECT_EQ(screen.cursor_row, c.cursor_row);
        EXPECT_EQ(screen.cursor_column, c.cursor_column);
    }
}

// A new width, and a lost screen (stop and continue), draw the prompt and
// the line again: on the prompt's row, and on the cursor's new row.
TEST(LineEditor, ResizeAndRedrawShowThePromptAndTheLine)
{
    LineEditor editor(Prompt, 10);
    std::string echo;
    for (const char byte : "0 360" + std::string(6, ' ') + "9" + Home) editor.Feed(byte, &echo);
    // xterm keeps rows as they were when it widens: the prompt's row stays.
    editor.Resize(20, &echo);
    editor.Feed('1', &echo);
    support::EmulatedScreen screen = support::Emulate(Prompt + echo, 8, 20);
    EXPECT_EQ(screen.Text(), "p:10 360      9") << Visible(echo);
    EXPECT_EQ(screen.cursor_column, 3);

    // After fg the shell has written its lines and the cursor stands on a
    // fresh row.
    std::string lost = Prompt + echo + "\r\n[1]+ Stopped\r\nsinkos\r\n";
    echo.clear();
    editor.Redraw(&echo);
    screen = support::Emulate(lost + echo, 8, 20);
    EXPECT_EQ(screen.rows[3], "p:10 360      9") << Visible(echo);
    EXPECT_EQ(screen.cursor_row, 3);
    EXPECT_EQ(screen.cursor_column, 3);
}

// A lone Escape: once the caller's wait for the rest is over, the key after
// it counts; without the wait it would be taken as Alt with that key.
TEST(LineEditor, AnEscapeWhoseSequenceDoesNotGoOnIsDropped)
{
    LineEditor editor(Prompt, 80);
    std::string echo;
    for (const char byte : std::string("0 3\x1b")) editor.Feed(byte, &echo);
    EXPECT_TRUE(editor.InSequence());
    editor.EndSequence();
    for (const char byte : std::string("60")) editor.Feed(byte, &echo);
    EXPECT_EQ(editor.Line(), "0 360");
    EXPECT_FALSE(editor.InSequence());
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
        // The terminal turns the line end into CR LF.
        const support::EmulatedScreen screen = Shown(outcome.echo + "\r");
        EXPECT_EQ(screen.Text(), "p:0 306");
        EXPECT_EQ(screen.cursor_row, 1) << "the cursor goes to the end first";
    }
}

// Ctrl+D is the end of input only on a line with nothing in it; in a line it
// is Delete (the table above).
TEST(LineEditor, CtrlDOnAnEmptyLineEndsTheInput)
{
    const std::string cases[] = {
        "\x04",
        "1\x7f\x04",              // emptied by Backspace
        "1" + Home + "\x04\x04",  // emptied by a Ctrl+D before it
    };
    for (const std::string& keys : cases) {
        SCOPED_TRACE(Visible(keys));
        const Outcome outcome = Type(keys + "more");
        EXPECT_EQ(outcome.state, LineEditor::State::EndOfInput);
        EXPECT_EQ(outcome.line, "");
        EXPECT_EQ(outcome.used, keys.size()) << "nothing after it is taken";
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
