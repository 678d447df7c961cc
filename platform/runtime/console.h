// The console: its rules, written once, over the adapter that moves its bytes
// (a ConsolePort): the terminal and standard streams (terminal_console.cpp),
// or the page in a browser (platform/web/page_console.cpp). The build links
// one of them; runtime.h's console operations run on it.
//
// The rules:
// - Text goes out as it is, no line end added. While the reply is edited on
//   the screen the text goes to, what stands after the last line end is the
//   prompt: the edited line is drawn after it.
// - Numbers are read by the reader's grammar (platform/numeric/reader.h),
//   from the adapter's bytes as they stand, or from lines the console edits
//   out of typed keys (line_editor.h), one line at a time, so that keys typed
//   after Enter stay with the adapter for the key wait.
// - After each read operation the bytes read ahead and not used are given
//   back to the adapter; those it cannot take back stay with the console, and
//   count as a waiting key.
// - A malformed number, or the end of input, leaves an input error pending:
//   nothing more is read, and the input check stops with 106. A number beyond
//   the stored range stops with 205 at once.
// - The adapter's break key, typed while a line is edited, writes "^C" and a
//   line end and ends the run with 255.
// - An Escape waits EscapeTime for the rest of its key's sequence; with
//   nothing more it is dropped, so the key after it counts.
// - One key check waits KeyCheckTime at the most, through the open display
//   when graphics has one, otherwise through the adapter.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/numeric/reader.h"
#include "platform/runtime/runtime.h"

// The console's own key check, for displays that also take keys from it:
// its input as the text phase left it. Waits up to `timeout_ms` (0: only
// looks); true once a key waits, or no key can come any more (the end of
// input, a hung-up terminal); false when the time is up or a signal came
// first (the caller looks at what it changed). With `SuspendKey::Suspends` (a
// picture shown elsewhere, in a window) the terminal's suspend key stops the
// program as in any full-screen program, while the break key is a key like
// any other.
enum class SuspendKey { IsAKey, Suspends };
bool ConsoleKeyWaiting(int timeout_ms, SuspendKey = SuspendKey::IsAKey);

// What an adapter does for the console: it only moves bytes.
class ConsolePort {
  public:
    virtual ~ConsolePort() = default;

    // How the reply comes in.
    enum class Reply {
        AsItStands,      // Bytes read as they are (a pipe, a file).
        Edited,          // Typed keys, edited by the console; its text goes elsewhere.
        EditedOnOutput,  // The same, on the screen the console's text goes to.
    };
    // Called once, before anything is written.
    virtual Reply StartReply() = 0;
    // The reply has been read without an input error: its keys are keys again.
    virtual void EndReply() = 0;

    // The program's text.
    virtual void Write(std::string_view) = 0;
    // What clears the text screen; empty when the output is not a screen.
    virtual std::string_view ClearSequence() = 0;

    // A reply as it stands: up to `size` bytes into `buffer`, blocking; 0 at
    // the end of input. The bytes of the previous read have all been used.
    virtual size_t Read(char* buffer, size_t size) = 0;
    // A read operation is over: `used` bytes of the last read were used and
    // the `unused` ones after them were not. True when the adapter took the
    // unused ones back; otherwise the console keeps them.
    virtual bool GiveBack(size_t used, size_t unused) = 0;

    // A typed key, or what came instead.
    struct Key {
        enum class Kind {
            Byte,     // `byte` was typed.
            TimeUp,   // Nothing came within the time asked for.
            Resized,  // The screen's width changed: Columns() says what it is.
            Redraw,   // The screen was lost (stopped and continued): draw again.
            Ended,    // No key can come any more.
        } kind;
        char byte = 0;
    };
    static constexpr int NoTimeLimit = -1;
    // Waits up to `timeout_ms` (NoTimeLimit: as long as it takes).
    virtual Key NextKey(int timeout_ms) = 0;
    // What the edited line needs shown: where the typed keys show.
    virtual void Echo(std::string_view) = 0;
    virtual int Columns() = 0;  // The width the line is drawn in.
    // The byte that is the break key while a line is edited; -1 where the
    // break key never arrives as a byte (a terminal signals it).
    virtual int BreakKey() const = 0;

    // The key wait: as ConsoleKeyWaiting, for the adapter's own input.
    virtual bool KeyWaiting(int timeout_ms, SuspendKey) = 0;
};

// The adapter the build brings, made at its first use.
ConsolePort& PlatformConsolePort();

// runtime.h's console operations over one port.
class Console {
  public:
    // Keys send their sequences at once; a person does not type Escape and
    // the next key this fast.
    static constexpr std::chrono::milliseconds EscapeTime{80};
    // A check answers as soon as a key, a signal or a display event comes, so
    // this only bounds one check; a shorter time would only wake the program
    // for nothing.
    static constexpr std::chrono::milliseconds KeyCheckTime{250};

    explicit Console(ConsolePort&);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void WriteText(std::string_view);
    void ReadReal(SixByteReal& target, Site);
    void ReadLineEnd();
    void CheckInput(Site);
    void ClearScreen();
    bool KeyPressed();
    bool KeyWaiting(int timeout_ms, SuspendKey);

  private:
    // The reply as the reader's byte source.
    class Input : public ByteSource {
      public:
        explicit Input(Console& console) : console_(console) {}
        int Peek() override;
        void Next() override;
        void GiveBack();
        bool HoldsBytes() const { return position_ < length_; }

      private:
        bool Fill();

        Console& console_;
        char buffer_[4096];
        size_t position_ = 0;
        size_t length_ = 0;
        bool ended_ = false;
    };

    bool Edited() const { return reply_ != ConsolePort::Reply::AsItStands; }
    size_t ReadEditedLine(char* buffer);
    void NoteRow(std::string_view text);

    ConsolePort& port_;
    ConsolePort::Reply reply_;
    bool editing_;
    bool input_error_pending_ = false;
    std::string row_;  // The text after the last line end, while the line is edited after it.
    Input input_;
};
