// Feeds the reply parser arbitrary bytes in arbitrary splits and checks what
// it promises: every byte is sorted once and stays sorted, the state stays
// bounded, the key bytes are kept as they came, and how the input is split
// changes nothing.
//
// The first input byte seeds the split sizes; the rest is what the terminal
// sent.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/terminal/replies.h"

namespace {

void Require(bool condition)
{
    if (!condition) __builtin_trap();
}

bool SameAnswers(const TerminalAnswers& a, const TerminalAnswers& b)
{
    return a.attributes == b.attributes && a.sixel == b.sixel && a.kitty == b.kitty &&
           a.version == b.version && a.cell_width == b.cell_width &&
           a.cell_height == b.cell_height && a.area_width == b.area_width &&
           a.area_height == b.area_height && a.cursor == b.cursor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    uint32_t seed = data[0] | 1u;
    // An exact copy on the heap, so that a read past the end is caught.
    const size_t length = size - 1;
    const std::unique_ptr<char[]> bytes(new char[length]);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(data[i + 1]);
    const std::string_view input(bytes.get(), length);

    ReplyParser split;
    std::string split_keys;  // As taken after each chunk, to be given back.
    size_t fed = 0;
    uint64_t replies = 0, keys = 0;
    bool complete = false;
    while (fed < length) {
        seed = seed * 1103515245u + 12345u;
        const size_t chunk = std::min<size_t>(length - fed, 1 + (seed >> 16) % 17);
        split.Feed(input.substr(fed, chunk));
        fed += chunk;
        const std::string taken = split.TakeKeys();
        Require(taken.size() <= ReplyParser::MaxKeptKeys);
        split_keys += taken;
        // Sorted once: counts only grow, and together they are every byte.
        Require(split.ReplyBytes() >= replies && split.KeyBytes() >= keys);
        replies = split.ReplyBytes();
        keys = split.KeyBytes();
        Require(replies + keys + split.PendingBytes() == fed);
        Require(split.InSequence() == (split.PendingBytes() > 0));
        // Complete stays complete (later reports are still read).
        Require(!complete || split.Complete());
        complete = split.Complete();
        Require(split.Answers().version.size() <= ReplyParser::MaxVersionLength);
    }

    ReplyParser whole;
    whole.Feed(input);
    Require(whole.ReplyBytes() == split.ReplyBytes());
    Require(whole.KeyBytes() == split.KeyBytes());
    Require(whole.PendingBytes() == split.PendingBytes());
    Require(SameAnswers(whole.Answers(), split.Answers()));
    // The keys kept are the key bytes themselves, in order, however split.
    const std::string whole_keys = whole.TakeKeys();
    if (whole.KeyBytes() <= ReplyParser::MaxKeptKeys) {
        Require(whole_keys.size() == whole.KeyBytes());
        Require(split_keys == whole_keys);
    }
    return 0;
}
