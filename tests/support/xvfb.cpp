/*
 * Runs a private X server as a child process, runs client programs against it, and makes single X
 * requests to read a window's pixels or ask it to close. Xvfb::Start forks the server, learns its
 * display number through a pipe and returns an object whose Name is the display the other
 * functions take. CaptureWindow and RequestClose share the Xlib table that LoadXlib fills once,
 * and each opens a Connection of its own to see whether its requests failed. The error count and
 * Xlib's error handler belong to the whole process, so two Connections must not be alive at once.
 */
#include "tests/support/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

// A deadline already past gives 0, so poll only looks and returns; a negative timeout would make
// it wait for ever.
int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reaps a child so that no zombie stays behind. A signal arriving during the wait only restarts
// it.
void WaitFor(pid_t pid)
{
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Called in a forked child before exec, so that what the new program prints does not mix with the
// test runner's output.
void QuietOutput()
{
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
}

// The Xlib functions the tests call, from the libX11 already on the machine.
struct Xlib {
    // decltype only takes the type of each function, which leaves no reference for the linker to
    // resolve.
    decltype(&XOpenDisplay) open_display;
    decltype(&XCloseDisplay) close_display;
    decltype(&XGetWindowAttributes) get_window_attributes;
    decltype(&XGetImage) get_image;
    decltype(&XInternAtom) intern_atom;
    decltype(&XSendEvent) send_event;
    decltype(&XSync) sync;
    decltype(&XSetErrorHandler) set_error_handler;
};

const Xlib* LoadXlib(std::string* error)
{
    // The static is filled on the first call and kept, a failure included: later calls do not try
    // again but still set the error. The library is never closed, so the pointers stay valid.
    static const std::optional<Xlib> xlib = []() -> std::optional<Xlib> {
        void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!library) return std::nullopt;
        const auto find = [library](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            // One missing function refuses the whole table, so callers need not check single
            // entries.
            return function != nullptr;
        };
        Xlib x{};
        if (!find(x.open_display, "XOpenDisplay") || !find(x.close_display, "XCloseDisplay") ||
            !find(x.get_window_attributes, "XGetWindowAttributes") ||
            !find(x.get_image, "XGetImage") || !find(x.intern_atom, "XInternAtom") ||
            !find(x.send_event, "XSendEvent") || !find(x.sync, "XSync") ||
            !find(x.set_error_handler, "XSetErrorHandler"))
            return std::nullopt;
        return x;
    }();
    if (!xlib) *error = "libX11.so.6 cannot be loaded";
    return xlib ? &*xlib : nullptr;
}

// Xlib's default error handler ends the process: a window that vanished
// between two requests must fail the test, not end the test runner.
int RequestErrors = 0;
int CountError(Display*, XErrorEvent*)
{
    ++RequestErrors;
    return 0;
}

// One connection for one request, with errors counted instead of fatal.
class Connection {
  public:
    Connection(const Xlib& xlib, const std::string& display) : xlib_(xlib)
    {
        // A failed open leaves display_ null; callers must check Get() before they make a request
        // or call Failed().
        display_ = xlib_.open_display(display.c_str());
        previous_ = xlib_.set_error_handler(CountError);
        RequestErrors = 0;
    }
    ~Connection()
    {
        // Closing still waits for outstanding errors, so it comes before the old handler is put
        // back; the other way round a late error could end the process.
        if (display_) xlib_.close_display(display_);
        xlib_.set_error_handler(previous_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* Get() const { return display_; }
    bool Failed() const
    {
        // Xlib queues requests and errors come back later. The sync waits until the server has
        // handled them all, so the count is complete for this connection up to here.
        xlib_.sync(display_, False);
        return RequestErrors != 0;
    }

  private:
    const Xlib& xlib_;
    Display* display_ = nullptr;
    XErrorHandler previous_ = nullptr;
};

// One 8-bit channel out of a TrueColor pixel.
uint8_t Channel(unsigned long pixel, unsigned long mask)
{
    // A zero mask has no lowest set bit to find and would make the division below divide by zero.
    if (mask == 0) return 0;
    const int shift = __builtin_ctzl(mask);
    const unsigned long top = mask >> shift;
    // Stretches the channel's own range to 0..255. With mask 0xF800 the shift is 11 and top is 31,
    // so a field of 31 gives 255 and one of 16 gives 131; an 8-bit channel comes out unchanged.
    return static_cast<uint8_t>(((pixel & mask) >> shift) * 255 / top);
}

}  // namespace

bool HaveProgram(std::string_view name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        const std::string candidate = std::string(rest.substr(0, colon)) + "/" + std::string(name);
        if (access(candidate.c_str(), X_OK) == 0) return true;
        // After the last entry there is no colon, and the empty rest ends the loop.
        rest = colon == std::string_view::npos ? "" : rest.substr(colon + 1);
    }
    return false;
}

