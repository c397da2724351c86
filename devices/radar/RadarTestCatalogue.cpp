/*
 * Checks a radar by running its commands through a CRadarDev and writes the outcome as lines of
 * text. The sequences at the end read a unit's record into member fields, run single tests and
 * list the results; one more check compares a network adapter with the radar's address. ScanSetup
 * passes the values last stored by ReadAntennaUnit on to the device before the trace tests. A stop
 * request sets the catalogue's own flag and the device's suspend flag under m_waitLock, and the
 * sequences look at it between steps. StopScan leaves the device suspended, so ResumeAfterStopScan
 * must follow before more commands.
 */
#include "RadarTestCatalogue.h"

#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <atomic>
#include <ctime>

namespace dlv {

namespace {

// One duration serves all catalogue objects. It is atomic, so it can be set while a test runs on
// another thread.
std::atomic<int> g_rateSeconds{20};

std::string T(unsigned id) { return LoadString(id); }

// The rate tests' titles, one text for each command.
std::string RateTitle(int command) { return T(command == 9 ? 64926 : command == 10 ? 64999 : 64899); }

// Entry i of a string-table list (lines separated by '\n'); empty past its end.
std::string ListEntry(unsigned id, int i) {
    const std::string all = LoadString(id);
    std::size_t from = 0;
    for (int k = 0; k < i; ++k) {
        from = all.find('\n', from);
        if (from == std::string::npos)
            return {};
        ++from;
    }
    // For the last entry find returns npos, and substr cuts the oversized count at the end of the
    // text. With "a\nbc" and i = 1, from is 2 and the result is "bc".
    return all.substr(from, all.find('\n', from) - from);
}

std::string Dec(long v) { return std::to_string(v); }
const std::string kNone = "None";

FileTime JoinTime(uint32_t low, uint32_t high) { return Join(FileTimeHalves{low, high}); }

} // namespace

// A duration below one second is raised to 1.
void CRadarTestCatalogue::SetRateSeconds(int s) { g_rateSeconds = std::max(1, s); }
int CRadarTestCatalogue::RateSeconds() { return g_rateSeconds; }

// Sets both flags under one lock: the device's flag ends the running command's retries, the own
// flag ends the sequence, and the notify cuts a Pause short.
void CRadarTestCatalogue::RequestStop() {
    std::lock_guard<std::mutex> lk(m_waitLock);
    m_bStopRequested = true;
    if (m_dev)
        m_dev->m_bSuspended = true;
    m_wake.notify_all();
}

void CRadarTestCatalogue::ClearStop() {
    std::lock_guard<std::mutex> lk(m_waitLock);
    m_bStopRequested = false;
    if (m_dev)
        m_dev->m_bSuspended = false;
}

void CRadarTestCatalogue::ResumeAfterStopScan() {
    // What the stream left on the line would be read as the next answer.
    if (m_dev)
        m_dev->PurgeSerial();
    // The stop flag is tested under the same lock RequestStop uses, so a stop arriving at this
    // moment is not undone by lifting the suspension.
    std::lock_guard<std::mutex> lk(m_waitLock);
    if (!m_bStopRequested && m_dev)
        m_dev->m_bSuspended = false;
}

// Waits the given time but returns early on a stop, and at once if the stop was already requested.
void CRadarTestCatalogue::Pause(int ms) {
    std::unique_lock<std::mutex> lk(m_waitLock);
    m_wake.wait_for(lk, std::chrono::milliseconds(ms), [&] { return m_bStopRequested.load(); });
}

// ---- texts ----

std::string CRadarTestCatalogue::KindText(int kind) {
    // Kinds count from 1 and list entries from 0, so kind 1 is entry 0. Kind 6 and values outside
    // 1 to 9 get the general text.
    if (kind >= 1 && kind <= 9 && kind != 6)
        return ListEntry(64955, kind - 1);
    return T(64956);
}

std::string CRadarTestCatalogue::StageText(int stage) {
    // The stage sits in the upper four bits: 0x30 gives 3 and so entry 2. Stages 0, 14 and 15 get
    // the general text.
    const int s = (stage & 0xF0) >> 4;
    if (s >= 1 && s <= 13)
        return ListEntry(64957, s - 1);
    return T(64956);
}

void CRadarTestCatalogue::Failed(bool ok, int word) {
    // An exchange that succeeded after a retry keeps the failed read's
    // code in its word: only a failed operation gets a status line.
    if (!ok)
        DecodeStatus(word);
}

// Splits a status word into kind and stage: 0x32 is kind 2 at stage 3. A word without a kind
// writes no line and leaves the error counter alone, even if it carries a stage.
void CRadarTestCatalogue::DecodeStatus(int word) {
    if ((word & 0x0F) == 0)
        return;
    Line(Dec(++m_nErrorCounter) + " " + KindText(word & 0x0F) + " " + StageText(word & 0xF0), true);
}

std::string CRadarTestCatalogue::TimeText(FileTime ft) {
    // File times count 100 ns steps from 1601, so dividing by ten million gives whole seconds,
    // which are then moved to the Unix epoch. The text is in UTC.
    const int64_t secs = ft / 10000000 - kFileTimeUnixEpoch / 10000000;
    const time_t t = time_t(secs);
    tm b{};
    if (!gmtime_r(&t, &b))
        return kNone;
    return StrFormat("%d.%2.2d.%2.2d\t%2.2d:%2.2d:%2.2d", b.tm_year + 1900, b.tm_mon + 1, b.tm_mday, b.tm_hour,
                     b.tm_min, b.tm_sec);
}

// Codes outside the list give "None", so a record with an unknown code can still be listed.
std::string CRadarTestCatalogue::UnitKindName(int code) {
    return code >= 0 && code <= 2 ? ListEntry(64958, code) : kNone;
}
std::string CRadarTestCatalogue::UnitModelName(int code) {
    return code >= 0 && code <= 13 ? ListEntry(64959, code) : kNone;
}
std::string CRadarTestCatalogue::RomTypeName(int code) { return code == 0 ? "AMD" : code == 1 ? "Atmel" : kNone; }
std::string CRadarTestCatalogue::SensorShortName(int kind) { return ListEntry(64960, kind == 4 ? 1 : 0); }

// ---- reads and listings ----

bool CRadarTestCatalogue::ReadControlUnit() {
    // Reset first, so a failed read does not leave the previous unit's count behind.
    m_nChannels1 = 0;
    int err = 0;
    const bool ok = m_dev->ReadModuleId(&err);
    const CAntennaRecord &a = m_dev->m_Antenna;
    if (ok) {
        m_nCuSerial = uint32_t(a.nSerial);
        m_bThirdGen = (a.wCapabilities & 4) != 0;
        // This is the module count plus one, which is why the loops over antenna units run to
        // m_nChannels1 - 1.
        m_nChannels1 = m_dev->m_nModuleCount + 1;
        m_strCuType = UnitKindName(a.nUnitKind);
        m_strCuRom = RomTypeName(a.nMemoryKind);
        m_strCuCreated = TimeText(JoinTime(uint32_t(a.nCreateTimeLow), uint32_t(a.nCreateTimeHigh)));
        m_strCuWritten = TimeText(JoinTime(a.dwWriteTimeLow, a.dwWriteTimeHigh));
        m_strCuBios = m_dev->m_strUnitIdent;
    } else {
        m_view.Message(T(64901));
        m_strCuType = m_strCuRom = m_strCuCreated = m_strCuWritten = m_strCuBios = kNone;
    }
    Failed(ok, err);
    // Entry 0 belongs to the control unit; RunVersionSurvey fills the entries after it, and
    // VersionText joins them.
    m_Version[0] = m_strCuType + ":  " + m_strCuBios;
    return true;
}

// Prints what ReadControlUnit stored, so that must run first. Only the trace length comes straight
// from the device's record.
void CRadarTestCatalogue::ListControlUnit() {
    Line("");
    Line(T(64902));
    Line(StrFormat(T(64903).c_str(), int(m_nCuSerial)));
    Line(StrFormat(T(64904).c_str(), m_strCuType.c_str()));
    Line(StrFormat(T(64905).c_str(), m_strCuCreated.c_str()));
    Line(StrFormat(T(64906).c_str(), m_strCuWritten.c_str()));
    if (m_bThirdGen)
        Line(T(64907));
    Line(StrFormat(T(64908).c_str(), m_strCuBios.c_str()));
    Line(StrFormat(T(64909).c_str(), int(m_dev ? m_dev->m_Antenna.nTraceLength : 0)), true);
    Line(StrFormat(T(64910).c_str(), m_nChannels1 - 1), true);
    Line(T(64900), true);
}

// Reads the antenna's record by GetAntennaType27 and falls back to GetAntennaType. m_nReadState
// keeps the outcome: -2 when both failed, -1 when only the fallback answered, otherwise the
// record's DinDiap value.
bool CRadarTestCatalogue::ReadAntennaUnit() {
    m_nReadState = -2;
    int index = 0, err = 0;
    bool ok = m_dev->GetAntennaType27(&index, &err);
    // A reference, so the lines after the fallback see whatever that second read left in the
    // record.
    const CAntennaRecord &a = m_dev->m_Antenna;
    if (ok) {
        m_nReadState = a.DinDiap;
        m_nLastMultiPoint = a.MultiPoint;
        m_bThirdGen = (a.wCapabilities & 4) != 0;
    } else {
        DecodeStatus(err);
        int err26 = 0;
        index = 0;
        ok = m_dev->GetAntennaType(&index, &err26);
        if (ok) {
            m_nReadState = -1;
            m_view.Message(T(64911));
        } else {
            DecodeStatus(err26);
            m_view.Message(T(64912));
        }
    }
    // These numbers are copied whatever the outcome, because ScanSetup uses them to program the
    // scan tests.
    m_nAddTPZ0 = a.AddTPZ0;
    m_nAddPTZ1 = a.AddPTZ1;
    m_nFzgpnValue = a.Fzgpn;
    m_nDinDiap = a.DinDiap;
    m_strFzgpn = ok ? Dec(a.Fzgpn) : kNone;
    m_strAntCode = ok ? Dec(a.Ant_Kod) : kNone;
    m_strAntName = ok ? a.AntName : kNone;
    // Only the first kind of read fills the detailed texts; after the fallback they show "None",
    // while the name, the code and Fzgpn are still given.
    if (m_nReadState >= 0) {
        m_strMyRaz = Dec(a.MyRaz);
        m_strFine = Dec(a.AddTPZ0);
        m_strCoarse = Dec(a.AddPTZ1);
        m_strAntSerial = Dec(a.nAntSerial);
        m_strCuSerialOfAnt = Dec(a.nSerial);
        m_strMultiPoint = Dec(a.MultiPoint);
        m_strAntCuType = UnitModelName(a.nUnitKind);
        m_strAntRom = RomTypeName(a.nMemoryKind);
        m_strAdcBits = Dec(a.nAdcBits);
        m_strAntCreated = TimeText(JoinTime(uint32_t(a.nCreateTimeLow), uint32_t(a.nCreateTimeHigh)));
        m_strAntWritten = TimeText(JoinTime(a.dwWriteTimeLow, a.dwWriteTimeHigh));
        m_strDinDiap = a.DinDiap ? "Enable" : "Disable";
        m_strInvPhase = a.InvPhase ? "Enable" : "Disable";
        m_strAntBios = m_dev->m_strIdent;
    } else {
        m_strMyRaz = m_strFine = m_strCoarse = m_strAntSerial = m_strCuSerialOfAnt = m_strMultiPoint = kNone;
        m_strAntCuType = m_strAntRom = m_strAdcBits = m_strAntCreated = m_strAntWritten = kNone;
        m_strDinDiap = m_strInvPhase = m_strAntBios = kNone;
    }
    return ok;
}

// Mixes texts stored by ReadAntennaUnit with values still in the device's record, so it has to run
// before another unit is read.
void CRadarTestCatalogue::ListAntennaUnit(int n) {
    const CAntennaRecord &a = m_dev->m_Antenna;
    Line("");
    Line(StrFormat(T(64913).c_str(), n));
    Line(T(64900));
    Line(StrFormat(T(64914).c_str(), m_strAntName.c_str()));
    Line(StrFormat(T(64903).c_str(), int(a.nAntSerial)));
    Line(StrFormat(T(64915).c_str(), m_strAntCuType.c_str()));
    Line(StrFormat(T(64916).c_str(), m_strCuSerialOfAnt.c_str()));
    Line(StrFormat(T(64905).c_str(), m_strAntCreated.c_str()));
    Line(StrFormat(T(64906).c_str(), m_strAntWritten.c_str()));
    Line(StrFormat(T(64908).c_str(), m_strAntBios.c_str()));
    if (m_nLastMultiPoint != 1)
        Line(StrFormat(T(64917).c_str(), m_strMultiPoint.c_str()));
    if (a.wCapabilities & 4)
        Line(T(64907));
    Line(StrFormat(T(64918).c_str(), m_strAntCode.c_str()));
    Line(StrFormat(T(64919).c_str(), m_strAdcBits.c_str()));
    Line(StrFormat(T(64920).c_str(), m_strInvPhase.c_str()), true);
    Line(StrFormat(T(64909).c_str(), int(a.nTraceLength)), true);
    Line(StrFormat(T(64921).c_str(), m_dev->m_nFilterTaps), true);
    // Bit 7 tells that self-test results are present, and bits 0 to 2 each mark a failure. The
    // value 0x85 prints X, OK, X; without bit 7 a single other line is printed.
    const int selfTest = a.nSlot24;
    if (selfTest & 0x80) {
        Line(T(64922));
        for (int i = 0; i < 3; ++i)
            Line(ListEntry(64923, i) + ((selfTest >> i) & 1 ? "X" : "OK"));
    } else {
        Line(T(64924));
    }
    Line(T(64900));
}

// ---- single tests ----

void CRadarTestCatalogue::ScanSetup(int samples, bool forceSend, bool bothShifts, bool filter) {
    CRadarDev &d = *m_dev;
    // The shifts come from the catalogue's copies, so a change made to the device's settings by an
    // earlier test does not carry over.
    d.m_nShiftFine = m_nAddTPZ0;
    d.m_nShiftCoarse = m_nAddPTZ1;
    if (bothShifts) {
        d.m_nNextShiftFine = m_nAddTPZ0;
        d.m_nNextShiftCoarse = m_nAddPTZ1;
    }
    d.m_nRange = 1;          // time step
    d.m_bScanFlagA = false;  // scan mode flag
    d.m_nSamples = samples;
    // Written back into the record because SetDeviceParams takes its first byte from there.
    d.m_Antenna.Fzgpn = m_nFzgpnValue;
    d.m_bFilterSwitch = filter;
    d.m_bDynamicRange = m_nDinDiap > 0;
    // The flag is only ever raised here: a request for reprogramming that is still pending stays
    // pending when forceSend is false.
    if (forceSend)
        d.m_bReprogram = true;
}

bool CRadarTestCatalogue::TestChannel(int channel, bool titled) {
    int err = 0;
    const bool ok = m_dev->ChangeChannel(uint8_t(channel), &err);
    // The status line of a failure is written before the titled result.
    Failed(ok, err);
    if (titled)
        Titled(ok, T(64929));
    return ok;
}

bool CRadarTestCatalogue::TestFilter() {
    int err = 0;
    // The filter design depends on the range, so it is fixed before sending. SendFilter returns
    // the range or -1, hence the test for zero or more.
    m_dev->m_nRange = 1;
    const bool ok = m_dev->SendFilter(&err) >= 0;
    Failed(ok, err);
    return ok;
}

bool CRadarTestCatalogue::TestDeviceParams() {
    ScanSetup(511, false, false, m_bFilter);
    int err = 0;
    // SetDeviceParams does not lock the port itself, unlike SetReceiveParams, so the test holds
    // the lock for it.
    std::lock_guard<std::recursive_mutex> lk(m_dev->PortLock());
    const bool ok = m_dev->SetDeviceParams(&err);
    Failed(ok, err);
    return ok;
}

bool CRadarTestCatalogue::TestReceiveParams() {
    // Only the sample count is set; the other scan settings stay as the preceding step left them.
    m_dev->m_nSamples = 511;
    int err = 0;
    const bool ok = m_dev->SetReceiveParams(&err);
    Failed(ok, err);
    return ok;
}

bool CRadarTestCatalogue::TestTraceK5() {
    int err = 0;
    const bool ok = m_dev->ReceiveTraceK5(&err);
    Failed(ok, err);
    return ok;
}

bool CRadarTestCatalogue::TestTracesK9() {
    ScanSetup(512, true, false, m_bFilter);
    int err = 0;
    // The first reception can add a status line but does not decide the test. The second one gives
    // the result.
    Failed(m_dev->ReceiveTracesK9(9, &err), err);
    Pause(20);
    // Cleared so that a code from the first call is not reported again for the second.
    err = 0;
    const bool ok = m_dev->ReceiveTracesK9(9, &err);
    Failed(ok, err);
    return ok;
}

bool CRadarTestCatalogue::TestTracesK10() {
    ScanSetup(512, true, true, m_bFilter);
    int fine[12], coarse[12];
    std::fill(std::begin(fine), std::end(fine), m_nAddTPZ0);
    std::fill(std::begin(coarse), std::end(coarse), m_nAddPTZ1);
    bool ok = false;
    // Three receptions with short pauses between them; each may write a status line, but only the
    // last one's outcome is returned.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            Pause(20);
        int err = 0;
        ok = m_dev->ReceiveTracesK10(fine, coarse, 1, 1, 1, 1, 1, &err);
        Failed(ok, err);
    }
    return ok;
}

