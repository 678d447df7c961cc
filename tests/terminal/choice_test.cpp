#include "platform/terminal/choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

std::string_view Name(Protocol protocol)
{
    return ProtocolRow(protocol).name;
}

// The answers of the terminals below, as ReplyParser leaves them.
TerminalAnswers Answers(bool kitty, bool sixel, std::string version = {})
{
    TerminalAnswers answers;
    answers.attributes = true;
    answers.kitty = kitty;
    answers.sixel = sixel;
    answers.version = std::move(version);
    return answers;
}

const TerminalEnvironment Xterm = {.term = "xterm-256color"};

TEST(ChooseProtocol, TakesTheBestTheTerminalHasAndNothingAMultiplexerLoses)
{
    struct Case {
        const char* what;
        TerminalAnswers answers;
        TerminalEnvironment environment;
        Protocol protocol;
    };
    const TerminalEnvironment tmux = {.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0"};
    const Case cases[] = {
        {"kitty", Answers(true, false, "kitty(0.26.5)"), Xterm, Protocol::Kitty},
        {"kitty before sixel", Answers(true, true), Xterm, Protocol::Kitty},
        {"xterm with sixel", Answers(false, true, "XTerm(379)"), Xterm, Protocol::Sixel},
        {"a terminal that answers nothing", {}, Xterm, Protocol::Symbols},
        {"attributes without sixel (VTE)", Answers(false, false), Xterm, Protocol::Symbols},
        // Some iTerm2 versions answer neither the kitty question nor with 4.
        {"iTerm2 by TERM_PROGRAM",
         {},
         {.term = "xterm-256color", .term_program = "iTerm.app"},
         Protocol::Iterm2},
        {"iTerm2 by LC_TERMINAL (carried over ssh)",
         {},
         {.term = "xterm-256color", .lc_terminal = "iTerm2"},
         Protocol::Iterm2},
        {"iTerm2 by its version reply (environment left behind)",
         Answers(false, false, "iTerm2 3.5.0"), Xterm, Protocol::Iterm2},
        {"a version that only mentions iTerm2", Answers(false, false, "XTerm(iTerm2)"), Xterm,
         Protocol::Symbols},
        // iTerm2's kitty support has drawn blank pictures; its own images it draws best.
        {"iTerm2's own images before its sixel", Answers(false, true, "iTerm2 3.5.0"), Xterm,
         Protocol::Iterm2},
        {"iTerm2 3.6 answering kitty's question", Answers(true, true, "iTerm2 3.6.1"), Xterm,
         Protocol::Iterm2},
        {"iTerm2 3.5's bare OK, over ssh by LC_TERMINAL",
         Answers(true, false),
         {.term = "xterm-256color", .lc_terminal = "iTerm2"},
         Protocol::Iterm2},
        // Pixels passed through a multiplexer are gone at its next redraw;
        // tmux built with sixel says 4 itself.
        {"tmux", Answers(false, false), tmux, Protocol::Symbols},
        {"tmux with sixel", Answers(false, true, "tmux 3.4"), tmux, Protocol::Sixel},
        {"kitty behind tmux", Answers(true, false), tmux, Protocol::Symbols},
        {"iTerm2 behind tmux",
         Answers(false, false, "iTerm2 3.5.0"),
         {.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0", .term_program = "iTerm.app"},
         Protocol::Symbols},
        {"tmux by TERM alone (TMUX unset over sudo)",
         Answers(false, false),
         {.term = "tmux-256color"},
         Protocol::Symbols},
        {"GNU screen by STY",
         Answers(true, false),
         {.term = "xterm", .sty = "1234.pts-0.host"},
         Protocol::Symbols},
        {"GNU screen by TERM alone",
         Answers(true, false),
         {.term = "screen.xterm-256color"},
         Protocol::Symbols},
        {"GNU screen with sixel", Answers(false, true), {.term = "screen"}, Protocol::Sixel},
        // A kitty answer on the Linux console is someone else's reply.
        {"the Linux console", Answers(true, false), {.term = "linux"}, Protocol::Symbols},
        {"the Linux console with sixel", Answers(true, true), {.term = "linux"}, Protocol::Sixel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Name(ChooseProtocol(c.answers, c.environment)), Name(c.protocol));
    }
}

// tmux and GNU screen keep an APC string as the title and draw no kitty or
// iTerm2 picture; a sixel one they draw themselves when they say they can.
TEST(ChoosePassthrough, ForEveryPixelPictureTheMultiplexerDoesNotDraw)
{
    struct Case {
        const char* what;
        Protocol protocol;
        TerminalAnswers answers;
        TerminalEnvironment environment;
        std::optional<Passthrough> passthrough;  // nullopt: none can work.
    };
    const TerminalEnvironment tmux = {.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0"};
    const TerminalEnvironment screen = {.term = "screen.xterm-256color", .sty = "1.pts-0.host"};
    const Case cases[] = {
        {"kitty in tmux", Protocol::Kitty, Answers(false, false), tmux, Passthrough::Tmux},
        {"iTerm2 in tmux", Protocol::Iterm2, Answers(false, false), tmux, Passthrough::Tmux},
        {"sixel in a tmux without it", Protocol::Sixel, Answers(false, false), tmux,
         Passthrough::Tmux},
        {"sixel in a tmux that draws it", Protocol::Sixel, Answers(false, true), tmux,
         Passthrough::None},
        {"tmux over ssh, by TERM",
         Protocol::Kitty,
         {},
         {.term = "tmux-256color"},
         Passthrough::Tmux},
        {"symbols in tmux", Protocol::Symbols, {}, tmux, Passthrough::None},
        {"kitty outside", Protocol::Kitty, Answers(true, false), Xterm, Passthrough::None},
        {"kitty in GNU screen", Protocol::Kitty, {}, screen, Passthrough::Screen},
        {"sixel in GNU screen", Protocol::Sixel, Answers(false, false), screen,
         Passthrough::Screen},
        {"iTerm2 in GNU screen", Protocol::Iterm2, {}, screen, Passthrough::Screen},
        {"GNU screen over ssh, by TERM",
         Protocol::Kitty,
         {},
         {.term = "screen"},
         Passthrough::Screen},
        {"a tmux of old, whose TERM is screen",
         Protocol::Kitty,
         {},
         {.term = "screen", .tmux = "/tmp/tmux-0/default,1,0"},
         Passthrough::Tmux},
        {"symbols in GNU screen", Protocol::Symbols, {}, screen, Passthrough::None},
        {"kitty in tmux in GNU screen",
         Protocol::Kitty,
         {},
         {.term = "tmux-256color", .tmux = "/tmp/tmux-0/default,1,0", .sty = "1.pts-0.host"},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Result<Passthrough> passthrough =
            ChoosePassthrough(c.protocol, c.answers, c.environment);
        ASSERT_EQ(passthrough.Ok(), c.passthrough.has_value());
        if (passthrough) {
            EXPECT_EQ(*passthrough, *c.passthrough);
        } else {
            EXPECT_NE(passthrough.Why().find("terminal:symbols"), std::string::npos);
        }
    }
}

TEST(ChooseColourDepth, TrueColourOnlyWhereColortermSaysSo)
{
    struct Case {
        std::string_view colorterm;
        ColourDepth depth;
    };
    const Case cases[] = {
        {"truecolor", ColourDepth::TrueColour},
        {"24bit", ColourDepth::TrueColour},
        {"", ColourDepth::Ansi16},
        {"yes", ColourDepth::Ansi16},  // Some set it without 24-bit colour.
        {"256color", ColourDepth::Ansi16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colorterm);
        TerminalEnvironment environment = Xterm;
        environment.colorterm = c.colorterm;
        EXPECT_EQ(ChooseColourDepth(environment) == ColourDepth::TrueColour,
                  c.depth == ColourDepth::TrueColour);
    }
}

TEST(ProbeQuestions, AsksNothingTheTerminalWouldShowOrKeep)
{
    const std::string all = std::string(KittyQuestion) + std::string(VersionQuestion) +
                            std::string(SizeQuestions) + std::string(CursorQuestion) +
                            std::string(SixelLimitQuestion) + std::string(AttributesQuestion);
    const std::string without_kitty =
        std::string(VersionQuestion) + std::string(SizeQuestions) + std::string(CursorQuestion) +
        std::string(SixelLimitQuestion) + std::string(AttributesQuestion);
    struct Case {
        const char* what;
        TerminalEnvironment environment;
        std::string questions;
    };
    const Case cases[] = {
        {"xterm", Xterm, all},
        {"iTerm2", {.term = "xterm-256color", .term_program = "iTerm.app"}, all},
        // It prints part of an APC string, of DECRQM and of XTSMGRAPHICS.
        {"the Linux console",
         {.term = "linux"},
         std::string(VersionQuestion) + std::string(SizeQuestions) +
             std::string(AttributesQuestion)},
        // They keep an APC string as the pane's title.
        {"tmux", {.term = "xterm-256color", .tmux = "/tmp/tmux-0/default,1,0"}, without_kitty},
        {"tmux by TERM", {.term = "tmux-256color"}, without_kitty},
        {"GNU screen", {.term = "xterm", .sty = "1234.pts-0.host"}, without_kitty},
        {"GNU screen by TERM", {.term = "screen-256color"}, without_kitty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ProbeQuestions(c.environment), c.questions);
    }
}

TEST(ChooseCellSize, BelievesTheTerminalThenTheKernelThenAUsualFont)
{
    struct Case {
        const char* what;
        int cell_width, cell_height;  // ESC [ 6 ; h ; w t
        int area_width, area_height;  // ESC [ 4 ; h ; w t
        GridSize grid;
        CellSize cell;
    };
    const GridSize plain = {24, 80, 0, 0};
    const GridSize with_pixels = {24, 80, 720, 432};  // 9 x 18 a cell
    const Case cases[] = {
        {"the cell size reply first", 10, 20, 960, 576, with_pixels, {10, 20}},
        // Windows Terminal draws sixel on a fixed virtual cell, whatever its font.
        {"Windows Terminal's 10 x 20, no pixels over ConPTY", 10, 20, 0, 0, plain, {10, 20}},
        {"the largest cell believed", 512, 512, 0, 0, plain, {512, 512}},
        {"a cell past it: the text area", 513, 20, 800, 480, plain, {10, 20}},
        {"no cell reply: the text area", 0, 0, 800, 480, with_pixels, {10, 20}},
        {"half a cell reply: the text area", 10, 0, 800, 480, plain, {10, 20}},
        {"a text area too big per cell: the kernel", 0, 0, 80 * 600, 24 * 20, with_pixels, {9, 18}},
        {"no replies: the kernel's pixel size", 0, 0, 0, 0, with_pixels, {9, 18}},
        {"a pixel size below one per cell: 8 x 16", 0, 0, 0, 0, {24, 80, 40, 20}, {8, 16}},
        {"nothing known: 8 x 16", 0, 0, 0, 0, plain, {8, 16}},
        {"an empty grid divides nothing", 0, 0, 800, 480, {0, 0, 720, 432}, {8, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalAnswers answers;
        answers.cell_width = c.cell_width;
        answers.cell_height = c.cell_height;
        answers.area_width = c.area_width;
        answers.area_height = c.area_height;
        const CellSize cell = ChooseCellSize(answers, c.grid);
        EXPECT_EQ(cell.width, c.cell.width);
        EXPECT_EQ(cell.height, c.cell.height);
    }
}

}  // namespace
