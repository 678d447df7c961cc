#include "platform/terminal/choice.h"

namespace {

// Cells bigger than any screen's are a confused terminal.
constexpr int MaxCellSide = 512;

bool LinuxConsole(const TerminalEnvironment& environment)
{
    return environment.term == "linux";
}

bool InsideMultiplexer(const TerminalEnvironment& environment)
{
    return !environment.tmux.empty() || !environment.sty.empty() ||
           environment.term.starts_with("screen") || environment.term.starts_with("tmux");
}

// Its environment says so, or (over ssh, where the environment stays
// behind) its version reply does.
bool TerminalIsIterm2(const TerminalAnswers& answers, const TerminalEnvironment& environment)
{
    return environment.term_program == "iTerm.app" || environment.lc_terminal == "iTerm2" ||
           answers.version.starts_with("iTerm2");
}

bool Plausible(int width, int height)
{
    return width > 0 && height > 0 && width <= MaxCellSide && height <= MaxCellSide;
}

}  // namespace

std::string ProbeQuestions(const TerminalEnvironment& environment)
{
    const bool linux_console = LinuxConsole(environment);
    std::string questions;
    if (!linux_console && !InsideMultiplexer(environment)) questions += KittyQuestion;
    questions += VersionQuestion;
    questions += SizeQuestions;
    if (!linux_console) questions += CursorQuestion;
    if (!linux_console) questions += SixelLimitQuestion;
    questions += AttributesQuestion;
    return questions;
}

Protocol ChooseProtocol(const TerminalAnswers& answers, const TerminalEnvironment& environment)
{
    // Their pixel passthrough is lost on the first redraw; a multiplexer
    // that draws sixel itself says so in its own attributes.
    if (InsideMultiplexer(environment)) return answers.sixel ? Protocol::Sixel : Protocol::Symbols;
    // iTerm2's own images, even where its kitty support or its sixel answer.
    if (TerminalIsIterm2(answers, environment)) return Protocol::Iterm2;
    if (answers.kitty && !LinuxConsole(environment)) return Protocol::Kitty;
    if (answers.sixel) return Protocol::Sixel;
    return Protocol::Symbols;
}

Result<Passthrough> ChoosePassthrough(Protocol protocol, const TerminalAnswers& answers,
                                      const TerminalEnvironment& environment)
{
    // tmux set TERM=screen itself before 3.x: TMUX decides.
    const bool tmux = !environment.tmux.empty() || environment.term.starts_with("tmux");
    const bool screen = !environment.sty.empty() ||
                        (environment.tmux.empty() && environment.term.starts_with("screen"));
    if (protocol == Protocol::Symbols || (!tmux && !screen)) return Passthrough::None;
    if (protocol == Protocol::Sixel && answers.sixel) return Passthrough::None;
    if (tmux && screen) {
        return Failure{
            "inside both tmux and GNU screen (TMUX and STY are set) no pixel picture "
            "reaches the terminal; use terminal:symbols"};
    }
    return tmux ? Passthrough::Tmux : Passthrough::Screen;
}

ColourDepth ChooseColourDepth(const TerminalEnvironment& environment)
{
    return environment.colorterm == "truecolor" || environment.colorterm == "24bit"
               ? ColourDepth::TrueColour
               : ColourDepth::Ansi16;
}

CellSize ChooseCellSize(const TerminalAnswers& answers, const GridSize& grid)
{
    if (Plausible(answers.cell_width, answers.cell_height))
        return {answers.cell_width, answers.cell_height};
    if (grid.columns <= 0 || grid.rows <= 0) return {};
    if (answers.area_width > 0 && answers.area_height > 0) {
        const int width = answers.area_width / grid.columns;
        const int height = answers.area_height / grid.rows;
        if (Plausible(width, height)) return {width, height};
    }
    const int width = grid.pixel_width / grid.columns;
    const int height = grid.pixel_height / grid.rows;
    if (Plausible(width, height)) return {width, height};
    return {};
}
