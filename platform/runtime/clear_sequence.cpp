#include "platform/runtime/clear_sequence.h"

#include <unistd.h>

// terminfo, last: it defines macros with common names.
#include <curses.h>
#include <term.h>

namespace {

// The capability without its padding ("$<50>", "$<2*/>"): delays for
// hardware terminals, which tputs sends as NUL bytes and no terminal emulator
// needs.
std::string WithoutPadding(std::string_view capability)
{
    std::string bytes;
    for (size_t i = 0; i < capability.size(); ++i) {
        if (capability.substr(i, 2) == "$<") {
            const size_t end = capability.find('>', i);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        bytes += capability[i];
    }
    return bytes;
}

}  // namespace

std::string LookUpClearSequence(std::string_view term)
{
    if (term.empty() || term == "dumb") return {};
    const std::string name(term);
    int error = 0;
    // With an error pointer setupterm reports a missing entry instead of
    // printing and exiting. A terminal whose entry is not installed here is
    // still almost surely an ANSI one.
    if (setupterm(name.c_str(), STDOUT_FILENO, &error) != OK) return "\x1b[H\x1b[2J";
    char* capability = tigetstr(const_cast<char*>("clear"));
    if (!capability || capability == reinterpret_cast<char*>(-1)) return {};
    return WithoutPadding(capability);
}
