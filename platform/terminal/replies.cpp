// The reply parser. Replies come in 7-bit form only (ESC [, ESC P, ESC _,
// ESC \): a C1 byte in the input is a key byte, as it is in UTF-8 text.
//
// A sequence that starts like a reply but is none of ours (an arrow key is
// ESC [ A, Alt+x is ESC x) is keys, all of its bytes.

#include "platform/terminal/replies.h"

#include <algorithm>

namespace {

constexpr unsigned char Escape = 0x1b;

}  // namespace

void ReplyParser::Feed(std::string_view bytes)
{
    for (const char byte : bytes) Feed(byte);
}

void ReplyParser::Feed(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (Complete()) {
        ++key_bytes_;
        KeepKeys(std::string_view(&c, 1));
        return;
    }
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
                private_marker_ = false;
                intermediate_ = 0;
                parameter_count_ = 1;
                parameters_[0] = 0;
            } else if (byte == 'P') {
                state_ = State::DcsStart;
            } else if (byte == '_') {
                state_ = State::ApcStart;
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
                Mismatch(byte);
            return;
        case State::DcsBar:
        case State::ApcStart:
            if (byte == (state_ == State::DcsBar ? '|' : 'G')) {
                string_kind_ = state_ == State::DcsBar ? StringKind::Version : StringKind::Graphics;
                kept_length_ = 0;
                state_ = State::String;
            } else {
                Mismatch(byte);
            }
            return;
        case State::String:
            if (byte == Escape) {
                state_ = State::StringEscape;
            } else if (kept_length_ < MaxStringKept) {
                kept_[kept_length_++] = static_cast<char>(byte);
            }
            return;
        case State::StringEscape:
            if (byte == '\\') {
                FinishString();
                EndAsReply();
                return;
            }
            // The string ended without its terminator: what came before the
            // ESC was a reply, though not one to believe; the ESC starts anew.
            reply_bytes_ += pending_ - 2;
            pending_ = 1;
            pending_text_[0] = static_cast<char>(Escape);
            pending_length_ = 1;
            state_ = State::Escape;
            Feed(c);
            return;
    }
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
    } else if (byte == '?' && pending_ == 3) {
        private_marker_ = true;
    } else if (byte >= 0x20 && byte <= 0x2f) {
        intermediate_ = static_cast<char>(byte);
    } else if (byte >= 0x40 && byte <= 0x7e) {
        FinishCsi(byte);
    } else {
        Mismatch(byte);
    }
}

void ReplyParser::FinishCsi(unsigned char final_byte)
{
    if (final_byte == 'y' && private_marker_ && intermediate_ == '$' && parameter_count_ == 2 &&
        parameters_[0] == 25) {
        const int state = parameters_[1];
        answers_.cursor = state == 1 || state == 3   ? CursorState::Shown
                          : state == 2 || state == 4 ? CursorState::Hidden
                                                     : CursorState::Unknown;
        EndAsReply();
        return;
    }
    if (intermediate_ != 0) {
        EndAsKeys();
        return;
    }
    if (final_byte == 'c' && private_marker_) {
        answers_.attributes = true;
        // The first number is the terminal's class; the attributes follow.
        for (size_t i = 1; i < parameter_count_; ++i) {
            if (parameters_[i] == 4) answers_.sixel = true;
        }
        EndAsReply();
        return;
    }
    // XTSMGRAPHICS: item ; status ; values. Only the sixel geometry is used.
    if (final_byte == 'S' && private_marker_ && parameter_count_ >= 2) {
        if (parameters_[0] == 2 && parameters_[1] == 0 && parameter_count_ == 4) {
            answers_.sixel_width = std::max(answers_.sixel_width, parameters_[2]);
            answers_.sixel_height = std::max(answers_.sixel_height, parameters_[3]);
        }
        EndAsReply();
        return;
    }
    if (final_byte == 't' && !private_marker_ && parameter_count_ == 3 &&
        (parameters_[0] == 4 || parameters_[0] == 6)) {
        int& height = parameters_[0] == 6 ? answers_.cell_height : answers_.area_height;
        int& width = parameters_[0] == 6 ? answers_.cell_width : answers_.area_width;
        height = parameters_[1];
        width = parameters_[2];
        EndAsReply();
        return;
    }
    EndAsKeys();
}

void ReplyParser::FinishString()
{
    const std::string_view text(kept_, kept_length_);
    if (string_kind_ == StringKind::Version) {
        answers_.version = std::string(text.substr(0, MaxVersionLength));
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
