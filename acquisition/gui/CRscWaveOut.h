#pragma once
// One of the program's WAVE resources made ready to play on the sound
// output: the data chunk of the RIFF file, played in the format the caller
// gives. A sound that cannot be loaded stays closed and plays nothing.
#include "SystemSound.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dlv {

class CRscWaveOut {
public:
    CRscWaveOut() = default;
    virtual ~CRscWaveOut() = default;
    CRscWaveOut(const CRscWaveOut &) = delete;
    CRscWaveOut &operator=(const CRscWaveOut &) = delete;

    // False at once when already open, and when the resource is missing or no whole WAVE file.
    bool Open(unsigned resource, int samplesPerSec, int channels, int bitsPerSample);
    bool IsOpen() const { return m_bOpen; }
    // Plays without waiting; a play while the sound still sounds is dropped by the output.
    void Play();

    // The data chunk of a RIFF "WAVE" file; false when it has none, or the file ends short.
    static bool LoadWave(const uint8_t *bytes, size_t size, std::vector<uint8_t> &data);

private:
    bool m_bOpen = false;
    PcmSound m_sound;
};

} // namespace dlv
