// The reply's line editor.
//
// Escape sequences the keys send (xterm and the Linux console; SS3 forms in
// the terminal's application cursor mode):
//   Left  ESC [ D  or ESC O D        Home    ESC [ H, ESC O H, ESC [ 1 ~, ESC [ 7 ~
//   Right ESC [ C  or ESC O C        End     ESC [ F, ESC O F, ESC [ 4 ~, ESC [ 8 ~
//   Delete ESC [ 3 ~
// With modifiers the parameters grow (ESC [ 1 ; 5 D is Ctrl+Left): only the
// first parameter and the final byte are looked at. A CSI sequence is
// parameter bytes 0x30-0x3F, intermediate bytes 0x20-0x2F and one final byte
// 0x40-0x7E (ECMA-48); SS3 is followed by one byte.
//
// The echo redraws only what moved: after the cursor, the rest of the line,
// blanks over what was removed, then backspaces to bring the cursor back.

#include "platform/runtime/line_editor.h"

#include <string_view>

#include "platform/numeric/verify.h"

namespace {

constexpr unsigned char EscapeKey = 0x1b;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The bytes of a UTF-8 character with this first byte; 0 when it starts none.
size_t Utf8Length(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 0;
}

size_t Columns(std::string_view text)
{
    size_t columns = 0;
    for (const char c : text) {
        if (!IsContinuation(static_cast<unsigned char>(c))) ++columns;
    }
    return columns;
}

// The text as the terminal shows it: a tab would jump to the next tab stop.
void AppendShown(std::string_view text, std::string* echo)
{
    for (const char c : text) echo->push_back(c == '\t' ? ' ' : c);
}

void AppendBack(size_t columns, std::string* echo)
{
    echo->append(columns, '\b');
}

}  // namespace

LineEditor::State LineEditor::Feed(char typed, std::string* echo)
{
    const auto byte = static_cast<unsigned char>(typed);
    switch (escape_) {
        case Escape::None:
            break;
        case Escape::Started:
            escape_ = Escape::None;
            if (byte == '[') {
                escape_ = Escape::Csi;
                parameters_.clear();
                return State::Editing;
            }
            if (byte == 'O') {
                escape_ = Escape::Ss3;
                return State::Editing;
            }
            // Alt with a key: both ignored. A control key after Escape still counts.
            if (byte >= 0x20 && byte != 0x7f) return State::Editing;
            break;
        case Escape::Csi:
            if (byte >= 0x20 && byte <= 0x3F) {
                if (parameters_.size() < 16) parameters_.push_back(static_cast<char>(byte));
                return State::Editing;
            }
            escape_ = Escape::None;
            if (byte >= 0x40 && byte <= 0x7E) {
                FinishSequence(byte, echo);
                return State::Editing;
            }
            break;  // Not a sequence after all: the byte is a key of its own.
        case Escape::Ss3:
            escape_ = Escape::None;
            if (byte >= 0x40 && byte <= 0x7E) {
                parameters_.clear();
                FinishSequence(byte, echo);
                return State::Editing;
            }
            break;
    }
    return FeedKey(byte, echo);
}

LineEditor::State LineEditor::FeedKey(unsigned char byte, std::string* echo)
{
    if (pending_length_ > 0) {
        if (IsContinuation(byte)) {
            pending_.push_back(static_cast<char>(byte));
            if (pending_.size() == pending_length_) {
                pending_length_ = 0;
                Insert(pending_, echo);
            }
            return State::Editing;
        }
        pending_length_ = 0;
        Insert("?", echo);  // A broken character; like the byte, never part of a number.
    }
    if (byte >= 0x80) {
        pending_length_ = Utf8Length(byte);
        if (pending_length_ == 0) {
            Insert("?", echo);
        } else {
            pending_.assign(1, static_cast<char>(byte));
        }
        return State::Editing;
    }
    switch (byte) {
        case '\r':
        case '\n':
            MoveTo(line_.size(), echo);
            echo->push_back('\n');
            return State::Done;
        case 0x04:  // Ctrl+D
            return line_.empty() ? State::EndOfInput : State::Handed;
        case 0x7f:  // Backspace as most terminals send it
        case '\b':  // Ctrl+H
            EraseBefore(PreviousCharacter(), echo);
            return State::Editing;
        case 0x15:  // Ctrl+U
            EraseBefore(0, echo);
            return State::Editing;
        case 0x0b:  // Ctrl+K
            EraseAfter(line_.size(), echo);
            return State::Editing;
        case 0x17: {  // Ctrl+W: blanks, then the word before them.
            size_t from = cursor_;
            while (from > 0 && static_cast<unsigned char>(line_[from - 1]) <= ' ') --from;
            while (from > 0 && static_cast<unsigned char>(line_[from - 1]) > ' ') --from;
            EraseBefore(from, echo);
            return State::Editing;
        }
        case 0x01:  // Ctrl+A
            MoveTo(0, echo);
            return State::Editing;
        case 0x05:  // Ctrl+E
            MoveTo(line_.size(), echo);
            return State::Editing;
        case 0x02:  // Ctrl+B
            MoveTo(PreviousCharacter(), echo);
            return State::Editing;
        case 0x06:  // Ctrl+F
            MoveTo(NextCharacter(), echo);
            return State::Editing;
        case EscapeKey:
            escape_ = Escape::Started;
            return State::Editing;
        case '\t':
            Insert("\t", echo);
            return State::Editing;
        default:
            if (byte >= 0x20) Insert(std::string(1, static_cast<char>(byte)), echo);
            return State::Editing;  // Other control characters do nothing.
    }
}

