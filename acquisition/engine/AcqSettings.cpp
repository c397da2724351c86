// The acquisition's settings: read when the engine opens, written back when
// it closes, and the live profile made ready for the current parameters.
#include "AcqEngine.h"

#include "Codepage.h"
#include "DocumentsFolder.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace dlv {
namespace {

const char *const kScan = "Scanner Init";

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// A shift table: one character per channel, its code minus 1.
void ReadShifts(const char *key, int *out) {
    // A missing key decodes as 100 shifts of zero, since character 1 stands for shift 0. A shorter
    // string leaves the remaining channels at zero, and a zero character is held at 0 instead of
    // becoming -1.
    const std::string s = GetProfileString(kScan, key, std::string(100, '\x01'));
    for (int i = 0; i < 100; ++i)
        out[i] = i < int(s.size()) ? std::max(0, int(uint8_t(s[size_t(i)])) - 1) : 0;
}

// The added 1 keeps zero bytes out of the stored string, so a shift of 0 cannot end it early. The
// limit of 254 leaves room for that 1 in a byte: 300 is stored as 255 and read back as 254.
void WriteShifts(const char *key, const int *in) {
    std::string s(100, '\x01');
    for (int i = 0; i < 100; ++i)
        s[size_t(i)] = char(Clamp(in[i], 0, 254) + 1);
    WriteProfileString(kScan, key, s);
}

} // namespace

// The order matters: the profile kind comes before SetProfileSize, which takes its sample limit
// from it, and the live profile is reset only after the sizes, PDT, shifts and sweep ranges it is
// built from are in place.
void CAcqEngine::LoadSettings() {
    using namespace scanpar;
    m_nKrazType = GetProfileInt(kScan, "KrazType", 0);
    m_nMagShift = Clamp(GetProfileInt(kScan, "MagShift", 0), -1000, 1000);
    // Which live profile records: 0 the older 16-bit one, anything else the newer.
    m_nProfileKind = GetProfileInt(kScan, "ProfileKind", 1) == 0 ? 0 : 1;
    m_strExt = m_nProfileKind == 0 ? ".dat" : ".gpr2";
    m_bSounds = GetProfileInt(kScan, "PlayDing", 1) != 0;
    m_ScanPar[kScanMode] = Clamp(GetProfileInt(kScan, "Scan Mode", kTimeMode), 0, 2);
    m_ScanPar[kNSum] = Clamp(GetProfileInt(kScan, "NSum", 4), 1, 65535);
    m_nSoftStack = std::max(1, GetProfileInt(kScan, "NSum2", 1));
    m_nStack = Clamp(GetProfileInt(kScan, "DevSum", 16), 1, 65535);
    SetPdt(GetProfileInt(kScan, "PDT", 1));
    m_ScanPar[kSerial] = GetProfileInt(kScan, "Serial Number", 0);
    SetWheel(GetProfileInt(kScan, "WheelNPulses", 32), GetProfileInt(kScan, "WheelDim", 215));
    m_Side.tapeBase = Clamp(GetProfileInt(kScan, "BaseRul", 1000), 1, 100000);
    m_nSensorType = GetProfileInt(kScan, "TypeSensor", 0);
    // A Windows drive ("C:") is no folder here: the documents folder stands for it.
    m_strSaveFolder = LinuxFolder(GetProfileString(kScan, "SaveFolder", "C:"));
    m_nAmpWindow = Clamp(GetProfileInt(kScan, "AmpWinSize", 25), 1, kMaxNSample);
    m_ScanPar[k20dB] = GetProfileInt(kScan, "20db", 0);
    m_nVibrators = GetProfileInt(kScan, "Vibrators", 0);
    m_nGainType = GetProfileInt(kScan, "ProfKraz", 1);
    m_bMultiChannel = GetProfileInt(kScan, "MultiChanal", 0) != 0;
    // The older profile has no trace-by-trace writer: it is saved in one go.
    m_bContStor = m_nProfileKind == 1 && GetProfileInt(kScan, "ContStor", 0) != 0;
    m_nBlocks = Clamp(GetProfileInt(kScan, "NumBlocks", 4), 1, 9);
    if (!m_bMultiChannel)
        m_nBlocks = 1;
    ReadShifts("PTZ0", m_ScanPar + kFine);
    ReadShifts("PTZ1", m_ScanPar + kCoarse);
    m_nAntennaBase = GetProfileInt(kScan, "La", 215);
    m_nEpsilon10 = std::max(1, GetProfileInt(kScan, "Er10", 45));
    m_nTraceStep = std::max(1, GetProfileInt(kScan, "Ddx", 100));
    SetProfileSize(GetProfileInt(kScan, "NRel", 2000), GetProfileInt(kScan, "NSample", 511));
    m_ScanPar[kKraz] = GetProfileInt(kScan, "Kraz", 1);
    // The member is its own default, so a missing key leaves the present value alone.
    m_strOperator = GetProfileString(kScan, "Operator", m_strOperator);
    m_strSetName = GetProfileString(kScan, "SetName", m_strSetName);
    m_nHeaderWaitLimit = GetProfileInt(kScan, "HeaderWaitLimit", 100);
    // At most one of the three flags is set. Any other number leaves all three off, and
    // SaveSettings then writes 5: a stored 7 comes back as 5.
    const int cmd = GetProfileInt(kScan, "CmdGetData", 9);
    m_bBlockRead = cmd == 10;
    m_bCommand9 = cmd == 9;
    m_bCommand6 = cmd == 6;
    m_bSubtractMean = GetProfileInt(kScan, "Subs", 0) != 0;
    m_nMeanWindow = GetProfileInt(kScan, "SumSubsSize", 60);
    m_nFastCounter = std::max(1, GetProfileInt(kScan, "FastCounter", 1));
    m_bRadioModem = GetProfileInt("Communication settings", "RadModem", 0) != 0;
    m_nAverSubScale = GetProfileInt("ProfSection", "AverSubScale", 100);
    // SweepRange multiplies by these entries, so a zero would make the whole time range zero.
    // ProgramRadar later puts the antenna's own values in the blocks' entries.
    for (int i = 0; i < 100; ++i)
        m_ScanPar[kRange + i] = std::max(1, m_ScanPar[kRange + i]);

    // The wheel's circumference over its pulses; the counting sensors (13,
    // 14) give their counts as they are.
    m_dDistPerCount = M_PI * m_nWheelDiameter / m_nWheelPulses;
    m_radar.m_nSensorType = m_nSensorType;
    m_bMagnetometer = GetProfileInt(kScan, "Magnitometer", 0) != 0;
    m_bSettingsLoaded = true;
    // This call locks m_csData itself, and a std::mutex cannot be locked twice by one thread, so
    // the block below takes the lock only after it returns.
    ResetLiveProfile();
    {
        std::lock_guard<std::mutex> lk(m_csData);
        m_Profile.m_bLevelData = m_bMagnetometer;
        if (m_bMagnetometer)
            m_Profile.m_header.dwFlags |= F4F_LEVEL_TRACES;
    }
    LoadProcessSettings();
}

