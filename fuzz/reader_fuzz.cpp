// Runs the read statement (two numbers, then the rest of the line) on any
// bytes and checks what the reader promises about them.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/numeric/reader.h"
#include "platform/numeric/real.h"

namespace {

// Traps on a consumed byte past the end, which StringSource alone allows.
class StrictSource : public StringSource {
  public:
    using StringSource::StringSource;
    void Next() override
    {
        if (Peek() < 0) __builtin_trap();
        StringSource::Next();
    }
};

void Require(bool condition)
{
    if (!condition) __builtin_trap();
}

// Reads one number as the statement does; false once it has failed.
bool ReadAndStore(StrictSource& source, size_t size)
{
    const std::optional<Extended> value = ReadNumber(source);
    Require(source.Position() <= size);
    if (!value) return false;
    Require(IsFinite(*value));
    const std::optional<SixByteReal> stored = TryStore(*value);
    if (stored)
        Require(Abs(Widen(*stored) - *value) <= Abs(*value) * 0x1p-40 || Abs(*value) < 0x1p-128);
    return stored.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    StrictSource source(input);

    size_t blanks = 0;
    while (blanks < size && data[blanks] <= ' ') ++blanks;
    const bool first = ReadAndStore(source, size);
    Require(source.Position() <= blanks + MaxNumberText);
    if (first) ReadAndStore(source, size);

    const size_t stopped = source.Position();
    SkipLine(source);
    const size_t line_end = input.find('\n', stopped);
    Require(source.Position() == (line_end == std::string_view::npos ? size : line_end + 1));
    return 0;
}
