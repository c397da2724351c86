#include "CRscWaveOut.h"

#include "WaveResources.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace dlv {

namespace {

uint32_t Le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The chunk of that id among the chunks of [at, end); its body's offset and size.
bool FindChunk(const uint8_t *bytes, size_t at, size_t end, const char *id, size_t &body, size_t &size) {
    while (at < end && end - at >= 8) {
        const uint32_t n = Le32(bytes + at + 4);
        if (n > end - at - 8)
            return false; // a chunk that runs past its parent
        if (std::memcmp(bytes + at, id, 4) == 0) {
            body = at + 8;
            size = n;
            return true;
        }
        at += 8 + size_t(n) + (n & 1); // bodies are padded to even lengths
    }
    return false;
}

} // namespace

bool CRscWaveOut::LoadWave(const uint8_t *bytes, size_t size, std::vector<uint8_t> &data) {
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    const size_t end = std::min(size, size_t(Le32(bytes + 4)) + 8);
    size_t body = 0, n = 0;
    // The format chunk must be there; the format used is the caller's.
    if (!FindChunk(bytes, 12, end, "fmt ", body, n) || !FindChunk(bytes, 12, end, "data", body, n))
        return false;
    data.assign(bytes + body, bytes + body + n);
    return true;
}

bool CRscWaveOut::Open(unsigned resource, int samplesPerSec, int channels, int bitsPerSample) {
    if (m_bOpen)
        return false;
    const WaveResource r = FindWaveResource(resource);
    auto samples = std::make_shared<std::vector<uint8_t>>();
    if (!LoadWave(r.bytes, r.size, *samples) || samples->empty())
        return false;
    m_sound.id = resource;
    m_sound.rate = samplesPerSec;
    m_sound.channels = channels;
    m_sound.bits = bitsPerSample;
    m_sound.samples = std::move(samples);
    m_bOpen = true;
    return true;
}

void CRscWaveOut::Play() {
    if (m_bOpen)
        PlayPcmSound(m_sound);
}

} // namespace dlv
