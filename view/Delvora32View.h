#pragma once
// CDelvora32View: the window of a profile document. Paints the rendered
// image and its overlays, turns mouse events into the measuring tools,
// carries out the view's own commands and prints page by page.
#include "CommandTarget.h"
#include "F4Records.h"
#include "ProfileViewCore.h"
#include "ViewDialogs.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include <vector>

class QAction;
class QScrollBar;
class QPrinter;
class QPainter;

namespace dlv {

class CProcScript;
// Opens a script the operator chooses; a refused file is reported.
bool OpenScriptFromDialog(CProcScript& script);

class CProfileGainOwner;
class CColorDlg;
class CColorLevelsDlg;
class CDeconvDlg;
class CDelTracesDlg;
struct PaletteHolder;
class CShowPictureDlg;
class CSpektrDlg;
class CVisirkaDlg;
class CWaveletsDlg;
class ISightOwner;
class IMetrologySight;

class CDelvora32View : public QWidget, public CProfileViewCore, public CCmdTarget {
    Q_OBJECT
public:
    // Borrows the document, which must outlive the view.
    explicit CDelvora32View(CDelvora32Doc* doc, QWidget* parent = nullptr);
    // The document template's factory: a view of doc, not yet updated.
    static CDelvora32View* CreateObject(CDelvora32Doc* doc) { return new CDelvora32View(doc); }
    ~CDelvora32View() override;

    // Fonts, screen metrics and the first image.
    void OnInitialUpdate();
    // The document changed: layout (in fixed-scale mode) and image again.
    void OnUpdate() override;
    // SetImageSize, then the scroll area follows the new drawing.
    bool SetImageSizeAndScroll(const int* size = nullptr);
    // Screen pixels and physical size, as the layout converts them.
    void MeasureScreen();

    // The view's place in the command chain: its tables, consulted in turn.
    bool OnCmdMsg(unsigned id) override;
    bool OnUpdateCmdUI(CCmdUI& ui) override;
    bool HasCommand(unsigned id) const override;
    using Table = CommandTable<CDelvora32View>;
    // One table per area, each beside its handlers in a source file of its
    // own; a new area adds its table to CommandTables() before PendingRules.
    static const std::vector<const Table*>& CommandTables();
    static const Table& DisplayCommands(); // ViewCommands.cpp
    // Update rules of commands carried out elsewhere (ViewCommands.cpp).
    static const Table& PendingRules();
    // ---- the volume viewer (ViewVoxelscope.cpp) ----
    static const Table& VoxelscopeCommands();
    void OnVoxelscope();
    void OnUpdateVoxelscope(CCmdUI& ui);
    // The view's profile leaves the viewer when its window is open.
    void ForgetVoxelscopeProfile();
    // ---- the metrology sight (ViewMetrology.cpp) ----
    static const Table& MetrologyCommands();
    void OnMetrologySight();
    void OnMetrologySecondMode();
    void OnUpdateMetrologySight(CCmdUI& ui);
    // withPath: opened by a menu command; trace: where the window starts.
    void ToggleMetrologySight(bool horn, bool withPath = true, int trace = 0);
    // The open distance measurement window, or null.
    IMetrologySight* MetrologySight() const;
    int m_nVoxelId = -1; // this view's profile in the volume viewer, -1 none

    // 32859: the spectrum rectangle; wipes the last status pane.
    void OnSpectrumRectTool();
    void OnZoomInAreaTool();
    void OnZoomOutAreaTool();
    void OnScreenColorDepth();
    void OnRadarEmulator();
    void OnZoomIn();
    void OnZoomOut();
    bool ZoomToSelection();
    bool ZoomOutOfSelection();
    static const Table& DialogCommands(); // ViewDialogCommands.cpp
    void OnVisibleSection();
    void OnImageSize();
    void OnLengthCorrection();
    void OnUpdateLengthCorrection(CCmdUI& ui);
    void OnStepTable();
    void OnUpdateNativeOnly(CCmdUI& ui);
    void OnPageSetup();
    void OnFilePrint();
    void OnFilePrintPreview();

    // ---- the gain dialog (ProfileGain.cpp) ----
    static const Table& GainCommands();
    void OnGainCurve();
    void OnUpdateGainCurve(CCmdUI& ui);
    CProfileGainOwner* GainOwner() { return m_pGain.get(); }

