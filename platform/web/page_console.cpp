// The console in a browser: text out on standard output (the page's terminal
// element), the reply in from the page's keys, clearing the screen, and the
// key test. The same promises as the console on a terminal
// (platform/runtime/runtime.h and console.h), over the page's host (bridge.h).
//
// Typed keys are edited by the project's line editor, one byte at a time, so
// that keys typed after Enter stay in the page's queue for the key wait, as
// they stay in a terminal's input. Ctrl+C while the reply is typed is the
// break key: "^C", a line end, status 255. Piped bytes (a test under node)
// are read as they stand, and their end ends the key wait as no key can come
// any more.

#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string>

#include "platform/numeric/reader.h"
#include "platform/runtime/console.h"
#include "platform/runtime/device_hooks.h"
#include "platform/runtime/io.h"
#include "platform/runtime/line_editor.h"
#include "platform/runtime/runtime.h"
#include "platform/web/bridge.h"

namespace {

constexpr int BreakKey = 0x03;  // Ctrl+C, as the page's terminal sends it.

// The page's input as the reader's byte source.
class PageInput : public ByteSource {
  public:
    int Peek() override
    {
        if (position_ == length_ && !Fill()) return -1;
        return static_cast<unsigned char>(buffer_[position_]);
    }
    void Next() override
    {
        if (position_ < length_) ++position_;
    }
    bool HoldsBytes() const { return position_ < length_; }

  private:
    bool Fill()
    {
        if (ended_) return false;
        position_ = 0;
        length_ = web::InputTyped() ? ReadLine() : ReadByte();
        ended_ = length_ == 0;
        return !ended_;
    }

    size_t ReadByte()
    {
        const int byte = web::NextInputByte();
        if (byte < 0) return 0;
        buffer_[0] = static_cast<char>(byte);
        return 1;
    }

    // One edited line, with its line end; 0 at the end of input.
    size_t ReadLine()
    {
        LineEditor editor;
        std::string echo;
        for (;;) {
            const int byte = web::NextInputByte();
            if (byte < 0) return 0;
            if (byte == BreakKey) {
                WriteText("^C\n");
                Halt(255);
            }
            echo.clear();
            const LineEditor::State state = editor.Feed(static_cast<char>(byte), &echo);
            if (!echo.empty()) WriteText(echo);
            if (state == LineEditor::State::Editing) continue;
            if (state == LineEditor::State::EndOfInput) return 0;
            return editor.CopyForReader(buffer_);
        }
    }

    char buffer_[LineEditor::MaxLine + 1];
    size_t position_ = 0;
    size_t length_ = 0;
    bool ended_ = false;
};

PageInput Input;
bool InputErrorPending = false;

}  // namespace

void WriteText(std::string_view text)
{
    WriteAll(STDOUT_FILENO, text, WhenFull::Wait);
}

void ReadReal(SixByteReal& target, Site where)
{
    if (InputErrorPending) return;
    const std::optional<Extended> value = ReadNumber(Input);
    if (!value) {
        InputErrorPending = true;
        return;
    }
    target = Store(*value, where);  // Stops with 205 beyond the stored range.
}

void ReadLineEnd()
{
    if (!InputErrorPending) SkipLine(Input);
}

void CheckInput(Site where)
{
    if (InputErrorPending) RunError(106, where);
}

void ClearScreen()
{
    // Piped output holds only the program's own text, as on a terminal.
    if (web::InputTyped()) WriteText("\x1b[H\x1b[2J");
}

bool KeyPressed()
{
    // The wait answers as soon as a key comes; the timeout only bounds one check.
    constexpr int KeyCheckMs = 250;
    if (const DeviceHooks& device = CurrentDeviceHooks(); device.key_waiting)
        return device.key_waiting(KeyCheckMs);
    return ConsoleKeyWaiting(KeyCheckMs);
}

// No picture is shown elsewhere in a page, so the suspend key never applies.
bool ConsoleKeyWaiting(int timeout_ms, SuspendKey)
{
    return Input.HoldsBytes() || web::InputWaiting(timeout_ms);
}
