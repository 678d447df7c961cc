// The program on the terminals people use, each as its own documentation or
// issue threads record it: the environment it sets, its answers to the
// graphics probe's questions (platform/terminal/replies.h), and what the
// program then chooses, sends and leaves on it. Each terminal is a
// pseudo-terminal that answers as that terminal does; the run is the built
// binary's, from the prompt to the key that ends it.
//
// Every row runs in a window of 128 columns by 49 rows, the kernel told no
// pixel size. The picture's area is the window less its last row: with the
// 8 x 16 pixel cells a terminal gets that gives no cell size, 1024 x 768,
// and so a 640 x 480 picture; with 10 x 20 cells 1280 x 960, and so a
// picture of twice that, where the terminal's sixel limit allows it.

#include <gtest/gtest.h>
#include <sixel.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/png.h"
#include "tests/support/process.h"
#include "tests/support/pty.h"
#include "tests/support/screen.h"

namespace {

using namespace std::chrono_literals;
using support::CannedReply;
using support::EnterAlternateScreen;
using support::Visible;

// What the terminal is shown.
enum class Shows {
    Sixel,
    Kitty,
    Iterm2,
    Braille,
    HalfBlocks,
};

// How the picture reaches the terminal.
enum class Passage {
    Directly,
    // Inside GNU screen: in pieces of screen's passthrough, or not at all
    // (graphics does not open: status 1, one line saying why); never in a
    // string screen would keep or show.
    ThroughScreen,
};

const char* Name(Shows shows)
{
    switch (shows) {
        case Shows::Sixel:
            return "sixel";
        case Shows::Kitty:
            return "kitty";
        case Shows::Iterm2:
            return "iTerm2";
        case Shows::Braille:
            return "braille";
        case Shows::HalfBlocks:
            return "half blocks";
    }
    return "?";
}

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Terminal {
    const char* name;
    const char* source;  // Where its answers are recorded.
    Environment env;
    std::vector<CannedReply> answers;
    Shows shows;
    int width = 0, height = 0;  // The pixel picture; 0 for symbols.
    const char* display = "auto";
    Passage passage = Passage::Directly;
};

// The probe's questions, as the answers are keyed.
constexpr const char* Kitty = "\x1b_Gi=31,";
constexpr const char* Version = "\x1b[>0q";
constexpr const char* Cell = "\x1b[16t";
constexpr const char* Area = "\x1b[14t";
constexpr const char* Cursor = "\x1b[?25$p";
constexpr const char* SixelNow = "\x1b[?2;1;0S";
constexpr const char* SixelMost = "\x1b[?2;4;0S";
constexpr const char* Attributes = "\x1b[c";

// iTerm2 3.6's kitty support acknowledges every graphics command that has no
// q=2 of its own, with or without an image id (the probe's question has
// its own answer).
const CannedReply AcknowledgesEveryChunk = {"\x1b_G(?!i=31,)(?![^;\x1b]*q=2)[^;\x1b]*;",
                                            "\x1b_Gi=0;OK\x1b\\", true};

const Environment Iterm2Environment36 = {{"TERM", "xterm-256color"},
                                         {"TERM_PROGRAM", "iTerm.app"},
                                         {"LC_TERMINAL", "iTerm2"},
                                         {"LC_TERMINAL_VERSION", "3.6.11"}};
const std::vector<CannedReply> Iterm2Answers36 = {{Kitty, "\x1b_Gi=31;OK\x1b\\"},
                                                  {Version, "\x1bP>|iTerm2 3.6.11\x1b\\"},
                                                  {Attributes, "\x1b[?62;4c"},
                                                  AcknowledgesEveryChunk};
constexpr const char* Iterm2Source36 = "openai/codex#37454, formae#592 (acknowledges every chunk)";

const Environment ScreenEnvironment = {{"TERM", "screen.xterm-256color"},
                                       {"STY", "4242.pts-0.host"}};
const std::vector<CannedReply> ScreenAnswers = {{Attributes, "\x1b[?1;2c"}};
constexpr const char* ScreenSource = "notcurses#1902 (DA1 ?1;2c, late answers)";

const std::vector<Terminal>& TerminalRows()
{
    static const std::vector<Terminal> terminals = {
        // Without -ti vt340 xterm is a VT420 without sixel: symbols (a window
        // where a desktop is reachable; these rows run without one).
        {"xterm",
         "xterm ctlseqs: DA1, XTVERSION, XTWINOPS",
         {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}},
         {{Version, "\x1bP>|XTerm(379)\x1b\\"},
          {Cell, "\x1b[6;20;10t"},
          {Area, "\x1b[4;980;1280t"},
          {Cursor, "\x1b[?25;1$y"},
          {Attributes, "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"}},
         Shows::Braille},
        // Its sixel limit is 1000 x 1000 unless maxGraphicSize is raised.
        {"xterm -ti vt340",
         "siduck/st#35 (DA1), notcurses#200 (XTSMGRAPHICS)",
         {{"TERM", "xterm-256color"}, {"XTERM_VERSION", "XTerm(379)"}},
         {{Version, "\x1bP>|XTerm(379)\x1b\\"},
          {Cell, "\x1b[6;20;10t"},
          {Area, "\x1b[4;980;1280t"},
          {Cursor, "\x1b[?25;1$y"},
          {SixelNow, "\x1b[?2;0;1000;980S"},
          {SixelMost, "\x1b[?2;0;1000;1000S"},
          {Attributes, "\x1b[?63;1;2;4;6;9;15;16;22;28c"}},
         Shows::Sixel,
         640,
         480},
        // The text area's pixels, not the cell's.
        {"mlterm",
         "siduck/st#35 (DA1), mintty/mintty#1071 (CSI 14 t)",
         {{"TERM", "xterm"}, {"MLTERM", "3.9.3"}},
         {{Area, "\x1b[4;980;1280t"}, {Attributes, "\x1b[?63;1;2;3;4;6;7;15;18;22;29c"}},
         Shows::Sixel,
         1280,
         960},
        {"kitty 0.26",
         "kitty graphics protocol (query), chubin/wttr.in#546 (DA1)",
         {{"TERM", "xterm-kitty"}, {"KITTY_WINDOW_ID", "1"}},
         {{Kitty, "\x1b_Gi=31;OK\x1b\\"},
          {Version, "\x1bP>|kitty(0.26.5)\x1b\\"},
          {Cell, "\x1b[6;20;10t"},
          {Area, "\x1b[4;980;1280t"},
          {Cursor, "\x1b[?25;1$y"},
          {Attributes, "\x1b[?62;c"}},
         Shows::Kitty,
         1280,
         960},
        // Its kitty graphics come first; it also lists sixel, last.
        {"Konsole 22.12",
         "konsole!594 (kitty, sixel), trackd/Sixel#22 (DA1 ends in 4)",
         {{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "221202"}},
         {{Kitty, "\x1b_Gi=31;OK\x1b\\"}, {Attributes, "\x1b[?62;1;4c"}},
         Shows::Kitty,
         640,
         480},
        // Its kitty answer has no i=, and its attributes list sixel.
        {"iTerm2 3.5",
         "anthropics/claude-code#95448 (kitty, XTVERSION), hackerb9/lsix#24 (sixel)",
         {{"TERM", "xterm-256color"},
          {"TERM_PROGRAM", "iTerm.app"},
          {"LC_TERMINAL", "iTerm2"},
          {"LC_TERMINAL_VERSION", "3.5.11"}},
         {{Kitty, "\x1b_GOK\x1b\\"},
          {Version, "\x1bP>|iTerm2 3.5.11\x1b\\"},
          {Attributes, "\x1b[?62;4c"}},
         Shows::Iterm2,
         640,
         480},
        {"iTerm2 3.6", Iterm2Source36, Iterm2Environment36, Iterm2Answers36, Shows::Iterm2, 640,
         480},
        // Asked for: every chunk says q=2, so none is acknowledged, and the
        // picture waits for the key.
        {"iTerm2 3.6, kitty asked for", Iterm2Source36, Iterm2Environment36, Iterm2Answers36,
         Shows::Kitty, 640, 480, "terminal:kitty"},
        // Its kitty graphics are off unless enable_kitty_graphics is set.
        {"WezTerm",
         "wezterm/wezterm#609 (DA1), ghostty#502 (XTVERSION)",
         {{"TERM", "xterm-256color"},
          {"TERM_PROGRAM", "WezTerm"},
          {"TERM_PROGRAM_VERSION", "20240203-110809-5046fc22"}},
         {{Version, "\x1bP>|WezTerm 20240203-110809-5046fc22\x1b\\"},
          {Attributes, "\x1b[?65;4;6;18;22c"}},
         Shows::Sixel,
         640,
         480},
        // No sixel: 22 is colour text.
        {"Ghostty",
         "mattn/longcat#47 (DA1, kitty), ghostty#502 (XTVERSION)",
         {{"TERM", "xterm-ghostty"}, {"TERM_PROGRAM", "ghostty"}},
         {{Kitty, "\x1b_Gi=31;OK\x1b\\"},
          {Version, "\x1bP>|ghostty 1.1.3\x1b\\"},
          {Attributes, "\x1b[?62;22c"}},
         Shows::Kitty,
         640,
         480},
        {"foot",
         "chubin/wttr.in#546 (DA1), ghostty#502 (XTVERSION)",
         {{"TERM", "foot"}},
         {{Version, "\x1bP>|foot(1.16.2)\x1b\\"}, {Attributes, "\x1b[?62;4;22c"}},
         Shows::Sixel,
         640,
         480},
        // Sixel on a virtual 10 x 20 cell, whatever the font; no XTVERSION.
        {"Windows Terminal 1.22",
         "microsoft/terminal#17504 (CSI 16 t), hzeller/timg#145 (no XTVERSION)",
         {{"TERM", "xterm-256color"}, {"WT_SESSION", "8b3c2d3e-0f5c-4f6e-9a59-7d3a2c1b0e4f"}},
         {{Cell, "\x1b[6;20;10t"},
          {Area, "\x1b[4;980;1280t"},
          {Cursor, "\x1b[?25;1$y"},
          {Attributes, "\x1b[?61;4;6;7;14;21;22;23;24;28;32;42c"}},
         Shows::Sixel,
         1280,
         960},
        // With terminal.integrated.enableImages on. Its answers as xterm.js
        // gives them in tests/web/xterm.test.mjs, with Chromium's default
        // font, for this window: no kitty answer, no XTVERSION.
        {"VS Code (xterm.js, image addon)",
         "xterm.js 6.0 with @xterm/addon-image 0.9, run in tests/web/xterm.test.mjs",
         {{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "vscode"}},
         {{Cell, "\x1b[6;18;9t"},
          {Area, "\x1b[4;882;1152t"},
          {Cursor, "\x1b[?25;1$y"},
          {SixelNow, "\x1b[?2;0;1152;882S"},
          {SixelMost, "\x1b[?2;0;4096;4096S"},
          {Attributes, "\x1b[?62;4;9;22c"}},
         Shows::Sixel,
         640,
         480},
        {"contour",
         "notcurses#2257 (DA1 lists 4), ghostty#502 (XTVERSION)",
         {{"TERM", "contour"}, {"TERMINAL_NAME", "contour"}},
         {{Version, "\x1bP>|contour 0.4.3\x1b\\"}, {Attributes, "\x1b[?64;4;6;22c"}},
         Shows::Sixel,
         640,
         480},
        {"the Linux console",
         "console_codes(4): DA answers VT102",
         {{"TERM", "linux"}},
         {{Attributes, "\x1b[?6c"}},
         Shows::HalfBlocks},
        {"tmux 3.3",
         "tmux/tmux#3727 (DA1 ?1;2c)",
         {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,4242,0"}},
         {{Version, "\x1bP>|tmux 3.3a\x1b\\"}, {Attributes, "\x1b[?1;2c"}},
         Shows::Braille},
        // Built with sixel, tmux draws it itself.
        {"tmux 3.4 with sixel",
         "tmux/tmux#3727 (4 added to DA1)",
         {{"TERM", "tmux-256color"}, {"TMUX", "/tmp/tmux-0/default,4242,0"}},
         {{Version, "\x1bP>|tmux 3.4\x1b\\"}, {Attributes, "\x1b[?1;2;4c"}},
         Shows::Sixel,
         640,
         480},
        {"GNU screen 4.09", ScreenSource, ScreenEnvironment, ScreenAnswers, Shows::Braille},
        {"GNU screen 4.09, kitty asked for", ScreenSource, ScreenEnvironment, ScreenAnswers,
         Shows::Kitty, 640, 480, "terminal:kitty", Passage::ThroughScreen},
        {"GNU screen 4.09, sixel asked for", ScreenSource, ScreenEnvironment, ScreenAnswers,
         Shows::Sixel, 640, 480, "terminal:sixel", Passage::ThroughScreen},
    };
    return terminals;
}

// The strings in `output` as a terminal or multiplexer takes them: each runs
// from its introducer to the first ST (or, for OSC, BEL).
struct Strings {
    int apc = 0;             // ESC _ ... : a title to tmux and GNU screen.
    int titles = 0;          // OSC 0, 1 and 2.
    int dcs = 0;             // ESC P ...
    size_t longest_dcs = 0;  // Bytes between ESC P and ST.
    std::string passed;      // Those bytes of each, one after the other.
};

Strings FindStrings(std::string_view output)
{
    Strings strings;
    size_t at = 0;
    while ((at = output.find('\x1b', at)) != std::string_view::npos && at + 1 < output.size()) {
        const char kind = output[at + 1];
        if (kind != 'P' && kind != '_' && kind != ']') {
            ++at;
            continue;
        }
        const size_t body = at + 2;
        size_t end = output.find("\x1b\\", body);
        if (kind == ']') end = std::min(end, output.find('\x07', body));
        if (end == std::string_view::npos) end = output.size();
        if (kind == 'P') {
            ++strings.dcs;
            strings.longest_dcs = std::max(strings.longest_dcs, end - body);
            strings.passed += output.substr(body, end - body);
        } else if (kind == '_') {
            ++strings.apc;
        } else {
            const std::string_view osc = output.substr(body, end - body);
            if (osc.starts_with("0;") || osc.starts_with("1;") || osc.starts_with("2;"))
                ++strings.titles;
        }
        at = end;
    }
    return strings;
}

// GNU screen hands the bytes of a DCS string to the terminal outside, as
// they are, up to this many; a longer string it drops (its buffer holds 768
// bytes with the string's end).
constexpr size_t ScreenStringLimit = 767;

struct Picture {
    int width = 0, height = 0;
};

// The last sixel image in `screen`, decoded by libsixel.
std::optional<Picture> SixelPicture(std::string_view screen)
{
    const size_t start = screen.rfind("\x1bP0;1;0q");
    if (start == std::string_view::npos) return std::nullopt;
    const size_t end = screen.find("\x1b\\", start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string image(screen.substr(start, end + 2 - start));
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    int width = 0, height = 0, colours = 0;
    const SIXELSTATUS status = sixel_decode_raw(reinterpret_cast<unsigned char*>(image.data()),
                                                static_cast<int>(image.size()), &pixels, &width,
                                                &height, &palette, &colours, nullptr);
    free(pixels);
    free(palette);
    if (status != SIXEL_OK) return std::nullopt;
    return Picture{width, height};
}

std::optional<Picture> PngPicture(std::string_view base64)
{
    const std::optional<std::string> bytes = support::DecodeBase64(base64);
    if (!bytes) return std::nullopt;
    std::string error;
    const std::optional<support::DecodedPng> png = support::DecodePng(*bytes, &error);
    if (!png) return std::nullopt;
    return Picture{png->width, png->height};
}

// The last kitty picture: its chunks' payloads from a=T on, joined.
std::optional<Picture> KittyPicture(std::string_view screen)
{
    size_t at = screen.rfind("\x1b_Ga=T");
    if (at == std::string_view::npos) return std::nullopt;
    std::string payload;
    while (at != std::string_view::npos) {
        const size_t data = screen.find(';', at);
        const size_t end = screen.find("\x1b\\", at);
        if (data == std::string_view::npos || end == std::string_view::npos || data > end)
            return std::nullopt;
        payload += screen.substr(data + 1, end - data - 1);
        const std::string_view keys = screen.substr(at, data - at);
        if (keys.find("m=1") == std::string_view::npos) return PngPicture(payload);
        at = screen.find("\x1b_G", end);
    }
    return std::nullopt;
}

std::optional<Picture> Iterm2Picture(std::string_view screen)
{
    const size_t start = screen.rfind("\x1b]1337;File=");
    if (start == std::string_view::npos) return std::nullopt;
    const size_t data = screen.find(':', start);
    const size_t end = screen.find('\x07', start);
    if (data == std::string_view::npos || end == std::string_view::npos || data > end)
        return std::nullopt;
    return PngPicture(screen.substr(data + 1, end - data - 1));
}

// The frame's last bytes are on the screen (after the enter sequence).
bool Drawn(std::string_view screen, Shows shows)
{
    switch (shows) {
        case Shows::Sixel:
            return screen.find("\x1bP0;1;0q") != std::string_view::npos &&
                   screen.ends_with("\x1b\\");
        case Shows::Kitty:
            return screen.find("m=0;") != std::string_view::npos && screen.ends_with("\x1b\\");
        case Shows::Iterm2:
            return screen.find("\x1b]1337;File=") != std::string_view::npos &&
                   screen.ends_with("\x07");
        case Shows::Braille:
        case Shows::HalfBlocks:
            return screen.ends_with("\x1b[0m");
    }
    return false;
}

// Which picture `screen` holds.
void ExpectPicture(std::string_view screen, const Terminal& terminal)
{
    const std::optional<Picture> sixel = SixelPicture(screen);
    const std::optional<Picture> kitty = KittyPicture(screen);
    const std::optional<Picture> iterm2 = Iterm2Picture(screen);
    const bool braille = support::BrailleCharacters(screen) > 0;
    const bool half_blocks = screen.find("\xe2\x96\x80") != std::string_view::npos ||
                             screen.find("\xe2\x96\x84") != std::string_view::npos;
    EXPECT_EQ(sixel.has_value(), terminal.shows == Shows::Sixel) << "sixel";
    EXPECT_EQ(kitty.has_value(), terminal.shows == Shows::Kitty) << "kitty";
    EXPECT_EQ(iterm2.has_value(), terminal.shows == Shows::Iterm2) << "iTerm2";
    EXPECT_EQ(braille, terminal.shows == Shows::Braille) << "braille";
    EXPECT_EQ(half_blocks, terminal.shows == Shows::HalfBlocks) << "half blocks";
    for (const std::optional<Picture>& picture : {sixel, kitty, iterm2}) {
        if (!picture) continue;
        EXPECT_EQ(picture->width, terminal.width);
        EXPECT_EQ(picture->height, terminal.height);
    }
}

// The end of what the terminal got, for a failure message.
std::string LastOutput(const support::PtySession& session)
{
    const std::string output = session.Output();
    return Visible(output.substr(output.size() - std::min<size_t>(output.size(), 300)));
}

// gtest names a failing row by this.
void PrintTo(const Terminal& terminal, std::ostream* out)
{
    *out << terminal.name;
}

class Terminals : public testing::TestWithParam<Terminal> {};

TEST_P(Terminals, GetTheirPictureAndComeBackAsTheyWere)
{
    const Terminal& terminal = GetParam();
    SCOPED_TRACE(testing::Message()
                 << terminal.name << " (" << terminal.source << "), " << Name(terminal.shows));
    support::PtyOptions options;
    options.size = {49, 128, 0, 0};
    options.replies = terminal.answers;
    // Never a window, and nothing of the test's own terminal.
    options.env = {{"SINKOS_DISPLAY", terminal.display},
                   {"DISPLAY", ""},
                   {"WAYLAND_DISPLAY", ""},
                   {"TMUX", ""},
                   {"STY", ""},
                   {"TERM_PROGRAM", ""},
                   {"LC_TERMINAL", ""},
                   {"COLORTERM", ""}};
    options.env.insert(options.env.end(), terminal.env.begin(), terminal.env.end());
    support::PtySession session(std::move(options));
    ASSERT_TRUE(session.WaitForText(support::Prompt)) << LastOutput(session);
    session.Type("0 360\r");

    // The whole frame out and the program waiting for its key, or (in GNU
    // screen) the program ended because graphics did not open.
    const bool through_screen = terminal.passage == Passage::ThroughScreen;
    const bool shown = session.WaitForOutput([&](std::string_view output) {
        const size_t entered = output.find(EnterAlternateScreen);
        if (entered == std::string_view::npos)
            return through_screen && output.find("sinkos: ") != std::string_view::npos;
        const std::string_view frame = output.substr(entered);
        if (!through_screen) return Drawn(frame, terminal.shows);
        const Strings strings = FindStrings(frame);
        return frame.ends_with("\x1b\\") && Drawn(strings.passed, terminal.shows);
    });
    const bool waiting = shown && session.WaitForIdle();
    const std::optional<support::ExitStatus> early = session.WaitForExit(0ms);
    const std::string output = session.Output();
    const std::string_view screen =
        std::string_view(output).substr(std::min(output.find("0 360"), output.size()));
    const size_t entered = std::min(screen.find(EnterAlternateScreen), screen.size());

    if (through_screen && early) {
        // Graphics did not open: one line says why, nothing else follows.
        EXPECT_EQ(early->status, 1);
        const size_t line = screen.find("sinkos: cannot open graphics: ");
        EXPECT_NE(line, std::string_view::npos) << Visible(screen);
        EXPECT_EQ(screen.find("sinkos: ", line + 1), std::string_view::npos);
        EXPECT_EQ(FindStrings(screen).apc, 0) << Visible(screen.substr(0, 300));
        EXPECT_EQ(session.TakeWaitingInput(), "");
        return;
    }
    if (through_screen) {
        // The terminal outside gets the pieces' bytes, one after the other.
        const Strings strings = FindStrings(screen.substr(entered));
        EXPECT_EQ(strings.apc, 0) << "an APC string outside the passthrough";
        EXPECT_LE(strings.longest_dcs, ScreenStringLimit);
        ExpectPicture(strings.passed, terminal);
    } else {
        ExpectPicture(screen.substr(entered), terminal);
    }
    ASSERT_TRUE(shown) << "no whole " << Name(terminal.shows)
                       << " picture: " << LastOutput(session);
    ASSERT_FALSE(early) << "ended before any key, with status " << early->status;
    ASSERT_TRUE(waiting) << "not waiting for a key";

    session.Type("x");
    const std::optional<support::ExitStatus> exit = session.WaitForExit();
    ASSERT_TRUE(exit) << "still running after the key";
    EXPECT_EQ(exit->status, 0);
    EXPECT_EQ(session.TakeWaitingInput(), "x") << "only the key is left for the shell";
    const std::string all = session.Output();
    support::ExpectScreenBack(all);
    EXPECT_TRUE(support::SameSettings(session.Settings(), session.SettingsAtStart()));
    const Strings strings = FindStrings(all);
    EXPECT_EQ(strings.titles, 0) << "a title was set";
    const bool multiplexer = std::any_of(
        terminal.env.begin(), terminal.env.end(),
        [](const auto& variable) { return variable.first == "TMUX" || variable.first == "STY"; });
    if (multiplexer) {
        EXPECT_EQ(strings.apc, 0) << "an APC string, kept as a title";
    }
}

// "iTerm2 3.6, kitty asked for" -> "iTerm2_3_6__kitty_asked_for".
std::string RowName(const testing::TestParamInfo<Terminal>& row)
{
    std::string name;
    for (const char c : std::string_view(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Recorded, Terminals, testing::ValuesIn(TerminalRows()), RowName);

}  // namespace
