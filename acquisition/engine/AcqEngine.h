#pragma once
// The acquisition engine: the state of an acquisition, the worker thread
// that fetches one trace per step from the radar, the processing and
// storing of each trace into the live profile, and the recording files.
// Plain C++; the acquisition window is a face on it.
//
// Threads: commands (radar on/off, recording, marks, pause, save) come from
// the window's thread; the step runs on the worker. The live profile and the
// display buffers are touched only under m_csData. The device is driven by
// the worker alone while it runs: a command that needs the radar (stop,
// re-programming) sets a flag the worker acts on at the top of its next step.
// Lock order: m_csData, then the device's exchange lock.
#include "AcqHistory.h"
#include "AcqFeeds.h"
#include "AcqPorts.h"
#include "CAsphaltTracking.h"
#include "F4Profile.h"
#include "File.h"
#include "FileTime.h"
#include "GPRProf.h"
#include "LayersProf.h"
#include "ParameterSets.h"
#include "ProcScript.h"
#include "RadarDev.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dlv {

// Entries of the scan-parameter block.
namespace scanpar {
inline constexpr int kCoarse = 0;  // 100 coarse shifts by channel code
inline constexpr int kFine = 100;  // 100 fine shifts by channel code
inline constexpr int kRange = 200; // 100 sweep-range codes by channel position
inline constexpr int k20dB = 300;
inline constexpr int kSerial = 301;
inline constexpr int kPdt = 302; // ten, by block
inline constexpr int kNSum = 312;
inline constexpr int kScanMode = 313;
inline constexpr int kKraz = 314;
inline constexpr int kNRel = 315;
inline constexpr int kNSample = 316;
inline constexpr int kCount = 318;
} // namespace scanpar

// Limits the scan-parameters dialog allows; settings files are held to them.
inline constexpr int kMinNRel = 2000;
inline constexpr int kMaxNRel = 640000;
inline constexpr int kMinNSample = 128;
inline constexpr int kMaxNSample = 16383;
inline constexpr int kMaxPdt = 16;
// Samples (by stride) the live profile may hold: traces x stride stays below it.
inline constexpr int64_t kTraceBudget = int64_t(1) << 26;

enum ScanMode { kStepMode = 0, kTimeMode = 1, kDistanceMode = 2 };
// Header flag: samples 0 and 1 of the traces carry the junction detector's levels.
inline constexpr uint32_t kJunctionFlag = 0x40000;

// The gain-profile file in use by the acquisition (" " when none), shared
// with the gain-profile window.
std::string SharedGainProfilePath();
// The largest sweep multiplier for a sample count, from the units' limits:
// 16 per 256-sample block for a unit that reports none.
int SweepRangeLimit(int samples, bool command35, int maxSamples, int maxCoarse, int maxFine);
void SetSharedGainProfilePath(const std::string &path);

class CAcqEngine {
public:
    CAcqEngine(CRadarDev &radar, IAcqClock &clock, IAcqEvents &events);
    ~CAcqEngine();
    CAcqEngine(const CAcqEngine &) = delete;
    CAcqEngine &operator=(const CAcqEngine &) = delete;

    // ---- settings (AcqSettings.cpp) ----
    void LoadSettings();
    void SaveSettings();
    // Values from settings or a set, held to the scan-parameter dialog's limits.
    void SetPdt(int pdt);
    void SetWheel(int pulses, int diameter);
    void SetProfileSize(int traces, int samples);
    // The live profile made ready for a new recording of the current parameters.
    void ResetLiveProfile();
    void ResetLiveProfileLocked();
    // ((samples - 1) / 256 + 1) x PDT x range code of the current position.
    int SweepRange() const;
    int SplitStacking(int n);

    // ---- start-up and shut-down (AcqCommands.cpp) ----
    // Loads the settings, switches the radar on and starts the worker.
    bool Open();
    // Stops recording (finishing a continuous file that holds traces), the
    // radar and the worker, and writes the settings back.
    void Close();

