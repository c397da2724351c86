#pragma once
// The radar device object: the two routines that carry every exchange with
// the radar unit (device 1) and its control unit (device 3). A command is a
// WriteRequest followed by ReadAnswer, under the port lock held by the
// caller; neither routine locks by itself.
#include "AntennaTable.h"
#include "RadarFrame.h"
#include "SerPort.h"
#include "GpsFix.h"
#include "RomProgress.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace dlv {

// Error codes of an exchange, in bits 0..3 of a command's error word.
namespace radarerr {
inline constexpr int kNoHeader = 2;    // bytes came, but no answer tag
inline constexpr int kWrongDevice = 3; // answered by another device
inline constexpr int kRefused = 4;     // status below 16 where the caller checks it
inline constexpr int kBadChecksum = 5; // the answer's bytes do not add up to its checksum
inline constexpr int kTransport = 7;   // the transport brought nothing for a non-trace command
inline constexpr int kNoLink = 9;      // zeros only, or nothing at all
} // namespace radarerr

// Operation codes, in bits 4..7 of a command's error word.
namespace radarop {
inline constexpr int kStop = 0x10;
inline constexpr int kIdentify = 0x30;
inline constexpr int kDeviceParams = 0x40;
inline constexpr int kFilter = 0x50;
inline constexpr int kReceiveParams = 0x60;
inline constexpr int kTrace = 0x70;
inline constexpr int kExtIdentify = 0x80;
inline constexpr int kMemoryBlock = 0x90;
inline constexpr int kMemoryParams = 0xA0;
inline constexpr int kMemoryVerify = 0xB0;
inline constexpr int kChannelChange = 0xC0;
inline constexpr int kTraceBlock = 0xD0;
inline constexpr int kCounters = 0xE0;
inline constexpr int kDeviceString = 0xF0;
} // namespace radarop

// The borehole panel as the trace command sees it.
class IBorehole {
public:
    virtual ~IBorehole() = default;
    virtual bool RotationOn() const = 0;
    // Attached to an acquisition window whose hold flag is clear.
    virtual bool ActiveWindow() const = 0;
    virtual bool DirectionUp() const = 0;
};

// The Bluetooth device chooser: picks one line; false is Cancel.
class IBluetoothChooser {
public:
    virtual ~IBluetoothChooser() = default;
    virtual bool Choose(const std::vector<std::string> &lines, std::string *chosen) = 0;
};

// The radar as the rest of the system sees it: the port, the radar's state
// and one method per radar command. The commands run on the GUI thread or
// the acquisition worker; each exchange holds PortLock(). StopScan may come
// from any thread: it suspends the port first, so a command in progress ends
// at its next exchange.
class CRadarDev : public CSerPort {
public:
    // Minimum spacing of two requests of any device in the process.
    static constexpr double kMinRequestGap = 0.002;
    static constexpr int kTraceCapacity = 20000;
    static constexpr int kModules = 10;

    CRadarDev();
    ~CRadarDev();

    // Process-wide request spacing in seconds (kMinRequestGap unless changed):
    // an emulator on a pseudo-terminal needs none.
    static void SetRequestSpacing(double seconds);

    // Bytes the port accepted, 0 when nothing was sent.
    int WriteRequest(uint8_t device, uint8_t command, const void *payload, uint16_t length);
    // Bytes consumed (at least 12) with *outLength = min(payload, capacity);
    // 0 on failure. errorWord, when given, gets the error code (and the
    // notification window hears of it) or 0 on success. In emulator mode the
    // result is the status byte, that is the command of the request read.
    int ReadAnswer(uint8_t device, uint8_t checkStatus, void *buffer, int capacity, int *outLength,
                   int *errorWord);
    static int SumBytes(const uint8_t *bytes, int count);
    // The built-in parameters of an antenna code.
    static int GetDefaultAntenna(int code, CAntennaRecord *out) { return dlv::GetDefaultAntenna(code, out); }

    // Scan programming.
    bool SetDeviceParams(int *errorWord);
    bool SetReceiveParams(int *errorWord);
    int SendFilter(int *errorWord);
    bool StopScan(int *errorWord);
    bool ComputeFilter();
    bool BuildFilterPayload(int taps);
    bool FilterTrace();
    uint8_t ScanFlags() const;

