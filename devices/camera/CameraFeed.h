#pragma once
// What the acquisition worker asks of the camera panel, kept apart from the
// panel so that the worker never touches a window: whether the panel is
// open and connected, its automatic frames, its marking switch, and the
// newest frame. The panel writes on its thread; the worker reads. The
// newest frame is replaced and copied out under one lock.
#include "CameraBackend.h"
#include "ImageCodec.h"

#include <mutex>

namespace dlv {

class CCameraFeed {
public:
    // ---- the panel's side ----
    void SetOpen(bool open);
    void SetConnected(bool connected);
    // step: |step| is the interval, negative in traces, positive in metres.
    void SetAutoFrames(bool on, int step);
    // Takes the frame as the newest. It is turned into an image here, on
    // the panel's thread, so that a grab is a copy; a frame that is no
    // picture leaves none.
    void Replace(const CameraFrame &frame);
    // Forgets the newest frame (disconnected).
    void Forget();
    bool HasFrame() const;

    // ---- the worker's side ----
    bool Open() const;
    // Connected with automatic frames on; the interval as SetAutoFrames took it.
    bool AutoFrames(int *interval) const;
    // The panel's marking switch: automatic frames on.
    bool Marking() const;
    // The newest frame as an image; false without one, or when it is not
    // 24-bit or its size does not match its bytes.
    bool Grab(CImage &image) const;
    // The same for a frame of one's own.
    static bool ToImage(const CameraFrame &frame, CImage &image);

private:
    mutable std::mutex m_cs;
    bool m_bOpen = false, m_bConnected = false, m_bAuto = false;
    int m_nStep = 3;
    CImage m_newest;
    CImage m_staged; // the panel's alone: the next newest, made outside the lock
};

} // namespace dlv