bool CRadarTestCatalogue::TestTracesK35() {
    ScanSetup(512, true, false, m_bFilter);
    uint8_t fine[12], coarse[12];
    std::fill(std::begin(fine), std::end(fine), uint8_t(m_nAddTPZ0));
    std::fill(std::begin(coarse), std::end(coarse), uint8_t(m_nAddPTZ1));
    // The remaining ten values are zero by the rules of aggregate initialization.
    const int values[12] = {1, 1};
    int counter = -1;
    int err = 0;
    bool ok = m_dev->ReceiveTracesK35(1, 1, &counter, values, fine, coarse, &err);
    Failed(ok, err);
    // Two more receptions follow only on a third-generation unit, each with reprogramming forced
    // again. The same counter variable is passed to every call, and the last call made decides the
    // result.
    for (int i = 0; i < 2 && m_bThirdGen && !Stopped(); ++i) {
        Pause(20);
        m_dev->m_bReprogram = true;
        err = 0;
        ok = m_dev->ReceiveTracesK35(1, 1, &counter, values, fine, coarse, &err);
        Failed(ok, err);
    }
    return ok;
}

// Makes two requests of type 1 and then one of type 0, and only the last decides the result.
// Passing a fix makes ReadGPSK37 hand the data back here instead of posting it.
bool CRadarTestCatalogue::TestGps() {
    int err = 0;
    GPSFix fix{};
    bool ok = m_dev->ReadGPSK37(1, &err, &fix);
    Failed(ok, err);
    if (ok) {
        Pause(1100);
        err = 0;
        ok = m_dev->ReadGPSK37(1, &err, &fix);
        Failed(ok, err);
        // The position is printed only from a second reading that succeeded with a nonzero count.
        if (ok && fix.count != 0)
            Line(StrFormat(T(64925).c_str(), int(fix.longitude), int(fix.latitude), int(fix.third), int(fix.count)),
                 true);
    }
    err = 0;
    ok = m_dev->ReadGPSK37(0, &err, &fix);
    Failed(ok, err);
    return ok;
}

