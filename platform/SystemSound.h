#pragma once
// System sounds by alias ("SystemAsterisk", "WindowsLogon", "RingIn", ...).
// The desktop's sound theme gives a wave file for the alias when it has one;
// otherwise a short tone made in memory stands in, its pitch by alias, so
// the operator still tells the events apart. Playing never waits for the
// sound; callers check the operator's sound switch first. Tests replace the
// sink, so nothing needs a sound card.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dlv {

// A sound of the program's own, as PCM samples in memory (8-bit samples
// unsigned, 16-bit ones signed little-endian).
struct PcmSound {
    unsigned id = 0; // one play of an id at a time: a play while it sounds is dropped
    int rate = 11025, channels = 1, bits = 8;
    std::shared_ptr<const std::vector<uint8_t>> samples;
};

class ISoundSink {
public:
    virtual ~ISoundSink() = default;
    virtual void Play(const std::string &alias) = 0;
    // Sinks that keep no sounds of the program's own leave them out.
    virtual void PlayPcm(const PcmSound &sound) { (void)sound; }
};

// Plays on the current sink (the desktop's while none is set). Any thread:
// the desktop's sink plays on the application's thread.
void PlaySystemSound(const std::string &alias);
// The same for a sound of the program's own; without an audio device nothing sounds.
void PlayPcmSound(const PcmSound &sound);
// Replaces the sink (null: the desktop's again); returns the one before.
ISoundSink *SetSoundSink(ISoundSink *sink);

// The sound theme's name for an alias ("dialog-information", ...; "bell" for unknown ones).
const char *SoundThemeName(const std::string &alias);
// The theme's wave file for an alias, or empty when the theme has none.
std::string FindThemeSound(const std::string &alias);

} // namespace dlv
