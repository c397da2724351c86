#pragma once
// FILETIME: 100-ns ticks since 1601-01-01 UTC, as files store it.
#include <chrono>
#include <cstdint>

namespace dlv {

inline constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL; // 1970-01-01 in FILETIME ticks

using FileTime = int64_t;

inline FileTime ToFileTime(std::chrono::system_clock::time_point tp) {
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count() / 100;
    return kFileTimeUnixEpoch + ticks;
}

inline std::chrono::system_clock::time_point FromFileTime(FileTime ft) {
    auto ns = std::chrono::nanoseconds((ft - kFileTimeUnixEpoch) * 100);
    return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(ns));
}

inline FileTime FileTimeNow() { return ToFileTime(std::chrono::system_clock::now()); }

// The two 32-bit halves in which records keep a FILETIME without 8-byte alignment.
struct FileTimeHalves {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};
static_assert(sizeof(FileTimeHalves) == 8 && alignof(FileTimeHalves) == 4);

inline FileTime Join(FileTimeHalves h) { return int64_t((uint64_t(h.dwHighDateTime) << 32) | h.dwLowDateTime); }
inline FileTimeHalves Split(FileTime ft) { return {uint32_t(uint64_t(ft)), uint32_t(uint64_t(ft) >> 32)}; }

} // namespace dlv
