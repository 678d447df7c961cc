// The probe: the questions the terminal display asks the terminal, the
// replies it reads back, and the replies it still drops while a picture
// waits for its key. It reaches the terminal only through a TerminalLink,
// so that it runs in-process against a fake terminal as against a real one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/terminal/replies.h"

// The terminal as the probe and the key wait reach it.
class TerminalLink {
  public:
    enum class Ready {
        Input,    // Bytes wait to be read.
        Woken,    // A signal came first (a resize, a continue after a stop).
        Timeout,  // Neither, in the time given.
        Gone,     // The terminal hung up: no key can come.
    };
    virtual ~TerminalLink() = default;
    virtual void Write(std::string_view) = 0;  // To the terminal's screen, all of it.
    virtual Ready Wait(int timeout_ms) = 0;
    virtual size_t Waiting() = 0;  // Bytes that can be read now without waiting.
    // Reads up to `size` of them; 0 when the terminal is gone.
    virtual size_t Read(char* buffer, size_t size) = 0;
    // Puts keys back into the terminal's input, in order, for whoever reads
    // it next; keys it cannot put back are lost.
    virtual void GiveBack(std::string_view keys) = 0;
};

class TerminalProbe {
  public:
    // A silent terminal costs the run this much once, and no more.
    static constexpr std::chrono::milliseconds AnswerTime{100};
    // A terminal that keeps talking is not listened to past this.
    static constexpr size_t MaxProbeBytes = 64 * 1024;
    // Nor, while the picture waits, past this (a terminal's reports come a
    // few at a time: the acknowledgements of one picture's chunks, a late
    // answer).
    static constexpr uint64_t MaxLateBytes = 64 * 1024;

    // Sends `questions` and reads the replies until the last one is in, or
    // `time` is up. Keys typed ahead of the replies are read with them: they
    // are given back, and end the picture's wait at once.
    void Ask(TerminalLink&, std::string_view questions,
             std::chrono::milliseconds time = AnswerTime);

    const TerminalAnswers& Answers() const { return parser_.Answers(); }

    // For the picture's wait, once the link has input: reads and drops the
    // terminal's reports (replies too late for Ask, acknowledgements, any
    // report of replies.h); true as soon as a key waits. A key is left unread
    // when it is too short to be a report, else read and given back.
    bool KeyWaiting(TerminalLink&);
    bool KeyRead() const { return key_read_; }  // Then every wait ends at once.

  private:
    ReplyParser parser_;
    uint64_t late_bytes_ = 0;
    // A key was read (typed ahead of the replies, or mistaken for the start
    // of a late one): it is gone from the input, and every wait ends at once.
    bool key_read_ = false;
};
