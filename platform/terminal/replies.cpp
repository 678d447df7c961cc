// The reply parser. Replies come in 7-bit form only (ESC [, ESC P, ESC _,
// ESC \): a C1 byte in the input is a key byte, as it is in UTF-8 text.
//
// A sequence that starts like a reply but is no report (an arrow key is
// ESC [ A, Alt+x is ESC x) is keys, all of its bytes.

#include "platform/terminal/replies.h"

#include <algorithm>

namespace {

constexpr unsigned char Escape = 0x1b;
constexpr unsigned char Bell = 0x07;

}  // namespace

void ReplyParser::Feed(std::string_view bytes)
{
    for (const char byte : bytes) Feed(byte);
}

void ReplyParser::Feed(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    ++pending_;
    if (pending_length_ < MaxPendingKept) pending_text_[pending_length_++] = c;
    switch (state_) {
        case State::Ground:
            if (byte == Escape)
                state_ = State::Escape;
            else
                EndAsKeys();
            return;
        case State::Escape:
            if (byte == '[') {
                state_ = State::Csi;
                marker_ = 0;
                intermediate_ = 0;
                parameter_count_ = 1;
                parameters_[0] = 0;
            } else if (byte == 'P') {
                state_ = State::DcsStart;
            } else if (byte == '_') {
                state_ = State::ApcStart;
            } else if (byte == ']') {
                BeginString(StringKind::Osc);
            } else {
                Mismatch(byte);
            }
            return;
        case State::Csi:
            Csi(byte);
            return;
        case State::DcsStart:
            if (byte == '>')
                state_ = State::DcsBar;
            else
                BeginOtherString(byte);
            return;
        case State::DcsBar:
        case State::ApcStart: {
            const bool dcs = state_ == State::DcsBar;
            if (byte == (dcs ? '|' : 'G'))
                BeginString(dcs ? StringKind::Version : StringKind::Graphics);
            else
                BeginOtherString(byte);
            return;
        }
        case State::String:
            StringByte(byte);
            return;
        case State::StringEscape:
            if (byte == '\\') {
                FinishString();
                EndAsReply();
                return;
            }
            if (MayBeKeys()) {
                // Not a string after all: keys (Alt+P and text, say), up to the ESC.
                key_bytes_ += pending_ - 2;
                KeepKeys(std::string_view(pending_text_, pending_length_ - 2));
            } else {
                // A string that ended without its terminator: what came
                // before the ESC was a reply, though not one to believe.
                reply_bytes_ += pending_ - 2;
            }
            // The ESC starts anew.
            pending_ = 1;
            pending_text_[0] = static_cast<char>(Escape);
            pending_length_ = 1;
            state_ = State::Escape;
            Feed(c);
            return;
    }
}

// A string not of ours may be keys that began like one, as long as every
// byte of it is still kept; a longer one is a report, however it ends.
bool ReplyParser::MayBeKeys() const
{
    return (string_kind_ == StringKind::Other || string_kind_ == StringKind::Osc) &&
           pending_ <= MaxPendingKept;
}

void ReplyParser::BeginString(StringKind kind)
{
    string_kind_ = kind;
    kept_length_ = 0;
    state_ = State::String;
}

// A DCS or APC string not of ours, `byte` its first.
void ReplyParser::BeginOtherString(unsigned char byte)
{
    BeginString(StringKind::Other);
    StringByte(byte);
}

// A byte inside a string. The terminal's strings are text: a control byte
// in one that is not ours shows it was keys.
void ReplyParser::StringByte(unsigned char byte)
{
    if (byte == Escape) {
        state_ = State::StringEscape;
        return;
    }
    const bool ours = string_kind_ == StringKind::Version || string_kind_ == StringKind::Graphics;
    if (!ours && byte == Bell && string_kind_ == StringKind::Osc) {
        EndAsReply();
        return;
    }
    if (!ours && byte < 0x20) {
        if (MayBeKeys())
            EndAsKeys();
        else
            EndAsReply();
        return;
    }
    if (kept_length_ < MaxStringKept) kept_[kept_length_++] = static_cast<char>(byte);
}

// The byte just counted does not continue the sequence, so the sequence was
// keys. An ESC begins a new one; any other byte is a key with them.
void ReplyParser::Mismatch(unsigned char byte)
{
    if (byte != Escape) {
        EndAsKeys();
        return;
    }
    key_bytes_ += pending_ - 1;
    KeepKeys(std::string_view(pending_text_, pending_length_ - 1));
    pending_ = 1;
    pending_text_[0] = static_cast<char>(Escape);
    pending_length_ = 1;
    state_ = State::Escape;
}

void ReplyParser::EndAsReply()
{
    reply_bytes_ += pending_;
    pending_ = 0;
    pending_length_ = 0;
    state_ = State::Ground;
}

void ReplyParser::EndAsKeys()
{
    key_bytes_ += pending_;
    KeepKeys(std::string_view(pending_text_, pending_length_));
    pending_ = 0;
    pending_length_ = 0;
    state_ = State::Ground;
}

