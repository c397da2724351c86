// The per-trace step, run over and over by the worker: radar set-up and
// reception, then processing under the data lock, then storing into the
// live profile (by time, by step or by distance) and the recording file.
#include "AcqEngine.h"
#include "FileTime.h"
#include "PortReceiveState.h"
#include "StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <unistd.h>

namespace dlv {

using namespace scanpar;

void CAcqEngine::PostError(int errorWord) {
    // The first minute after switching on is the radar's warm-up: its
    // silence then is no fault.
    const int64_t start = m_nRadarStart.load();
    if ((errorWord & 15) && start > 0 && m_clock.NowMs() - start >= kGraceMs) {
        m_bErrorShown = true;
        ++m_nErrorCount;
        m_events.DeviceError(errorWord);
    }
}

void CAcqEngine::NextChannel() {
    const int block = m_nChannel / 11;
    m_nChannel = block >= m_nBlocks || block < 1 ? 11 : 11 * (block + 1);
}

void CAcqEngine::ComputePosition() {
    // The radar's counter as of this step, for readers that hold the data lock.
    m_nRadarPosition = m_radar.m_nPosition;
    if (m_nSensorType >= 6 && m_nSensorType <= 8)
        TapePosition();
    else if (m_nSensorType == 13 || m_nSensorType == 14)
        m_nPosition = m_radar.m_nPosition;
    else if (m_nSensorType == 4) {
        // The unit's first counts may come as a wrap below zero.
        if (m_nTraceNumber < 2 && m_radar.m_nPosition < 0) {
            m_radar.m_nPosition += 65536;
            if (m_radar.m_nCounterWraps < 0)
                ++m_radar.m_nCounterWraps;
            if (m_radar.m_nStartPosition < 0)
                m_radar.m_nStartPosition += 65536;
            if (m_radar.m_nRawCounter < 0)
                m_radar.m_nRawCounter += 65536;
        }
        m_nPosition = m_radar.m_nPosition * 186;
    }
    else
        m_nPosition = int(m_radar.m_nPosition * m_dDistPerCount);
}

void CAcqEngine::RebasePosition() {
    const int source = m_radar.m_nCounterSource;
    const bool changed = source != m_nLastSource || m_nSensorType != m_nLastSensorType ||
                         m_dDistPerCount != m_dLastDistPerCount;
    if (changed)
        ++m_nRebases; // no speed across it
    m_nLastSource = source;
    m_nLastSensorType = m_nSensorType;
    m_dLastDistPerCount = m_dDistPerCount;
    // The borehole's counters give the probe's depth from their own zero,
    // which the depth run stops by: they are taken as they are.
    if (source != 0)
        return;
    // The unit's own counter in the panel's unit, from where the panel
    // opened or its mode changed: no part of the survey's distance, which
    // goes on from its own last position once the panel is gone.
    if (m_bPanelScale) {
        if (changed)
            m_nPanelLastSeen = 0;
        if (changed || m_bRebasePosition) {
            m_bRebasePosition = false;
            m_nPanelOffset = int64_t(m_nPanelLastSeen) - m_nPosition;
        }
        m_nPosition = int(m_nPosition + m_nPanelOffset);
        m_nPanelLastSeen = m_nPosition;
        return;
    }
    // A counter met for the first time, or again after a loss or another
    // source, is a new base: the survey goes on from where it was.
    if (changed || m_bRebasePosition) {
        m_bRebasePosition = false;
        m_nGapOffset = int64_t(m_nLastPositionSeen) - m_nPosition;
    }
    m_nPosition = int(m_nPosition + m_nGapOffset);
    m_nLastPositionSeen = m_nPosition;
}

void CAcqEngine::RestartPositionLocked() {
    // A file's positions count from its start; the header's start carries
    // where that is along the line. The borehole's depths stay the probe's,
    // as does a reading in the panel's unit.
    if (m_nLastSource > 0 || m_bPanelScale)
        return;
    const int p = m_nPosition;
    // The speed meter's ring holds distances of the old base.
    ++m_nRebases;
    m_nGapOffset -= p;
    // The distance steps due move with it.
    m_nNextStorePos -= p;
    m_nPrevStorePos -= p;
    m_nLastStorePos -= p;
    m_nPosition = 0;
    m_nLastPositionSeen = 0;
}

bool CAcqEngine::ReceiveStage(int &err) {
    const int n = m_ScanPar[kNSample];
    const int c = m_nChannel % 10;
    // Set-up while the device is not ready.
    if (!m_radar.m_bReady[0] || m_radar.m_nAntennaIndex == 0) {
        // No antenna code yet: the units are identified again first.
        if (m_radar.m_nAntennaIndex == 0 && m_radar.Kind() != 0 && !m_bMultiChannel)
            ProgramRadar(false);
        if (m_bStopPipe)
            return false;
        m_radar.m_bReady[0] = true;
        const int64_t start = m_nRadarStart.load();
        if (start > 0 && m_clock.NowMs() - start < kGraceMs)
            m_events.Title(AntennaTitle());
        m_radar.m_bFilterSent = false;
    }
    TakeDeviceModes();
    if (m_bAskAntennaType.exchange(false) && !m_bCommand35 && !m_bMultiChannel) {
        int index = m_radar.m_nAntennaIndex;
        m_radar.GetAntennaType(&index, &err);
    }
    if (m_bFilterDirty.exchange(false))
        m_radar.m_bFilterSent = false;
    // Scan parameters of the current channel code; the sweep-range command
    // changes them under the lock.
    std::unique_lock<std::mutex> params(m_csData);
    m_radar.m_nShiftFine = m_ScanPar[kFine + m_nChannel];
    m_radar.m_nShiftCoarse = m_ScanPar[kCoarse + m_nChannel];
    m_ScanPar[kPdt] = std::max(m_ScanPar[kPdt + c], 1);
    m_radar.m_nRange = m_ScanPar[kPdt];
    m_radar.m_b20dB = m_ScanPar[k20dB];
    m_radar.m_nSamples = n;
    m_ScanPar[kNSum] = SplitStacking(m_ScanPar[kNSum]);
    m_radar.m_Antenna.Fzgpn = m_nFzgpn;
    m_radar.m_nSensorType = m_nSensorType;
    params.unlock();
    if (!m_radar.m_bFilterSent && m_radar.Kind() != 0) {
        if (m_bMultiChannel) {
            ProgramRadar(true);
            m_radar.m_bFilterSent = true;
        } else {
            m_radar.ComputeFilter();
            if (n <= 512 || m_bCommand35 || !m_bCommand9)
                m_radar.m_bFilterSent = m_radar.SendFilter(&err) > 0;
            else
                m_radar.m_bFilterSent = true;
        }
        if (m_bStopPipe)
            return false;
        PostError(err);
        err = 0;
        std::lock_guard<std::mutex> lk(m_csData);
        if (m_Profile.m_header.nTimeRange != SweepRange()) {
            m_Profile.m_header.nTimeRange = SweepRange();
            m_Profile.CalcDepthScale();
        }
        if (m_nProfileKind == 0) {
            m_OldProfile.m_header.TimeRange = int16_t(std::clamp(SweepRange(), 1, 32767));
            m_OldProfile.BuildDepthTable();
        }
    }
    // A borehole antenna works with its panel.
    if (m_radar.m_nAntennaIndex == 17 && !m_Side.feeds->Borehole() && !m_bBoreholeAsked.exchange(true))
        m_events.BoreholeAntenna();
    if (!m_bBlockRead && !m_bCommand9 && !m_bCommand6 && !m_radar.SetReceiveParams(&err))
        return false;
    if (m_bStopPipe)
        return false;
    m_radar.m_nChannel = m_bMultiChannel ? m_nChannel : 0;

    m_radar.m_bReverse = m_dDistPerCount < 0;
    int command = 5;
    if (m_bAntennasKnown) {
        if (m_bCommand6)
            command = 6;
        if (m_bCommand9)
            command = 9;
        if (m_bBlockRead)
            command = 10;
    } else if (m_bMultiChannel) {
        m_bBlockRead = true;
        m_bCommand9 = m_bCommand6 = false;
        command = 10;
    }
    // The network link's library streams its traces by itself: they are
    // taken as the channel blocks it hands over, whatever command is set.
    const bool library = m_radar.Kind() == kLinkLibrary;
    if (library)
        command = 10;
    m_tTraceAsked = m_tReceiveBegun;
    m_tReceiveBegun = std::chrono::steady_clock::now();
    bool ok = false;
    const bool blocks = !library && (m_bCommand35 || n > 512);
    if (command == 5) {
        ok = m_radar.ReceiveTraceK5(&err);
    } else if (blocks) {
        uint8_t fine[110] = {}, coarse[110] = {};
        for (int i = 0; i < 100; ++i) {
            fine[i] = uint8_t(m_ScanPar[kFine + i]);
            coarse[i] = uint8_t(m_ScanPar[kCoarse + i]);
        }
        const int count = command == 10 && m_bShowAllBlocks ? m_nBlocks : 1;
        int counter = m_nSensorCounterDelta - m_nSensorCounterBase;
        m_nSensorCounterBase = 0;
        ok = m_radar.ReceiveTracesK35(uint8_t(command == 10 ? std::max(c, 1) : 1), count, &counter,
                                      m_ScanPar + kPdt, fine, coarse, &err);
        m_nSensorCounterDelta = counter;
        std::lock_guard<std::mutex> lk(m_csData);
        m_Profile.m_header.dwFlags |= 0x4000000;
    } else if (command == 10) {
        int next = m_nChannel;
        if (m_bShowAllBlocks && m_nBlocks > 1) {
            const int keep = m_nChannel;
            NextChannel();
            next = m_nChannel;
            m_nChannel = keep;
        }
        ok = m_radar.ReceiveTracesK10(m_ScanPar + kFine, m_ScanPar + kCoarse, uint8_t(c), uint8_t(m_nChannel / 10),
                                      uint8_t(next % 10), uint8_t(next / 10), m_ScanPar[kPdt], &err);
    } else {
        ok = m_radar.ReceiveTracesK9(uint8_t(command), &err, m_Side.feeds->Borehole());
        // The unit answered as a metal detector (command 43).
        if ((m_radar.m_Antenna.wCapabilities & 0x40) && ReceiveState().CurrentCommand == 43)
            m_bMetalDetector = true;
    }
    m_nLastTraceTime = m_clock.NowMs();
    // A failed reception with the unit's reset bit: counted for the extra settings panel.
    if (!ok && (m_radar.m_nTraceFlags & 8))
        ++m_nDebugResets;
    if (!ok && command == 6 && !m_bRadioModem) {
        m_bCommand6 = false;
        m_bCommand9 = true;
    }
    return ok;
}

void CAcqEngine::InputStage() {
    BoreholeFeed();
    if (m_bMultiChannel && (m_nChannel == 0 || (m_nBlocks > 1 && m_bShowAllBlocks)))
        NextChannel();

    if (m_bMetalDetector && m_radar.m_nStatusBits2 != 0)
        m_Alerts.Add(uint32_t(m_radar.m_nStatusBits2), uint32_t(MetalLevel()));
}

void CAcqEngine::ProcessStage() {
    const int n = m_ScanPar[kNSample];
    float *tr = m_radar.m_fTrace;
    // Under the lock: a recording file started by a command takes it as its start.
    ComputePosition();
    RebasePosition();
    if (m_bRemoveDc && n > 0) {
        double mean = 0;
        for (int i = 0; i < n; ++i)
            mean += tr[i];
        mean /= n;
        for (int i = 0; i < n; ++i)
            tr[i] = float(tr[i] - mean);
    }
    if (m_bUnflip && m_radar.m_bStatusBit16)
        for (int i = 0; i < n; ++i)
            tr[i] = -tr[i];
    // Running mean of the last traces of the block, subtracted; a
    // magnetometer's channel 22 carries its field, not echoes.
    if (m_bSubtractMean && !(m_bMagnetometer && int(tr[n]) == 22)) {
        const int b = m_bMultiChannel ? std::clamp(int(tr[n]) % 10, 0, 9) : 1;
        const int w = m_nMeanWindow < 0 ? 100 : std::max(1, m_nMeanWindow);
        MeanRing &r = m_Mean[size_t(b)];
        if (r.pos < 0 || int(r.sum.size()) != n || r.window != w) {
            r.window = w;
            r.pos = 0;
            r.slots.assign(size_t(w) * size_t(n), 0.f);
            r.sum.assign(size_t(n), 0.0);
            for (int k = 0; k < w; ++k)
                std::copy(tr, tr + n, r.slots.begin() + ptrdiff_t(k) * n);
            for (int i = 0; i < n; ++i)
                r.sum[size_t(i)] = double(tr[i]) * w;
        }
        float *slot = r.slots.data() + size_t(r.pos) * size_t(n);
        const double scale = m_nAverSubScale * 0.01;
        for (int i = 0; i < n; ++i) {
            r.sum[size_t(i)] += double(tr[i]) - slot[i];
            slot[i] = tr[i];
            tr[i] = float(tr[i] - r.sum[size_t(i)] * scale / w);
        }
        r.pos = (r.pos + 1) % w;
    }
    CorrectTrace(tr, n);
    // Program stacking.
    const int mode = m_ScanPar[kScanMode];
    const bool stacked = !(mode == kStepMode && m_bRecording && m_nPendingStores == 0);
    if (stacked) {
        // The fast network unit stacks by itself: below two the trace is taken as it is.
        const bool copy = m_ScanPar[kNSum] == 1 || (m_bFastEthernet && m_nSoftStack < 2) ||
                          (m_bMultiChannel && m_bShowAllBlocks);
        if (copy) {
            std::copy(tr, tr + n + 1, m_SoftStackBuf.begin());
            if (m_ScanPar[kNSum] == 1)
                m_nSoftStackCount = 0;
        } else {
            if (m_nSoftStackCount == 0)
                std::fill(m_SoftStackBuf.begin(), m_SoftStackBuf.end(), 0.f);
            for (int i = 0; i < n; ++i)
                m_SoftStackBuf[size_t(i)] += tr[i];
            m_SoftStackBuf[size_t(n)] = tr[n];
        }
        ++m_nSoftStackCount;
        if (m_bMultiChannel && m_bShowAllBlocks)
            m_nSoftStackCount = std::min(m_nSoftStackCount, 1);
        if (m_nSoftStackCount >= m_nSoftStack && m_nProfileKind == 0) {
            PushHistory16(tr, m_SoftStackBuf.data(), n);
        } else if (m_nSoftStackCount >= m_nSoftStack) {
            const bool backward = mode == kDistanceMode && m_bRecording && !m_radar.m_bForward;
            if (!backward && !m_bFastEthernet && m_nSoftStackCount >= 2) {
                const float k = 1.f / float(m_nSoftStackCount);
                for (int i = 0; i < n; ++i)
                    tr[i] = m_SoftStackBuf[size_t(i)] * k;
                tr[n] = m_SoftStackBuf[size_t(n)];
            }
            if (!backward)
                PushHistory(tr, n);
        }
        if (mode == kDistanceMode && m_bRecording && m_radar.m_bForward && !m_bMultiChannel)
            m_nSoftStack = m_nSoftStackCount + 1;
    }
    RunScript(tr, n);
    // The displayed trace, by the gain curve of the live profile (0: automatic).
    const float *gain = GainOfChannelLocked(int(tr[n]));
    if (m_ScanPar[kKraz] == 1 && stacked && !m_bMultiChannel && m_nProfileKind == 1 && !m_bScriptChosen) {
        // Gain 1: the stack's sum as it stands (a chosen script's result is
        // shown as it comes, and a step-mode trace outside a stack as it is).
        std::copy(m_SoftStackBuf.begin(), m_SoftStackBuf.begin() + n, m_DisplayTrace.begin());
    } else if (m_ScanPar[kKraz] != 0) {
        for (int i = 0; i < n; ++i)
            m_DisplayTrace[size_t(i)] = tr[i] * gain[i];
    } else {
        const int a = std::clamp(m_nAmpWindow, 1, std::max(1, n - 1));
        float g = 0;
        for (int i = 0; i < n; ++i)
            g = std::max(g, std::fabs(tr[i]));
        float f = 1;
        for (int k = n - 1; k >= a; --k) {
            float mk = 0;
            for (int j = k - a + 1; j <= k; ++j)
                mk = std::max(mk, std::fabs(tr[j]));
            f = g / (mk == 0 ? 1 : mk);
            m_DisplayTrace[size_t(k)] = tr[k] * f;
        }
        for (int k = 0; k < a && k < n; ++k)
            m_DisplayTrace[size_t(k)] = tr[k] * f;
    }
    m_DisplayTrace[size_t(n)] = tr[n];
    MeasureFeeds(tr, n);
    if (m_pAsphalt && m_pAsphalt->IsOpen()) {
        const int block = m_bMultiChannel ? std::clamp(int(tr[n]) / 10 - 1, 0, 9) : 0;
        m_pAsphalt->Step(tr, n, block, m_nPosition, m_Profile.m_header.nTimeRange);
    }
}

void CAcqEngine::StoreOne(int index, const float *trace, int position, int kind, FileTime time) {
    F4TraceHeader &h = m_Profile.m_pTraceHeaders[size_t(index)];
    h.nPosition = position;
    h.nChannel = kind;
    h.ftTime = Split(time ? time : FileTimeNow());
    if (m_nSensorType >= 6 && m_nSensorType <= 8) {
        h.nX = int(m_Side.tapeX);
        h.nY = int(m_Side.tapeY);
    }
    float db2 = 0, db3 = 0;
    const int n = m_ScanPar[kNSample];
    if (n >= 2 && m_Side.feeds->UnLineLevels(db2, db3)) {
        m_Profile.m_header.dwFlags |= kJunctionFlag;
        m_JunctionTrace.assign(trace, trace + n);
        m_JunctionTrace[0] = db2;
        m_JunctionTrace[1] = db3;
        trace = m_JunctionTrace.data();
    }
    m_Profile.WriteTrace(trace, index);
    AddLayerPoints(index);
    if (m_nProfileKind == 0 && index < m_OldProfile.GetTraceCount()) {
        // Samples truncated to 16 bits, the channel word after them.
        const int n = m_OldProfile.GetSampleCount();
        std::vector<short> words(size_t(m_OldProfile.m_nStride), 0);
        for (int i = 0; i < n; ++i)
            words[size_t(i)] = short(int(trace[i]));
        words[size_t(n)] = short(kind);
        m_OldProfile.WriteTrace(words.data(), index);
    }
    if (m_bContFileOpen)
        AppendRecorded(index);
}

int CAcqEngine::MetalLevel() const {
    // Outside input: the level indexes the meter's thresholds.
    const int n = m_ScanPar[kNSample];
    const int level = n == 132 ? m_radar.m_nStatusBits10 / 50000 : m_radar.m_nStatusBits10;
    return std::clamp(level, 0, 1023);
}

int CAcqEngine::MetalTraceLevel() const {
    return std::clamp(m_radar.m_nStatusBits10, 0, 1023) * 4 | (m_radar.m_nStatusBits2 & 3);
}

void CAcqEngine::AppendRecorded(int index) {
    // Only the trace stored next can hold a mark from before the reset.
    const bool uncounted = index == m_nUncountedMark;
    m_nUncountedMark = -1;
    if (m_Profile.m_pTraceHeaders[size_t(index)].nMarkId != 0 && !uncounted)
        ++m_nMarkCount;
    if (!m_Profile.WriteRecordedTrace(m_pContFile.get(), unsigned(index))) {
        if (!m_bWriteErrorTold) {
            m_bWriteErrorTold = true;
            m_events.Message(LoadString(72200) + m_strFileName);
        }
        return;
    }
    CountRecordedTraces();
}

void CAcqEngine::CountRecordedTraces() {
    // A plain file's header counts the traces it holds after each one: a
    // recording cut off by a crash or a power loss opens as what it is.
    // A compressed stream holds its traces back until it is finished.
    if (!m_pContFile || !m_pContFile->IsOpen() || m_Profile.m_bToSharedMem ||
        (m_Profile.m_header.dwFlags & F4F_BZIP2))
        return;
    const int32_t count = m_Profile.m_nWrittenTraces;
    const ssize_t put = ::pwrite(m_pContFile->Handle(), &count, sizeof count,
                                 off_t(offsetof(F4ProfileHeader, nTraces)));
    if (put != ssize_t(sizeof count) && !m_bWriteErrorTold) {
        m_bWriteErrorTold = true;
        m_events.Message(LoadString(72200) + m_strFileName);
    }
}

void CAcqEngine::StoreStage() {
    const int n = m_ScanPar[kNSample];
    const int nrel = m_ScanPar[kNRel];
    const int mode = m_ScanPar[kScanMode];
    const float *tr = m_radar.m_fTrace;
    const int kind = int(tr[n]);
    // Between two lanes of a grid survey the operator walks to the next one.
    if (!m_bRecording || (m_bGridMode && !m_bContFileOpen))
        return;
    const bool allBlocks = m_bMultiChannel && m_bShowAllBlocks;
    const int blocks = allBlocks ? m_nBlocks : 1;
    BoreholeStart();
    CameraStep();
    if (m_bRestartDistance) {
        m_bRestartDistance = false;
        m_nPrevStorePos = m_nPosition - m_nTraceStep;
        m_nNextStorePos = m_nLastStorePos = m_nPosition;
    }
    if (mode == kDistanceMode) {
        m_nMissedSteps = 0;
        if (m_radar.m_bForward && BoreholeForward())
            return;
        if (m_radar.m_bForward) {
            const int want = (m_ScanPar[kNSum] + std::max(1, m_nStack) - 1) / std::max(1, m_nStack);
            // A new step is due once the wheel has reached it with the stack full.
            if (!((want > m_nSoftStackCount && !allBlocks) || m_nPosition < m_nNextStorePos)) {
                m_nPendingStores = blocks;
                // The step due now; the trace itself goes to the last step the wheel reached.
                int due = m_nNextStorePos;
                m_nNextStorePos += m_nTraceStep;
                if (!m_bMultiChannel)
                    m_nSoftStack = want;
                if (m_nNextStorePos <= m_nPosition) {
                    // Three steps or more at once: the operator drives too fast.
                    if (m_bSounds && m_nNextStorePos + m_nTraceStep <= m_nPosition)
                        m_events.Sound("SystemHand");
                    // Steps the wheel passed without a trace get the last
                    // stored trace (of each block) again.
                    std::vector<std::vector<float>> fill(size_t(blocks), std::vector<float>(size_t(n), 0.f));
                    std::vector<int> kinds(size_t(blocks), blocks > 1 ? 0 : kind);
                    std::vector<FileTime> times(size_t(blocks), FileTimeNow());
                    for (int b = 0; b < blocks; ++b) {
                        const int src = m_nStoredTrace - blocks + b;
                        if (src >= 0) {
                            m_Profile.ReadTrace(fill[size_t(b)].data(), src);
                            kinds[size_t(b)] = m_Profile.m_pTraceHeaders[size_t(src)].nChannel;
                            times[size_t(b)] = Join(m_Profile.m_pTraceHeaders[size_t(src)].ftTime);
                        }
                    }
                    // Each passed step gets its fill at its own distance.
                    while (due + m_nTraceStep <= m_nPosition) {
                        --m_nMissedSteps;
                        for (int b = 0; b < blocks && m_nStoredTrace < nrel; ++b) {
                            StoreOne(m_nStoredTrace, fill[size_t(b)].data(), due, kinds[size_t(b)],
                                     times[size_t(b)]);
                            ++m_nStoredTrace;
                        }
                        due += m_nTraceStep;
                    }
                    m_nNextStorePos = due + m_nTraceStep;
                    m_nLastStorePos = m_nPosition;
                }
                // The step this trace is stored for: going back over it rewinds the profile.
                m_nPrevStorePos = m_nNextStorePos - m_nTraceStep;
            }
        } else if (!m_bMultiChannel || (kind % 10) <= 1) {
            // Backward: the profile rewinds; the survey overwrites it going forward again.
            if (m_nPosition <= m_nPrevStorePos) {
                m_nPendingStores = 0;
                while (m_nPrevStorePos >= m_nPosition) {
                    ++m_nMissedSteps;
                    m_nStoredTrace = std::max(0, m_nStoredTrace - blocks);
                    m_nPrevStorePos -= m_nTraceStep;
                }
                m_nNextStorePos = m_nPrevStorePos + m_nTraceStep;
            }
        }
    }
    if (m_nPendingStores > 0 && m_nStoredTrace >= 0 && m_nSoftStackCount >= m_nSoftStack) {
        if (m_nStoredTrace < nrel) {
            F4TraceHeader &h = m_Profile.m_pTraceHeaders[size_t(m_nStoredTrace)];
            if (m_bMetalDetector && m_radar.m_Antenna.Ant_Kod == 24 && m_radar.m_nStatusBits2 != 0)
                h.nLevel = MetalTraceLevel();
            else if ((m_Profile.m_header.dwFlags & 0x4000000) != 0)
                h.nLevel = m_nSensorCounterDelta;
            StoreOne(m_nStoredTrace, tr, m_nPosition, kind, m_nTraceTime);
            if (m_bContFileOpen) {
                m_nSoftStackCount = 0;
                if (mode != kTimeMode && (!allBlocks || m_nChannel == 11))
                    m_nPendingStores = 0;
            }
            ++m_nStoredTrace;
            BoreholeStore();
        }
    } else if (mode != kTimeMode) {
        --m_nTraceNumber;
    }
    if (mode != kTimeMode && m_nSoftStackCount >= m_nSoftStack) {
        const bool stepStored = mode == kStepMode && m_nPendingStores > 0;
        m_nPendingStores = std::max(0, m_nPendingStores - 1);
        // A long stack in step mode: the operator hears that it is done.
        if (stepStored && m_bSounds && m_ScanPar[kNSum] >= 47)
            m_events.Sound("DeviceDisconnect");
    }
    // The end of the profile, or of the recording file.
    if (m_nStoredTrace >= nrel) {
        if (m_bContFileOpen) {
            FinishRecordingFile(false, false);
            m_bContFileOpen = StartContinuousFile();
        } else {
            StopRecordingLocked();
        }
    }
}

bool CAcqEngine::TakeServedSamples() {
    const int served = m_radar.m_nServedSamples;
    m_radar.m_nServedSamples = 0;
    // Two steps in a row with the same short count: the radar is set so.
    const bool again = served > 0 && served == m_nShortSeen;
    m_nShortSeen = served;
    if (!again)
        return false;
    m_nShortSeen = 0;
    int asked;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        asked = m_ScanPar[kNSample];
        if (served < 1 || served >= asked)
            return false;
        // A recording of one count cannot go on in another: it ends as at a
        // stop, and a file begun with the other count that got no trace goes.
        // One that holds no trace yet (begun as the radar came on) is begun
        // again in the radar's count, under the name the operator gave it.
        const bool restart = m_bRecording && !m_bGridMode && m_nStoredTrace <= 0 && m_Profile.m_nWrittenTraces == 0;
        const bool begun = m_bContFileOpen, named = begun && !SharedOutput();
        const std::string name = m_strFileName;
        const int fileNumber = m_nFileNumber;
        StopRecordingLocked(true);
        m_ScanPar[kNSample] = served;
        ResetLiveProfileLocked();
        if (restart) {
            if (begun)
                m_nFileNumber = fileNumber - 1; // the number the dropped file took
            if (named)
                m_strChosenName = name;
            StartRecordingLocked();
            m_strChosenName.clear();
        }
    }
    m_bFilterDirty = true;
    m_events.SamplesChanged(asked, served);
    return true;
}

