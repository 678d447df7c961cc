// The text phase and the key wait as a user meets them: the built program on
// a pseudo-terminal (echo, editing keys, the break key, signals, the
// terminal's settings before and after), with piped input and with files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/emulator.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"

namespace {

using namespace std::chrono_literals;
using support::InputFrom;
using support::PtyOptions;
using support::PtySession;
using support::Visible;

const std::string Prompt = "zadej rozsahy x :";

// The report line's pattern for `code`, without its line end.
std::string Report(int code)
{
    return "Runtime error " + std::to_string(code) + " at [0-9A-F]{4}:[0-9A-F]{4}\\.";
}

std::string EscapeForRegex(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The key wait has begun: the console took the line editing and the signal
// keys away (while the reply is typed only the line editing is gone).
bool InKeyMode(const termios& settings)
{
    return !(settings.c_lflag & (ICANON | ISIG));
}

// Any part of xterm's "clear": graphics began.
bool ClearsScreen(const std::string& output)
{
    return output.find("\x1b[2J") != std::string::npos ||
           output.find("\x1b[H") != std::string::npos;
}

size_t Count(const std::string& text, std::string_view part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void ExpectSettingsAsAtStart(const PtySession& session)
{
    const termios now = session.Settings();
    EXPECT_TRUE(support::SameSettings(now, session.SettingsAtStart()))
        << "now   " << support::DescribeSettings(now) << "\nstart "
        << support::DescribeSettings(session.SettingsAtStart());
}

void ExpectExit(PtySession& session, int status)
{
    const std::optional<support::ExitStatus> exit = session.WaitForExit();
    ASSERT_TRUE(exit) << "still running; output: " << Visible(session.Output());
    EXPECT_EQ(exit->signal, 0) << Visible(session.Output());
    EXPECT_EQ(exit->status, status) << Visible(session.Output());
}

class WithTempDir : public testing::Test {
  protected:
    void SetUp() override { dir_ = support::MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The picture a plain reply gives, as the snapshot PNG.
    std::string ReferenceSnapshot(const std::string& reply = "0 360")
    {
        const std::string path = dir_ + "/reference.png";
        support::RunOptions options;
        options.input = reply + "\n";
        options.env = {{"SINKOS_SNAPSHOT", path}};
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        return support::ReadFile(path);
    }

    std::string dir_;
};

// Starts the program on a terminal, types `reply` and Enter, and waits until
// the key wait has taken over the terminal.
void ReplyAndWaitForKeyMode(PtySession& session, std::string_view reply)
{
    ASSERT_TRUE(session.WaitForText(Prompt)) << Visible(session.Output());
    session.Type(reply);
    session.Type("\r");
    ASSERT_TRUE(session.WaitForSettings(InKeyMode)) << Visible(session.Output());
}

TEST(TextPhase, PromptWaitsAtTheCursorAndTypedKeysEcho)
{
    PtySession session;
    ASSERT_TRUE(session.WaitForText(Prompt));
    ASSERT_TRUE(session.WaitForIdle());
    // Nothing before it (no clearing in the text phase), no blank or line
    // end after it.
    EXPECT_EQ(session.Output(), Prompt);
    session.Type("12 -3.5");
    EXPECT_TRUE(session.WaitForText(Prompt + "12 -3.5")) << Visible(session.Output());
    // The program edits the line itself; the terminal's signal keys stay.
    const termios typing = session.Settings();
    EXPECT_FALSE(typing.c_lflag & (ICANON | ECHO)) << support::DescribeSettings(typing);
    EXPECT_TRUE(typing.c_lflag & ISIG) << support::DescribeSettings(typing);
}

// The typed keys, each compared by its picture with a plain reply piped in.
TEST_F(WithTempDir, EditingKeysEditTheReply)
{
    const std::string left = "\x1b[D", home = "\x1b[H";
    struct Case {
        const char* what;
        std::function<void(termios&)> configure;
        std::string keys;   // Enter follows.
        std::string reply;  // The reply they make.
    };
    const Case cases[] = {
        {"Left, then a digit goes in before the last one", {}, "0 36" + left + "0", "0 306"},
        {"Home, then a digit goes in front", {}, "0 360" + home + "1", "10 360"},
        {"Up is ignored", {}, "0 3\x1b[A60", "0 360"},
        {"function keys and other control keys are ignored",
         {},
         "0 3\x1bOP\x1b[15~\x07\x1f"
         "60",
         "0 360"},
        {"Home and Delete in the forms xterm sends", {}, "x0 360\x1b[1~\x1b[3~", "0 360"},
        {"Ctrl+A and Ctrl+K",
         {},
         "0 360\x01"
         "1\x0b"
         "0 360",
         "10 360"},
        {"DEL, the usual Backspace",
         {},
         "0 3x\x7f"
         "60",
         "0 360"},
        {"Ctrl+H is Backspace too, whatever stty says", [](termios& t) { t.c_cc[VERASE] = '\b'; },
         "0 3x\b60", "0 360"},
        {"Ctrl+U drops the line typed so far",
         {},
         "9 9\x15"
         "0 360",
         "0 360"},
        {"Ctrl+W drops the last word",
         {},
         "0 99\x17"
         "360",
         "0 360"},
        {"no echo: the keys still edit",
         [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHO); }, "0 36" + left + "0",
         "0 306"},
        {"Enter between the numbers: line ends before a number are skipped",
         {},
         "0\r\r360",
         "0 360"},
        {"the rest of the reply's line is discarded", {}, "0 360 anything else", "0 360"},
    };
    std::map<std::string, std::string> references;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ": " << Visible(c.keys));
        if (!references.contains(c.reply)) references[c.reply] = ReferenceSnapshot(c.reply);
        const std::string snapshot = dir_ + "/typed.png";
        std::filesystem::remove(snapshot);
        PtyOptions options;
        options.env = {{"SINKOS_SNAPSHOT", snapshot}};
        options.configure = c.configure;
        PtySession session(options);
        ReplyAndWaitForKeyMode(session, c.keys);
        session.Type("q");
        ExpectExit(session, 0);
        EXPECT_TRUE(support::ReadFile(snapshot) == references[c.reply])
            << "the picture differs from " << c.reply;
        ExpectSettingsAsAtStart(session);
        EXPECT_EQ(session.TakeWaitingInput(), "q");
    }
}

// With the terminal's echo off (`stty -echo`) the keys edit the reply (see
// above) but nothing of it shows: only the prompt stands there.
TEST_F(WithTempDir, NoEchoShowsNothingOfTheReply)
{
    PtyOptions options;
    options.env = {{"SINKOS_SNAPSHOT", dir_ + "/plot.png"}};
    options.configure = [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHO); };
    PtySession session(options);
    ReplyAndWaitForKeyMode(session, "0 3x\x7f\x1b[D\x1b[C60");
    // Up to the clearing of the screen, where graphics begins.
    const std::string clear = "\x1b[H\x1b[2J";
    ASSERT_TRUE(session.WaitForText(clear)) << Visible(session.Output());
    const std::string output = session.Output();
    EXPECT_EQ(Visible(output.substr(0, output.find(clear))), Visible(Prompt));
    session.Type("q");
    ExpectExit(session, 0);
    ExpectSettingsAsAtStart(session);
}