    // ---- colour windows, deconvolution and trace deletion (ViewColorCommands.cpp) ----
    static const Table& ColorCommands();
    static constexpr unsigned kCmdPalette = 32802, kCmdColorLevels = 263, kCmdDeconvOptions = 268,
                              kCmdDeleteTraces = 32947;
    static constexpr unsigned kUndoPalette = 51908, kUndoLevels = 51921, kUndoDeconv = 51912,
                              kUndoDeleteTraces = 52058;
    // Their update rules are OnUpdateOtherCommand's.
    void OnColorLevels();
    void OnDeconvOptions();
    void OnDeleteTraces();
    void TogglePaletteDialog();
    // Apply operations of those windows on the live profile.
    bool ApplyPalette(const PaletteHolder& holder);
    bool ApplyLevels(int white, int black, int deadZone);
    bool ApplyDeconvolution(int length, int lag, int mode);
    bool DeleteTraceRange();
    // The open levels window's brightness into the image.
    void RefreshBrightness();
    // The snapshot an open tool window still owes, unless a script replays.
    void TakePendingUndo(unsigned nameId);
    CColorDlg* PaletteDialog() const;
    CColorLevelsDlg* LevelsDialog() const;
    CDeconvDlg* DeconvDialog() const;
    CDelTracesDlg* DelTracesDialog() const;

    // ---- the main frame's display bar (ViewDisplayBar.cpp) ----
    static const Table& DisplayBarCommands();
    static constexpr unsigned kCmdStandardContrast = 32895, kCmdGainAlignment = 32896, kCmdNormalBrightness = 32897;
    void OnGainEdit();
    void OnBrightnessEdit();
    void OnContrastEdit();
    void OnNormalBrightness();
    void OnStandardContrast();
    void OnGainAlignment();
    void ApplyGain();
    void ApplyBrightness();
    void ApplyContrast();
    // Loads this view's profile values into the bar.
    void OnActivateView();
    // Follows the bar's edits while this view is the active one.
    void ConnectDisplayBar();
    bool IsActiveView() const;
    int m_nLastManualGain = 0; // 0 while the automatic alignment is on
    bool m_bLoadingBar = false;

    // ---- imports and exports (ViewImportExport.cpp) ----
    static const CommandTable<CDelvora32View>& ImportExportCommands();
    void OnImportCsv();
    void OnSplitChannels();
    void OnExportXls();
    void OnExportCsv();
    void OnExportGpx();
    void OnShowPictures();
    void OnImportHeights();
    void OnImportGps();
    void OnAmplitudeTable();
    void OnPermittivityTable();
    void OnUpdateNextPrevProfile(CCmdUI& ui);
    // The number of child windows of the main frame (set by the application).
    std::function<int()> m_nextPrevWindows;
    void OnImportMarkPositions();
    void OnUpdateMoreThanOneTrace(CCmdUI& ui);
    void OnUpdateProfileLive(CCmdUI& ui);
    void OnUpdateExportGpx(CCmdUI& ui);
    void OnUpdateShowPictures(CCmdUI& ui);

