#pragma once
// System sounds by alias ("SystemAsterisk", "WindowsLogon", "RingIn", ...).
// The desktop's sound theme gives a wave file for the alias when it has one;
// otherwise a short tone made in memory stands in, its pitch by alias, so
// the operator still tells the events apart. Playing never waits for the
// sound; callers check the operator's sound switch first. Tests replace the
// sink, so nothing needs a sound card.
#include <string>

namespace dlv {

class ISoundSink {
public:
    virtual ~ISoundSink() = default;
    virtual void Play(const std::string &alias) = 0;
};

// Plays on the current sink (the desktop's while none is set). Any thread:
// the desktop's sink plays on the application's thread.
void PlaySystemSound(const std::string &alias);
// Replaces the sink (null: the desktop's again); returns the one before.
ISoundSink *SetSoundSink(ISoundSink *sink);

// The sound theme's name for an alias ("dialog-information", ...; "bell" for unknown ones).
const char *SoundThemeName(const std::string &alias);
// The theme's wave file for an alias, or empty when the theme has none.
std::string FindThemeSound(const std::string &alias);

} // namespace dlv
