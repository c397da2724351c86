// Start positions of recordings: where a new file starts along the survey
// line, and, with distance summing on, the next file's start taken from the
// end of the one just written. The start spin of the window counts
// centimetres (metres with the fast Ethernet unit); files hold millimetres.
#include "AcqEngine.h"

namespace dlv {

void CAcqEngine::ResetStoredIndex() {
    m_nRecordedTraces = m_nStoredTrace;
    m_nStoredTrace = -1;
}

int64_t CAcqEngine::GetStartPosition() {
    if (m_bContStor) {
        if (m_bFastEthernet && m_nSensorType == 4)
            m_nPosition = int(int64_t(m_nRadarPosition) * 186 + m_nGapOffset);
        return int64_t(m_nPosition) + m_nPositionOffset;
    }
    return SpinStartPosition();
}

int CAcqEngine::AdvanceStartPosition() {
    const F4ProfileHeader &h = m_Profile.m_header;
    int64_t end = h.llStartCoordinate;
    if (!m_bContStor)
        end += int64_t(h.nStepX) * h.nTraces;
    const int start = int(end / (m_bFastEthernet ? 1000 : 10));
    // A first file that ends at 0 leaves the operator's start alone.
    if (start != 0 || m_nFileNumber != 0) {
        m_nStartSpin = start;
        m_events.StartPositionChanged(start);
    }
    return start;
}

} // namespace dlv
