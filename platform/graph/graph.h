// The graphics device: the operations the program draws with.
//
// The device draws into its own framebuffer and shows it on a display (the
// terminal, a window, or none); PNG snapshots are taken from the framebuffer.
// Coordinates and colours are 16-bit signed integers; x grows to the right
// from column 0, y downward from row 0; drawing is clipped to the screen.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr int16_t Detect = 0;  // Driver number that asks for detection.

// Detects the adapter (driver 0), loads its driver file from `path` ("" is the
// current directory), opens the display and resets the drawing state: colour
// the mode's highest index, position (0, 0), clipping to the whole screen.
// Sets the result code; on success `driver` and `mode` say what was opened.
void InitGraph(int16_t& driver, int16_t& mode, std::string_view path);
int16_t GraphResult();  // 0 after a successful InitGraph; reading it resets it to 0.
int16_t GetMaxX();      // Largest column of the mode.
int16_t GetMaxY();      // Largest row of the mode.
void Line(int16_t x1, int16_t y1, int16_t x2, int16_t y2);  // Current position unchanged.
void MoveTo(int16_t x, int16_t y);                          // Draws nothing.
void LineTo(int16_t x, int16_t y);  // From the current position, which moves to (x, y).
void PutPixel(int16_t x, int16_t y, int16_t colour);
// Back to the text screen that was there before InitGraph; writes the snapshot
// if one was asked for (the result is -12 when that failed). When graphics is
// not open, only sets the result to -1.
void CloseGraph();

// Result codes.
inline constexpr int16_t GrOk = 0;
inline constexpr int16_t GrNoInitGraph = -1;    // Graphics not open.
inline constexpr int16_t GrNotDetected = -2;    // No adapter detected.
inline constexpr int16_t GrFileNotFound = -3;   // Driver file missing or unreadable.
inline constexpr int16_t GrInvalidDriver = -4;  // Driver file malformed or of another family.
inline constexpr int16_t GrNoDisplay = -5;      // No display can show the picture.
inline constexpr int16_t GrIOError = -12;       // The snapshot cannot be made or written.
