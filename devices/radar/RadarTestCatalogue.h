#pragma once
// The checks of the radar test dialog: control-unit and antenna-unit reads
// and listings, the single command tests, the trace-rate measurements, the
// additional commands, the hardware-version survey, the adapter check and
// the status decoder. Plain C++: every line goes to a view, which a window
// posts on to its own thread. A check runs on one thread at a time; the
// stop request may come from any thread and wakes every pause.
#include "RadarDev.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dlv {

// Where the checks write. Called from the checking thread; must not block.
class IRadarTestView {
public:
    virtual ~IRadarTestView() = default;
    virtual void AddLine(const std::string &text, bool selected) = 0;
    // Appends suffix to the caption of a check button (its control id).
    virtual void AppendCaption(int control, const std::string &suffix) = 0;
    // Titles, restarts and shows the busy window; BusyStop stops and hides it.
    virtual void BusyStart(const std::string &title, int blocks, int intervalMs) = 0;
    virtual void BusyStop() = 0;
    virtual void Message(const std::string &text) = 0;
};

// Control ids of the check buttons, as the captions are addressed.
namespace devtestctl {
inline constexpr int kControlUnit = 1333;
inline constexpr int kAntennaUnit = 1269;
inline constexpr int kRate = 1274;
inline constexpr int kAdditional = 1271;
inline constexpr int kAdapter = 1276;
inline constexpr int kTest = 1277;
inline constexpr int kVersions = 1567;
} // namespace devtestctl

// One PC adapter as the adapter check lists it.
struct TestAdapter {
    std::string address, mask;
};

class CRadarTestCatalogue {
public:
    explicit CRadarTestCatalogue(IRadarTestView &view) : m_view(view) {}

    // The device the checks drive (borrowed; the dialog owns it).
    void SetDevice(CRadarDev *dev) { m_dev = dev; }
    CRadarDev *Device() const { return m_dev; }
    // Raises the device's stop flag and wakes a pause; any thread.
    void RequestStop();
    void ClearStop();
    bool Stopped() const { return m_bStopRequested || !m_dev || m_dev->m_bSuspended.load(); }
    // 1 when radar and the adapter's address share the mask's bits, 0 when
    // not (or the radar has the adapter's address), -1 for an adapter
    // without an address or mask (no cable).
    static int SubnetTest(const std::string &address, const std::string &mask, uint32_t radar);

    // A status word with an error kind becomes a numbered line.
    void DecodeStatus(int word);
    // The status line of an operation that failed.
    void Failed(bool ok, int word);
    static std::string KindText(int kind);
    static std::string StageText(int stage);
    // FILETIME as "year.mm.dd<tab>hh:mm:ss", without a time-zone change.
    static std::string TimeText(FileTime ft);
    // Name lists of our own for the unit's codes.
    static std::string UnitKindName(int code);
    static std::string UnitModelName(int code);
    static std::string RomTypeName(int code);
    static std::string SensorShortName(int kind);

    bool ReadControlUnit();
    void ListControlUnit();
    bool ReadAntennaUnit();
    void ListAntennaUnit(int n);
    bool TestChannel(int channel, bool titled);
    bool TestFilter();
    bool TestDeviceParams();
    bool TestReceiveParams();
    bool TestTraceK5();
    bool TestTracesK9();
    bool TestTracesK10();
    bool TestTracesK35();
    bool TestGps();
    bool TestSensorPoll(bool *named);
    bool TestActiveSensor();
    bool TestMetalDetector();
    bool RateTest(int command);
    void CommandTests(int n);

    // The sequences of the check buttons; each returns when done or stopped.
    void RunControlUnitCheck();
    void RunAntennaUnitCheck();
    void RunRateCheck();
    void RunAdditionalCheck();
    void RunVersionSurvey();
    // The adapter check (the caller refreshed the adapters); true when the
    // selected adapter and the radar share a subnet.
    bool AdapterCheck(const std::vector<TestAdapter> &adapters, const std::string &selAddress,
                      const std::string &selMask, const std::string &radarAddress, const int osVersion[3],
                      const int programVersion[4]);
    // The version lines 0 .. channel count, joined for the message box.
    std::string VersionText() const;

    // Length of a rate measurement in whole seconds.
    static void SetRateSeconds(int s);
    static int RateSeconds();

    // Dialog values the checks fill.
    int m_nErrorCounter = 0;
    bool m_bFilter = true;
    bool m_bThirdGen = true;
    int m_nChannels1 = 0; // connected channels + 1, 0 before a control-unit read
    std::string m_Version[10];
    float m_fAmpMin = 32767, m_fAmpMax = -32767;
    // Control unit.
    uint32_t m_nCuSerial = 0;
    std::string m_strCuType, m_strCuRom, m_strCuCreated, m_strCuWritten, m_strCuBios;
    // Antenna unit.
    int m_nReadState = -2; // -2 no read, -1 command 26 only, else DinDiap
    int m_nLastMultiPoint = 0;
    std::string m_strFzgpn, m_strAntCode, m_strAntName, m_strMyRaz, m_strFine, m_strCoarse, m_strAntSerial,
        m_strCuSerialOfAnt, m_strMultiPoint, m_strAntCuType, m_strAntRom, m_strAdcBits, m_strAntCreated,
        m_strAntWritten, m_strDinDiap, m_strInvPhase, m_strAntBios;

private:
    void Line(const std::string &t, bool selected = false) { m_view.AddLine(t, selected); }
    void Titled(bool pass, const std::string &title) { Line((pass ? "+" : "-") + title, true); }
    // Waits ms or until the stop request.
    void Pause(int ms);
    void ScanSetup(int samples, bool forceSend, bool bothShifts, bool filter);
    // StopScan raises the device's flag: lowered again unless a stop was asked.
    void ResumeAfterStopScan();

    IRadarTestView &m_view;
    CRadarDev *m_dev = nullptr;
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    std::atomic<bool> m_bStopRequested{false};
    std::string m_lastRateTitle;
    int m_nAddTPZ0 = 0, m_nAddPTZ1 = 0, m_nFzgpnValue = 0, m_nDinDiap = 0;
};

} // namespace dlv
