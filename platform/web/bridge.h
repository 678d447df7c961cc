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
//   show(rgba, w, h)   shows the graphics screen: w x h pixels, 4 bytes each,
//                      row by row (the bytes are only valid during the call)
//   hide()             back to the text screen
// Standard output and standard error go to the module's own `stdout` and
// `stderr` byte callbacks, which the host passes too.
#pragma once

#include <cstdint>

namespace web {

bool InputTyped();
int NextInputByte();                // Waits for it; -1 at the end of input.
bool InputWaiting(int timeout_ms);  // Waits up to `timeout_ms`; never takes the byte.
void ShowPicture(const uint8_t* rgba, int width, int height);
void HidePicture();

}  // namespace web