// All ten slots get the same value: SweepRange reads slot 0 for a single channel or all blocks
// together, and slots 1 to 9 for one block shown alone.
void CAcqEngine::SetPdt(int pdt) {
    pdt = Clamp(pdt, 1, kMaxPdt);
    for (int b = 0; b < 10; ++b)
        m_ScanPar[scanpar::kPdt + b] = pdt;
}

void CAcqEngine::SetWheel(int pulses, int diameter) {
    // Negative pulses count the wheel backwards.
    m_nWheelPulses = Clamp(pulses, -32766, 32766);
    // The pulse count divides the circumference to give the distance per count, so it must not be
    // zero. With 32 pulses and a diameter of 215 a count is about 21.1; negative pulses make it
    // negative.
    if (m_nWheelPulses == 0)
        m_nWheelPulses = 1;
    m_nWheelDiameter = std::max(1, diameter);
}

void CAcqEngine::SetProfileSize(int traces, int samples) {
    using namespace scanpar;
    // The sample and trace counts size the live profile's buffers: a settings
    // file may hold anything, the dialog's limits hold.
    m_ScanPar[kNRel] = Clamp(traces, kMinNRel, kMaxNRel);
    // The older profile keeps the channel word after at most 511 samples.
    m_ScanPar[kNSample] = Clamp(samples, kMinNSample, m_nProfileKind == 0 ? kGprMaxStride - 1 : kMaxNSample);
    // The samples must be settled first, because the stride of one trace decides how many traces
    // fit in the budget.
    const int budget = int(kTraceBudget / CF4Profile::CalcStride(m_ScanPar[kNSample]));
    // The lower limit wins over the budget: with very long traces the count still does not fall
    // below kMinNRel.
    m_ScanPar[kNRel] = std::min(m_ScanPar[kNRel], std::max(kMinNRel, budget));
}

