#pragma once
// CDelvora32View3d: the view of a 3D block document. One scrollable page in
// 0.1 mm units (y upwards) holds the plan (the horizontal slice), the two
// vertical sections X-Z and Y-Z and the axonometric picture made of the same
// three slices. The mouse and the keys move the slices; a drag turns the
// picture. Before assembly the page shows the source lines as a plan and the
// chosen part of the profiles to assemble.
#include "ColorLevelsDlg.h"
#include "CommandTarget.h"
#include "Delvora32Doc3d.h"
#include "Document.h"
#include "KrazDlg.h"
#include "VisirkaDlg.h"

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <limits>
#include <vector>

class QMdiArea;
class QPainter;
class QPrinter;

namespace dlv {

class CCreateAVIDlg;
struct CDisplayBar;

// A panel rectangle of the page: y is the lower edge, y + h the upper.
struct PanelRect {
    float x = 0, y = 0, w = 0, h = 0;
    bool Contains(float px, float py) const { return x <= px && px < x + w && y <= py && py < y + h; }
};

// Colour index of a display value between the levels of a header and the
// display range of a profile.
struct ColourLevels {
    ColourLevels(const F4ProfileHeader& h, float min, float max);
    int Index(double v) const;
    double lo, hi, step;
};

class CDelvora32View3d : public QAbstractScrollArea,
                         public CView,
                         public CmdTargetOf<CDelvora32View3d>,
                         public ILevelsOwner,
                         public IGainDialogOwner {
    Q_OBJECT
public:
    // Borrows the document, which must outlive the view.
    explicit CDelvora32View3d(CDelvora32Doc3d* doc, QWidget* parent = nullptr);
    ~CDelvora32View3d() override;

    static const CommandTable<CDelvora32View3d>& Commands();
    CDelvora32Doc3d* Doc() const { return m_pDoc; }
    bool SourceMode() const { return m_pDoc->m_bCollecting; }

    void OnInitialUpdate();
    void OnUpdate() override;

    // ---- coordinates (device pixels <-> 0.1 mm) ----
    float UnscaleXf(float x, bool scrolled) const;
    float UnscaleYf(float y, bool scrolled) const;
    int UnscaleX(int x, bool scrolled) const;
    int UnscaleY(int y, bool scrolled) const;
    float ScaleXf(float x, bool scrolled) const;
    float ScaleYf(float y, bool scrolled) const;
    int ScaleX(int x, bool scrolled) const;
    int ScaleY(int y, bool scrolled) const;
    void UpdateDeviceMetrics();
    void PlanFromPixels();
    void LayoutPanels();
    // The device rectangle of a panel, scrolled.
    QRectF DeviceRect(const PanelRect& r) const;

    // ---- images ----
    // Block mode with at least two traces, slices and samples.
    bool CanBuildSlices() const;
    bool BuildSliceXZ(int y);
    bool BuildSliceYZ(int x);
    bool BuildSliceXY(int k);
    bool BuildProfileImage();
    void RebuildSlices();
    // The sample whose horizontal slice differs most across the block.
    static int LiveliestSample(CF4Volume& v);
    bool BuildCubeFaces();
    void FreeCubeFaces();
    // The page of a block into painter, whose transform maps the page's
    // logical units (base) onto its device.
    bool Render3D(QPainter& p);
    int GetViewQuadrant() const;

    // ---- commands ----
    void OnDrawXY();
    void OnDrawXZ();
    void OnDrawYZ();
    void OnDraw3D();
    void OnGrid();
    void OnTextures();
    void OnShowMarks();
    void OnThreePlanes();
    void OnCube();
    void OnEqualSpacing();
    void OnByPosition();
    void OnZoomIn();
    void OnZoomOut();
    // The image size dialog: pixel sizes, or the scales 1:n in metric mode.
    void OnImageSize();
    // Metric mode: the pixel sizes that show the block at 1:n on the output.
    void ApplyMetricScale();
    static constexpr int kMaxMetricWidth = 50000, kMaxMetricDepth = 32000;
    void UpdateAssembled(CCmdUI& ui);
    void UpdateTextures(CCmdUI& ui);
    void UpdateShowMarks(CCmdUI& ui);
    void UpdateDrawXY(CCmdUI& ui);
    void UpdateDrawXZ(CCmdUI& ui);
    void UpdateDrawYZ(CCmdUI& ui);
    void UpdateDraw3D(CCmdUI& ui);
    void UpdateGrid(CCmdUI& ui);
    void UpdateThreePlanes(CCmdUI& ui);
    void UpdateCube(CCmdUI& ui);
    void UpdateEqualSpacing(CCmdUI& ui);
    void UpdateByPosition(CCmdUI& ui);
    void UpdateAlways(CCmdUI& ui);
    // The next window of the main frame; only when there is another one to go to.
    void OnNextWindow();
    void UpdateNextWindow(CCmdUI& ui);
    void OnNothing() {}
    // The film of the slice moving down (its window) and the block in the 3D viewer.
    void OnCreateAvi();
    void OnVoxelscope();

    // ---- tool commands (View3dTools.cpp) ----
    void OnColorLevels();
    void OnGain();
    // "KrazType" 1: the gain-profile window over the block, or closed.
    void OnGainProfileWindow();
    // The block's gain-profile file: the document's path with ".ac" for its extension.
    std::string GainCurvePath() const;
    void OnSight();
    void UpdateSight(CCmdUI& ui);
    void OnProperties();
    void OnEnvelope();
    void OnSpectrum();
    void OnSavePicture();
    void OnFilePrint();
    void OnFilePrintPreview();
    // What the shared colour-levels and gain dialogs call on Apply.
    bool ApplyLevels(int white, int black, int deadZone) override;
    bool ApplyPalette(const PaletteHolder& holder, int brightness) override;
    void LevelsClosed() override;
    void ApplyKZat(CKrazDlg& dlg) override;
    void GainDialogClosed(CKrazDlg& dlg) override;
    // The sight panel follows the crossing of the sections.
    void TellSight();
    // The whole page as a picture, at most kMaxPictureWidth pixels wide.
    QImage RenderPicture();
    static constexpr int kMaxPictureWidth = 50000;
    // The page fitted onto the printer's page; false when there is no block to draw.
    bool PrintPage(QPrinter& printer);
    // The printer of the print command; tests give one that writes a PDF.
    static std::function<QPrinter*(QWidget* parent)> s_printer;

    // ---- the main frame's display bar (View3dDisplayBar.cpp) ----
    // Follows the bar's edits while this view's window is the active one of area.
    void ConnectDisplayBar(CDisplayBar* bar, QMdiArea* area);
    bool IsActiveView() const;
    // The block's gain, levels and shift into the bar.
    void ShowOnDisplayBar();
    void OnGainEdit();
    void OnBrightnessEdit();
    void OnContrastEdit();
    void ApplyGainValue();
    void ApplyBrightness();
    void ApplyContrast();
    void OnNormalBrightness();
    void OnStandardContrast();
    void OnAutoGain();
    void UpdateAutoGain(CCmdUI& ui);
    // Set while the view itself writes into the bar: its edits' changes are not followed.
    bool m_bLoadingBar = false;

    // ---- state (see the settings of section "Sect3DView") ----
    int m_nHorzRes = 1024, m_nVertRes = 768, m_nHorzSize10 = 3200, m_nVertSize10 = 2400;
    int m_nWidthPx = 800, m_nHeightPx = 500, m_nDepthPx = 800;
    bool m_bDraw3D = true, m_bDrawXY = true, m_bDrawXZ = true, m_bDrawYZ = true;
    bool m_bDrawGrid = false;
    bool m_bMetric = false;
    int m_nVertScale = 100, m_nHorScale = 100;
    float m_fVertStep = 0, m_fHorStep = 0;
    bool m_bShowMarks = true;
    int m_nFilterIndex = 1;
    int m_nMoMode = 1;
    int m_nKrazType = 0;
    bool m_bTexturesMenu = true, m_bTextures = true;
    int m_nMode = 1;
    int m_nSliceY = 0, m_nSliceX = 0, m_nSliceZ = 0;
    bool m_bFirstDepthChosen = false;
    int m_nSlab = 1;
    float m_fAzimuth = 0, m_fElevation = 60, m_fTilt = 0.5f;
    float m_f3DZoom = 0.55f;
    PanelRect m_rcPlan, m_rcSecXZ, m_rcSecYZ, m_rc3D;
    float m_fScaleX = 0, m_fScaleY = 0, m_fScaleZ = 0;
    int m_nSelProfile = -1;
    int m_nTraces = 0, m_nSamples = 0;
    bool m_bRotating = false;
    QPoint m_ptDragStart;
    float m_fStartAzimuth = 0, m_fStartElevation = 0, m_fStartTilt = 0;
    bool m_bSelecting = false;
    QRect m_rcFocus;
    bool m_bNoErase = false, m_bFastDraw = false;
    // Device positions of the limit lines of source mode: bottom and top
    // sample, start and end along the lines.
    int m_nLimitLineY[2] = {-1000, -1000};
    int m_nLimitLineX[2] = {-1000, -1000};
    // Which limit a source-mode drag moves: bit 0 bottom, 1 top, 2 start, 3 end.
    int m_nLimitDrag = 0;
    // Extent of the source plan: smallest start, largest end, smallest and largest Y (mm).
    int64_t m_planX0 = 0, m_planX1 = 1, m_planY0 = 0, m_planY1 = 1;

    bool m_bScaleMetres = false;
    // The texts of the last paint with their boxes on the viewport.
    std::vector<std::pair<QString, QRectF>> m_drawnTexts;
    // The logical x no text may pass while a panel stands to the right (its
    // image would be drawn over the text); NaN: none.
    float m_fTextRight = std::numeric_limits<float>::quiet_NaN();

    // Tool windows; a window the user closed is forgotten by its pointer.
    bool m_bUndoPending = false;
    bool m_bColorDlgOpen = false, m_bGainDlgOpen = false, m_bSightOpen = false;
    QPointer<CColorLevelsDlg> m_pColorDlg;
    QPointer<CKrazDlg> m_pGainDlg;
    QPointer<CVisirkaDlg> m_pSightDlg;
    std::shared_ptr<ISightOwner> m_pSightOwner;
    int m_nSightStyle = 0;
    bool m_bPrinting = false, m_bPreview = false;
    // Drawing into a picture or onto paper: the page from its origin, scaled.
    bool m_bOutput = false;
    double m_dOutputScale = 1;
    // The film window while it is open: cleared when the user closes it.
    QPointer<CCreateAVIDlg> m_pAviDlg;
    // The block's id in the 3D viewer, -1 when it is not there.
    int m_nViewerId = -1;

    QImage m_bmpXZ, m_bmpYZ, m_bmpXY, m_bmpProfile;
    std::array<QImage, 6> m_bmpFace;

signals:
    void statusTextChanged(int pane, const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Withdraws the block from the 3D viewer while its window is open and
    // leaves no entry of this view in the binding.
    void ForgetViewer();
    // In source mode the chosen profile takes the bar's gain (and the block's automatic flag).
    void GainToSelectedSource(int gain, bool withFlag);
    void LoadSettings();
    void SaveSettings();
    void SetScrollSizes(float width, float height);
    void UpdateAngles(QPoint point, bool zoom);
    void SelectSourceProfile(float g);
    void ShowReadout(float px, float py);
    void ComputeScales();
    void DrawSourceMode(QPainter& p);
    void DrawProfilePlan(QPainter& p);
    void DrawSliceImage(QPainter& p, int part, const QTransform& m, const PanelRect& r, const QImage& img,
                        const QColor& pen, float a, float b);
    void DrawFlatImage(QPainter& p, const PanelRect& r, const QImage& img);
    float ScaleStep(float E, float start, float len, double labelLen);
    // The automatic (or fixed) step in cm of the distance scale along X or
    // Y drawn on a panel, 0 when there is none; the extent in cm.
    float DistanceStep(bool alongY, const PanelRect& r, bool vertical, float* extent);
    // One unit for every distance scale of the page: metres once any step reaches a metre.
    void ChooseScaleUnit();
    QString DistanceLabel(double cm) const;
    void DrawScaleX(QPainter& p, const PanelRect& r);
    void DrawScaleY(QPainter& p, const PanelRect& r, bool vertical);
    void DrawScaleZ(QPainter& p, const PanelRect& r, bool time);
    void DrawMarksXZ(QPainter& p);
    void DrawMarksYZ(QPainter& p);
    void DrawMarksXY(QPainter& p);
    void DrawMarks3D(QPainter& p, int pass, const QTransform& m);
    void DrawSlicePositions(QPainter& p);
    void DrawAxes3D(QPainter& p, const QTransform& m);
    // Text upright at logical point (x, y) (its top left), size in mm.
    void DrawText(QPainter& p, float x, float y, const QString& text, float mm, const QColor& c);
    QSizeF TextSize(const QString& text, float mm) const;
    // Projects a block point at offsets (X, Y, Z) from the centre into the 3D panel.
    QPointF Project(double X, double Y, double Z) const;
    QTransform BaseTransform() const;

    CDelvora32Doc3d* m_pDoc;
    int m_scrollW = 0, m_scrollH = 0; // page size in device pixels
};

// Rounds a scale step up to the next of 2, 5, 10, 20, 50, ... (see the scales).
void NiceStep(float* step, float extent);

} // namespace dlv