    // Trace reception; each leaves n samples and then the channel in m_fTrace.
    bool ReceiveTraceK5(int *errorWord);
    bool ReceiveTracesK9(uint8_t command, int *errorWord, IBorehole *borehole = nullptr);
    bool ReceiveTracesK10(const int *fineShifts, const int *coarseShifts, uint8_t block, uint8_t channel,
                          uint8_t nextBlock, uint8_t nextChannel, int nextRange, int *errorWord);
    int ReceiveMetalDetectorK43(int *errorWord);
    bool ReceiveTracesRT16(uint8_t channel, uint8_t block, uint8_t group, int *errorWord);
    bool ReceiveTracesK35(uint8_t channel, int channelCount, int *counter, const int *values,
                          const uint8_t *fineShifts, const uint8_t *coarseShifts, int *errorWord);
    int GetOdometraCount();

    // Antenna table and identification.
    bool SelectAntennaParams(int i);
    bool StoreAntennaParams(int i);
    static std::string AntennaKey(int code);
    static bool IsParamChangingEnabled();
    // "Master.ini" of the program folder: its first 32768 bytes, lowercased.
    static std::string ReadMasterFile();
    // The file allows writing unit memory ("RomRecording=Enable" in any case).
    static bool IsRomRecordingEnabled();
    void LoadAntennaParams(const std::string &section, const CAntennaRecord &defaults);
    void SaveAntennaParams(const std::string &section);
    bool LoadAllAntennas();
    bool SaveAllAntennas();
    bool GetAntennaType(int *index, int *errorWord);
    bool GetAntennaType27(int *index, int *errorWord);
    bool ReadModuleId(int *errorWord);
    // Index of the last table entry with this code, 0 when none has it.
    int MatchAntenna(int code) const;
    // The same, -1 when none has it.
    int FindAntenna(int code) const;

    // Control-unit service commands.
    bool ChangeChannel(uint8_t channel, int *errorWord);
    bool ReadCounters(uint8_t selector, int16_t *c1, int16_t *c2, int16_t *c3, int *errorWord);
    std::string SelectBluetoothDevice(std::string deviceName, IBluetoothChooser *chooser);
    bool SendDeviceString(const std::string &text, int *errorWord);
    bool ReadGPSK37(uint8_t request, int *errorWord, GPSFix *out);
    bool SetActiveSensorK38(uint8_t channel, uint8_t device, int16_t *value, int *errorWord);
    bool PollSensorK39(uint8_t channel, uint8_t device, bool configure, int16_t *flags, int *errorWord);

    // Unit memory: the code in 128-byte blocks, then the parameter block;
    // kind 0 (AMD) or 1 (Atmel); values: the two 32-bit words of bytes 15..22.
    // Antenna unit (device 1) and control unit (device 3).
    static constexpr int kRomBlock = 128;
    static constexpr int kRomMaxImage = 65536; // the block offset is 16 bits wide
    bool WriteRomBlocks(int kind, const int *values, int size, const uint8_t *data, int *errorWord);
    bool WriteUnitRomBlocks(int kind, const int *values, int size, const uint8_t *data, int *errorWord);
    bool WriteRomParams(int kind, const int *values, int *errorWord);
    bool WriteUnitRomParams(int kind, const int *values, int *errorWord);
    bool VerifyRomBlocks(uint8_t device, int size, const uint8_t *data, int *errorWord);
    bool VerifyUnitRom(int size, const uint8_t *data, int *errorWord) { return VerifyRomBlocks(3, size, data, errorWord); }
    bool VerifyAntennaRom(int size, const uint8_t *data, int *errorWord) { return VerifyRomBlocks(1, size, data, errorWord); }
    // The antenna unit's writings with the image time as the two values.
    bool WriteAntennaRom(int kind, int64_t imageTime, int size, const uint8_t *data, int *errorWord);
    bool WriteAntennaParams(int kind, int64_t imageTime, int *errorWord);
    // The 130-byte parameter block the unit is given (BIOS write time: localNow).
    void BuildRomParams(uint8_t device, int kind, const int *values, int64_t localNow, uint8_t *out) const;
    // Process-wide: how long a memory writing polls for each answer (3000 ms).
    static void SetRomAnswerWait(int ms);
    // The progress window of the memory writings; not owned, may be null.
    IRomProgress *m_pRomProgress = nullptr;