void CAcqEngine::SaveSettings() {
    using namespace scanpar;
    // When this is set, only the first group of settings and the process settings are written. The
    // sweep, stacking, wheel, shift and size values in the store stay as they were.
    const bool iron = GetProfileInt("SectView", "IronSeek", 0) != 0;
    WriteProfileInt(kScan, "KrazType", m_nKrazType);
    WriteProfileInt(kScan, "MagShift", m_nMagShift);
    WriteProfileInt(kScan, "PlayDing", m_bSounds);
    WriteProfileInt(kScan, "TypeSensor", m_nSensorType);
    WriteProfileString(kScan, "SaveFolder", m_strSaveFolder);
    WriteProfileInt(kScan, "NumBlocks", m_nBlocks);
    WriteProfileString(kScan, "Operator", m_strOperator);
    WriteProfileString(kScan, "SetName", m_strSetName);
    WriteProfileInt(kScan, "HeaderWaitLimit", m_nHeaderWaitLimit);
    // The same numbers LoadSettings compares with; if several flags were on, 6 would win over 9,
    // and 9 over 10.
    WriteProfileInt(kScan, "CmdGetData", m_bCommand6 ? 6 : m_bCommand9 ? 9 : m_bBlockRead ? 10 : 5);
    WriteProfileInt(kScan, "Subs", m_bSubtractMean);
    WriteProfileInt(kScan, "SumSubsSize", m_nMeanWindow);
    WriteProfileInt(kScan, "FastCounter", m_nFastCounter);
    WriteProfileInt("ProfSection", "AverSubScale", m_nAverSubScale);
    SaveProcessSettings();
    if (iron)
        return;
    WriteProfileInt(kScan, "Scan Mode", m_ScanPar[kScanMode]);
    WriteProfileInt(kScan, "NSum", m_ScanPar[kNSum]);
    WriteProfileInt(kScan, "NSum2", m_nSoftStack);
    WriteProfileInt(kScan, "DevSum", m_nStack);
    // Slot 0 is enough, since SetPdt copies it to the other slots on loading.
    WriteProfileInt(kScan, "PDT", m_ScanPar[kPdt]);
    WriteProfileInt(kScan, "Serial Number", m_ScanPar[kSerial]);
    WriteProfileInt(kScan, "WheelNPulses", m_nWheelPulses);
    WriteProfileInt(kScan, "WheelDim", m_nWheelDiameter);
    WriteProfileInt(kScan, "BaseRul", m_Side.tapeBase);
    WriteProfileInt(kScan, "AmpWinSize", m_nAmpWindow);
    WriteProfileInt(kScan, "20db", m_ScanPar[k20dB]);
    WriteProfileInt(kScan, "Vibrators", m_nVibrators);
    WriteProfileInt(kScan, "ProfKraz", m_nGainType);
    WriteProfileInt(kScan, "MultiChanal", m_bMultiChannel);
    // LoadSettings forces this flag off for the older profile, so writing it then would wipe the
    // choice stored for the newer one.
    if (m_nProfileKind == 1)
        WriteProfileInt(kScan, "ContStor", m_bContStor);
    WriteShifts("PTZ0", m_ScanPar + kFine);
    WriteShifts("PTZ1", m_ScanPar + kCoarse);
    WriteProfileInt(kScan, "La", m_nAntennaBase);
    WriteProfileInt(kScan, "Er10", m_nEpsilon10);
    WriteProfileInt(kScan, "Ddx", m_nTraceStep);
    WriteProfileInt(kScan, "NRel", m_ScanPar[kNRel]);
    WriteProfileInt(kScan, "NSample", m_ScanPar[kNSample]);
    WriteProfileInt(kScan, "Kraz", m_ScanPar[kKraz]);
    WriteProfileInt(kScan, "Magnitometer", m_bMagnetometer);
    WriteProfileInt(kScan, "IDVersion", 4);
}

// Takes no lock, because callers such as StepSweepRange already hold m_csData.
int CAcqEngine::SweepRange() const {
    using namespace scanpar;
    // Blocks of 256 samples, rounded up: 511 and 512 samples give 2, 513 gives 3.
    const int f = (m_ScanPar[kNSample] - 1) / 256 + 1;
    // The last digit of the channel is the block number, so channel 22 is block 2; 0 means no
    // single block is picked.
    const int c = (m_bMultiChannel && !m_bShowAllBlocks) ? m_nChannel % 10 : 0;
    // The range table starts at block 1, while the PDT table keeps slot 0 for the common value.
    // Block 2 therefore reads kRange + 1 and kPdt + 2. With 512 samples, a range of 1 and a PDT of
    // 4 the result is 1 * 4 * 2 = 8.
    return m_ScanPar[kRange + std::max(c - 1, 0)] * std::max(1, m_ScanPar[kPdt + c]) * f;
}

