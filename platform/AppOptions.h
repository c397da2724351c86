#pragma once
// Process-wide options that the plain C++ code reads and the application
// object sets at start-up (and changes from its commands).
#include <atomic>
#include <cstdint>

namespace dlv {

struct AppOptions {
    // New profiles keep their samples in a temporary file, not in memory.
    std::atomic<bool> dataOnDisk{false};
    // Stamped into a profile each time the model marks it changed.
    std::atomic<uint32_t> writerStamp{0};
    // Code page of the ANSI text fields of files and records.
    std::atomic<int> codePage{1251};
    // New profiles are saved with bzip2 bodies (the application's file stream mode).
    std::atomic<bool> bzip2Mode{false};

    static AppOptions& Instance();
};

} // namespace dlv
