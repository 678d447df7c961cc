// What the program writes to a terminal, as end-to-end tests look for it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace support {

inline constexpr std::string_view Prompt = "zadej rozsahy x :";
inline constexpr std::string_view EnterAlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view LeaveAlternateScreen = "\x1b[?1049l";
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
// What the terminal display writes to put the screen back: colours, cursor,
// the text screen, cleared with the cursor at the top left (also where there
// is no alternate screen).
inline constexpr std::string_view LeaveSequence = "\x1b[0m\x1b[?25h\x1b[?1049l\x1b[H\x1b[2J";
// The last question of the graphics probe (primary device attributes): from
// here a silent terminal keeps the probe waiting for its whole time.
inline constexpr std::string_view LastQuestion = "\x1b[c";

// Braille patterns, U+2800 to U+28FF, in UTF-8.
inline int BrailleCharacters(std::string_view output)
{
    int count = 0;
    for (size_t i = 0; i + 2 < output.size(); ++i) {
        const auto lead = static_cast<unsigned char>(output[i]);
        const auto second = static_cast<unsigned char>(output[i + 1]);
        if (lead == 0xe2 && second >= 0xa0 && second <= 0xa3) ++count;
    }
    return count;
}

// A whole symbol picture is on the screen and nothing after it: every
// symbol frame ends by resetting the colours.
inline bool SymbolFrameDrawn(std::string_view output)
{
    return BrailleCharacters(output) > 20 && output.ends_with("\x1b[0m");
}

// The screen is back: the alternate screen, when entered, was left last, and
// the cursor, when hidden, was shown again last.
inline bool ScreenIsBack(std::string_view output)
{
    const bool left = output.find(EnterAlternateScreen) == std::string_view::npos ||
                      output.rfind("\x1b[?1049") == output.rfind(LeaveAlternateScreen);
    const size_t hidden = output.rfind(HideCursor);
    const bool shown =
        hidden == std::string_view::npos ||
        (output.rfind(ShowCursor) != std::string_view::npos && output.rfind(ShowCursor) > hidden);
    return left && shown;
}

inline void ExpectScreenBack(std::string_view output)
{
    if (output.find(EnterAlternateScreen) != std::string_view::npos) {
        EXPECT_EQ(output.rfind("\x1b[?1049"), output.rfind(LeaveAlternateScreen))
            << "the alternate screen was not left last";
    }
    const size_t hidden = output.rfind(HideCursor);
    if (hidden != std::string_view::npos) {
        const size_t shown = output.rfind(ShowCursor);
        EXPECT_TRUE(shown != std::string_view::npos && shown > hidden) << "the cursor stays hidden";
    }
}

}  // namespace support
