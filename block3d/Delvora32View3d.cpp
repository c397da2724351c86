// The block view: settings, coordinates, panel layout, mouse and keys, and
// the display commands. The drawing is in Delvora32View3dRender.cpp.
#include "Delvora32View3d.h"

#include "MessageSink.h"
#include "ProfileGain.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "ViewDialogs.h"
#include "WaitCursor.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace dlv {
namespace {

// Profile section for the settings of this view. KrazType is the exception: LoadSettings and
// SaveSettings keep it under "Ampcurve".
constexpr const char* kSection = "Sect3DView";

// Commands of the view.
enum : unsigned {
    // Bound to OnNothing in the command table, so choosing it has no effect, yet it is still
    // enabled and greyed through UpdateAssembled.
    kCmd208 = 208,
    kCmdTextures = 209,
    // Runs the same handler and updater as kCmdGrid, so both ids toggle one flag and show the same
    // check state.
    kCmdGrid2 = 212,
    kCmdDrawXY = 219,
    kCmdDrawXZ = 220,
    kCmdDrawYZ = 221,
    kCmdDraw3D = 222,
    kCmdGrid = 224,
    kCmdThreePlanes = 226,
    kCmdCube = 227,
    kCmdEqualSpacing = 229,
    kCmdByPosition = 230,
    kCmdZoomOut = 32910,
    kCmdZoomIn = 32911,
    kCmdImageSize = 32877,
    kCmdNormalBrightness = 32897,
    kCmdStandardContrast = 32895,
    kCmdAutoGain = 32896,
    kCmdNextWindow = 57680,
    kCmdShowMarks = 32842,
    kCmdProperties = 32797,
    kCmdGain = 32798,
    kCmdColorLevels = 32802,
    kCmdSight = 32804,
    kCmdEnvelope = 32807,
    kCmdSpectrum = 32808,
    kCmdSavePicture = 32839,
    kCmdPrint = 57607,
    kCmdPrintPreview = 57609,
    kCmdVoxelscope = 33163,
    kCmdCreateAvi = 33215,
};

} // namespace

// Ties each command id to its handler and to the updater that enables or checks its menu item. A
// new command needs an id in the enum above and a row here.
const CommandTable<CDelvora32View3d>& CDelvora32View3d::Commands() {
    using V = CDelvora32View3d;
    // Function-local static: built on the first call and then shared by all views. It holds member
    // pointers and no object, so the caller supplies the view.
    static const CommandTable<V> table = {
        {kCmd208, &V::OnNothing, &V::UpdateAssembled},
        {kCmdTextures, &V::OnTextures, &V::UpdateTextures},
        {kCmdShowMarks, &V::OnShowMarks, &V::UpdateShowMarks},
        {kCmdDrawXY, &V::OnDrawXY, &V::UpdateDrawXY},
        {kCmdDrawXZ, &V::OnDrawXZ, &V::UpdateDrawXZ},
        {kCmdDrawYZ, &V::OnDrawYZ, &V::UpdateDrawYZ},
        {kCmdDraw3D, &V::OnDraw3D, &V::UpdateDraw3D},
        {kCmdGrid, &V::OnGrid, &V::UpdateGrid},
        {kCmdGrid2, &V::OnGrid, &V::UpdateGrid},
        {kCmdThreePlanes, &V::OnThreePlanes, &V::UpdateThreePlanes},
        {kCmdCube, &V::OnCube, &V::UpdateCube},
        {kCmdEqualSpacing, &V::OnEqualSpacing, &V::UpdateEqualSpacing},
        {kCmdByPosition, &V::OnByPosition, &V::UpdateByPosition},
        {kCmdZoomIn, &V::OnZoomIn, &V::UpdateAlways},
        {kCmdZoomOut, &V::OnZoomOut, &V::UpdateAlways},
        {kCmdImageSize, &V::OnImageSize, &V::UpdateAlways},
        // The display bar's buttons (View3dDisplayBar.cpp).
        {kCmdNormalBrightness, &V::OnNormalBrightness, &V::UpdateAlways},
        {kCmdStandardContrast, &V::OnStandardContrast, &V::UpdateAlways},
        {kCmdAutoGain, &V::OnAutoGain, &V::UpdateAutoGain},
        {kCmdNextWindow, &V::OnNextWindow, &V::UpdateNextWindow},
        // The tool commands (View3dTools.cpp).
        {kCmdColorLevels, &V::OnColorLevels, &V::UpdateAssembled},
        {kCmdGain, &V::OnGain, &V::UpdateAssembled},
        {kCmdSight, &V::OnSight, &V::UpdateSight},
        {kCmdProperties, &V::OnProperties, &V::UpdateAlways},
        {kCmdEnvelope, &V::OnEnvelope, &V::UpdateAssembled},
        {kCmdSpectrum, &V::OnSpectrum, &V::UpdateAssembled},
        {kCmdSavePicture, &V::OnSavePicture, &V::UpdateAssembled},
        {kCmdPrint, &V::OnFilePrint, &V::UpdateAlways},
        {kCmdPrintPreview, &V::OnFilePrintPreview, &V::UpdateAlways},
        {kCmdVoxelscope, &V::OnVoxelscope, &V::UpdateAlways},
        {kCmdCreateAvi, &V::OnCreateAvi, &V::UpdateAlways},
    };
    return table;
}

// Registers with the document, then builds a first layout from the stored pixel sizes. The order
// matters: PlanFromPixels and LayoutPanels convert with the device metrics, which
// UpdateDeviceMetrics sets. The metric scale waits for OnInitialUpdate.
CDelvora32View3d::CDelvora32View3d(CDelvora32Doc3d* doc, QWidget* parent) : QAbstractScrollArea(parent), m_pDoc(doc) {
    doc->AddView(this);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is down; the cursor shapes and
    // the coordinate readout need them without one.
    viewport()->setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    LoadSettings();
    UpdateDeviceMetrics();
    PlanFromPixels();
    LayoutPanels();
}

// Takes the view apart in a fixed order: settings are stored first, then the tool windows go while
// the view can still answer them, and the link to the document is cut last.
CDelvora32View3d::~CDelvora32View3d() {
    SaveSettings();
    // The tool windows call back into the view as they go: before it is gone.
    delete m_pSightDlg.data();
    delete m_pGainDlg.data();
    delete m_pColorDlg.data();
    // An open gain-profile window keeps its curve beside the block.
    const bool docAlive = m_pDoc && GetDocument();
    // Taken once here and used inside the guarded block, so that the volume and the curve path are
    // touched only while the document still exists.
    GuardCommand([&] {
        CloseGainProfileWindow(docAlive ? GainCurvePath() : std::string(" "));
        if (docAlive)
            ForgetGainProfileTarget(&m_pDoc->m_volume);
    });
    ForgetViewer();
    // A document that went first has cleared its views' link: m_pDoc is stale then.
    if (m_pDoc && GetDocument())
        m_pDoc->RemoveView(this);
}

