// A terminal in memory for the probe and the key wait: it answers the
// questions written to it as its table says, lets later input arrive one
// piece per wait, and keeps what it was sent and what it was given back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/terminal/probe.h"

namespace support {

class FakeTerminal final : public TerminalLink {
  public:
    // The reply to each question, given when a write holds the question;
    // replies come in the order of their questions in the write.
    std::vector<std::pair<std::string, std::string>> answers;
    std::string input;              // Readable now.
    std::deque<std::string> later;  // Each arrives at a wait once `input` is read.
    bool gone = false;              // Hung up once `input` and `later` are read.

    std::string written;     // Everything written, in order.
    std::string given_back;  // Keys put back, in order.
    size_t reads = 0;        // Bytes read from it.

    void Write(std::string_view bytes) override
    {
        written += bytes;
        std::vector<std::pair<size_t, const std::string*>> found;
        for (const auto& [question, reply] : answers) {
            const size_t at = bytes.find(question);
            if (at != std::string_view::npos) found.emplace_back(at, &reply);
        }
        std::sort(found.begin(), found.end());
        for (const auto& [at, reply] : found) input += *reply;
    }

    Ready Wait(int) override
    {
        if (input.empty() && !later.empty()) {
            input = std::move(later.front());
            later.pop_front();
        }
        if (!input.empty()) return Ready::Input;
        return gone ? Ready::Gone : Ready::Timeout;
    }

    size_t Waiting() override { return input.size(); }

    size_t Read(char* buffer, size_t size) override
    {
        const size_t got = std::min(size, input.size());
        std::copy_n(input.data(), got, buffer);
        input.erase(0, got);
        reads += got;
        return got;
    }

    void GiveBack(std::string_view keys) override { given_back += keys; }
};

}  // namespace support
