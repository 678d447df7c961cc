// PNG pictures of the framebuffer: the snapshot's contents, and the payload of
// the terminal pictures that take PNG.
//
// The PNG is indexed with the framebuffer's exact palette (one PLTE entry per
// colour of the mode) at the framebuffer's own depth, the smallest that holds
// the mode's colours, so its rows go in as they stand. The file is the signature and four chunks,
// each a big-endian length, a type, its data and the CRC-32 of type and data:
//   IHDR  width, height (4 bytes each), bit depth, colour type 3 (palette),
//         compression 0, filter method 0, interlace 0 (none)
//   PLTE  three bytes (red, green, blue) per colour
//   IDAT  a zlib stream (RFC 1950) of the rows, each a filter byte (0: none)
//         before its pixels, packed from the high bit down
//   IEND  empty
//
// The snapshot is most of a headless run's own work, and its rows are long
// runs of background with a few lit pixels: a pathological input for the
// general compressors' match finders, which zlib (fastest level, run-length
// matching) and libdeflate (any level) code at 2 to 4 ns a byte
// (bench/README.md). The stream here holds the one kind of match such a
// picture needs: a run of a byte is a copy from distance 1 (RFC 1951, fixed
// Huffman codes, one block), found a word at a time. Filters do not help
// palette pictures. The chunks' CRC-32 is libdeflate's.

#include "platform/graph/png.h"

#include <libdeflate.h>

#include <array>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Larger pictures are refused rather than allocated.
constexpr int64_t MaxSide = 16384;
constexpr size_t MaxRowBytes = MaxSide;  // At 8 bits a pixel.
constexpr char Signature[] = "\x89PNG\r\n\x1a\n";

void PutBigEndian32(char* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(value >> (24 - 8 * i));
}

void AppendBigEndian32(std::string& bytes, uint32_t value)
{
    char data[4];
    PutBigEndian32(data, value);
    bytes.append(data, 4);
}

// Ends the chunk of `type` whose data are the bytes after `start` (where the
// room for its length and type was left).
void CloseChunk(std::string& bytes, size_t start, const char type[4])
{
    const size_t length = bytes.size() - start - 8;
    PutBigEndian32(&bytes[start], static_cast<uint32_t>(length));
    std::memcpy(&bytes[start + 4], type, 4);
    AppendBigEndian32(bytes, libdeflate_crc32(0, &bytes[start + 4], length + 4));
}

void AppendChunk(std::string& bytes, const char type[4], const char* data, size_t length)
{
    const size_t start = bytes.size();
    bytes.append(8, '\0');
    if (length > 0) bytes.append(data, length);
    CloseChunk(bytes, start, type);
}

// A Huffman code as the bit stream takes it: its bits reversed, as the
// stream is filled from the low bit up while codes are read from their high bit.
struct Code {
    uint16_t bits;
    uint8_t length;
};

constexpr Code Reversed(unsigned code, int length)
{
    unsigned bits = 0;
    for (int i = 0; i < length; ++i) bits |= ((code >> i) & 1u) << (length - 1 - i);
    return Code{static_cast<uint16_t>(bits), static_cast<uint8_t>(length)};
}

// The fixed literal/length code: 0-143 in 8 bits from 0x30, 144-255 in 9 from
// 0x190, 256-279 in 7 from 0, 280-287 in 8 from 0xc0.
constexpr std::array<Code, 288> FixedCodes = [] {
    std::array<Code, 288> codes{};
    for (unsigned symbol = 0; symbol < 288; ++symbol) {
        if (symbol < 144)
            codes[symbol] = Reversed(0x30 + symbol, 8);
        else if (symbol < 256)
            codes[symbol] = Reversed(0x190 + symbol - 144, 9);
        else if (symbol < 280)
            codes[symbol] = Reversed(symbol - 256, 7);
        else
            codes[symbol] = Reversed(0xc0 + symbol - 280, 8);
    }
    return codes;
}();

// A copy from distance 1 of each length (3-258) as the stream takes it in
// one piece: the length's symbol (257-285), its extra bits, and distance
// code 0 (distance 1: five zero bits, no extra bits).
struct MatchCode {
    uint32_t bits;
    uint8_t length;
};

constexpr std::array<MatchCode, 259> MatchCodes = [] {
    std::array<MatchCode, 259> codes{};
    constexpr uint16_t base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    constexpr uint8_t extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (unsigned i = 0; i < 29; ++i) {
        // 258 has a symbol of its own; 284 with all extra bits set is not 258.
        const unsigned last = i == 27 ? 257 : base[i] + (1u << extra[i]) - 1;
        const Code symbol = FixedCodes[257 + i];
        for (unsigned length = base[i]; length <= last && length <= 258; ++length) {
            codes[length] = MatchCode{symbol.bits | (length - base[i]) << symbol.length,
                                      static_cast<uint8_t>(symbol.length + extra[i] + 5)};
        }
    }
    return codes;
}();

