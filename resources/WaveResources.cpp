#include "WaveResources.h"

namespace dlv {

namespace {

struct Entry {
    unsigned id;
    const uint8_t *bytes;
    size_t size;
};

// Generated from sounds/*.wav: one array and one Entry row per file.
#include "AllWaves.inc"

} // namespace

WaveResource FindWaveResource(unsigned id) {
    for (const Entry &e : kWaves)
        if (e.id == id)
            return {e.bytes, e.size};
    return {};
}

} // namespace dlv
