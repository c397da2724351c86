// What the per-trace step hands to the side windows and what they give
// back: the tape plane's position, the borehole counters, the equipment
// test, long-record and jitter windows, the form library, camera frames
// and the GPS window's log and mark texts.
#include "AcqEngine.h"

#include "ImageCodec.h"
#include "StrFormat.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>

namespace dlv {

namespace fs = std::filesystem;
using namespace scanpar;

namespace {

// Depth of a borehole counter in mm, and of the rotation counter.
constexpr double kDepthPerCount = 144 * 0.002898550724637681;
constexpr double kRotationPerCount = 3500 * 0.0011363636363636363;

} // namespace

// Sensor types 6 and 7 measure two cable lengths from drums a base apart;
// the antenna is where the two lengths meet. Type 8 gives the point itself.
// The position is the path walked on the plane. Under m_csData.
void CAcqEngine::TapePosition() {
    AcqSideState &s = m_Side;
    const double k = m_dDistPerCount;
    const int r1 = m_radar.m_nSensorReading[0], r2 = m_radar.m_nSensorReading[1];
    s.lastR1 = r1;
    s.lastR2 = r2;
    const double b = s.tapeBase;
    double dx = (r1 - s.tapeR1Zero) * k, dy = (r2 - s.tapeR2Zero) * k;
    if (m_nSensorType == 6) {
        dx += s.tapeOffset;
        dy += s.tapeOffset;
    }
    double x = s.tapeX0 + dx, y = s.tapeY0;
    if (std::fabs(dy) > 10 && std::fabs(dx) + std::fabs(dy) >= b) {
        const double o = (dx * dx + b * b - dy * dy) * 0.5 / b;
        y = std::sqrt(std::fabs(dx * dx + dy * dy - o * o - (b - o) * (b - o)) * 0.5) + s.tapeY0;
        x = o + s.tapeX0;
    }
    if (m_nSensorType == 8) {
        x = r1;
        y = r2;
    }
    if (x != s.tapeX || y != s.tapeY)
        s.tapeMoved = true;
    s.tapePath += std::hypot(x - s.tapeX, y - s.tapeY);
    s.tapeX = x;
    s.tapeY = y;
    m_nPosition = int(s.tapePath);
    if (s.feeds->TapeOpen())
        s.feeds->TapePoint(x, y, dx, dy, b);
}

void CAcqEngine::TapeZeroCable(int cable) {
    std::lock_guard<std::mutex> lk(m_csData);
    if (cable == 1)
        m_Side.tapeR1Zero = m_Side.lastR1;
    else
        m_Side.tapeR2Zero = m_Side.lastR2;
}

void CAcqEngine::TapeClear() {
    std::lock_guard<std::mutex> lk(m_csData);
    AcqSideState &s = m_Side;
    s.tapeX0 -= s.tapeX;
    s.tapeY0 -= s.tapeY;
    s.tapeX = s.tapeY = s.tapePath = 0;
}

// Before the data lock: the panel shows the counters of the answer, and its
// mode decides what one count is; an answer read in rotation mode keeps that
// mode's count though the operator switched to depth mode since.
void CAcqEngine::BoreholeFeed() {
    IAcqBorehole *b = m_Side.feeds->Borehole();
    if (!b) {
        // The panel gone: the wheel's own length per count again, unless the
        // settings gave it another meanwhile.
        std::lock_guard<std::mutex> lk(m_csData);
        if (m_bPanelScale && m_dDistPerCount == m_dPanelPerCount)
            m_dDistPerCount = m_dSurveyPerCount;
        m_bPanelScale = false;
        return;
    }
    b->Counters(m_radar.m_nBorehole[0], m_radar.m_nBorehole[1], m_radar.m_nBorehole[2], m_tTraceAsked);
    const double k = b->RotationOn() || m_radar.BoreholeRotation() ? 3.977272727272727 : 0.41739130434782606;
    std::lock_guard<std::mutex> lk(m_csData);
    if (!m_bPanelScale || m_dDistPerCount != m_dPanelPerCount)
        m_dSurveyPerCount = m_dDistPerCount;
    m_dDistPerCount = m_dPanelPerCount = k;
    m_bPanelScale = true;
}

// After a trace was stored: the depth of the next one, and the end of the
// run at the panel's maximum depth. Under m_csData.
void CAcqEngine::BoreholeStore() {
    IAcqBorehole *b = m_Side.feeds->Borehole();
    if (!b || m_nStoredTrace < 0 || m_nStoredTrace >= m_ScanPar[kNRel])
        return;
    F4TraceHeader &h = m_Profile.m_pTraceHeaders[size_t(m_nStoredTrace)];
    const int rotation = m_radar.m_nBorehole[0], depth1 = m_radar.m_nBorehole[1], depth2 = m_radar.m_nBorehole[2];
    if (b->RotationOn()) {
        // One motor step per stored trace, back again past 900 counts; a
        // whole turn ends the run.
        const int moved = std::abs(rotation - m_Side.boreholeRotation0);
        if (m_ScanPar[kScanMode] != kDistanceMode) {
            int16_t c1 = 0, c2 = 0, c3 = 0;
            m_radar.ReadCounters(uint8_t(int8_t(moved >= 900 ? -1 : 1)), &c1, &c2, &c3, nullptr);
        }
        h.nY = int((depth1 - b->Zero1()) * kDepthPerCount);
        if (moved >= 873)
            StopRecordingLocked();
        return;
    }
    h.nY = b->OneHole() ? int((rotation - b->ZeroRotation()) * kRotationPerCount)
                        : int((depth2 - b->Zero2()) * kDepthPerCount);
    // A trace read in rotation mode has its position from depth 1: it says
    // nothing of this run's depth.
    if (m_nPosition > 10 * b->DepthMax() && !m_radar.BoreholeRotation())
        StopRecordingLocked();
}

// Before the first trace of a rotation run: the motor turns the probe until
// the panel finds it stalled, then a fresh trace is taken and its counters
// are the run's origin. Under m_csData (then the exchange lock).
void CAcqEngine::BoreholeStart() {
    IAcqBorehole *b = m_Side.feeds->Borehole();
    if (!b || !b->RotationOn() || m_nStoredTrace != 0 || m_Side.boreholeStarted)
        return;
    m_Side.boreholeStarted = true;
    int16_t depth1 = 0, rotation = 0, depth2 = 0;
    b->SetMotor(-2, true);
    m_radar.ReadCounters(uint8_t(int8_t(-2)), &depth1, &rotation, &depth2, nullptr);
    for (int i = 0; i < 500 && std::abs(b->MotorCommand()) > 1 && !m_bStopPipe; ++i) {
        if (i < 250)
            m_clock.SleepMs(50);
        int index = 0, err = 0;
        m_radar.GetAntennaType(&index, &err);
    }
    b->SetMotor(0, false);
    m_radar.ReadCounters(0, &depth1, &rotation, &depth2, nullptr);
    for (int i = 0, err = 0; i < 3 && !m_bStopPipe; ++i)
        if (m_radar.ReceiveTracesK9(m_bCommand6 ? 6 : 9, &err, b))
            break;
    m_Side.boreholeRotation0 = m_radar.m_nBorehole[0];
    m_radar.m_nStartPosition = m_radar.m_nPosition;
    m_radar.m_nDistance = 0;
    // The fresh trace's position, as the step gives it.
    ComputePosition();
    RebasePosition();
    m_nPrevStorePos = m_nNextStorePos = m_nLastStorePos = m_nPosition;
}

// A distance step forward of a rotation run turns the probe one step; a
// whole turn ends the run (true). Under m_csData.
bool CAcqEngine::BoreholeForward() {
    IAcqBorehole *b = m_Side.feeds->Borehole();
    if (!b || !b->RotationOn())
        return false;
    int16_t c1 = 0, c2 = 0, c3 = 0;
    m_radar.ReadCounters(1, &c1, &c2, &c3, nullptr);
    if (std::abs(m_radar.m_nBorehole[0] - m_Side.boreholeRotation0) < 873)
        return false;
    StopRecordingLocked();
    return true;
}

// Under m_csData, on the processed trace.
void CAcqEngine::MeasureFeeds(const float *trace, int n) {
    IAcqFeeds &f = *m_Side.feeds;
    if (f.MetrologyCollecting())
        f.MetrologyTrace(trace, n);
    if (f.LongRecordReady())
        f.LongRecordTrace(trace, n);
}

void CAcqEngine::SetFormFeed(FormTraceFn entry, std::function<void()> unload) {
    std::lock_guard<std::mutex> lk(m_csData);
    m_Side.form = entry;
    m_Side.formUnload = std::move(unload);
    m_Side.formOn = entry != nullptr;
}

// After storing: the jitter window takes each complete stack, the form
// library every trace (under the data lock, as its entry may be replaced).
void CAcqEngine::FeedsAfterStore() {
    const int n = m_ScanPar[kNSample];
    float *tr = m_radar.m_fTrace;
    IAcqFeeds &f = *m_Side.feeds;
    bool complete = false;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        complete = m_nSoftStackCount >= m_nSoftStack;
    }
    if (n > 0 && complete && f.JitterCollecting()) {
        int at = 0;
        for (int i = 1; i < n; ++i)
            if (tr[i] > tr[at])
                at = i;
        const int ref = f.JitterReference();
        f.JitterSample(tr[at], ref >= 0 && ref < n ? tr[ref] : tr[at], at);
        f.JitterTrace(tr, n);
    }
    if (!m_Side.formOn)
        return;
    std::function<void()> unload;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        if (!m_Side.form)
            return;
        const int r = m_Side.form(tr + 1, n, SweepRange());
        if (r == 0) {
            m_Side.formOn = false;
        } else if (r == -30) {
            m_Side.formOn = false;
            m_Side.form = nullptr;
            unload = std::move(m_Side.formUnload);
            m_Side.formUnload = nullptr;
        }
    }
    if (unload)
        unload();
}

