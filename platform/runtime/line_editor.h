// The reply's line editor: typed bytes in, the line and its echo out. The
// console runs it on the terminal in raw mode; it does no I/O of its own.
//
// Keys:
//   Left, Right, Ctrl+B, Ctrl+F       move by one character
//   Home, End, Ctrl+A, Ctrl+E         go to the start or the end of the line
//   Backspace (DEL or Ctrl+H)         removes the character before the cursor
//   Delete                            removes the one under it
//   Ctrl+D                            hands the line over without a line end,
//                                     as the terminal's own editing does; on
//                                     an empty line it is the end of input
//   Ctrl+U, Ctrl+K                    remove everything before, after the cursor
//   Ctrl+W                            removes the word before the cursor
//   Enter (CR or LF)                  ends the line
// Any other escape sequence (Up, Down, function keys, Alt+key) and any other
// control character is ignored. A tab is kept and shown as a blank. The
// break and suspend keys are the terminal's own: they never arrive here.
//
// The echo assumes one column per character and a line that fits the
// terminal's width. FIXME: wide characters and lines that wrap are shown
// wrongly once the cursor moves back over them (the line itself stays right).
#pragma once

#include <cstddef>
#include <string>

class LineEditor {
  public:
    // The longest line, as the terminal's own line editing allows.
    static constexpr size_t MaxLine = 4095;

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

  private:
    enum class Escape { None, Started, Csi, Ss3 };

    State FeedKey(unsigned char byte, std::string* echo);
    void FinishSequence(unsigned char final_byte, std::string* echo);
    void Insert(const std::string& text, std::string* echo);
    void EraseBefore(size_t from, std::string* echo);  // [from, cursor)
    void EraseAfter(size_t to, std::string* echo);     // [cursor, to)
    void MoveTo(size_t position, std::string* echo);
    size_t PreviousCharacter() const;
    size_t NextCharacter() const;

    std::string line_;
    size_t cursor_ = 0;  // A byte offset at a character's start.
    Escape escape_ = Escape::None;
    std::string parameters_;  // Of the escape sequence being read.
    std::string pending_;     // A UTF-8 character not yet complete.
    size_t pending_length_ = 0;
};
