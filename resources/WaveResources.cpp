#include "WaveResources.h"

namespace dlv {

namespace {

struct WaveEntry {
    unsigned id;
    const uint8_t *bytes;
    size_t size;
};

// Generated from sounds/*.wav: one array and one WaveEntry row per file.
#include "AllWaves.inc"

} // namespace

WaveResource FindWaveResource(unsigned id) {
    for (const WaveEntry &e : kWaves)
        if (e.id == id)
            return {e.bytes, e.size};
    return {};
}

} // namespace dlv