// Reads the stored settings, with defaults for a first run. A negative depth does no harm, since
// PlanFromPixels takes the absolute value. LayoutPanels later replaces all three pixel sizes with
// values derived from the plan.
void CDelvora32View3d::LoadSettings() {
    m_nWidthPx = std::abs(GetProfileInt(kSection, "WidthProf", 800));
    m_nHeightPx = std::abs(GetProfileInt(kSection, "HeightProf", 500));
    m_nDepthPx = GetProfileInt(kSection, "DepthProf", 800);
    m_bDraw3D = GetProfileInt(kSection, "Draw3D", 1) != 0;
    m_bDrawXY = GetProfileInt(kSection, "DrawXY", 1) != 0;
    m_bDrawXZ = GetProfileInt(kSection, "DrawXZ", 1) != 0;
    m_bDrawYZ = GetProfileInt(kSection, "DrawYZ", 1) != 0;
    m_bDrawGrid = GetProfileInt(kSection, "DrawGrid", 0) != 0;
    m_bMetric = GetProfileInt(kSection, "Scale", 0) != 0;
    m_nVertScale = GetProfileInt(kSection, "VertScale", 100);
    m_nHorScale = GetProfileInt(kSection, "HorScale", 100);
    // The steps are stored as whole numbers. They are written by OnImageSize when its dialog is
    // accepted, not by SaveSettings.
    m_fVertStep = float(GetProfileInt(kSection, "VertStep", 0));
    m_fHorStep = float(GetProfileInt(kSection, "HorStep", 0));
    m_bShowMarks = GetProfileInt(kSection, "MetkiEn", 1) != 0;
    m_nFilterIndex = GetProfileInt(kSection, "nBMPFilterLoad", 1);
    m_nMoMode = GetProfileInt(kSection, "MoMode", 1);
    m_nKrazType = GetProfileInt("Ampcurve", "KrazType", 0);
}

void CDelvora32View3d::SaveSettings() {
    WriteProfileInt(kSection, "HeightProf", m_nHeightPx);
    WriteProfileInt(kSection, "WidthProf", m_nWidthPx);
    WriteProfileInt(kSection, "DepthProf", m_nDepthPx);
    WriteProfileInt(kSection, "Draw3D", m_bDraw3D);
    WriteProfileInt(kSection, "DrawXY", m_bDrawXY);
    WriteProfileInt(kSection, "DrawXZ", m_bDrawXZ);
    WriteProfileInt(kSection, "DrawYZ", m_bDrawYZ);
    WriteProfileInt(kSection, "DrawGrid", m_bDrawGrid);
    WriteProfileInt(kSection, "Scale", m_bMetric);
    WriteProfileInt(kSection, "VertScale", m_nVertScale);
    WriteProfileInt(kSection, "HorScale", m_nHorScale);
    WriteProfileInt(kSection, "MetkiEn", m_bShowMarks);
    WriteProfileInt(kSection, "nBMPFilterLoad", m_nFilterIndex);
    WriteProfileInt(kSection, "MoMode", m_nMoMode);
    WriteProfileInt("Ampcurve", "KrazType", m_nKrazType);
}

// Second stage of the set-up, after the constructor: the slices are built, and the metric scale
// can now be worked out from the extents of the volume. Any selection in progress is dropped.
void CDelvora32View3d::OnInitialUpdate() {
    OnUpdate();
    UpdateDeviceMetrics();
    if (m_bMetric)
        ApplyMetricScale();
    else
        PlanFromPixels();
    LayoutPanels();
    m_bSelecting = false;
    m_rcFocus = QRect();
}

// Rebuilds the slice images from the document and asks for a repaint. The repaint is requested
// outside the guarded block.
void CDelvora32View3d::OnUpdate() {
    GuardCommand([&] { RebuildSlices(); });
    viewport()->update();
}

// ---------------------------------------------------------------- coordinates

void CDelvora32View3d::UpdateDeviceMetrics() {
    // Pixels of the output and its size in 0.1 mm, from the logical resolution.
    const int dpiX = std::max(logicalDpiX(), 1), dpiY = std::max(logicalDpiY(), 1);
    // The size of 1000 pixels is kept rather than that of one, to hold precision in integers. An
    // inch is 254 tenths of a millimetre, so 1000 pixels measure 254000 / dpi: at 96 dpi that is
    // 2645, or 2.645 units a pixel.
    m_nHorzRes = 1000;
    m_nVertRes = 1000;
    m_nHorzSize10 = 254000 / dpiX;
    m_nVertSize10 = 254000 / dpiY;
}

// Device pixels to logical units of 0.1 mm. With scrolled set, the scroll offset is added first,
// which gives a place on the page rather than in the window. At 96 dpi, pixel 100 without
// scrolling becomes 264.5.
float CDelvora32View3d::UnscaleXf(float x, bool scrolled) const {
    const int res = m_nHorzRes > 0 ? m_nHorzRes : 640;
    return (x + (scrolled ? float(horizontalScrollBar()->value()) : 0.0f)) * m_nHorzSize10 / res;
}

// As UnscaleXf, with the sign turned: logical y is 0 at the top of the page and falls going down,
// so pixel 100 at 96 dpi becomes -264.5.
float CDelvora32View3d::UnscaleYf(float y, bool scrolled) const {
    const int res = m_nVertRes > 0 ? m_nVertRes : 480;
    return -((y + (scrolled ? float(verticalScrollBar()->value()) : 0.0f)) * m_nVertSize10) / res;
}

// Integer form of UnscaleXf. The product comes before the division, so little is lost: pixel 100
// at 96 dpi gives 264, cut towards zero.
int CDelvora32View3d::UnscaleX(int x, bool scrolled) const {
    const int res = m_nHorzRes > 0 ? m_nHorzRes : 640;
    return (x + (scrolled ? horizontalScrollBar()->value() : 0)) * m_nHorzSize10 / res;
}

int CDelvora32View3d::UnscaleY(int y, bool scrolled) const {
    const int res = m_nVertRes > 0 ? m_nVertRes : 480;
    return -((y + (scrolled ? verticalScrollBar()->value() : 0)) * m_nVertSize10) / res;
}

// Inverse of UnscaleXf: logical units to pixels, with the scroll offset taken off after the
// conversion. It divides by m_nHorzSize10, so UpdateDeviceMetrics must have run.
float CDelvora32View3d::ScaleXf(float x, bool scrolled) const {
    return x * m_nHorzRes / m_nHorzSize10 - (scrolled ? float(horizontalScrollBar()->value()) : 0.0f);
}

// The result is the device y with its sign turned. At 96 dpi and a scroll of 30, -264.5 gives -100
// + 30 = -70 for a point at pixel 70. The calls in this file pass false and take the absolute
// value.
float CDelvora32View3d::ScaleYf(float y, bool scrolled) const {
    // Logical y is negative below the page origin: the device y grows the other way.
    return y * m_nVertRes / m_nVertSize10 + (scrolled ? float(verticalScrollBar()->value()) : 0.0f);
}

