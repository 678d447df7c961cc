// tmux's passthrough: ESC P tmux ; data ESC \, with every ESC in the data
// doubled. tmux writes the data to the terminal outside it when the pane's
// allow-passthrough option is on (off by default from tmux 3.3) and drops the
// whole string otherwise; either way nothing of it reaches the pane or its
// title.
//
// GNU screen's: ESC P data ESC \, the data as it is. screen writes it to the
// terminal outside, unread, and keeps an ESC in it unless a backslash
// follows, which ends the string. So an ST of the data is cut between its
// two bytes: one piece ends with the ESC and the next begins with the
// backslash, and the terminal outside gets them together. screen keeps at
// most 767 bytes of a string and drops a longer one whole (its buffer is
// MAXSTR, 768 bytes: measured with screen 4.09, and the 768 that the thread
// at github.com/yurijmikhalevich/rclip/pull/322 gives); the pieces stay well
// within that.

#include <algorithm>
#include <cstddef>

#include "platform/terminal/picture.h"

namespace {

constexpr char Escape = '\x1b';
constexpr char Bell = '\x07';
constexpr size_t ScreenPiece = 512;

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

std::string ThroughScreen(std::string_view sequences)
{
    std::string out;
    out.reserve(sequences.size() + (sequences.size() / ScreenPiece + 2) * 4);
    size_t start = 0;
    while (start < sequences.size()) {
        size_t end = std::min(start + ScreenPiece, sequences.size());
        const size_t terminator = sequences.substr(start, end - start).find("\x1b\\");
        if (terminator != std::string_view::npos) end = start + terminator + 1;
        out += "\x1bP";
        out.append(sequences.substr(start, end - start));
        out += "\x1b\\";
        start = end;
    }
    return out;
}