constexpr unsigned EndOfBlock = 256;
constexpr size_t LongestMatch = 258;

// The index of the first byte that differs, in a word of differences
// loaded from memory as it stands (native order); `different` is not zero.
int FirstDifferentByte(uint64_t different)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(different) / 8;
    else
        return std::countl_zero(different) / 8;
}

// How many of the `size` bytes from `bytes` (at least one) are the first:
// four words at a time, then one; the last word of all overlaps the ones
// before it, which matched, so no byte is compared alone.
size_t RunLength(const uint8_t* bytes, size_t size)
{
    const uint64_t pattern = 0x0101010101010101u * bytes[0];
    const auto differences = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        return word ^ pattern;
    };
    if (size < 8) {
        size_t length = 1;
        while (length < size && bytes[length] == bytes[0]) ++length;
        return length;
    }
    // Most runs end within their first word.
    const uint64_t first = differences(0);
    if (first != 0) return static_cast<size_t>(FirstDifferentByte(first));
    size_t length = 8;
#if defined(__SSE2__)
    // 32 bytes a step: the bytes equal to the first, one bit each, say at
    // once where the run ends.
    const __m128i patterns = _mm_set1_epi8(static_cast<char>(bytes[0]));
    const auto same = [&](size_t at) {
        const __m128i lanes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lanes, patterns)));
    };
    for (; length + 32 <= size; length += 32) {
        const uint32_t equal = same(length) | same(length + 16) << 16;
        if (equal != 0xFFFFFFFF) return length + static_cast<size_t>(std::countr_one(equal));
    }
#else
    // Long runs 64 bytes a step, in vector registers where the machine has
    // them; the step that differs is searched again below.
    using Lanes = uint64_t __attribute__((vector_size(16)));
    const Lanes patterns = {pattern, pattern};
    for (; length + 64 <= size; length += 64) {
        // Four loads of their own: an array of them would be stored first.
        Lanes lanes0, lanes1, lanes2, lanes3;
        std::memcpy(&lanes0, bytes + length, 16);
        std::memcpy(&lanes1, bytes + length + 16, 16);
        std::memcpy(&lanes2, bytes + length + 32, 16);
        std::memcpy(&lanes3, bytes + length + 48, 16);
        const Lanes any =
            (lanes0 ^ patterns) | (lanes1 ^ patterns) | (lanes2 ^ patterns) | (lanes3 ^ patterns);
        if ((any[0] | any[1]) != 0) break;
    }
    for (; length + 32 <= size; length += 32) {
        const uint64_t different[4] = {differences(length), differences(length + 8),
                                       differences(length + 16), differences(length + 24)};
        if ((different[0] | different[1] | different[2] | different[3]) == 0) continue;
        size_t word = 0;
        while (different[word] == 0) ++word;
        return length + 8 * word + static_cast<size_t>(FirstDifferentByte(different[word]));
    }
#endif
    for (; length + 8 <= size; length += 8) {
        const uint64_t different = differences(length);
        if (different != 0) return length + static_cast<size_t>(FirstDifferentByte(different));
    }
    if (length == size) return size;
    const uint64_t different = differences(size - 8);
    return different == 0 ? size : size - 8 + static_cast<size_t>(FirstDifferentByte(different));
}

// A zlib stream of one deflate block with fixed codes, appended to `out` as
// it is made: bytes are literals, and every run of three or more of a byte
// after its first is a copy from distance 1. The Adler-32 of a run is summed
// in one step: n bytes of v add n * v to the first sum and n * a + v * n *
// (n + 1) / 2 to the second, where a is the first sum before them.
class ZlibRunStream {
  public:
    explicit ZlibRunStream(std::string& out) : out_(out)
    {
        out_.append("\x78\x01", 2);  // Deflate, 32 KB window, no dictionary.
        Put(1, 1);                   // The final block.
        Put(1, 2);                   // Fixed Huffman codes.
    }

    // A row of the picture: its filter byte (0: none), then its `size`
    // bytes as they stand, run by run; `size` at most MaxRowBytes.
    void AddRow(const uint8_t* row, size_t size)
    {
        VERIFY(size <= MaxRowBytes);
        ReduceIfLarge();
        AddByte(0);
        for (size_t at = 0; at < size;) {
            // Lit pixels on the background are mostly bytes of their own.
            if (at + 1 < size && row[at + 1] != row[at]) {
                AddByte(row[at]);
                ++at;
                continue;
            }
            const size_t length = RunLength(row + at, size - at);
            AddRun(row[at], length);
            at += length;
        }
    }

