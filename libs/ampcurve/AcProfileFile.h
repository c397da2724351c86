#pragma once
// AcProfileFile: the gain profile file (".ac") of the gain-profile window,
// also kept beside a profile as "<profile without extension>.1.ac".
// Little-endian, no header, version or count: a signed 8-bit mode (0 a
// straight gain, 1 a user curve), a signed 32-bit gain in dB, then to the end
// of the file pairs of 64-bit floats, each a gain as a fraction (0..1) of
// 140 dB and a relative depth (0..1) of the trace.
//
// Plain C++: the profile model reads it here, and the gain-profile library
// reads the same bytes through the same code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

struct AcGainPoint {
    double gain = 0;  // fraction of 140 dB
    double depth = 0; // fraction of the trace
};

struct AcProfileFile {
    // How many of the 5 head bytes the file had (mode, then gain); the
    // fields keep 0 where bytes were missing.
    int headBytes = 0;
    int8_t mode = 0;
    int32_t linearGainDb = 0;
    // The pairs in file order. A pair cut short at the end of the file is
    // the last point, with 0 in what was missing, and lastPointPartial says so.
    std::vector<AcGainPoint> points;
    bool lastPointPartial = false;

    bool HasMode() const { return headBytes >= 1; }
    bool HasGain() const { return headBytes >= 5; }
    // The whole pairs.
    size_t WholePoints() const { return points.size() - (lastPointPartial ? 1 : 0); }

    // Reads path; false (and the object cleared) when it cannot be opened.
    // At most maxPoints pairs are taken.
    bool Read(const std::string& path, size_t maxPoints = SIZE_MAX);

    // Whether what was read is a profile the gain window can take over: the
    // whole head, only whole pairs, mode 0 or 1, a linear gain of 0..140 dB,
    // at least two points and finite coordinates of 0..1.
    bool Usable() const;

    // The bytes of mode, gain and points, as the file holds them.
    std::string Bytes() const;
    // Writes Bytes() to a temporary file and renames it over path, so an old
    // file stays whole when the write fails.
    bool Write(const std::string& path) const;
};

} // namespace dlv
