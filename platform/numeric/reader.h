// The reply reader: numbers in the run time's grammar, read from a byte source.
//
// The console reads standard input through it; tests and the fuzzer read
// strings. Nothing here stops the run: the console turns the results into the
// program's error stops.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/numeric/extended.h"

// Bytes one at a time, with one byte of look-ahead.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual int Peek() = 0;   // The next byte (0..255), or -1 at the end of input.
    virtual void Next() = 0;  // Consumes the byte Peek returned.
};

// A string as input, for tests and the fuzzer.
class StringSource : public ByteSource {
  public:
    explicit StringSource(std::string_view text) : text_(text) {}
    int Peek() override
    {
        return position_ < text_.size() ? static_cast<unsigned char>(text_[position_]) : -1;
    }
    void Next() override { ++position_; }
    size_t Position() const { return position_; }

  private:
    std::string_view text_;
    size_t position_ = 0;
};

inline constexpr size_t MaxNumberText = 64;  // Longer runs are split after this many bytes.

// The grammar alone: `text` must be a number as a whole. nullopt for anything
// else or for a value too large for the working precision; values too small
// for it read as zero. Independent of the locale.
std::optional<Extended> ParseNumber(std::string_view text);

// Skips bytes up to code 32, takes the following run of bytes above 32 (at
// most MaxNumberText; the rest of a longer run stays unread) and parses it.
// nullopt at the end of input or for text that is not a number. The byte that
// ends the run is left unread.
std::optional<Extended> ReadNumber(ByteSource&);

// Consumes everything up to and including the next line end (LF), or to the
// end of input.
void SkipLine(ByteSource&);
