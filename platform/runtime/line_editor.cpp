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
// Sent to the terminal when the line is drawn again:
//   ESC [ n A, ESC [ n B     the cursor n rows up, down (never over a line
//                            wrap by backspace: xterm's reverse wrap is off)
//   ESC [ n C, ESC [ n D     n columns right, left (on the row)
//   CR                       to column 0
//   ESC [ J                  erase from the cursor to the end of the screen
//   CR LF                    after a row filled to its last column, so the
//                            cursor stands on the next row (xterm defers the wrap)
// A wide character that does not fit on what is left of a row goes whole
// to the next one, as xterm draws it.

#include "platform/runtime/line_editor.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>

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

// The code point at text[*at], stepping *at past it. The line holds whole
// characters only; a stray byte reads as itself.
char32_t Decode(std::string_view text, size_t* at)
{
    const auto lead = static_cast<unsigned char>(text[*at]);
    const size_t length = Utf8Length(lead);
    if (length == 0 || *at + length > text.size()) {
        ++*at;
        return lead;
    }
    static constexpr unsigned char LeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    char32_t code = lead & LeadMask[length];
    for (size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[*at + i]) & 0x3F);
    *at += length;
    return code;
}

// Columns the terminal gives a code point: the C library's Unicode widths,
// looked up in a UTF-8 locale of this thread only (the program's own locale
// stays "C"). What it does not know takes one column.
int Width(char32_t code)
{
    if (code < 0x80) return 1;
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) return 1;
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(code));
    uselocale(previous);
    return width < 0 ? 1 : width;
}

int WidthAt(std::string_view text, size_t at)
{
    return Width(Decode(text, &at));
}

void AppendNumbered(std::string* out, int count, char final_byte)
{
    *out += "\x1b[";
    *out += std::to_string(count);
    *out += final_byte;
}

}  // namespace

LineEditor::LineEditor(std::string_view prompt, int columns)
    : prompt_(prompt), columns_(std::max(columns, 1))
{
    shown_cursor_ = SpotOf(0);
    last_row_ = shown_cursor_.row;
}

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
            // Alt with a key: both dropped. A control key after Escape still counts.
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
            if (line_.empty()) return State::EndOfInput;
            Erase(cursor_, NextCharacter(), echo);
            return State::Editing;
        case 0x7f:  // Backspace as most terminals send it
        case '\b':  // Ctrl+H
            Erase(PreviousCharacter(), cursor_, echo);
            return State::Editing;
        case 0x15:  // Ctrl+U
            Erase(0, cursor_, echo);
            return State::Editing;
        case 0x0b:  // Ctrl+K
            Erase(cursor_, line_.size(), echo);
            return State::Editing;
        case 0x17: {  // Ctrl+W: blanks, then the word before them.
            size_t from = cursor_;
            while (from > 0 && static_cast<unsigned char>(line_[from - 1]) <= ' ') --from;
            while (from > 0 && static_cast<unsigned char>(line_[from - 1]) > ' ') --from;
            Erase(from, cursor_, echo);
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
        default:
            if (byte >= 0x20) Insert(std::string(1, static_cast<char>(byte)), echo);
            return State::Editing;  // Control characters, Tab among them, do nothing.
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
            if (first == "3") Erase(cursor_, NextCharacter(), echo);
            return;
        default:
            return;  // Up, Down, function keys and the rest.
    }
}

void LineEditor::Insert(const std::string& text, std::string* echo)
{
    if (line_.size() + text.size() > MaxLine) return;
    const bool at_end = cursor_ == line_.size();
    line_.insert(cursor_, text);
    cursor_ += text.size();
    const int width = WidthAt(text, 0);
    // Typed at the end and still on the row: the terminal draws it where the cursor is.
    if (at_end && shown_cursor_.column + width < columns_) {
        echo->append(text);
        shown_cursor_.column += width;
        return;
    }
    Refresh(echo);
}

void LineEditor::Erase(size_t from, size_t to, std::string* echo)
{
    if (from >= to) return;
    line_.erase(from, to - from);
    cursor_ = from;
    Refresh(echo);
}

void LineEditor::MoveTo(size_t position, std::string* echo)
{
    cursor_ = position;
    MoveCursor(SpotOf(position), echo);
}

void LineEditor::Resize(int columns, std::string* echo)
{
    columns = std::max(columns, 1);
    if (columns == columns_) return;
    // The terminal keeps the cursor on its row (xterm does not rewrap), so
    // the prompt's row is still as far up as it was.
    columns_ = columns;
    Refresh(echo);
}

void LineEditor::Redraw(std::string* echo)
{
    shown_cursor_ = {0, 0};
    Refresh(echo);
}

void LineEditor::Refresh(std::string* echo)
{
    std::string out;
    if (shown_cursor_.row > 0) AppendNumbered(&out, shown_cursor_.row, 'A');
    out += "\r\x1b[J";
    out += prompt_;
    out += line_;
    Spot end = SpotOf(line_.size());
    // Only a full last row leaves the end at column 0 below the first row:
    // the cursor goes on to the next row, which the wrap has not made yet.
    if (end.column == 0 && end.row > 0) out += "\r\n";
    shown_cursor_ = end;
    last_row_ = end.row;
    MoveCursor(SpotOf(cursor_), &out);
    echo->append(out);
}

LineEditor::Spot LineEditor::SpotOf(size_t position) const
{
    Spot spot{0, 0};
    const auto advance = [&](std::string_view text) {
        for (size_t at = 0; at < text.size();) {
            const int width = Width(Decode(text, &at));
            if (width == 0) continue;  // A combining mark stands on the character before.
            if (spot.column + width > columns_) spot = {spot.row + 1, 0};
            spot.column += width;
        }
    };
    advance(prompt_);
    advance(std::string_view(line_).substr(0, position));
    // The character drawn here next: a wide one that does not fit goes on.
    const int next = position < line_.size() ? std::max(WidthAt(line_, position), 1) : 1;
    if (spot.column + next > columns_) spot = {spot.row + 1, 0};
    return spot;
}

void LineEditor::MoveCursor(Spot to, std::string* echo)
{
    VERIFY(to.row <= last_row_);
    const Spot from = shown_cursor_;
    if (to.row < from.row) AppendNumbered(echo, from.row - to.row, 'A');
    if (to.row > from.row) AppendNumbered(echo, to.row - from.row, 'B');
    if (to.row != from.row) {
        echo->push_back('\r');
        if (to.column > 0) AppendNumbered(echo, to.column, 'C');
    } else if (to.column > from.column) {
        AppendNumbered(echo, to.column - from.column, 'C');
    } else if (to.column < from.column) {
        AppendNumbered(echo, from.column - to.column, 'D');
    }
    shown_cursor_ = to;
}

// A character is a base with the combining marks after it.
size_t LineEditor::PreviousCharacter() const
{
    size_t position = cursor_;
    while (position > 0) {
        --position;
        while (position > 0 && IsContinuation(static_cast<unsigned char>(line_[position])))
            --position;
        if (WidthAt(line_, position) > 0) break;
    }
    return position;
}

size_t LineEditor::NextCharacter() const
{
    size_t position = cursor_;
    if (position == line_.size()) return position;
    Decode(line_, &position);
    while (position < line_.size()) {
        size_t after = position;
        if (Width(Decode(line_, &after)) > 0) break;
        position = after;
    }
    return position;
}

size_t LineEditor::CopyForReader(char* buffer) const
{
    line_.copy(buffer, line_.size());
    buffer[line_.size()] = '\n';
    return line_.size() + 1;
}
