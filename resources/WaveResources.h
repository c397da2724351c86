#pragma once
// The program's WAVE resources by numeric id: whole RIFF files from
// sounds/<id>.wav, compiled in.
#include <cstddef>
#include <cstdint>

namespace dlv {

struct WaveResource {
    const uint8_t *bytes = nullptr; // null: no resource of that id
    size_t size = 0;
};

WaveResource FindWaveResource(unsigned id);

} // namespace dlv