// Automatic frames while recording: every so many traces or metres.
// Under m_csData, before the trace is stored.
void CAcqEngine::CameraStep() {
    int v = 0;
    if (!m_Side.feeds->CameraAutoFrames(&v))
        return;
    if (v < 0) {
        if (m_nStoredTrace >= m_Side.nextVideoAt) {
            AttachVideoFrameLocked(nullptr);
            m_Side.nextVideoAt = m_nStoredTrace - v;
        }
    } else if (m_nPosition >= m_Side.nextVideoAt) {
        AttachVideoFrameLocked(nullptr);
        m_Side.nextVideoAt = m_nPosition + v * 1000;
    }
}

bool CAcqEngine::AttachVideoFrame(const CImage *frame) {
    std::lock_guard<std::mutex> lk(m_csData);
    return AttachVideoFrameLocked(frame);
}

bool CAcqEngine::AttachVideoFrameLocked(const CImage *frame) {
    IAcqFeeds &f = *m_Side.feeds;
    if (!f.CameraOpen() && !f.TapeOpen())
        return false;
    if (!m_bRecording && m_bContStor)
        return false;
    CImage grabbed;
    if (!frame) {
        if (!f.GrabFrame(grabbed))
            return false;
        frame = &grabbed;
    }
    // A continuous file takes the frame with the trace it writes next, so
    // that the picture's id goes out in that trace's header.
    int trace = m_bRecording ? (m_bContFileOpen ? m_nStoredTrace : m_nStoredTrace - 1) : m_nRecordedTraces - 1;
    trace = std::clamp(trace, 0, std::max(0, int(m_Profile.m_pTraceHeaders.size()) - 1));
    if (m_Profile.m_pTraceHeaders.empty())
        return false;
    const uint32_t id = m_Profile.AddPicture(frame, trace);
    if (id == 0)
        return false;
    // Not recording, the screen's newest trace carries the picture: a save
    // or a close hands the ring over with it.
    F4TraceHeader *ring = m_bRecording ? nullptr : m_History.Header(0);
    if (ring)
        ring->nPictureId = id;
    if (f.CameraOpen() && !f.CameraMarking()) {
        m_Profile.m_pTraceHeaders[size_t(trace)].nMarkId = 1;
        if (ring)
            ring->nMarkId = 1;
    }
    return true;
}