void CAcqEngine::CommonEnd(int errorWord) {
    PostError(errorWord);
    if (errorWord == 0 && m_bErrorShown && m_nErrorCount >= 2)
        m_bErrorShown = false;
    else if (errorWord == 0)
        m_nErrorCount = 0;
    WaitWhilePaused();
}

bool CAcqEngine::AcquireTrace() {
    if (m_bStopPipe)
        return false;
    TakePendingSet();
    if (m_bStopScanPending.exchange(false)) {
        m_radar.StopScan(nullptr);
        m_radar.m_bReady[0] = false;
    }
    if (!m_bRadarOn) {
        m_clock.SleepMs(100);
        return false;
    }
    // The link library's stream, stopped when the radar was switched off,
    // starts again with the radar (after the stop, on this same thread).
    if (m_radar.Kind() == kLinkLibrary)
        m_radar.LibraryResumeStream();
    if (m_bLineLost) {
        RecoverLine();
        return false;
    }
    if (m_bSlowSteps)
        m_clock.SleepMs(980);
    int err = 0;
    if (!m_bRadarProgrammed) {
        if (!m_radar.m_bSuspended && !ProgramRadar(false) && !m_bStopPipe && !m_radar.m_bSuspended)
            CheckLine(radarerr::kNoLink);
        return false;
    }
    // A pause asked before the step began holds the worker here: the
    // window's change never meets a step halfway.
    m_bStepping = true;
    if (m_bPaused) {
        m_bStepping = false;
        WaitWhilePaused();
        return false;
    }
    if (!ReceiveStage(err)) {
        if (m_bMultiChannel && m_bShowAllBlocks)
            m_nChannel = 11;
        // The network link's library says nothing of why no trace came: it
        // is silence, which loses the line as it does on a serial one.
        if ((err & 15) == 0 && m_radar.Kind() == kLinkLibrary && !m_bStopPipe && !m_radar.m_bSuspended)
            err |= radarerr::kNoLink;
        if (!TakeServedSamples())
            CheckLine(err);
        CommonEnd(err);
        return false;
    }
    m_nSilentSteps = 0;
    m_nLastGoodMs = m_clock.NowMs();
    m_nShortSeen = 0;
    m_nTraceTime = FileTimeNow();
    if (m_bStopPipe)
        return false;
    InputStage();
    {
        // One hold from the processing to the store: a command of the window
        // (a script chosen, the recording started) comes before the one or
        // after the other, so the trace stored is the trace as processed.
        std::lock_guard<std::mutex> lk(m_csData);
        ProcessStage();
        if (m_bStopPipe)
            return false;
        StoreStage();
    }
    FeedsAfterStore();
    int stored = 0;
    {
        std::lock_guard<std::mutex> lk(m_csData);
        ++m_nTraceNumber;
        // The window draws from m_LastDisplayTrace; the completed stack
        // counts as drawn once it is there.
        if (m_nSoftStackCount >= m_nSoftStack) {
            std::copy(m_DisplayTrace.begin(), m_DisplayTrace.end(), m_LastDisplayTrace.begin());
            m_nSoftStackCount = 0;
        }
        stored = m_nStoredTrace;
    }
    // Outside the lock: the window may take it to read the trace.
    m_events.TraceDone(m_nTraceNumber, stored);
    CommonEnd(err);
    return true;
}

} // namespace dlv
