#pragma once
// The side windows of an acquisition as the engine feeds and asks them: the
// equipment-test and long-record readouts, the jitter window, the camera,
// the tape plane, the borehole panel and the GPS window's log. The window
// implements what it has open; the defaults stand for a closed window.
// Calls come from the worker (or from a command on the window's thread) and
// must not block: a window copies what it needs and posts it on.
#include "RadarDev.h"
#include "SpoolbankLink.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace dlv {

struct CImage;

// The borehole panel as the engine sees it: the device reads the panel's
// counters with each trace answer while it is open.
class IAcqBorehole : public IBorehole {
public:
    bool ActiveWindow() const override { return true; }
    bool DirectionUp() const override { return false; }
    // One borehole (rotation and depth 1) or two (the two depths).
    virtual bool OneHole() const { return true; }
    virtual int DepthMax() const { return 100; } // cm
    virtual int ZeroRotation() const { return 0; }
    virtual int Zero1() const { return 0; }
    virtual int Zero2() const { return 0; }
    // The three counters of the last trace answer, for the readouts; asked:
    // the trace's request went out no earlier than this.
    virtual void Counters(int /*rotation*/, int /*depth1*/, int /*depth2*/,
                          std::chrono::steady_clock::time_point /*asked*/) {}
    // The panel's motor command (0 stop, +-1 one step, +-2 continuous; the
    // panel's poller sets 0 when the probe stalls) and its continuous flags.
    virtual int MotorCommand() const { return 0; }
    virtual void SetMotor(int /*command*/, bool /*continuous*/) {}
    // The start position (mm) a stopped recording's header takes from the panel's counters.
    virtual int64_t HeaderStart() const { return 0; }
};

class IAcqFeeds {
public:
    virtual ~IAcqFeeds() = default;
    // Equipment-test window collecting traces.
    virtual bool MetrologyCollecting() { return false; }
    virtual void MetrologyTrace(const float * /*trace*/, int /*n*/) {}
    // Long-record readout window open, fed and not busy.
    virtual bool LongRecordReady() { return false; }
    virtual void LongRecordTrace(const float * /*trace*/, int /*n*/) {}
    // Jitter window collecting; its reference sample, negative for none.
    virtual bool JitterCollecting() { return false; }
    virtual int JitterReference() { return -1; }
    virtual void JitterSample(float /*maximum*/, float /*reference*/, int /*index*/) {}
    virtual void JitterTrace(const float * /*trace*/, int /*n*/) {}
    // Tape plane open: the newest point, the two cable lengths and the base, mm.
    virtual bool TapeOpen() { return false; }
    virtual void TapePoint(double /*x*/, double /*y*/, double /*cable1*/, double /*cable2*/, double /*base*/) {}
    // The plane's drawing, kept with a saved tape survey.
    virtual bool TapeDrawing(CImage & /*picture*/) { return false; }
    // Camera panel open; with automatic frames on, the interval: negative
    // every -interval traces, else every interval metres.
    virtual bool CameraOpen() { return false; }
    virtual bool CameraAutoFrames(int * /*interval*/) { return false; }
    // The panel's own marking switch: off, a frame marks its trace.
    virtual bool CameraMarking() { return true; }
    virtual bool GrabFrame(CImage & /*frame*/) { return false; }
    // GPS window open: its log while recording, and the position for marks
    // (degrees, hemisphere letters).
    virtual bool GpsOpen() { return false; }
    virtual void GpsOpenLog(const std::string & /*path*/) {}
    virtual void GpsStopLog() {}
    // Closes the log and renames it to name with the log's extension.
    virtual void GpsMoveLog(const std::string & /*name*/) {}
    virtual bool GpsPosition(double & /*lat*/, char & /*ns*/, double & /*lon*/, char & /*ew*/) { return false; }
    // The borehole panel, null while closed.
    virtual IAcqBorehole *Borehole() { return nullptr; }
    // The junction-detector window: its log begun in the recording folder
    // with each recording file, held (no more lines) when a recording stops,
    // and moved beside the profile written (its path + "Uln.txt").
    virtual void UnLineStartLog(const std::string & /*folder*/) {}
    virtual void UnLineHoldLog() {}
    virtual void UnLineFinishLog(const std::string & /*profile*/) {}
    // While the window is open: its second- and third-harmonic levels (dB),
    // which samples 0 and 1 of each stored trace carry.
    virtual bool UnLineLevels(float & /*db2*/, float & /*db3*/) { return false; }
};

// The form library's trace entry (samples, count, sweep range): 0 stops
// the feeding, -30 also unloads the library.
using FormTraceFn = int (*)(float *, int, int);

// What the side feeds keep between steps.
struct AcqSideState {
    IAcqFeeds none;
    IAcqFeeds *feeds = &none;
    // Tape plane (sensor types 6 to 8), mm.
    double tapeX = 0, tapeY = 0, tapeX0 = 0, tapeY0 = 0, tapeOffset = 0, tapePath = 0;
    int tapeR1Zero = 0, tapeR2Zero = 0;
    int lastR1 = 0, lastR2 = 0; // the cable counts of the last trace
    bool tapeMoved = false;     // the tape point moved since the window last showed the counts
    int tapeBase = 1000;
    // Form library.
    FormTraceFn form = nullptr;
    std::function<void()> formUnload;
    std::atomic<bool> formOn{false};
    // A rotation run of the borehole panel: begun, and its rotation count then.
    bool boreholeStarted = false;
    int boreholeRotation0 = 0;
    // Trace index or distance of the next automatic camera frame.
    int nextVideoAt = 0;
    // "/DataOut": recordings go to the data-buffering library.
    bool dataOut = false;
    CSpoolbankLink spool;
    // The path of the last continuous file begun, for the GPS log's name.
    std::string lastRecording;
};

} // namespace dlv
