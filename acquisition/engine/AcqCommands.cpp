// The operator's commands: radar on and off, recording, marks, saving, and
// the engine's opening and closing. They run on the window's thread; what
// they change in the live profile they change under the data lock, and what
// they need from the radar the worker does at its next step.
#include "AcqEngine.h"

#include "StringTable.h"

#include <algorithm>

namespace dlv {

using namespace scanpar;

CAcqEngine::CAcqEngine(CRadarDev &radar, IAcqClock &clock, IAcqEvents &events)
    : m_radar(radar), m_clock(clock), m_events(events) {
    m_ScanPar[kNRel] = kMinNRel;
    m_ScanPar[kNSample] = 511;
    m_ScanPar[kNSum] = 4;
    m_ScanPar[kScanMode] = kTimeMode;
    m_ScanPar[kKraz] = 1;
    for (int i = 0; i < 10; ++i)
        m_ScanPar[kPdt + i] = 1;
    for (int i = 0; i < 100; ++i)
        m_ScanPar[kRange + i] = 1;
    m_OldProfile.Allocate(20, 255);
}

CAcqEngine::~CAcqEngine() { Close(); }

bool CAcqEngine::Open() {
    LoadSettings();
    LoadBaseTrace();
    m_strFolder = m_strSaveFolder;
    LoadSpoolbank();
    RadarSwitch(true);
    return StartDataPipe();
}

void CAcqEngine::Close() {
    if (m_bClosed)
        return;
    m_bClosed = true;
    // A recording in progress is finished, not thrown away: the traces are
    // the survey. Only a continuous file that holds none goes.
    {
        std::lock_guard<std::mutex> lk(m_csData);
        if (m_bRecording && m_bContFileOpen && m_Profile.m_nWrittenTraces == 0) {
            FinishRecordingFile(true, false);
            m_bRecording = false;
            CloseListFile();
        }
    }
    StopRecording();
    RadarSwitch(false);
    StopDataPipe();
    if (m_bStopScanPending.exchange(false))
        m_radar.StopScan(nullptr);
    if (m_bSettingsLoaded)
        SaveSettings();
    m_Side.spool.Unload();
}

void CAcqEngine::RadarSwitch(bool on) {
    if (on) {
        m_nRadarStart = m_clock.NowMs();
        m_nLastGoodMs = m_nRadarStart.load();
        m_events.Title(LoadString(33174));
        m_bRadarProgrammed = false;
        {
            // The radar's counter is met again: a new base, not a distance travelled.
            std::lock_guard<std::mutex> lk(m_csData);
            m_bRebasePosition = true;
        }
        m_bRadarOn = true;
        m_radar.m_bSuspended = false;
        if (m_bSounds)
            m_events.Sound("WindowsLogon");
        m_Side.spool.ClearDataBuf();
        return;
    }
    m_nRadarStart = -1;
    m_radar.m_bSuspended = true;
    const bool wasOn = m_bRadarOn.exchange(false);
    if (wasOn) {
        m_bRadarProgrammed = false;
        // The worker owns the line: it sends the stop at its next step.
        if (m_bPipeRunning)
            m_bStopScanPending = true;
        else
            m_radar.StopScan(nullptr);
    }
    if (m_bSounds)
        m_events.Sound("WindowsLogoff");
    StopRecording();
    m_Side.spool.ClearDataBuf();
}

bool CAcqEngine::StartRecording() {
    // Asked outside the data lock: the window's thread must not hold it in a dialog.
    if (m_bContStor && !m_bRecording && !SharedOutput()) {
        if (!UsableFolder(true))
            return false;
        // The file is named in the file dialog before the recording starts.
        if (m_bRadarOn && !m_bGridMode && !AskProfileName())
            return false;
    }
    std::lock_guard<std::mutex> lk(m_csData);
    const bool on = StartRecordingLocked();
    m_strChosenName.clear();
    return on;
}

bool CAcqEngine::StartRecordingLocked() {
    if (m_bRecording || !m_bRadarOn)
        return m_bRecording;
    if (m_bSounds)
        m_events.Sound("RingIn");
    ResetLiveProfileLocked();
    m_nMarkCount = 0;
    m_bMarked = false;
    m_nRecordedTraces = 0;
    m_nPendingStores = m_ScanPar[kScanMode] == kTimeMode ? 1 : 0;
    // The distance counts from the recording's start.
    RestartPositionLocked();
    m_bRestartDistance = true;
    m_bWriteErrorTold = false;
    FeedsRecordingStarted();
    BeginLayers();
    if (m_bContStor) {
        m_bContFileOpen = StartContinuousFile(true);
        if (!m_bContFileOpen)
            return false;
        // The shared buffer has no name to give the GPS log.
        m_Side.lastRecording = SharedOutput() ? std::string() : m_strFileName;
        if (!SharedOutput())
            OpenProfileList();
    }
    m_bRecording = true;
    m_events.RecordingChanged(true);
    return true;
}

bool CAcqEngine::StopRecording() {
    std::lock_guard<std::mutex> lk(m_csData);
    return StopRecordingLocked();
}

bool CAcqEngine::StopRecordingLocked(bool dropEmpty) {
    if (!m_bRecording)
        return true;
    m_bRecording = false;
    // A grid survey between two lanes has no file to finish.
    const bool noFile = m_bGridMode.exchange(false) && !m_bContFileOpen;
    if (const IAcqBorehole *b = m_Side.feeds->Borehole())
        m_Profile.m_header.llStartCoordinate = b->HeaderStart();
    if (m_bContStor) {
        if (!noFile)
            FinishRecordingFile(dropEmpty && m_Profile.m_nWrittenTraces == 0, false);
        FeedsRecordingStopped();
        CloseListFile();
        m_Profile.m_header.llStartCoordinate = GetStartPosition();
        if (m_bDistanceSum)
            AdvanceStartPosition();
        m_nStoredTrace = -1;
    } else {
        FeedsRecordingStopped();
        ResetStoredIndex();
    }
    if (m_bSounds)
        m_events.Sound("SystemsExclamation");
    m_events.RecordingChanged(false);
    return true;
}

void CAcqEngine::Mark() {
    std::lock_guard<std::mutex> lk(m_csData);
    if (m_bSounds)
        m_events.Sound("DeviceConnect");
    if (m_ScanPar[kScanMode] == kStepMode) {
        m_nPendingStores = 1;
        return;
    }
    // The screen's newest trace carries it too: a save without a recording keeps it.
    if (F4TraceHeader *h = m_History.Header(0))
        h->nMarkId = 1;
    if (!m_bRecording) {
        m_nRecordedTraces = 0;
        m_bMarked = true;
        return;
    }
    if (m_Side.feeds->CameraOpen())
        AttachVideoFrameLocked(nullptr);
    // The mark goes with the next trace stored.
    if (m_nStoredTrace >= 0 && m_nStoredTrace < m_ScanPar[kNRel]) {
        if (!GpsMark(m_Profile.m_pTraceHeaders[size_t(m_nStoredTrace)]))
            m_Profile.m_pTraceHeaders[size_t(m_nStoredTrace)].nMarkId = 1;
        m_nUncountedMark = -1;
    }
    // A tape survey is split at marks: one mark ends the file, the next begins one.
    if (m_bContStor && m_nSensorType >= 6 && m_nSensorType <= 8) {
        if (m_bContFileOpen)
            FinishRecordingFile(false, false);
        else
            m_bContFileOpen = StartContinuousFile();
    }
}

void CAcqEngine::MarkStoredTrace() {
    std::lock_guard<std::mutex> lk(m_csData);
    // The older profile takes its marks from these headers when it is written.
    if (m_nStoredTrace >= 0 && size_t(m_nStoredTrace) < m_Profile.m_pTraceHeaders.size()) {
        m_Profile.m_pTraceHeaders[size_t(m_nStoredTrace)].nMarkId = 1;
        m_nUncountedMark = -1;
    }
    if (F4TraceHeader *h = m_History.Header(0))
        h->nMarkId = 1;
    m_bMarked = true;
}

bool CAcqEngine::LabelMark(uint32_t id, const std::string &text, uint32_t value) {
    std::lock_guard<std::mutex> lk(m_csData);
    if (m_nProfileKind != 1)
        return false;
    if (m_nStoredTrace >= 0 && m_nStoredTrace < m_ScanPar[kNRel]) {
        m_Profile.m_pTraceHeaders[size_t(m_nStoredTrace)].nMarkId = id;
        m_nUncountedMark = -1;
    }
    m_Profile.SetMark(id, text, value);
    if (F4TraceHeader *h = m_History.Header(0))
        h->nMarkId = id;
    return true;
}

bool CAcqEngine::SaveProfile() {
    StopRecording();
    if (!UsableFolder(true))
        return false;
    int recorded;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        if (m_nRecordedTraces < 2)
            HistoryToProfile();
        recorded = m_nRecordedTraces;
    }
    // Named in the file dialog, outside the data lock; nothing to save is said by the writing.
    if (recorded >= 2 && !AskProfileName())
        return false;
    std::lock_guard<std::mutex> lk(m_csData);
    if (m_bSounds)
        m_events.Sound("WindowsLogoff");
    const bool ok = WriteProfileFile();
    m_bFilterDirty = true;
    if (ok)
        m_nRecordedTraces = 0;
    return ok;
}

void CAcqEngine::ResetMarkCountLocked() {
    m_nMarkCount = 0;
    // A mark still waiting for its trace was written before: the window's
    // thread may reset the counter before the worker stores that trace.
    const bool waiting = m_nStoredTrace >= 0 && size_t(m_nStoredTrace) < m_Profile.m_pTraceHeaders.size() &&
                         m_Profile.m_pTraceHeaders[size_t(m_nStoredTrace)].nMarkId != 0;
    m_nUncountedMark = waiting ? m_nStoredTrace : -1;
}

int CAcqEngine::StoredTrace() const {
    std::lock_guard<std::mutex> lk(m_csData);
    return m_nStoredTrace;
}

} // namespace dlv
