#include "platform/graph/framebuffer.h"

#include <sys/mman.h>

#include <new>

namespace {

uint8_t* MapZeroed(size_t size)
{
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (bytes == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(bytes);
}

}  // namespace

PixelStore::PixelStore(size_t size) : bytes_(MapZeroed(size)), size_(size) {}

PixelStore::PixelStore(const PixelStore& other) : PixelStore(other.size_)
{
    std::memcpy(bytes_, other.bytes_, size_);
}

PixelStore& PixelStore::operator=(const PixelStore& other)
{
    if (this != &other) *this = PixelStore(other);
    return *this;
}

PixelStore::~PixelStore()
{
    if (bytes_) munmap(bytes_, size_);
}