// The screen the session's output draws, as soon as it satisfies `done`
// (or when nothing more comes for a while): typed keys are echoed some time
// after they are typed.
support::EmulatedScreen ScreenWhen(const PtySession& session,
                                   const std::function<bool(const support::EmulatedScreen&)>& done,
                                   int rows, int columns,
                                   const std::vector<support::WidthChange>& changes = {})
{
    for (;;) {
        const std::string output = session.Output();
        const support::EmulatedScreen screen = support::Emulate(output, rows, columns, changes);
        if (done(screen)) return screen;
        const auto more = [](std::string_view after) { return !after.empty(); };
        if (!session.WaitForOutput(more, output.size(), 2s)) return screen;
    }
}

// What the terminal shows while keys edit the reply, as an emulator that
// (like xterm) never moves back over a line wrap sees it: the prompt and the
// line as they stand, whatever the characters' widths and the line's length.
TEST(TextPhase, TheScreenShowsTheLineAsEdited)
{
    const std::string left = "\x1b[D", home = "\x1b[H", end = "\x1b[F";
    const std::string wide = "\xe4\xb8\xad";  // U+4E2D, two columns
    struct Case {
        const char* what;
        int columns;
        std::string keys;
        std::vector<std::string> rows;  // From the prompt's row on.
        int cursor_row, cursor_column;
    };
    const Case cases[] = {
        {"Left, then a digit, then Up", 80, "0 36" + left + "0\x1b[A", {Prompt + "0 306"}, 0, 21},
        {"Left three times over a wide character, then End",
         80,
         "0 3" + wide + "60" + left + left + left + end,
         {Prompt + "0 3" + wide + "60"},
         0,
         24},
        {"a combining mark moves with its base",
         80,
         "0 e\xcc\x81" + left + "1",
         {Prompt + "0 1\xc3\xa9"},
         0,
         20},
        {"a reply longer than the width, then Home and a digit",
         110,
         std::string("0").append(100, ' ').append("360") + home + "1",
         {Prompt + "10", std::string(9, ' ') + "360"},
         0,
         18},
        {"Tab is ignored", 80, "0 \t360", {Prompt + "0 360"}, 0, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyOptions options;
        options.size.columns = c.columns;
        PtySession session(options);
        ASSERT_TRUE(session.WaitForText(Prompt));
        session.Type(c.keys);
        std::string expected;
        for (const std::string& row : c.rows) expected += (expected.empty() ? "" : "\n") + row;
        const support::EmulatedScreen screen = ScreenWhen(
            session,
            [&](const support::EmulatedScreen& now) {
                return now.Text() == expected && now.cursor_column == c.cursor_column;
            },
            options.size.rows, c.columns);
        EXPECT_EQ(screen.Text(), expected) << Visible(session.Output());
        EXPECT_EQ(screen.cursor_row, c.cursor_row);
        EXPECT_EQ(screen.cursor_column, c.cursor_column);
        session.Type("\x03");
        ExpectExit(session, 255);
    }
}

// A terminal made narrower while the reply is typed: the prompt and the
// line are drawn again at the new width.
TEST(TextPhase, AResizeWhileTypingDrawsTheLineAgain)
{
    PtyOptions options;
    options.size.columns = 40;
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(Prompt));
    session.Type("0 360 -720 1080");
    ASSERT_TRUE(session.WaitForText("1080"));
    ASSERT_TRUE(session.WaitForIdle());
    const size_t resized_at = session.Output().size();
    session.Resize({24, 20});
    session.Type("\x1b[H9");
    const std::string expected = "zadej rozsahy x :90\n360 -720 1080";
    const support::EmulatedScreen screen = ScreenWhen(
        session,
        [&](const support::EmulatedScreen& now) {
            return now.Text() == expected && now.cursor_column == 18;
        },
        24, 40, std::vector<support::WidthChange>{{resized_at, 20}});
    EXPECT_EQ(screen.Text(), expected) << Visible(session.Output());
    EXPECT_EQ(screen.cursor_row, 0);
    EXPECT_EQ(screen.cursor_column, 18);
    session.Type("\x03");
    ExpectExit(session, 255);
}

