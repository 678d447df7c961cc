// The standard streams as the program finds them, made safe to use at
// start-up, and the snapshot's own standard output.
#pragma once

// At start-up, before anything else is opened: sets the picture's output
// aside (PictureOutputFd), then gives every closed standard stream /dev/null,
// so that no file the program opens later (the wake pipe, a driver file) is
// taken for the console.
void SetStandardStreams();

// With SINKOS_SNAPSHOT=- standard output carries the picture alone. The first
// call sets it aside for the snapshot and puts the terminal (/dev/tty), or
// /dev/null when there is none, in its place for everything else the program
// writes: the prompt, the reply's echo, reports. The descriptor that holds it,
// or -1 when SINKOS_SNAPSHOT is not "-".
int PictureOutputFd();
