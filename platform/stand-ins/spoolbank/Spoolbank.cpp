/*
 * Appends cells to a shared memory buffer that is made on first use and then kept mapped for the
 * life of the process. Both entry points take g_lock, get the header from Buffer() and change its
 * counters, which say where the next cell goes. Clearing resets the counters and leaves the old
 * bytes in place.
 */
#include "Spoolbank.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr uint64_t kCapacity = uint64_t(256) << 20; // sparse until written

std::mutex g_lock;
SpoolHeader* g_buffer = nullptr;

// Call with g_lock held, since g_buffer is tested and set here without a lock of its own. A
// failure leaves it null, so the next call tries again.
SpoolHeader* Buffer() {
    if (g_buffer)
        return g_buffer;
    char name[64];
    std::snprintf(name, sizeof name, "/Spoolbank.%u.%d", unsigned(getuid()), int(getpid()));
    const int fd = shm_open(name, O_CREAT | O_RDWR, 0600);
    if (fd < 0)
        return nullptr;
    const size_t bytes = sizeof(SpoolHeader) + kCapacity;
    if (ftruncate(fd, off_t(bytes)) != 0) {
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor.
    close(fd);
    if (p == MAP_FAILED)
        return nullptr;
    g_buffer = static_cast<SpoolHeader*>(p);
    // New shared memory reads as zeros, so the magic differs and the counters are set up.
    if (g_buffer->magic != kSpoolMagic) {
        g_buffer->magic = kSpoolMagic;
        g_buffer->cells = 0;
        g_buffer->used = 0;
    }
    g_buffer->capacity = kCapacity;
    return g_buffer;
}

} // namespace

extern "C" bool DBSetCellToSharedMem(void* data, long size) {
    std::lock_guard<std::mutex> guard(g_lock);
    SpoolHeader* h = Buffer();
    const uint64_t n = uint64_t(size < 0 ? -size : size);
    if (!h || !data || n > UINT32_MAX)
        return false;
    // Eight bytes of size and count, then the data rounded up to 4: 5 bytes of data need 8 + 8 =
    // 16.
    const uint64_t need = 8 + ((n + 3) & ~uint64_t(3));
    if (h->used + need > h->capacity)
        return false;
    uint8_t* at = reinterpret_cast<uint8_t*>(h + 1) + h->used;
    const int32_t stored = int32_t(size);
    const uint32_t count = uint32_t(n);
    std::memcpy(at, &stored, 4);
    std::memcpy(at + 4, &count, 4);
    std::memcpy(at + 8, data, n);
    h->used += need;
    ++h->cells;
    return true;
}

extern "C" void DBClearDataBuf() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (SpoolHeader* h = Buffer()) {
        h->cells = 0;
        h->used = 0;
    }
}
