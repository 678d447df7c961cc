// The program's start, and the one file that sees every wing: it hands the
// device the choice of display, then runs the program.
//
// Which display shows the picture is chosen here, the one place that knows
// every display. SINKOS_DISPLAY, in any case, blanks around it ignored:
//   none               the headless display: the framebuffer alone (the
//                      snapshot is the output)
//   auto, unset, ""    the terminal when it has pixel graphics, else a window
//                      when a desktop answers, else the terminal's symbols,
//                      else headless when a snapshot is asked for
//   terminal           the terminal, with the best protocol it answers to
//   terminal:kitty, terminal:sixel, terminal:iterm2, terminal:symbols
//   window             a desktop window

#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/graph/display.h"
#include "platform/runtime/io.h"
#include "platform/terminal/terminal_display.h"
#include "platform/window/window_display.h"
#include "plot/stages.h"

namespace {

std::string ValidChoices()
{
    std::string choices = "auto, none, terminal";
    for (const std::string_view protocol : TerminalProtocols)
        choices.append(", terminal:").append(protocol);
    return choices + ", window";
}

// Why the terminal on standard output shows no picture.
std::string TerminalMissing()
{
    if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    const std::string_view term = Environment("TERM");
    if (term.empty()) return "TERM is not set";
    return "the terminal (TERM=" + std::string(term) + ") shows no graphics";
}

// A display the probe promised; should it not open after all, no display can.
Result<std::unique_ptr<Display>> Opened(std::unique_ptr<Display> display)
{
    if (!display) return Failure{"no display can show the picture"};
    return display;
}

Result<std::unique_ptr<Display>> OpenTerminal(const Mode& mode, std::string_view protocol)
{
    std::unique_ptr<Display> display = OpenTerminalDisplay(mode, protocol);
    if (!display) return Failure{"SINKOS_DISPLAY asks for the terminal, but " + TerminalMissing()};
    return display;
}

Result<std::unique_ptr<Display>> ChooseDisplay(const Mode& mode, bool snapshot_asked)
{
    const std::string choice = Setting("SINKOS_DISPLAY");
    if (choice == "none") return OpenHeadlessDisplay();
    if (choice == "window") {
        Result<std::unique_ptr<Display>> display = OpenWindowDisplay(mode);
        if (!display) return Failure{"SINKOS_DISPLAY asks for a window, but " + display.Why()};
        return display;
    }
    if (choice == "terminal") return OpenTerminal(mode, "");
    for (const std::string_view protocol : TerminalProtocols) {
        if (choice == std::string("terminal:").append(protocol))
            return OpenTerminal(mode, protocol);
    }
    if (!choice.empty() && choice != "auto") {
        return Failure{"SINKOS_DISPLAY is \"" + std::string(Environment("SINKOS_DISPLAY")) +
                       "\"; valid values: " + ValidChoices()};
    }
    const TerminalGraphics terminal = ProbeTerminal();
    if (terminal == TerminalGraphics::Pixels) return Opened(OpenTerminalDisplay(mode, ""));
    const Result<> window = WindowAvailable();
    if (window) return OpenWindowDisplay(mode);
    if (terminal == TerminalGraphics::Symbols) return Opened(OpenTerminalDisplay(mode, "symbols"));
    // Nothing can show the picture; a script that asked for the PNG still gets it.
    if (snapshot_asked) return OpenHeadlessDisplay();
    return Failure{"no display can show the picture: " + TerminalMissing() + " and " +
                   window.Why() +
                   "; run it in a terminal or on a desktop, or set SINKOS_SNAPSHOT to a PNG file"};
}

}  // namespace

int main()
{
    SetDisplayChooser(&ChooseDisplay);
    return RunSequence();
}
