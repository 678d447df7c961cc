// The console's rules over its port (console.h), and runtime.h's console
// operations on the port the build brings.

#include "platform/runtime/console.h"

#include <optional>

#include "platform/runtime/device_hooks.h"
#include "platform/runtime/line_editor.h"

namespace {

Console& TheConsole()
{
    static Console console(PlatformConsolePort());
    return console;
}

}  // namespace

Console::Console(ConsolePort& port)
    : port_(port), reply_(port.StartReply()), editing_(Edited()), input_(*this)
{
}

void Console::WriteText(std::string_view text)
{
    if (editing_ && reply_ == ConsolePort::Reply::EditedOnOutput) NoteRow(text);
    port_.Write(text);
}

void Console::ReadReal(SixByteReal& target, Site where)
{
    if (input_error_pending_) return;
    const std::optional<Extended> value = ReadNumber(input_);
    input_.GiveBack();
    if (!value) {
        input_error_pending_ = true;
        return;
    }
    target = Store(*value, where);  // Stops with 205 beyond the stored range.
}

void Console::ReadLineEnd()
{
    if (input_error_pending_) return;
    SkipLine(input_);
    input_.GiveBack();
}

void Console::CheckInput(Site where)
{
    if (input_error_pending_) RunError(106, where);
    editing_ = false;
    port_.EndReply();
}

void Console::ClearScreen()
{
    if (const std::string_view sequence = port_.ClearSequence(); !sequence.empty())
        WriteText(sequence);
}

bool Console::KeyPressed()
{
    constexpr int timeout_ms = static_cast<int>(KeyCheckTime.count());
    if (const DeviceHooks& device = CurrentDeviceHooks(); device.key_waiting)
        return device.key_waiting(timeout_ms);
    return KeyWaiting(timeout_ms, SuspendKey::IsAKey);
}

bool Console::KeyWaiting(int timeout_ms, SuspendKey suspend)
{
    if (input_.HoldsBytes()) return true;  // Read ahead but not yet used.
    return port_.KeyWaiting(timeout_ms, suspend);
}

// One edited line into `buffer`, with its line end unless Ctrl+D handed it
// over; its length, or 0 at the end of input.
size_t Console::ReadEditedLine(char* buffer)
{
    const bool after_prompt = reply_ == ConsolePort::Reply::EditedOnOutput;
    LineEditor editor(after_prompt ? row_ : std::string(), port_.Columns());
    std::string echo;
    for (;;) {
        const int timeout_ms =
            editor.InSequence() ? static_cast<int>(EscapeTime.count()) : ConsolePort::NoTimeLimit;
        const ConsolePort::Key key = port_.NextKey(timeout_ms);
        LineEditor::State state = LineEditor::State::Editing;
        echo.clear();
        switch (key.kind) {
            case ConsolePort::Key::Kind::Ended:
                return 0;
            case ConsolePort::Key::Kind::TimeUp:
                editor.EndSequence();  // Nothing more came: a lone Escape.
                continue;
            case ConsolePort::Key::Kind::Resized:
                editor.Resize(port_.Columns(), &echo);
                break;
            case ConsolePort::Key::Kind::Redraw:
                editor.Redraw(&echo);
                break;
            case ConsolePort::Key::Kind::Byte:
                if (static_cast<unsigned char>(key.byte) == port_.BreakKey()) {
                    WriteText("^C\n");
                    Halt(255);
                }
                state = editor.Feed(key.byte, &echo);
                break;
        }
        if (!echo.empty()) port_.Echo(echo);
        if (state == LineEditor::State::Editing) continue;
        if (state == LineEditor::State::EndOfInput) return 0;
        const size_t length = editor.CopyForReader(state, buffer);
        if (state == LineEditor::State::Handed)
            NoteRow(editor.Line());  // The next line is drawn after it.
        else
            row_.clear();
        return length;
    }
}

void Console::NoteRow(std::string_view text)
{
    const size_t line_end = text.rfind('\n');
    if (line_end != std::string_view::npos) {
        row_.clear();
        text.remove_prefix(line_end + 1);
    }
    // A row longer than any line is no prompt to draw again.
    if (row_.size() + text.size() > LineEditor::MaxLine)
        row_.clear();
    else
        row_ += text;
}

int Console::Input::Peek()
{
    if (position_ == length_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[position_]);
}

void Console::Input::Next()
{
    if (position_ < length_) ++position_;
}

void Console::Input::GiveBack()
{
    if (console_.editing_ || length_ == 0) return;  // An edited line is the console's own.
    if (console_.port_.GiveBack(position_, length_ - position_)) position_ = length_ = 0;
}

bool Console::Input::Fill()
{
    static_assert(sizeof buffer_ > LineEditor::MaxLine, "an edited line and its end fit");
    if (ended_) return false;
    position_ = 0;
    length_ = console_.editing_ ? console_.ReadEditedLine(buffer_)
                                : console_.port_.Read(buffer_, sizeof buffer_);
    ended_ = length_ == 0;
    return !ended_;
}

void WriteText(std::string_view text)
{
    TheConsole().WriteText(text);
}

void ReadReal(SixByteReal& target, Site where)
{
    TheConsole().ReadReal(target, where);
}

void ReadLineEnd()
{
    TheConsole().ReadLineEnd();
}

void CheckInput(Site where)
{
    TheConsole().CheckInput(where);
}

void ClearScreen()
{
    TheConsole().ClearScreen();
}

bool KeyPressed()
{
    return TheConsole().KeyPressed();
}

bool ConsoleKeyWaiting(int timeout_ms, SuspendKey suspend)
{
    return TheConsole().KeyWaiting(timeout_ms, suspend);
}
