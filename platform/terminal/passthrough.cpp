// tmux's passthrough: ESC P tmux ; data ESC \, with every ESC in the data
// doubled. tmux writes the data to the terminal outside it when the pane's
// allow-passthrough option is on (off by default from tmux 3.3) and drops the
// whole string otherwise; either way nothing of it reaches the pane or its
// title.

#include "platform/terminal/picture.h"

namespace {

constexpr char Escape = '\x1b';
constexpr char Bell = '\x07';

void AppendWrapped(std::string& out, std::string_view piece)
{
    out += "\x1bPtmux;";
    for (const char c : piece) {
        if (c == Escape) out += Escape;
        out += c;
    }
    out += "\x1b\\";
}

}  // namespace

std::string ThroughTmux(std::string_view sequences)
{
    std::string out;
    out.reserve(sequences.size() + sequences.size() / 64 + 16);
    size_t start = 0;
    for (size_t i = 0; i < sequences.size(); ++i) {
        const bool string_end = sequences[i] == Bell ||
                                (sequences[i] == '\\' && i > start && sequences[i - 1] == Escape);
        if (!string_end) continue;
        AppendWrapped(out, sequences.substr(start, i + 1 - start));
        start = i + 1;
    }
    if (start < sequences.size()) AppendWrapped(out, sequences.substr(start));
    return out;
}