// Shares a stacking count between the radar and the software, and returns the count really
// obtained, which the caller must store in place of the one asked for.
int CAcqEngine::SplitStacking(int n) {
    const int s = std::max(1, m_nStack);
    if (n >= s && !(m_bMultiChannel && m_bShowAllBlocks)) {
        m_radar.m_nHwStack = s;
        // Rounded up, so the total is never below the request: 100 with a device stack of 16 gives
        // 7 software stacks and returns 112.
        m_nSoftStack = (n + s - 1) / s;
        return s * m_nSoftStack;
    }
    // Here the radar does all the stacking, with the largest power of two within both limits: 10
    // against 16 gives 8. A count below 1 still gives 1.
    int p = 1;
    while (p * 2 <= std::min(n, s))
        p *= 2;
    m_radar.m_nHwStack = p;
    m_nSoftStack = 1;
    return p;
}

void CAcqEngine::ResetLiveProfile() {
    std::lock_guard<std::mutex> lk(m_csData);
    ResetLiveProfileLocked();
}

// The caller holds m_csData. ApplyParameterSetLocked comes straight here, as the locking form
// would block on the mutex its caller already has.
void CAcqEngine::ResetLiveProfileLocked() {
    using namespace scanpar;
    m_nTraceNumber = 0;
    m_nStoredTrace = 0;
    const int n = m_ScanPar[kNSample];
    // The trace buffers follow the sample count, so a new kNSample needs this reset before the
    // next trace is handled.
    m_DisplayTrace.assign(size_t(n) + 1, 0.f);
    m_LastDisplayTrace.assign(size_t(n) + 1, 0.f);
    m_SoftStackBuf.assign(size_t(n) + 1, 0.f);
    m_Profile.AllocTraces(m_ScanPar[kNRel], n, true);
    F4ProfileHeader &h = m_Profile.m_header;
    h.nTimeRange = SweepRange();
    h.nStepX = m_nTraceStep;
    // The setting is held in tenths: 45 becomes 4.5, and CurrentParameterSetLocked turns it back
    // by rounding.
    h.fEpsilon = float(m_nEpsilon10 * 0.1);
    h.nAntennaBase = m_nAntennaBase;
    h.nScanMode = m_ScanPar[kScanMode];
    h.nSeriesNumber = m_ScanPar[kSerial];
    h.fGain = float(m_ScanPar[kKraz]);
    h.nAmpWinSize = m_nAmpWindow;
    if (m_bBzip2)
        h.dwFlags |= F4F_BZIP2;
    else
        h.dwFlags &= ~uint32_t(F4F_BZIP2);
    ToAnsiField(m_strOperator, h.szOperator, sizeof h.szOperator);
    std::fill(m_Profile.m_pTraceHeaders.begin(), m_Profile.m_pTraceHeaders.end(), F4TraceHeader{});
    // The newer profile above is prepared for both kinds; the older one is made ready in addition
    // when it is the one that records.
    if (m_nProfileKind == 0) {
        if (m_OldProfile.Allocate(m_ScanPar[kNRel], n))
            m_OldProfile.ClearTraces();
        FillOldHeader();
    }
}

// Copies the current parameters to the older header, under the lock held by
// ResetLiveProfileLocked.
void CAcqEngine::FillOldHeader() {
    using namespace scanpar;
    GprProfHeader &g = m_OldProfile.m_header;
    g.TimeRange = int16_t(SweepRange());
    g.Ddx = int16_t(m_nTraceStep);
    g.Er10 = int16_t(m_nEpsilon10);
    g.La = int16_t(m_nAntennaBase);
    g.Kraz = int16_t(m_ScanPar[kKraz]);
    std::fill(std::begin(g.Marks), std::end(g.Marks), uint16_t(0));
    m_OldProfile.m_nAmpWin = m_nAmpWindow;
    // The older header's date is "dd/mm/yy"; its operator field holds 20 bytes.
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, so a tm_year of 125 prints as 25 and a tm_mon of
    // 0 as month 1.
    const std::string date = Utf8ToAnsi(StrFormat(LoadString(51670).c_str(), tm.tm_mday, tm.tm_mon + 1,
                                                  (tm.tm_year + 1900 - 2000) % 100));
    // Cleared first, so a shorter text leaves nothing of the previous date behind it.
    std::memset(g.Date, 0, sizeof g.Date);
    std::memcpy(g.Date, date.data(), std::min(date.size(), size_t(8)));
    // Converted before it is cut, so the 20-byte limit applies to the ANSI text and not to its
    // longer UTF-8 form.
    const std::string op = Utf8ToAnsi(m_strOperator);
    std::memset(g.Operator, 0, sizeof g.Operator);
    std::memcpy(g.Operator, op.data(), std::min(op.size(), size_t(20)));
}

} // namespace dlv