    // Ends the block, then the stream with the checksum.
    void Finish()
    {
        EndRun();
        PutSymbol(EndOfBlock);
        out_.append(buffer_, used_);
        used_ = 0;
        while (count_ > 0) {
            buffer_[used_++] = static_cast<char>(bits_ & 0xff);
            bits_ >>= 8;
            count_ = count_ > 8 ? count_ - 8 : 0;
        }
        out_.append(buffer_, used_);
        used_ = 0;
        Reduce();
        AppendBigEndian32(out_, static_cast<uint32_t>(weighted_sum_ << 16 | sum_));
    }

  private:
    static constexpr uint64_t AdlerBase = 65521;

    void Reduce()
    {
        sum_ %= AdlerBase;
        weighted_sum_ %= AdlerBase;
    }

    // Below these, one row more cannot overflow: it adds less than 2^22 to
    // the first sum and less than 2^47 to the second.
    void ReduceIfLarge()
    {
        if (sum_ >= uint64_t{1} << 32 || weighted_sum_ >= uint64_t{1} << 62) Reduce();
    }

    // One byte: the run's sums without the products.
    void AddByte(uint8_t byte)
    {
        sum_ += byte;
        weighted_sum_ += sum_;
        if (byte == last_) {
            ++run_;
            return;
        }
        EndRun();
        PutSymbol(byte);
        last_ = byte;
    }

    // `count` (at least 1) bytes of `byte`.
    void AddRun(uint8_t byte, size_t count)
    {
        weighted_sum_ += count * sum_ + byte * (count * (count + 1) / 2);
        sum_ += count * byte;
        if (byte == last_) {
            run_ += count;
            return;
        }
        EndRun();
        PutSymbol(byte);
        last_ = byte;
        run_ = count - 1;
    }

    void Put(uint64_t bits, int length)
    {
        bits_ |= bits << count_;
        count_ += length;
        if (count_ >= 32) {
            // Gathered here and appended a buffer at a time: an append a
            // word would cost more than the coding.
            if (used_ + 4 > sizeof buffer_) {
                out_.append(buffer_, used_);
                used_ = 0;
            }
            uint32_t word = static_cast<uint32_t>(bits_);  // The low byte first.
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
            std::memcpy(buffer_ + used_, &word, 4);
            used_ += 4;
            bits_ >>= 32;
            count_ -= 32;
        }
    }

    void PutSymbol(unsigned symbol) { Put(FixedCodes[symbol].bits, FixedCodes[symbol].length); }

    void PutMatch(size_t length) { Put(MatchCodes[length].bits, MatchCodes[length].length); }

    // The repeats of the last byte not yet written.
    void EndRun()
    {
        for (; run_ >= LongestMatch; run_ -= LongestMatch) PutMatch(LongestMatch);
        if (run_ >= 3) {
            PutMatch(run_);
        } else {
            for (size_t k = 0; k < run_; ++k) PutSymbol(static_cast<unsigned>(last_));
        }
        run_ = 0;
    }

    std::string& out_;
    char buffer_[512];
    size_t used_ = 0;  // Bytes of buffer_ not yet in out_.
    uint64_t bits_ = 0;
    int count_ = 0;
    int last_ = -1;  // The last byte, none at first.
    size_t run_ = 0;
    uint64_t sum_ = 1, weighted_sum_ = 0;  // Adler-32's two sums, reduced when large.
};

}  // namespace

Result<std::string> EncodePng(const Framebuffer& fb)
{
    if (fb.Width() > MaxSide || fb.Height() > MaxSide) return Failure{"picture too large"};
    std::string bytes;
    try {
        bytes.reserve(4096);
        bytes.append(Signature, 8);

        char header[13];
        PutBigEndian32(header, static_cast<uint32_t>(fb.Width()));
        PutBigEndian32(header + 4, static_cast<uint32_t>(fb.Height()));
        header[8] = static_cast<char>(fb.Depth());
        header[9] = 3;
        header[10] = header[11] = header[12] = 0;
        AppendChunk(bytes, "IHDR", header, sizeof header);

        char palette[3 * 256];
        for (int i = 0; i < fb.Colours(); ++i) {
            const Rgb rgb = fb.Colour(i);
            palette[3 * i] = static_cast<char>(rgb.r);
            palette[3 * i + 1] = static_cast<char>(rgb.g);
            palette[3 * i + 2] = static_cast<char>(rgb.b);
        }
        AppendChunk(bytes, "PLTE", palette, 3 * static_cast<size_t>(fb.Colours()));

        const size_t start = bytes.size();
        bytes.append(8, '\0');
        ZlibRunStream stream(bytes);
        for (int y = 0; y < fb.Height(); ++y) stream.AddRow(fb.Row(y), fb.RowBytes());
        stream.Finish();
        CloseChunk(bytes, start, "IDAT");

        AppendChunk(bytes, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        return Failure{"out of memory"};
    }
    return bytes;
}
