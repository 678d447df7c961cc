// The reply's line editor: typed bytes in, the line and what the terminal
// must show for it out. The console runs it over its port (a terminal in raw
// mode, the page's keys); it does no I/O of its own.
//
// Keys:
//   Left, Right, Ctrl+B, Ctrl+F       move by one character (a base character
//                                     with its combining marks)
//   Home, End, Ctrl+A, Ctrl+E         go to the start or the end of the line
//   Backspace (DEL or Ctrl+H)         removes the character before the cursor
//   Delete                            removes the one under it
//   Ctrl+D                            hands the line over without a line end,
//                                     as the terminal's own editing does; on
//                                     an empty line it is the end of input
//   Ctrl+U, Ctrl+K                    remove everything before, after the cursor
//   Ctrl+W                            removes the word before the cursor
//   Enter (CR or LF)                  ends the line
// Any other escape sequence (Up, Down, function keys, Alt+key) is dropped
// whole, and any other control character (Tab among them) is ignored. An
// Escape whose sequence does not go on is dropped when the caller says its
// time is up (EndSequence), so the key after it counts. The break and
// suspend keys are the terminal's own: they never arrive here.
//
// The screen is drawn from the editor's state: the prompt (the text already
// on the cursor's row when editing began, taken to start at its column 0)
// and the line, by display width (wide characters take two columns,
// combining marks none), wrapped at the terminal's width. A change that only
// appends at the end echoes what was typed; any other moves the cursor back
// to the prompt's row by addressing and draws the prompt and the line again.
// Each call's output is one write.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class LineEditor {
  public:
    // The longest line, as the terminal's own line editing allows.
    static constexpr size_t MaxLine = 4095;

    // `prompt` stands on the cursor's row; `columns` is the terminal's width.
    explicit LineEditor(std::string_view prompt = {}, int columns = 80);

    enum class State {
        Editing,     // Wants more bytes.
        Done,        // Enter: Line() is the whole line, without its end.
        Handed,      // Ctrl+D: Line() goes to the reader with no line end after it.
        EndOfInput,  // Ctrl+D on an empty line.
    };

    // Takes one typed byte and appends what the terminal must show for it to
    // `echo`. Bytes after the one that ended the line are the caller's.
    State Feed(char byte, std::string* echo);
    const std::string& Line() const { return line_; }
    // Once Feed said Done or Handed: the line as the reader takes it, into
    // `buffer` (at least MaxLine + 1 bytes), with its line end after Done and
    // none after Handed. Its length.
    size_t CopyForReader(State finished, char* buffer) const;

    // An escape sequence has begun and not ended: the caller waits a short
    // time for its next byte, then calls EndSequence, which drops it.
    bool InSequence() const { return escape_ != Escape::None; }
    void EndSequence() { escape_ = Escape::None; }

    // The terminal is `columns` wide now: the prompt and the line again.
    void Resize(int columns, std::string* echo);
    // The screen was lost (the program was stopped and continued): the
    // prompt and the line again, on the row the cursor stands on now.
    void Redraw(std::string* echo);

  private:
    enum class Escape { None, Started, Csi, Ss3 };
    struct Spot {
        int row, column;  // From the prompt's first row and column 0.
    };

    State FeedKey(unsigned char byte, std::string* echo);
    void FinishSequence(unsigned char final_byte, std::string* echo);
    void Insert(const std::string& text, std::string* echo);
    void Erase(size_t from, size_t to, std::string* echo);  // [from, to), the cursor at `from`
    void MoveTo(size_t position, std::string* echo);
    void Refresh(std::string* echo);
    Spot SpotOf(size_t position) const;  // Where the character at byte `position` is drawn.
    void MoveCursor(Spot to, std::string* echo);
    size_t PreviousCharacter() const;
    size_t NextCharacter() const;

    std::string prompt_;
    int columns_;
    std::string line_;
    size_t cursor_ = 0;  // A byte offset at a character's start.
    // The terminal's cursor, and the last row drawn on (rows up to it exist
    // below the prompt's row).
    Spot shown_cursor_{0, 0};
    int last_row_ = 0;
    Escape escape_ = Escape::None;
    std::string parameters_;  // Of the escape sequence being read.
    std::string pending_;     // A UTF-8 character not yet complete.
    size_t pending_length_ = 0;
};