// A mark with the GPS window open: its own record with the time and place.
bool CAcqEngine::GpsMark(F4TraceHeader &h) {
    IAcqFeeds &f = *m_Side.feeds;
    if (!f.GpsOpen())
        return false;
    double lat = 0, lon = 0;
    char ns = 'N', ew = 'E';
    f.GpsPosition(lat, ns, lon, ew);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    const uint32_t id = uint32_t(m_Profile.m_pMarks.size()) + 2;
    h.nMarkId = id;
    m_Profile.SetMark(id, StrFormat("%02d:%02d:%02d %8.6f %c %8.6f %c", tm.tm_hour, tm.tm_min, tm.tm_sec, lat, ns, lon, ew),
                      0x37FF);
    return true;
}

namespace {

// A tape survey is kept running the way x grows, its y counted from the
// first trace (the first trace's y goes into the start coordinate). True
// when the profile changed.
bool SettleTapeProfile(CF4Profile &p) {
    const int traces = std::min(p.m_header.nTraces, int(p.m_pTraceHeaders.size()));
    if (traces < 1)
        return false;
    std::vector<F4TraceHeader> &th = p.m_pTraceHeaders;
    bool changed = false;
    if (th[size_t(traces - 1)].nX < th[0].nX)
        changed = p.Reverse();
    const int y0 = th[0].nY;
    if (y0 == 0)
        return changed;
    p.m_header.llStartCoordinate += y0;
    for (int i = 0; i < traces; ++i)
        th[size_t(i)].nY -= y0;
    return true;
}

} // namespace