    // A GPS answer (13 or 22 bytes and more) as a fix; may set the PC clock
    // once per stop-to-stop period (see TrySetClock).
    GPSFix MakeGpsFix(const uint8_t *answer, int length, const char *clockErrorText);
    void PostGpsFix(const GPSFix &fix, int source);

    // Trace and scan parameters, set by the owner.
    float m_fTrace[kTraceCapacity + 1] = {};
    int m_nHwStack = 0;
    int m_nSamples = 0;
    int m_b20dB = 0;
    int m_nShiftCoarse = 0, m_nShiftFine = 0;
    int m_nNextShiftCoarse = 0, m_nNextShiftFine = 0;
    int m_nRange = 0;
    int m_nAntennaIndex = 0;
    int m_nSensorType = 0;
    int m_nChannel = 0;
    bool m_bScanFlagA = false;
    bool m_bScanFlagB = true;
    bool m_bDynamicRange = true;
    bool m_bFilterSwitch = true;
    int m_nFreqDivider = 0;
    bool m_bFilterSent = false;
    // A trace answer came whole but shorter than asked: the samples the
    // radar serves (0 when the last answer had the count asked).
    int m_nServedSamples = 0;

    // Antenna state.
    CAntennaRecord m_Antenna;
    CAntennaRecord m_AntennaTable[kAntennaCodes];
    mutable std::recursive_mutex m_csAntennas;
    std::string m_strIdent;
    std::string m_strUnitIdent;
    uint8_t m_Modules[kModules][24] = {};
    int m_nModuleCount = 0;
    uint8_t m_CalBlock[28] = {};
    uint8_t m_nAntennaFlags = 0;
    bool m_bExtendedChecks = false;

    // Filter.
    bool m_bHasFilter = false;
    int m_nFilterTaps = 64;
    float m_fFilter[256] = {};
    int16_t m_FilterPayload[257] = {}; // the count, then the coefficients

    // Position and trace status.
    int m_nLastCounter = 0;
    int m_nRawCounter = 0;
    int m_nCounterWraps = 0;
    int32_t m_nPosition = 0;
    int32_t m_nStartPosition = 0;
    int32_t m_nDistance = 0;
    bool m_bForward = true;
    bool m_bReverse = false;
    uint32_t m_nTraceFlags = 0;
    bool m_bStatusBit16 = false;
    int m_nStatusBits2 = 0;
    int m_nStatusBits10 = 0;
    int m_nPipelineDepth = 1;
    bool m_bReprogram = false;
    std::atomic<int> m_nLastGroup{-1}; // a stop from another thread resets it
    bool m_bFirstAfterStop = false;
    int m_nGapCount = 0;
    int16_t m_nBorehole[3] = {};
    // Whose count the last trace answer's position follows: 0 the radar's
    // own counter, 1 the borehole's rotation counter, 2 its depth 1.
    int m_nCounterSource = 0;
    // That answer's counters were read in rotation mode: its position is
    // depth 1's count, not the rotation counter's (false for an answer
    // without counters).
    bool BoreholeRotation() const { return m_nCounterSource == 2; }
    bool m_bBoreholeFlag = false;
    int32_t m_nSensorReading[2] = {}; // sensor types 6, 7 and 8

    // Sensor records of command 39, per channel.
    uint8_t m_SensorRecA[10][20] = {};
    uint8_t m_SensorRecB[10][20] = {};
    uint8_t m_SensorCommon[35] = {};
    uint8_t m_ModuleSequence[10] = {};
    uint8_t m_LastTraceRequest[16] = {};

