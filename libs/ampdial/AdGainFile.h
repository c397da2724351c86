#pragma once
// AdGainFile: a gain setup file (".ad"), little-endian, no header: an int32
// count n, then n float32 factors, sample 0 first.
#include <string>
#include <vector>

namespace dlv {

struct AdGainFile {
    std::vector<float> factors;

    // False (and factors empty) when the file cannot be read, its count is
    // not positive, its size is not exactly that of n factors, or a factor
    // is not a finite number of 0..30000.
    bool Read(const std::string& path);
    std::string Bytes() const;
    // Written beside path and renamed over it: an old file stays whole.
    bool Write(const std::string& path) const;
};

} // namespace dlv