void CAcqEngine::TapeSettle() { SettleTapeProfile(m_Profile); }

// With the tape panel open its drawing goes with the newest trace.
bool CAcqEngine::TapeDrawingTo(CF4Profile &p, int trace) {
    if (m_nSensorType < 6 || m_nSensorType > 8 || !m_Side.feeds->TapeOpen() || trace < 0)
        return false;
    CImage drawing;
    return m_Side.feeds->TapeDrawing(drawing) && p.AddPicture(&drawing, trace) != 0;
}

// A finished continuous file of a tape survey, settled the same way; it is
// written anew through a temporary, so a failure leaves it as recorded.
bool CAcqEngine::TapeSettleFile(const std::string &path) {
    if (m_nSensorType < 6 || m_nSensorType > 8 || !m_Side.feeds->TapeOpen())
        return true;
    CF4Profile p(false);
    if (!p.LoadFile(path))
        return false;
    const bool drawn = TapeDrawingTo(p, p.m_header.nTraces - 1);
    return !(SettleTapeProfile(p) || drawn) || p.SaveFile(path);
}

bool CAcqEngine::LoadSpoolbank() {
    if (m_Side.dataOut && !m_Side.spool.Loaded())
        m_Side.spool.Load();
    return m_Side.spool.Loaded();
}

void CAcqEngine::FeedsRecordingStarted() {
    IAcqFeeds &f = *m_Side.feeds;
    m_Side.boreholeStarted = false;
    // A continuous recording begins the log with each of its files.
    if (!m_bContStor)
        f.UnLineStartLog(m_strFolder);
    if (f.GpsOpen())
        f.GpsOpenLog((fs::path(m_strFolder) / "$GPS$.gps").string());
    int v = 0;
    m_Side.nextVideoAt = f.CameraAutoFrames(&v) && v < 0 ? -v : m_nPosition;
}

void CAcqEngine::FeedsRecordingStopped() {
    IAcqFeeds &f = *m_Side.feeds;
    f.UnLineHoldLog();
    if (!f.GpsOpen())
        return;
    f.GpsStopLog();
    if (m_bContStor && !m_Side.lastRecording.empty()) {
        fs::path p(m_Side.lastRecording);
        p.replace_extension();
        f.GpsMoveLog(p.string() + StrFormat("-%4.4d", m_nFileNumber));
    }
}

} // namespace dlv
