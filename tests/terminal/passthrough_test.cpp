// Pictures wrapped for the multiplexers' passthrough: tmux hands the
// terminal outside exactly the bytes inside, once each ESC is undoubled;
// GNU screen the bytes of its pieces, joined.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/picture.h"
#include "tests/support/pty.h"

namespace {

using support::Visible;

// The passthrough strings of `wrapped`, as tmux takes them apart; a stray
// byte outside one, or a lone ESC inside one, is an error.
std::vector<std::string> Unwrap(const std::string& wrapped, std::string* errors)
{
    const std::string start = "\x1bPtmux;";
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < wrapped.size()) {
        if (wrapped.compare(at, start.size(), start) != 0) {
            *errors += "bytes outside a passthrough at " + std::to_string(at) + "; ";
            return pieces;
        }
        at += start.size();
        std::string piece;
        for (;; ++at) {
            if (at + 1 >= wrapped.size()) {
                *errors += "a passthrough without its end; ";
                return pieces;
            }
            if (wrapped[at] != '\x1b') {
                piece += wrapped[at];
                continue;
            }
            if (wrapped[at + 1] == '\x1b') {
                piece += '\x1b';
                ++at;
                continue;
            }
            if (wrapped[at + 1] != '\\') *errors += "a lone ESC inside; ";
            at += 2;
            break;
        }
        pieces.push_back(piece);
    }
    return pieces;
}

TEST(ThroughTmux, WrapsEachStringWithItsEscapesDoubled)
{
    struct Case {
        const char* what;
        std::string sequences;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a kitty command", "\x1b_Ga=d,d=A,q=2\x1b\\", {"\x1b_Ga=d,d=A,q=2\x1b\\"}},
        {"kitty chunks, one passthrough each",
         "\x1b_Gm=1;AAAA\x1b\\\x1b_Gm=0;BBBB\x1b\\",
         {"\x1b_Gm=1;AAAA\x1b\\", "\x1b_Gm=0;BBBB\x1b\\"}},
        {"sixel", "\x1bPq#0;2;0;0;0~-\x1b\\", {"\x1bPq#0;2;0;0;0~-\x1b\\"}},
        {"iTerm2, ended by BEL",
         "\x1b]1337;File=inline=1:AAAA\x07",
         {"\x1b]1337;File=inline=1:AAAA\x07"}},
        {"a backslash in the data is no end", "\x1b_Gx\\y\x1b\\", {"\x1b_Gx\\y\x1b\\"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wrapped = ThroughTmux(c.sequences);
        std::string errors;
        const std::vector<std::string> pieces = Unwrap(wrapped, &errors);
        EXPECT_EQ(errors, "") << Visible(wrapped);
        ASSERT_EQ(pieces.size(), c.pieces.size()) << Visible(wrapped);
        for (size_t i = 0; i < pieces.size(); ++i)
            EXPECT_EQ(Visible(pieces[i]), Visible(c.pieces[i]));
    }
}

// The pieces of a GNU screen passthrough as screen reads them: each from
// ESC P to the first ESC \, no longer than the 767 bytes screen keeps; a
// byte outside a piece is an error.
std::string UnwrapScreen(const std::string& wrapped, std::string* errors)
{
    std::string joined;
    size_t at = 0;
    while (at < wrapped.size()) {
        if (wrapped.compare(at, 2, "\x1bP") != 0) {
            *errors += "bytes outside a piece at " + std::to_string(at) + "; ";
            return joined;
        }
        const size_t end = wrapped.find("\x1b\\", at + 2);
        if (end == std::string::npos) {
            *errors += "a piece without its end; ";
            return joined;
        }
        if (end - (at + 2) > 767) *errors += "a piece longer than screen keeps; ";
        joined += wrapped.substr(at + 2, end - (at + 2));
        at = end + 2;
    }
    return joined;
}

TEST(ThroughScreen, CutsThePictureIntoPiecesScreenKeepsWhole)
{
    struct Case {
        const char* what;
        std::string sequences;
    };
    const std::string long_kitty = "\x1b_Ga=T,f=100,q=2,C=1,m=1;" + std::string(4096, 'A') +
                                   "\x1b\\\x1b_Gq=2,m=0;" + std::string(100, 'B') + "\x1b\\";
    // An ST that would straddle the 512th byte, and one right at a piece's start.
    const std::string straddling = "\x1b_G" + std::string(509, 'x') + "\x1b\\";
    const std::string at_start = "\x1b_G" + std::string(510, 'x') + "\x1b\\";
    const Case cases[] = {
        {"a kitty command", "\x1b_Ga=d,d=A,q=2\x1b\\"},
        {"kitty chunks", long_kitty},
        {"sixel", "\x1bPq#0;2;0;0;0" + std::string(2000, '~') + "-\x1b\\"},
        {"iTerm2, ended by BEL", "\x1b]1337;File=inline=1:" + std::string(1500, 'A') + "\x07"},
        {"an ST across a piece's end", straddling},
        {"an ST at a piece's end", at_start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string wrapped = ThroughScreen(c.sequences);
        std::string errors;
        EXPECT_EQ(Visible(UnwrapScreen(wrapped, &errors)), Visible(c.sequences));
        EXPECT_EQ(errors, "");
    }
}

}  // namespace