    // ---- worker (AcqPipe.cpp) ----
    bool StartDataPipe();
    bool StopDataPipe();
    bool PipeRunning() const { return m_bPipeRunning.load(); }
    // How long a stop waits for the worker's step before it says it waits on.
    static constexpr int kStopWaitMs = 1000;
    // The line to the radar is lost; the worker retries it every kRetryMs.
    bool LineLost() const { return m_bLineLost.load(); }
    static constexpr int kRetryMs = 2000;
    // Failed exchanges in a row past the warm-up that make a silent radar a lost line.
    static constexpr int kSilentSteps = 4;
    // No trace for this long past the warm-up loses the line, however few steps it took.
    static constexpr int kSilentMs = 10000;
    // "Нет связи ..." naming the port and its device.
    std::string NoLinkText() const;
    // The last step's duration and the pause before it, ms, for the diagnostics.
    int StepTime() const { return m_nStepTime.load(); }
    // Failed receptions of a unit that reported a reset (status bit 3).
    std::atomic<int> m_nDebugResets{0};
    int StepPause() const { return m_nStepPause.load(); }
    // How the worker is scheduled, as the system allowed it.
    std::string WorkerScheduling() const;
    // The worker thread's nice value, this thread's alone; false when the
    // system refuses it or no worker runs.
    bool SetWorkerNice(int nice);
    // The worker's nice value now; 0 when no worker runs.
    int WorkerNice() const;
    // The window changed scan parameters: the radar is programmed anew before the next trace.
    void ParametersChanged() { m_bFilterDirty = true; }
    // The scan parameters were taken: a unit without block reads is asked its
    // antenna type once, by the worker before its next trace.
    void AskAntennaType() { m_bAskAntennaType = true; }
    // The window has answered the request for the borehole panel.
    void BoreholeAnswered() { m_bBoreholeAsked = false; }

    // ---- commands (AcqCommands.cpp) ----
    void RadarSwitch(bool on);
    bool RadarOn() const { return m_bRadarOn.load(); }
    bool StartRecording();
    bool StopRecording();
    bool Recording() const { return m_bRecording.load(); }
    void Mark();
    // The mark key in step mode: mark 1 on the trace stored next and on the
    // screen's newest, before the mark command stores it.
    void MarkStoredTrace();
    void Pause(bool paused);
    bool Paused() const { return m_bPaused.load(); }
    // The worker has finished its step and waits for the pause to end.
    bool Held() const { return m_bHeld.load(); }
    // The worker is in a step, from the radar's reception to its end; a
    // worker asked to pause begins none.
    bool Stepping() const { return m_bStepping.load(); }
    // Saves the live profile (ordinary mode) to a new numbered file.
    bool SaveProfile();

    // ---- the step (AcqStep.cpp), worker thread only ----
    bool AcquireTrace();
    // ---- radar programming (AcqProgram.cpp) ----
    bool ProgramRadar(bool sendFilter);
    // The identification of the blocks goes on; the detection window's
    // "Прекратить" clears it from the window's thread.
    bool Detecting() const { return m_bDetecting.load(); }
    void CancelDetection() { m_bDetecting = false; }
    // Sweep-range spin: delta -1 or +1 steps PDT within the unit's limits.
    int StepSweepRange(int delta);
    // The largest sweep multiplier (PDT) the identified units allow for a sample count.
    int GetRangeLimit(int samples) const;

    // ---- recording files (AcqFiles.cpp) ----
    std::string MakeProfileFileName();
    // The operator confirms or changes the next profile's name in the file
    // dialog (outside the data lock, from the window's own commands); false
    // when cancelled. The next MakeProfileFileName takes the answer.
    bool AskProfileName();
    bool WriteProfileFile();
    // ask: begun by the recording command, starting at the start spin;
    // otherwise it goes on from where the last file ended.
    bool StartContinuousFile(bool ask = false);
    bool FinishRecordingFile(bool deleteIt, bool reverse);
    bool OpenProfileList();
    bool AppendListLine(const std::string &name);
    void CloseListFile();
    std::string ListPath() const;

    // ---- bar-code grid survey (AcqGrid.cpp) ----
    // Recording runs in continuous storage for the whole survey; each lane
    // is one file, begun and finished by the codes scanned at its ends, and
    // nothing is stored between two lanes. Window's thread.
    bool BeginGridSurvey();
    // The lane's file, numbered so, starting at 0 mm.
    bool StartLaneFile(int fileNumber);
    // Finishes the lane's file (deleted or reversed as asked); false without one.
    bool FinishLaneFile(bool deleteIt, bool reverse);
    bool LaneFileOpen() const;
    bool GridSurvey() const { return m_bGridMode.load(); }