    // ---- header, pictures and tables (ViewHeaderPictures.cpp) ----
    static const Table& HeaderPictureCommands();
    void OnProfileHeader();
    void OnInsertPicture();
    void OnSavePicture();
    void OnLayerAnalysis();
    void OnExportLabelTable();
    // The marks table window over the profile, then the label table toggle.
    void OnLabelTable();
    void OnUpdateExportLabelTable(CCmdUI& ui);
    // The view as a picture: image, scales, marks and sight, at screen resolution.
    QImage RenderPicture();
    int WriteRebarWorkbook(const std::string& path, int minDepth, int maxDepth, int meanDepth, float stdDepth,
                           const MarkPoint* marks, int count);
    // ---- processing commands and the script (ViewProcessing.cpp, ViewProcessingScript.cpp) ----
    // Free functions taking the view; a new command is a row and its function.
    static const Table& ProcessingCommands();
    static const Table& ScriptCommands();
    // The mouse tools' interval background and interval average.
    bool SubtractIntervalMean(TS start, TS end, bool allSamples);
    bool AppendIntervalMean();
    // The step kept in the processing script while this view records.
    bool RecordStep(int id, const std::vector<double>& params);
    // The sample the operator picks in the trace sight panel, under a title;
    // installed while a sight panel is open, false when cancelled.
    static std::function<bool(CDelvora32View&, const QString& title, int* sample)> s_pickSightSample;
    static int s_nOpenSightPanels;
    // A dialog's step for the processing script, kept only while the document's view records.
    static bool RecordDocStep(const CDelvora32Doc* doc, int id, const std::vector<double>& params);
    bool m_bSightCounted = false;
    // This view's panel has gone: the last one takes the pick away.
    void ForgetSightPanel();
    // The main frame's script combo: refill it, select an entry by its title.
    static std::function<void()> s_fillScriptCombo;
    static std::function<void(const std::string&)> s_selectScriptCombo;
    // ---- editing commands and tool windows (ViewEditCommands.cpp) ----
    static const Table& EditToolCommands();
    void OnSight();
    void OnBandPassFilter();
    void OnInverseFilter();
    void OnHorizontalFilter();
    void OnAppendProfile();
    void OnDeconvolution();
    void OnThinOut();
    void OnAlign();
    void AlignToReference();
    void OnWavelets();
    void OnUpdateProfileOnly(CCmdUI& ui);
    void WaveletsClosed();
    // The mean spectrum of the fragment in a new spectrum window; false when
    // none could be made.
    bool ShowRectSpectrum(bool inverse, TS start, TS end, bool horizontal);
    bool FinishIntervalSelection(bool shift);
    // The sight panel run modally (view's cross drawn inverted meanwhile);
    // sample gets the sample it ended on.
    int RunSightModal(const QString& title, int* sample = nullptr);
    // The visible section after a panel command changed the trace count.
    void FollowTraceCount(unsigned command, int traces);
    ISightOwner& SightOwner();
    CVisirkaDlg* SightPanel() const;
    CWaveletsDlg* WaveletsDialog() const;
    CSpektrDlg* LastSpectrum() const;
    int m_nSpectrumNo = 1;
    int m_nRefTrace = 0, m_nRefSample = 0; // the alignment reference
    // ---- windows of other libraries (ViewOutsideWindows.cpp) ----
    static const Table& OutsideWindowCommands();
    void OnShowMap();
    void OnUpdateMapWindow(CCmdUI& ui);
    // A double click on the map at this FILETIME: 0 scrolled, 1 before the
    // first trace, 2 after the last.
    int OnMapDoubleClick(uint32_t timeLo, uint32_t timeHi);
    void OnGainCurveWindow();
    static std::string GetGainCurvePath(const std::string& fileName, const CDelvora32Doc* doc = nullptr);
    void OnNeuroMarkers();
    void OnUpdateNeuroMarkers(CCmdUI& ui);
    // Found objects {trace, sample} from the object detector.
    int OnDetectedObjects(int count, const int32_t* records);
    void DrawObjectMark(QPainter& p, int trace, int sample, uint32_t colour, int radius);
    int m_nMapTrack = -1;
    bool m_bMapShown = false;
    std::string m_strGainCurvePath;
    // "KrazType" 1: the gain curve of the file beside the profile; 0: no file.
    void TakeGainCurveFile();
    std::vector<int32_t> m_detectedObjects; // trace, sample pairs
    uint32_t m_detectedColour = 0;
    class CNeuroMarkers* m_pNeuroMarkers = nullptr;
    // Drawn over the profile: found objects and the neural-marker points.
    void PaintOutsideOverlays(QPainter& p);
    // Detaches the gain-profile window and closes the neural-marker window.
    void CloseOutsideWindows();
    // The map marks the traces [first, last] of this view's track; 0.
    int OnMapSelectPart(int first, int last);
    // What the map window follows while it is open.
    void OnSpanDrawn(int first, int last) override;
    void OnSightDrawn(int trace) override;
    void OnMarkEdited(int trace, bool added) override;
    // The view's track has its entry in the map's table.
    bool HasMapSlot() const;

    // ---- the jitter tool (ViewShakeoff.cpp) ----
    static const Table& JitterCommands();
    void OnShakeoff();
    void OnUpdateShakeoff(CCmdUI& ui);

