// The picture on the terminal on standard output.
#pragma once

#include <memory>
#include <optional>

#include "platform/graph/display.h"
#include "platform/runtime/io.h"
#include "platform/runtime/result.h"
#include "platform/terminal/choice.h"
#include "platform/terminal/probe.h"
#include "platform/terminal/protocol.h"

// The terminal after the probe: what it said, where its keys come from, and
// what it shows best. Handed to the display that shows on it.
struct ProbedTerminal {
    // Standard input when it is a terminal, else the controlling terminal,
    // opened here and kept open to the end of the run.
    int key_fd = -1;
    UniqueFd tty;
    TerminalProbe probe;
    Protocol best = Protocol::Symbols;
    SymbolSet symbols = SymbolSet::Braille;
    ColourDepth colours = ColourDepth::Ansi16;
    CellSize cell;
};

// Asks the terminal what it can show (a terminal that does not answer is
// given a short, fixed time). The failure says why the terminal cannot be
// used: no terminal on standard output, TERM unset or "dumb", or no
// controlling terminal to read the picture's key from.
Result<ProbedTerminal> ProbeTerminal();
// The display on it, in `protocol`, or in the one it shows best; the
// failure says why the picture cannot reach the terminal (ChoosePassthrough).
Result<std::unique_ptr<Display>> OpenTerminalDisplay(ProbedTerminal,
                                                     std::optional<Protocol> protocol);
