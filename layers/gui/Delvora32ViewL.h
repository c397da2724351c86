#pragma once
// CDelvora32ViewL: the window of a layers document. Shows the profile in
// depth (each layer at its own velocity) with boundaries, fills, marks and
// scales on a page in tenths of a millimetre (y up, as MM_LOMETRIC), and
// turns mouse and keys into layer edits, each one an undo step of the
// document. Borrows the document.
#include "ColorLevelsDlg.h"
#include "CommandTarget.h"
#include "Document.h"
#include "KrazDlg.h"
#include "LayersRender.h"
#include "ProfileViewCore.h"
#include "VisirkaDlg.h"
#include "VoxelscopeLink.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QScrollBar;
class QPrinter;

namespace dlv {

class CDelvora32DocL;
struct PrintLayout;

// Options of automatic picking (the small window that goes with the mode).
struct AutoPickOptions {
    int criterion = 0; // -1 minimum, 0 zero, 1 maximum, 2 phase, 3 phase transition
    bool left = false, right = true;
    int length = 100;     // traces
    int shift = 20;       // samples
    int layerNumber = -1; // -1 a new layer
};

class CDelvora32ViewL : public QWidget,
                        public CView,
                        public CmdTargetOf<CDelvora32ViewL>,
                        public ILevelsOwner,
                        public IGainDialogOwner,
                        public IVoxelscopeSource {
    Q_OBJECT
public:
    explicit CDelvora32ViewL(CDelvora32DocL* doc, QWidget* parent = nullptr);
    ~CDelvora32ViewL() override;
    static const CommandTable<CDelvora32ViewL>& Commands();
    // The tool, processing and operation commands (LayerViewCommands.cpp).
    static const CommandTable<CDelvora32ViewL>& ToolCommands();
    // The exports and the height import (LayersExport.cpp), before Commands().
    static const CommandTable<CDelvora32ViewL>& ExportCommands();
    bool OnCmdMsg(unsigned id) override;
    bool OnUpdateCmdUI(CCmdUI& ui) override;
    bool HasCommand(unsigned id) const override;

    CDelvora32DocL* Doc() const { return m_pDoc; }
    void OnInitialUpdate();
    void OnUpdate() override;
    QSize sizeHint() const override;

    // ---- image and layout ----
    bool RenderProfileImage();
    bool SetImageSize(const int* colsRows = nullptr);
    bool SizeFromScales(int* colsRows);
    struct Extent {
        int lengthCm, maxDepth;
    };
    Extent GetProfileExtent();
    struct MarkRow {
        int nPosition, nDepth;
        int nTrace = 0;
    };
    int CollectMarkRows(std::vector<MarkRow>& rows, int max, QStringList* texts);

    // ---- pointer ----
    // Client pixel to trace, position (cm), sample and depth (mm); sets the hot trace and boundary.
    bool PointToProfile(QPointF pt, int* trace, int* position, int* sample, int* depth);
    void ScrollBy(int dx, int dy);
    int CountLayerIds();
    void SelectLayerInRect(int trace, int index, int t1, int d1, int t2, int d2);
    bool ToggleLayerSelection(int trace, int index, int id);
    void ConnectThroughPoint(int trace, int depth);

    // Logical x of a trace as the layers are drawn, y of a depth.
    double LayerX(int trace) const;
    double DepthY(double depth) const;
    ViewMapping ScreenMapping() const;

    // Everything of the page through a mapping: image, layers, scales, marks, sheets.
    void DrawContents(QPainter& p, const ViewMapping& m, bool printing);
    // Prints the page tiles; the page count.
    int Print(QPrinter& printer, const PrintLayout& layout);

    // The printer of the print command; tests give one that writes a PDF.
    static std::function<QPrinter*(QWidget* parent)> s_printer;
    static std::function<PrintLayout()> s_printLayout;

    // ---- state ----
    int m_nProfileKind = 1, m_nTraces = 0, m_nSamples = 0;
    int m_nVisibleFirst = 0, m_nVisibleCount = 1, m_nVisibleEnd = 1;
    int m_nImageRows = 500, m_nImageCols = 800;
    DepthImage m_img;
    QImage m_image; // over m_img.pixels
    int m_nDepthSpan = 2000;
    LRect m_rcImage, m_rcLabelSheet;
    int m_nVertRes = 600, m_nHorzRes = 800, m_nVertSizeLm = 2400, m_nHorzSizeLm = 3200;
    bool m_bShowProfile = true, m_bGraphMode = false, m_bShowMarks = true, m_bLayerNumbers = true,
         m_bFillLayers = false, m_bTruePosition = false, m_bGridLines = false, m_bExtraScales = false,
         m_bTrueScale = false, m_bDrawLabelSheet = false, m_bMarkWater = false, m_bMarkTrough = false;
    int m_nVertScale = 100, m_nHorScale = 100, m_nVertStep = 0, m_nHorStep = 0;
    std::vector<double> m_pTroughLeft, m_pTroughRight;
    int m_nTroughTraces = 0, m_nTroughLength = 0;
    // Editing.
    bool m_bMarker = false, m_bSpline = true;
    int m_nHotTrace = 0, m_nHotBoundary = 0;
    struct Fixed {
        int trace, index;
    };
    Fixed m_fixed[2] = {};
    int m_nFixed = 0;
    int m_nDepthOrigin = 0;
    bool m_bAutoPick = false;
    AutoPickOptions m_autoPick;
    int m_nAutoPikVerts = 50;
    int m_nExtraTrace = 0, m_nExtraSample = 0; // middle button
    QPoint m_ptScroll;                          // logical, x >= 0, y <= 0
    int m_nTotalW = 1000, m_nTotalH = 1000; // the page, logical units
    QFont m_font, m_fontSmall;
    int m_nTextHeight = 40, m_nTextWidth5 = 120;

    // ---- tool windows and processing (LayerViewCommands.cpp) ----
    QPointer<CVisirkaDlg> m_pSight;
    int m_nSightTrace = 0, m_nSightSample = 0, m_nSightStyle = 0;
    bool m_bSight = false;
    int m_nSpectrumNo = 1;
    QPointer<CColorLevelsDlg> m_pLevelsDlg;
    bool m_bPaletteApplied = false, m_bUndoPending = false;
    QPointer<CKrazDlg> m_pGainDlg;
    int m_nGainMode = 0; // "KrazType": 0 the gain dialog, 1 the gain-profile window
    std::string m_strGainCurvePath = " ";
    int m_nVxProfileId = -1;
    int m_nBmpFilter = 1;
    bool m_bRoadMode = false;
    QPointer<QDialog> m_pRoadDlg;
    bool ApplyLevels(int white, int black, int deadZone) override;
    bool ApplyPalette(const PaletteHolder& holder, int brightness) override;
    void LevelsClosed() override;
    void ApplyKZat(CKrazDlg& dlg) override;
    void GainDialogClosed(CKrazDlg& dlg) override;
    // The map window's time (a FILETIME): 1 before the first trace, 2 after
    // the last, 0 when the view moved to the first trace not earlier.
    int PositionAtTime(uint64_t fileTime);
    // Scrolls the page so that the trace's share of it stands at the left.
    void PositionAtTrace(int trace);
    // The view as a picture: page size, scales, layers, marks, sight cross.
    QImage RenderPicture();
    // "Volume Viewer": the layer set to the 3D window or out of it.
    void OnVoxelscope();
    CF4Profile* VoxelscopeProfile() override;
    int VoxelscopeSample(int trace, float z) override;
    void VoxelscopeResend(int oldId) override;
    void VoxelscopeRedraw() override { update(); }
    static std::string GainCurveFileName(const std::string& profilePath);

Q_SIGNALS:
    void statusTextChanged(int pane, const QString& text);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void ReadSettings();
    void UpdateScrollBars();
    void WriteSettings() const;
    void MeasureScreen();
    QSize TotalPixels() const;
    // Drawing.
    bool DrawLayers(QPainter& p, const ViewMapping& m, bool printing);
    void FillPatternPolygon(QPainter& p, const QPolygonF& poly, uint32_t colourWord, int enlarge);
    bool DrawMarks(QPainter& p, const ViewMapping& m, bool printing);
    bool DrawDepthScale(QPainter& p, const ViewMapping& m, double x);
    bool DrawDistanceScale(QPainter& p, const ViewMapping& m);
    bool DrawEditPoints(QPainter& p, const ViewMapping& m);
    bool DrawFixedPoints(QPainter& p, const ViewMapping& m);
    bool DrawLabelSheet(QPainter& p, const ViewMapping& m);
    void DrawMarkingStrips(QPainter& p, const ViewMapping& m);
    void DrawPrintHeader(QPainter& p, const QRectF& page, int pageNo, int pages);
    void DrawPrintLegend(QPainter& p, const QRectF& band, bool printer);
    void DrawPaletteBar(QPainter& p, const ViewMapping& m);
    double StripX(int trace);
    // Edits after a change: depth range, layout in true scale, image, repaint.
    void AfterEdit();
    void LeftRelease(QPointF pt, Qt::KeyboardModifiers mods);
    void ShowContextMenu(QPoint global);
    void ContinueLayer(bool right);

    // Commands.
    void OnMarker();
    void OnUpdateMarker(CCmdUI& ui) { ui.SetCheck(m_bMarker); }
    void OnDrawLayer();
    void OnUpdateDrawLayer(CCmdUI& ui);
    void OnProps();
    void OnPropsSelected();
    void OnSelect();
    void OnDeselect();
    void OnFix();
    void OnUnfix();
    void OnUpdateUnfix(CCmdUI& ui) { ui.Enable(m_nFixed > 0); }
    void OnConnect();
    void OnUpdateConnect(CCmdUI& ui) { ui.Enable(m_nFixed == 2); }
    void OnContinueLeft() { ContinueLayer(false); }
    void OnContinueRight() { ContinueLayer(true); }
    void OnDelete();
    void OnAutoPick();
    void OnUpdateAutoPick(CCmdUI& ui) { ui.SetCheck(m_bAutoPick); }
    void OnSpline();
    void OnUpdateSpline(CCmdUI& ui) { ui.SetCheck(m_bSpline); }
    void OnShowMarks();
    void OnUpdateShowMarks(CCmdUI& ui) { ui.SetCheck(m_bShowMarks); }
    void OnShowProfile();
    void OnUpdateShowProfile(CCmdUI& ui) { ui.SetCheck(m_bShowProfile); }
    void OnExtraScales();
    void OnUpdateExtraScales(CCmdUI& ui) { ui.SetCheck(m_bExtraScales); }
    void OnFillLayers();
    void OnUpdateFillLayers(CCmdUI& ui) { ui.SetCheck(m_bFillLayers); }
    void OnLayerNumbers();
    void OnUpdateLayerNumbers(CCmdUI& ui) { ui.SetCheck(m_bLayerNumbers); }
    void OnGraphMode();
    void OnUpdateGraphMode(CCmdUI& ui) { ui.SetCheck(m_bGraphMode); }
    void OnImageSize();
    void OnTruePosition();
    void OnUpdateTruePosition(CCmdUI& ui);
    void OnZoomIn();
    void OnZoomOut();
    void Zoom(bool in);
    void OnGrid();
    void OnUpdateGrid(CCmdUI& ui) { ui.SetCheck(m_bGridLines); }
    void OnLabelSheet();
    void OnUpdateLabelSheet(CCmdUI& ui) { ui.SetCheck(m_bDrawLabelSheet); }
    void OnWater();
    void OnUpdateWater(CCmdUI& ui);
    void OnTrough();
    void OnUpdateTrough(CCmdUI& ui);
    void OnPrint();
    bool DrawSightCross(QPainter& p, const ViewMapping& m);

    // LayerViewCommands.cpp.
    ISightOwner& SightOwner();
    CVisirkaDlg* MakeSightPanel();
    void OnVisibleSection();
    void OnSight();
    void OnUpdateSight(CCmdUI& ui) { ui.SetCheck(m_bSight); }
    void OnBandPass();
    void OnInverseFilter();
    bool ShowSpectrum(int mode, int t0, int s0, int t1, int s1);
    void OnHeader();
    void OnColorLevels();
    void OnUpdateColorLevels(CCmdUI& ui);
    void OnGain();
    void OnNormalBrightness();
    void OnStandardContrast();
    void OnAlignment();
    void OnUpdateAlignment(CCmdUI& ui);
    void OnGainProfileWindow();
    // Closes the gain-profile window when it drives this view's profile.
    void ForgetGainTarget();
    void OnProcessingParams();
    void OnMeanSubtraction();
    void OnMedian();
    void OnTrend();
    void OnEnvelope();
    // After a processing step: the range, the image, the window.
    void AfterProcessing();
    // The undo step, then f for every trace on the parallel team, with progress.
    void RunPerTrace(unsigned command, unsigned undo, const std::function<void(CLayersProf&, int)>& f);
    void OnUpdateVoxelscope(CCmdUI& ui) { ui.Enable(true); }
    void OnMap() {}
    void OnUpdateMap(CCmdUI& ui) { ui.Enable(false); }
    void OnPrintSetup();
    void OnSavePicture();
    void OnStraighten();
    void OnUpdateStraighten(CCmdUI& ui);
    void OnThin();
    void OnSplit();
    void OnCopyLayers();
    void OnRoadAutolayer();
    void OnUpdateRoadAutolayer(CCmdUI& ui) { ui.SetCheck(m_bRoadMode); }
    std::shared_ptr<ISightOwner> m_pSightOwner;
    // Exports (LayersExport.cpp).
    void OnExportMarksText();
    void OnUpdateExportMarksText(CCmdUI& ui);
    void OnExportAmplitudes();
    void OnExportHtml() { ExportLayerTable(false); }
    void OnExportXls() { ExportLayerTable(true); }
    void ExportLayerTable(bool xls);
    void OnExportAsphalt();
    void OnImportHeights();
    void OnExportDxf();
    // The document's path without its extension, for the proposed file names.
    std::string ExportBaseName() const;
    std::string AskTextFile(bool save, const std::string& proposal) const;
    bool m_bExportCoords = false;

    CDelvora32DocL* m_pDoc; // borrowed; outlives the view
    // Pointer state.
    QPointF m_ptLast;
    int m_nLastTrace = 0, m_nLastDepth = 0;
    QPointF m_ptDown;
    int m_nDownTrace = 0, m_nDownDepth = 0;
    int m_nSelTrace = 0, m_nSelIndex = 0;
    bool m_bSelDrag = false, m_bRubber = false, m_bConnectDrag = false, m_bRubberLine = false;
    bool m_bDblClick = false;
    QMenu* m_pContext = nullptr;
    QScrollBar* m_pHBar = nullptr;
    QScrollBar* m_pVBar = nullptr;
};

} // namespace dlv
