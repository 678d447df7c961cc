// Sixel pictures, straight from the colour indices: no quantising, no
// dithering, the registers are the framebuffer's own indices.
//
// What is sent (DEC sixel graphics):
//   ESC P 0 ; 1 ; 0 q        DCS; P2 = 1: a zero bit leaves its pixel as it is
//   " 1 ; 1 ; W ; H          raster attributes: square pixels, W x H
//   # i ; 2 ; r ; g ; b      defines register i in RGB percent, once per colour used
//   # i                      selects register i
//   ? .. ~                   six pixels of a column, 63 + bits, the top one in bit 0
//   ! n c                    c repeated n times (used from 4 on, where it is shorter)
//   $                        back to the first column of the band
//   -                        on to the next band of six rows
//   ESC \                    ST
//
// Each band first paints its most common colour over its whole width, one
// run, and then each other colour present in it only where that colour is.
// Later colours overwrite, so every pixel ends in its own colour; the
// background is painted too, so the picture stays black on a light terminal,
// yet costs a few bytes a band. Rows past the picture's end are never painted.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/terminal/picture.h"
#include "platform/terminal/picture_parts.h"
#include "platform/terminal/protocol.h"

namespace {

constexpr int BandHeight = 6;

void AppendRun(std::string& out, char sixel, int count)
{
    if (count >= 4) {
        out += '!';
        AppendNumber(out, count);
        out += sixel;
    } else {
        out.append(static_cast<size_t>(count), sixel);
    }
}

// One colour's sixels across a band, without its trailing empty columns.
void AppendSixels(std::string& out, const uint8_t* bits, int width)
{
    int end = width;
    while (end > 0 && bits[end - 1] == 0) --end;
    for (int x = 0; x < end;) {
        int next = x + 1;
        while (next < end && bits[next] == bits[x]) ++next;
        AppendRun(out, static_cast<char>(63 + bits[x]), next - x);
        x = next;
    }
}

// 0..255 to 0..100, to nearest.
int Percent(uint8_t channel)
{
    return (channel * 100 + 127) / 255;
}

class BandEncoder {
  public:
    explicit BandEncoder(const Framebuffer& fb) : fb_(fb), width_(fb.Width()) { slot_of_.fill(-1); }

    // The bands after the raster attributes, and which colours they used.
    void Encode(std::string& body)
    {
        int guess = 0;  // The previous band's main colour, likely this band's too.
        for (int top = 0; top < fb_.Height(); top += BandHeight) {
            if (top > 0) body += '-';
            const int rows = std::min(BandHeight, fb_.Height() - top);
            guess = EncodeBand(body, top, rows, guess);
        }
    }

    bool Used(int colour) const { return used_[static_cast<size_t>(colour)]; }

  private:
    int EncodeBand(std::string& body, int top, int rows, int guess)
    {
        for (int r = 0; r < rows; ++r) ScanRow(top + r, r, static_cast<uint8_t>(guess));

        int others = 0;
        for (int slot = 0; slot < slots_; ++slot) others += counts_[static_cast<size_t>(slot)];
        const int guess_count = width_ * rows - others;
        int main = guess, main_count = guess_count;
        for (int slot = 0; slot < slots_; ++slot) {
            if (counts_[static_cast<size_t>(slot)] > main_count) {
                main = colour_of_[static_cast<size_t>(slot)];
                main_count = counts_[static_cast<size_t>(slot)];
            }
        }
        const auto mask = static_cast<uint8_t>((1 << rows) - 1);
        // The guessed colour was skipped while scanning: its bits are those
        // no other colour has.
        if (main != guess && guess_count > 0) {
            uint8_t* bits = Bits(AddSlot(guess));
            for (int slot = 0; slot + 1 < slots_; ++slot) {
                const uint8_t* other = Bits(slot);
                for (int x = 0; x < width_; ++x) bits[x] |= other[x];
            }
            for (int x = 0; x < width_; ++x) bits[x] = static_cast<uint8_t>(~bits[x] & mask);
            counts_[static_cast<size_t>(slots_ - 1)] = guess_count;
        }

        Select(body, main);
        AppendRun(body, static_cast<char>(63 + mask), width_);
        std::array<int, 256> order;
        int count = 0;
        for (int slot = 0; slot < slots_; ++slot) {
            if (colour_of_[static_cast<size_t>(slot)] != main)
                order[static_cast<size_t>(count++)] = slot;
        }
        std::sort(order.begin(), order.begin() + count, [this](int a, int b) {
            return colour_of_[static_cast<size_t>(a)] < colour_of_[static_cast<size_t>(b)];
        });
        for (int i = 0; i < count; ++i) {
            const int slot = order[static_cast<size_t>(i)];
            body += '$';
            Select(body, colour_of_[static_cast<size_t>(slot)]);
            AppendSixels(body, Bits(slot), width_);
        }
        ClearSlots();
        return main;
    }

