// A parameter set loaded while the radar runs. The window hands it over;
// the worker applies it between two of its steps, so the live profile and
// the buffers the step sizes from the sample count change only where no
// step is using them.
#include "AcqEngine.h"

#include <algorithm>
#include <cmath>

namespace dlv {

using namespace scanpar;

void CAcqEngine::LoadParameterSet(const ParameterSet &set, bool contStorOff, bool resume) {
    {
        std::lock_guard<std::mutex> lk(m_csSet);
        m_PendingSet = set;
        m_bPendingContOff = contStorOff;
        m_bPendingResume = resume;
        m_bSetPending = true;
    }
    if (!m_bPipeRunning) {
        TakePendingSet();
        return;
    }
    // A paused worker waits at the end of its step: it takes the set there.
    {
        std::lock_guard<std::mutex> lk(m_csPause);
    }
    m_pauseCv.notify_all();
}

bool CAcqEngine::TakePendingSet() {
    ParameterSet set;
    bool contOff, resume;
    {
        std::lock_guard<std::mutex> lk(m_csSet);
        if (!m_bSetPending)
            return false;
        set = m_PendingSet;
        contOff = m_bPendingContOff;
        resume = m_bPendingResume;
        m_bSetPending = false;
    }
    const bool wasMulti = m_bMultiChannel;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        // A recording of one sample count never goes on in another.
        StopRecordingLocked();
        if (contOff)
            m_bContStor = false;
        ApplyParameterSetLocked(set);
    }
    if (wasMulti && !m_bMultiChannel) {
        // Back to one channel: the radar stops its block scan first.
        m_radar.StopScan(nullptr);
        m_radar.m_bReady[0] = false;
    }
    m_bFilterDirty = true;
    m_events.ParameterSetLoaded();
    if (resume) {
        std::lock_guard<std::mutex> lk(m_csData);
        StartRecordingLocked();
    }
    return true;
}

void CAcqEngine::ApplyParameterSetLocked(const ParameterSet &s) {
    m_ScanPar[kScanMode] = std::clamp(s.scanMode, 0, 2);
    m_ScanPar[kNSum] = std::clamp(s.nSum, 1, 65535);
    SetPdt(s.pdt);
    m_ScanPar[kSerial] = s.serial;
    SetWheel(s.wheelPulses, s.wheelDiameter);
    m_nAmpWindow = std::clamp(s.ampWindow, 1, kMaxNSample);
    m_nVibrators = s.vibrators;
    m_ScanPar[k20dB] = s.att20dB;
    m_nGainType = s.gainType;
    m_bMultiChannel = s.multiChannel != 0;
    if (m_bMultiChannel)
        m_nBlocks = std::clamp(m_nBlocks, 1, 9);
    else
        m_nBlocks = 1;
    if (!m_bMultiChannel || m_nChannel < 11)
        m_nChannel = 11;
    m_nAntennaBase = s.antennaBase;
    m_nEpsilon10 = std::max(1, s.er10);
    m_nTraceStep = std::max(1, s.traceStep);
    SetProfileSize(s.nRel, s.nSample);
    m_ScanPar[kKraz] = s.kraz;
    // The live profile is made anew for the set's traces and samples; its
    // header takes the set's step, base, permittivity, gain and range.
    ResetLiveProfileLocked();
    F4ProfileHeader &h = m_Profile.m_header;
    if (s.kraz != 0)
        h.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
    else
        h.dwFlags |= F4F_AUTOGAIN;
    m_Profile.SetGain(0, float(s.kraz));
    FillGainSlotsLocked();
    m_Profile.CalcDepthScale();
    if (m_nProfileKind == 0) {
        m_OldProfile.SetGain(s.kraz, 0);
        m_OldProfile.BuildDepthTable();
    }
    m_ScanPar[kNSum] = SplitStacking(m_ScanPar[kNSum]);
    m_dDistPerCount = M_PI * m_nWheelDiameter / m_nWheelPulses;
}

ParameterSet CAcqEngine::CurrentParameterSetLocked() const {
    ParameterSet s;
    s.scanMode = m_ScanPar[kScanMode];
    s.nSum = m_ScanPar[kNSum];
    s.pdt = m_ScanPar[kPdt];
    s.serial = m_ScanPar[kSerial];
    s.wheelPulses = m_nWheelPulses;
    s.wheelDiameter = m_nWheelDiameter;
    s.ampWindow = m_nAmpWindow;
    s.vibrators = m_nVibrators;
    s.att20dB = m_ScanPar[k20dB];
    s.gainType = m_nGainType;
    s.multiChannel = m_bMultiChannel ? 1 : 0;
    s.nRel = m_ScanPar[kNRel];
    s.nSample = m_ScanPar[kNSample];
    s.kraz = m_ScanPar[kKraz];
    // The profile's own values: the older one's fields, else the header's.
    if (m_nProfileKind == 0) {
        s.antennaBase = m_OldProfile.m_header.La;
        s.er10 = m_OldProfile.m_header.Er10;
        s.traceStep = m_OldProfile.m_header.Ddx;
    } else {
        const F4ProfileHeader &h = m_Profile.m_header;
        s.antennaBase = h.nAntennaBase;
        s.er10 = int(h.fEpsilon * 10 + 0.5f);
        s.traceStep = h.nStepX;
    }
    return s;
}

} // namespace dlv
