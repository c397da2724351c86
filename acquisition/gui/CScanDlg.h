#pragma once
// The acquisition window: the face of the acquisition engine. It owns the
// radar device and the engine, shows the incoming traces on the fast
// display and the oscillogram, the device status, GPS readouts and the speed
// meter, and turns buttons, spins, sliders and keys into the engine's
// commands.
//
// Threads: the engine and the port tell this window what happened on the
// worker and the port's threads (IAcqEvents, IPortNotify). Those calls never
// block the worker: the fast display is fed on the worker from a snapshot of
// the displayed trace taken under the engine's data lock, and everything
// meant for the controls is queued to the window's thread. Counters shared
// by the keyboard, the controls and the worker are atomics.
#include "AcqEngine.h"
#include "AcqMetrologyFeeds.h"
#include "CABDetection.h"
#include "CAsphaltTracking.h"
#include "CAutoAsfaltDlg.h"
#include "CameraFeed.h"
#include "CCalibrovkaWheel.h"
#include "CGPSDlg.h"
#include "ColumnColouring.h"
#include "KrazDlg.h"
#include "PortNotify.h"
#include "RadarDev.h"
#include "TestMetrology.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QAction;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QComboBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QSpinBox;

namespace dlv {

class CBarCodeGrid;
class CAlertSounds;
class CDebugToolsDlg;
class CKeypadHelpDlg;
class CLabSettingDlg;
class CPrioritySettings;
class CRulPlane;
class CTapePath;
class CScanSkvaDlg;
class CUnLineDlg;
class CScanParDlg;
class IKeepAwake;
class CVideoScreen;

class CDX9TraceDisplay;
class COscillogram;

// Command ids of the window (its context menu and keys).
namespace scancmd {
inline constexpr unsigned kLink = 32774;
inline constexpr unsigned kRecord = 32775;
inline constexpr unsigned kMark = 32776;
inline constexpr unsigned kParameters = 32777;
inline constexpr unsigned kSave = 32778;
inline constexpr unsigned kExit = 32779;
inline constexpr unsigned kPause = 32878;
inline constexpr unsigned kSounds = 204;
inline constexpr unsigned kParameterSets = 32772;
inline constexpr unsigned kWriteParameterSet = 32875;
inline constexpr unsigned kGainDialog = 32798;
inline constexpr unsigned kCalibration = 214;
inline constexpr unsigned kProtocolPanel = 32998;
inline constexpr unsigned kTapePanel = 33087;
inline constexpr unsigned kPriorityPanel = 32900;
inline constexpr unsigned kAlignMaximum = 33018;
inline constexpr unsigned kFormWindow = 33108;
inline constexpr unsigned kKeypadHints = 32886;
} // namespace scancmd

class CScanDlg : public QDialog, public IAcqEvents, public IPortNotify, public IAcqFeeds, public IGainDialogOwner {
    Q_OBJECT
public:
    // clock: the acquisition clock (not owned), the steady one when null.
    explicit CScanDlg(QWidget *parent = nullptr, IAcqClock *clock = nullptr);
    ~CScanDlg() override;

    // Opens the radar port and starts the worker with the radar off; false
    // (with the reason told) when the port cannot be opened.
    bool Open();
    // Called once the window has closed, with the last profile file it saved (or empty).
    // Called once the window has shut down; settled: the live profile holds something to hand over.
    std::function<void(bool settled)> m_onClosed;

    CAcqEngine &Engine() { return *m_pEngine; }
    CRadarDev &Radar() { return m_radar; }
    const CAsphaltTracking &Asphalt() const { return m_asphalt; }
    CDX9TraceDisplay *Display() const { return m_pDisplay; }
    QAction *Command(unsigned id) const;

