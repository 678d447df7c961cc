// Which display shows the picture: the one place that knows every display.
// The program links this file, which registers the choice with the device.
//
// SINKOS_DISPLAY:
//   none               the framebuffer alone (the snapshot is the output)
//   auto, unset, ""    the terminal when it has pixel graphics, else a window
//                      when a desktop answers, else the terminal's symbols,
//                      else headless when a snapshot is asked for
//   terminal           the terminal, with the best protocol it answers to
//   terminal:kitty, terminal:sixel, terminal:iterm2, terminal:symbols
//   window             a desktop window

#include <memory>
#include <string>
#include <string_view>

#include "platform/graph/display.h"
#include "platform/runtime/io.h"
#include "platform/terminal/terminal_display.h"
#include "platform/window/window_display.h"

namespace {

std::unique_ptr<Display> ChooseDisplay(const Mode& mode, bool snapshot_asked)
{
    const std::string_view choice = Environment("SINKOS_DISPLAY");
    if (choice == "none") return OpenHeadlessDisplay();
    if (choice == "window") return OpenWindowDisplay(mode);
    if (choice == "terminal") return OpenTerminalDisplay(mode, "");
    for (const std::string_view protocol : {"kitty", "sixel", "iterm2", "symbols"}) {
        if (choice == std::string("terminal:").append(protocol))
            return OpenTerminalDisplay(mode, protocol);
    }
    if (!choice.empty() && choice != "auto") return nullptr;
    const TerminalGraphics terminal = ProbeTerminal();
    if (terminal == TerminalGraphics::Pixels) return OpenTerminalDisplay(mode, "");
    if (WindowAvailable()) return OpenWindowDisplay(mode);
    if (terminal == TerminalGraphics::Symbols) return OpenTerminalDisplay(mode, "symbols");
    // Nothing can show the picture; a script that asked for the PNG still gets it.
    if (snapshot_asked) return OpenHeadlessDisplay();
    return nullptr;
}

const bool Registered = (SetDisplayChooser(&ChooseDisplay), true);

}  // namespace