void ReplyParser::KeepKeys(std::string_view bytes)
{
    keys_.append(bytes.substr(0, MaxKeptKeys - std::min(MaxKeptKeys, keys_.size())));
}

void ReplyParser::Csi(unsigned char byte)
{
    if (pending_ > MaxCsiLength) {
        EndAsKeys();
        return;
    }
    if (intermediate_ != 0 && !(byte >= 0x40 && byte <= 0x7e)) {
        Mismatch(byte);  // Only the final byte may follow an intermediate one.
    } else if (byte >= '0' && byte <= '9') {
        int& value = parameters_[parameter_count_ - 1];
        value = value >= MaxParameterValue ? MaxParameterValue : value * 10 + (byte - '0');
    } else if (byte == ';') {
        if (parameter_count_ == MaxParameters) {
            EndAsKeys();
            return;
        }
        parameters_[parameter_count_++] = 0;
    } else if (byte >= '<' && byte <= '?' && pending_ == 3) {
        marker_ = static_cast<char>(byte);
    } else if (byte >= 0x20 && byte <= 0x2f) {
        intermediate_ = static_cast<char>(byte);
    } else if (byte >= 0x40 && byte <= 0x7e) {
        FinishCsi(byte);
    } else {
        Mismatch(byte);
    }
}

// The reports a terminal sends, asked for or not; the answers are taken
// from those that come before the device attributes.
void ReplyParser::FinishCsi(unsigned char final_byte)
{
    const bool answering = !answers_.attributes;
    const size_t count = parameter_count_;
    const int* p = parameters_;
    if (final_byte == 'y' && intermediate_ == '$' && (marker_ == '?' || marker_ == 0)) {
        // DECRQM's answer: mode ; state.
        if (answering && marker_ == '?' && count == 2 && p[0] == 25) {
            answers_.cursor = p[1] == 1 || p[1] == 3   ? CursorState::Shown
                              : p[1] == 2 || p[1] == 4 ? CursorState::Hidden
                                                       : CursorState::Unknown;
        }
        EndAsReply();
        return;
    }
    if (intermediate_ != 0) {
        EndAsKeys();
        return;
    }
    if (final_byte == 'c' && (marker_ == '?' || marker_ == '>')) {
        // Device attributes: the first number is the terminal's class, the
        // attributes follow. The secondary ones (>) say nothing used here.
        if (answering && marker_ == '?') {
            answers_.attributes = true;
            for (size_t i = 1; i < count; ++i) {
                if (p[i] == 4) answers_.sixel = true;
            }
        }
        EndAsReply();
        return;
    }
    // XTSMGRAPHICS: item ; status ; values. Only the sixel geometry is used.
    if (final_byte == 'S' && marker_ == '?' && count >= 2) {
        if (answering && p[0] == 2 && p[1] == 0 && count == 4) {
            answers_.sixel_width = std::max(answers_.sixel_width, p[2]);
            answers_.sixel_height = std::max(answers_.sixel_height, p[3]);
        }
        EndAsReply();
        return;
    }
    // Window reports (cell and text area in pixels, the grid, the position).
    if (final_byte == 't' && marker_ == 0 && p[0] >= 1 && p[0] <= 11) {
        if (answering && count == 3 && (p[0] == 4 || p[0] == 6)) {
            int& height = p[0] == 6 ? answers_.cell_height : answers_.area_height;
            int& width = p[0] == 6 ? answers_.cell_width : answers_.area_width;
            height = p[1];
            width = p[2];
        }
        EndAsReply();
        return;
    }
    // The cursor's position (also DECXCPR's, with ?), a status report, the
    // keyboard protocol's flags.
    const bool position = final_byte == 'R' && (marker_ == 0 ? count == 2 : marker_ == '?');
    const bool status = final_byte == 'n' && (marker_ == 0 || marker_ == '?');
    const bool keyboard_flags = final_byte == 'u' && marker_ == '?';
    if (position || status || keyboard_flags) {
        EndAsReply();
        return;
    }
    EndAsKeys();
}

void ReplyParser::FinishString()
{
    const std::string_view text(kept_, kept_length_);
    if (answers_.attributes) return;  // Too late to be an answer.
    if (string_kind_ == StringKind::Version) {
        answers_.version = std::string(text.substr(0, MaxVersionLength));
        return;
    }
    if (string_kind_ != StringKind::Graphics) return;
    // iTerm2 3.5 answers the query with a bare OK, without its keys.
    if (text == "OK") {
        answers_.kitty = true;
        return;
    }
    // "i=31;OK": the keys of our query, then the terminal's message.
    const size_t semicolon = text.find(';');
    if (semicolon == std::string_view::npos) return;
    std::string_view keys = text.substr(0, semicolon);
    bool ours = false;
    while (!keys.empty()) {
        const size_t comma = keys.find(',');
        if (keys.substr(0, comma) == "i=31") ours = true;
        keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    }
    if (ours && text.substr(semicolon + 1) == "OK") answers_.kitty = true;
}
