// The bar-code grid survey: one recording over the whole grid, one
// continuous file per lane, numbered by the lane.
#include "AcqEngine.h"

namespace dlv {

bool CAcqEngine::BeginGridSurvey() {
    // Asked outside the data lock, as for an ordinary recording.
    if (!SharedOutput() && !UsableFolder(true))
        return false;
    std::lock_guard<std::mutex> lk(m_csData);
    if (m_bRecording || !m_bRadarOn)
        return false;
    m_bContStor = true;
    ResetLiveProfileLocked();
    m_nMarkCount = 0;
    m_bMarked = false;
    m_nRecordedTraces = 0;
    m_nPendingStores = 0;
    m_bWriteErrorTold = false;
    m_bContFileOpen = false;
    FeedsRecordingStarted();
    if (!SharedOutput()) {
        // The list of the series is named after its first file.
        MakeProfileFileName();
        OpenProfileList();
    }
    m_bGridMode = true;
    m_bRecording = true;
    m_events.RecordingChanged(true);
    return true;
}

bool CAcqEngine::StartLaneFile(int fileNumber) {
    std::lock_guard<std::mutex> lk(m_csData);
    if (!m_bGridMode || m_bContFileOpen)
        return false;
    m_nFileNumber = fileNumber;
    m_bContFileOpen = StartContinuousFile(false);
    if (m_bContFileOpen) {
        m_Side.lastRecording = SharedOutput() ? std::string() : m_strFileName;
        m_nPendingStores = 0;
        m_bRestartDistance = true;
    }
    return m_bContFileOpen;
}

bool CAcqEngine::FinishLaneFile(bool deleteIt, bool reverse) {
    std::lock_guard<std::mutex> lk(m_csData);
    if (!m_bContFileOpen)
        return false;
    return FinishRecordingFile(deleteIt, reverse);
}

bool CAcqEngine::LaneFileOpen() const {
    std::lock_guard<std::mutex> lk(m_csData);
    return m_bContFileOpen;
}

} // namespace dlv