namespace {
// The sensor kind the control unit reports (its module record's flags): 4,
// 2, or 0 for none.
int SensorKind(const CRadarDev &d) {
    // Bytes 12 and 13 form the flags, low byte first. The value 4 is tested first, so a unit that
    // reports both 4 and 2 counts as 4.
    const int flags = d.m_Modules[0][12] | d.m_Modules[0][13] << 8;
    return flags & 4 ? 4 : flags & 2 ? 2 : 0;
}
bool GpsReported(const CRadarDev &d) { return (d.m_Modules[0][12] & 1) != 0; }
} // namespace

bool CRadarTestCatalogue::TestSensorPoll(bool *named) {
    const int kind = SensorKind(*m_dev);
    *named = kind != 0;
    // No exchange is made when the unit reports no sensor, and named then tells the caller to
    // print no result line.
    if (!kind)
        return false;
    // The kind doubles as the flags word, so in PollSensorK39 kind 2 sends record A and kind 4
    // record B.
    int16_t flags = int16_t(kind);
    return m_dev->PollSensorK39(0, 3, true, &flags, nullptr);
}

bool CRadarTestCatalogue::TestActiveSensor() {
    int16_t value = 16;
    // Channel 0's record A, which a sensor poll may have filled, decides the target: anything in
    // its first two bytes selects channel 1 on device 1, otherwise channel 0 on device 3.
    const bool onUnit = (m_dev->m_SensorRecA[0][0] | m_dev->m_SensorRecA[0][1]) != 0;
    int err = 0;
    const bool ok = m_dev->SetActiveSensorK38(onUnit ? 1 : 0, onUnit ? 1 : 3, &value, &err);
    Failed(ok, err);
    return ok;
}