// An Escape on its own, then a pause as a person makes: the key after it
// counts. (Without the pause, Escape and a key are Alt with that key.)
TEST_F(WithTempDir, ALoneEscapeNeverSwallowsTheNextKey)
{
    const std::string snapshot = dir_ + "/typed.png";
    PtyOptions options;
    options.env = {{"SINKOS_SNAPSHOT", snapshot}};
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(Prompt));
    session.Type("0 3\x1b");
    // The pause is the user's, the input under test: several times the
    // editor's wait for the rest of a sequence.
    std::this_thread::sleep_for(4 * std::chrono::milliseconds(80));
    session.Type("60");
    const auto shown = [](const support::EmulatedScreen& now) {
        return now.Text() == Prompt + "0 360";
    };
    EXPECT_TRUE(shown(ScreenWhen(session, shown, 24, 80))) << Visible(session.Output());
    session.Type("\r");
    ASSERT_TRUE(session.WaitForSettings(InKeyMode)) << Visible(session.Output());
    session.Type("q");
    ExpectExit(session, 0);
    EXPECT_TRUE(support::ReadFile(snapshot) == ReferenceSnapshot("0 360"))
        << "the picture is not the one of 0 360";
}

// Keys typed ahead after the reply's line are never read while it is
// edited: the first is the key that ends the picture, and all stay for the
// shell.
TEST(TextPhase, KeysTypedAfterTheReplyStayForTheShell)
{
    PtySession session;
    ASSERT_TRUE(session.WaitForText(Prompt));
    session.Type("0 360\rq rest\x1b[D");
    ExpectExit(session, 0);
    ExpectSettingsAsAtStart(session);
    EXPECT_EQ(Visible(session.TakeWaitingInput()), Visible("q rest\x1b[D"));
}