    // ---- parameter sets (AcqSets.cpp) ----
    // Hands a loaded set to the worker, which applies it between two steps
    // (at once while no worker runs). contStorOff: continuous storage ends
    // ("IronSeek"); resume: recording starts again once the set is in force.
    void LoadParameterSet(const ParameterSet &set, bool contStorOff, bool resume);
    bool ParameterSetPending() const { return m_bSetPending.load(); }
    // The values the save-set command writes; under m_csData.
    ParameterSet CurrentParameterSetLocked() const;
    int m_nVibrators = 0;
    int m_nGainType = 1; // "ProfKraz"

    // ---- device switches and fetch modes of the extra settings panel (AcqModes.cpp) ----
    enum DeviceMode {
        kModeNoise = 1,        // noise subtraction
        kModeDynamicRange = 2, // dynamic range
        kModeFilter = 4,       // the radar's filter
        kModeFilter2 = 8,      // the second filter switch
        kModeBlock = 16,       // fetch: blocks (command 10)
        kModeCommand9 = 32,
        kModeCommand6 = 64,
        kModeReprogram = 128,  // the radar is programmed anew before the next trace
    };
    // Asked from the window's thread; the worker takes the newest before its next trace.
    void RequestDeviceModes(int modes) { m_nModeRequest = modes; }
    bool DeviceModesPending() const { return m_nModeRequest.load() >= 0; }
    // The modes in force (without kModeReprogram), as the worker last published them.
    int DeviceModes() const { return m_nModesInForce.load(); }
    // The panel's options the step honours: each step sleeps 980 ms; the
    // trace's mean is taken out ("Сдвиг0"); a trace the unit flags as
    // inverted (status bit 16) is turned back ("Антизебра").
    std::atomic<bool> m_bSlowSteps{false};
    std::atomic<bool> m_bRemoveDc{false}, m_bUnflip{false};

    // ---- start positions (AcqStart.cpp) ----
    // The recording's last stored index becomes the recorded count; none is stored now.
    void ResetStoredIndex();
    // The start of a new file in mm.
    int64_t GetStartPosition();
    // The start spin's value in mm.
    int64_t SpinStartPosition() const { return int64_t(m_nStartSpin.load()) * (m_bFastEthernet ? 1000 : 10); }
    // The live profile's end in spin units, taken by the start spin; returned.
    int AdvanceStartPosition();
    // Handed over by the window: check box "Начало", the start spin, the fast Ethernet unit.
    std::atomic<bool> m_bDistanceSum{false};
    std::atomic<int> m_nStartSpin{0};
    std::atomic<bool> m_bFastEthernet{false};

    // ---- trace processing (AcqProcess.cpp) ----
    // The chosen script on the processing profile: its processing steps on
    // the worker (false), its settings steps on the window's thread (true).
    // Under m_csData.
    bool ProcessTrace(bool settingsPass);
    // The "*.script" files beside the program, by full path.
    const std::vector<std::string> &ScanScriptFiles();
    const std::vector<std::string> &ScriptFiles() const { return m_ScriptFiles; }
    // Chooses script index of the list; any other index chooses none.
    bool SelectScript(int index);
    // Chooses the script of that file, one of the list or not; empty chooses none.
    bool SelectScriptFile(const std::string &path);
    bool ScriptChosen() const {
        std::lock_guard<std::mutex> lk(m_csData);
        return m_bScriptChosen;
    }
    void PrepareScriptProfile(bool on);
    int ApplyNoiseGain(float *trace);
    int SubtractBaseTrace(float *trace);
    bool AlignMaximum(float *trace);
    bool LoadBaseTrace();
    bool LoadNoiseGainCurve();
    // The antenna unit's gain profile as the live gain curve ("KrazType" 1);
    // the path in use (" " when none).
    std::string LoadAntennaGainCurve();
    // Command 1253: the automatic shift on or off; true when it is on.
    bool SetAutoShift(bool on);
    bool AutoShiftOn() const { return m_bAutoShift.load(); }
    int FineShiftLimit() const;
    int CoarseShiftLimit() const;
    bool UserAppletLoaded() const { return m_applet.fn != nullptr; }
    // Nothing recorded: what the history ring holds (the screen) becomes the
    // profile's traces, oldest first; under m_csData. False when it holds none.
    bool HistoryToProfile();
    // The window's image width changed: the ring holds twice as many traces,
    // keeping the newest. The capacity in force.
    int SetHistoryCapacity(int traces);
    // At the window's close, after the worker has stopped: with fewer than
    // 3 traces recorded the ring becomes the live profile, else the profile
    // is cut to the recorded traces. False when there is nothing to hand over.
    bool SettleLiveProfile();
    bool SettleLiveProfileLocked();