    // ---- the worker's side (IAcqEvents, IPortNotify) ----
    void DeviceError(int errorWord) override;
    void TraceDone(int traceNumber, int stored) override;
    void Title(const std::string &text) override;
    void Sound(const char *alias) override;
    void RecordingChanged(bool on) override;
    void Message(const std::string &text) override;
    void Error(const std::string &text, const std::string &caption) override;
    void ShiftsChanged(int fine, int coarse, bool stopped) override;
    void StartPositionChanged(int start) override;
    void LinkLost(const std::string &text) override;
    void LinkRestored() override;
    void SamplesChanged(int asked, int served) override;
    void Saved(const std::string &path) override;
    void ParameterSetLoaded() override;
    void DeviceModesChanged(int modes) override;
    // The antenna-detection window (ScanDetection.cpp): posted on, shown
    // while the blocks are identified.
    void DetectingBlock(int block, int count) override;
    void DetectedName(int block, const std::string &name) override;
    void DetectionEnded() override;
    bool DetectionGoesOn() override { return m_bDetectionOpen.load(); }
    void BlocksCut(int count) override;
    void BoreholeAntenna() override;
    CABDetection *DetectionWindow() const { return m_pBlockDetectDlg; }
    // The detection window's "Использовать": n blocks (or a channel code n >= 10)
    // become the window's block count; the fast display follows. Returns the count.
    int SetDisplayBlockCount(int n);
    std::string AskFolder(const std::string &folder, const std::string &reason) override;
    // The file dialog of a recording's name, with its "Свойства профиля" button.
    std::string AskProfileName(const FileAsk &ask) override;
    Existing AskOverwrite(const std::string &path) override;
    // The header dialog of the live profile, from the save dialog's button; the
    // header keeps what the operator accepted.
    bool EditProfileHeader();
    bool PostDeviceError(uint32_t errorWord) override;
    bool PostGpsFix(std::unique_ptr<GPSFix> fix, int source) override;
    bool PostKillFocus() override { return true; }
    // The equipment test window's traces (worker; under m_csFeeds).
    bool MetrologyCollecting() override;
    void MetrologyTrace(const float *trace, int n) override;
    // Shift+Ctrl+Alt+T: opens or closes the equipment test window.
    void OnMetrologyTest();
    CTestMetrology *MetrologyWindow() const { return m_pMetrology.data(); }
    // The jitter window (1359) and the live distance readout (33203, Ctrl+M) with their feeds (ScanMetrology.cpp).
    bool LongRecordReady() override;
    void LongRecordTrace(const float *trace, int n) override;
    bool JitterCollecting() override;
    int JitterReference() override;
    void JitterSample(float maximum, float reference, int index) override;
    void JitterTrace(const float *trace, int n) override;
    void OnJitterPanel();
    void OnMetrology();
    CAcqMetrologyFeeds &MetrologyFeeds() { return *m_pMetroFeeds; }
    // The camera panel (VideoCommand.cpp); the worker reads it through the feed.
    bool CameraOpen() override { return m_pCamera->Open(); }
    bool CameraAutoFrames(int *interval) override { return m_pCamera->AutoFrames(interval); }
    bool CameraMarking() override { return m_pCamera->Marking(); }
    bool GrabFrame(CImage &frame) override { return m_pCamera->Grab(frame); }
    void OnVideoButton(); // 1254
    void OnVideoPanel();  // 33031
    bool ShowVideoPanel();
    CVideoScreen *VideoPanel() const;

    // ---- the GPS window (ScanGps.cpp) ----
    // Command 285: takes the GPS window over, toggles showing it, or hands it back.
    void OnGPSPanel();
    CGPSDlg *GpsWindow() const { return m_pGps; }
    bool GpsOpen() override;
    void GpsOpenLog(const std::string &path) override;
    void GpsStopLog() override;
    void GpsMoveLog(const std::string &name) override;
    bool GpsPosition(double &lat, char &ns, double &lon, char &ew) override;

