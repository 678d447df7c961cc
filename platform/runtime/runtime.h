// Services the program runs on: console, keyboard, reals, checks and stops.
//
// Every failed check ends the run through one path: the terminal and the
// graphics device are put back first, then "Runtime error NNN at SSSS:OOOO."
// goes to standard output and the process exits with NNN as its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

#include "platform/numeric/extended.h"  // Extended: the working precision.
#include "platform/numeric/real.h"      // SixByteReal, Widen: the stored format.
#include "platform/numeric/trig.h"      // Sine and Cosine.

// Where a check stands in the source, taken from the call site by default
// arguments: the file, the line, and the column where the check's name begins
// (checks are called by their plain name), or 0 for a table access. It is
// what the error report shows after " at ", the same whichever compiler built
// the program: Clang marks where a call begins, GCC the call's "(", so GCC's
// column is taken back by the length of the name.
struct Site {
    const char* file;
    int line;
    int column;
#if defined(__clang__)
    template <size_t N>
    static constexpr Site Call(const char (&)[N], const char* file = __builtin_FILE(),
                               int line = __builtin_LINE(), int column = __builtin_COLUMN())
    {
        return Site{file, line, column};
    }
#elif defined(__GNUC__)
    template <size_t N>
    static constexpr Site Call(const char (&)[N],
                               std::source_location where = std::source_location::current())
    {
        return Site{where.file_name(), static_cast<int>(where.line()),
                    static_cast<int>(where.column()) - static_cast<int>(N - 1)};
    }
#else
#error "where a check stands is worked out for GCC and Clang only"
#endif
    // A table access begins with the table's name, which the check does not
    // know: its line alone.
    static constexpr Site Line(const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return Site{file, line, 0};
    }
};

// Stops: RunError reports, then exits with the code; Halt restores the
// terminal and ends the run at once.
[[noreturn]] void RunError(int code, Site where = Site::Call("RunError"));
[[noreturn]] void Halt(int status);

// Reals: the stored format and its exact widening are in platform/numeric/real.h.
//
// As TryStore, but a value that does not fit stops with 205.
SixByteReal Store(Extended value, Site where = Site::Call("Store"));
// Nearest integer, halfway cases to even; stops with 201 outside 32 bits.
int32_t RoundToInt32(Extended value, Site where = Site::Call("RoundToInt32"));

// Checked arithmetic: a failed check stops the run with its error code, 215
// for a sum or difference outside 16 bits (32 for CheckedSub32), 201 for a
// value outside 16 bits.
int16_t CheckedAdd(int16_t a, int16_t b, Site where = Site::Call("CheckedAdd"));
int16_t CheckedSub(int16_t a, int16_t b, Site where = Site::Call("CheckedSub"));
int32_t CheckedSub32(int32_t a, int32_t b, Site where = Site::Call("CheckedSub32"));
int16_t CheckedRange16(int32_t value, Site where = Site::Call("CheckedRange16"));

// A fixed table indexed First..Last; every access is checked (201 outside).
template <typename T, int First, int Last>
class CheckedTable {
  public:
    T& At(int index, Site where = Site::Line())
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
void ReadReal(SixByteReal& target, Site where = Site::Call("ReadReal"));
// Discards the rest of the current line and its end, unless an error is pending.
void ReadLineEnd();
// Stops with 106 if an input error is pending.
void CheckInput(Site where = Site::Call("CheckInput"));
void ClearScreen();  // Whole text screen blank, cursor top left.
// True once a key is waiting; never reads it. When none is, waits for one up to
// a quarter of a second, answering at once when it comes.
bool KeyPressed();
