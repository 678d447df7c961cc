// The terminal's own sequence that clears the screen, from terminfo.
#pragma once

#include <string>
#include <string_view>

// The "clear" capability of terminal type `term` (TERM's value), without its
// padding: the ANSI sequence when terminfo has no entry for it (or cannot be
// loaded), empty when the entry has no such capability or `term` is empty or
// "dumb". terminfo is loaded at the first call, not at the program's start.
std::string LookUpClearSequence(std::string_view term);

// The same, with terminfo loaded from the shared library `library` (a name as
// dlopen takes it): the ANSI sequence, as for a missing entry, when it does
// not load or lacks the functions.
std::string LookUpClearSequence(std::string_view term, const char* library);
