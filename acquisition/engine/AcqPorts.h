#pragma once
// What the acquisition engine needs from the world around it: a clock, and
// somewhere to tell what happened. The acquisition window implements these;
// tests implement them with a fake clock and a recorder. Notifications come
// from the worker thread and must not block it: a window posts them on.
#include "FileAsk.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace dlv {

class IAcqClock {
public:
    virtual ~IAcqClock() = default;
    // Milliseconds on a monotonic scale that starts above 0.
    virtual int64_t NowMs() = 0;
    virtual void SleepMs(int ms) = 0;
};

// What a metal detector reported since the alert thread last looked: the
// worker adds each detecting trace, the alert thread takes them once a period.
struct AlertCounters {
    std::atomic<uint32_t> levelSum{0};
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> kind{0}; // class of the latest detecting trace (0 none, 1, 2 or 3)
    void Add(uint32_t cls, uint32_t level) {
        kind = cls;
        levelSum += level;
        ++count;
    }
};

class SteadyAcqClock : public IAcqClock {
public:
    int64_t NowMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
    }
    void SleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

class IAcqEvents {
public:
    virtual ~IAcqEvents() = default;
    // The radar failed an exchange: the whole error word (code and stage).
    virtual void DeviceError(int /*errorWord*/) {}
    // A trace went through processing; traceNumber counts them, stored is
    // the store index of the live profile (-1 before the first).
    virtual void TraceDone(int /*traceNumber*/, int /*stored*/) {}
    // The window title (antenna names, "Поиск устройства").
    virtual void Title(const std::string & /*text*/) {}
    // A system sound by alias ("WindowsLogon", "RingIn", ...), only with sounds on.
    virtual void Sound(const char * /*alias*/) {}
    // Recording was switched on or off, by a command or by the engine itself
    // (profile full).
    virtual void RecordingChanged(bool /*on*/) {}
    // A message for the operator; shown once per cause.
    virtual void Message(const std::string & /*text*/) {}
    // The same in a box of that caption (a file that cannot be made).
    virtual void Error(const std::string &text, const std::string & /*caption*/) { Message(text); }
    // The automatic shift moved the receive window of the current channel
    // (fine and coarse shift); stopped: it found the direct wave and is off.
    virtual void ShiftsChanged(int /*fine*/, int /*coarse*/, bool /*stopped*/) {}
    // The start spin takes the next file's start (its own units).
    virtual void StartPositionChanged(int /*start*/) {}
    // The line to the radar went away (text says which and why), once per
    // loss; a recording in progress has been stopped and its file finished.
    virtual void LinkLost(const std::string & /*text*/) {}
    // The radar answers again and has been programmed anew.
    virtual void LinkRestored() {}
    // The radar's traces hold another sample count than was asked: the
    // engine took the radar's count.
    virtual void SamplesChanged(int /*asked*/, int /*served*/) {}
    // A parameter set is in force: the live profile was made anew for it.
    virtual void ParameterSetLoaded() {}
    // The fetch modes changed in the step itself (a command the radar refused).
    virtual void DeviceModesChanged(int /*modes*/) {}
    // A profile file was written (the ordinary save or a finished continuous file).
    virtual void Saved(const std::string & /*path*/) {}
    // The antenna unit of block (1-based) of count is being identified; the
    // unit of block answered with name; the identification is over.
    virtual void DetectingBlock(int /*block*/, int /*count*/) {}
    virtual void DetectedName(int /*block*/, const std::string & /*name*/) {}
    virtual void DetectionEnded() {}
    // The detection window is open and goes on: a block that does not
    // answer its selection is asked again. Any thread.
    virtual bool DetectionGoesOn() { return false; }
    // The control unit reports fewer blocks than were set: the count was cut to them.
    virtual void BlocksCut(int /*count*/) {}
    // A borehole antenna is on the line and the borehole panel is not open.
    virtual void BoreholeAntenna() {}
    // The folder cannot be written to (reason): another one, empty to give up.
    // Asked only from the window's own commands.
    virtual std::string AskFolder(const std::string & /*folder*/, const std::string & /*reason*/) { return {}; }
    // The operator confirms or changes the name of the profile about to be
    // written (ask.folder and ask.proposal hold the built name): the chosen
    // path, empty to cancel. Without a window the built name stands.
    virtual std::string AskProfileName(const FileAsk &ask) {
        return ask.folder.empty() ? ask.proposal : ask.folder + "/" + ask.proposal;
    }
    // A file of the chosen name is there already.
    enum class Existing { Overwrite, NextNumber, Cancel };
    // Without a window the number moves on to a free name.
    virtual Existing AskOverwrite(const std::string & /*path*/) { return Existing::NextNumber; }
};

} // namespace dlv
