// A private X server for tests, and the few X client requests the window tests
// make against it.
//
// Xvfb picks a free display number itself (-displayfd), so tests never depend
// on a fixed one and run side by side. X client requests go through the
// libX11 that SDL2 brings, loaded at run time, so the tests link no X library.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// Whether `name` is an executable found on PATH.
bool HaveProgram(std::string_view name);

class Xvfb {
  public:
    // Starts `Xvfb -displayfd FD -screen 0 WIDTHxHEIGHTx24 -nolisten tcp` and
    // waits until it serves; nullptr (with the reason) when it does not.
    static std::unique_ptr<Xvfb> Start(int width, int height, std::string* error);
    ~Xvfb();  // Stops the server, if it still runs, and waits for it.
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& Name() const { return name_; }  // ":N", for DISPLAY.
    void Kill();  // Ends the server at once, as a crash would (SIGKILL), and waits.

  private:
    Xvfb(pid_t pid, std::string name) : pid_(pid), name_(std::move(name)) {}
    pid_t pid_;
    std::string name_;
};

// Runs an X client program (`argv[0]` on PATH) against `display`: its standard
// output, or nullopt when it fails or still runs after `timeout` (then killed).
std::optional<std::string> RunXClient(const std::string& display,
                                      const std::vector<std::string>& argv,
                                      std::chrono::milliseconds timeout);

// What a window shows, read back from the server (XGetImage). Plain bytes:
// Xlib's names (Display among them) clash with the device's, so this header
// stays free of both.
struct WindowPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // Red, green, blue for each pixel, row by row.
};
std::optional<WindowPicture> CaptureWindow(const std::string& display, unsigned long window,
                                           std::string* error);

// Asks the window to close as a window manager does for its close button: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW.
bool RequestClose(const std::string& display, unsigned long window, std::string* error);

}  // namespace support
