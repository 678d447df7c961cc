// The floor of a headless run: what any program doing the job must do. It
// writes the prompt, reads the reply's line and writes the PNG sinkos made
// for that reply, held in memory (floor_png.h, which compare.sh generates),
// to the file SINKOS_SNAPSHOT names. compare.sh builds it with the compiler,
// release flags and link flags of the sinkos build.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "floor_png.h"  // const unsigned char FloorPng[]; unsigned FloorPngSize.

int main()
{
    const char prompt[] = "zadej rozsahy x :";
    if (write(STDOUT_FILENO, prompt, sizeof prompt - 1) < 0) return 1;
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
    }
    const char* path = std::getenv("SINKOS_SNAPSHOT");
    if (!path) return 1;
    // Over the old contents, then cut to length: the cheapest way to replace
    // a file's bytes (emptying it first frees its blocks).
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 1;
    const bool written = write(fd, FloorPng, FloorPngSize) == static_cast<ssize_t>(FloorPngSize) &&
                         ftruncate(fd, FloorPngSize) == 0;
    return close(fd) == 0 && written ? 0 : 1;
}
