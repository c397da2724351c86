// Radar programming: which antenna units answer, their shifts and sample
// limits, the filter, and the sweep-range steps of the window's spin.
#include "AcqEngine.h"

#include <algorithm>

namespace dlv {

int SweepRangeLimit(int samples, bool command35, int maxSamples, int maxCoarse, int maxFine) {
    const int b = (std::max(samples, 1) - 1) / 256 + 1;
    // A unit that reports no limits takes 16 sweep steps over its blocks;
    // never fewer than one, so the spin keeps a range.
    if (!command35 && maxSamples <= 512 && maxCoarse < 2)
        return std::max(16 / b, 1);
    const int power = maxFine < 2 ? 1 : 1 << std::min(maxFine - 1, 16);
    if (power < b && maxCoarse > 1)
        return std::max(maxCoarse / (b / power), 1);
    return maxCoarse ? maxCoarse : std::max(maxSamples / 256 / b, 1);
}

int CAcqEngine::GetRangeLimit(int samples) const {
    return SweepRangeLimit(samples, m_bCommand35, m_nMaxSamples, m_nMaxCoarse, m_nMaxFine);
}

namespace {

// The limits a unit reports in its block: samples per trace (bytes 54 and
// 55), and the coarse and fine shift limits (bytes 59 and 60, the module
// record's last two words).
struct UnitLimits {
    int samples, coarse, fine;
};

UnitLimits LimitsOf(const CRadarDev &radar) {
    const CAntennaRecord &a = radar.m_Antenna;
    const uint8_t *rec = radar.m_Modules[std::clamp(int(a.nModule), 1, CRadarDev::kModules - 1)];
    return {a.nTraceLength < 1 ? 512 : int(a.nTraceLength), rec[20] | rec[21] << 8, rec[22] | rec[23] << 8};
}

} // namespace

bool CAcqEngine::ProgramRadar(bool sendFilter) {
    using namespace scanpar;
    m_bRadarProgrammed = false;
    int err = 0;
    int fineBefore, coarseBefore;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        fineBefore = m_ScanPar[kFine + std::clamp(m_nChannel, 0, 99)];
        coarseBefore = m_ScanPar[kCoarse + std::clamp(m_nChannel, 0, 99)];
    }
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
    m_bControlUnitKnown = false;
    m_nSensorCounterDelta = -1;
    if (answered && m_radar.ReadModuleId(&err)) {
        m_bControlUnitKnown = true;
        m_bCommand35 = m_bBlockLimit = (m_radar.m_Antenna.wCapabilities & 4) != 0;
    }
    // The radar's dynamic-range switch follows the antenna in use.
    m_radar.m_bDynamicRange = m_radar.m_Antenna.DinDiap != 0;
    m_bAntennasKnown = true;
    m_ChannelAntenna[0] = index;
    m_bDetecting = true;
    // A control unit that reports its blocks: no more are identified than it has.
    if (m_bMultiChannel && m_bControlUnitKnown && m_bBlockLimit && m_radar.m_nModuleCount >= 1) {
        bool cut = false;
        {
            std::lock_guard<std::mutex> lk(m_csData);
            if (m_nBlocks > m_radar.m_nModuleCount) {
                m_nBlocks = m_radar.m_nModuleCount;
                cut = true;
            }
        }
        if (cut)
            m_events.BlocksCut(m_radar.m_nModuleCount);
    }
    const int blocks = m_bMultiChannel ? m_nBlocks : 1;
    bool anyAnswered = false;
    bool firstLimits = true;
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
        bool reported = false;
        if (m_bMultiChannel) {
            // The block is selected until it answers, while the detection
            // window goes on; the control unit is asked who it is again
            // before every sixth try.
            bool selected = false;
            for (int attempt = 1; !m_bStopPipe && m_bDetecting && !m_radar.m_bSuspended; ++attempt) {
                if (attempt % 6 == 0)
                    m_radar.ReadModuleId(&err);
                if ((selected = m_radar.ChangeChannel(uint8_t(b), &err)))
                    break;
                if (!m_events.DetectionGoesOn())
                    break;
            }
            ok = selected && m_radar.GetAntennaType27(&code, &err);
            reported = ok;
            if (!ok)
                code = m_ChannelAntenna[0];
        } else if (answered && m_bControlUnitKnown) {
            // The unit's own block tells its limits; a unit that does not
            // answer keeps the code of the short identification.
            int full = code;
            reported = m_radar.GetAntennaType27(&full, &err) && full > 0;
            if (reported)
                code = full;
            else
                m_radar.SelectAntennaParams(std::clamp(index, 0, kAntennaCodes - 1));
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
        const UnitLimits unit = reported ? LimitsOf(m_radar) : UnitLimits{512, 0, 1};
        {
            // The window's paint reads the sweep values under the same lock.
            std::lock_guard<std::mutex> lk(m_csData);
            m_ScanPar[kRange + b - 1] = std::max(1, int(a.MyRaz));
            if (!m_bRecording) {
                m_ScanPar[kFine + 11 * b] = a.AddTPZ0;
                m_ScanPar[kCoarse + 11 * b] = a.AddPTZ1;
            }
            // More than 512 samples only from a unit with block reads, up to what it reports.
            int &n = m_ScanPar[kNSample];
            m_BlockMaxSamples[b - 1] = m_bCommand35 ? unit.samples : 0;
            if (!m_bCommand35)
                n = std::min(n, 512);
            else if (n > unit.samples)
                n = unit.samples > 1 ? unit.samples : std::min(n, 512);
            // The smallest limits of all the blocks: the first that answers sets them.
            if (firstLimits) {
                firstLimits = false;
                m_nMaxSamples = unit.samples;
                m_nMaxCoarse = unit.coarse;
                m_nMaxFine = unit.fine;
            } else {
                m_nMaxSamples = std::min(m_nMaxSamples, unit.samples);
                m_nMaxCoarse = std::min(m_nMaxCoarse, unit.coarse);
                m_nMaxFine = std::min(m_nMaxFine, unit.fine);
            }
        }
        m_ChannelAntenna[b - 1] = code;
        // Each block's unit keeps what it told of itself under its code.
        if (m_bMultiChannel)
            m_radar.SaveAntennaParams(CRadarDev::AntennaKey(code));
        m_nMultiPoint = a.MultiPoint;
        m_nFzgpn = a.Fzgpn;
        if (sendFilter && m_radar.ComputeFilter() &&
            (m_ScanPar[kNSample] <= 512 || m_bCommand35 || !m_bCommand9))
            m_radar.m_bFilterSent = m_radar.SendFilter(&err) > 0;
    }
    m_bDetecting = false;
    m_events.DetectionEnded();
    if (!m_bCommand35 || m_nMaxSamples == 0)
        m_nMaxSamples = 512;
    if (m_bMultiChannel)
        m_radar.ChangeChannel(1, &err);
    {
        std::lock_guard<std::mutex> lk(m_csData);
        // Without block reads a multi-point antenna takes PDT 4 or 8.
        if (!m_bCommand35 && m_nMultiPoint > 1 && m_ScanPar[kPdt] >= 3)
            m_ScanPar[kPdt] = m_ScanPar[kPdt] > 4 ? 8 : 4;
        // The unit's own shifts become those of the channel shown (of codes
        // 0 to 11 together for the first block).
        const CAntennaRecord &a = m_radar.m_Antenna;
        if (anyAnswered && !m_bRecording && !(m_bMultiChannel && m_bShowAllBlocks)) {
            const int c = std::clamp(m_nChannel, 0, 99);
            m_ScanPar[kFine + c] = a.AddTPZ0;
            m_ScanPar[kCoarse + c] = a.AddPTZ1;
            if (c <= 11)
                for (int i = 0; i <= 11; ++i) {
                    m_ScanPar[kFine + i] = a.AddTPZ0;
                    m_ScanPar[kCoarse + i] = a.AddPTZ1;
                }
        }
        // A total delay beyond the unit's coarse limit: every shift goes.
        if (m_ScanPar[kNSample] * m_ScanPar[kPdt] + m_ScanPar[kCoarse] * 256 >= std::max(m_nMaxCoarse, 16) * 256)
            std::fill(m_ScanPar, m_ScanPar + 200, 0);
    }
    {
        // The spins show the shifts of the channel in force.
        int fine, coarse;
        {
            std::lock_guard<std::mutex> lk(m_csData);
            const int c = std::clamp(m_nChannel, 0, 99);
            fine = m_ScanPar[kFine + c];
            coarse = m_ScanPar[kCoarse + c];
        }
        if (anyAnswered && (fine != fineBefore || coarse != coarseBefore))
            m_events.ShiftsChanged(fine, coarse, false);
    }
    if (m_bAntennasKnown)
        m_radar.m_bDynamicRange = m_radar.m_Antenna.DinDiap != 0;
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
    const int r = GetRangeLimit(m_ScanPar[kNSample]);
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
