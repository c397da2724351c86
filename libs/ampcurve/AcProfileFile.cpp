#include "AcProfileFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace dlv {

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

} // namespace dlv