bool CRadarTestCatalogue::TestMetalDetector() {
    // This test runs with 132 samples and the filter off, whatever m_bFilter says.
    ScanSetup(132, true, false, false);
    int err = 0;
    // Only the low byte of the result tells success, so a value of 256 would count as a failure.
    Failed((m_dev->ReceiveMetalDetectorK43(&err) & 0xFF) != 0, err);
    Pause(20);
    err = 0;
    const bool ok = (m_dev->ReceiveMetalDetectorK43(&err) & 0xFF) != 0;
    Failed(ok, err);
    return ok;
}

// Repeats one trace command for the set time, then reports calls per second, the share of failures
// and the amplitude range. It passes if at least one call succeeded.
bool CRadarTestCatalogue::RateTest(int command) {
    const std::string title = RateTitle(command);
    Line("", true);
    Line(title, true);
    ScanSetup(512, true, command == 10, m_bFilter);
    // The limits start at opposite extremes, so the first good sample replaces both of them.
    float lo = 32767, hi = -32768;
    int calls = 0, fails = 0, lastErr = 0;
    bool lastFailed = false;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // The duration is read once; changing it during the run takes effect with the next test.
    const auto end = start + std::chrono::seconds(RateSeconds());
    int fine[12], coarse[12];
    uint8_t fine8[12], coarse8[12];
    std::fill(std::begin(fine), std::end(fine), m_nAddTPZ0);
    std::fill(std::begin(coarse), std::end(coarse), m_nAddPTZ1);
    std::fill(std::begin(fine8), std::end(fine8), uint8_t(m_nAddTPZ0));
    std::fill(std::begin(coarse8), std::end(coarse8), uint8_t(m_nAddPTZ1));
    const int values[12] = {1, 1};
    int counter = -1;
    if (command == 10)
        m_dev->ChangeChannel(1, nullptr);
    if (command == 35)
        m_dev->m_bReprogram = true;
    auto now = start;
    // The time is checked after the call, so at least one call is made and the last one may end a
    // little after the limit.
    for (;;) {
        lastErr = 0;
        bool ok = false;
        if (command == 9)
            ok = m_dev->ReceiveTracesK9(9, &lastErr);
        else if (command == 10)
            ok = m_dev->ReceiveTracesK10(fine, coarse, 1, 1, 1, 1, 1, &lastErr);
        else
            ok = m_dev->ReceiveTracesK35(1, 1, &counter, values, fine8, coarse8, &lastErr);
        lastFailed = !ok;
        // Only successful calls feed the amplitude range, since after a failure the buffer may
        // still hold an older trace.
        if (ok) {
            const int n = std::clamp(m_dev->m_nSamples, 0, CRadarDev::kTraceCapacity);
            for (int i = 0; i < n; ++i) {
                lo = std::min(lo, m_dev->m_fTrace[i]);
                hi = std::max(hi, m_dev->m_fTrace[i]);
            }
        } else {
            ++fails;
        }
        ++calls;
        now = Clock::now();
        if (Stopped() || now > end)
            break;
    }
    // The trace commands keep one request ahead: its answer must not meet
    // the next measurement as the first answer it reads.
    const bool stopped = Stopped();
    m_dev->StopScan(nullptr);
    // After a stop the device is left suspended, so that nothing further is sent until ClearStop.
    if (!stopped)
        ResumeAfterStopScan();
    // Whole seconds.
    const int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
    // For 3 failures in 120 calls this gives 2.5 percent.
    const double share = double(fails) / std::max(calls, 1) * 100.0;
    m_nErrorCounter = fails;
    Failed(!lastFailed, lastErr);
    // Without a single good call the limits still hold their starting values, so zeros are shown
    // instead.
    if (fails == calls)
        lo = hi = 0;
    m_fAmpMin = lo;
    m_fAmpMax = hi;
    // Stopped within its first second: no time to divide by, so no rate.
    if (elapsed > 0)
        Line(StrFormat(T(64927).c_str(), double(calls) / double(elapsed), share, double(lo), double(hi)), true);
    else
        Line(StrFormat(T(64998).c_str(), share, double(lo), double(hi)), true);
    m_lastRateTitle = title;
    return fails < calls;
}

