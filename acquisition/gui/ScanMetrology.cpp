// The acquisition window's metrology windows: the jitter statistics (1359)
// and the live distance readout (33203), fed by the engine's worker.
#include "CScanDlg.h"

namespace dlv {

// Hands the jitter and long-record calls straight on to m_pMetroFeeds, which answers for them, and
// has it toggle the two windows. The readout also gets a function that gathers its time range and
// antenna data from the engine and the radar.
bool CScanDlg::LongRecordReady() { return m_pMetroFeeds->LongRecordReady(); }
void CScanDlg::LongRecordTrace(const float *trace, int n) { m_pMetroFeeds->LongRecordTrace(trace, n); }
bool CScanDlg::JitterCollecting() { return m_pMetroFeeds->JitterCollecting(); }
int CScanDlg::JitterReference() { return m_pMetroFeeds->JitterReference(); }
void CScanDlg::JitterSample(float maximum, float reference, int index) {
    m_pMetroFeeds->JitterSample(maximum, reference, index);
}
void CScanDlg::JitterTrace(const float *trace, int n) { m_pMetroFeeds->JitterTrace(trace, n); }

void CScanDlg::OnJitterPanel() { m_pMetroFeeds->ToggleJitter(); }

void CScanDlg::OnMetrology() {
    m_pMetroFeeds->ToggleReadout([this] {
        ReadoutSetup s;
        {
            // The header is read and changed under the data lock. fEpsilon is set in the engine's
            // own profile header, not in the returned copy, so the change outlasts this call.
            std::lock_guard<std::mutex> lk(m_pEngine->m_csData);
            F4ProfileHeader &h = m_pEngine->m_Profile.m_header;
            s.timeRangeNs = float(uint32_t(h.nTimeRange));
            s.antennaBase = float(uint32_t(h.nAntennaBase));
            // The readout measures in air.
            h.fEpsilon = 1.0f;
        }
        s.antennaName = m_radar.m_Antenna.AntName;
        s.antennaCode = m_radar.m_Antenna.Ant_Kod;
        s.calBlock = m_radar.m_CalBlock;
        return s;
    });
}

} // namespace dlv
