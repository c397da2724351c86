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
    // Threads of the profile file reader and writer; 0 chooses them by the
    // processor rule (ParallelTeam.h). Tests and benchmarks set it.
    std::atomic<int> fileThreads{0};

    static AppOptions& Instance();
};

} // namespace dlv