    int m_nReadTimeout = 100; // ms, for the block reads of the buffered kinds
    bool m_bEmulator = false; // plays the radar's side: tags swapped, no checks
    bool m_bAnswerSent = false; // emulator mode: an answer went out
    uint8_t m_nLastStatus = 0;
    uint32_t m_nLastFilterSum = 0;
    bool m_bControlUnit = true;
    std::atomic<bool> m_bLongWait{false};

private:
    void SetError(int *errorWord, int code);
    void ClearLastRequest() { std::memset(m_LastTraceRequest, 0, sizeof m_LastTraceRequest); }
    bool IsLibraryLinked() const { return m_nKind == kLinkLibrary; }
    // The channel the library's parameter calls address: the expected one, 1 when none.
    int LibraryChannel() const;
    // The antenna code from the library (parameter 6): up to 10 asks, 100 ms apart.
    bool LibraryAntennaCode(int *code);
    // Commands 10/15 on the library link: the radar's stacking, range, shifts
    // and flags, each set only when the library holds another value.
    void LibraryProgramChannel(uint8_t flagsByte);
    // The channel block of the library link into m_Rx; bounded by timeoutMs and the stop.
    int LibraryTakeBlock(int timeoutMs);
    // The read time-out of a trace on the library link, for the whole step.
    static constexpr int kLibraryReadMs = 5500;
    // Counter unwrapping and direction after a trace (the common rule).
    void UpdatePosition(int counter, int threshold, bool strictDirection);
    void ResetPositionBase();
    // Commands 5, 10 and 35: bit 1 for the counting sensors, else bit 3.
    void ResetBaseByStatus();
    void StoreTraceSamples(const uint8_t *le16, int count, int at);
    void TakeCode24Fields();
    void ReadParameterBlock(const uint8_t *words, bool controlUnit);
    // One K35-style block answer into m_fTrace; false when it does not fit.
    bool StoreBlock(const uint8_t *answer, int length, int samples);
    int ReadTraceAnswer(uint8_t command, uint8_t *buffer, int capacity, int *length, int *errorWord,
                        const char *clockText);

    void *m_hOdometra = nullptr;
    int (*m_pfnGetSensorCount)(int *) = nullptr;
    bool m_bOdometraTried = false;
    uint64_t m_nSavedAffinity = 0;
    bool m_bAffinitySaved = false;
    // Payload areas: the next trace request of commands 9, 10 and 43.
    uint8_t m_Request9[16] = {};
    uint8_t m_Request10[12] = {};
    std::vector<uint8_t> m_Rx; // answer buffer of the trace commands
    int m_nLastK35Counter = -1;

    // The direct serial kinds get one answer per request, in order. A trace
    // request sent ahead of its use is owed an answer; another request must
    // not go out before that answer is off the line, or it reads the trace
    // in place of its own, and every later exchange one answer behind. The
    // owed answer is read first and held for that trace request asked again.
    enum class HeldAnswer { None, Waiting, Serving };
    bool DirectLine() const { return !m_bEmulator && (m_nKind == kLinkCom1 || m_nKind == kLinkCom2); }
    // Before a request: true when its answer is held already (it is not sent again).
    bool SettleLine(const std::vector<uint8_t> &frame);
    void DropHeldAnswer();
    std::vector<uint8_t> m_OwedRequest; // the whole frame
    uint8_t m_nOwedDevice = 0;
    std::vector<uint8_t> m_HeldRequest, m_HeldAnswer;
    std::size_t m_nHeldPos = 0;
    HeldAnswer m_eHeld = HeldAnswer::None;
    bool m_bHoldReads = false; // the bytes read go into m_HeldAnswer too
    bool m_bLineStale = false; // an answer went wrong part way: its rest may still come

    // Reads up to n bytes of the answer: from the line on the direct kinds,
    // else from the in-buffer and, on the buffered serial kind, then the line.
    int ReadPart(uint8_t *buffer, int n);

    bool WriteRomBlocksOf(uint8_t device, int kind, const int *values, int size, const uint8_t *data, int *errorWord);
    bool WriteRomParamsOf(uint8_t device, int kind, const int *values, int *errorWord);
    // Reads without status check until an answer comes or the poll time is over.
    bool PollRomAnswer(uint8_t device, int *errorWord);
};

} // namespace dlv