// Runs the seven command tests on the unit whose channel is currently selected. A stop request is
// looked at before each step, so the step in progress is finished and titled first.
void CRadarTestCatalogue::CommandTests(int n) {
    const std::string head = StrFormat(T(64931).c_str(), n);
    Line("", true);
    Line(head, true);
    m_view.BusyStart(head, 10, 100);
    Line(T(64900));
    struct Step {
        bool (CRadarTestCatalogue::*test)();
        unsigned title;
    };
    // The order matters: SendFilter leaves m_bReady[0] set on success, and SetDeviceParams sends
    // nothing without it. The receive parameters and the trace commands build on these settings.
    const Step steps[] = {{&CRadarTestCatalogue::TestFilter, 64932},       {&CRadarTestCatalogue::TestDeviceParams, 64933},
                          {&CRadarTestCatalogue::TestReceiveParams, 64934}, {&CRadarTestCatalogue::TestTraceK5, 64935},
                          {&CRadarTestCatalogue::TestTracesK9, 64936},      {&CRadarTestCatalogue::TestTracesK10, 64937},
                          {&CRadarTestCatalogue::TestTracesK35, 64938}};
    for (const Step &s : steps) {
        if (Stopped())
            break;
        const bool pass = (this->*s.test)();
        if (s.test == &CRadarTestCatalogue::TestTracesK35) {
            // The scan is stopped after the last trace command, so that its outstanding answer is
            // not read by the next unit's first command. The resume then lets that command run.
            m_dev->StopScan(nullptr);
            ResumeAfterStopScan();
        }
        Titled(pass, T(s.title));
        if (pass && s.test == &CRadarTestCatalogue::TestFilter)
            Line(StrFormat(T(64921).c_str(), m_dev->m_nFilterTaps), true);
    }
    Line(T(64900), true);
    m_view.BusyStop();
}