// Ctrl+Z while typing: the shell gets its settings back, and on fg the
// prompt and the line are drawn again below what the shell wrote, and the
// editing goes on where it was.
TEST(TextPhase, StopAndContinueWhileTyping)
{
    PtyOptions options;
    options.job_control = true;
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(Prompt));
    session.Type("0 3");
    ASSERT_TRUE(session.WaitForText(Prompt + "0 3"));
    session.SignalGroup(SIGTSTP);
    ASSERT_TRUE(session.WaitForSettings([&](const termios& now) {
        return session.Stopped() && support::SameSettings(now, session.SettingsAtStart());
    })) << "not stopped with the shell's settings";
    session.SignalGroup(SIGCONT);
    const size_t stopped_at = session.Output().size();
    session.SignalGroup(SIGCONT);
    ASSERT_TRUE(session.WaitForSettings([](const termios& now) {
        return !(now.c_lflag & ICANON) && (now.c_lflag & ISIG);
    })) << "the editing did not take the terminal back";
    session.Type("6\x1b[D\x1b[C0");
    ASSERT_TRUE(session.WaitForOutput(
        [](std::string_view after) {
            return after.find("0 3") != after.npos && after.ends_with("0");
        },
        stopped_at))
        << Visible(session.Output());
    // What a shell writes between the stop and the continue.
    const std::string output = session.Output();
    const std::string shell = "\r\n[1]+  Stopped  sinkos\r\n$ fg\r\nsinkos\r\n";
    const support::EmulatedScreen screen =
        support::Emulate(output.substr(0, stopped_at) + shell + output.substr(stopped_at), 24, 80);
    EXPECT_EQ(screen.rows[4], Prompt + "0 360") << Visible(output);
    EXPECT_EQ(screen.cursor_row, 4);
    session.Type("\r");
    ASSERT_TRUE(session.WaitForSettings(InKeyMode)) << Visible(session.Output());
    session.Type("q");
    ExpectExit(session, 0);
}

TEST(KeyWait, AnyKeyEndsItAndStaysForTheShell)
{
    struct Case {
        const char* what;
        std::string key;
    };
    const Case cases[] = {
        {"a letter", "q"},
        {"the break key is a key while the picture waits", "\x03"},
        {"so is the suspend key", "\x1a"},
        {"an escape sequence arrives whole", "\x1b[A"},
        // Left for the shell, which takes them as its own keys.
        {"the end-of-file key", "\x04"},
        {"a lone Escape", "\x1b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtySession session;
        ReplyAndWaitForKeyMode(session, "0 360");
        const termios key_mode = session.Settings();
        EXPECT_FALSE(key_mode.c_lflag & (ECHO | ISIG)) << support::DescribeSettings(key_mode);
        session.Type(c.key);
        ExpectExit(session, 0);
        ExpectSettingsAsAtStart(session);
        EXPECT_EQ(Visible(session.TakeWaitingInput()), Visible(c.key));
    }
}

TEST(TextPhase, BreakKeyWritesOneCaretCAndExits255)
{
    struct Case {
        const char* what;
        std::function<void(termios&)> configure;
        InputFrom input;
    };
    const Case cases[] = {
        {"the terminal echoes ^C itself", {}, InputFrom::Terminal},
        {"echo without ECHOCTL: the program writes ^C",
         [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL); }, InputFrom::Terminal},
        {"no echo at all", [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHO); },
         InputFrom::Terminal},
        {"reply read from a pipe, break key on the terminal", {}, InputFrom::Pipe},
        // The editor is not in the way here: the terminal's own echo is on.
        {"reply from a pipe, echo without ECHOCTL: the program writes ^C",
         [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL); }, InputFrom::Pipe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyOptions options;
        options.input = c.input;
        options.configure = c.configure;
        PtySession session(options);
        ASSERT_TRUE(session.WaitForText(Prompt));
        session.Type("0 3");
        session.Type("\x03");
        ExpectExit(session, 255);
        const std::string output = session.Output();
        EXPECT_EQ(Count(output, "^C"), 1u) << Visible(output);
        EXPECT_EQ(Count(output, "\n"), 1u) << Visible(output);
        EXPECT_TRUE(output.ends_with("^C\r\n")) << Visible(output);
        EXPECT_FALSE(ClearsScreen(output)) << Visible(output);
        ExpectSettingsAsAtStart(session);
    }
}

