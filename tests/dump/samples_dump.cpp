// Prints the sample tables the program computes for each reply on standard
// input (one "from to" pair per line): the 500 sines and the 500 cosines as
// stored, six bytes each in hexadecimal, one line per reply. The cross builds
// compare these lines with the native build's, value for value.

#include <cstdio>
#include <optional>

#include "platform/numeric/reader.h"
#include "plot/stages.h"
#include "plot/state.h"

namespace {

class StdinSource : public ByteSource {
  public:
    int Peek() override
    {
        if (!peeked_) {
            next_ = std::getchar();
            peeked_ = true;
        }
        return next_ == EOF ? -1 : next_;
    }
    void Next() override { peeked_ = false; }

  private:
    int next_ = EOF;
    bool peeked_ = false;
};

void PrintTable(SampleTable& table, char end)
{
    for (int i = 1; i <= SampleCount; ++i) {
        const SixByteReal value = table.At(i);
        for (uint8_t byte : value.bytes) std::printf("%02x", byte);
        std::putchar(i < SampleCount ? ' ' : end);
    }
}

}  // namespace

int main()
{
    StdinSource input;
    for (;;) {
        const std::optional<Extended> from = ReadNumber(input);
        const std::optional<Extended> to = ReadNumber(input);
        if (!from || !to) return 0;
        const std::optional<SixByteReal> stored_from = TryStore(*from);
        const std::optional<SixByteReal> stored_to = TryStore(*to);
        if (!stored_from || !stored_to) {
            std::printf("205\n");
            continue;
        }
        XFrom = *stored_from;
        XTo = *stored_to;
        ComputeSamples();
        PrintTable(SinTable, ' ');
        PrintTable(CosTable, '\n');
    }
}
