/*
 * Saves and loads the table of mean surface amplitudes with its time step, and turns one amplitude
 * and its table entry into a velocity. Writing and reading spell out the little-endian byte order
 * themselves, so the file does not depend on the host's. A missing or short file leaves the
 * caller's table and step untouched.
 */
#include "AsphaltCalibration.h"

#include "FileUtil.h"
#include "Paths.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace dlv {

namespace {

constexpr size_t kTableBytes = kAsphaltCalibrationSize * 4;

void PutLE(std::string& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

uint64_t GetLE(const unsigned char* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

} // namespace

// An entry of 1000 and an amplitude of 500 give r = 0.5 and 0.5 * 30 / 1.5 = 10 cm/ns.
bool CalibratedVelocity(double amplitude, float entry, double* velocity)
{
    // Written as a negation so that a NaN entry is turned away too.
    if (!(entry > 0))
        return false;
    const double r = amplitude / entry;
    if (!std::isfinite(r) || 1 + r == 0)
        return false;
    *velocity = (1 - r) * 30 / (r + 1);
    return std::isfinite(*velocity);
}

std::string AsphaltCalibrationPath()
{
    return JoinPath(UserDataDir(), "Delvora32.cal");
}

bool WriteAsphaltCalibration(const std::string& path, const std::vector<float>& table, double step,
                             std::string* error)
{
    std::string out;
    out.reserve(kTableBytes + 8);
    for (int i = 0; i < kAsphaltCalibrationSize; ++i) {
        // A shorter table is padded with zeros, meaning no data, and a longer one is cut, so the
        // step always lands at the same offset.
        const float f = i < int(table.size()) ? table[size_t(i)] : 0.0f;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        PutLE(out, u, 4);
    }
    uint64_t u;
    std::memcpy(&u, &step, 8);
    PutLE(out, u, 8);
    // Cleared so that a failure which sets no code reports EIO and not a stale error.
    errno = 0;
    if (WriteFileAtomically(path, out))
        return true;
    if (error)
        *error = ErrnoText(errno ? errno : EIO);
    return false;
}

bool ReadAsphaltCalibration(const std::string& path, std::vector<float>& table, double& step, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = ErrnoText(errno ? errno : ENOENT);
        return false;
    }
    std::string bytes(kTableBytes + 8, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // Bytes beyond the expected length are not looked at.
    if (size_t(in.gcount()) != bytes.size()) {
        if (error)
            *error = "the file is shorter than a calibration table";
        return false;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    table.assign(kAsphaltCalibrationSize, 0.0f);
    for (int i = 0; i < kAsphaltCalibrationSize; ++i) {
        const auto u = uint32_t(GetLE(p + 4 * i, 4));
        std::memcpy(&table[size_t(i)], &u, 4);
    }
    const uint64_t u = GetLE(p + kTableBytes, 8);
    std::memcpy(&step, &u, 8);
    return true;
}

} // namespace dlv
