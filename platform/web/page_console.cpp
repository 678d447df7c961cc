// The console's port in a browser: text out on standard output (the page's
// terminal element), the reply in from the page's keys, the page terminal's
// clear sequence, and the key wait, over the page's host (bridge.h).
//
// Typed keys come one byte at a time, so that keys typed after Enter stay in
// the page's queue for the key wait, as they stay in a terminal's input.
// Ctrl+C is the break key. Piped bytes (a test under node) are read as they
// stand, one at a time, and their end ends the key wait as no key can come
// any more.

#include <unistd.h>

#include <cstddef>
#include <string_view>

#include "platform/runtime/console.h"
#include "platform/runtime/io.h"
#include "platform/web/bridge.h"

namespace {

class PageConsole : public ConsolePort {
  public:
    // The page's terminal element draws the program's text and the echo alike.
    Reply StartReply() override
    {
        return web::InputTyped() ? Reply::EditedOnOutput : Reply::AsItStands;
    }
    void EndReply() override {}

    void Write(std::string_view text) override { WriteAll(STDOUT_FILENO, text, WhenFull::Wait); }
    // Piped output holds only the program's own text, as on a terminal.
    std::string_view ClearSequence() override
    {
        return web::InputTyped() ? "\x1b[H\x1b[2J" : std::string_view();
    }

    size_t Read(char* buffer, size_t) override
    {
        const int byte = NextByte();
        if (byte == web::EndOfInput) return 0;
        buffer[0] = static_cast<char>(byte);
        return 1;
    }
    bool GiveBack(size_t, size_t) override { return false; }  // The byte read stays here.

    Key NextKey(int timeout_ms) override
    {
        if (timeout_ms != NoTimeLimit && !web::InputWaiting(timeout_ms)) return {Key::Kind::TimeUp};
        const int byte = web::NextInputByte();
        if (byte == web::EndOfInput) return {Key::Kind::Ended};
        if (byte == web::WidthChanged) return {Key::Kind::Resized};
        return {Key::Kind::Byte, static_cast<char>(byte)};
    }
    void Echo(std::string_view echo) override { Write(echo); }
    int Columns() override { return web::TerminalColumns(); }
    int BreakKey() const override { return 0x03; }  // Ctrl+C, as the page's terminal sends it.

    // No picture is shown elsewhere in a page, so the suspend key never applies.
    bool KeyWaiting(int timeout_ms, SuspendKey) override { return web::InputWaiting(timeout_ms); }

  private:
    // A byte or the end of input: a width change means nothing to bytes read as they stand.
    static int NextByte()
    {
        for (;;) {
            const int byte = web::NextInputByte();
            if (byte != web::WidthChanged) return byte;
        }
    }
};

}  // namespace

ConsolePort& PlatformConsolePort()
{
    static PageConsole port;
    return port;
}
