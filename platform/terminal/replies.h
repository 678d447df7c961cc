// Taking apart what a terminal sends back when the terminal display asks it
// what it can show. Pure: bytes in, answers and a byte count out, so that it
// can be tested and fuzzed without a terminal.
//
// The questions, sent in this order, and the replies recognised (ST is the
// string terminator ESC backslash):
//   ESC _ G i=31,s=1,v=1,a=q,t=d,f=24;AAAA ST   ESC _ G i=31;OK ST (or an error text;
//                                               iTerm2 3.5: ESC _ G OK ST)
//   ESC [ > 0 q                                 ESC P > | name(version) ST
//   ESC [ 16 t                                  ESC [ 6 ; cell height ; cell width t
//   ESC [ 14 t                                  ESC [ 4 ; area height ; area width t
//   ESC [ ? 25 $ p                              ESC [ ? 25 ; state $ y
//   ESC [ ? 2 ; 1 ; 0 S   ESC [ ? 2 ; 4 ; 0 S   ESC [ ? 2 ; 0 ; width ; height S (each)
//   ESC [ c                                     ESC [ ? class ; attribute ; ... c
// (DECRQM for the cursor's visibility: state 1 or 3 shown, 2 or 4 hidden, 0
// not known. XTSMGRAPHICS reads the sixel geometry, now and at most, in
// pixels; a status other than 0 is no answer. xterm drops an image larger
// than the maximum whole; the geometry now is the maximum cut to the window
// as it was when asked, so the larger answer is the limit.)
// Terminals answer in order and ignore what they do not know, so the device
// attributes reply comes last: once it is in, every other reply has come or
// never will, and the answers stay as they are.
//
// Reports besides these are read and dropped, before the last reply and
// after it, asked for or not (a late answer, kitty acknowledging a chunk, a
// colour report): any DCS, APC or OSC string ended by ST (an OSC also by
// BEL), and the CSI reports ESC [ ? ... c and ESC [ > ... c (device
// attributes), ESC [ ... $ y (DECRQM), ESC [ ? ... S, ESC [ n ... t (window
// reports, n 1 to 11), ESC [ r ; c R and ESC [ ? ... R (cursor position),
// ESC [ ... n (status), ESC [ ? ... u (keyboard flags). Everything else is
// keys. A string broken off by a control byte or by an ESC that is not ST
// was keys (Alt+P and text is ESC P and text), unless it began as one of
// ours or ran past the length of a CSI reply. xterm sends Ctrl+F3 as ESC [ 1 ; 5 R, which is also a
// cursor report: it is dropped as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// The questions, in this order; sent in one write. A terminal that would
// show one of them as text, or take it as a title, is not asked it.
inline constexpr std::string_view KittyQuestion = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
inline constexpr std::string_view VersionQuestion = "\x1b[>0q";
inline constexpr std::string_view SizeQuestions = "\x1b[16t\x1b[14t";
inline constexpr std::string_view CursorQuestion = "\x1b[?25$p";
inline constexpr std::string_view SixelLimitQuestion = "\x1b[?2;1;0S\x1b[?2;4;0S";
inline constexpr std::string_view AttributesQuestion = "\x1b[c";

enum class CursorState { Unknown, Shown, Hidden };

// What the replies said; zeros and false for what was not answered.
struct TerminalAnswers {
    bool attributes = false;  // The device attributes reply (the last one) came.
    bool sixel = false;       // Device attributes list 4 (sixel graphics).
    bool kitty = false;       // The graphics query was answered OK.
    std::string version;      // XTVERSION's text, at most MaxVersionLength bytes.
    int cell_width = 0;       // Pixels, from ESC [ 6 ; h ; w t.
    int cell_height = 0;
    int area_width = 0;  // Pixels of the text area, from ESC [ 4 ; h ; w t.
    int area_height = 0;
    CursorState cursor = CursorState::Unknown;  // From the DECRQM reply.
    int sixel_width = 0;  // The largest sixel image: XTSMGRAPHICS's larger answer.
    int sixel_height = 0;
};

// Sorts every byte fed to it into reply bytes (the replies and reports
// above) and key bytes (keys typed), in order, across any split of the input. A byte that may still
// turn out to be either is pending until the following bytes decide. State
// is bounded whatever the input: a reply's stored text is cut at a fixed
// length, and an endless string reply is consumed without growing.
class ReplyParser {
  public:
    static constexpr size_t MaxVersionLength = 64;
    static constexpr size_t MaxKeptKeys = 4096;

    void Feed(std::string_view bytes);
    void Feed(char byte);

    const TerminalAnswers& Answers() const { return answers_; }
    // The device attributes reply came: no answer follows.
    bool Complete() const { return answers_.attributes; }
    bool InSequence() const { return pending_ > 0; }  // Bytes wait for the rest of a sequence.

    uint64_t ReplyBytes() const { return reply_bytes_; }
    uint64_t KeyBytes() const { return key_bytes_; }
    uint64_t PendingBytes() const { return pending_; }
    // The key bytes decided since the last call, in order; past MaxKeptKeys
    // of them, the rest are counted but not kept.
    std::string TakeKeys() { return std::exchange(keys_, std::string()); }

  private:
    enum class State {
        Ground,
        Escape,        // After ESC.
        Csi,           // After ESC [.
        DcsStart,      // After ESC P: ">|" makes it the version reply.
        DcsBar,        // After ESC P >.
        ApcStart,      // After ESC _: "G" makes it a graphics reply.
        String,        // Inside a DCS, APC or OSC string, up to ESC \ (or BEL).
        StringEscape,  // ESC inside one.
    };
    enum class StringKind {
        Version,   // ESC P > | ... ST
        Graphics,  // ESC _ G ... ST
        Other,     // Any other DCS or APC string, dropped.
        Osc,       // ESC ] ... BEL or ST, dropped.
    };

    static constexpr size_t MaxParameters = 32;
    static constexpr size_t MaxCsiLength = 128;
    static constexpr size_t MaxStringKept = 64;
    static constexpr int MaxParameterValue = 1'000'000;
    // A sequence that can still turn out to be keys is never longer.
    static constexpr size_t MaxPendingKept = MaxCsiLength + 2;

    void Mismatch(unsigned char byte);
    void EndAsReply();
    void EndAsKeys();
    void Csi(unsigned char byte);
    void FinishCsi(unsigned char final_byte);
    void FinishString();
    void BeginString(StringKind);
    void BeginOtherString(unsigned char byte);
    bool MayBeKeys() const;
    void StringByte(unsigned char byte);
    void KeepKeys(std::string_view bytes);

    State state_ = State::Ground;
    TerminalAnswers answers_;
    uint64_t reply_bytes_ = 0, key_bytes_ = 0, pending_ = 0;
    // The pending bytes themselves, as far as they can become keys.
    char pending_text_[MaxPendingKept] = {};
    size_t pending_length_ = 0;
    std::string keys_;

    // The CSI sequence being read.
    char marker_ = 0;        // The private marker (? > = <) after ESC [, or 0.
    char intermediate_ = 0;  // The byte between the parameters and the final one, or 0.
    int parameters_[MaxParameters] = {};
    size_t parameter_count_ = 0;

    // The DCS or APC string being read, cut at MaxStringKept bytes.
    StringKind string_kind_ = StringKind::Version;
    char kept_[MaxStringKept] = {};
    size_t kept_length_ = 0;
};