void LineEditor::FinishSequence(unsigned char final_byte, std::string* echo)
{
    const std::string_view first =
        std::string_view(parameters_).substr(0, parameters_.find_first_of(";:"));
    switch (final_byte) {
        case 'D':
            MoveTo(PreviousCharacter(), echo);
            return;
        case 'C':
            MoveTo(NextCharacter(), echo);
            return;
        case 'H':
            MoveTo(0, echo);
            return;
        case 'F':
            MoveTo(line_.size(), echo);
            return;
        case '~':
            if (first == "1" || first == "7") MoveTo(0, echo);
            if (first == "4" || first == "8") MoveTo(line_.size(), echo);
            if (first == "3") EraseAfter(NextCharacter(), echo);
            return;
        default:
            return;  // Up, Down, function keys and the rest.
    }
}

void LineEditor::Insert(const std::string& text, std::string* echo)
{
    if (line_.size() + text.size() > MaxLine) return;
    line_.insert(cursor_, text);
    cursor_ += text.size();
    const std::string_view rest = std::string_view(line_).substr(cursor_);
    AppendShown(text, echo);
    AppendShown(rest, echo);
    AppendBack(Columns(rest), echo);
}

void LineEditor::EraseBefore(size_t from, std::string* echo)
{
    if (from >= cursor_) return;
    const size_t removed = Columns(std::string_view(line_).substr(from, cursor_ - from));
    line_.erase(from, cursor_ - from);
    cursor_ = from;
    const std::string_view rest = std::string_view(line_).substr(cursor_);
    AppendBack(removed, echo);
    AppendShown(rest, echo);
    echo->append(removed, ' ');
    AppendBack(Columns(rest) + removed, echo);
}

void LineEditor::EraseAfter(size_t to, std::string* echo)
{
    if (to <= cursor_) return;
    const size_t removed = Columns(std::string_view(line_).substr(cursor_, to - cursor_));
    line_.erase(cursor_, to - cursor_);
    const std::string_view rest = std::string_view(line_).substr(cursor_);
    AppendShown(rest, echo);
    echo->append(removed, ' ');
    AppendBack(Columns(rest) + removed, echo);
}

void LineEditor::MoveTo(size_t position, std::string* echo)
{
    if (position < cursor_) {
        AppendBack(Columns(std::string_view(line_).substr(position, cursor_ - position)), echo);
    } else {
        AppendShown(std::string_view(line_).substr(cursor_, position - cursor_), echo);
    }
    cursor_ = position;
}

size_t LineEditor::PreviousCharacter() const
{
    size_t position = cursor_;
    if (position == 0) return 0;
    --position;
    while (position > 0 && IsContinuation(static_cast<unsigned char>(line_[position]))) --position;
    return position;
}

size_t LineEditor::NextCharacter() const
{
    size_t position = cursor_;
    if (position == line_.size()) return position;
    ++position;
    while (position < line_.size() && IsContinuation(static_cast<unsigned char>(line_[position])))
        ++position;
    return position;
}

size_t LineEditor::CopyForReader(State finished, char* buffer) const
{
    VERIFY(finished == State::Done || finished == State::Handed);
    line_.copy(buffer, line_.size());
    if (finished == State::Handed) return line_.size();
    buffer[line_.size()] = '\n';
    return line_.size() + 1;
}