    // ---- gain slots: the gain curve of each block (AcqProcess.cpp), under m_csData ----
    // Allocated when missing (all 1.0), then each takes the live profile's curve.
    void FillGainSlotsLocked();
    // The live curve changed: into every slot with all blocks shown, else
    // into the slot of the block shown (none before the slots exist).
    void GainToSlotsLocked();
    // The curve a trace of this channel code is shown by.
    const float *GainOfChannelLocked(int code) const;
    std::vector<float> m_GainSlots; // 10 x kMaxSamples, empty until first used

    // Counts the positions' new bases: the speed is measured afresh after each.
    int Rebases() const { return m_nRebases.load(); }
    // A copy of the live profile's traces so far, for the window and tests.
    int StoredTrace() const;
    int TraceNumber() const { return m_nTraceNumber.load(); }
    // The running count starts again (the window's wrap of a fast network display).
    void RestartTraceNumber() { m_nTraceNumber = 0; }

    // ---- state (read from and written to the settings) ----
    int m_ScanPar[scanpar::kCount] = {};
    int m_nChannel = 11;
    int m_nBlocks = 1;
    bool m_bMultiChannel = false;
    bool m_bShowAllBlocks = true;
    int m_nSensorType = 0;
    int m_nWheelPulses = 32, m_nWheelDiameter = 215;
    bool m_bBlockRead = false, m_bCommand9 = true, m_bCommand6 = false;
    bool m_bRadioModem = false;
    bool m_bContStor = false;
    int m_nStack = 16; // hardware stacking ("DevSum")
    int m_nSoftStack = 1, m_nSoftStackCount = 0;
    int m_nAmpWindow = 25;
    bool m_bSounds = true;
    int m_nFastCounter = 1;
    int m_nTraceStep = 100; // mm ("Ddx")
    int m_nAntennaBase = 215;
    int m_nEpsilon10 = 45;
    int m_nKrazType = 0;
    // Scan-parameter switches: every second saved profile reversed (and the
    // profiles saved since it was set), channels saved apart, the
    // magnetometer's shift ("MagShift").
    bool m_bReverseEven = false;
    int m_nProfilesSaved = 0;
    bool m_bSeparateChannels = false;
    int m_nMagShift = 0;
    int m_nHeaderWaitLimit = 100;
    std::string m_strSaveFolder = "C:", m_strFolder;
    std::string m_strOperator = "operator";
    std::string m_strSetName = "DryConcrete_UpTo_1000mm";
    std::string m_strExt = ".gpr2", m_strPrefix = "P";
    bool m_bBzip2 = false; // recordings are written bzip2-compressed
    bool m_bSubtractMean = false;
    int m_nMeanWindow = 60;
    int m_nAverSubScale = 100;
    int m_nFileNumber = 0;
    double m_dDistPerCount = 0; // mm per count of the displacement sensor

    // Radar programming results.
    bool m_bAntennasKnown = false;
    std::atomic<bool> m_bDetecting{false};
    bool m_bCommand35 = false;
    bool m_bBlockLimit = false;
    bool m_bControlUnitKnown = false; // the control unit answered its identification
    int m_ChannelAntenna[10] = {};
    int m_nMultiPoint = 0;
    int m_nFzgpn = 0;
    int m_nMaxSamples = 512, m_nMaxCoarse = 0, m_nMaxFine = 1;
    // Each block's reported sample maximum (0: none, or no block reads).
    int m_BlockMaxSamples[10] = {};
    int m_nSensorCounterDelta = -1, m_nSensorCounterBase = 0;
    // The antenna unit delivers metal-detector values: set by the programming
    // (antenna code 24) and by a metal-detector answer of the command-9
    // reception, cleared by programming a unit without one.
    std::atomic<bool> m_bMetalDetector{false};
    // The magnetometer mode ("Magnitometer"); a metal detector switches it off.
    std::atomic<bool> m_bMagnetometer{false};
    // The detecting traces for the sound alerts.
    AlertCounters m_Alerts;
    // The detection level of the newest trace as the meter and the alerts
    // take it: the 132-sample answer's over 50000, held to 0 .. 1023.
    int MetalLevel() const;

