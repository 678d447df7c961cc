// Services the program runs on: console, keyboard, reals, checks and stops.
//
// Every failed check ends the run through one path: the terminal and the
// graphics device are put back first, then "Runtime error NNN at SSSS:OOOO."
// goes to standard output and the process exits with NNN as its status.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "platform/numeric/extended.h"  // Extended: the working precision.
#include "platform/numeric/real.h"      // SixByteReal, Widen: the stored format.
#include "platform/numeric/trig.h"      // Sine and Cosine.

// Where a check stands in the source, taken from the call site by default
// arguments. It is what the error report shows after " at ".
struct Site {
    const char* file;
    int line;
    int column;
#if __has_builtin(__builtin_COLUMN)
    static constexpr Site Here(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                               int column = __builtin_COLUMN())
    {
        return Site{file, line, column};
    }
#else
    static constexpr Site Here(std::source_location where = std::source_location::current())
    {
        return Site{where.file_name(), static_cast<int>(where.line()),
                    static_cast<int>(where.column())};
    }
#endif
};

// Stops.
[[noreturn]] void RunError(int code, Site where = Site::Here());  // Report, then exit code.
[[noreturn]] void Halt(int status);  // Restores the terminal and ends the run at once.

// Reals: the stored format and its exact widening are in platform/numeric/real.h.
//
// As TryStore, but a value that does not fit stops with 205.
SixByteReal Store(Extended value, Site where = Site::Here());
// Nearest integer, halfway cases to even; stops with 201 outside 32 bits.
int32_t RoundToInt32(Extended value, Site where = Site::Here());

// Checked arithmetic: a failed check stops the run with its error code.
int16_t CheckedAdd(int16_t a, int16_t b, Site where = Site::Here());    // 215 outside 16 bits.
int16_t CheckedSub(int16_t a, int16_t b, Site where = Site::Here());    // 215 outside 16 bits.
int32_t CheckedSub32(int32_t a, int32_t b, Site where = Site::Here());  // 215 outside 32 bits.
int16_t CheckedRange16(int32_t value, Site where = Site::Here());       // 201 outside 16 bits.

// A fixed table indexed First..Last; every access is checked (201 outside).
template <typename T, int First, int Last>
class CheckedTable {
  public:
    T& At(int index, Site where = Site::Here())
    {
        if (index < First || index > Last) RunError(201, where);
        return items_[index - First];
    }

  private:
    T items_[Last - First + 1];
};

// Console and keyboard.
void WriteText(std::string_view text);  // At the cursor, no line end added, flushed.
// Reads one number by the reply's reading rules into `target`. Stops with 205
// at once for a value beyond the stored range; a malformed number (or the end
// of input) leaves an input error pending, after which nothing more is read.
void ReadReal(SixByteReal& target, Site where = Site::Here());
// Discards the rest of the current line and its end, unless an error is pending.
void ReadLineEnd();
void CheckInput(Site where = Site::Here());  // Stops with 106 if an input error is pending.
void ClearScreen();                          // Whole text screen blank, cursor top left.
// True once a key is waiting; never reads it. When none is, waits for one up to
// a quarter of a second, answering at once when it comes.
bool KeyPressed();
