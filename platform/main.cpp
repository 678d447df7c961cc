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
//   terminal:<name>    the terminal in the protocol of that name (the table
//                      in platform/terminal/protocol.h)
//   window             a desktop window

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/graph/display.h"
#include "platform/runtime/io.h"
#include "platform/terminal/terminal_display.h"
#include "platform/window/window_display.h"
#include "plot/stages.h"

namespace {

constexpr std::string_view TerminalPrefix = "terminal:";

std::string ValidChoices()
{
    std::string choices = "auto, none, terminal";
    for (const PictureProtocol& row : PictureProtocols)
        choices.append(", ").append(TerminalPrefix).append(row.name);
    return choices + ", window";
}

// The terminal asked for, in `protocol` or its best one.
Result<std::unique_ptr<Display>> OpenTerminal(std::optional<Protocol> protocol)
{
    Result<ProbedTerminal> terminal = ProbeTerminal();
    Result<std::unique_ptr<Display>> display =
        terminal ? OpenTerminalDisplay(std::move(*terminal), protocol) : terminal.Error();
    if (!display) return Failure{"SINKOS_DISPLAY asks for the terminal, but " + display.Why()};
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
    if (choice == "terminal") return OpenTerminal(std::nullopt);
    if (choice.starts_with(TerminalPrefix)) {
        if (const std::optional<Protocol> protocol =
                ProtocolNamed(std::string_view(choice).substr(TerminalPrefix.size())))
            return OpenTerminal(protocol);
    }
    if (!choice.empty() && choice != "auto") {
        return Failure{"SINKOS_DISPLAY is \"" + std::string(Environment("SINKOS_DISPLAY")) +
                       "\"; valid values: " + ValidChoices()};
    }
    Result<ProbedTerminal> terminal = ProbeTerminal();
    if (terminal && terminal->best != Protocol::Symbols)
        return OpenTerminalDisplay(std::move(*terminal), std::nullopt);
    const Result<> window = WindowAvailable();
    if (window) return OpenWindowDisplay(mode);
    if (terminal) return OpenTerminalDisplay(std::move(*terminal), Protocol::Symbols);
    // Nothing can show the picture; a script that asked for the PNG still gets it.
    if (snapshot_asked) return OpenHeadlessDisplay();
    return Failure{"no display can show the picture: " + terminal.Why() + " and " + window.Why() +
                   "; run it in a terminal or on a desktop, or set SINKOS_SNAPSHOT to a PNG file"};
}

}  // namespace

int main()
{
    SetDisplayChooser(&ChooseDisplay);
    return RunSequence();
}