    // Recording state.
    int m_nStoredTrace = 0;
    int m_nRecordedTraces = 0;
    int m_nPendingStores = 0;
    int m_nNextStorePos = 0, m_nPrevStorePos = 0, m_nLastStorePos = 0;
    int m_nMissedSteps = 0;
    int m_nPosition = 0;
    // What the files' starts took off m_nPosition so far: the two together
    // run on unbroken along the survey (the speed meter's), under m_csData.
    int64_t m_nRestarted = 0;
    int m_nRadarPosition = 0; // the radar's counter at the last step, under m_csData
    int64_t m_nPositionOffset = 0;
    int m_nMarkCount = 0;
    // Starts the mark counter afresh; the caller holds m_csData.
    void ResetMarkCountLocked();
    std::string m_strFileName;
    std::string m_strChosenName; // the name the file dialog gave the next file, under m_csData
    // The name of the table for the current file number, free or not.
    std::string BuiltProfileName() const;

    // The live profile; under m_csData. Kind 0 records the older 16-bit
    // profile beside it ("ProfileKind"); m_Profile then still carries the
    // trace headers the step keeps.
    CF4Profile m_Profile{false};
    int m_nProfileKind = 1;
    CGPRProf m_OldProfile{false};
    std::vector<float> m_DisplayTrace, m_LastDisplayTrace, m_SoftStackBuf;
    std::vector<float> m_JunctionTrace; // a stored trace with the junction detector's levels in it

    mutable std::mutex m_csData;
    // The asphalt mode of the window, fed from the step while it is open (not owned).
    CAsphaltTracking *m_pAsphalt = nullptr;
    // The layers the asphalt mode finds on the stored traces, written beside
    // each profile (".LDT"); made when a recording begins with the mode open.
    std::unique_ptr<CLayersProf> m_pLayers;
    int m_AsphaltKept[2] = {0, 0}; // the last boundaries drawn while the detector lost them
    LayerRow m_LayerRow{};         // a trace's row before any point
    static constexpr int kAsphaltId = 2, kSandId = 3;
    static constexpr int kAsphaltColour = 0x00FF00, kSandColour = 0x009BC7;

    // Trace processing state (AcqProcess.cpp); under m_csData.
    CAcqHistory m_History;
    bool m_bSubtractBase = false; // "SubTraces"
    bool m_bNoiseGain = false;
    bool m_bAlignMaximum = false;
    std::vector<float> m_BaseTrace = std::vector<float>(kMaxSamples, 0.f);
    std::vector<double> m_NoiseGainCurve = std::vector<double>(kMaxSamples, 0.0);
    float m_fDirectWavePeak = 1.f, m_fDirectWaveThreshold = 1000.f;
    int m_nDirectWaveIndex = 0;
    int m_nReflection = 40, m_nPrevReflection = 40;
    std::unique_ptr<CF4Profile> m_pScriptProfile;
    // ---- side feeds and outputs (AcqFeeds.cpp) ----
    // The window's side panels (not owned); set before Open.
    void SetFeeds(IAcqFeeds *feeds) { m_Side.feeds = feeds ? feeds : &m_Side.none; }
    // The form library's entry while its form is shown; null stops feeding.
    void SetFormFeed(FormTraceFn entry, std::function<void()> unload);
    bool FormFeedOn() const { return m_Side.formOn.load(); }
    // Tape plane commands: a cable counts from its current count (1 or 2);
    // the origin moves to the current point.
    void TapeZeroCable(int cable);
    void TapeClear();
    // A camera frame (or, with none, a grabbed one) stored with the current trace.
    bool AttachVideoFrame(const CImage *frame);
    bool SharedOutput() const { return m_Side.spool.Loaded(); }
    // A named mark kind (2 to 10) on the trace being stored and the screen's
    // newest; false for the older profile, which has no mark names.
    bool LabelMark(uint32_t id, const std::string &text, uint32_t value);
    // With /DataOut (m_Side.dataOut) the data-buffering library, loaded once;
    // a failure is told and recordings go to files.
    bool LoadSpoolbank();
    AcqSideState m_Side;