// ---- sequences ----

void CRadarTestCatalogue::RunControlUnitCheck() {
    Line("");
    m_view.BusyStart(T(64928), 16, 100);
    Line(T(64928));
    Line(T(64900), true);
    const bool ok = ReadControlUnit();
    m_view.AppendCaption(devtestctl::kControlUnit, ok ? " +" : " -");
    // Besides testing the command, this leaves the first channel selected for what follows.
    TestChannel(1, true);
    m_view.BusyStop();
}

void CRadarTestCatalogue::RunAntennaUnitCheck() {
    Line("");
    Line(T(64930));
    TestChannel(1, false);
    const bool ok = ReadAntennaUnit();
    // Both captions show whether the first unit's record could be read, not how the command tests
    // went.
    m_view.AppendCaption(devtestctl::kAntennaUnit, ok ? " +" : " -");
    m_view.AppendCaption(devtestctl::kTest, ok ? " +" : " -");
    if (!Stopped())
        CommandTests(1);
    ListAntennaUnit(1);
    // The count comes from an earlier ReadControlUnit, which this sequence does not call. A count
    // of 4 means that units 2 and 3 are visited after unit 1.
    if (m_nChannels1 > 2) {
        for (int u = 2; u <= m_nChannels1 - 1 && !Stopped(); ++u) {
            TestChannel(u, false);
            ReadAntennaUnit();
            CommandTests(u);
            ListAntennaUnit(u);
        }
        // Later checks expect the first channel, so it is selected again unless the run was
        // stopped.
        if (!Stopped())
            m_dev->ChangeChannel(1, nullptr);
    }
    // No resume follows, so the device stays suspended after the sequence until ClearStop.
    m_dev->StopScan(nullptr);
}

