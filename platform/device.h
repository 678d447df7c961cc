// Inside the graphics device: framebuffer, driver files, displays, snapshots.
//
// Nothing in the program includes this; the device (graph.cpp), its displays
// and the console use it, and tests drive each piece through it.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// One adapter family's mode, as its driver file describes it.
struct Mode {
    std::string family;  // "CGA", "EGAVGA", "IBM8514", "HERC", "ATT", "PC3270".
    int width = 0;
    int height = 0;
    int colours = 0;  // 2, 16 or 256.
    std::array<Rgb, 256> palette{};
};

// The device's memory: one colour index per pixel, row by row.
class Framebuffer {
  public:
    Framebuffer(int width, int height, int colours, const std::array<Rgb, 256>& palette)
        : width_(width),
          height_(height),
          colours_(colours),
          palette_(palette),
          pixels_(static_cast<size_t>(width) * static_cast<size_t>(height), 0)
    {
        assert(width > 0 && height > 0 && colours > 0 && colours <= 256);
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    int Colours() const { return colours_; }
    const std::array<Rgb, 256>& Palette() const { return palette_; }
    Rgb Colour(int index) const { return palette_[static_cast<size_t>(index)]; }
    uint8_t& At(int x, int y)
    {
        assert(x >= 0 && x < width_ && y >= 0 && y < height_);
        return pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) +
                       static_cast<size_t>(x)];
    }
    uint8_t At(int x, int y) const { return const_cast<Framebuffer*>(this)->At(x, y); }
    const uint8_t* Row(int y) const { return &pixels_[static_cast<size_t>(y) * width_]; }
    uint64_t Generation() const { return generation_; }  // Changes whenever a pixel may have.
    void Touch() { ++generation_; }

  private:
    int width_, height_, colours_;
    std::array<Rgb, 256> palette_;
    std::vector<uint8_t> pixels_;
    uint64_t generation_ = 0;
};

// Rasterising: clipped to the framebuffer, colour reduced modulo its count.
void DrawLine(Framebuffer&, int x1, int y1, int x2, int y2, int colour);
void SetPixel(Framebuffer&, int x, int y, int colour);

// Driver files.
//
// Text, at most 4 KiB:
//   SINKOS-DRIVER 1
//   family EGAVGA
//   mode 640 480
//   colours 16
//   palette
//   000000
//   ... one RRGGBB line per colour index ...
//   end
// Lines end in LF (a CR before it is allowed); nothing may follow "end".
std::optional<Mode> ParseDriverFile(std::string_view text, std::string* error);
inline constexpr size_t MaxDriverFileSize = 4096;

// Displays: what stands in for the monitor.
class Display {
  public:
    virtual ~Display() = default;  // Closing puts the screen back as it was.
    // Shows the framebuffer; called before each key wait whose picture changed.
    virtual void Present(const Framebuffer&) = 0;
    // Waits up to `timeout_ms` for a key; true once one is waiting (it stays
    // unread). Also handles the display's own events (redraws, resizes, a
    // closed window counts as a key).
    virtual bool KeyWaiting(const Framebuffer&, int timeout_ms) = 0;
};

std::unique_ptr<Display> OpenNoDisplay();  // The framebuffer alone; keys from the console.

// The terminal on standard output: what it can show, asked once and then
// remembered (a terminal that does not answer is given a short, fixed time).
enum class TerminalGraphics { None, Symbols, Pixels };
TerminalGraphics ProbeTerminal();
// `protocol` is "" for the best one detected, or "kitty", "sixel", "iterm2",
// "symbols". nullptr when the terminal cannot show graphics (no terminal on
// standard output, TERM unset or "dumb") or the protocol is unknown.
std::unique_ptr<Display> OpenTerminalDisplay(const Mode&, std::string_view protocol);

// A desktop window through the SDL2 module beside the binary, loaded only here.
bool WindowAvailable();  // The module loads and a display server answers.
std::unique_ptr<Display> OpenWindowDisplay(const Mode&);  // nullptr when it cannot.

// The console's own key check, for displays that also take keys from it:
// standard input (or the terminal) as the text phase left it.
bool ConsoleKeyWaiting(int timeout_ms);

// Terminal pictures, built from the indexed framebuffer with its exact palette.
//
// The picture for an area of `max_width` x `max_height` pixels: the largest
// whole scale that fits (1:1 at least when that fits); when 1:1 does not fit,
// reduced so that an output pixel shows a lit source pixel under it if any.
Framebuffer FitToArea(const Framebuffer&, int max_width, int max_height);
std::string EncodeSixel(const Framebuffer&);   // DCS q ... ST, palette registers = indices.
std::string EncodeKitty(const Framebuffer&);   // APC G with a PNG payload, in chunks.
std::string EncodeIterm2(const Framebuffer&);  // OSC 1337 File= with a PNG payload.
// Braille symbols for a grid of `columns` x `rows` cells, aspect kept: each
// cell 2 x 4 dots, a dot lit if any pixel under it is, one of 16 colours per
// cell. Cursor movement and colour sequences included; no screen clearing.
std::string RenderBraille(const Framebuffer&, int columns, int rows, int cell_width,
                          int cell_height);

// PNG of the framebuffer, each pixel `scale` x `scale`, with the exact palette.
std::optional<std::string> EncodePng(const Framebuffer&, int scale, std::string* error);
bool WritePngFile(const Framebuffer&, const std::string& path, std::string* error);

// Hooks between the console and the open device.
//
// While graphics is open, key waiting goes through its display: nullopt when
// the display leaves keys to the console (no display, or one that only shows).
std::optional<bool> DisplayKeyWaiting(int timeout_ms);
// Closes graphics on the way out of a run-time error stop: writes the snapshot
// and puts the screen back. Does nothing when graphics is not open.
void CloseGraphForStop();

// Added for the graphics device's tests: a seam to put a fake display in.
//
// While set, InitGraph opens its display through `open` instead of choosing
// one from SINKOS_DISPLAY; nullptr goes back to that choice.
using DisplayOpener = std::unique_ptr<Display> (*)(const Mode&);
void SetDisplayOpenerForTests(DisplayOpener open);
