// The processing side of the per-trace step: the automatic shift, the
// reference-wave subtraction, the noise gain curve, the peak alignment, the
// history ring, the chosen processing script with the user applet, and the
// antenna unit's gain profile. Everything here runs under m_csData: on the
// worker for the trace, on the window's thread for the commands.
#include "AcqEngine.h"

#include "Codepage.h"
#include "Paths.h"
#include "ScriptSteps.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <stdexcept>

namespace dlv {

namespace fs = std::filesystem;
using namespace scanpar;

namespace {

const char *const kScanAcqProcess = "Scanner Init";
const char *const kFiles = "VedIzevo Init";

// The step moves the strongest reflection (or the maximum) here.
constexpr int kAlignAt = 40;

std::mutex g_gainPathLock;
std::string g_gainPath = " ";

// An antenna name as one file-name component: a name from the unit may
// hold anything, the gain profile stays in the data folder.
std::string FileComponent(const std::string &name) {
    // Bad characters turn into '_' first, then leading dots and spaces go, so "../x" becomes "_x"
    // and ".." alone ends as "_".
    std::string out;
    for (char c : name) {
        // Unsigned, as a plain char may be signed and bytes from 0x80 up, such as those of UTF-8
        // letters, would count as control characters.
        const unsigned char u = static_cast<unsigned char>(c);
        out += u < 0x20 || std::strchr("/\\:*?\"<>|", c) ? '_' : c;
    }
    while (!out.empty() && (out.front() == ' ' || out.front() == '.'))
        out.erase(out.begin());
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out.empty() ? "_" : out;
}

} // namespace

std::string SharedGainProfilePath() {
    std::lock_guard<std::mutex> lk(g_gainPathLock);
    return g_gainPath;
}

void SetSharedGainProfilePath(const std::string &path) {
    std::lock_guard<std::mutex> lk(g_gainPathLock);
    g_gainPath = path;
}

// The user applet is probed once, by name, from the program folder; a
// library without the entry point is let go at once. A missing one is no fault.
CAcqEngine::UserApplet::UserApplet() {
    const std::string path = JoinPath(ProgramDir(), "libDelvora32app.so");
    // dlopen looks for a name without a slash in the system's library folders, so only an absolute
    // path is tried.
    if (path.empty() || path[0] != '/')
        return;
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return;
    fn = reinterpret_cast<int (*)(int, float *, uint32_t, uint32_t, int)>(::dlsym(handle, "UserApplet"));
    if (!fn) {
        ::dlclose(handle);
        handle = nullptr;
    }
}

CAcqEngine::UserApplet::~UserApplet() {
    if (handle)
        ::dlclose(handle);
}

void CAcqEngine::LoadProcessSettings() {
    m_bSubtractBase = GetProfileInt(kScanAcqProcess, "SubTraces", 0) != 0;
    // The step's history keeps a thousand traces at first; the window sets its own.
    std::lock_guard<std::mutex> lk(m_csData);
    // One value more than the samples, for the channel code behind them. A capacity set earlier
    // stays, but the ring is emptied.
    m_History.Alloc(m_History.Capacity() > 0 ? m_History.Capacity() : 1000, m_ScanPar[kNSample] + 1,
                    m_nProfileKind == 0 ? CAcqHistory::kSamples16 : CAcqHistory::kFloats);
}

void CAcqEngine::SaveProcessSettings() { WriteProfileInt(kScanAcqProcess, "SubTraces", m_bSubtractBase); }

// ---- corrections of the trace (step, under m_csData) ----

void CAcqEngine::CorrectTrace(float *tr, int n) {
    // The order matters, as the later steps rewrite tr in place: the shift search must see the
    // arrival where it was received, and the alignment works on the maximum left by the
    // subtraction and the gain.
    if (m_bAutoShift.load())
        AutoShiftStep(tr, n);
    if (m_bSubtractBase)
        SubtractBaseTrace(tr);
    if (m_bNoiseGain)
        ApplyNoiseGain(tr);
    if (m_bAlignMaximum)
        AlignMaximum(tr);
}

// ApplyNoiseGain counts a fine step as 8 samples and a coarse one as 256, so fine steps 0 to 31
// reach 248 and the next one carries into the coarse shift.
int CAcqEngine::FineShiftLimit() const { return !m_bMultiChannel && m_nMultiPoint >= 2 ? 3 : 31; }

int CAcqEngine::CoarseShiftLimit() const {
    // Pieces of 256 samples, rounded up: 512 samples give 2 and, with kPdt at 1, a limit of 12;
    // 1024 samples with kPdt at 2 give 14 - 8 = 6.
    const int f = (m_ScanPar[kNSample] - 1) / 256 + 1;
    return std::max(14 - f * std::max(1, m_ScanPar[kPdt]), 0);
}

bool CAcqEngine::SetAutoShift(bool on) {
    std::lock_guard<std::mutex> lk(m_csData);
    if (!m_bRadarOn || !on) {
        m_bAutoShift = false;
        return false;
    }
    if (!m_bAutoShift) {
        // The search starts from no shift at all, on every channel.
        for (int i = 0; i < 100; ++i)
            m_ScanPar[kFine + i] = m_ScanPar[kCoarse + i] = 0;
        m_nAutoShiftWait = 0;
        ParametersChanged();
    }
    m_bAutoShift = true;
    return true;
}

// Moves the receive window later until the direct wave's first arrival
// lies in the first samples; the radar takes a new shift with the next
// request, so the trace after it is skipped.
void CAcqEngine::AutoShiftStep(const float *tr, int n) {
    if (m_nAutoShiftWait != 0) {
        --m_nAutoShiftWait;
        return;
    }
    const float threshold = m_Profile.m_header.fThreshold;
    int k = 0;
    while (k < n && tr[k] < threshold)
        ++k;
    const int code = std::clamp(m_nChannel, 0, 99);
    int &fine = m_ScanPar[kFine + code];
    int &coarse = m_ScanPar[kCoarse + code];
    // Past the limit the coarse shift starts over at 0, so the search goes round the range again
    // instead of stopping at its end.
    auto stepCoarse = [&] { coarse = coarse >= CoarseShiftLimit() ? 0 : coarse + 1; };
    // By ApplyNoiseGain's measure a coarse step takes 256 samples off the arrival, so from 287 on
    // it cannot jump past the start. At 300 one coarse step leaves 44, then two fine steps leave
    // 36 and 28, where the search ends.
    if (k >= 287) {
        stepCoarse();
    } else if (k >= 33) {
        if (fine >= FineShiftLimit()) {
            fine = 0;
            stepCoarse();
        } else {
            ++fine;
        }
    } else {
        // With several channels the search stays on, since each channel has its own pair of shifts
        // to settle.
        if (!m_bMultiChannel) {
            m_bAutoShift = false;
            m_events.ShiftsChanged(fine, coarse, true);
        }
        return;
    }
    m_nAutoShiftWait = 1;
    m_events.ShiftsChanged(fine, coarse, false);
}

int CAcqEngine::ApplyNoiseGain(float *tr) {
    const int samples = m_ScanPar[kNSample];
    const int code = std::clamp(m_nChannel, 0, 99);
    // The curve counts from zero shift, while the trace starts s samples later: coarse 1 and fine
    // 2 give 272, so tr[0] takes curve[272]. Of 512 samples the first 240 find their own curve
    // value; the rest take the last one.
    const int s = m_ScanPar[kCoarse + code] * 256 + m_ScanPar[kFine + code] * 8;
    const int d = 1; // the traces come undecimated
    const int n = std::min(samples / d - s, samples);
    const double *curve = m_NoiseGainCurve.data();
    for (int i = 0; i < n; ++i)
        tr[i] = float(tr[i] * curve[std::clamp(d * (s + i), 0, samples - 1)]);
    for (int i = std::max(n, 1); i < samples; ++i)
        tr[i] = float(tr[i] * curve[samples - 1]);
    return n;
}

// Scales the reference wave to this trace's direct wave, subtracts it, then rebuilds tr with the
// strongest remaining reflection at kAlignAt. The channel code in tr[n] is left alone.
int CAcqEngine::SubtractBaseTrace(float *tr) {
    const int n = m_ScanPar[kNSample];
    // Zero-filled past n, so the searches and the subtraction may run over the full kMaxSamples; n
    // must not exceed that.
    float work[kMaxSamples] = {};
    std::copy_n(tr, n, work);
    const int ref = m_nDirectWaveIndex;
    int j = 0;
    while (j < kMaxSamples && work[j] < m_fDirectWaveThreshold)
        ++j;
    // No crossing, or one 50 samples or more behind the reference's index, is not taken for the
    // direct wave; the reference's own index is used.
    if (j >= kMaxSamples || j >= ref + 50)
        j = ref;
    j = std::clamp(j, 0, kMaxSamples - 1);
    int p = j + 1;
    while (p < kMaxSamples && work[p] >= work[p - 1])
        ++p;
    const float c = work[p - 1];
    // A reference without a peak would only divide by zero: nothing to subtract.
    if (m_fDirectWavePeak != 0.f) {
        // Reference sample r lies on trace sample r - o. With ref 30 and j 34, o is -4 and
        // reference sample 10 is taken from work[14]; the loop bounds keep both indexes inside the
        // arrays.
        const int o = ref - j;
        const float peak = m_fDirectWavePeak;
        // The factor c / peak matches the heights: a crest of 200 against a reference peak of 100
        // subtracts the reference twice over.
        for (int r = std::max(o, 0); r < std::min(o + kMaxSamples, kMaxSamples); ++r)
            work[r - o] = (work[r - o] * peak - m_BaseTrace[size_t(r)] * c) / peak;
    }
    int b = 0;
    float best = 0;
    for (int i = j + 20; i < n / 2; ++i)
        if (work[i] > best) {
            best = work[i];
            b = i;
        }
    m_nPrevReflection = m_nReflection;
    m_nReflection = b;
    std::fill(tr, tr + n, 0.f);
    // Stops where work would be read past n: with b at 100 and 512 samples the loop ends at 452,
    // having read work[511]. The first 40 samples stay 0.
    const int end = std::min(n, n - b + kAlignAt);
    for (int i = kAlignAt; i < end; ++i)
        tr[i] = work[b - kAlignAt + i];
    return 0;
}

bool CAcqEngine::AlignMaximum(float *tr) {
    const int n = m_ScanPar[kNSample];
    // A shift to the right can be as much as 39 samples, so a length above 50 keeps the moved
    // count positive.
    if (n <= 50)
        return false;
    int b = 0;
    float best = tr[0];
    for (int i = 1; i <= n - 11; ++i)
        if (tr[i] > best) {
            best = tr[i];
            b = i;
        }
    if (b == 0)
        return false;
    // A maximum at 100 moves everything 60 samples earlier, one at 10 moves it 30 later. The
    // ranges overlap, hence memmove; samples at the end that is vacated keep their old values.
    const int shift = kAlignAt - b;
    if (shift > 0)
        std::memmove(tr + shift, tr, sizeof(float) * size_t(n - shift));
    else if (shift < 0)
        std::memmove(tr, tr - shift, sizeof(float) * size_t(n + shift));
    return true;
}

bool CAcqEngine::LoadBaseTrace() {
    std::lock_guard<std::mutex> lk(m_csData);
    if (!m_bSubtractBase)
        return false;
    std::fill(m_BaseTrace.begin(), m_BaseTrace.end(), 0.f);
    CF4Profile base(false);
    const std::string path = GetProfileString(kFiles, "BaseFile", "");
    // A file that does not read, or too short to give a wave, switches the
    // subtraction off without a word.
    if (path.empty() || !base.LoadFile(path) || base.m_header.nTraces < 3) {
        m_bSubtractBase = false;
        return false;
    }
    base.ExtractDirectWave(&m_fDirectWavePeak, &m_nDirectWaveIndex, m_BaseTrace.data());
    return true;
}

bool CAcqEngine::LoadNoiseGainCurve() {
    std::lock_guard<std::mutex> lk(m_csData);
    if (!m_bNoiseGain)
        return false;
    std::fill(m_NoiseGainCurve.begin(), m_NoiseGainCurve.end(), 0.0);
    CF4Profile noise(false);
    const std::string path = GetProfileString(kFiles, "NoiseFile", "");
    if (path.empty() || !noise.LoadFile(path) || noise.m_header.nTraces < 3) {
        // The curve is all zeros by now and would wipe every trace, so the gain must go off with
        // it.
        m_bNoiseGain = false;
        return false;
    }
    noise.CalcAutoGainCurve(m_NoiseGainCurve.data());
    return true;
}

std::string CAcqEngine::LoadAntennaGainCurve() {
    if (m_nKrazType != 1) {
        SetSharedGainProfilePath(" ");
        return " ";
    }
    std::string name;
    {
        // The antenna lock is released before m_csData is taken below, so this method itself never
        // holds both and sets no order between them.
        std::lock_guard<std::recursive_mutex> lk(m_radar.m_csAntennas);
        const int slot = m_ChannelAntenna[0];
        name = m_bMultiChannel && slot >= 0 && slot < kAntennaCodes ? m_radar.m_AntennaTable[slot].AntName
                                                                    : m_radar.m_Antenna.AntName;
    }
    const std::string path = JoinPath(UserDataDir(), FileComponent(name) + ".ac");
    SetSharedGainProfilePath(path);
    std::lock_guard<std::mutex> lk(m_csData);
    m_Profile.LoadGainCurveFile(path);
    // Without this the channels would keep the curve copied earlier, as GainOfChannelLocked reads
    // the slots, not the profile, in multi-channel work.
    GainToSlotsLocked();
    return path;
}

// ---- gain slots (under m_csData) ----

void CAcqEngine::FillGainSlotsLocked() {
    if (m_GainSlots.size() != size_t(10) * kMaxSamples)
        m_GainSlots.assign(size_t(10) * kMaxSamples, 1.f);
    for (int b = 0; b < 10; ++b)
        std::copy(m_Profile.m_gain, m_Profile.m_gain + kMaxSamples, m_GainSlots.begin() + ptrdiff_t(b) * kMaxSamples);
}

void CAcqEngine::GainToSlotsLocked() {
    if (m_GainSlots.empty())
        return;
    // One curve serves all channels here, so each slot gets it; otherwise only the current
    // channel's slot changes.
    if (!m_bMultiChannel || m_bShowAllBlocks) {
        FillGainSlotsLocked();
        return;
    }
    // The tens of the code pick the slot: channel 23 gives 1, and codes below 10 are held at 0.
    const int slot = std::clamp(m_nChannel / 10 - 1, 0, 9);
    std::copy(m_Profile.m_gain, m_Profile.m_gain + kMaxSamples, m_GainSlots.begin() + ptrdiff_t(slot) * kMaxSamples);
}

const float *CAcqEngine::GainOfChannelLocked(int code) const {
    if (!m_bMultiChannel || m_GainSlots.empty())
        return m_Profile.m_gain;
    const int slot = code / 10 - 1;
    return m_GainSlots.data() + ptrdiff_t(slot >= 0 && slot <= 9 ? slot : 0) * kMaxSamples;
}

// ---- history ring (step, under m_csData) ----

void CAcqEngine::PushHistory(const float *tr, int n) {
    // A new sample count takes effect with the next trace.
    if (m_History.Values() != n + 1)
        m_History.SetTraceLength(n + 1);
    if (m_History.Empty())
        return;
    for (int i = 0; i <= n; ++i)
        m_History.PushFloat(tr[i]);
    // Asked for only after the whole trace is in; before the loop Header(0) would still be that of
    // the previous trace.
    F4TraceHeader *h = m_History.Header(0);
    *h = F4TraceHeader{};
    h->nChannel = int(tr[n]);
    h->nPosition = m_nPosition;
    h->ftTime = Split(FileTimeNow());
    if (m_nSensorType >= 6 && m_nSensorType <= 8) {
        h->nX = int(m_Side.tapeX);
        h->nY = int(m_Side.tapeY);
    }
    if (m_bMetalDetector && m_radar.m_nStatusBits2 != 0)
        h->nLevel = MetalTraceLevel();
    else if ((m_Profile.m_header.dwFlags & 0x4000000) != 0)
        h->nLevel = m_nSensorCounterDelta;
}

// The older profile's ring: the stack scaled into 16 bits (never up), put
// back as the step's trace and pushed.
void CAcqEngine::PushHistory16(float *tr, const float *sum, int n) {
    if (m_History.Values() != n + 1)
        m_History.SetTraceLength(n + 1);
    double w = m_nSoftStack * 10.0;
    if (n > 50) {
        // Becomes the average size of 50 samples near the end, as 0.02 is 1/50, and is held at 1
        // or more.
        w = 0;
        for (int k = n - 51; k < n; ++k)
            w += std::fabs(sum[k]);
        w = std::max(1.0, 0.02 * w);
    }
    double m = 1;
    for (int k = 0; k < n; ++k)
        m = std::max(m, double(std::fabs(sum[k])));
    // Brings the largest value to 32766: a maximum of 65532 gives 0.5, while one of 1000 leaves
    // the factor at 1.
    double f = std::min(32766.0 / m, 1.0);
    // A factor that would press the average w below one count is raised to 1 / w, so that weak
    // signal is not cut to 0 by the conversion to integers: with w at 4 and f at 0.1, f becomes
    // 0.25.
    if (f * w < 1)
        f = 1 / w;
    f = std::min(f, 1.0);
    const float kind = sum[n];
    for (int k = 0; k < n; ++k)
        tr[k] = float(sum[k] * f);
    tr[n] = kind;
    if (m_History.Empty())
        return;
    for (int k = 0; k <= n; ++k)
        m_History.PushSample(int16_t(int(tr[k])));
}

int CAcqEngine::SetHistoryCapacity(int traces) {
    std::lock_guard<std::mutex> lk(m_csData);
    return m_History.SetCapacity(std::max(traces, 2));
}

bool CAcqEngine::HistoryToProfile() {
    const bool old = m_nProfileKind == 0;
    const int n = m_ScanPar[kNSample];
    if (m_History.Values() != n + 1)
        return false;
    const int traces = m_History.Traces();
    if (traces < 1)
        return false;
    // The profile takes the ring's count; one that cannot be had keeps the profile as it was.
    if (old ? !m_OldProfile.Allocate(traces, n) : !m_Profile.AllocTraces(traces, n, true)) {
        m_events.Message(LoadString(72202));
        if (old)
            m_OldProfile.Allocate(m_ScanPar[kNRel], n);
        return false;
    }
    if (!old) {
        m_Profile.m_header.nTraces = traces;
        m_Profile.m_pTraceHeaders.assign(size_t(traces), F4TraceHeader{});
    }
    // Trace writes n + 1 floats, so the buffer needs that much even where the profile's stride is
    // smaller.
    std::vector<float> tr(size_t(std::max(m_Profile.m_nStride, n + 1)), 0.f);
    std::vector<short> words(size_t(kGprMaxStride), 0);
    for (int back = 0; back < traces; ++back) {
        // The ring is read newest first but the profile runs oldest first: of 5 traces, back 0
        // goes to index 4 and back 4 to index 0.
        const int index = traces - 1 - back;
        m_History.Trace(back, tr.data());
        if (old) {
            for (int i = 0; i <= n; ++i)
                words[size_t(i)] = short(int(tr[size_t(i)]));
            m_OldProfile.WriteTrace(words.data(), index);
        } else {
            m_Profile.WriteTrace(tr.data(), index);
            m_Profile.m_pTraceHeaders[size_t(index)] = *m_History.Header(back);
        }
    }
    m_nRecordedTraces = traces;
    return true;
}

bool CAcqEngine::SettleLiveProfile() {
    std::lock_guard<std::mutex> lk(m_csData);
    const bool ok = SettleLiveProfileLocked();
    // What the document gets says what recorded it, as a saved file does.
    if (ok && m_nProfileKind == 1) {
        F4ProfileHeader &h = m_Profile.m_header;
        ToAnsiField(m_radar.m_Antenna.AntName, h.szAntenna, sizeof h.szAntenna);
        h.nAntennaBase = m_radar.m_Antenna.La;
        h.nStacking = m_ScanPar[kNSum];
        h.nShift = m_ScanPar[kCoarse + 11] * 256 + m_ScanPar[kFine + 11] * 8;
        h.nProfileNumber = m_nFileNumber;
        h.nSeriesNumber = m_ScanPar[kSerial];
        h.nScanMode = m_ScanPar[kScanMode];
    }
    return ok;
}

bool CAcqEngine::SettleLiveProfileLocked() {
    const int n = m_ScanPar[kNSample];
    // With fewer than three recorded traces the profile is filled from the history ring instead,
    // so what the ring still holds can be handed over.
    if (m_nRecordedTraces < 3)
        return HistoryToProfile();
    const int recorded = m_nRecordedTraces;
    if (m_nProfileKind == 0) {
        TakeOldMarks(recorded);
        return m_OldProfile.Allocate(recorded, n);
    }
    if (!m_Profile.AllocTraces(recorded, n, false))
        return false;
    m_Profile.m_header.nTraces = recorded;
    m_Profile.m_pTraceHeaders.resize(size_t(recorded));
    m_Profile.UpdateRange();
    MarkLevelDataLocked();
    if (m_Profile.NormalizePositions(true) == 0)
        m_Profile.InterpolatePositions();
    m_Profile.m_header.ftCreated = Split(FileTimeNow());
    m_Profile.TouchModified();
    return true;
}

// ---- processing script ----

const std::vector<std::string> &CAcqEngine::ScanScriptFiles() {
    m_ScriptFiles.clear();
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(ProgramDir(), ec)) {
        std::error_code e2;
        if (entry.is_regular_file(e2) && entry.path().extension() == ".script")
            m_ScriptFiles.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting gives SelectScript's index a steady meaning between
    // scans of the same files.
    std::sort(m_ScriptFiles.begin(), m_ScriptFiles.end());
    return m_ScriptFiles;
}

bool CAcqEngine::SelectScript(int index) {
    // An index outside the last scan's list becomes an empty path, which switches the script off.
    return SelectScriptFile(index >= 0 && index < int(m_ScriptFiles.size()) ? m_ScriptFiles[size_t(index)]
                                                                             : std::string());
}

bool CAcqEngine::SelectScriptFile(const std::string &path) {
    std::lock_guard<std::mutex> lk(m_csData);
    m_bAppletErrorTold = m_bScriptFaultTold = false;
    // Saved only when no copy is held: going from one script to another must not replace the
    // palette from before with the one the first script set.
    if (!m_bPaletteSaved) {
        std::memcpy(m_SavedPalette, m_Profile.m_palette, sizeof m_SavedPalette);
        m_bPaletteSaved = true;
    }
    m_bScriptChosen = false;
    if (!path.empty()) {
        std::string error;
        // The engine's own copy of the script: the worker replays it without
        // touching the program's script window.
        if (m_script.Load(path, &error))
            m_bScriptChosen = m_script.IsLoaded();
        else
            m_events.Message(path + ": " + error);
    }
    PrepareScriptProfile(m_bScriptChosen);
    // Tested after PrepareScriptProfile, which clears the flag when the script's profile cannot be
    // made. Dropping the copy lets the next choice save the palette afresh.
    if (!m_bScriptChosen) {
        std::memcpy(m_Profile.m_palette, m_SavedPalette, sizeof m_SavedPalette);
        m_bPaletteSaved = false;
    }
    return m_bScriptChosen;
}

void CAcqEngine::PrepareScriptProfile(bool on) {
    m_pScriptProfile.reset();
    if (on) {
        auto p = std::make_unique<CF4Profile>(false);
        if (p->AllocTraces(1, m_ScanPar[kNSample], true)) {
            p->ClearData();
            p->m_header.fEpsilon = m_Profile.m_header.fEpsilon;
            p->m_header.nTimeRange = m_Profile.m_header.nTimeRange;
            p->SetGain(0, 1.f);
            p->LoadColorTable();
            // Must be in place before the settings pass, as ProcessTrace works on m_pScriptProfile
            // and does nothing without it.
            m_pScriptProfile = std::move(p);
            if (m_script.IsLoaded())
                ProcessTrace(true);
        }
    }
    if (!m_pScriptProfile)
        m_bScriptChosen = false;
}

void CAcqEngine::RunScript(float *tr, int n) {
    if (!m_bScriptChosen || !m_pScriptProfile)
        return;
    // The script profile was made for another sample count: made again.
    if (m_pScriptProfile->m_header.nSamples != n)
        PrepareScriptProfile(true);
    if (!m_pScriptProfile)
        return;
    CF4Profile &sp = *m_pScriptProfile;
    sp.WriteTrace(tr, 0);
    F4TraceHeader &h = sp.m_pTraceHeaders[0];
    h.nChannel = int(tr[n]);
    h.ftTime = Split(m_nTraceTime ? m_nTraceTime : FileTimeNow());
    ProcessTrace(false);
    sp.ReadTrace(tr, 0, n);
}

// Replays the script once over the one-trace profile. The settings pass, run when that profile is
// made, applies levels, gain and palette to it and to the live profile; the pass for each trace
// runs the steps that work on samples. The result is false on every path, so nothing can be read
// from it.
bool CAcqEngine::ProcessTrace(bool settingsPass) {
    if (!m_pScriptProfile || !m_script.IsLoaded() || !m_script.SeekStep(0))
        return false;
    CF4Profile &sp = *m_pScriptProfile;
    F4ProfileHeader &live = m_Profile.m_header;
    const int n = sp.m_header.nSamples;
    try {
        do {
            const int id = m_script.CurId();
            const int count = m_script.CurCount();
            const double *p = m_script.CurParams();
            // The count is checked before p is indexed, so a step with another number of values is
            // passed over, and a settings step takes effect in just one of the two passes.
            auto is = [&](int want, bool settings) { return count == want && settings == settingsPass; };
            switch (id) {
            case 263: // colour levels
                if (!is(3, true))
                    break;
                sp.m_header.nWhitePercent = live.nWhitePercent = int(p[0]);
                sp.m_header.nBlackPercent = live.nBlackPercent = int(p[1]);
                sp.m_header.nDeadZone = live.nDeadZone = int(p[2]);
                break;
            case 269: { // user processing: any parameter count
                if (settingsPass || !m_applet.fn)
                    break;
                float buf[kMaxSamples + 1] = {}; // once a trace: no allocation
                sp.ReadTrace(buf, 0);
                const F4TraceHeader &th = sp.m_pTraceHeaders[0];
                const int result =
                    m_applet.fn(n, buf, th.ftTime.dwLowDateTime, th.ftTime.dwHighDateTime, th.nChannel);
                sp.WriteTrace(buf, 0);
                // Told once, not once a trace: the worker goes on with the next.
                if (result < 0 && !m_bAppletErrorTold) {
                    m_bAppletErrorTold = true;
                    m_events.Message(StrFormat(LoadString(51956).c_str(), result));
                }
                break;
            }
            case 32798: { // gain profile
                if (!is(16388, true))
                    break;
                const float gain = float(p[1]);
                auto flag = [](uint32_t &f, uint32_t bit, bool on) { f = on ? f | bit : f & ~bit; };
                flag(sp.m_header.dwFlags, 0x2, p[0] != 0);
                sp.m_header.fGain = gain;
                sp.m_header.nAmpWinSize = int(p[2]);
                sp.m_header.nAmpWinSizeHor = 1; // the curve was set
                flag(sp.m_header.dwFlags, 0x1, gain == 0);
                flag(live.dwFlags, 0x1, gain == 0);
                for (int i = 0; i < kMaxSamples; ++i)
                    sp.m_gain[i] = m_Profile.m_gain[i] = float(p[4 + i]);
                m_ScanPar[kKraz] = int(gain);
                live.fGain = gain;
                break;
            }
            case 32802: // palette
                if (!is(514, true))
                    break;
                sp.m_header.nWhitePercent = live.nWhitePercent = int(p[0]);
                sp.m_header.nBlackPercent = live.nBlackPercent = int(p[1]);
                // Of the 514 values two are levels, then come two blocks of 256; the palette is
                // the second, p[258] to p[513]. By way of int64_t a negative number wraps to 32
                // bits, where a direct conversion to unsigned would be undefined.
                for (int i = 0; i < 256; ++i)
                    sp.m_palette[i] = m_Profile.m_palette[i] = uint32_t(int64_t(p[258 + i]));
                break;
            default: { // the trace steps of the table, on the one trace; anything else: nothing
                const ScriptStep *step = FindScriptStep(id);
                if (settingsPass || !step || !step->live || (step->liveParams >= 0 && count != step->liveParams))
                    break;
                ScriptStepTarget one;
                one.native = &sp;
                one.traces = 1;
                one.samples = n;
                step->live(one, p, count);
                break;
            }
            }
        } while (m_script.SeekStep(-1));
    } catch (const std::exception &e) {
        // A failing step ends this replay; the trace goes on as it stands.
        if (!m_bScriptFaultTold) {
            // Stays set until another script is chosen, so a step that fails on each trace is
            // reported once.
            m_bScriptFaultTold = true;
            m_events.Message(e.what());
        }
        m_script.SeekStep(0);
    }
    return false;
}

} // namespace dlv