// Measures the rates of commands 9, 10 and 35 in turn. Without a readable antenna record nothing
// is measured, because ScanSetup would have no values to send.
void CRadarTestCatalogue::RunRateCheck() {
    Line("");
    const bool ok = ReadAntennaUnit();
    if (ok && !Stopped()) {
        Line("");
        Line(T(64939), true);
        // Sent once for all three measurements.
        TestFilter();
        if (!Stopped())
            Line(StrFormat(T(64940).c_str(), unsigned(m_bFilter)), true);
        for (int command : {9, 10, 35}) {
            if (Stopped())
                break;
            m_view.BusyStart(RateTitle(command), 20, 210);
            const bool pass = RateTest(command);
            Titled(pass, m_lastRateTitle);
            m_view.BusyStop();
        }
        Line(T(64900), true);
    }
    m_view.AppendCaption(devtestctl::kRate, " +");
}

void CRadarTestCatalogue::RunAdditionalCheck() {
    Line("");
    Line("");
    Line(T(64941), true);
    Line(T(64900));
    m_dev->ChangeChannel(1, nullptr);
    ReadControlUnit();
    // The antenna's record is read here only for a third-generation unit; otherwise the scan
    // values from an earlier read are used.
    if (!Stopped() && m_bThirdGen)
        ReadAntennaUnit();
    if (!Stopped()) {
        // The GPS test runs only if the control unit reports a receiver, so its absence is not
        // shown as a failure.
        if (GpsReported(*m_dev))
            Titled(TestGps(), T(64942));
        bool named = false;
        // The poll goes before TestActiveSensor, because its answer may fill the sensor record
        // from which that test picks its target.
        const bool polled = TestSensorPoll(&named);
        if (named)
            Titled(polled, T(64943) + SensorShortName(SensorKind(*m_dev)) + "  ");
        if (!Stopped())
            Titled(TestActiveSensor(), T(64944));
        if (!Stopped())
            Titled(TestMetalDetector(), T(64945));
        Line(T(64900), true);
    }
    m_view.AppendCaption(devtestctl::kAdditional, " +");
}

