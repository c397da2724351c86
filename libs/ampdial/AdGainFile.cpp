/*
 * Converts a list of gain factors to and from the bytes of a gain file. Counts and floats are
 * copied in the machine's own byte order, which matches the little-endian format on a
 * little-endian machine.
 */
#include "AdGainFile.h"

#include "FileUtil.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace dlv {

bool AdGainFile::Read(const std::string& path) {
    factors.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 4)
        return false;
    int32_t n = 0;
    std::memcpy(&n, bytes.data(), 4);
    // Three factors need exactly 4 + 3 * 4 = 16 bytes. The sign test comes first, since a negative
    // n would turn into a huge size_t.
    if (n <= 0 || bytes.size() - 4 != size_t(n) * 4)
        return false;
    std::vector<float> f(static_cast<size_t>(n));
    std::memcpy(f.data(), bytes.data() + 4, f.size() * 4);
    for (float v : f)
        if (!std::isfinite(v) || v < 0 || v > 30000)
            return false;
    // Filled through f, so a bad factor halfway leaves no partial list.
    factors = std::move(f);
    return true;
}

std::string AdGainFile::Bytes() const {
    const int32_t n = int32_t(factors.size());
    std::string out(4 + factors.size() * 4, '\0');
    std::memcpy(out.data(), &n, 4);
    if (n > 0)
        std::memcpy(out.data() + 4, factors.data(), factors.size() * 4);
    return out;
}

bool AdGainFile::Write(const std::string& path) const { return WriteFileAtomically(path, Bytes()); }

} // namespace dlv
