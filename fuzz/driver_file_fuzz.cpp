// ParseDriverFile on arbitrary bytes. What it accepts must be a consistent
// mode, and writing that mode out again must parse back to the same mode.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/graph/driver_file.h"

namespace {

// Turns accepted text into a Mode, checks it against the Families table, then writes it out with
// Serialise and parses it again. SameMode compares the two modes, and Require aborts on a broken
// promise, which the fuzzer reports as a crash. Refused text needs only a reason.
std::string Serialise(const Mode& mode)
{
    std::string text = "SINKOS-DRIVER 1\nfamily " + mode.family + "\nmode " +
                       std::to_string(mode.width) + " " + std::to_string(mode.height) +
                       "\ncolours " + std::to_string(mode.colours) + "\npalette\n";
    for (int i = 0; i < mode.colours; ++i) {
        const Rgb rgb = mode.palette[static_cast<size_t>(i)];
        // Six hex digits and the closing null fill 7 of the 8 bytes while each channel is at most
        // 255: 255, 0, 10 gives FF000A.
        char line[8];
        std::snprintf(line, sizeof line, "%02X%02X%02X", rgb.r, rgb.g, rgb.b);
        text += line;
        text += '\n';
    }
    return text + "end\n";
}

bool SameMode(const Mode& a, const Mode& b)
{
    if (a.family != b.family || a.width != b.width || a.height != b.height ||
        a.colours != b.colours) {
        return false;
    }
    // The counts are equal by now, so one bound serves both; palette entries past it are never
    // serialised and so don't count.
    for (int i = 0; i < a.colours; ++i) {
        if (a.palette[static_cast<size_t>(i)] != b.palette[static_cast<size_t>(i)]) return false;
    }
    return true;
}

void Require(bool condition, const char* what)
{
    if (condition) return;
    std::fprintf(stderr, "driver_file_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Result<Mode> mode = ParseDriverFile(text);
    if (!mode) {
        Require(!mode.Why().empty(), "refused without saying why");
        return 0;
    }
    Require(size <= MaxDriverFileSize, "accepted an oversized file");
    // The loop runs on after a match, so a family listed twice would have to agree with both
    // entries.
    bool known = false;
    for (const FamilyMode& family : Families) {
        if (mode->family == family.family) {
            known = true;
            Require(mode->width == family.width && mode->height == family.height,
                    "mode size does not match the family");
            Require(mode->colours == family.colours, "colour count does not match the family");
        }
    }
    Require(known, "accepted an unknown family");
    const Result<Mode> again = ParseDriverFile(Serialise(*mode));
    // Testing again first keeps SameMode from dereferencing a failed parse; the next check relies
    // on this one having aborted.
    Require(again && SameMode(*mode, *again), "re-serialised mode does not parse back the same");
    Require(Serialise(*again) == Serialise(*mode), "serialising is not stable");
    return 0;
}
