// What the terminal display decides from the terminal's answers and the
// environment it runs in: which questions it asks, which picture protocol it
// uses, how big a cell is. Pure: the environment comes in as values, so that
// every choice can be tested without a terminal.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/result.h"
#include "platform/terminal/picture.h"
#include "platform/terminal/protocol.h"
#include "platform/terminal/replies.h"

// The environment variables the choices depend on; "" when unset.
struct TerminalEnvironment {
    std::string_view term = {};          // TERM.
    std::string_view tmux = {};          // TMUX: set inside tmux.
    std::string_view sty = {};           // STY: set inside GNU screen.
    std::string_view term_program = {};  // TERM_PROGRAM: "iTerm.app" in iTerm2.
    std::string_view lc_terminal = {};   // LC_TERMINAL: "iTerm2" in iTerm2, also over ssh.
    std::string_view colorterm = {};     // COLORTERM: "truecolor" or "24bit" with 24-bit colour.
};

// The questions of replies.h for this terminal, in their order, in one
// string. The Linux console is asked neither the kitty question nor DECRQM
// nor XTSMGRAPHICS (it would print part of them); a multiplexer is not asked the kitty
// question (it would keep the APC string as a title).
std::string ProbeQuestions(const TerminalEnvironment&);
// Inside tmux or GNU screen sixel when the multiplexer's own attributes list
// it, else symbols; elsewhere iTerm2's own images in iTerm2 (by its
// environment or its version reply, whatever else it answers), then kitty,
// then sixel, then symbols. Never kitty on the Linux console.
Protocol ChooseProtocol(const TerminalAnswers&, const TerminalEnvironment&);

// How picture bytes reach the terminal that shows them.
enum class Passthrough {
    None,    // Straight: no multiplexer, or one that draws the picture itself.
    Tmux,    // Through tmux's passthrough, to the terminal outside tmux.
    Screen,  // Through GNU screen's, to the terminal outside screen.
};
// Inside tmux or GNU screen a pixel picture that the multiplexer does not
// draw itself (all but a sixel one when its own attributes list sixel) goes
// to the terminal outside through the multiplexer's passthrough. Only an
// explicitly asked-for protocol is ever a pixel one there. Inside both (TMUX
// and STY set) no passthrough can work: the failure says so.
Result<Passthrough> ChoosePassthrough(Protocol, const TerminalAnswers&, const TerminalEnvironment&);

// The symbols' colours: 24-bit where COLORTERM says the terminal has them
// (case as it comes), the 16 ANSI colours everywhere else.
ColourDepth ChooseColourDepth(const TerminalEnvironment&);

// The text grid as the kernel reports it (TIOCGWINSZ).
struct GridSize {
    int rows = 24;
    int columns = 80;
    int pixel_width = 0;  // 0 when the terminal does not tell the kernel.
    int pixel_height = 0;
};
// Pixels of one cell.
struct CellSize {
    int width = 8;
    int height = 16;
};
// The terminal's own cell size, else its text area over the grid, else the
// kernel's pixel size over the grid, else 8 x 16. A size of 0 or over 512 on
// either side is not believed.
CellSize ChooseCellSize(const TerminalAnswers&, const GridSize&);
