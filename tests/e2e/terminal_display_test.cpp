// The picture in the terminal, as its users meet it: the built program on a
// pseudo-terminal that answers the program's questions as a real terminal
// would (or not at all), the screen it writes, the key that ends the run, and
// the terminal's settings and input queue afterwards.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sixel.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/screen.h"

namespace {

using namespace std::chrono_literals;
using support::BrailleCharacters;
using support::CannedReply;
using support::EnterAlternateScreen;
using support::HideCursor;
using support::LeaveSequence;
using support::Prompt;
using support::PtyOptions;
using support::PtySession;
using support::Visible;

// The questions, each answered as these terminals answer it.
const std::vector<CannedReply> XtermSixel = {
    {"\x1b[>0q", "\x1bP>|XTerm(379)\x1b\\"},
    {"\x1b[16t", "\x1b[6;20;10t"},
    {"\x1b[14t", "\x1b[4;480;800t"},
    {"\x1b[c", "\x1b[?64;1;2;4;6;9;15;18;21;22c"},
};
const std::vector<CannedReply> KittyTerminal = {
    {"\x1b_Gi=31,", "\x1b_Gi=31;OK\x1b\\"},
    {"\x1b[>0q", "\x1bP>|kitty(0.26.5)\x1b\\"},
    {"\x1b[16t", "\x1b[6;20;10t"},
    {"\x1b[14t", "\x1b[4;480;800t"},
    {"\x1b[c", "\x1b[?62;c"},
};
const std::vector<CannedReply> Tmux = {{"\x1b[c", "\x1b[?1;2c"}};
const std::vector<CannedReply> TmuxSixel = {{"\x1b[>0q", "\x1bP>|tmux 3.4\x1b\\"},
                                            {"\x1b[c", "\x1b[?1;2;4c"}};
const std::vector<CannedReply> Silent = {};

enum class Picture { Sixel, Kitty, Braille };
// What WaitForPicture takes for the picture being up.
enum class PictureEnds { Exactly, Any };

const char* Name(Picture picture)
{
    switch (picture) {
        case Picture::Sixel:
            return "sixel";
        case Picture::Kitty:
            return "kitty";
        case Picture::Braille:
            return "braille";
    }
    return "?";
}

// The sixel images in `output`: each DCS q ... ST whole.
std::vector<std::string> SixelImages(std::string_view output)
{
    std::vector<std::string> images;
    for (size_t at = output.find("\x1bP"); at != std::string_view::npos;
         at = output.find("\x1bP", at + 2)) {
        size_t q = at + 2;
        while (q < output.size() &&
               (isdigit(static_cast<unsigned char>(output[q])) || output[q] == ';'))
            ++q;
        if (q >= output.size() || output[q] != 'q') continue;
        const size_t end = output.find("\x1b\\", q);
        if (end == std::string_view::npos) continue;
        images.emplace_back(output.substr(at, end + 2 - at));
    }
    return images;
}

// Kitty graphics commands that carry image data (not our question, not a
// deletion).
int KittyChunks(std::string_view output)
{
    int chunks = 0;
    for (size_t at = output.find("\x1b_G"); at != std::string_view::npos;
         at = output.find("\x1b_G", at + 3)) {
        const std::string_view rest = output.substr(at + 3);
        if (rest.starts_with("a=d") || rest.starts_with("i=31,s=1")) continue;
        ++chunks;
    }
    return chunks;
}

bool Shows(std::string_view output, Picture picture)
{
    switch (picture) {
        // Each whole, up to its last bytes.
        case Picture::Sixel:
            return !SixelImages(output).empty();
        case Picture::Kitty: {
            const size_t last = output.rfind("m=0;"), more = output.rfind("m=1;");
            return KittyChunks(output) > 0 && last != std::string_view::npos &&
                   (more == std::string_view::npos || last > more) && output.ends_with("\x1b\\");
        }
        case Picture::Braille:
            return support::SymbolFrameDrawn(output);
    }
    return false;
}

// The terminal device the program has as its standard output.
std::string TerminalPath(pid_t pid)
{
    char target[256] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/fd/1";
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}

// Bytes typed on `terminal` that nobody has read yet.
int UnreadInput(const std::string& terminal)
{
    const int fd = open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    int waiting = -1;
    if (ioctl(fd, FIONREAD, &waiting) != 0) waiting = -1;
    close(fd);
    return waiting;
}

// Waits until the program has read everything typed on `terminal`.
bool WaitForInputRead(const std::string& terminal)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (UnreadInput(terminal) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Waits until the program is out of its signal handlers (it blocks no
// signal then), or stopped in one.
bool WaitForHandlersDone(pid_t pid)
{
    const std::string status = "/proc/" + std::to_string(pid) + "/status";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = support::ReadFile(status);
        constexpr std::string_view NoneBlocked = "SigBlk:\t0000000000000000\n";
        constexpr std::string_view Stopped = "State:\tT";
        if (text.find(NoneBlocked) != std::string::npos) return true;
        if (text.find(Stopped) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

PtyOptions Options(std::vector<CannedReply> replies,
                   std::vector<std::pair<std::string, std::string>> env = {})
{
    PtyOptions options;
    options.replies = std::move(replies);
    // Never a window: the terminal is what is tested.
    options.env = {
        {"SINKOS_DISPLAY", "auto"}, {"DISPLAY", ""},     {"WAYLAND_DISPLAY", ""}, {"TMUX", ""},
        {"TERM_PROGRAM", ""},       {"LC_TERMINAL", ""}, {"COLORTERM", ""}};
    for (auto& variable : env) options.env.push_back(std::move(variable));
    return options;
}

// The terminal's bytes may still be on their way to the harness when the
// program has ended: waits until the output ends with the leave sequence.
bool EndsWithLeaveSequence(const PtySession& session)
{
    return session.WaitForOutput(
        [](std::string_view output) { return output.ends_with(LeaveSequence); }, 0, 2s);
}

// Waits until the screen written after the enter sequence (after `from`)
// shows `picture`.
bool WaitForPicture(const PtySession& session, Picture picture, size_t from = 0)
{
    return session.WaitForOutput(
        [&](std::string_view output) {
            const size_t entered = output.find(EnterAlternateScreen);
            return entered != std::string_view::npos && Shows(output.substr(entered), picture);
        },
        from);
}

// Waits until the screen after the enter sequence has a symbol picture's
// final colour reset.
bool WaitForAnySymbols(const PtySession& session)
{
    return session.WaitForOutput([&](std::string_view output) {
        const size_t entered = output.find(EnterAlternateScreen);
        return entered != std::string_view::npos &&
               output.find("\x1b[0m", entered) != std::string_view::npos;
    });
}

// The run up to the picture on the screen, waiting for a key.
class PictureRun {
  public:
    // With PictureEnds::Any, any symbols (braille, half blocks or ASCII)
    // count as the braille picture.
    PictureRun(PtyOptions options, Picture picture, PictureEnds ends = PictureEnds::Exactly)
        : session_(std::move(options))
    {
        EXPECT_TRUE(session_.WaitForText(Prompt)) << Visible(session_.Output());
        terminal_ = TerminalPath(session_.Pid());
        session_.Type("0 360\r");
        const bool shown = ends == PictureEnds::Any ? WaitForAnySymbols(session_)
                                                    : WaitForPicture(session_, picture);
        EXPECT_TRUE(shown) << "no " << Name(picture) << " picture in "
                           << Visible(session_.Output().substr(0, 3000));
        // The whole frame is out before any key comes.
        EXPECT_TRUE(session_.WaitForIdle());
    }

    PtySession& Session() { return session_; }
    const std::string& Terminal() const { return terminal_; }

    // Everything written from the prompt's reply on.
    std::string Screen() const
    {
        const std::string output = session_.Output();
        const size_t reply = output.find("0 360");
        return reply == std::string::npos ? output : output.substr(reply);
    }

    // Presses `key`; the run must end with status 0 and leave the terminal
    // as it found it, with the key still unread.
    void EndWithKey(std::string_view key)
    {
        session_.Type(key);
        const std::optional<support::ExitStatus> exit = session_.WaitForExit(10s);
        ASSERT_TRUE(exit) << "still running after " << Visible(key);
        EXPECT_EQ(exit->status, 0);
        EXPECT_EQ(exit->signal, 0);
        ExpectTerminalBack();
        EXPECT_EQ(UnreadInput(terminal_), static_cast<int>(key.size()))
            << "the key that ended the wait must stay for the shell";
    }

    void ExpectTerminalBack()
    {
        const bool left = EndsWithLeaveSequence(session_);
        const std::string screen = Screen();
        EXPECT_TRUE(left) << Visible(
            screen.substr(screen.size() - std::min<size_t>(screen.size(), 200)));
        EXPECT_TRUE(support::SameSettings(session_.Settings(), session_.SettingsAtStart()))
            << "before: " << support::DescribeSettings(session_.SettingsAtStart())
            << "\nafter: " << support::DescribeSettings(session_.Settings());
    }

  private:
    PtySession session_;
    std::string terminal_;
};

TEST(TerminalDisplay, ShowsThePictureTheTerminalCanShowAndPutsItBack)
{
    struct Case {
        const char* terminal;
        std::vector<CannedReply> replies;
        std::vector<std::pair<std::string, std::string>> env;
        Picture picture;
    };
    const Case cases[] = {
        {"xterm with sixel", XtermSixel, {}, Picture::Sixel},
        {"kitty", KittyTerminal, {}, Picture::Kitty},
        {"a terminal that answers nothing", Silent, {}, Picture::Braille},
        {"tmux", Tmux, {{"TMUX", "/tmp/tmux-0/default,1,0"}}, Picture::Braille},
        // The outer terminal's sixel would be lost when tmux redraws; tmux
        // 3.4 built with sixel answers with 4 itself and draws it.
        {"tmux with sixel", TmuxSixel, {{"TMUX", "/tmp/tmux-0/default,1,0"}}, Picture::Sixel},
        {"screen", Tmux, {{"TERM", "screen-256color"}}, Picture::Braille},
        {"symbols asked for on xterm",
         XtermSixel,
         {{"SINKOS_DISPLAY", "terminal:symbols"}},
         Picture::Braille},
        {"sixel asked for on a silent terminal",
         Silent,
         {{"SINKOS_DISPLAY", "terminal:sixel"}},
         Picture::Sixel},
        {"the terminal display asked for",
         KittyTerminal,
         {{"SINKOS_DISPLAY", "terminal"}},
         Picture::Kitty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal);
        PictureRun run(Options(c.replies, c.env), c.picture);
        const std::string screen = run.Screen();
        const size_t entered = screen.find(EnterAlternateScreen);
        ASSERT_NE(entered, std::string::npos) << Visible(screen.substr(0, 500));
        EXPECT_NE(screen.find(HideCursor, entered), std::string::npos);
        for (const Picture other : {Picture::Sixel, Picture::Kitty, Picture::Braille}) {
            if (other != c.picture) {
                EXPECT_FALSE(Shows(screen, other)) << Name(other);
            }
        }
        run.EndWithKey("x");
    }
}

// While the picture is up, the keys that would interrupt or quit the program
// as it reads its reply are keys like any other (the suspend key stops it,
// as under a shell in signals_test.cpp).
TEST(TerminalDisplay, TakesBreakAndQuitAsKeys)
{
    for (const std::string_view key : {"\x03", "\x1c"}) {
        SCOPED_TRACE(Visible(key));
        PictureRun run(Options(XtermSixel), Picture::Sixel);
        run.EndWithKey(key);
    }
}

// echo 0 360 | sinkos: the reply from the pipe, the key from the terminal.
TEST(TerminalDisplay, TakesKeysFromTheTerminalWhenInputIsPiped)
{
    PtyOptions options = Options(XtermSixel);
    options.input = support::InputFrom::Pipe;
    PtySession session(std::move(options));
    ASSERT_TRUE(session.WaitForText(Prompt));
    const std::string terminal = TerminalPath(session.Pid());
    session.WriteInput("0 360\n");
    session.CloseInput();
    ASSERT_TRUE(WaitForPicture(session, Picture::Sixel))
        << Visible(session.Output().substr(0, 2000));
    // The end of the piped input is no key.
    EXPECT_FALSE(session.WaitForExit(300ms));
    session.Type("x");
    const std::optional<support::ExitStatus> exit = session.WaitForExit(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_TRUE(EndsWithLeaveSequence(session)) << Visible(session.Output());
    EXPECT_TRUE(support::SameSettings(session.Settings(), session.SettingsAtStart()));
    EXPECT_EQ(UnreadInput(terminal), 1);
}

// What the terminal sends while the picture waits is dropped, not taken for
// the key: replies too late for the probe, a kitty that acknowledges every
// chunk (as iTerm2 3.6 does those without q=2), reports nobody asked for.
// The picture waits for the real key, and only that key is left for the
// shell.
TEST(TerminalDisplay, DropsWhatTheTerminalSendsWhileThePictureWaits)
{
    std::vector<CannedReply> acknowledging = KittyTerminal;
    for (const char* chunk : {"\x1b_Ga=T,", "\x1b_Gq=2,m="})
        acknowledging.push_back({chunk, "\x1b_Gi=0;OK\x1b\\"});
    // A late device attributes answer, a colour report and the cursor's place.
    acknowledging.push_back({"m=0;", "\x1b[?62;c\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[1;1R"});
    struct Case {
        const char* why;
        std::vector<CannedReply> replies;
        Picture picture;
        std::string late;  // Typed once the picture is up.
    };
    const Case cases[] = {
        {"replies too late for the probe", Silent, Picture::Braille,
         "\x1bP>|slow(1)\x1b\\\x1b[6;20;10t\x1b[?64;4c"},
        {"a kitty that acknowledges every chunk, and late reports", acknowledging, Picture::Kitty,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PictureRun run(Options(c.replies), c.picture);
        if (c.picture == Picture::Kitty) {
            EXPECT_GT(KittyChunks(run.Screen()), 1) << "one chunk: nothing to acknowledge";
        }
        run.Session().Type(c.late);
        EXPECT_TRUE(WaitForInputRead(run.Terminal())) << "the terminal's bytes were left unread";
        ASSERT_TRUE(run.Session().WaitForIdle());
        EXPECT_FALSE(run.Session().WaitForExit(100ms)) << "what the terminal sent ended the wait";
        run.EndWithKey("x");
        EXPECT_EQ(Visible(run.Session().TakeWaitingInput()), "x");
    }
}

// Whether this kernel lets the program put bytes into its terminal's input
// (TIOCSTI): always with the old rule, else only with CAP_SYS_ADMIN, which
// root has here.
bool KeysCanBePushedBack()
{
    const std::string rule = support::ReadFile("/proc/sys/dev/tty/legacy_tiocsti");
    return rule.empty() || rule[0] == '1' || geteuid() == 0;
}

// Keys typed before the picture is up end the wait at once. They are read
// with the replies, and given back to the terminal's input for the shell
// where the kernel allows it.
TEST(TerminalDisplay, EndsAtOnceOnKeysTypedAhead)
{
    PtySession session(Options(XtermSixel));
    ASSERT_TRUE(session.WaitForText(Prompt));
    const std::string terminal = TerminalPath(session.Pid());
    session.Type("0 360\rx\r");
    const std::optional<support::ExitStatus> exit = session.WaitForExit(10s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->status, 0);
    EXPECT_TRUE(EndsWithLeaveSequence(session)) << Visible(session.Output());
    EXPECT_TRUE(support::SameSettings(session.Settings(), session.SettingsAtStart()));
    const bool pushed = KeysCanBePushedBack();
    SCOPED_TRACE(pushed ? "TIOCSTI allowed" : "TIOCSTI refused");
    EXPECT_EQ(UnreadInput(terminal), pushed ? 2 : 0);
    if (pushed) {
        EXPECT_EQ(Visible(session.TakeWaitingInput()), Visible("x\n"));
    }
}

// A key as long as a report (a function key) is read to tell it from one,
// and given back for the shell.
TEST(TerminalDisplay, GivesBackAKeyReadToTellItFromAReport)
{
    if (!KeysCanBePushedBack()) GTEST_SKIP() << "TIOCSTI refused here";
    PictureRun run(Options(XtermSixel), Picture::Sixel);
    run.EndWithKey("\x1b[15~");
    EXPECT_EQ(Visible(run.Session().TakeWaitingInput()), Visible("\x1b[15~"));
}

// Printed characters (not escape sequences) in `output` written while no
// background colour was set.
struct PrintedCells {
    int total = 0;
    int without_background = 0;
};
PrintedCells CountPrintedCells(std::string_view output)
{
    PrintedCells cells;
    bool background = false;
    for (size_t i = 0; i < output.size(); ++i) {
        const auto byte = static_cast<unsigned char>(output[i]);
        if (byte == 0x1b && i + 1 < output.size() && output[i + 1] == '[') {
            size_t end = i + 2;
            while (end < output.size() && (output[end] < 0x40 || output[end] > 0x7e)) ++end;
            if (end < output.size() && output[end] == 'm') {
                std::string_view parameters = output.substr(i + 2, end - i - 2);
                for (size_t at = 0; at <= parameters.size();) {
                    const size_t next = std::min(parameters.find(';', at), parameters.size());
                    const int p = std::atoi(std::string(parameters.substr(at, next - at)).c_str());
                    if (p == 0) background = false;
                    if ((p >= 40 && p <= 47) || (p >= 100 && p <= 107)) background = true;
                    at = next + 1;
                }
            }
            i = end;
            continue;
        }
        if (byte < 0x20 || (byte >= 0x80 && byte < 0xC0)) continue;  // Controls, UTF-8 tails.
        ++cells.total;
        if (!background) ++cells.without_background;
    }
    return cells;
}

int CountOf(std::string_view output, std::string_view text)
{
    int count = 0;
    for (size_t at = output.find(text); at != std::string_view::npos;
         at = output.find(text, at + 1))
        ++count;
    return count;
}

// The symbol picture reads on any terminal: on light and dark backgrounds,
// in the character set of the locale and of the Linux console, inside
// multiplexers (which take an APC string for a title and may have no
// alternate screen), and with the cursor as it was.
TEST(TerminalDisplay, ShowsSymbolsEveryTerminalCanRead)
{
    const std::vector<CannedReply> CursorHidden = {{"\x1b[?25$p", "\x1b[?25;2$y"},
                                                   {"\x1b[c", "\x1b[?62c"}};
    const std::pair<std::string, std::string> NoTmux = {"TMUX", ""};
    struct Case {
        const char* what;
        std::vector<CannedReply> replies;
        std::vector<std::pair<std::string, std::string>> env;
        std::function<void(std::string_view picture, std::string_view all)> check;
    };
    const auto ascii_only = [](std::string_view picture, std::string_view all) {
        EXPECT_EQ(std::count_if(all.begin(), all.end(), [](char c) { return c & 0x80; }), 0);
        EXPECT_GT(CountOf(picture, ":") + CountOf(picture, "'") + CountOf(picture, "."), 100);
    };
    const auto no_apc = [](std::string_view, std::string_view all) {
        EXPECT_EQ(all.find("\x1b_"), std::string_view::npos) << Visible(all.substr(0, 300));
        EXPECT_GT(BrailleCharacters(all), 100);
    };
    const Case cases[] = {
        {"every cell on the picture's background (a light terminal)",
         Silent,
         {},
         [](std::string_view picture, std::string_view) {
             const PrintedCells cells = CountPrintedCells(picture);
             EXPECT_GT(cells.total, 1000);
             EXPECT_EQ(cells.without_background, 0);
             EXPECT_GT(BrailleCharacters(picture), 100);
         }},
        // Themes show the 16 as they like (Konsole's colour 0 is its
        // background); 24-bit colours are the picture's own.
        {"COLORTERM=truecolor: the palette's colours, on black",
         Silent,
         {{"COLORTERM", "truecolor"}},
         [](std::string_view picture, std::string_view) {
             EXPECT_GT(CountOf(picture, "48;2;0;0;0"), 0);
             EXPECT_GT(CountOf(picture, "38;2;255;255;255"), 0);  // The sine and the axes.
             EXPECT_GT(CountOf(picture, "38;2;170;0;0"), 0);      // The cosine, EGA red.
             EXPECT_EQ(CountOf(picture, "\x1b[40m") + CountOf(picture, "\x1b[31") +
                           CountOf(picture, "\x1b[97"),
                       0);
             EXPECT_GT(BrailleCharacters(picture), 100);
         }},
        {"LC_ALL=C", Silent, {{"LC_ALL", "C"}}, ascii_only},
        {"a Latin-1 locale, not installed here",
         Silent,
         {{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", "de_DE.ISO-8859-1"}},
         ascii_only},
        {"the Linux console",
         Silent,
         {{"TERM", "linux"}},
         [](std::string_view picture, std::string_view all) {
             EXPECT_EQ(BrailleCharacters(all), 0);
             EXPECT_GT(CountOf(picture, "\u2580") + CountOf(picture, "\u2584") +
                           CountOf(picture, "\u2588"),
                       100);
         }},
        {"tmux", Tmux, {{"TMUX", "/tmp/tmux-0/default,1,0"}, {"TERM", "tmux-256color"}}, no_apc},
        {"GNU screen", Tmux, {{"STY", "1234.pts-0.host"}, {"TERM", "screen"}}, no_apc},
        {"screen by its TERM alone", Tmux, {{"TERM", "screen.xterm-256color"}}, no_apc},
        {"a cursor hidden before",
         CursorHidden,
         {NoTmux},
         [](std::string_view, std::string_view all) {
             const size_t hidden = all.rfind(HideCursor);
             ASSERT_NE(hidden, std::string_view::npos);
             EXPECT_EQ(all.find(support::ShowCursor, hidden), std::string_view::npos);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureRun run(Options(c.replies, c.env), Picture::Braille, PictureEnds::Any);
        run.Session().Type("x");
        const std::optional<support::ExitStatus> exit = run.Session().WaitForExit(10s);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->status, 0);
        // Where the alternate screen does nothing the text screen is
        // cleared too: the run ends on an empty screen, cursor top left.
        EXPECT_TRUE(run.Session().WaitForOutput(
            [](std::string_view output) { return output.ends_with("\x1b[?1049l\x1b[H\x1b[2J"); }, 0,
            2s))
            << Visible(run.Screen().substr(run.Screen().size() - 100));
        const std::string all = run.Session().Output();
        const std::string screen = run.Screen();
        const size_t entered = screen.find(EnterAlternateScreen);
        const size_t left = screen.rfind(support::LeaveAlternateScreen);
        ASSERT_NE(entered, std::string::npos);
        ASSERT_NE(left, std::string::npos);
        c.check(std::string_view(screen).substr(entered, left - entered), all);
        EXPECT_TRUE(
            support::SameSettings(run.Session().Settings(), run.Session().SettingsAtStart()));
    }
}

TEST(TerminalDisplay, DrawsAgainAfterAResizeAndAfterAStop)
{
    PictureRun run(Options(XtermSixel), Picture::Sixel);
    PtySession& session = run.Session();
    const size_t pictures = SixelImages(session.Output()).size();

    session.Resize({30, 100, 0, 0});
    EXPECT_TRUE(session.WaitForOutput([&](std::string_view output) {
        return SixelImages(output).size() > pictures;
    })) << "no redraw after a resize";

    session.SignalGroup(SIGTSTP);
    ASSERT_TRUE(session.WaitForText(LeaveSequence));
    const size_t stopped = session.Output().size();
    // Not before the stop handler is done: a SIGCONT that comes while it
    // runs is cancelled by the stop it raises.
    ASSERT_TRUE(WaitForHandlersDone(session.Pid()));
    session.SignalGroup(SIGCONT);
    EXPECT_TRUE(WaitForPicture(session, Picture::Sixel, stopped))
        << "no picture after continuing: "
        << Visible(session.Output().substr(stopped - LeaveSequence.size(), 300));
    run.EndWithKey("x");
}

// The pixel area is the window less its last row, in cells of the size the
// terminal gives (or the kernel, or a usual 8 x 16); the picture is the
// largest whole multiple of 640 x 480 that fits.
TEST(TerminalDisplay, FitsThePictureToTheWindowInPixels)
{
    struct Case {
        const char* why;
        std::vector<CannedReply> replies;
        support::WindowSize window;
        int width, height;
    };
    const CannedReply Sixel = {"\x1b[c", "\x1b[?62;4c"};
    const CannedReply Cell = {"\x1b[16t", "\x1b[6;20;10t"};
    const Case cases[] = {
        {"the last row stays free", {Cell, Sixel}, {48, 128}, 640, 480},
        {"twice where it fits", {Cell, Sixel}, {49, 128}, 1280, 960},
        {"the cell from the text area",
         {{"\x1b[14t", "\x1b[4;980;1280t"}, Sixel},
         {49, 128},
         1280,
         960},
        {"the cell answer wins over the text area",
         {Cell, {"\x1b[14t", "\x1b[4;490;640t"}, Sixel},
         {49, 128},
         1280,
         960},
        {"the cell from the kernel's pixel size", {Sixel}, {49, 128, 1280, 980}, 1280, 960},
        {"an inconsistent pixel size is not believed", {Sixel}, {49, 128, 100, 980}, 640, 480},
        {"8 x 16 when nobody tells", {Sixel}, {61, 160}, 1280, 960},
        {"8 x 16 is no more than that", {Sixel}, {60, 160}, 640, 480},
        // xterm drops a sixel image larger than its limit (1000 x 1000 by
        // default), and says its limit when asked.
        {"within the terminal's sixel limit",
         {Cell, {"\x1b[?2;1;0S", "\x1b[?2;0;1000;975S"}, Sixel},
         {49, 128},
         640,
         480},
        {"twice where the limit allows it exactly",
         {Cell, {"\x1b[?2;1;0S", "\x1b[?2;0;1280;960S"}, Sixel},
         {49, 128},
         1280,
         960},
        {"a refused limit keeps the text area's rule",
         {Cell, {"\x1b[?2;1;0S", "\x1b[?2;3;0S"}, Sixel},
         {49, 128},
         1280,
         960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        PtyOptions options = Options(c.replies);
        options.size = c.window;
        PictureRun run(std::move(options), Picture::Sixel);
        const std::vector<std::string> images = SixelImages(run.Screen());
        ASSERT_EQ(images.size(), 1u);
        std::string image = images[0];
        unsigned char* pixels = nullptr;
        unsigned char* palette = nullptr;
        int width = 0, height = 0, colours = 0;
        ASSERT_EQ(sixel_decode_raw(reinterpret_cast<unsigned char*>(image.data()),
                                   static_cast<int>(image.size()), &pixels, &width, &height,
                                   &palette, &colours, nullptr),
                  SIXEL_OK);
        free(pixels);
        free(palette);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        run.EndWithKey("x");
    }
}

// Sixel colours are percentages: 0xAA comes back as 0xA8 to 0xAB.
bool Close(Rgb a, Rgb b)
{
    return std::abs(a.r - b.r) <= 3 && std::abs(a.g - b.g) <= 3 && std::abs(a.b - b.b) <= 3;
}

// The sixel image, decoded by an independent decoder, is the framebuffer
// pixel for pixel in the mode's palette.
TEST(TerminalDisplay, ShowsTheFramebufferPixelExact)
{
    const std::string directory = support::MakeTempDir();
    const std::string snapshot = directory + "/picture.png";
    PtyOptions options = Options(XtermSixel, {{"SINKOS_SNAPSHOT", snapshot}});
    options.size = {25, 80, 0, 0};  // 800 x 480 in 10 x 20 cells: 1:1.
    PictureRun run(std::move(options), Picture::Sixel);
    std::vector<std::string> images = SixelImages(run.Screen());
    ASSERT_EQ(images.size(), 1u);
    run.EndWithKey("x");

    std::string error;
    const std::optional<support::DecodedPng> expected =
        support::DecodePng(support::ReadFile(snapshot), &error);
    std::filesystem::remove_all(directory);
    ASSERT_TRUE(expected) << error;
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0, height = 0, colours = 0;
    ASSERT_EQ(sixel_decode_raw(reinterpret_cast<unsigned char*>(images[0].data()),
                               static_cast<int>(images[0].size()), &pixels, &width, &height,
                               &palette, &colours, nullptr),
              SIXEL_OK);
    const std::unique_ptr<unsigned char, decltype(&free)> own_pixels(pixels, free);
    const std::unique_ptr<unsigned char, decltype(&free)> own_palette(palette, free);
    ASSERT_EQ(width, expected->width);
    ASSERT_EQ(height, expected->height);
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int index = pixels[y * width + x];
            const Rgb shown{palette[index * 3], palette[index * 3 + 1], palette[index * 3 + 2]};
            if (!Close(shown, expected->At(x, y)) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
