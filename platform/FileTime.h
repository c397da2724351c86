#pragma once
// FILETIME: 100-ns ticks since 1601-01-01 UTC, as files store it.
#include <chrono>
#include <cstdint>
#include <ctime>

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

// A FILETIME as a calendar date and time, UTC or local.
struct CivilTime {
    int year, month, day, hour, minute, second, ms;
};

inline CivilTime ToCivil(FileTime ft, bool local) {
    const int64_t since = ft - kFileTimeUnixEpoch;
    int64_t secs = since / 10000000;
    int64_t rest = since % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --secs;
    }
    const std::time_t t = std::time_t(secs);
    std::tm tm{};
    if (local)
        localtime_r(&t, &tm);
    else
        gmtime_r(&t, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(rest / 10000)};
}

} // namespace dlv