int CDelvora32View3d::ScaleX(int x, bool scrolled) const {
    return x * m_nHorzRes / m_nHorzSize10 - (scrolled ? horizontalScrollBar()->value() : 0);
}

int CDelvora32View3d::ScaleY(int y, bool scrolled) const {
    return y * m_nVertRes / m_nVertSize10 + (scrolled ? verticalScrollBar()->value() : 0);
}

// Matrix from logical units to device pixels, with the y axis flipped. On screen it shifts by the
// scroll position; for output it leaves the scroll out and multiplies by m_dOutputScale instead.
QTransform CDelvora32View3d::BaseTransform() const {
    const double kx = double(m_nHorzRes) / m_nHorzSize10, ky = double(m_nVertRes) / m_nVertSize10;
    if (m_bOutput)
        return QTransform(kx * m_dOutputScale, 0, 0, -ky * m_dOutputScale, 0, 0);
    return QTransform(kx, 0, 0, -ky, -horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

// A panel's y is its lower logical edge. The flip in BaseTransform makes that the bottom on the
// device, and mapRect returns a rectangle with positive width and height.
QRectF CDelvora32View3d::DeviceRect(const PanelRect& r) const {
    return BaseTransform().mapRect(QRectF(r.x, r.y, r.w, r.h));
}

// Makes the plan panel from m_nWidthPx and m_nDepthPx. The height plays no part, as LayoutPanels
// derives it. LayoutPanels must follow, because the other panels are placed relative to the plan.
void CDelvora32View3d::PlanFromPixels() {
    // Both sizes go through the vertical conversion, and LayoutPanels turns them back with the
    // same one, so the pixel counts survive the round trip. At 96 dpi, 800 pixels become 2116
    // units and then 800 again.
    const float w = std::fabs(UnscaleYf(float(m_nWidthPx), false));
    const float h = std::fabs(UnscaleYf(float(m_nDepthPx), false));
    // The left edge lies 10 mm from the page's edge and the top edge 5 mm below its top: y is the
    // lower edge, so the top is at -h - 50 + h = -50.
    m_rcPlan = {100, -h - 50, w, h};
}

// Places the other panels around m_rcPlan: the XZ section below it, the 3D picture to its right,
// and the YZ section below that picture. Gaps are 100 units, or 10 mm. It then refreshes the pixel
// sizes and the scroll ranges, so it must run after any change of the plan or of the panels shown.
void CDelvora32View3d::LayoutPanels() {
    const PanelRect& plan = m_rcPlan;
    m_rcSecXZ.x = plan.x;
    m_rcSecXZ.w = plan.w;
    m_rcSecXZ.h = plan.h * 0.5f;
    // With a plan of height 2116 at y = -2166, the section is 1058 high and lies at -2166 - 1058 -
    // 100 = -3324. With nothing shown in the upper row, it moves up to the plan's own y.
    m_rcSecXZ.y = (m_bDrawXY || m_bDraw3D) ? plan.y - m_rcSecXZ.h - 100 : plan.y;
    // The right column takes the left edge when both panels of the left column are hidden.
    const float right = (m_bDrawXY || m_bDrawXZ) ? plan.x + plan.w + 100 : plan.x;
    // The horizontal axis of this section is Y, so its width is the plan's height.
    m_rcSecYZ = {right, m_rcSecXZ.y, plan.h, m_rcSecXZ.h};
    m_rc3D = {right, plan.y, plan.w, plan.h};
    // The pixel sizes are read back from the panels, so zooming and saving start from what is laid
    // out. A plan 800 pixels deep gives a section height of 400, whatever height was stored.
    m_nDepthPx = int(std::fabs(ScaleYf(plan.h, false)));
    m_nWidthPx = int(std::fabs(ScaleYf(plan.w, false)));
    m_nHeightPx = int(std::fabs(ScaleYf(m_rcSecXZ.h, false)));
    float width = 0, height = 0;
    if (m_bDraw3D || m_bDrawYZ) {
        // The YZ section and the 3D picture share one left edge, so that edge plus the wider of
        // the visible two reaches the right end of the page.
        width = std::max(m_bDraw3D ? std::fabs(m_rc3D.w) : 0.0f, m_bDrawYZ ? std::fabs(m_rcSecYZ.w) : 0.0f) +
                std::fabs(m_rcSecYZ.x);
    } else {
        // Only the left column is left. The width here excludes the left margin of 100, which the
        // 220 added at the end covers.
        width = std::max(m_bDrawXY ? std::fabs(plan.w) : 0.0f, m_bDrawXZ ? std::fabs(m_rcSecXZ.w) : 0.0f);
    }
    // A panel's y is its lower edge, measured down from 0, so its absolute value is the height of
    // page needed. The sections lie below the plan and the 3D picture, so those two count only
    // when no section is shown.
    if (m_bDrawXZ)
        height = std::fabs(m_rcSecXZ.y);
    if (m_bDrawYZ)
        height = std::max(height, std::fabs(m_rcSecYZ.y));
    if (!m_bDrawXZ && !m_bDrawYZ) {
        if (m_bDrawXY)
            height = std::fabs(plan.y);
        if (m_bDraw3D)
            height = std::max(height, std::fabs(m_rc3D.y));
    }
    SetScrollSizes(width + 220, height + 100);
}

// Takes the page size in logical units and sets the scroll bars from it in pixels. The range is
// the part that does not fit: a page of 1400 pixels in a viewport of 1000 scrolls from 0 to 400,
// and a page that fits gets a range of 0.
void CDelvora32View3d::SetScrollSizes(float width, float height) {
    const int w = int(ScaleXf(width, false)), h = int(std::fabs(ScaleYf(height, false)));
    horizontalScrollBar()->setRange(0, std::max(0, w - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, h - viewport()->height()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
    horizontalScrollBar()->setSingleStep(std::max(1, w / 100));
    verticalScrollBar()->setSingleStep(std::max(1, h / 100));
    // Kept for resizeEvent, which can then reset the ranges without laying out the panels.
    m_scrollW = w;
    m_scrollH = h;
}

// A new window size changes what is visible but not the page, so the ranges and page steps are
// recomputed from the stored page size and the panels stay as they are.
void CDelvora32View3d::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    horizontalScrollBar()->setRange(0, std::max(0, m_scrollW - viewport()->width()));
    verticalScrollBar()->setRange(0, std::max(0, m_scrollH - viewport()->height()));
    horizontalScrollBar()->setPageStep(std::max(1, viewport()->width()));
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
}

// The scroll position enters the drawing through BaseTransform, so a move of either bar needs a
// full repaint.
void CDelvora32View3d::scrollContentsBy(int, int) { viewport()->update(); }

// ---------------------------------------------------------------- mouse

void CDelvora32View3d::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    // A press is tried in a fixed order: Shift starts a selection, the 3D picture starts a
    // rotation, a limit line is taken in source mode, and what remains picks a profile or slices.
    // An early return leaves the block, but the repaint after it still runs.
    GuardCommand([&] {
        const QPoint d = e->position().toPoint();
        const float px = UnscaleXf(float(d.x()), true), py = UnscaleYf(float(d.y()), true);
        if (e->modifiers() & Qt::ShiftModifier) {
            m_bSelecting = true;
            // The selection is kept in device pixels; mouseReleaseEvent turns it into page
            // coordinates.
            m_rcFocus = QRect(d, d);
            return;
        }
        if (m_bDraw3D && m_rc3D.Contains(px, py)) {
            m_bRotating = true;
            m_ptDragStart = d;
            // UpdateAngles works out each new angle from these start values and the whole distance
            // dragged, so rounding does not build up from move to move.
            m_fStartAzimuth = m_fAzimuth;
            m_fStartElevation = m_fElevation;
            m_fStartTilt = m_fTilt;
            return;
        }
        m_bRotating = false;
        m_ptDragStart = QPoint(0, 0);
        CF4Volume& v = m_pDoc->m_volume;
        const bool source = SourceMode();
        // A limit line under the mouse is taken for the drag that follows.
        m_nLimitDrag = 0;
        // Bits of m_nLimitDrag: 1 is the last sample, 2 the first sample, 4 the start position, 8
        // the end position. A line is caught within 6 pixels. One bit of each pair can be set, so
        // a press where two lines cross drags both.
        if (source) {
            const bool inSection = m_nSelProfile >= 0 && m_rcSecXZ.Contains(px, py);
            if (inSection && std::abs(d.y() - m_nLimitLineY[0]) <= 6)
                m_nLimitDrag |= 1;
            else if (inSection && std::abs(d.y() - m_nLimitLineY[1]) <= 6)
                m_nLimitDrag |= 2;
            if (inSection || m_rcPlan.Contains(px, py)) {
                if (std::abs(d.x() - m_nLimitLineX[0]) <= 6)
                    m_nLimitDrag |= 4;
                else if (std::abs(d.x() - m_nLimitLineX[1]) <= 6)
                    m_nLimitDrag |= 8;
            }
            // Without this return, catching a line would also select the profile under the mouse.
            if (m_nLimitDrag)
                return;
        }
        const int n = v.N();
        if (m_bDrawXY && m_rcPlan.Contains(px, py)) {
            if (source) {
                SelectSourceProfile((py - m_rcPlan.y) / m_fScaleY);
            } else if (m_fScaleX > 0 && m_fScaleY > 0) {
                // BuildSliceXZ and BuildSliceYZ take a distance along the axis, not an index:
                // keyPressEvent passes index times step. The division by the scales is why both
                // are checked above.
                BuildSliceXZ(std::max(0, int((py - m_rcPlan.y) / m_fScaleY)));
                BuildSliceYZ(std::max(0, int((px - m_rcPlan.x) / m_fScaleX)));
            }
        } else if (m_bDrawXZ && m_rcSecXZ.Contains(px, py) && !source && m_fScaleZ > 0) {
            // f counts samples up from the lower edge, while sample 0 is at the top, hence the
            // reversal: with n = 512, f = 0 gives 511 and f = 511 gives 0. An f past the top gives
            // 0 as well.
            const int f = int((py - m_rcSecXZ.y) / m_fScaleZ);
            const int k = f < n ? n - f - 1 : 0;
            if (e->modifiers() & Qt::ControlModifier) {
                // Ctrl spans a slab from the current slice to the one clicked, both included,
                // starting at the smaller index. From slice 10, a click at 14 gives a slab of 5
                // from 10; a click at 6 gives a slab of 5 from 6. A click on the current slice
                // changes nothing.
                if (m_nSliceZ < k) {
                    m_nSlab = k - m_nSliceZ + 1;
                    BuildSliceXY(m_nSliceZ);
                } else if (k < m_nSliceZ) {
                    m_nSlab = m_nSliceZ - k + 1;
                    BuildSliceXY(k);
                }
            } else {
                BuildSliceXY(k);
                if (m_fScaleX > 0)
                    BuildSliceYZ(std::max(0, int((px - m_rcSecXZ.x) / m_fScaleX)));
            }
        } else if (m_bDrawYZ && m_rcSecYZ.Contains(px, py) && !source && m_fScaleZ > 0) {
            // Same reversal of depth as in the XZ section. The horizontal axis here is Y, so the
            // XZ slice is found with m_fScaleY.
            BuildSliceXY(std::max(0, n - int((py - m_rcSecYZ.y) / m_fScaleZ) - 1));
            if (m_fScaleY > 0)
                BuildSliceXZ(std::max(0, int((px - m_rcSecYZ.x) / m_fScaleY)));
        }
        TellSight();
    });
    viewport()->update();
}

// Finds the source profile nearest to the distance g along the plan, fits the XZ section to it and
// builds its image. An empty list leaves -1 selected and the section untouched.
void CDelvora32View3d::SelectSourceProfile(float g) {
    auto& sources = m_pDoc->m_sources;
    const int count = int(sources.size());
    int sel = -1;
    if (m_pDoc->m_nAssembleMode == 0) {
        const int step = std::max(m_pDoc->m_volume.SliceStep(), 1);
        // Equal spacing: rounds to the nearest multiple of the step. With a step of 500, g = 1300
        // gives int(2.6 + 0.5) = 3.
        sel = int(g / step + 0.5f);
    } else {
        int64_t smallest = INT64_MAX;
        for (auto& s : sources)
            smallest = std::min(smallest, HeaderStartX(s->m_header));
        // By position: starts are measured from the smallest one, and the closest to g wins, the
        // earlier in the list on a tie. A profile 1000000 or more away is not taken.
        double best = 1000000;
        for (int i = 0; i < count; ++i) {
            const double d = std::fabs(double(HeaderStartX(sources[size_t(i)]->m_header) - smallest) - g);
            if (d < best) {
                best = d;
                sel = i;
            }
        }
    }
    // A click beyond the last profile selects the last one; with no sources this gives -1.
    sel = std::min(sel, count - 1);
    m_nSelProfile = sel;
    if (sel < 0)
        return;
    CF4Profile& prof = *sources[size_t(sel)];
    // The section shows the chosen profile over its own part of the plan.
    m_rcSecXZ.h = m_rcPlan.h * 0.5f;
    // Width and offset follow this profile's own length and start. The next LayoutPanels gives the
    // section the full width of the plan again.
    m_rcSecXZ.w = float(prof.NormalizePositions(false)) * m_fScaleX;
    m_rcSecXZ.x = (prof.m_header.dwFlags & F4F_GEOREF)
                      ? m_rcPlan.x
                      : float(HeaderStartLinear(prof.m_header) - m_planX0) * m_fScaleX + m_rcPlan.x;
    m_rcSecXZ.y = m_rcPlan.y - m_rcSecXZ.h - 100;
    m_nWidthPx = std::max(1, int(ScaleXf(m_rcSecXZ.w, false)));
    m_nHeightPx = std::max(1, int(std::fabs(ScaleXf(m_rcSecXZ.h, false))));
    m_nDepthPx = int(std::fabs(ScaleXf(m_rcPlan.h, false)));
    // Works on the document's own profile, not a copy, so the cleared flag and the gain of 1 stay
    // with it. The range is updated after the gain, and the image is built last.
    prof.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
    prof.SetGain(0, 1.0f);
    prof.UpdateRange();
    BuildProfileImage();
}

// Turns the drag distance into angles: half a degree a pixel for azimuth and elevation, 0.01 a
// pixel for the tilt. 100 pixels to the right add 50 degrees of azimuth. Vertical movement changes
// the tilt when zoom is set and the elevation otherwise. A start coordinate of 0 means that no
// drag is set on that axis.
void CDelvora32View3d::UpdateAngles(QPoint point, bool zoom) {
    if (m_ptDragStart.y() != 0) {
        const int dy = point.y() - m_ptDragStart.y();
        if (zoom)
            m_fTilt = m_fStartTilt + dy * 0.01f;
        else
            m_fElevation = m_fStartElevation + dy * 0.5f;
    }
    if (m_ptDragStart.x() != 0)
        m_fAzimuth = m_fStartAzimuth + (point.x() - m_ptDragStart.x()) * 0.5f;
    m_fTilt = std::clamp(m_fTilt, 0.01f, 1.0f);
    // The limits keep the elevation off 0 and 180 degrees.
    m_fElevation = std::clamp(m_fElevation, 1.0f, 179.0f);
    // Brings the azimuth back by one turn: -30 becomes 330. Exactly 360 is left as it is.
    if (m_fAzimuth < 0)
        m_fAzimuth += 360;
    if (m_fAzimuth > 360)
        m_fAzimuth -= 360;
}

void CDelvora32View3d::mouseMoveEvent(QMouseEvent* e) {
    GuardCommand([&] {
        const QPoint d = e->position().toPoint();
        const float px = UnscaleXf(float(d.x()), true), py = UnscaleYf(float(d.y()), true);
        const bool left = e->buttons() & Qt::LeftButton;
        Qt::CursorShape cursor = Qt::ArrowCursor;
        if (left) {
            if (m_bSelecting && (e->modifiers() & Qt::ShiftModifier)) {
                m_rcFocus.setBottomRight(d);
                viewport()->update();
            }
            if (m_bRotating) {
                // A plain drag passes zoom as true and changes the tilt; with Ctrl held it changes
                // the elevation.
                UpdateAngles(d, !(e->modifiers() & Qt::ControlModifier));
                m_bNoErase = m_bFastDraw = true;
                viewport()->update();
            }
        }
        // With the right button or Shift, the limit lines and the readout are skipped and the
        // status text is cleared.
        if ((e->buttons() & Qt::RightButton) || (e->modifiers() & Qt::ShiftModifier)) {
            viewport()->setCursor(Qt::ArrowCursor);
            emit statusTextChanged(0, QString());
            return;
        }
        if (SourceMode()) {
            const auto& sources = m_pDoc->m_sources;
            bool ns = false;
            if (m_nSelProfile >= 0 && m_nSelProfile < int(sources.size()) && m_rcSecXZ.Contains(px, py)) {
                const int np = sources[size_t(m_nSelProfile)]->m_header.nSamples;
                const int which = std::abs(d.y() - m_nLimitLineY[0]) <= 6 ? 0
                                  : std::abs(d.y() - m_nLimitLineY[1]) <= 6 ? 1
                                                                             : -1;
                // A limit already taken keeps following the mouse when it is more than 6 pixels
                // from the drawn line, as long as the mouse stays within the section.
                if (which >= 0 || (left && (m_nLimitDrag & 3))) {
                    cursor = Qt::SizeVerCursor;
                    ns = true;
                    if (left && (m_nLimitDrag & 3)) {
                        // Depth is counted from the upper edge, y + h. In a section 1000 units
                        // high with 512 samples, 250 units down is sample 128.
                        const int sample = int((m_rcSecXZ.y + m_rcSecXZ.h - py) * np / m_rcSecXZ.h);
                        int& last = m_pDoc->m_nLastSample;
                        int& first = m_pDoc->m_nFirstSample;
                        if (m_nLimitDrag & 1) {
                            // The two limits stay at least two samples apart: with first at 100,
                            // last cannot go below 102.
                            last = std::clamp(sample, std::max(first + 2, 2), np);
                        } else {
                            // The outer max with 0 keeps the upper bound from falling below the
                            // lower one, which std::clamp requires.
                            first = std::clamp(sample, 0, std::max(0, std::min(last - 2, np - 2)));
                        }
                        viewport()->update();
                    }
                }
            }
            if (m_rcSecXZ.Contains(px, py) || m_rcPlan.Contains(px, py)) {
                const int which = std::abs(d.x() - m_nLimitLineX[0]) <= 6 ? 0
                                  : std::abs(d.x() - m_nLimitLineX[1]) <= 6 ? 1
                                                                             : -1;
                if (which >= 0 || (left && (m_nLimitDrag & 12))) {
                    // When a horizontal line was matched as well, the cursor shows movement both
                    // ways.
                    cursor = ns ? Qt::SizeAllCursor : Qt::SizeHorCursor;
                    if (left && (m_nLimitDrag & 12) && m_fScaleX > 0) {
                        // Page coordinate back to a position: the distance from the plan's left
                        // edge divided by the scale, plus the position m_planX0 of that edge. The
                        // plan's edge also serves for a drag in the section.
                        const int64_t at = int64_t((px - m_rcPlan.x) / m_fScaleX) + m_planX0;
                        (m_nLimitDrag & 4 ? m_pDoc->m_nStartPos : m_pDoc->m_nEndPos) = at;
                        viewport()->update();
                    }
                }
            }
        } else {
            ShowReadout(px, py);
        }
        viewport()->setCursor(cursor);
    });
}

// Writes the place under the mouse to the status bar. The steps are in millimetres, so 0.001 gives
// metres: 101 traces at a step of 20 span 2 m, and the middle of the plan reads 1 m. Outside the
// plan and the sections the text is empty, which clears the old one.
void CDelvora32View3d::ShowReadout(float px, float py) {
    CF4Volume& v = m_pDoc->m_volume;
    const int s = v.S(), t = v.T(), n = v.N();
    QString text;
    if (m_rcPlan.Contains(px, py) && m_rcPlan.w > 0 && m_rcPlan.h > 0) {
        const double x = (px - m_rcPlan.x) * ((t - 1) * v.TraceStep() * 0.001) / m_rcPlan.w;
        const double y = (py - m_rcPlan.y) * ((s - 1) * v.SliceStep() * 0.001) / m_rcPlan.h;
        text = QString::fromStdString(StrFormat(LoadString(51773).c_str(), x, y));
    } else if ((m_rcSecXZ.Contains(px, py) || m_rcSecYZ.Contains(px, py)) && n > 0) {
        const bool xz = m_rcSecXZ.Contains(px, py);
        const PanelRect& r = xz ? m_rcSecXZ : m_rcSecYZ;
        // Fraction of the depth below the upper edge, as a sample index. The check for n > 0 above
        // keeps the clamp's bounds in order and the index into m_depth valid.
        const int h = std::clamp(int((r.y + r.h - py) / r.h * (n - 1)), 0, n - 1);
        const double along = xz ? (t - 1) * v.TraceStep() * 0.001 : (s - 1) * v.SliceStep() * 0.001;
        const double a = along * (px - r.x) / r.w;
        const double z = v.m_depth[h] * 0.01;
        // The cast to double keeps the division by the stride from being a whole-number one.
        const double ns = double(h) * v.m_header.nTimeRange / v.m_nStride;
        text = QString::fromStdString(StrFormat(LoadString(xz ? 51774 : 51775).c_str(), a, z, ns));
    }
    emit statusTextChanged(0, text);
}

void CDelvora32View3d::mouseReleaseEvent(QMouseEvent* e) {
    GuardCommand([&] {
        m_nLimitDrag = 0;
        // Shift must still be held at the release; otherwise the selection ends without changing
        // the plan.
        if (m_bSelecting && (e->modifiers() & Qt::ShiftModifier)) {
            m_bSelecting = false;
            const QRect r = m_rcFocus.normalized();
            // Taken from the corners as dragged, so it may be negative. A drag of 50 pixels or
            // less in both directions is treated as a click and leaves the layout alone.
            const QPoint span = m_rcFocus.bottomRight() - m_rcFocus.topLeft();
            m_rcFocus = QRect();
            if (std::abs(span.x()) > 50 || std::abs(span.y()) > 50) {
                const int left = UnscaleX(r.left(), true), right = UnscaleX(r.right(), true);
                const int top = UnscaleY(r.top(), true), bottom = UnscaleY(r.bottom(), true);
                // The selected area becomes the new plan panel. In logical units the top is
                // greater than the bottom, so bottom is the panel's y and top - bottom its height.
                m_rcPlan = {float(left), float(bottom), float(right - left), float(top - bottom)};
                // The new size follows no scale, and leaving the metric mode on would let the next
                // zoom replace it through ApplyMetricScale.
                m_bMetric = false;
                LayoutPanels();
                RebuildSlices();
            }
        }
        m_bSelecting = false;
        if (m_bRotating) {
            // The last position is applied before the start point and start angles are cleared,
            // since it is computed from them.
            UpdateAngles(e->position().toPoint(), !(e->modifiers() & Qt::ControlModifier));
            m_bRotating = false;
            m_ptDragStart = QPoint();
            m_fStartAzimuth = m_fStartElevation = m_fStartTilt = 0;
        }
    });
    viewport()->update();
}

// Sets, moves or removes the mark of the trace where the current slices cross. Qt delivers the
// first click as an ordinary press, so that click has already had its chance to move the slices.
void CDelvora32View3d::mouseDoubleClickEvent(QMouseEvent*) {
    if (SourceMode())
        return;
    GuardCommand([&] {
        CF4Volume& v = m_pDoc->m_volume;
        // Traces lie row after row: with 200 traces in a row, slice Y = 3 and X = 15 give 615. The
        // check below also covers an empty header list.
        const size_t a = size_t(m_nSliceY) * size_t(v.T()) + size_t(m_nSliceX);
        if (a >= v.m_pTraceHeaders.size())
            return;
        F4TraceHeader& th = v.m_pTraceHeaders[a];
        // A mark at this very depth is removed, one at another depth is moved here and keeps its
        // id, and a trace without one gets a new mark. Adding and removing change the label group
        // together with the header, so that the two agree.
        if (th.nMarkId != 0 && th.nMarkValue == m_nSliceZ) {
            v.RemoveFromLabelGroup(uint32_t(a), 1);
            th.nMarkId = 0;
            th.nMarkValue = 0;
        } else if (th.nMarkId != 0) {
            th.nMarkValue = m_nSliceZ;
        } else {
            th.nMarkId = 1;
            th.nMarkValue = m_nSliceZ;
            v.AddToLabelGroup(uint32_t(a), 1);
        }
    });
    viewport()->update();
}

// Shift changes the thickness of the slab, Ctrl zooms, and a plain turn scrolls. One notch of a
// usual wheel is 120.
void CDelvora32View3d::wheelEvent(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    if (e->modifiers() & Qt::ShiftModifier) {
        GuardCommand([&] {
            const int n = m_pDoc->m_volume.N();
            if (std::abs(delta) < 120 || SourceMode())
                return;
            // Stops at the ends without rebuilding. The slab reaches from m_nSliceZ towards the
            // last sample: with 512 samples and slice 500 it can hold 12 at most.
            if ((delta < 0 && m_nSlab < 2) || (delta > 0 && m_nSlab >= n - m_nSliceZ))
                return;
            m_nSlab = std::clamp(m_nSlab + delta / 120, 1, std::max(1, n - m_nSliceZ));
            BuildSliceXY(m_nSliceZ);
        });
        viewport()->update();
        return;
    }
    if (e->modifiers() & Qt::ControlModifier) {
        // One event makes one zoom step, however many notches it carries. The event is used up
        // even when the turn is below a full notch.
        if (delta >= 120)
            GuardCommand([&] { OnZoomIn(); });
        else if (delta <= -120)
            GuardCommand([&] { OnZoomOut(); });
        return;
    }
    QAbstractScrollArea::wheelEvent(e);
}

void CDelvora32View3d::keyPressEvent(QKeyEvent* e) {
    const int key = e->key();
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // No slices can be stepped in source mode. The arrows are swallowed so that the base class
    // does not scroll with them; other keys go on to it.
    if (SourceMode()) {
        if (arrow)
            return; // swallowed
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    CF4Volume& v = m_pDoc->m_volume;
    bool slice = true;
    GuardCommand([&] {
        switch (key) {
        case Qt::Key_Left:
            // The index is moved by one, held within the block and turned into a distance, which
            // this call expects: from index 5 at a step of 20, Left gives 80.
            BuildSliceYZ(std::max(m_nSliceX - 1, 0) * v.TraceStep());
            break;
        case Qt::Key_Right:
            BuildSliceYZ(std::min(m_nSliceX + 1, v.T() - 1) * v.TraceStep());
            break;
        // Up raises the index, because Y grows upwards in the plan.
        case Qt::Key_Up:
            BuildSliceXZ(std::min(m_nSliceY + 1, v.S() - 1) * v.SliceStep());
            break;
        case Qt::Key_Down:
            BuildSliceXZ(std::max(m_nSliceY - 1, 0) * v.SliceStep());
            break;
        // The equals key is taken too, as plus shares it on many keyboards. With Ctrl the key is
        // not used here and goes on to the base class.
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            if (ctrl)
                slice = false;
            else
                BuildSliceXY(std::min(m_nSliceZ + 1, v.N() - 1));
            break;
        case Qt::Key_Minus:
            if (ctrl)
                slice = false;
            else
                BuildSliceXY(std::max(m_nSliceZ - 1, 0));
            break;
        // Switches the textures without touching m_bTexturesMenu, so the menu's check mark stays.
        // slice remains true, so the key is accepted and the view repainted.
        case Qt::Key_M:
            m_bTextures = !m_bTextures;
            break;
        default:
            slice = false;
        }
    });
    if (!slice && key != Qt::Key_M) {
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    if (slice)
        GuardCommand([&] { TellSight(); });
    e->accept();
    viewport()->update();
}

// ---------------------------------------------------------------- commands

void CDelvora32View3d::OnDrawXY() {
    m_bDrawXY = !m_bDrawXY;
    // Hiding or showing a panel moves the others and changes the size of the page, so the layout
    // is redone. The grid and the marks need only a repaint.
    LayoutPanels();
    viewport()->update();
}

void CDelvora32View3d::OnDrawXZ() {
    m_bDrawXZ = !m_bDrawXZ;
    LayoutPanels();
    viewport()->update();
}

void CDelvora32View3d::OnDrawYZ() {
    m_bDrawYZ = !m_bDrawYZ;
    LayoutPanels();
    viewport()->update();
}

void CDelvora32View3d::OnDraw3D() {
    m_bDraw3D = !m_bDraw3D;
    LayoutPanels();
    viewport()->update();
}

void CDelvora32View3d::OnGrid() {
    m_bDrawGrid = !m_bDrawGrid;
    viewport()->update();
}

void CDelvora32View3d::OnTextures() {
    // The menu flag leads and m_bTextures follows it, which brings the two back together after the
    // M key has changed one of them.
    m_bTextures = m_bTexturesMenu = !m_bTexturesMenu;
    LayoutPanels();
    viewport()->update();
}

void CDelvora32View3d::OnShowMarks() {
    m_bShowMarks = !m_bShowMarks;
    viewport()->update();
}

void CDelvora32View3d::OnThreePlanes() {
    // Mode 1 has no use for the cube's faces, so they are freed; OnCube builds them again on its
    // way into mode 2.
    m_nMode = 1;
    FreeCubeFaces();
    viewport()->update();
}

void CDelvora32View3d::OnCube() {
    m_nMode = 2;
    BuildCubeFaces();
    viewport()->update();
}

void CDelvora32View3d::OnEqualSpacing() {
    if (!SourceMode())
        return;
    m_pDoc->m_nAssembleMode = 0;
    viewport()->update();
}

void CDelvora32View3d::OnByPosition() {
    // The same conditions grey the item in UpdateByPosition; the handler checks them itself as
    // well.
    if (!SourceMode() || (m_pDoc->m_volume.m_header.dwFlags & F4F_GEOREF))
        return;
    // Profiles that all start on one line have no spacing of their own to keep.
    const auto& sources = m_pDoc->m_sources;
    bool spread = false;
    // Compares each start with the first and stops at the first difference. With no source or just
    // one the loop does not run, and the warning below is shown.
    for (size_t i = 1; i < sources.size() && !spread; ++i)
        spread = HeaderStartX(sources[i]->m_header) != HeaderStartX(sources[0]->m_header);
    if (!spread) {
        ShowMessageId(52987, MsgIcon::Warning);
        m_pDoc->m_nAssembleMode = 0;
        viewport()->update();
        return;
    }
    m_pDoc->m_nAssembleMode = 1;
    m_pDoc->SortSourcesByPosition();
    BuildProfileImage();
    viewport()->update();
}

// One step larger. In metric mode the scale denominators shrink, 100 to 90, and from 10 down by
// one until 1. Otherwise the pixel sizes grow by 111/100, 800 to 888. The plan is set first, then
// the panels, then the slices.
void CDelvora32View3d::OnZoomIn() {
    WaitCursor wait;
    if (m_bMetric) {
        // A smaller denominator shows the block larger.
        for (int* n : {&m_nVertScale, &m_nHorScale})
            *n = *n > 10 ? *n * 9 / 10 : std::max(*n - 1, 1);
        ApplyMetricScale();
    } else {
        m_nDepthPx = m_nDepthPx * 111 / 100;
        m_nWidthPx = m_nWidthPx * 111 / 100;
        PlanFromPixels();
    }
    LayoutPanels();
    RebuildSlices();
    viewport()->update();
}

// Near inverse of OnZoomIn: 888 pixels go back to 799, and a denominator of 90 to 99. Denominators
// up to 10 rise by one, since 9 * 111 / 100 is still 9 in whole numbers.
void CDelvora32View3d::OnZoomOut() {
    WaitCursor wait;
    if (m_bMetric) {
        for (int* n : {&m_nVertScale, &m_nHorScale})
            *n = *n > 10 ? *n * 111 / 100 : *n + 1;
        ApplyMetricScale();
    } else {
        // Two pixels is also the least that ApplyMetricScale allows.
        m_nDepthPx = std::max(m_nDepthPx * 9 / 10, 2);
        m_nWidthPx = std::max(m_nWidthPx * 9 / 10, 2);
        PlanFromPixels();
    }
    LayoutPanels();
    RebuildSlices();
    viewport()->update();
}

// Works out the plan's pixel size from the real extent of the block and the scales 1:n, then sets
// the plan. The callers run LayoutPanels afterwards.
void CDelvora32View3d::ApplyMetricScale() {
    const CF4Volume& v = m_pDoc->m_volume;
    // n traces have n - 1 steps between them. The cast comes before the product, so it is formed
    // in 64 bits.
    const int64_t xlen = int64_t(std::max(v.T() - 1, 0)) * v.TraceStep();
    const int64_t ylen = int64_t(std::max(v.S() - 1, 0)) * v.SliceStep();
    // A block without extent (none assembled yet) keeps the pixel sizes.
    if (xlen > 0 && ylen > 0) {
        m_nVertScale = std::max(m_nVertScale, 1);
        m_nHorScale = std::max(m_nHorScale, 1);
        const int64_t vs10 = std::max(m_nVertSize10, 1), hs10 = std::max(m_nHorzSize10, 1);
        // Millimetres times 10 are units of 0.1 mm, which the screen's pixels per unit and the
        // scale turn into pixels. At 96 dpi, 10000 mm at 1:100 give 100000 * 1000 / (100 * 2645) =
        // 378.
        int64_t depth = ylen * 10 * m_nVertRes / (m_nVertScale * vs10);
        int64_t width = xlen * 10 * m_nHorzRes / (m_nHorScale * hs10);
        if (width > kMaxMetricWidth) {
            width = kMaxMetricWidth;
            // The width is capped, and the denominator is recomputed to match it, rounded down, so
            // that the scale kept and shown agrees with the picture. The depth is treated alike.
            m_nHorScale = int(xlen * 10 * m_nHorzRes / (hs10 * kMaxMetricWidth));
        }
        if (depth > kMaxMetricDepth) {
            depth = kMaxMetricDepth;
            m_nVertScale = int(ylen * 10 * m_nVertRes / (vs10 * kMaxMetricDepth));
        }
        // The images need two pixels at least.
        m_nDepthPx = int(std::max<int64_t>(depth, 2));
        m_nWidthPx = int(std::max<int64_t>(width, 2));
    }
    PlanFromPixels();
}

void CDelvora32View3d::OnImageSize() {
    const CF4Volume& v = m_pDoc->m_volume;
    // Read from the profile again, because a selection in mouseReleaseEvent turns the metric mode
    // off in the view without storing that.
    m_bMetric = GetProfileInt(kSection, "Scale", 0) != 0;
    CBitmapSizeDlg dlg(this);
    dlg.m_bScaleMode = m_bMetric;
    dlg.m_nVertScale = GetProfileInt(kSection, "VertScale", 100);
    dlg.m_nHorScale = GetProfileInt(kSection, "HorScale", 100);
    // The dialog's height is the plan's height, which the view keeps as m_nDepthPx; m_nHeightPx
    // belongs to the sections.
    dlg.m_nHeight = m_nDepthPx;
    dlg.m_nWidth = m_nWidthPx;
    dlg.m_nScreenPixelsX = m_nHorzRes;
    dlg.m_nScreenPixelsY = m_nVertRes;
    dlg.m_nScreenSizeX = m_nHorzSize10;
    dlg.m_nScreenSizeY = m_nVertSize10;
    dlg.m_bScaleForbidden = SourceMode();
    // In 0.1 mm, the unit of the output sizes: the dialog then shows the
    // sizes the scales give here.
    dlg.m_nHorExtent = int64_t(std::max(v.T() - 1, 0)) * v.TraceStep() * 10;
    dlg.m_nVertExtent = int64_t(std::max(v.S() - 1, 0)) * v.SliceStep() * 10;
    dlg.m_nHorStep = int(m_fHorStep);
    dlg.m_nVertStep = int(m_fVertStep);
    if (dlg.exec() != QDialog::Accepted)
        return;
    WaitCursor wait;
    m_fHorStep = float(dlg.m_nHorStep);
    m_fVertStep = float(dlg.m_nVertStep);
    m_nDepthPx = dlg.m_nHeight;
    m_nWidthPx = dlg.m_nWidth;
    m_nVertScale = dlg.m_nVertScale;
    m_nHorScale = dlg.m_nHorScale;
    m_bMetric = dlg.m_bScaleMode;
    WriteProfileInt(kSection, "VertScale", m_nVertScale);
    WriteProfileInt(kSection, "HorScale", m_nHorScale);
    WriteProfileInt(kSection, "Scale", m_bMetric);
    if (m_bMetric)
        ApplyMetricScale();
    else
        PlanFromPixels();
    LayoutPanels();
    RebuildSlices();
    viewport()->update();
    // Stored only now, because LayoutPanels has just recomputed the three pixel sizes.
    WriteProfileInt(kSection, "HeightProf", m_nHeightPx);
    WriteProfileInt(kSection, "WidthProf", m_nWidthPx);
    WriteProfileInt(kSection, "DepthProf", m_nDepthPx);
    WriteProfileInt(kSection, "VertStep", int(m_fVertStep));
    WriteProfileInt(kSection, "HorStep", int(m_fHorStep));
}

void CDelvora32View3d::OnNextWindow() {
    // The cast gives null when the view is not inside an MDI window, and the command then does
    // nothing.
    if (auto* f = qobject_cast<QMdiSubWindow*>(parentWidget()); f && f->mdiArea())
        f->mdiArea()->activateNextSubWindow();
}

void CDelvora32View3d::UpdateNextWindow(CCmdUI& ui) {
    auto* f = qobject_cast<QMdiSubWindow*>(parentWidget());
    // With a single window there is no next one to go to.
    ui.Enable(f && f->mdiArea() && f->mdiArea()->subWindowList().size() > 1);
}

void CDelvora32View3d::UpdateAssembled(CCmdUI& ui) { ui.Enable(!SourceMode()); }
void CDelvora32View3d::UpdateTextures(CCmdUI& ui) {
    ui.Enable(!SourceMode());
    // Shows the menu flag, not m_bTextures, so a switch by the M key is not reflected here.
    ui.SetCheck(m_bTexturesMenu);
}
void CDelvora32View3d::UpdateShowMarks(CCmdUI& ui) {
    ui.Enable(!SourceMode());
    ui.SetCheck(m_bShowMarks);
}
void CDelvora32View3d::UpdateDrawXY(CCmdUI& ui) { ui.SetCheck(m_bDrawXY); }
void CDelvora32View3d::UpdateDrawXZ(CCmdUI& ui) { ui.SetCheck(m_bDrawXZ); }
void CDelvora32View3d::UpdateDrawYZ(CCmdUI& ui) { ui.SetCheck(m_bDrawYZ); }
void CDelvora32View3d::UpdateDraw3D(CCmdUI& ui) { ui.SetCheck(m_bDraw3D); }
void CDelvora32View3d::UpdateGrid(CCmdUI& ui) { ui.SetCheck(m_bDrawGrid); }
// This item and the cube's compare the same m_nMode, so at most one of the two is checked.
void CDelvora32View3d::UpdateThreePlanes(CCmdUI& ui) { ui.SetCheck(m_nMode == 1); }
void CDelvora32View3d::UpdateCube(CCmdUI& ui) { ui.SetCheck(m_nMode == 2); }
void CDelvora32View3d::UpdateEqualSpacing(CCmdUI& ui) {
    ui.Enable(SourceMode());
    ui.SetCheck(m_pDoc->m_nAssembleMode == 0);
}
void CDelvora32View3d::UpdateByPosition(CCmdUI& ui) {
    const bool geo = m_pDoc->m_volume.m_header.dwFlags & F4F_GEOREF;
    // This updater also changes state: a block flagged F4F_GEOREF is put back to equal spacing, so
    // the item is both greyed and unchecked for it.
    if (geo)
        m_pDoc->m_nAssembleMode = 0;
    ui.Enable(SourceMode() && !geo);
    ui.SetCheck(m_pDoc->m_nAssembleMode == 1);
}
void CDelvora32View3d::UpdateAlways(CCmdUI& ui) { ui.Enable(true); }

} // namespace dlv