TEST(TextPhase, BadReplyIsReportedOnTheLineBelow)
{
    struct Case {
        std::string reply;
        int code;
    };
    const Case cases[] = {
        {"abc 1", 106},     // not a number: nothing more is read
        {"1x 5", 106},      // the whole run of non-blanks must be a number
        {"1e5000 0", 106},  // too large even for the working precision
        {"0 1e39", 205},    // too large for the stored format
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        PtySession session;
        ASSERT_TRUE(session.WaitForText(Prompt));
        session.Type(c.reply + "\r");
        ExpectExit(session, c.code);
        const std::string output = session.Output();
        EXPECT_TRUE(std::regex_match(output, std::regex(EscapeForRegex(Prompt + c.reply) + "\r\n" +
                                                        Report(c.code) + "\r\n")))
            << Visible(output);
        EXPECT_FALSE(ClearsScreen(output)) << "graphics was opened: " << Visible(output);
        ExpectSettingsAsAtStart(session);
    }
}

TEST(PipedInput, ReportFollowsThePromptAtOnce)
{
    struct Case {
        const char* what;
        std::string input;
        int code;
    };
    const Case cases[] = {
        {"not a number", "abc 1\n", 106},
        {"no input at all", "", 106},
        {"the end of input before the second number", "5\n", 106},
        {"only blanks and line ends", " \n\n\t", 106},
        {"too large for the stored format", "0 1e39\n", 205},
        // Only a blank or a control character ends a number.
        {"letters right after the second number", "0 360abc\n", 106},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::RunOptions options;
        options.input = c.input;
        const support::RunResult run = support::Run(options);
        EXPECT_EQ(run.status, c.code) << run.err;
        // Piped output holds only the program's own text.
        EXPECT_TRUE(std::regex_match(run.out, std::regex(Prompt + Report(c.code) + "\n")))
            << Visible(run.out);
    }
}