    // ---- status and readouts (window's thread) ----
    int OnDeviceError(uint32_t status);
    void OnGPSFix(const GPSFix &fix);
    // Trace-based speed in km/h; the distance-based one through the pointer.
    double MeasureSpeed(double *distanceSpeed);
    double TraceRate() const { return m_fTraceRate.load(); }
    double DistanceSpeed() const { return m_fDistanceSpeed.load(); }
    double TraceSpeed() const { return m_fTraceSpeed.load(); }
    unsigned ErrorCount() const { return m_nErrorCount; }
    // Colour scale in force (brightness, contrast, zero band).
    ColourScale Scale(float refMax) const;
    const uint32_t *Palette() const { return m_palette.data(); }
    // The number of the column a trace goes to, as the feed works it out.
    int ColumnOf(int traceNumber, int stored, int columns) const;
    float RefMax() const { return m_fRefMax.load(); }
    // The largest magnitude of the radar's newest trace, before the gain.
    float RawPeak() const { return m_fRawPeak.load(); }
    // The newest trace the display was fed.
    std::vector<float> ShownTrace() const {
        std::lock_guard<std::mutex> lk(m_csSnapshot);
        return m_shown;
    }

    // ---- commands ----
    void OnRadarSwitch();
    void OnLinkCommand();
    void OnRecord();
    void OnRecordCommand();
    void OnMark();
    void OnMarkCommand();
    void OnSaveProfile();
    void OnPause();
    void OnScanParameters();
    void FillHiddenParameters(CScanParDlg &d);
    void ApplyHiddenParameters(const CScanParDlg &d);
    void OnScanParametersKey();
    // The displacement sensor of a bit value ("DPISelect") made the device's
    // active one; apply first brings the sensor's record up to date. 1 when
    // nothing had to be sent, else the device's answer.
    int SelectSensor(int type, bool apply);
    // mm per wheel pulse for the positions (1 with no pulses: false); under the data lock.
    bool SetPulseLengthLocked();
    void OnModeButton();
    bool ShowModeText();
    // Command 204 "Звуки": the operator's sound switch ("PlayDing").
    void OnSoundsToggle();
    bool SoundsOn() const;
    void StepBack();
    void AdvancePauseCursor();
    void MarkAtCursor();
    bool IsPaused() const { return m_bPaused.load(); }
    // The trace under the pause cursor (the newest while running).
    int CursorPos() const { return m_nCursorPos.load(); }

    // Escape, the close box, X and 32779: one level per call. A recording is
    // stopped, else the radar switched off, else, once the operator confirms,
    // the window closes.
    void reject() override;
    // Key handling of the whole window; true when the key was taken.
    bool HandleKey(int key, Qt::KeyboardModifiers mods, bool autoRepeat);