    // The radar start time in ms of the clock; -1 while off.
    std::atomic<int64_t> m_nRadarStart{-1};
    static constexpr int kGraceMs = 60000;

private:
    friend struct AcqStepAccess;
    void WorkerLoop();
    void ScheduleWorker();
    // A failed step: a line error or a silence past the warm-up loses the line.
    void CheckLine(int errorWord);
    void EnterLineLost(const std::string &text);
    // In the lost state: the port reopened and the radar programmed, every kRetryMs.
    void RecoverLine();
    // A whole trace of another length than asked: the radar's count is taken.
    bool TakeServedSamples();
    // The folder of the files, writable; asks for another from the window's commands.
    bool UsableFolder(bool ask);
    bool ReceiveStage(int &errorWord);
    void InputStage();
    // Both under m_csData, in one hold.
    void ProcessStage();
    void StoreStage();
    void CommonEnd(int errorWord);
    void PostError(int errorWord);
    void StoreOne(int index, const float *trace, int position, int kind, FileTime time);
    // The level field of a trace with a metal detector's class and level: level x 4 | class.
    int MetalTraceLevel() const;
    // The header says which values the traces' level fields carry; under m_csData.
    void MarkLevelDataLocked();
    // The header's magnetometer shift: "MagShift" with several blocks shown, else 0.
    void TakeMagnetometerShift();
    void AppendRecorded(int index);
    // The asphalt layer points of stored trace i.
    void AddLayerPoints(int index);
    void BeginLayers();
    // Beside the profile at path: the gain profile (".1.ac") and the layers (".LDT").
    void WriteCompanions(const std::string &path, int traces);
    // A lane's own number is kept: an older file of that name moves aside, said.
    void MoveOlderAside();
    void CountRecordedTraces();
    // The trace whose mark, written before the counter's reset, is not counted; -1: none.
    int m_nUncountedMark = -1;
    void NextChannel();
    void ComputePosition();
    std::string AntennaTitle() const;
    // dropEmpty: a continuous file that got no trace goes instead of staying empty.
    bool StopRecordingLocked(bool dropEmpty = false);
    bool StartRecordingLocked();
    // The step's end: a paused engine holds the worker here.
    void WaitWhilePaused();
    // The worker takes a set handed over by LoadParameterSet; false when none.
    bool TakePendingSet();
    void TakeDeviceModes();
    int ModesOfDevice() const;
    void ApplyParameterSetLocked(const ParameterSet &set);
    bool ReadFromRing();
    void TapePosition();
    void BoreholeFeed();
    void MeasureFeeds(const float *trace, int n);
    void FeedsAfterStore();
    void CameraStep();
    void BoreholeStore();
    void BoreholeStart();
    bool BoreholeForward();
    bool AttachVideoFrameLocked(const CImage *frame);
    bool GpsMark(F4TraceHeader &h);
    void FeedsRecordingStarted();
    void FeedsRecordingStopped();
    void TapeSettle();
    bool TapeSettleFile(const std::string &path);
    bool TapeDrawingTo(CF4Profile &p, int trace);

    CRadarDev &m_radar;
    IAcqClock &m_clock;
    IAcqEvents &m_events;

    std::thread m_worker;
    std::mutex m_csWorkerEnd;
    std::condition_variable m_workerEndCv;
    bool m_bWorkerEnded = true;
    std::atomic<bool> m_bPipeRunning{false};
    std::atomic<bool> m_bStopPipe{false};
    std::atomic<bool> m_bRadarOn{false};
    std::atomic<bool> m_bRecording{false};
    std::atomic<bool> m_bPaused{false};
    std::atomic<bool> m_bHeld{false};
    std::atomic<bool> m_bStepping{false};
    std::atomic<bool> m_bRadarProgrammed{false};
    std::atomic<bool> m_bStopScanPending{false};
    std::atomic<bool> m_bMarked{false};
    std::atomic<int> m_nTraceNumber{0};
    std::atomic<int> m_nRebases{0};
    std::mutex m_csPause;
    std::condition_variable m_pauseCv;
    std::atomic<bool> m_bErrorShown{false};
    int m_nErrorCount = 0;
    bool m_bProgrammedOnce = false;