// `(sinkos; cat) < file` and `... | (sinkos; cat)`: the program reads no
// further than the reply's line, so the next reader gets the rest.
TEST_F(WithTempDir, InputAfterTheReplyStaysForTheNextReader)
{
    struct Case {
        const char* what;
        std::string input;
        int code;
        std::string rest;  // What cat prints after, from a file or a pipe alike.
    };
    const std::string long_blanks(10000, ' ');
    const std::string long_tail(10000, 'z');
    const Case cases[] = {
        {"a bad reply stops reading at once", "abc 1\nnext line\n", 106, " 1\nnext line\n"},
        {"205 stops right after the number", "0 1e39 tail\nrest\n", 205, " tail\nrest\n"},
        {"the reply's line is read to its end", "0 360 x\nrest\nmore\n", 0, "rest\nmore\n"},
        {"numbers on separate lines", "0\n\n360\nrest\n", 0, "rest\n"},
        {"a line longer than any buffer", long_blanks + "0 360 " + long_tail + "\nrest\n", 0,
         "rest\n"},
        {"nothing after the reply", "0 360\n", 0, ""},
        {"a tab ends the second number", "0 360\tabc\nrest\n", 0, "rest\n"},
        {"so does any control character",
         "0 360\x01"
         "abc\nrest\n",
         0, "rest\n"},
    };
    for (const bool from_file : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (from_file ? "file: " : "pipe: ") << c.what);
            const std::string reply = dir_ + "/reply.txt";
            const std::string script = dir_ + "/run.sh";
            support::WriteFile(reply, c.input);
            support::WriteFile(script, "#!/bin/sh\n" +
                                           (from_file ? "exec <'" + reply + "'\n" : std::string()) +
                                           "'" SINKOS_BINARY "'\nstatus=$?\ncat\nexit $status\n");
            chmod(script.c_str(), 0700);
            support::RunOptions options;
            if (!from_file) options.input = c.input;
            options.program = script;
            const support::RunResult run = support::Run(options);
            EXPECT_EQ(run.status, c.code) << run.err;
            const std::string report = c.code ? Report(c.code) + "\n" : std::string();
            EXPECT_TRUE(
                std::regex_match(run.out, std::regex(Prompt + report + EscapeForRegex(c.rest))))
                << Visible(run.out.size() > 200 ? run.out.substr(0, 200) + "..." : run.out);
        }
    }
}

}  // namespace

namespace {

// What terminfo holds as `term`'s "clear", as ncurses' own tput prints it
// (-x: without the scrollback's clear that tput adds).
std::string TerminfoClear(const std::string& term)
{
    support::RunOptions options;
    options.program = "/usr/bin/tput";
    options.arguments = {"-x", "-T", term, "clear"};
    const support::RunResult run = support::Run(options);
    EXPECT_EQ(run.status, 0) << "tput -T " << term << ": " << run.err;
    return run.out;
}

// The terminal's own clear, never with terminfo's padding bytes; the ANSI
// one for a terminal whose entry is not installed; none where there is no
// screen to clear.
TEST(ClearScreen, UsesTheTerminalsOwnClearOrTheAnsiOne)
{
    struct Case {
        const char* what;
        std::string term;   // Empty: TERM unset.
        std::string clear;  // What stands between the reply's line end and the wait.
    };
    // Far from the ANSI one, so that terminfo is seen to be read (it is
    // loaded only when a screen is cleared), and as terminfo holds it here.
    const std::string vt52 = TerminfoClear("vt52");
    ASSERT_NE(vt52, "") << "no vt52 entry";
    ASSERT_EQ(vt52.find("\x1b["), std::string::npos) << Visible(vt52);
    const Case cases[] = {
        {"xterm's entry", "xterm-256color", "\x1b[H\x1b[2J"},
        {"vt100's entry, padded with $<50>", "vt100", "\x1b[H\x1b[J"},
        {"vt52's entry, no ANSI terminal", "vt52", vt52},
        {"TERM unset", "", ""},
        {"a dumb terminal", "dumb", ""},
        {"a name terminfo does not know", "no-such-terminal-here", "\x1b[H\x1b[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyOptions options;
        options.env = {{"TERM", c.term}};
        PtySession session(options);
        ReplyAndWaitForKeyMode(session, "0 360");
        session.Type("q");
        ExpectExit(session, 0);
        EXPECT_EQ(Visible(session.Output()), Visible(Prompt + "0 360\r\n" + c.clear));
    }
}

// Standard input a pipe: waiting data is a key, and the end of input ends
// the wait, as no key can come any more.
TEST(KeyWait, PipedInputEndsItByDataOrByItsEnd)
{
    for (const bool by_data : {true, false}) {
        SCOPED_TRACE(by_data ? "data" : "end of input");
        PtyOptions options;
        options.input = InputFrom::Pipe;
        PtySession session(options);
        session.WriteInput("0 360\n");
        ASSERT_TRUE(session.WaitForText("\x1b[2J")) << Visible(session.Output());
        EXPECT_FALSE(session.WaitForExit(300ms)) << "ended with no key waiting";
        if (by_data)
            session.WriteInput("x");
        else
            session.CloseInput();
        ExpectExit(session, 0);
        ExpectSettingsAsAtStart(session);
    }
}

}  // namespace