    // Controls, named by their ids for tests and the keyboard.
    QPushButton *m_pLink = nullptr;   // 1049: link
    QPushButton *m_pRecord = nullptr; // 1050: record
    QPushButton *m_pMark = nullptr;   // 1054
    QPushButton *m_pSave = nullptr;   // 1055: save
    QPushButton *m_pParams = nullptr; // 1056: parameters
    QPushButton *m_pMode = nullptr;   // 1038: mode
    QPushButton *m_pAsphalt = nullptr; // 1255
    QPushButton *m_pVideo = nullptr;   // 1254: video
    QCheckBox *m_pAutoShift = nullptr; // 1253
    QCheckBox *m_pAutoGain = nullptr;  // 1368: automatic gain
    QCheckBox *m_pDistanceSum = nullptr; // 1064: start
    QSpinBox *m_pFine = nullptr, *m_pCoarse = nullptr; // 1059, 1060
    QSpinBox *m_pSweep = nullptr;  // 1061
    QSpinBox *m_pGain = nullptr;   // 1033
    QSpinBox *m_pStack = nullptr;  // 1078
    QSpinBox *m_pStart = nullptr;  // 1065
    QSpinBox *m_pFileNumber = nullptr; // 1077: the number of the next file in the series
    QLineEdit *m_pStackText = nullptr; // 1020
    QSlider *m_pBrightness = nullptr, *m_pContrast = nullptr, *m_pGainSlider = nullptr; // 1364, 1365, 1366
    QLineEdit *m_pLon = nullptr, *m_pLat = nullptr, *m_pGpsCount = nullptr, *m_pGpsTime = nullptr; // 1571..1574
    QPushButton *m_pGpsCopy = nullptr;  // 1575
    QLabel *m_pSpeed = nullptr;         // speed meter
    QLineEdit *m_pTraces = nullptr;     // 1069: traces of the profile so far
    QLineEdit *m_pDistance = nullptr;   // 1066: distance from the profile's start
    QLineEdit *m_pSetName = nullptr;    // 1024: the parameter set in force ("ApplaySetting")
    QCheckBox *m_pBlockNumber = nullptr; // 1210: one antenna block shown, not all
    QLineEdit *m_pChannel = nullptr;     // 1022: the channel code shown
    QCheckBox *m_pMarkCounter = nullptr; // 1211: count the marks of a continuous recording
    QLineEdit *m_pMarkCount = nullptr;   // 1398
    QLabel *m_pStatus = nullptr;         // the window's state: the link, the last save
    // What the window told the operator, oldest first, with the time.
    const std::vector<std::string> &EventLines() const { return m_eventLines; }
    // The status line shows text; it also goes to the event lines and the
    // main window's status bar.
    void ShowStatus(const std::string &text);
    // A line in the event lines only, stamped.
    void Protocol(const std::string &text);
    CAlertSounds *Alerts() const { return m_pAlerts.get(); }
    void OnBlockNumber();
    void OnMarkCounter();
    void ShowMarkControls();
    // The multi-channel controls shown in multi-channel mode only.
    void ShowChannelControls();
    // Full layout, or the parameter-set layout while "ApplaySetting" is on.
    void ShowSetLayout();
    // Parameter sets (ScanParameterSets.cpp).
    void OnParameterSets();
    void OnParameterSetButton();
    void OnWriteParameterSet();
    QPushButton *m_pSetButton = nullptr; // 1244: parameter set
    // Gain windows (ScanGain.cpp).
    void OnGainButton();
    void OnGainDialog();
    void ToggleGainCurveWindow();
    static void OnGainCurveChanged();
    void ApplyGainSettings();
    void ApplyKZat(CKrazDlg &dlg) override;
    void GainDialogClosed(CKrazDlg &dlg) override;
    // "MArray.ini" from (write) or into the live profile's gain curve; false when nothing changed.
    bool ExchangeMArray(bool write);
    CKrazDlg *GainDialog() const { return m_pGainDlg.data(); }
    QPushButton *m_pGainButton = nullptr; // 1486: gain
    // Alt+D: the extra settings panel (ScanDebugPanel.cpp).
    void ToggleDebugPanel();
    CDebugToolsDlg *DebugPanel() const;
    bool FastEthernet() const { return m_bFastEthernet.load(); }
    // Button 1422 and the lane map (CBarCodeGrid.cpp).
    CBarCodeGrid *Grid() const { return m_pGrid; }
    // The junction detector (1620) and the borehole panel (289), toggled (ScanInstruments.cpp).
    void OnUnLinePanel();
    CUnLineDlg *UnLinePanel() const;
    void UnLineStartLog(const std::string &folder) override;
    void UnLineHoldLog() override;
    void UnLineFinishLog(const std::string &profile) override;
    bool UnLineLevels(float &db2, float &db3) override;
    void OnBoreholePanel();
    CScanSkvaDlg *BoreholePanel() const;
    IAcqBorehole *Borehole() override;