    // ---- the object detector (ViewDetector.cpp) ----
    static const Table& DetectorCommands();
    void OnFindling();
    void OnUpdateFindling(CCmdUI& ui);
    // The detector's form closed: its traces and library go.
    void OnDetectorClosed();
    // The view goes: the detector must not read its traces any more.
    void ReleaseDetector();
    void* m_hFindling = nullptr;             // while the detector's form is open
    std::vector<float*> m_ppDetectorTraces;  // read by the detector until it closes
    // The detector's own copy of the profile's traces and trace headers.
    std::vector<float> m_detectorSamples;
    std::vector<F4TraceHeader> m_detectorHeaders;

    // ---- the picture window (ShowPictureDlg.cpp) ----
    // Shows the picture at or before trace (-1: the trace under the pointer);
    // false when pictures are off, the profile has none or no window could be made.
    bool ShowPicture(int trace);
    CShowPictureDlg* PictureDialog() const;

    // Prints the pages m_nPrintFrom..m_nPrintTo; the page count.
    int Print(QPrinter& printer, const PrintLayout& layout);
    // Pages of the whole drawing: rows x columns of page areas.
    int PageCount(QPrinter& printer, const PrintLayout& layout, int* columns = nullptr, QSizeF* pageMm = nullptr) const;
    int m_nPrintFrom = 1, m_nPrintTo = 0xFFFF;

    // Scroll position in logical units (x >= 0, y <= 0), kept inside the
    // drawing; false when it did not move.
    bool ScrollByOffset(int dx, int dy);
    static constexpr int kLineStep = 200, kPageStep = 2000;
    QScrollBar* m_pHScroll = nullptr;
    QScrollBar* m_pVScroll = nullptr;
    // The part of the widget the drawing shows in (without the scroll bars).
    QRect ClientRect() const;
    QPoint m_ptScroll;
    ViewMapping ScreenMapping() const;
    // Device point to profile coordinates.
    bool PointToProfile(QPointF device, int* trace, int* position, int* sample, int* value);

    QFont m_fontScale, m_fontSmall;
    // The whole drawing (image, scales, sheets) in device pixels.
    QSize sizeHint() const override;

Q_SIGNALS:
    // Text for pane 0 (cursor and readouts) or 1 (permittivity) of the main frame's status bar.
    void statusTextChanged(int pane, const QString& text);

protected:
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    // The messages of the object detector's form.
    bool event(QEvent*) override;

private:
    void OnLButtonDown(QPointF pt);
    void OnRButtonDown(QPointF pt);
    void OnLButtonDblClk(bool ctrl);
    void InvertSelection(QPainter& p);
    void DrawRubberLine(QPainter& p);
    QSize TotalSize() const;
    void UpdateScrollBars();
    void ZoomBy(bool in);
    // The image sized so that the dragged rectangle fills the window (in) or
    // the window shrinks into it (out); false when nothing changed.
    bool ZoomBySelection(bool in);
    // The status-bar readout of a point of the profile.
    QString CursorText(int trace, int position, int sample, int value);
    // Depth (cm) of a sample in the live profile's depth table.
    double DepthOfSample(int sample) const;
    // Pane 1 (the permittivity readout) to the main frame when it changed.
    void PublishStatus();
    QString m_strShownStatus1;
    CRuletkaDlg* m_pRuletka = nullptr; // the tape measure while it exists
    std::unique_ptr<CProfileGainOwner> m_pGain;
    QPointer<CColorDlg> m_pPaletteDlg;
    QPointer<CColorLevelsDlg> m_pLevelsDlg;
    QPointer<CDeconvDlg> m_pDeconvDlg;
    QPointer<CDelTracesDlg> m_pDelTracesDlg;
    void CloseColorWindows();
    CVisirkaDlg* MakeSightPanel();
    std::shared_ptr<ISightOwner> m_pSightOwner;
    QPointer<CVisirkaDlg> m_pSight;
    QPointer<QWidget> m_pMetrologyDlg; // the metrology sight; gone with its window
    QPointer<CWaveletsDlg> m_pWavelets;
    QPointer<CSpektrDlg> m_pLastSpectrum;
    QPointer<CShowPictureDlg> m_pPictureDlg;
};

} // namespace dlv