void CRadarTestCatalogue::RunVersionSurvey() {
    m_view.BusyStart(T(72801), 16, 100);
    ReadControlUnit();
    // The lower limit makes the loop try one antenna unit even if the control unit did not answer;
    // the upper one keeps the index at 9 or less.
    m_nChannels1 = std::clamp(m_nChannels1, 2, 10);
    for (int i = 1; i <= m_nChannels1 - 1 && !Stopped(); ++i) {
        m_dev->ChangeChannel(uint8_t(i), nullptr);
        ReadAntennaUnit();
        m_Version[i] = m_dev->m_Antenna.AntName + ((m_dev->m_Antenna.wCapabilities & 4) ? ": ZIR3 " : ": ZIR2 ") +
                       m_dev->m_strIdent;
    }
    m_dev->ChangeChannel(1, nullptr);
    m_view.BusyStop();
}

std::string CRadarTestCatalogue::VersionText() const {
    std::string t;
    // The clamp gives the control unit's entry even before any survey, and never more than ten
    // entries.
    for (int i = 0; i < std::clamp(m_nChannels1, 1, 10); ++i)
        t += (i ? "\n\r" : "") + m_Version[i];
    return t;
}

// ---- the adapter ----

int CRadarTestCatalogue::SubnetTest(const std::string &address, const std::string &mask, uint32_t radar) {
    // Returns 1 when adapter and radar share a subnet, 0 when they do not or a text is empty, and
    // -1 when a text cannot be parsed or comes out as zero.
    if (address.empty() || mask.empty())
        return 0;
    const auto parse = [](const std::string &s) {
        unsigned o[4] = {};
        if (std::sscanf(s.c_str(), "%u.%u.%u.%u", &o[0], &o[1], &o[2], &o[3]) != 4)
            return uint32_t(0);
        // Each part keeps only its low eight bits, so a part of 300 would count as 44.
        return uint32_t((o[0] & 255) << 24 | (o[1] & 255) << 16 | (o[2] & 255) << 8 | (o[3] & 255));
    };
    const uint32_t a = parse(address), m = parse(mask);
    if (a == 0 || m == 0)
        return -1;
    // An adapter with the radar's own address cannot reach it, although the mask test below would
    // accept the pair.
    if (radar == a)
        return 0;
    // The XOR leaves the bits that differ and the mask drops the host part. If only the last
    // octets differ, 10 against 20, and the mask's last octet is 0, nothing remains and the result
    // is 1.
    return ((radar ^ a) & m) == 0 ? 1 : 0;
}

// Lists the system's adapters and the selected settings, then tells whether the selected adapter
// can reach the radar directly.
bool CRadarTestCatalogue::AdapterCheck(const std::vector<TestAdapter> &adapters, const std::string &selAddress,
                                       const std::string &selMask, const std::string &radarAddress,
                                       const int osVersion[3], const int programVersion[4]) {
    Line("");
    Line(T(64948));
    Line(StrFormat(T(64949).c_str(), osVersion[0], osVersion[1], osVersion[2], programVersion[0], programVersion[1],
                   programVersion[2], programVersion[3]));
    Line(T(64900));
    Line(T(64950));
    for (const TestAdapter &a : adapters) {
        Line(StrFormat(ListEntry(64951, 0).c_str(), a.address.c_str()) + (a.address == "0.0.0.0" ? T(64952) : ""));
        Line(StrFormat(ListEntry(64951, 1).c_str(), a.mask.c_str()));
    }
    Line(T(64900));
    Line(StrFormat(ListEntry(64951, 2).c_str(), selAddress.c_str()));
    Line(StrFormat(ListEntry(64951, 3).c_str(), selMask.c_str()));
    Line(StrFormat(ListEntry(64951, 4).c_str(), radarAddress.c_str()));
    unsigned o[4] = {};
    // Stays zero when the radar's address cannot be parsed, and SubnetTest then compares against
    // zero.
    uint32_t radar = 0;
    if (std::sscanf(radarAddress.c_str(), "%u.%u.%u.%u", &o[0], &o[1], &o[2], &o[3]) == 4)
        radar = (o[0] & 255) << 24 | (o[1] & 255) << 16 | (o[2] & 255) << 8 | (o[3] & 255);
    const int r = SubnetTest(selAddress, selMask, radar);
    // Unreadable settings bring a message in addition to the negative result line below.
    if (r < 0)
        m_view.Message(T(64979));
    if (r > 0)
        Line(T(64953), true);
    else
        Line(T(64954) + (selAddress == "0.0.0.0" ? T(64952) : ""), true);
    Line(T(64900), true);
    return r > 0;
}

} // namespace dlv