    // ---- context menu, the mouse on the image and the small panels (ScanPanels.cpp) ----
    // The context menu's entries in their order, the window's commands by id
    // (a command the window has not registered is left out).
    QMenu *BuildContextMenu();
    void OnCalibration();   // 214, Ctrl+T
    void OnTapePanel();     // 33087
    void OnPriorityPanel(); // 32900, Alt+P
    void OnAlign2Toggle();  // 33018
    void OnFormWindow();    // 33108: the outside form library's window
    void OnKeypadHints();   // 32886
    void OnProtocolPanel(); // 32998
    bool ShowProtocolPanel();
    bool ShowKeypadHints(bool show);
    void PostKeypadHint(int key);
    void PostKeypadHints();
    // Combo 1372: index of the script list, any other value "No Script".
    void OnScriptSelected(int index);
    // The worker's scheduling priority (15, 2, 0, -2, -15); false when refused or no worker runs.
    bool SetWorkerPriority(int priority);
    int WorkerPriority() const { return m_nWorkerPriority; }
    int m_nDrawPriority = 1;
    // Double click on the image: the label-set dialog, its names on the profile's marks.
    void OnImageDoubleClick();
    // The label-set digit keys; true when a mark was set.
    bool LabelMark(int digit);
    CRulPlane *TapePanel() const;
    CPrioritySettings *PriorityPanel() const;
    CKeypadHelpDlg *KeypadHelp() const;
    CLabSettingDlg *LabelDialog() const { return m_pLabelDlg.get(); }
    QWidget *ProtocolPanel() const { return m_pProtocolPanel.data(); }
    QWidget *CalibrationPanel() const { return m_pCalibration.data(); }
    QWidget *FormWindow() const { return m_pForm.data(); }
    QComboBox *m_pScript = nullptr; // 1372
    QCheckBox *m_pSubtractMean = nullptr; // 1063: running-mean subtraction
    QSpinBox *m_pChannelSpin = nullptr;   // 1209: the block shown (multi-channel)
    void OnSubtractMean();
    void OnChannelSpin(int code);
    // The tape plane as the worker feeds it (under m_csFeeds).
    bool TapeOpen() override;
    void TapePoint(double x, double y, double cable1, double cable2, double base) override;
    bool TapeDrawing(CImage &picture) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Minimised, nothing is drawn; restored, drawing resumes after 100 ms.
    void changeEvent(QEvent *event) override;
    // The history ring twice the image's width, the fast display as wide as the image.
    void FitHistoryToImage();
    // After the scan parameters: the script combo, the GPS panel and the
    // running-mean switch as chosen.
    void ShowScriptChoice(const std::string &path);
    void ApplyGpsChoice();
    // The open GPS panel set to the sources and shown or minimised.
    void ShowGpsPanel(bool usb, bool unit, bool show);
    void ShowSubtractButton();
    bool m_bMinimised = false, m_bRenderBeforeMinimise = true;

private:
    void BuildControls();
    void BuildCommands();
    void BuildSetControls(QBoxLayout *buttons);
    void BuildGainControls(QBoxLayout *buttons);
    void CloseGainWindows();
    void ShowGain(int gain);
    QPointer<CKrazDlg> m_pGainDlg;
    void FeedDebugPanel();
    QPointer<CDebugToolsDlg> m_pDebugDlg;
    // ScanPanels.cpp
    void BuildPanelCommands(const std::function<QAction *(unsigned, std::function<void()>)> &add);
    void BuildOptionControls(QBoxLayout *row);
    bool ImageMouse(QObject *watched, QEvent *event);
    void ImagePick(int y, bool shift);
    void ActivateAgain();
    void ClosePanels();
    void ShowSettingsPassValues();
    void StartPanels();
    bool ToggleSwitch(bool &flag, unsigned id);
    // The live profile's palette as the display's colours; under the data lock.
    void TakePaletteLocked();
    std::array<int, 3> m_headerContrast{}; // the colour levels the window last took from the live header
    bool m_bPriorityChosen = false;
    QPointer<QWidget> m_pCalibration, m_pProtocolPanel, m_pForm;
    QPointer<CRulPlane> m_pTapePanel;
    QPointer<CPrioritySettings> m_pPriorityPanel;
    QPointer<CKeypadHelpDlg> m_pKeypadHelp;
    std::unique_ptr<CLabSettingDlg> m_pLabelDlg;
    std::unique_ptr<ICalibrationOwner> m_pCalibrationOwner;
    bool m_bProtocolWanted = false;
    bool m_bDroppingProtocol = false;
    bool m_bKeypadHintsShown = false;
    bool m_bKeypadHelp = false;
    std::atomic<bool> m_bLabelDialogOpen{false};
    // A modal dialog of the window is open: the keypad answers it, not the window.
    bool m_bBusy = false;
    std::string m_strAskedPath; // the name the open save dialog was given
    int ExecBusy(QDialog &d);
    int m_nWorkerPriority = -2;
    void *m_hFormLib = nullptr;
    bool m_bFormShown = false;
    std::shared_ptr<CTapePath> m_tapePath; // under m_csFeeds; null while the plane is closed
    void ShowLoadedSet();
    // The spins and sliders show the engine's scan values.
    void ShowScanValues();
    void FeedFastDisplay(int traceNumber, int stored);
    // Rows of the display per column: the blocks of a multi-channel radar shown all at once, else 1.
    int DisplayBlocks() const;
    void ShowReadouts();
    void PressRadarKey();
    void OnFineShift(int value);
    void OnCoarseShift(int value);
    void OnGainSpin(int value);
    void OnStackSpin(int value);
    void OnSweepSpin(int value);
    // "KrazType": 0 the gain dialog, 1 the gain-profile window and its per-antenna file.
    void SetGainSource(int source);
    // Spin 1061: steps of the range code over the blocks, up to the units'
    // sweep limit; under the engine's data lock.
    void ShowSweepSpinLocked();
    void OnBrightnessSlider();
    void OnContrastSlider();
    void OnAutoGain();
    void OnAutoShift();
    void OnAsphaltButton();
    // Holds the worker between two steps while parameters change under it.
    void HoldWorker(const std::function<void()> &change);
    // Longer than any step's exchange with its timeouts: a worker not held
    // by then is stuck, and the window does not hang on it.
    static constexpr int kHoldWaitS = 20;
    void Shutdown();
    void UpdateButtons();
    static int GetProfileIntScan(const char *key, int def);

