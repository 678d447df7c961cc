#include "platform/runtime/clear_sequence.h"

#include <dlfcn.h>
#include <unistd.h>

#include <memory>
#include <optional>

#include "platform/runtime/result.h"

// terminfo, last: it defines macros with common names. Its header gives the
// functions' types only; the library itself is loaded below.
#include <curses.h>
#include <term.h>

namespace {

// What a terminal whose entry is not installed here gets: it is still almost
// surely an ANSI one.
constexpr std::string_view AnsiClear = "\x1b[H\x1b[2J";

#ifdef SINKOS_TERMINFO_LIBRARY
constexpr const char* TerminfoLibrary = SINKOS_TERMINFO_LIBRARY;

// Kept in memory when the handle closes (RTLD_NODELETE): terminfo keeps
// state of its own between calls that would be lost with its pages.
void* Open(const char* library)
{
    return dlopen(library, RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
}
#else
// A static program has no loader for a shared library, and one loaded anyway
// would bring a C library of its own: it takes every terminal for an ANSI
// one.
constexpr const char* TerminfoLibrary = "";

void* Open(const char*)
{
    return nullptr;
}
#endif

// libtinfo, loaded when a terminal's screen is to be cleared rather than
// linked: most runs (a PNG for a script, a window, input from a pipe) never
// clear one, and linked, the loader mapped and relocated it at every start,
// a tenth of a headless run's time.
class Terminfo {
  public:
    static Result<Terminfo> Load(const char* library)
    {
        Handle handle(Open(library));
        if (!handle) return Failure{"terminfo does not load"};
        Terminfo terminfo(std::move(handle));
        if (!terminfo.Find(terminfo.setupterm_, "setupterm") ||
            !terminfo.Find(terminfo.tigetstr_, "tigetstr") ||
            !terminfo.Find(terminfo.set_curterm_, "set_curterm") ||
            !terminfo.Find(terminfo.del_curterm_, "del_curterm"))
            return Failure{"terminfo lacks its functions"};
        return terminfo;
    }

    // The entry's "clear", padding and all; nullopt when there is no entry.
    std::optional<std::string> Clear(const std::string& term) const
    {
        int error = 0;
        // With an error pointer setupterm reports a missing entry instead of
        // printing and exiting.
        if (setupterm_(term.c_str(), STDOUT_FILENO, &error) != OK) return std::nullopt;
        const char* capability = tigetstr_("clear");
        std::string sequence;
        if (capability && capability != reinterpret_cast<char*>(-1)) sequence = capability;
        // Each setupterm reads a new entry: this one is done with.
        del_curterm_(set_curterm_(nullptr));
        return sequence;
    }

  private:
    struct Close {
        void operator()(void* handle) const { dlclose(handle); }
    };
    using Handle = std::unique_ptr<void, Close>;

    explicit Terminfo(Handle handle) : handle_(std::move(handle)) {}

    template <typename Function>
    bool Find(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(dlsym(handle_.get(), name));
        return function != nullptr;
    }

    Handle handle_;
    decltype(&setupterm) setupterm_ = nullptr;
    decltype(&tigetstr) tigetstr_ = nullptr;
    decltype(&set_curterm) set_curterm_ = nullptr;
    decltype(&del_curterm) del_curterm_ = nullptr;
};

// The capability without its padding ("$<50>", "$<2*/>"): delays for
// hardware terminals, which tputs sends as NUL bytes and no terminal emulator
// needs.
std::string WithoutPadding(std::string_view capability)
{
    std::string bytes;
    for (size_t i = 0; i < capability.size(); ++i) {
        if (capability.substr(i, 2) == "$<") {
            const size_t end = capability.find('>', i);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        bytes += capability[i];
    }
    return bytes;
}

}  // namespace

std::string LookUpClearSequence(std::string_view term, const char* library)
{
    if (term.empty() || term == "dumb") return {};
    const Result<Terminfo> terminfo = Terminfo::Load(library);
    if (!terminfo) return std::string(AnsiClear);
    const std::optional<std::string> sequence = terminfo->Clear(std::string(term));
    if (!sequence) return std::string(AnsiClear);
    return WithoutPadding(*sequence);
}

std::string LookUpClearSequence(std::string_view term)
{
    return LookUpClearSequence(term, TerminfoLibrary);
}
