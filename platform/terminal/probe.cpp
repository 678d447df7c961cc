#include "platform/terminal/probe.h"

#include <algorithm>

#include "platform/runtime/io.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shortest reply there is, ESC [ ? 1 c: fewer bytes waiting are a key.
constexpr size_t MinReplyLength = 5;

}  // namespace

void TerminalProbe::Ask(TerminalLink& link, std::string_view questions,
                        std::chrono::milliseconds time)
{
    link.Write(questions);
    const Clock::time_point deadline = Clock::now() + time;
    size_t total = 0;
    char buffer[512];
    while (!parser_.Complete() && total < MaxProbeBytes) {
        const TerminalLink::Ready ready = link.Wait(MillisecondsLeft(deadline));
        if (ready == TerminalLink::Ready::Woken) continue;
        if (ready != TerminalLink::Ready::Input) break;
        const size_t got = link.Read(buffer, std::min(sizeof buffer, MaxProbeBytes - total));
        if (got == 0) break;
        total += got;
        parser_.Feed(std::string_view(buffer, got));
    }
    key_read_ = parser_.KeyBytes() > 0;
    link.GiveBack(parser_.TakeKeys());
}

bool TerminalProbe::KeyWaiting(TerminalLink& link)
{
    if (key_read_) return true;
    for (bool dropped = false;; dropped = true) {
        // Input that is no bytes at all is the terminal's end.
        const size_t waiting = link.Waiting();
        if (waiting == 0) return !dropped;
        // A terminal that keeps talking is broken: its next byte counts as a key.
        if (late_bytes_ >= MaxLateBytes) return true;
        if (!parser_.InSequence() && waiting < MinReplyLength) return true;
        char byte;
        if (link.Read(&byte, 1) != 1) return true;  // The terminal hung up.
        ++late_bytes_;
        const uint64_t keys = parser_.KeyBytes();
        parser_.Feed(byte);
        if (parser_.KeyBytes() != keys) {
            link.GiveBack(parser_.TakeKeys());
            key_read_ = true;
            return true;
        }
    }
}