    CRadarDev m_radar;
    SteadyAcqClock m_steadyClock;
    IAcqClock &m_clock;
    std::unique_ptr<CAcqEngine> m_pEngine;
    CAsphaltTracking m_asphalt;
    QPointer<CAutoAsfaltDlg> m_pAsphaltDlg;
    CDX9TraceDisplay *m_pDisplay = nullptr;
    COscillogram *m_pOscillogram = nullptr;
    std::vector<QAction *> m_actions;
    bool m_bOpen = false;
    bool m_bShutDown = false;
    bool m_bSettled = false;

    // Colour mapping; written on the window's thread, read by the worker.
    std::atomic<int> m_nBrightness{0}, m_nContrast{700}, m_nContrastLow{700}, m_nContrastOffset{0};
    std::array<uint32_t, 256> m_palette{};

    // Feed state: the worker's alone, apart from the atomics.
    std::atomic<float> m_fRefMax{0};
    int m_nColumnPos = 0;
    int m_nScrollBack = 0;
    bool m_bFeedForward = true;
    std::vector<float> m_snapshot;   // the displayed trace, copied under the data lock
    std::vector<uint32_t> m_column, m_marker;
    // All-blocks mode: the newest trace of each block, n + 1 floats each (element n its peak).
    std::vector<float> m_blockTraces;
    int m_nMagnitLevel = 5000, m_nMagnitPorog = 100;
    std::atomic<bool> m_bMarked{false};
    std::atomic<uint32_t> m_dwMarkColour{kMarkColour};
    std::atomic<int> m_nCursorPos{0};
    std::atomic<bool> m_bPaused{false};
    std::atomic<int> m_nTraceNumber{0}, m_nStoredTrace{-1};
    std::atomic<int> m_nFastCounter{1};
    std::atomic<bool> m_bFastEthernet{false};
    bool m_bAutoShift = false;
    bool m_bApplySetting = false;
    uint32_t m_nLastTraceFlags = 0; // the worker's: the radar's status of the trace before
    int m_nKeptGain = 1; // the manual gain while the automatic one is on

