// The picture on the terminal on standard output.
#pragma once

#include <memory>
#include <string_view>

#include "platform/graph/display.h"

// What the terminal can show, asked once and then remembered (a terminal that
// does not answer is given a short, fixed time).
enum class TerminalGraphics { None, Symbols, Pixels };
TerminalGraphics ProbeTerminal();
// The picture protocols a user may name, in the order of Protocol (choice.h).
inline constexpr std::string_view TerminalProtocols[] = {"kitty", "sixel", "iterm2", "symbols"};
// `protocol` is "" for the best one detected, or one of TerminalProtocols. nullptr when the
// terminal cannot show graphics (no terminal on standard output, TERM unset or "dumb") or the
// protocol is unknown.
std::unique_ptr<Display> OpenTerminalDisplay(const Mode&, std::string_view protocol);