std::unique_ptr<Xvfb> Xvfb::Start(int width, int height, std::string* error)
{
    if (!HaveProgram("Xvfb")) {
        *error = "Xvfb is not installed";
        return nullptr;
    }
    int ready[2];
    // Close-on-exec keeps both ends out of programs started meanwhile; a stray write end would
    // hide the end of file that tells of a dead server.
    if (pipe2(ready, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return nullptr;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        QuietOutput();
        // A test runner that dies (killed at its time limit) takes its server
        // along instead of leaving it behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the runner died before prctl took effect, no death signal will come, so the child
        // compares its parent with the one noted before the fork.
        if (getppid() != parent) _exit(127);
        // The display number comes back on descriptor 3, open across exec.
        dup2(ready[1], 3);
        // In a group of its own the server does not get signals meant for the runner's group, such
        // as Ctrl-C.
        setpgid(0, 0);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the runner's exit handlers, and the closing
        // pipe tells the parent.
        _exit(127);
    }
    // The parent must drop its write end, or the read below would never see end of file if the
    // server dies.
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        *error = std::string("fork: ") + std::strerror(errno);
        return nullptr;
    }
    std::string number;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    // The number may come in pieces, "1" and then "2\n"; only the newline proves it whole. The
    // deadline covers all the reads together.
    while (number.empty() || number.back() != '\n') {
        pollfd entry{ready[0], POLLIN, 0};
        if (poll(&entry, 1, MillisecondsUntil(deadline)) <= 0) break;
        char buffer[32];
        const ssize_t got = read(ready[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<size_t>(got));
    }
    close(ready[0]);
    if (number.empty() || number.back() != '\n') {
        kill(pid, SIGKILL);
        WaitFor(pid);
        *error = "Xvfb did not start";
        return nullptr;
    }
    number.pop_back();
    // "12\n" has become "12" and gives the display ":12". The constructor is private, so
    // make_unique cannot be used.
    return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Xvfb::~Xvfb()
{
    // After Kill pid_ is -1, and kill(-1, ...) would signal every process the test is allowed to
    // reach.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    WaitFor(pid_);
}

void Xvfb::Kill()
{
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    WaitFor(pid_);
    pid_ = -1;
}

std::optional<std::string> RunXClient(const std::string& display,
                                      const std::vector<std::string>& argv,
                                      std::chrono::milliseconds timeout)
{
    int out[2];
    if (argv.empty() || pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        QuietOutput();
        // Must follow QuietOutput, which has just sent descriptor 1 to /dev/null. Errors of the
        // client stay discarded.
        dup2(out[1], 1);
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> arguments;
        for (const std::string& argument : argv)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return std::nullopt;
    }
    std::string output;
    const Clock::time_point deadline = Clock::now() + timeout;
    bool finished = false;
    for (;;) {
        pollfd entry{out[0], POLLIN, 0};
        if (poll(&entry, 1, MillisecondsUntil(deadline)) <= 0) break;
        char buffer[4096];
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0) {
            finished = true;
            break;
        }
        output.append(buffer, static_cast<size_t>(got));
    }
    close(out[0]);
    // Not finished means that the deadline passed or poll failed; the client is killed so that the
    // wait below can end.
    if (!finished) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A client that could not be executed exits with 127 and so also ends up here.
    if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

std::optional<WindowPicture> CaptureWindow(const std::string& display, unsigned long window,
                                           std::string* error)
{
    const Xlib* xlib = LoadXlib(error);
    if (!xlib) return std::nullopt;
    Connection connection(*xlib, display);
    if (!connection.Get()) {
        *error = "cannot connect to " + display;
        return std::nullopt;
    }
    XWindowAttributes attributes;
    if (!xlib->get_window_attributes(connection.Get(), window, &attributes) ||
        connection.Failed()) {
        *error = "no such window";
        return std::nullopt;
    }
    XImage* image =
        xlib->get_image(connection.Get(), window, 0, 0, static_cast<unsigned>(attributes.width),
                        static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) {
        *error = "XGetImage failed";
        return std::nullopt;
    }
    WindowPicture picture;
    picture.width = image->width;
    picture.height = image->height;
    picture.rgb.reserve(static_cast<size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Goes through the image's own function pointer, as the XGetPixel macro does, so no
            // further Xlib function has to be looked up.
            const unsigned long pixel = image->f.get_pixel(image, x, y);
            for (const unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask})
                picture.rgb.push_back(Channel(pixel, mask));
        }
    }
    // Frees the pixel data along with the image; the picture holds its own copy by now.
    image->f.destroy_image(image);
    return picture;
}

bool RequestClose(const std::string& display, unsigned long window, std::string* error)
{
    const Xlib* xlib = LoadXlib(error);
    if (!xlib) return false;
    Connection connection(*xlib, display);
    if (!connection.Get()) {
        *error = "cannot connect to " + display;
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = xlib->intern_atom(connection.Get(), "WM_PROTOCOLS", False);
    // Format 32 means that the data is read as longs, which is why the atoms go into data.l.
    event.xclient.format = 32;
    event.xclient.data.l[0] =
        static_cast<long>(xlib->intern_atom(connection.Get(), "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // whatever events it selected.
    xlib->send_event(connection.Get(), window, False, NoEventMask, &event);
    // The sync inside Failed also pushes the message out to the server, and an error such as a
    // vanished window is counted before the answer is given.
    if (connection.Failed()) {
        *error = "the client message was refused";
        return false;
    }
    return true;
}

}  // namespace support