    // The oscillogram's copy of the newest displayed trace.
    mutable std::mutex m_csSnapshot;
    QPointer<CTestMetrology> m_pMetrology;
    CABDetection *m_pBlockDetectDlg = nullptr; // child; clears this pointer as it goes
    std::atomic<bool> m_bDetectionOpen{false}; // the detection window is shown, for the worker
    std::unique_ptr<IDetectionOwner> m_pDetectionOwner;
    void CloseDetectionWindow();
    void BuildVideoCommands();
    std::shared_ptr<CCameraFeed> m_pCamera = std::make_shared<CCameraFeed>();
    QPointer<CVideoScreen> m_pVideoPanel;
    bool m_bVideoWanted = false;
    std::mutex m_csFeeds;
    CTestMetrology *m_pMetrologyFeed = nullptr; // cleared as the window goes
    std::vector<float> m_shown;
    std::unique_ptr<CAcqMetrologyFeeds> m_pMetroFeeds = std::make_unique<CAcqMetrologyFeeds>(this);
    // All blocks shown: each block's newest trace, n + 1 floats each (element n its peak); empty otherwise.
    std::vector<float> m_shownBlocks;
    int m_nShownBlocks = 0;
    friend class COscillogram;
    friend class CBarCodeGrid;
    CBarCodeGrid *m_pGrid = nullptr; // child
    void CloseInstruments();
    QPointer<CUnLineDlg> m_pUnLineDlg;
    QPointer<CScanSkvaDlg> m_pSkvaDlg;
    // What the worker reaches of the two panels; cleared before a panel goes.
    std::mutex m_csInstruments;
    CUnLineDlg *m_pUnLineFeed = nullptr;
    CScanSkvaDlg *m_pSkvaFeed = nullptr;

    // Speed meter: 300 slots of time (100 ns units) and distance (mm).
    static constexpr int kSpeedSlots = 300;
    std::vector<int64_t> m_speedTime;
    std::vector<int64_t> m_speedDist;
    int m_nSpeedSlot = 0;
    std::atomic<double> m_fTraceRate{0}, m_fDistanceSpeed{0}, m_fTraceSpeed{0};
    std::atomic<float> m_fRawPeak{0};
    std::atomic<bool> m_bSpeedFlag{false};
    int64_t m_nLastReadoutMs = 0;
    std::atomic<bool> m_bReadoutQueued{false};

    std::atomic<bool> m_bSpeedReset{false}; // the worker clears the speed meter at its next trace
    int m_nSpeedRebases = 0;                // the engine's new bases the meter has seen
    static constexpr int64_t kSpeedReadoutMs = 2000;
    int64_t m_nLastSpeedMs = -1; // the window clock's time of the last speed readout
    void ShowSpeed(double speed, double distanceSpeed, double rate);
    void ReadoutDue(); // the readouts, once 100 ms have passed since the last
    std::vector<std::string> m_eventLines;
    // The metal detector's beeps, and the display and system kept awake, while the window is open.
    std::unique_ptr<CAlertSounds> m_pAlerts;
    std::unique_ptr<IKeepAwake> m_pKeepAwake;
    std::string m_strTitle; // the engine's last title (the antenna's name)
    bool m_bLinkLost = false;

    // Device status.
    unsigned m_nErrorCount = 0;
    bool m_bErrorShown = false;
    int m_nLastGpsSecond = -1;

    // The GPS window taken over; GpsOpen's answer and the position for marks, for the worker.
    void DetachGps(bool close);
    QPointer<CGPSDlg> m_pGps;
    std::atomic<bool> m_bGpsOpen{false};
    std::mutex m_csGps;
    bool m_bGpsPosition = false;
    double m_gpsLat = 0, m_gpsLon = 0;
    char m_gpsNs = 'N', m_gpsEw = 'E';
};

} // namespace dlv