    // Records every pixel of row `y` (row `r` of the band) that is not
    // `guess`, a word at a time where the row is all `guess`.
    void ScanRow(int y, int r, uint8_t guess)
    {
        const auto bit = static_cast<uint8_t>(1 << r);
        ForEachPixelOtherThan(fb_, y, guess, [&](int x, uint8_t colour) { Mark(colour, x, bit); });
    }

    void Mark(uint8_t colour, int x, uint8_t bit)
    {
        int slot = slot_of_[colour];
        if (slot < 0) slot = AddSlot(colour);
        Bits(slot)[x] |= bit;
        ++counts_[static_cast<size_t>(slot)];
    }

    int AddSlot(int colour)
    {
        const int slot = slots_++;
        if (bits_.size() < static_cast<size_t>(slots_) * static_cast<size_t>(width_)) {
            bits_.resize(static_cast<size_t>(slots_) * static_cast<size_t>(width_), 0);
        }
        slot_of_[static_cast<size_t>(colour)] = slot;
        colour_of_[static_cast<size_t>(slot)] = colour;
        counts_[static_cast<size_t>(slot)] = 0;
        return slot;
    }

    uint8_t* Bits(int slot)
    {
        return bits_.data() + static_cast<size_t>(slot) * static_cast<size_t>(width_);
    }

    void ClearSlots()
    {
        std::fill(bits_.begin(), bits_.begin() + static_cast<ptrdiff_t>(slots_) * width_, 0);
        for (int slot = 0; slot < slots_; ++slot) {
            slot_of_[static_cast<size_t>(colour_of_[static_cast<size_t>(slot)])] = -1;
        }
        slots_ = 0;
    }

    void Select(std::string& body, int colour)
    {
        if (colour == selected_) return;
        body += '#';
        AppendNumber(body, colour);
        selected_ = colour;
        used_[static_cast<size_t>(colour)] = true;
    }

    const Framebuffer& fb_;
    const int width_;
    // The colours of the band in hand other than the guessed one, each in a
    // slot with its sixels (one byte a column) and its pixel count.
    std::array<int, 256> slot_of_;
    std::array<int, 256> colour_of_{};
    std::array<int, 256> counts_{};
    int slots_ = 0;
    std::vector<uint8_t> bits_;
    int selected_ = -1;
    std::array<bool, 256> used_{};
};

}  // namespace

std::string EncodeSixel(const Framebuffer& fb)
{
    BandEncoder encoder(fb);
    std::string body;
    body.reserve(8192);
    encoder.Encode(body);

    std::string out;
    out.reserve(body.size() + 256);
    out += "\x1bP0;1;0q\"1;1;";
    AppendNumber(out, fb.Width());
    out += ';';
    AppendNumber(out, fb.Height());
    // All definitions come first: not every terminal selects a register it defines.
    for (int colour = 0; colour < 256; ++colour) {
        if (!encoder.Used(colour)) continue;
        const Rgb rgb = fb.Colour(colour);
        out += '#';
        AppendNumber(out, colour);
        out += ";2;";
        AppendNumber(out, Percent(rgb.r));
        out += ';';
        AppendNumber(out, Percent(rgb.g));
        out += ';';
        AppendNumber(out, Percent(rgb.b));
    }
    out += body;
    out += "\x1b\\";
    return out;
}

std::string DrawSixel(const Framebuffer& fb, const PictureArea& area)
{
    // A sixel image beyond the terminal's limit is not shown at all.
    return EncodeSixel(FitForPixels(fb, area, {area.sixel_width, area.sixel_height}));
}
