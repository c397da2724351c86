/*
 * Reads, checks and writes an amplitude curve: a head of 5 bytes (mode, then a 4-byte gain),
 * followed by 16-byte points of gain and depth. Read accepts short files and records how far it
 * got; Usable then decides whether the values may be applied, so call it after Read.
 */
#include "AcProfileFile.h"

#include "FileUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace dlv {

// Resets the object first, so nothing survives from an earlier file. False means only that the
// file could not be opened.
bool AcProfileFile::Read(const std::string& path, size_t maxPoints) {
    *this = AcProfileFile{};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    uint8_t head[5] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    headBytes = int(in.gcount());
    if (headBytes >= 1)
        mode = int8_t(head[0]);
    if (headBytes >= 5)
        std::memcpy(&linearGainDb, head + 1, 4);
    if (headBytes < 5)
        return true;
    uint8_t pair[16];
    while (points.size() < maxPoints) {
        // Zeroed so that a cut-off last point has zeros in its missing bytes.
        std::memset(pair, 0, sizeof pair);
        in.read(reinterpret_cast<char*>(pair), sizeof pair);
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        AcGainPoint p;
        std::memcpy(&p.gain, pair, 8);
        std::memcpy(&p.depth, pair + 8, 8);
        points.push_back(p);
        if (got < std::streamsize(sizeof pair)) {
            lastPointPartial = true;
            break;
        }
    }
    return true;
}

bool AcProfileFile::Usable() const {
    if (headBytes < 5 || lastPointPartial || (mode != 0 && mode != 1))
        return false;
    if (linearGainDb < 0 || linearGainDb > 140 || points.size() < 2)
        return false;
    for (const AcGainPoint& p : points)
        if (!std::isfinite(p.gain) || !std::isfinite(p.depth) || p.gain < 0 || p.gain > 1 || p.depth < 0 ||
            p.depth > 1)
            return false;
    return true;
}

// Point k starts at byte 5 + 16 * k; two points make 37 bytes.
std::string AcProfileFile::Bytes() const {
    std::string out(5 + 16 * points.size(), '\0');
    out[0] = char(mode);
    std::memcpy(out.data() + 1, &linearGainDb, 4);
    for (size_t k = 0; k < points.size(); ++k) {
        std::memcpy(out.data() + 5 + 16 * k, &points[k].gain, 8);
        std::memcpy(out.data() + 13 + 16 * k, &points[k].depth, 8);
    }
    return out;
}

bool AcProfileFile::Write(const std::string& path) const { return WriteFileAtomically(path, Bytes()); }

} // namespace dlv
