// Radar programming: which antenna units answer, their shifts and sample
// limits, the filter, and the sweep-range steps of the window's spin.
#include "AcqEngine.h"

#include <algorithm>

namespace dlv {

int CAcqEngine::RangeLimit() const {
    // The longest PDT multiplier the unit's sample clock allows for this count.
    const int n = m_ScanPar[scanpar::kNSample];
    return std::max(2, std::min(kMaxPdt, 8192 / std::max(1, n) * 8));
}

bool CAcqEngine::ProgramRadar(bool sendFilter) {
    using namespace scanpar;
    m_bRadarProgrammed = false;
    int err = 0;
    int index = m_radar.m_nAntennaIndex;
    m_radar.m_bReady[0] = !m_radar.m_bSuspended;
    bool answered = false;
    for (int i = 0; i < 100 && !m_radar.m_bSuspended && !m_bStopPipe; ++i) {
        answered = m_radar.GetAntennaType(&index, &err);
        if (index > 0 || !answered)
            break;
        m_clock.SleepMs(20);
    }
    // The control unit: its identification says whether block reads work.
    m_bCommand35 = false;
    m_nSensorCounterDelta = -1;
    if (answered && m_radar.ReadModuleId(&err))
        m_bCommand35 = m_bBlockLimit = (m_radar.m_Antenna.wCapabilities & 4) != 0;
    m_bAntennasKnown = true;
    m_ChannelAntenna[0] = index;
    const int blocks = m_bMultiChannel ? m_nBlocks : 1;
    bool anyAnswered = false;
    m_bDetecting = true;
    for (int b = 1; b <= blocks && !m_bStopPipe && m_bDetecting; ++b) {
        {
            // The detection window's "Использовать" may have cut the count meanwhile.
            std::lock_guard<std::mutex> lk(m_csData);
            if (m_bMultiChannel && b > m_nBlocks)
                break;
        }
        if (!m_radar.m_bSuspended)
            m_events.DetectingBlock(b, blocks);
        int code = index;
        bool ok = answered;
        if (m_bMultiChannel) {
            ok = m_radar.ChangeChannel(uint8_t(b), &err) && m_radar.GetAntennaType27(&code, &err);
            if (!ok)
                code = m_ChannelAntenna[0];
        }
        if (!ok || code == 0) {
            m_bAntennasKnown = m_bAntennasKnown && ok && code != 0;
            m_ChannelAntenna[b - 1] = m_ChannelAntenna[0];
            continue;
        }
        anyAnswered = true;
        const CAntennaRecord &a = m_radar.m_Antenna;
        m_events.DetectedName(b, a.AntName);
        m_bCommand35 = m_bCommand35 && m_bAntennasKnown && (a.wCapabilities & 4);
        {
            // The window's paint reads the sweep values under the same lock.
            std::lock_guard<std::mutex> lk(m_csData);
            m_ScanPar[kRange + b - 1] = std::max(1, int(a.MyRaz));
            if (!m_bRecording) {
                m_ScanPar[kFine + 11 * b] = a.AddTPZ0;
                m_ScanPar[kCoarse + 11 * b] = a.AddPTZ1;
            }
            // The sample count a unit without block reads can take is 512.
            if (!m_bCommand35)
                m_ScanPar[kNSample] = std::min(m_ScanPar[kNSample], 512);
        }
        m_ChannelAntenna[b - 1] = code;
        m_nMultiPoint = a.MultiPoint;
        m_nFzgpn = a.Fzgpn;
        if (sendFilter && m_radar.ComputeFilter() &&
            (m_ScanPar[kNSample] <= 512 || m_bCommand35 || !m_bCommand9))
            m_radar.m_bFilterSent = m_radar.SendFilter(&err) > 0;
    }
    m_bDetecting = false;
    m_events.DetectionEnded();
    if (!m_bCommand35)
        m_nMaxSamples = 512;
    if (m_bMultiChannel)
        m_radar.ChangeChannel(1, &err);
    {
        std::lock_guard<std::mutex> lk(m_csData);
        // Without block reads a multi-point antenna takes PDT 4 or 8.
        if (!m_bCommand35 && m_nMultiPoint > 1 && m_ScanPar[kPdt] >= 3)
            m_ScanPar[kPdt] = m_ScanPar[kPdt] > 4 ? 8 : 4;
        // A total delay beyond the unit's coarse limit: every shift goes.
        if (m_ScanPar[kNSample] * m_ScanPar[kPdt] + m_ScanPar[kCoarse] * 256 >= std::max(m_nMaxCoarse, 16) * 256)
            std::fill(m_ScanPar, m_ScanPar + 200, 0);
    }
    // A unit with a metal detector takes the level fields the magnetometer would.
    m_bMetalDetector = m_radar.m_Antenna.Ant_Kod == 24;
    if (m_bMetalDetector) {
        m_bMagnetometer = false;
        std::lock_guard<std::mutex> lk(m_csData);
        m_Profile.m_header.dwFlags &= ~uint32_t(F4F_LEVEL_TRACES);
    }
    LoadAntennaGainCurve();
    m_bRadarProgrammed = anyAnswered;
    if (anyAnswered) {
        std::string title;
        {
            std::lock_guard<std::mutex> lk(m_csData);
            title = AntennaTitle();
        }
        m_events.Title(title);
    }
    return anyAnswered;
}

std::string CAcqEngine::AntennaTitle() const {
    std::string t;
    if (m_bMultiChannel) {
        for (int b = 0; b < m_nBlocks; ++b)
            t += m_radar.m_AntennaTable[std::clamp(m_ChannelAntenna[b], 0, kAntennaCodes - 1)].AntName + " ";
        return t;
    }
    t = " " + m_radar.m_Antenna.AntName;
    if (m_nMultiPoint > 1)
        t += "S";
    return t;
}

int CAcqEngine::StepSweepRange(int delta) {
    using namespace scanpar;
    std::lock_guard<std::mutex> lk(m_csData);
    const int r = RangeLimit();
    int &pdt = m_ScanPar[kPdt];
    if (pdt == 0)
        pdt = 1;
    const int d = delta < 1 ? -1 : 1;
    if (m_nMultiPoint < 2) {
        if (!(d < 0 && pdt <= 1) && !(d > 0 && pdt >= r - 1))
            pdt += d;
    } else if (d < 0) {
        pdt = std::max(1, pdt / 2);
    } else if (pdt <= r / 2) {
        pdt *= 2;
    }
    for (int b = 1; b < 10; ++b)
        m_ScanPar[kPdt + b] = pdt;
    const int range = SweepRange();
    m_Profile.m_header.nTimeRange = range;
    // The worker sends the new filter at its next step.
    m_bFilterDirty = true;
    return range;
}

} // namespace dlv
