#pragma once
// Spoolbank: a buffer of cells in POSIX shared memory. A cell is a block of
// bytes with a signed size; a negative size stands for a block of -size
// bytes that replaces an earlier one (the reader's business).
//
// Buffer "/Spoolbank.<uid>.<pid>" of the sending process: a SpoolHeader,
// then the cells in order, each an int32 size as sent, a uint32 byte count
// and the bytes, padded to 4.
#include <cstdint>

#if defined(SPOOLBANK_BUILD)
#define SPOOLBANK_API __attribute__((visibility("default")))
#else
#define SPOOLBANK_API
#endif

struct SpoolHeader {
    uint32_t magic;  // 'SPLB'
    uint32_t cells;
    uint64_t used;   // bytes of cells after the header
    uint64_t capacity;
};

inline constexpr uint32_t kSpoolMagic = 0x424C5053u;

extern "C" {
// Copies |size| bytes of data into the buffer as one cell; false when it
// does not fit or the buffer cannot be made.
SPOOLBANK_API bool DBSetCellToSharedMem(void* data, long size);
// Empties the buffer.
SPOOLBANK_API void DBClearDataBuf();
}
