// What the program asks of the page it runs in: the page's keys, its picture
// and its terminal. bridge.cpp is the one file where C++ meets JavaScript.
//
// The page (or a test under node) hands the module a host object,
// `Module.sinkosHost`, when it starts it:
//   typed              true: keys are typed at a terminal element, so the
//                      reply is echoed and edited; false: the bytes are piped
//                      in and read as they stand
//   nextByte()         a promise of the next input byte (0..255), or -1 at
//                      the end of input
//   keyWaiting(ms)     a promise, true once a byte waits or the input has
//                      ended, false when `ms` milliseconds pass first; the
//                      byte stays unread
//   area()             optional: {width, height}, the CSS pixels the picture
//                      may take now; without it the picture is shown 1:1
//   show(rgba, w, h, scale, reduced)
//                      shows the graphics screen: w x h pixels, 4 bytes each,
//                      row by row (the bytes are only valid during the call),
//                      each pixel a whole `scale` of CSS pixels wide; when
//                      even 1:1 does not fit, `reduced` is {rgba, width,
//                      height}, the picture fitted to the area, to show 1:1
//                      instead (null otherwise)
//   hide()             back to the text screen
// Standard output and standard error go to the module's own `stdout` and
// `stderr` byte callbacks, which the host passes too.
#pragma once

#include <cstdint>

namespace web {

bool InputTyped();
int NextInputByte();                // Waits for it; -1 at the end of input.
bool InputWaiting(int timeout_ms);  // Waits up to `timeout_ms`; never takes the byte.
struct PictureArea {
    int width = 0, height = 0;  // 0 x 0: no limit.
    bool operator==(const PictureArea&) const = default;
};
PictureArea CurrentPictureArea();
// `reduced`: the picture fitted to a smaller area, or null with `scale` >= 1.
struct ShownPicture {
    const uint8_t* rgba;
    int width, height;
};
void ShowPicture(ShownPicture full, int scale, const ShownPicture* reduced);
void HidePicture();

}  // namespace web