    std::atomic<bool> m_bFilterDirty{false};
    std::atomic<bool> m_bBoreholeAsked{false}; // the window was asked for the borehole panel
    std::atomic<bool> m_bAskAntennaType{false};
    mutable std::mutex m_csSet;
    ParameterSet m_PendingSet;
    bool m_bPendingContOff = false, m_bPendingResume = false;
    std::atomic<bool> m_bSetPending{false};
    std::atomic<int> m_nModeRequest{-1};
    std::atomic<int> m_nModesInForce{0};
    struct MeanRing {
        int pos = -1, window = 0;
        std::vector<float> slots;
        std::vector<double> sum;
    };
    MeanRing m_Mean[10];
    int64_t m_nLastTraceTime = 0;
    // When the last two receive calls began: the trace one hands over was
    // asked in it or, sent ahead, in the one before.
    std::chrono::steady_clock::time_point m_tReceiveBegun{}, m_tTraceAsked{};
    FileTime m_nTraceTime = 0;
    bool m_bWriteErrorTold = false;
    bool m_bClosed = false;
    bool m_bSettingsLoaded = false;
    bool m_bRestartDistance = false; // the step takes the next position as the recording's start
    std::atomic<bool> m_bLineLost{false};
    std::atomic<bool> m_bGridMode{false};
    int64_t m_nLastRetry = 0;
    int m_nSilentSteps = 0;
    std::atomic<int64_t> m_nLastGoodMs{0}; // the clock's time of the last trace received (or of switching on)
    uint32_t m_nLibraryRecordsAtLoss = 0; // the link library's records when the line was lost
    int m_nShortSeen = 0; // the short count of the last failed step: one glitch changes nothing
    // A counter met first or again (start, a restored line, another source
    // or sensor) is a new base: the position carries on from the last one.
    void RebasePosition();
    // The position is 0 from here on (a new recording file begins).
    void RestartPositionLocked();
    bool m_bRebasePosition = false;
    int64_t m_nGapOffset = 0;
    int m_nLastPositionSeen = 0;
    int m_nLastSource = -1, m_nLastSensorType = -1;
    double m_dLastDistPerCount = 0;
    // While the borehole panel's length per count stands in m_dDistPerCount:
    // the survey's own, given back when the panel goes, and the panel's.
    bool m_bPanelScale = false;
    double m_dSurveyPerCount = 0, m_dPanelPerCount = 0;
    // The unit's own counter read in the panel's unit (a unit that sends no
    // borehole counters) counts from its own base, apart from the survey's.
    int64_t m_nPanelOffset = 0;
    int m_nPanelLastSeen = 0;
    std::atomic<int> m_nStepTime{0}, m_nStepPause{0};
    std::string m_strScheduling;
    mutable std::mutex m_csScheduling;
    std::atomic<int> m_nWorkerTid{0};

    // Trace processing (AcqProcess.cpp).
    void CorrectTrace(float *trace, int n);
    void AutoShiftStep(const float *trace, int n);
    void PushHistory(const float *trace, int n);
    void PushHistory16(float *trace, const float *sum, int n);
    void FillOldHeader();
    void TakeOldMarks(int recorded);
    bool WriteOldProfileFile(int recorded);
    void RunScript(float *trace, int n);
    void LoadProcessSettings();
    void SaveProcessSettings();
    struct UserApplet {
        UserApplet();
        ~UserApplet();
        void *handle = nullptr;
        int (*fn)(int, float *, uint32_t, uint32_t, int) = nullptr;
    };
    UserApplet m_applet;
    CProcScript m_script;
    std::vector<std::string> m_ScriptFiles;
    bool m_bScriptChosen = false;
    bool m_bAppletErrorTold = false;
    bool m_bScriptFaultTold = false;
    bool m_bPaletteSaved = false;
    uint32_t m_SavedPalette[256] = {};
    std::atomic<bool> m_bAutoShift{false};
    int m_nAutoShiftWait = 0;

    std::unique_ptr<CFile> m_pContFile;
    std::unique_ptr<CFile> m_pListFile;
    bool m_bContFileOpen = false;
};

} // namespace dlv
