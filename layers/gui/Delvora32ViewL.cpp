/*
 * Shows a document's layer set as a scrolled, zoomable picture with scales and marks, and turns
 * mouse, keyboard and menu input into edits of it. Drawing works in logical units of a tenth of a
 * millimetre with y growing upward; SetImageSize lays the page out in them, and a ViewMapping
 * takes them to the screen or to a printed page, so DrawContents serves both. PointToProfile goes
 * the other way and also records the hot trace and boundary, which the menu commands then act on.
 * Edits of boundaries save an undo step in the document first and mostly end in AfterEdit, which
 * recomputes the depth range, renders the image again and updates the views. The rendered image is
 * a buffer held by the view, and the layers, scales and marks are painted over it each time.
 */
#include "Delvora32ViewL.h"

#include "Codepage.h"
#include "Delvora32DocL.h"
#include "Delvora32View.h"
#include "LayerDialogs.h"
#include "QtStringTable.h"
#include "ReportCtrlDlg.h"
#include "LayerExportIds.h"
#include "LayersStringIds.h"
#include "MessageSink.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "VoxelscopeLink.h"

#include <QBitmap>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDateTime>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

namespace dlv {

std::function<QPrinter*(QWidget*)> CDelvora32ViewL::s_printer;
std::function<PrintLayout()> CDelvora32ViewL::s_printLayout;

namespace {

const char* const kSect = "SectView";
// The water strip's switch (its key name is ours to choose).
const char* const kWaterKey = "MarkWater";

// Red is in the low byte, so 0xFF0000 comes out blue and 0x0000FF red.
QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

void Line(QPainter& p, const ViewMapping& m, double x1, double y1, double x2, double y2) {
    p.drawLine(m.ToDevice(x1, y1), m.ToDevice(x2, y2));
}
// Text with its top-left corner at the logical point; right-aligned ending there with alignRight.
void Text(QPainter& p, const ViewMapping& m, double x, double y, const QString& s, bool alignRight = false) {
    QPointF d = m.ToDevice(x, y);
    if (alignRight)
        d.rx() -= p.fontMetrics().horizontalAdvance(s);
    // Qt places text by its baseline, so the ascent is added to make y the top of the text.
    p.drawText(QPointF(d.x(), d.y() + p.fontMetrics().ascent()), s);
}

// Hatch patterns by number: rows of 8 or 16 pixels, 0 bits are ink.
struct Pattern {
    // One word per pixel row: rows must hold height entries, each using its low width bits with
    // the leftmost pixel in the highest of them.
    int width, height;
    std::vector<uint16_t> rows;
};
const Pattern& PatternOf(int n) {
    static const std::vector<Pattern> kPatterns = {
        {8, 8, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}},
        {8, 8, {0xff, 0xff, 0xff, 0x00, 0xff, 0xff, 0xff, 0xff}},
        {8, 8, {0xef, 0xef, 0xef, 0xef, 0xef, 0xef, 0xef, 0xef}},
        {8, 8, {0x3f, 0x9f, 0xcf, 0xe7, 0xf3, 0xf9, 0xfc, 0x7e}},
        {8, 8, {0x7e, 0xfc, 0xf9, 0xf3, 0xe7, 0xcf, 0x9f, 0x3f}},
        {8, 8, {0xef, 0xef, 0xef, 0x00, 0xef, 0xef, 0xef, 0xef}},
        {8, 8, {0xef, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xfe, 0xff}},
        {8, 8, {0xff, 0xff, 0x7e, 0xbd, 0xdb, 0xe7, 0xff, 0xff}},
        {16, 18, {0xffee, 0xffee, 0x80ee, 0xffee, 0xffee, 0xffee, 0x80ee, 0xffee, 0xeeff, 0xeeff, 0xeeff, 0xee80,
                  0xeeff, 0xeeff, 0xeeff, 0xee80, 0xeeff, 0xeeff}},
        {8, 8, {0x7e, 0xbd, 0xdb, 0xe7, 0xe7, 0xdb, 0xbd, 0x7e}},
        {8, 8, {0xff, 0xff, 0xff, 0xcc, 0xcc, 0xff, 0xff, 0xff}},
        {8, 8, {0xff, 0xe7, 0xe7, 0xff, 0xff, 0xe7, 0xe7, 0xff}},
        {8, 8, {0x3f, 0x9f, 0xcf, 0xff, 0xf3, 0xf9, 0xfc, 0xff}},
        {8, 8, {0x7e, 0xfc, 0xf9, 0xff, 0xe7, 0xcf, 0x9f, 0xff}},
        {16, 16, {0xffff, 0xffff, 0x8fff, 0x77ff, 0x77ff, 0x77ff, 0x8fc7, 0xffbb, 0xffbb, 0xffbb, 0xffc7, 0x8fff,
                  0x77ff, 0x77ff, 0x77ff, 0x8fff}},
        {16, 16, {0xffff, 0xefff, 0xcfff, 0x8fff, 0x0ff7, 0x8fe7, 0xcfc7, 0xef87, 0xffc7, 0xffe7, 0xbff7, 0x1fff,
                  0x0ffe, 0x07fc, 0xffff, 0xffff}},
        {16, 16, {0xff7f, 0xff7f, 0xff7f, 0xff7f, 0xff7f, 0xff7f, 0xff7f, 0x0000, 0x7fff, 0x7fff, 0x7fff, 0x7fff,
                  0x7fff, 0x7fff, 0x7fff, 0x0000}},
        {8, 8, {0x0f, 0xef, 0xef, 0xef, 0xe0, 0xfe, 0xfe, 0xfe}},
        {8, 8, {0xf0, 0xf7, 0xf7, 0xf7, 0x0f, 0x7f, 0x7f, 0x7f}},
        {8, 8, {0x6e, 0xad, 0xcb, 0xe7, 0x00, 0xcb, 0xad, 0x6e}},
    };
    // A number outside the table falls back to entry 0, so a fill byte read from a file cannot
    // index past the end.
    return kPatterns[size_t(n >= 0 && n < int(kPatterns.size()) ? n : 0)];
}

} // namespace

// The ink of a pattern as an image, each pixel an enlarge x enlarge block.
QImage PatternImage(int n, QColor ink, int enlarge) {
    const Pattern& pt = PatternOf(n);
    QImage img(pt.width * enlarge, pt.height * enlarge, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Clearing it to transparent also lets whatever lies under
    // the hatch show between the ink.
    img.fill(Qt::transparent);
    // Column x tests bit width - 1 - x, so x = 0 of an 8 pixel row tests 0x80. A clear bit paints
    // one enlarge x enlarge block.
    for (int y = 0; y < pt.height; ++y)
        for (int x = 0; x < pt.width; ++x)
            if (!(pt.rows[size_t(y)] & (1u << (pt.width - 1 - x))))
                for (int by = 0; by < enlarge; ++by)
                    for (int bx = 0; bx < enlarge; ++bx)
                        img.setPixelColor(x * enlarge + bx, y * enlarge + by, ink);
    return img;
}

const CommandTable<CDelvora32ViewL>& CDelvora32ViewL::Commands() {
    using V = CDelvora32ViewL;
    // An entry without a third member has no update handler; such commands check their own
    // preconditions when they run.
    static const CommandTable<V> table = {
        {lcmd::kMarker, &V::OnMarker, &V::OnUpdateMarker},
        {lcmd::kDrawLayer, &V::OnDrawLayer, &V::OnUpdateDrawLayer},
        {lcmd::kProps, &V::OnProps},
        {lcmd::kPropsSelected, &V::OnPropsSelected},
        {lcmd::kSelect, &V::OnSelect},
        {lcmd::kDeselect, &V::OnDeselect},
        {lcmd::kFix, &V::OnFix},
        {lcmd::kUnfix, &V::OnUnfix, &V::OnUpdateUnfix},
        {lcmd::kConnect, &V::OnConnect, &V::OnUpdateConnect},
        {lcmd::kContinueLeft, &V::OnContinueLeft},
        {lcmd::kContinueRight, &V::OnContinueRight},
        {lcmd::kDelete, &V::OnDelete},
        {lcmd::kAutoPick, &V::OnAutoPick, &V::OnUpdateAutoPick},
        {lcmd::kSpline, &V::OnSpline, &V::OnUpdateSpline},
        {lcmd::kShowMarks, &V::OnShowMarks, &V::OnUpdateShowMarks},
        {lcmd::kShowProfile, &V::OnShowProfile, &V::OnUpdateShowProfile},
        {lcmd::kExtraScales, &V::OnExtraScales, &V::OnUpdateExtraScales},
        {lcmd::kFillLayers, &V::OnFillLayers, &V::OnUpdateFillLayers},
        {lcmd::kLayerNumbers, &V::OnLayerNumbers, &V::OnUpdateLayerNumbers},
        {lcmd::kGraphMode, &V::OnGraphMode, &V::OnUpdateGraphMode},
        {lcmd::kImageSize, &V::OnImageSize},
        {lcmd::kTruePosition, &V::OnTruePosition, &V::OnUpdateTruePosition},
        {lcmd::kZoomIn, &V::OnZoomIn},
        {lcmd::kZoomOut, &V::OnZoomOut},
        {lcmd::kGrid, &V::OnGrid, &V::OnUpdateGrid},
        {lcmd::kLabelSheet, &V::OnLabelSheet, &V::OnUpdateLabelSheet},
        {lcmd::kWater, &V::OnWater, &V::OnUpdateWater},
        {lcmd::kTrough, &V::OnTrough, &V::OnUpdateTrough},
        {lcmd::kPrint, &V::OnPrint},
    };
    return table;
}

CDelvora32ViewL::CDelvora32ViewL(CDelvora32DocL* doc, QWidget* parent) : QWidget(parent), m_pDoc(doc) {
    // Without tracking, Qt reports moves only while a button is down, and the status readout would
    // stop following the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    doc->AddView(this);
    ReadSettings();
}

CDelvora32ViewL::~CDelvora32ViewL() {
    WriteSettings();
    WriteProfileInt("Ampcurve", "KrazType", m_nGainMode);
    // These windows may be gone already; deleting a null pointer does nothing.
    delete m_pSight.data();
    delete m_pLevelsDlg.data();
    delete m_pGainDlg.data();
    delete m_pRoadDlg.data();
    CVoxelscopeLink& link = CVoxelscopeLink::Instance();
    // The profile sent to the other window is withdrawn only if one was sent and that window still
    // exists.
    if (m_nVxProfileId >= 0 && link.WindowExists())
        link.DeleteProfile(m_nVxProfileId);
    link.ForgetView(this);
    ForgetGainTarget();
    // The document may have gone before its window.
    if (CDocument* d = GetDocument())
        d->RemoveView(this);
}

void CDelvora32ViewL::ReadSettings() {
    m_nVertStep = GetProfileInt(kSect, "VertStep", 0);
    m_nHorStep = GetProfileInt(kSect, "HorStep", 0);
    // Sizes and scales are used as divisors later, so a stored 0 or negative value is raised to 1.
    m_nImageRows = std::max(1, GetProfileInt(kSect, "HeightProf", 500));
    m_nImageCols = std::max(1, GetProfileInt(kSect, "WidthProf", 800));
    m_bGridLines = GetProfileInt(kSect, "GridVert", 0) != 0;
    m_bShowMarks = GetProfileInt(kSect, "MetkiEn", 1) != 0;
    m_bLayerNumbers = GetProfileInt(kSect, "LayMarkersEn", 1) != 0;
    m_bFillLayers = GetProfileInt(kSect, "FillLayer", 0) != 0;
    m_bTrueScale = GetProfileInt(kSect, "Scale", 0) != 0;
    m_bTruePosition = GetProfileInt(kSect, "bTrueTracePosition", 0) != 0;
    m_nVertScale = std::max(1, GetProfileInt(kSect, "VertScale", 100));
    m_nHorScale = std::max(1, GetProfileInt(kSect, "HorScale", 100));
    m_bDrawLabelSheet = GetProfileInt(kSect, "DrawLabelSheet", 0) != 0;
    m_nAutoPikVerts = GetProfileInt(kSect, "AutoPikVerts", 50);
    m_bMarkWater = GetProfileInt(kSect, kWaterKey, 0) != 0;
    m_nGainMode = GetProfileInt("Ampcurve", "KrazType", 0);
}

void CDelvora32ViewL::WriteSettings() const {
    WriteProfileInt(kSect, "HeightProf", m_nImageRows);
    WriteProfileInt(kSect, "WidthProf", m_nImageCols);
    WriteProfileInt(kSect, "GridVert", m_bGridLines);
    WriteProfileInt(kSect, "MetkiEn", m_bShowMarks);
    WriteProfileInt(kSect, "ProfEn", m_bShowProfile);
    WriteProfileInt(kSect, "LayMarkersEn", m_bLayerNumbers);
    WriteProfileInt(kSect, "FillLayer", m_bFillLayers);
    WriteProfileInt(kSect, "Scale", m_bTrueScale);
    WriteProfileInt(kSect, "bTrueTracePosition", m_bTruePosition);
    WriteProfileInt(kSect, "VertScale", m_nVertScale);
    WriteProfileInt(kSect, "HorScale", m_nHorScale);
    WriteProfileInt(kSect, "DrawLabelSheet", m_bDrawLabelSheet);
    WriteProfileInt(kSect, "AutoPikVerts", m_nAutoPikVerts);
}

void CDelvora32ViewL::MeasureScreen() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    // physicalSize is in millimetres, and the factor of 10 makes logical units of it. If the
    // screen reports no size, the earlier values stay in use.
    const QSizeF mm = s->physicalSize();
    const QSize px = s->size();
    if (mm.width() > 0 && mm.height() > 0 && px.width() > 0 && px.height() > 0) {
        m_nHorzRes = px.width();
        m_nVertRes = px.height();
        m_nHorzSizeLm = std::max(1, int(mm.width()) * 10);
        m_nVertSizeLm = std::max(1, int(mm.height()) * 10);
    }
}

ViewMapping CDelvora32ViewL::ScreenMapping() const {
    ViewMapping m;
    // Device pixels per logical unit: a screen 1920 pixels and 508 mm wide has 5080 units, so kx
    // is about 0.378. The lower bounds of 1 keep the division defined.
    m.kx = double(std::max(m_nHorzRes, 1)) / std::max(m_nHorzSizeLm, 1);
    m.ky = double(std::max(m_nVertRes, 1)) / std::max(m_nVertSizeLm, 1);
    m.scrollX = m_ptScroll.x();
    m.scrollY = m_ptScroll.y();
    return m;
}

void CDelvora32ViewL::OnInitialUpdate() {
    // The fonts come first because SetImageSize measures them to place the image.
    m_font = QFont(LoadQString(ids::kScaleFont), 10);
    m_font.setStyleHint(QFont::Serif);
    m_fontSmall = QFont(LoadQString(ids::kSmallFont), 6);
    m_fontSmall.setStyleHint(QFont::Serif);
    m_pDoc->RefreshCounts();
    m_nProfileKind = m_pDoc->m_nKind;
    m_nTraces = m_pDoc->m_nTraces;
    m_nSamples = m_pDoc->m_nSamples;
    m_nVisibleFirst = 0;
    m_nVisibleCount = m_nVisibleEnd = std::max(1, m_nTraces);
    CLayersProf& L = m_pDoc->m_layers;
    // This flag rules out true trace positions for the profile, whatever the stored setting says.
    if (L.m_profile.m_header.dwFlags & 0x2000000)
        m_bTruePosition = false;
    if (m_nProfileKind == 1)
        L.m_profile.UpdateRange();
    // SetImageSize renders the image and may derive its height from the depth range, so both
    // ranges have to be current before it.
    L.UpdateDepthRange();
    SetImageSize();
    m_bDblClick = m_bSelDrag = m_bConnectDrag = m_bRubber = false;
    m_nHotTrace = m_nHotBoundary = 0;
    m_nDepthSpan = std::max(1, L.m_nMaxDepth - L.m_nMinDepth);
    m_bMarker = false;
    m_nFixed = 0;
    m_nExtraTrace = m_nExtraSample = 0;
    L.ClearEditPoints();
}

void CDelvora32ViewL::OnUpdate() {
    m_pDoc->RefreshCounts();
    if (m_pDoc->m_nKind == 1)
        m_pDoc->m_layers.m_profile.UpdateRange();
    // At true scale the image size depends on the depth range, which the change may have moved, so
    // the size is worked out again; SetImageSize renders the image itself.
    if (m_bTrueScale)
        SetImageSize();
    else
        RenderProfileImage();
    update();
}

bool CDelvora32ViewL::RenderProfileImage() {
    m_nProfileKind = m_pDoc->m_nKind;
    m_nTraces = m_pDoc->m_layers.GetTraceCount();
    m_nSamples = m_pDoc->m_layers.GetSampleCount();
    // Nothing to render: the last image stays as it is, and DrawContents draws nothing while
    // either count is 0.
    if (m_nTraces < 1 || m_nSamples < 1)
        return false;
    DepthImageRequest q;
    q.columns = m_nImageCols;
    q.rows = m_nImageRows;
    q.first = m_nVisibleFirst;
    q.visibleCount = m_nVisibleCount;
    q.graphMode = m_bGraphMode;
    // Only kind 1 carries a position for each trace; the extent is passed on in millimetres, ten
    // to the centimetre.
    q.truePositions = m_bTruePosition && m_nProfileKind == 1;
    if (q.truePositions)
        q.extentMm = int64_t(GetProfileExtent().lengthCm) * 10;
    if (!RenderDepthImage(m_pDoc->m_layers, q, m_img))
        return false;
    // QImage wraps the pixel buffer without copying it. m_img must outlive m_image, and each new
    // rendering has to be followed by this assignment.
    m_image = QImage(reinterpret_cast<const uchar*>(m_img.pixels.data()), m_img.columns, m_img.rows,
                     m_img.columns * 4, QImage::Format_RGB32);
    m_nVisibleEnd = m_img.visibleEnd;
    m_nDepthSpan = m_img.depthSpan;
    // The remembered trace and boundary were picked on the old image.
    m_nHotTrace = m_nHotBoundary = 0;
    return true;
}

// Fills cr with columns and rows for the chosen scales. False means the size hit a limit and the
// scale was changed to fit. With true scale off, cr is left untouched.
bool CDelvora32ViewL::SizeFromScales(int* cr) {
    if (!m_bTrueScale)
        return true;
    CLayersProf& L = m_pDoc->m_layers;
    const int64_t V = int64_t(L.UpdateDepthRange()) - L.m_nMinDepth;
    // The length is in millimetres in all three cases: measured positions, or the step times the
    // number of gaps between traces.
    int64_t len = 0;
    if (m_nProfileKind == 1 && m_bTruePosition)
        len = L.m_profile.NormalizePositions(true);
    else if (m_nProfileKind == 1)
        len = int64_t(m_nTraces - 1) * L.m_profile.m_header.nStepX;
    else
        len = int64_t(m_nTraces - 1) * L.m_gprProf.m_header.Ddx;
    // With 1000 pixels on 2500 units, a depth of 5000 mm at 1:100 takes 1000 * 10 * 5000 / (100 *
    // 2500) = 200 rows, which is 50 mm on the screen. The 64-bit products keep long profiles from
    // overflowing.
    int64_t rows = int64_t(m_nVertRes) * 10 * V / (int64_t(m_nVertScale) * m_nVertSizeLm);
    int64_t cols = int64_t(m_nHorzRes) * 10 * len / (int64_t(m_nHorScale) * m_nHorzSizeLm);
    bool ok = true;
    // At most 50000 columns and 32000 rows. The scale is recomputed as the one that fits the
    // limit; it cannot fall below the old one, because the old one gave too large an image.
    if (cols > 50000) {
        cols = 50000;
        m_nHorScale = int(int64_t(m_nHorzRes) * 10 * len / (int64_t(m_nHorzSizeLm) * 50000));
        ok = false;
    }
    if (rows > 32000) {
        rows = 32000;
        m_nVertScale = int(int64_t(m_nVertRes) * 10 * V / (int64_t(m_nVertSizeLm) * 32000));
        ok = false;
    }
    cr[0] = int(std::max<int64_t>(cols, 1));
    cr[1] = int(std::max<int64_t>(rows, 1));
    return ok;
}

bool CDelvora32ViewL::SetImageSize(const int* size) {
    // A null size keeps the current columns and rows and only redoes the layout, which is how the
    // switches for strips and label sheet use it.
    if (size) {
        m_nImageCols = std::max(1, size[0]);
        m_nImageRows = std::max(1, size[1]);
    }
    // SizeFromScales and ScreenMapping both work from the screen size, so it is measured before
    // them.
    MeasureScreen();
    // Graph mode and kind 0 have no true positions; the switch goes off before rendering reads it.
    if (m_bGraphMode || m_nProfileKind == 0)
        m_bTruePosition = false;
    if (m_bTrueScale) {
        int cr[2] = {m_nImageCols, m_nImageRows};
        // When the limits changed the scale, the picture no longer has the scale that was asked
        // for, so true scale is turned off.
        if (!SizeFromScales(cr))
            m_bTrueScale = false;
        m_nImageCols = cr[0];
        m_nImageRows = cr[1];
    }
    RenderProfileImage();
    // Pixels to logical units: 800 columns on a screen of 1920 pixels and 5080 units are 2116
    // units.
    const int w = int(int64_t(m_nHorzSizeLm) * m_nImageCols / std::max(m_nHorzRes, 1));
    const int h = int(int64_t(m_nImageRows) * m_nVertSizeLm / std::max(m_nVertRes, 1));
    const ViewMapping m = ScreenMapping();
    const QFontMetrics fm(m_font);
    // Text sizes are converted to logical units too, as the margins below are built from them.
    m_nTextWidth5 = int(fm.horizontalAdvance(QStringLiteral("88888")) / m.kx);
    m_nTextHeight = int(fm.height() / m.ky);
    const int tw = m_nTextWidth5, th = m_nTextHeight;
    m_rcImage.left = tw + 10;
    // Y is negative going down the page. Two text heights are left free above the image for the
    // distance labels and units, and the left margin holds five digits of the depth scale.
    m_rcImage.top = -2 * th;
    m_rcImage.right = m_rcImage.left + w;
    m_rcImage.bottom = m_rcImage.top - h;
    m_nTotalW = w + 2 * m_rcImage.left + 20;
    m_nTotalH = h + 4 * th;
    if (m_bDrawLabelSheet) {
        // Right of the depth scale's labels, which stand beside the image's right edge.
        const int x = m_rcImage.left + w + tw + 20;
        m_rcLabelSheet = {x, -2, x + 800, m_rcImage.top - 1200};
        m_nTotalW += 800 + m_rcImage.left + tw + 20;
        m_nTotalH = std::max(m_nTotalH, std::abs(m_rcLabelSheet.bottom));
    }
    // Each marking strip below the image needs its own extra height, or scrolling could not reach
    // it.
    if (m_bMarkWater)
        m_nTotalH += 60;
    if (m_bMarkTrough)
        m_nTotalH += 60;
    updateGeometry();
    UpdateScrollBars();
    update();
    return false;
}

QSize CDelvora32ViewL::TotalPixels() const {
    const ViewMapping m = ScreenMapping();
    return {int(m_nTotalW * m.kx), int(m_nTotalH * m.ky)};
}

QSize CDelvora32ViewL::sizeHint() const { return TotalPixels(); }

// Not a plain getter: if the trace positions span nothing, it switches m_bTruePosition off and
// falls back to the even step. Callers should read the flag after the call.
CDelvora32ViewL::Extent CDelvora32ViewL::GetProfileExtent() {
    CLayersProf& L = m_pDoc->m_layers;
    Extent e{0, 0};
    const int traces = L.GetTraceCount();
    if (m_nProfileKind == 1 && m_bTruePosition) {
        const int span = L.m_profile.NormalizePositions(true);
        if (span != 0)
            e.lengthCm = span / 10;
        else
            m_bTruePosition = false;
    }
    if (!(m_nProfileKind == 1 && m_bTruePosition) && m_nVisibleCount != 0) {
        const int step = m_nProfileKind == 1 ? L.m_profile.m_header.nStepX : L.m_gprProf.m_header.Ddx;
        // Length between the first and the last trace: 101 traces at a step of 50 mm give 50 * 100
        // / 10 = 500 cm.
        e.lengthCm = int(int64_t(step) * std::max(traces - 1, 0) / 10);
    }
    e.maxDepth = m_nSamples != 0 ? L.m_nMaxDepth : 0;
    return e;
}

int CDelvora32ViewL::CollectMarkRows(std::vector<MarkRow>& rows, int max, QStringList* texts) {
    // Both lists are cleared even when nothing is collected. Each row added gets one text, so the
    // two stay index for index, and max bounds them together.
    rows.clear();
    if (texts)
        texts->clear();
    CLayersProf& L = m_pDoc->m_layers;
    if (m_nProfileKind != 1)
        return 0;
    CF4Profile& p = L.m_profile;
    for (int i = 0; i < int(p.m_pTraceHeaders.size()) && int(rows.size()) < max; ++i) {
        const F4TraceHeader& th = p.m_pTraceHeaders[size_t(i)];
        if (th.nMarkId == 0)
            continue;
        MarkRow r;
        r.nPosition = m_bTruePosition ? th.nPosition : i * p.m_header.nStepX;
        r.nDepth = L.SampleToDepth(i, th.nMarkValue);
        r.nTrace = i;
        rows.push_back(r);
        if (!texts)
            continue;
        // Id 0 is no mark, 1 is a plain mark, and from 2 on the id points into m_pMarks: id 2 is
        // record 0. An id past the table is treated like a plain mark.
        if (th.nMarkId >= 2 && th.nMarkId < p.m_pMarks.size() + 2) {
            const char* t = p.m_pMarks[th.nMarkId - 2].szText;
            texts->append(QString::fromStdString(FromAnsiField(t, sizeof p.m_pMarks[0].szText)));
            continue;
        }
        // A mark without a record is named after the layer its depth falls in. With boundaries at
        // 0, 500 and 900 a mark at 600 stops at index 2 and takes boundary 1. A deeper boundary of
        // zero thickness does not end the search.
        QString name;
        if (i < L.m_nRows) {
            const LayerRow& row = L.m_pRows[size_t(i)];
            int d = 0;
            for (int j = 1; j < row.nCount; ++j)
                if (row.b[j].nDepth > r.nDepth) {
                    d = j - 1;
                    if (row.b[j].nThickness != 0)
                        break;
                }
            const int id = row.b[d].nId;
            if (id >= 0 && id <= L.m_nLastNameId)
                name = QString::fromStdString(L.m_pNames[size_t(id)].name);
        }
        texts->append(name);
    }
    return int(rows.size());
}

// ---- geometry ----

double CDelvora32ViewL::LayerX(int k) const {
    // Without true positions each visible trace has an equal share of the width and sits at the
    // right end of it. With 100 traces on 2000 units, trace 0 is at 20 and trace 99 on the right
    // edge.
    const double W = m_rcImage.right - m_rcImage.left;
    if (m_bTruePosition && m_nProfileKind == 1) {
        const CF4Profile& p = m_pDoc->m_layers.m_profile;
        // The cast is needed because GetProfileExtent may clear m_bTruePosition. Positions are in
        // millimetres, so the centimetres are multiplied by 10.
        const double E = std::max(1, const_cast<CDelvora32ViewL*>(this)->GetProfileExtent().lengthCm) * 10.0;
        if (k >= 0 && k < int(p.m_pTraceHeaders.size()))
            return m_rcImage.left + W * p.m_pTraceHeaders[size_t(k)].nPosition / E;
    }
    return m_rcImage.left + (k - m_nVisibleFirst + 1) * W / std::max(1, m_nVisibleCount);
}

double CDelvora32ViewL::DepthY(double d) const {
    const CLayersProf& L = m_pDoc->m_layers;
    // The divisor is at least 1, so an empty depth range does not divide by zero.
    const double S = std::max(1, L.m_nMaxDepth - L.m_nMinDepth);
    // The smallest depth is at the top edge. For 0 to 5000 on 1000 units with the top at -60,
    // depth 2500 lies at -60 - 500 = -560.
    return m_rcImage.top - (d - L.m_nMinDepth) * (m_rcImage.top - m_rcImage.bottom) / S;
}

// Takes a window point to trace, position in centimetres, sample and depth; each output may be
// null. A point outside the image is clamped to the nearest trace and depth. It also sets
// m_nHotTrace and m_nHotBoundary, which later commands rely on.
bool CDelvora32ViewL::PointToProfile(QPointF pt, int* trace, int* position, int* sample, int* depth) {
    const int hs = m_nHorzSizeLm ? m_nHorzSizeLm : 640, vs = m_nVertSizeLm ? m_nVertSizeLm : 480;
    const double x = pt.x() * hs / std::max(m_nHorzRes, 1) + m_ptScroll.x() - m_rcImage.left;
    // Here y counts downward from the top of the image. Both m_rcImage.top and the vertical scroll
    // are 0 or negative, hence the opposite signs from the x line.
    const double y = pt.y() * vs / std::max(m_nVertRes, 1) - m_ptScroll.y() + m_rcImage.top;
    CLayersProf& L = m_pDoc->m_layers;
    m_pDoc->RefreshCounts();
    m_nTraces = m_pDoc->m_nTraces;
    m_nSamples = m_pDoc->m_nSamples;
    const int H = std::max(1, m_rcImage.top - m_rcImage.bottom);
    const int W = std::max(1, m_rcImage.right - m_rcImage.left);
    int t = 0, d = 0, pos = 0;
    if (m_nProfileKind == 0) {
        d = std::clamp(int(y * m_nDepthSpan / H), 0, std::max(m_nDepthSpan - 1, 0));
        t = std::clamp(int(x * m_nVisibleCount / W) + m_nVisibleFirst + 1, 0, std::max(m_nTraces - 1, 0));
        pos = (t * L.m_gprProf.m_header.Ddx) / 10;
    } else {
        d = std::clamp(L.m_nMinDepth + int(y * m_nDepthSpan / H), L.m_nMinDepth, std::max(L.m_nMinDepth, L.m_nMaxDepth - 1));
        const F4ProfileHeader& h = L.m_profile.m_header;
        if (m_bTruePosition && !m_img.columnTraces.empty()) {
            const int E = std::max(GetProfileExtent().lengthCm, 1);
            pos = std::clamp(int(x * E / W) + 1, 0, E - 1) - 1 + int(h.llStartCoordinate / 10);
            // Element 0 of columnTraces is the number of columns and the traces follow from index
            // 1, so c is clamped to 1 through cols.
            const int cols = m_img.columnTraces[0];
            const int c = std::clamp(int(x * cols / W) + 1, 1, cols);
            t = std::clamp(m_img.columnTraces[size_t(c)], 0, std::max(m_nTraces - 1, 0));
        } else {
            t = std::clamp(int(x * m_nVisibleCount / W) + m_nVisibleFirst, 0, std::max(m_nTraces - 1, 0));
            pos = int(int64_t(t) * h.nStepX / 10 + h.llStartCoordinate / 10);
        }
    }
    m_nHotTrace = t;
    if (trace)
        *trace = t;
    if (position)
        *position = pos;
    if (depth)
        *depth = d;
    if (sample)
        *sample = L.DepthToSample(t, d);
    // Stays -1 when the trace has no row or the point lies above the first boundary.
    m_nHotBoundary = -1;
    if (t >= 0 && t < L.m_nRows) {
        const LayerRow& r = L.m_pRows[size_t(t)];
        int i = 0;
        // Stops at the first boundary of nonzero thickness deeper than d and takes the one before
        // it: with 0, 500 and 900 a depth of 600 gives index 1. The result is at most nCount - 2,
        // so the last boundary is not picked.
        while (!(i >= r.nCount - 1 || (d < r.b[i].nDepth && r.b[i].nThickness != 0)))
            ++i;
        m_nHotBoundary = i - 1;
    }
    return true;
}

void CDelvora32ViewL::ScrollBy(int dx, int dy) {
    // As a scroll view does: the page's last part stays in the window.
    const ViewMapping m = ScreenMapping();
    // The limit is the page less the window, both in logical units. The vertical position runs
    // from -maxY to 0, because y points up.
    const int maxX = std::max(0, m_nTotalW - int(width() / m.kx));
    const int maxY = std::max(0, m_nTotalH - int(height() / m.ky));
    m_ptScroll.setX(std::clamp(m_ptScroll.x() + dx, 0, maxX));
    m_ptScroll.setY(std::clamp(m_ptScroll.y() + dy, -maxY, 0));
    UpdateScrollBars();
    update();
}

void CDelvora32ViewL::UpdateScrollBars() {
    // The bars are made at the first call and belong to the widget, which deletes them as its
    // children.
    if (!m_pHBar) {
        m_pHBar = new QScrollBar(Qt::Horizontal, this);
        m_pVBar = new QScrollBar(Qt::Vertical, this);
        // The bars move the page in pixels; the scroll position is kept in logical units.
        connect(m_pHBar, &QScrollBar::valueChanged, this, [this](int v) {
            m_ptScroll.setX(int(v / ScreenMapping().kx));
            update();
        });
        connect(m_pVBar, &QScrollBar::valueChanged, this, [this](int v) {
            m_ptScroll.setY(-int(v / ScreenMapping().ky));
            update();
        });
    }
    const ViewMapping m = ScreenMapping();
    const QSize total = TotalPixels();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    m_pHBar->setGeometry(0, height() - bar, width() - bar, bar);
    m_pVBar->setGeometry(width() - bar, 0, bar, height() - bar);
    // Without the blockers setRange and setValue would fire valueChanged, and the handlers would
    // overwrite m_ptScroll with a value rounded to whole pixels.
    const QSignalBlocker bh(m_pHBar), bv(m_pVBar);
    // The extra bar width lets the page be scrolled clear of the strip the other bar covers. A
    // range of 0 hides the bar below.
    const int hmax = total.width() > width() ? total.width() - width() + bar : 0;
    const int vmax = total.height() > height() ? total.height() - height() + bar : 0;
    m_pHBar->setRange(0, hmax);
    m_pVBar->setRange(0, vmax);
    m_pHBar->setPageStep(std::max(1, width()));
    m_pVBar->setPageStep(std::max(1, height()));
    m_pHBar->setValue(int(m_ptScroll.x() * m.kx));
    m_pVBar->setValue(int(-m_ptScroll.y() * m.ky));
    m_pHBar->setVisible(m_pHBar->maximum() > 0);
    m_pVBar->setVisible(m_pVBar->maximum() > 0);
}

void CDelvora32ViewL::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    UpdateScrollBars();
}

int CDelvora32ViewL::CountLayerIds() {
    CLayersProf& L = m_pDoc->m_layers;
    // bUsed is rebuilt from the rows on each call. It holds the colour word plus 1, so that 0
    // means unused even for a layer of colour 0; DrawPrintLegend takes the 1 off again.
    for (LayerName& n : L.m_pNames)
        n.bUsed = 0;
    for (const LayerRow& r : L.m_pRows)
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId >= 0 && r.b[k].nId <= L.m_nLastNameId)
                L.m_pNames[size_t(r.b[k].nId)].bUsed = int32_t(r.b[k].crColor + 1);
    return int(std::count_if(L.m_pNames.begin(), L.m_pNames.end(), [](const LayerName& n) { return n.bUsed != 0; }));
}

void CDelvora32ViewL::SelectLayerInRect(int trace, int index, int t1, int d1, int t2, int d2) {
    CLayersProf& L = m_pDoc->m_layers;
    if (trace < 0 || trace >= L.m_nRows || index < 0 || index >= L.m_pRows[size_t(trace)].nCount)
        return;
    const int id = L.m_pRows[size_t(trace)].b[index].nId;
    // The corners may come in any order, as a drag can go up or to the left. The trace range is
    // cut to existing rows and the depth bounds are inclusive.
    const int ta = std::max(std::min(t1, t2), 0), tb = std::min(std::max(t1, t2), L.m_nRows - 1);
    const int da = std::min(d1, d2), db = std::max(d1, d2);
    for (int t = ta; t <= tb; ++t) {
        LayerRow& r = L.m_pRows[size_t(t)];
        // Only sets the selection, so several rectangles add up.
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId == id && r.b[k].nDepth >= da && r.b[k].nDepth <= db)
                r.b[k].bSelected = 1;
    }
    update();
}

bool CDelvora32ViewL::ToggleLayerSelection(int trace, int index, int id) {
    CLayersProf& L = m_pDoc->m_layers;
    if (trace < 0 || trace >= L.m_nRows || index < 0 || index >= L.m_pRows[size_t(trace)].nCount)
        return false;
    // The clicked boundary decides the new state for the whole run: if it was selected, the run is
    // cleared.
    const int state = L.m_pRows[size_t(trace)].b[index].bSelected ? 0 : 1;
    bool changed = false;
    // Returns whether the trace has the layer at all, which is what ends the walks below. A layer
    // broken by a gap is therefore toggled only on the side that was clicked.
    const auto mark = [&](int t) {
        LayerRow& r = L.m_pRows[size_t(t)];
        bool has = false;
        for (int k = 0; k + 1 < r.nCount; ++k)
            if (r.b[k].nId == id) {
                changed |= r.b[k].bSelected != state;
                r.b[k].bSelected = state;
                has = true;
            }
        return has;
    };
    for (int t = trace; t >= 0 && mark(t); --t) {
    }
    for (int t = trace + 1; t < L.m_nRows && mark(t); ++t) {
    }
    update();
    return changed;
}

void CDelvora32ViewL::AfterEdit() {
    // The depth range has to be current before the size and the image, as both are built from it.
    m_pDoc->m_layers.UpdateDepthRange();
    if (m_bTrueScale)
        SetImageSize();
    RenderProfileImage();
    m_pDoc->SetModifiedFlag(true);
    m_pDoc->UpdateAllViews();
}

void CDelvora32ViewL::ConnectThroughPoint(int trace, int depth) {
    CLayersProf& L = m_pDoc->m_layers;
    if (m_nFixed != 2)
        return;
    // Gives null for a fixed point that no longer fits its row, which can happen after edits. The
    // last boundary of a row is refused as well.
    const auto at = [&](const Fixed& f) -> const LayerBoundary* {
        if (f.trace < 0 || f.trace >= L.m_nRows || f.index + 1 >= L.m_pRows[size_t(f.trace)].nCount || f.index < 0)
            return nullptr;
        return &L.m_pRows[size_t(f.trace)].b[f.index];
    };
    const LayerBoundary* a = at(m_fixed[0]);
    const LayerBoundary* b = at(m_fixed[1]);
    if (!a || !b || a->nId != b->nId)
        return;
    m_pDoc->SaveUndo(ids::kUndoBend);
    int id = a->nId;
    // The depths are copied out first: the calls below change the rows that a and b point into.
    const int t0 = m_fixed[0].trace, d0 = a->nDepth, t1 = m_fixed[1].trace, d1 = b->nDepth;
    // Two straight pieces, from the first fixed point to the dragged point and on to the second,
    // both with the layer's own id.
    L.SetBoundaryLine(t0, d0, trace, depth, &id);
    L.SetBoundaryLine(trace, depth, t1, d1, &id);
    AfterEdit();
}

// ---- drawing ----

void CDelvora32ViewL::FillPatternPolygon(QPainter& p, const QPolygonF& poly, uint32_t word, int enlarge) {
    // The top byte of the word is the hatch number, 1 to 19; 0 means no hatch, and the low 24 bits
    // are its ink.
    const int n = int(word >> 24);
    if (n <= 0 || n > 19)
        return;
    const uint32_t c = word & 0xFFFFFF;
    QBrush brush(PatternImage(n, c ? FromColorRef(c) : QColor(Qt::black), std::max(enlarge, 1)));
    p.save();
    p.setPen(Qt::NoPen);
    // The hatch is anchored to the page and not to the polygon, so it runs on without a seam
    // across the narrow polygons of neighbouring traces.
    p.setBrushOrigin(0, 0);
    p.setBrush(brush);
    p.drawPolygon(poly);
    p.restore();
}

bool CDelvora32ViewL::DrawLayers(QPainter& p, const ViewMapping& m, bool printing) {
    CLayersProf& L = m_pDoc->m_layers;
    // Refuses when the layer set has too few rows for the visible traces, as the loops index rows
    // by trace.
    if (m_nVisibleCount <= 0 || m_nTraces <= 0 || L.m_nRows < m_nVisibleEnd - 1)
        return false;
    p.save();
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const int first = std::max(m_nVisibleFirst, 0);
    const int end = std::min(m_nVisibleEnd, L.m_nRows);
    // A selected boundary is five times as thick. On paper the widths are tripled, or doubled for
    // the stub at the first trace.
    const auto pen = [&](const LayerBoundary& b, bool firstTrace) {
        double w = b.bSelected ? 5 : 1;
        if (printing)
            w *= firstTrace ? 2 : 3;
        // The width is in device pixels on screen, in page units when printing.
        return QPen(FromColorRef(b.crColor & 0xFFFFFF), printing ? w * m.kx : w);
    };
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::white);
    const auto label = [&](const LayerBoundary& b, double x) {
        // Ids 0 and 1 get no number.
        if (!m_bLayerNumbers || b.nId <= 1)
            return;
        p.setPen(Qt::black);
        Text(p, m, x - 1, DepthY(b.nDepth) + m_nTextHeight / 2.0, QString::number(b.nId), true);
    };
    // The loop further down joins each trace to the one before it, which the first visible trace
    // lacks, so its boundaries are drawn as short level lines from the left edge.
    if (first < end) {
        const LayerRow& r = L.m_pRows[size_t(first)];
        const double x = LayerX(first);
        for (int k = 0; k < r.nCount; ++k) {
            p.setPen(pen(r.b[k], true));
            Line(p, m, m_rcImage.left, DepthY(r.b[k].nDepth), x, DepthY(r.b[k].nDepth));
            label(r.b[k], x);
        }
    }
    p.setBackgroundMode(Qt::TransparentMode);
    for (int t = first + 1; t < end; ++t) {
        const LayerRow& r = L.m_pRows[size_t(t)];
        const LayerRow& q = L.m_pRows[size_t(t) - 1];
        const double x0 = LayerX(t - 1), x1 = LayerX(t);
        for (int k = 0; k < r.nCount; ++k) {
            const LayerBoundary& b = r.b[k];
            const LayerBoundary* pb = nullptr;
            // The partner is searched by id and not by index, because layers that begin or end
            // shift the indices between traces.
            for (int j = 0; j < q.nCount; ++j)
                if (q.b[j].nId == b.nId) {
                    pb = &q.b[j];
                    break;
                }
            // The layer begins at this trace: there is nothing to join it to, so only its number
            // is drawn.
            if (!pb) {
                p.setBackgroundMode(Qt::OpaqueMode);
                label(b, x1);
                p.setBackgroundMode(Qt::TransparentMode);
                continue;
            }
            // The right end reaches one device pixel further, which closes the gap to the next
            // segment.
            const QPointF P1(x0, DepthY(pb->nDepth)), P2(x1 + 1 / m.kx, DepthY(b.nDepth));
            // With many traces to a pixel most segments shrink to a point; leaving them out saves
            // drawing time.
            if (m.ToDevice(P1.x(), P1.y()).toPoint() == m.ToDevice(P2.x(), P2.y()).toPoint())
                continue;
            if (m_bFillLayers && b.nThickness > 0) {
                QPolygonF poly;
                poly << m.ToDevice(P1.x(), P1.y()) << m.ToDevice(P2.x(), P2.y())
                     << m.ToDevice(x1, DepthY(b.nDepth + b.nThickness))
                     << m.ToDevice(x0, DepthY(pb->nDepth + pb->nThickness));
                // With the profile hidden the layer is filled solid in its colour. The mask keeps
                // only the hatch number, and a colour of 0 makes the ink black; no boundary line
                // is drawn here.
                if (!m_bShowProfile) {
                    p.setPen(Qt::NoPen);
                    p.setBrush(FromColorRef(b.crColor & 0xFFFFFF));
                    p.drawPolygon(poly);
                    FillPatternPolygon(p, poly, b.crColor & 0xFF000000, printing ? 8 : 1);
                    continue;
                }
                // Over a visible profile only the hatch is drawn, in the layer's own colour, so
                // the profile shows through.
                FillPatternPolygon(p, poly, b.crColor, printing ? 8 : 1);
            }
            p.setPen(pen(b, false));
            Line(p, m, P1.x(), P1.y(), P2.x(), P2.y());
        }
    }
    p.restore();
    return true;
}

bool CDelvora32ViewL::DrawMarks(QPainter& p, const ViewMapping& m, bool printing) {
    if (m_nVisibleCount <= 0 || m_rcImage.right <= m_rcImage.left)
        return false;
    CLayersProf& L = m_pDoc->m_layers;
    const double W = m_rcImage.right - m_rcImage.left;
    const int top = m_rcImage.top, bottom = m_rcImage.bottom;
    p.save();
    // Kind 0 keeps its marks as 30 trace numbers in the header and labels each with its index
    // there.
    if (m_nProfileKind == 0) {
        p.setPen(QPen(Qt::black, printing ? 5 * m.kx : 1));
        const GprProfHeader& h = L.m_gprProf.m_header;
        for (int i = 0; i < 30; ++i) {
            const int d = h.Marks[i] - m_nVisibleFirst;
            if (d > 0 && d < m_nVisibleEnd) {
                const double x = m_rcImage.left + d * W / m_nVisibleCount;
                Line(p, m, x, top + 5, x, bottom - 5);
                Text(p, m, x, (top + 5) / 2.0, QString::number(i));
            }
        }
        p.restore();
        return true;
    }
    CF4Profile& pr = L.m_profile;
    int counter = 0;
    const int end = std::min<int>(m_nVisibleEnd, int(pr.m_pTraceHeaders.size()));
    for (int t = std::max(m_nVisibleFirst, 0); t < end; ++t) {
        const F4TraceHeader& th = pr.m_pTraceHeaders[size_t(t)];
        if (th.nMarkId == 0)
            continue;
        QColor line, text;
        QString lab;
        // A mark shows its record's text and colour only if that colour is not 0; otherwise it is
        // numbered like a plain one.
        if (th.nMarkId >= 2 && th.nMarkId < pr.m_pMarks.size() + 2 && pr.m_pMarks[th.nMarkId - 2].dwValue != 0) {
            const F4MarkRecord& r = pr.m_pMarks[th.nMarkId - 2];
            line = text = FromColorRef(r.dwValue);
            lab = QString::fromStdString(FromAnsiField(r.szText, sizeof r.szText));
        } else {
            // Only marks without a coloured record are counted, starting from the first visible
            // trace: with a base of 10 the first one reads 11.
            ++counter;
            text = FromColorRef(0x009600);
            line = printing ? QColor(Qt::black) : QColor(Qt::red);
            lab = QString::number(counter + pr.m_header.nMarkNumberBase);
        }
        double x;
        if (m_bTruePosition)
            x = m_rcImage.left + W * th.nPosition / (10.0 * std::max(GetProfileExtent().lengthCm, 1));
        else
            x = m_rcImage.left + (t - m_nVisibleFirst) * W / std::min(m_nTraces, std::max(m_nVisibleCount, 1));
        p.setPen(QPen(line, printing ? 5 * m.kx : 1));
        Line(p, m, x, top + 5, x, bottom - 5);
        // The mark value is a sample number; 0 and 0xFFFF stand for no depth, so only the vertical
        // line is drawn then.
        if (th.nMarkValue != 0 && th.nMarkValue != 0xFFFF) {
            p.setBrush(Qt::red);
            const QPointF c = m.ToDevice(x, DepthY(L.SampleToDepth(t, th.nMarkValue)));
            p.drawEllipse(c, 10 * m.kx, 10 * m.ky);
            p.setBrush(Qt::NoBrush);
        }
        p.setPen(text);
        Text(p, m, x, (top + 5) / 2.0 + m_nTextHeight, lab);
    }
    p.restore();
    return true;
}

// An x of 0 asks for the main scale: at the right edge, with matching ticks and labels at the left
// and the optional grid. Any other x draws a plain extra scale there.
bool CDelvora32ViewL::DrawDepthScale(QPainter& p, const ViewMapping& m, double x) {
    CLayersProf& L = m_pDoc->m_layers;
    const int D = L.m_nMaxDepth - L.m_nMinDepth;
    const int H = m_rcImage.top - m_rcImage.bottom;
    if (D <= 0 || H <= 0)
        return false;
    int d = D / 25;
    CProfileViewCore::RoundTickStep(&d, D);
    d = std::max(d, 1);
    // Keeps labels at least about 50 units apart: for a depth of 5000 on 400 units a step of 200
    // would put them 16 apart, so it becomes 5000 / (400 / 50) = 625.
    if (H / (double(D) / d) < 50 && H >= 50)
        d = std::max(1, D / (H / 50));
    // The user's step is in centimetres, ten depth units each. It is dropped for good when fewer
    // than two steps fit the depth range.
    if (D < 20 * m_nVertStep)
        m_nVertStep = 0;
    if (m_nVertStep != 0)
        d = 10 * m_nVertStep;
    const double G = double(d) * H / D;
    const bool atRight = x == 0;
    if (atRight)
        x = m_rcImage.right;
    p.save();
    p.setPen(Qt::black);
    p.setBackgroundMode(atRight ? Qt::TransparentMode : Qt::OpaqueMode);
    p.setBackground(Qt::white);
    Line(p, m, x, m_rcImage.top, x, m_rcImage.bottom);
    if (atRight)
        Line(p, m, m_rcImage.left - 1, m_rcImage.top, m_rcImage.left - 1, m_rcImage.bottom);
    const bool metres = d > 999;
    const int div = metres ? 1000 : 1;
    Text(p, m, x + 10, m_rcImage.bottom, LoadQString(metres ? 51634 : 51651));
    // Puts a tick exactly on m_nDepthOrigin, which is labelled 0. The second modulo is for a
    // negative remainder: origin 0, minimum 200 and step 500 give -200, then 300, so the first
    // tick is at depth 500.
    const int h0 = ((m_nDepthOrigin - L.m_nMinDepth) % d + d) % d;
    for (int t = h0; t < D; t += d) {
        const double y = m_rcImage.top - t * G / d;
        const QString lab = QString::number((L.m_nMinDepth + t - m_nDepthOrigin) / div);
        Text(p, m, x + 10, y, lab);
        Line(p, m, x, y, x + 20, y);
        // Four minor ticks divide each step into fifths; the check stops them at the lower edge of
        // the image.
        for (int k = 1; k < 5; ++k) {
            const double yy = y - k * 0.2 * G;
            if (yy < m_rcImage.bottom)
                break;
            Line(p, m, x, yy, x + 10, yy);
            if (atRight)
                Line(p, m, m_rcImage.left, yy, m_rcImage.left - 10, yy);
        }
        if (atRight) {
            Text(p, m, m_rcImage.left - 22, y, lab, true);
            Line(p, m, m_rcImage.left, y, m_rcImage.left - 20, y);
            if (m_bGridLines)
                Line(p, m, m_rcImage.left, y, m_rcImage.right, y);
        }
    }
    p.restore();
    return true;
}

bool CDelvora32ViewL::DrawDistanceScale(QPainter& p, const ViewMapping& m) {
    CLayersProf& L = m_pDoc->m_layers;
    const double W = m_rcImage.right - m_rcImage.left;
    const int V = std::max(m_nVisibleCount, 0);
    // u is the visible length and start the coordinate at the left edge, both in centimetres.
    double u = 0, start = 0;
    if (m_nProfileKind == 0) {
        u = std::min(m_nTraces, V) * double(L.m_gprProf.m_header.Ddx) / 10;
        start = (double(L.m_gprProf.m_header.Ddx) * m_nVisibleFirst) / 10;
    } else if (m_bTruePosition) {
        u = GetProfileExtent().lengthCm;
        start = double(L.m_profile.m_header.llStartCoordinate) / 10;
    } else {
        const F4ProfileHeader& h = L.m_profile.m_header;
        u = std::min(m_nTraces, V) * double(h.nStepX) / 10;
        start = (double(h.llStartCoordinate) + double(h.nStepX) * m_nVisibleFirst) / 10;
    }
    if (u <= 0 || W <= 0 || V == 0)
        return false;
    const QFontMetrics fm(p.font());
    const double tw = fm.horizontalAdvance(QStringLiteral("8888888")) / m.kx;
    // Starts from the length of 50 traces and keeps its width between one and three labels. For
    // 5000 cm, 1000 traces and 2000 units it is 250 cm or 100 units; if a label takes 150, the
    // step becomes 150 * 5000 / 2000 = 375 cm before rounding.
    double w = u * 50 / V;
    const double A0 = w * W / u;
    if (A0 < tw)
        w = tw * u / W;
    else if (A0 > 3 * tw)
        w = 3 * tw * u / W;
    int wi = std::max(1, int(w));
    CProfileViewCore::RoundTickStep(&wi, int(std::max(u, 1.0)));
    wi = std::max(wi, 1);
    // A step set by the user must fit at least twice, otherwise it is reset and the computed one
    // is used.
    if (2 * m_nHorStep > u)
        m_nHorStep = 0;
    if (m_nHorStep != 0)
        wi = m_nHorStep;
    const double G = wi * W / u;
    const int ticks = int(u / wi) + 1;
    QString units = LoadQString(51633);
    double value = wi, origin = start;
    // From a step of 100 cm on, the labels change to metres: step and start are both divided by
    // 100.
    if (wi > 99) {
        value = wi / 100.0;
        origin = start / 100.0;
        units = LoadQString(51634);
    }
    p.save();
    p.setPen(Qt::black);
    p.setBackgroundMode(Qt::TransparentMode);
    Text(p, m, m_rcImage.left + W, 0, units);
    const int top = m_rcImage.top, bottom = m_rcImage.bottom;
    for (int k = 0; k <= ticks; ++k) {
        const double x = m_rcImage.left + k * G;
        // The half unit keeps a last tick that rounding has pushed just past the right edge.
        if (x > m_rcImage.right + 0.5)
            break;
        const QString lab = QString::number(k * value + origin, 'g', 6);
        Text(p, m, x, bottom - 5, lab);
        Text(p, m, x, -5, lab);
        Line(p, m, x, bottom, x, bottom - 20);
        Line(p, m, x, top, x, top + 20);
        for (int j = 1; j < 5; ++j) {
            const double xx = x + j * 0.2 * G;
            if (xx > m_rcImage.right)
                break;
            Line(p, m, xx, bottom, xx, bottom - 10);
            Line(p, m, xx, top, xx, top + 10);
        }
        // Every fifth label gets an extra depth scale. Label 0 is left out, as it stands on the
        // image's left edge.
        if (m_bExtraScales && k > 0 && k % 5 == 0)
            DrawDepthScale(p, m, x);
    }
    Line(p, m, m_rcImage.left, top - 1, m_rcImage.left + W, top - 1);
    if (m_bTrueScale) {
        p.setFont(m_fontSmall);
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(Qt::white);
        const QString cap = m_nVertScale == m_nHorScale
                                ? QString::fromStdString(StrFormat(LoadString(ids::kScale1).c_str(), m_nVertScale))
                                : QString::fromStdString(StrFormat(LoadString(ids::kScale2).c_str(), m_nVertScale, m_nHorScale));
        Text(p, m, 20, bottom - 40, cap);
    }
    p.restore();
    return true;
}

bool CDelvora32ViewL::DrawEditPoints(QPainter& p, const ViewMapping& m) {
    CLayersProf& L = m_pDoc->m_layers;
    if (L.m_pEditPoints.empty() || m_nVisibleCount == 0)
        return false;
    const double W = m_rcImage.right - m_rcImage.left;
    p.save();
    p.setPen(QPen(Qt::red, 3));
    for (const LayerEditPoint& e : L.m_pEditPoints) {
        // Points outside the visible traces are skipped, as their x would fall outside the image.
        if (e.nTrace < m_nVisibleFirst || e.nTrace >= m_nVisibleEnd)
            continue;
        double x;
        if (m_bTruePosition && m_nProfileKind == 1 && e.nTrace < int(L.m_profile.m_pTraceHeaders.size()))
            x = m_rcImage.left + 1 + W * L.m_profile.m_pTraceHeaders[size_t(e.nTrace)].nPosition /
                                         (10.0 * std::max(GetProfileExtent().lengthCm, 1));
        else
            x = m_rcImage.left + (e.nTrace - m_nVisibleFirst) * W / m_nVisibleCount;
        const double y = DepthY(e.nDepth);
        Line(p, m, x - 10, y, x + 10, y);
        Line(p, m, x, y - 10, x, y + 10);
    }
    p.restore();
    return true;
}

bool CDelvora32ViewL::DrawFixedPoints(QPainter& p, const ViewMapping& m) {
    if (m_nFixed == 0)
        return false;
    CLayersProf& L = m_pDoc->m_layers;
    p.save();
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::white);
    for (int i = 0; i < m_nFixed; ++i) {
        const Fixed& f = m_fixed[i];
        // A fixed point is a trace and an index, and the rows may have changed since it was set,
        // so both are checked before use.
        if (f.trace < 0 || f.trace >= L.m_nRows || f.index < 0 || f.index + 1 >= L.m_pRows[size_t(f.trace)].nCount)
            continue;
        const double x = LayerX(f.trace);
        const double y = DepthY(L.m_pRows[size_t(f.trace)].b[f.index].nDepth);
        p.setPen(FromColorRef(0xFF0000));
        Text(p, m, x - 10, y + 40, QString::number(i));
        p.setPen(QPen(Qt::red, 1));
        Line(p, m, x - 10, y - 10, x + 10, y + 10);
        Line(p, m, x + 10, y - 10, x - 10, y + 10);
    }
    p.restore();
    return true;
}

bool CDelvora32ViewL::DrawLabelSheet(QPainter& p, const ViewMapping& m) {
    if (m_nTraces < 2)
        return false;
    const LRect& r = m_rcLabelSheet;
    p.save();
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    const QPointF a = m.ToDevice(r.left, r.top), b = m.ToDevice(r.right, r.bottom);
    p.drawRect(QRectF(a, b).normalized());
    std::vector<MarkRow> rows;
    QStringList texts;
    const int n = CollectMarkRows(rows, 64, &texts);
    const int height = std::abs(r.top - r.bottom);
    // Rows are 40 units apart while they fit, then closer, but not under 12: for 50 marks on a
    // height of 1200 the pitch is 24.
    const double pitch = n > height / 40 ? std::max(12.0, double(height) / std::max(n, 1)) : 40.0;
    // Columns as wide as the widest heading.
    const QStringList head = LoadQString(ids::kMarksHeader).split('\t');
    double tab = 0;
    for (const QString& h : head)
        tab = std::max(tab, (QFontMetrics(p.font()).horizontalAdvance(h) + 8) / m.kx);
    const auto row = [&](double y, const QStringList& cells) {
        for (int i = 0; i < cells.size(); ++i)
            Text(p, m, r.left + 40 + i * tab, y, cells[i]);
    };
    row(r.top - 20, head);
    for (int k = 1; k <= n; ++k)
        row(r.top - pitch * k - 20, {QString::number(k), QString::number(rows[size_t(k) - 1].nPosition),
                                     QString::number(rows[size_t(k) - 1].nDepth), texts.value(k - 1)});
    p.restore();
    return true;
}

double CDelvora32ViewL::StripX(int t) {
    CLayersProf& L = m_pDoc->m_layers;
    const int64_t W = m_rcImage.right - m_rcImage.left;
    // The product is made in 64 bits, since position times width can pass the range of int on a
    // long profile.
    if (m_bTruePosition && t < int(L.m_profile.m_pTraceHeaders.size()))
        return m_rcImage.left + double(int64_t(L.m_profile.m_pTraceHeaders[size_t(t)].nPosition) * W /
                                       (10 * int64_t(std::max(GetProfileExtent().lengthCm, 1))));
    // Spread over the gaps between rows, so trace 0 is on the left edge and the last row on the
    // right one.
    return m_rcImage.left + double(int64_t(t) * W / std::max<int64_t>(L.m_nRows - 1, 1));
}

void CDelvora32ViewL::DrawMarkingStrips(QPainter& p, const ViewMapping& m) {
    CLayersProf& L = m_pDoc->m_layers;
    const auto band = [&](double y0, double y1, QColor c, const std::function<bool(int)>& on, int n) {
        // The whole band is painted in its background colour first, and the marked runs then go
        // over it in blue.
        p.fillRect(QRectF(m.ToDevice(m_rcImage.left, y0), m.ToDevice(m_rcImage.right, y1)).normalized(), c);
        for (int t = 0; t < n; ++t) {
            if (!on(t))
                continue;
            // Neighbouring marked traces are gathered into one rectangle, and t then jumps to the
            // end of the run.
            int e = t;
            while (e + 1 < n && on(e + 1))
                ++e;
            // The last trace counts as unmarked: a run reaching it ends before it.
            const int last = e == n - 1 ? e - 1 : e;
            if (last >= t)
                p.fillRect(QRectF(m.ToDevice(StripX(t), y0), m.ToDevice(StripX(last), y1)).normalized(), Qt::blue);
            t = e;
        }
    };
    p.save();
    p.setPen(Qt::black);
    if (m_bMarkWater) {
        Text(p, m, m_rcImage.left - 100, m_rcImage.bottom - 50, LoadQString(ids::kWater));
        band(m_rcImage.bottom - 50, m_rcImage.bottom - 100, FromColorRef(0x00C8C8),
             [&](int t) {
                 // A trace counts as water when one of its boundaries has the colour 0xFFFF00,
                 // which is cyan in this byte order.
                 const LayerRow& r = L.m_pRows[size_t(t)];
                 for (int k = 0; k < r.nCount; ++k)
                     if ((r.b[k].crColor & 0xFFFFFF) == 0xFFFF00)
                         return true;
                 return false;
             },
             L.m_nRows);
    }
    if (m_bMarkTrough && m_nTroughTraces != 0) {
        // The second strip moves below the water strip when that one is shown.
        const double T = m_bMarkWater ? m_rcImage.bottom - 100 : m_rcImage.bottom - 50;
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(Qt::white);
        Text(p, m, m_rcImage.left - 100, T, LoadQString(ids::kTrough));
        band(T, T - 50, FromColorRef(0x00FF00),
             [&](int t) {
                 // Both sides must exceed 300 for the trace to be marked. OnTrough stores 0 where
                 // a depth is missing, so such traces stay unmarked.
                 return t < m_nTroughLength && m_pTroughLeft[size_t(t)] > 300 && m_pTroughRight[size_t(t)] > 300;
             },
             std::min(L.m_nRows, m_nTroughLength));
    }
    p.restore();
}

void CDelvora32ViewL::DrawContents(QPainter& p, const ViewMapping& m, bool printing) {
    CLayersProf& L = m_pDoc->m_layers;
    if (m_nTraces == 0 || m_nSamples == 0)
        return;
    p.save();
    p.setFont(m_font);
    if (m_bShowProfile && !m_image.isNull()) {
        // On screen the image was rendered pixel for pixel and is drawn unscaled, while on paper
        // it is stretched to the rectangle. It goes first so that everything else lies on top.
        const QRectF target(m.ToDevice(m_rcImage.left, m_rcImage.top), m.ToDevice(m_rcImage.right, m_rcImage.bottom));
        if (printing) {
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(target, m_image);
        } else {
            p.drawImage(target.topLeft(), m_image);
        }
    }
    m_nDepthSpan = std::max(1, L.m_nMaxDepth - L.m_nMinDepth);
    DrawLayers(p, m, printing);
    // A middle click sets these two and so places one more depth scale at its trace.
    if (m_nExtraTrace > 0 && m_nExtraSample > 0)
        DrawDepthScale(p, m, LayerX(m_nExtraTrace));
    DrawDepthScale(p, m, 0);
    DrawDistanceScale(p, m);
    if (m_bShowMarks)
        DrawMarks(p, m, printing);
    DrawEditPoints(p, m);
    DrawFixedPoints(p, m);
    DrawSightCross(p, m);
    if (m_bDrawLabelSheet)
        DrawLabelSheet(p, m);
    if (m_bMarkWater || m_bMarkTrough)
        DrawMarkingStrips(p, m);
    p.restore();
}

void CDelvora32ViewL::paintEvent(QPaintEvent*) {
    if (!GetDocument())
        return;
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    DrawContents(p, ScreenMapping(), false);
    if (m_bRubber) {
        // The rubber band uses window pixels straight from the mouse, so it needs no mapping.
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.drawRect(QRectF(m_ptDown, m_ptLast).normalized());
    }
    // The preview shows the two straight pieces that ConnectThroughPoint will draw when the button
    // is released.
    if (m_bConnectDrag && m_bRubberLine && m_nFixed == 2) {
        const ViewMapping m = ScreenMapping();
        CLayersProf& L = m_pDoc->m_layers;
        const auto pt = [&](const Fixed& f) {
            const int d = f.trace >= 0 && f.trace < L.m_nRows ? L.m_pRows[size_t(f.trace)].b[f.index].nDepth : 0;
            return m.ToDevice(LayerX(f.trace), DepthY(d));
        };
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(pt(m_fixed[0]), m_ptLast);
        p.drawLine(m_ptLast, pt(m_fixed[1]));
    }
}

// ---- printing ----

void CDelvora32ViewL::DrawPrintHeader(QPainter& p, const QRectF& area, int page, int pages) {
    CLayersProf& L = m_pDoc->m_layers;
    const F4ProfileHeader& h = L.m_profile.m_header;
    const double line = QFontMetrics(p.font()).height();
    const QString now = QDateTime::currentDateTime().toString("HH:mm dd, MMMM, yyyy");
    const QString title = QString::fromStdString(StrFormat(LoadString(ids::kPrintTitle).c_str(), now.toStdString().c_str()));
    p.setPen(Qt::black);
    p.drawText(QPointF(area.left(), area.top() + line), title);
    p.drawText(QPointF(area.left(), area.top() + 2 * line),
               QString::fromStdString(StrFormat(LoadString(ids::kPrintDocPath).c_str(), m_pDoc->GetTitle().c_str(),
                                                L.m_strProfilePath.c_str())));
    const QString pg = QString::fromStdString(StrFormat(LoadString(ids::kPrintPage).c_str(), page, pages));
    p.drawText(QPointF(area.right() - QFontMetrics(p.font()).horizontalAdvance(pg), area.top() + 2 * line), pg);
    // Printed as lengthCm * 10, so an extent of 500 cm appears as 5000.
    const Extent e = GetProfileExtent();
    p.drawText(QPointF(area.left(), area.top() + 3 * line),
               QString::fromStdString(StrFormat(LoadString(ids::kPrintSize).c_str(), m_nTraces, m_nSamples,
                                                e.lengthCm * 10, e.maxDepth, h.nTimeRange)));
    const auto txt = [](const char* s) { return FromAnsiField(s, 40); };
    p.drawText(QPointF(area.left(), area.top() + 4 * line),
               QString::fromStdString(txt(h.szAntenna) + " " + txt(h.szOperator) + " " + txt(h.szObject) + " " +
                                      txt(h.szComment1) + " " + txt(h.szComment2)));
}

void CDelvora32ViewL::DrawPrintLegend(QPainter& p, const QRectF& band, bool printer) {
    CLayersProf& L = m_pDoc->m_layers;
    // Has to run before the loop: it fills the bUsed values that the loop reads.
    const int count = CountLayerIds();
    // Two columns, the first one longer for an odd count: five ids give 3 and 2.
    const int perColumn = std::max(1, (count + 1) / 2);
    const double line = std::max<double>(QFontMetrics(p.font()).height(), std::min(band.height() / perColumn, band.height()));
    const double swatch = QFontMetrics(p.font()).horizontalAdvance(QStringLiteral("8888"));
    int shown = 0;
    for (int id = 0; id <= L.m_nLastNameId; ++id) {
        const LayerName& n = L.m_pNames[size_t(id)];
        // Id 1 has no entry of its own, and id 0 is printed with the number 1.
        if (id == 1 || n.bUsed == 0)
            continue;
        const int col = shown / perColumn, row = shown % perColumn;
        if (col > 1)
            break;
        const double x = band.left() + col * band.width() / 2, y = band.top() + row * line;
        double tx = x;
        if (m_bFillLayers) {
            // Undoes the 1 that CountLayerIds added, giving back colour and hatch number.
            const uint32_t word = uint32_t(n.bUsed) - 1;
            const QRectF sw(x, y, swatch, line * 0.8);
            p.fillRect(sw, FromColorRef(word & 0xFFFFFF));
            FillPatternPolygon(p, QPolygonF(sw), word & 0xFF000000, printer ? 8 : 1);
            tx += swatch * 1.2;
        }
        p.setPen(Qt::black);
        p.drawText(QPointF(tx, y + line * 0.7),
                   QString::fromStdString(StrFormat(LoadString(ids::kLegendEntry).c_str(), std::max(id, 1), n.name.c_str())));
        ++shown;
    }
}

void CDelvora32ViewL::DrawPaletteBar(QPainter& p, const ViewMapping& m) {
    CLayersProf& L = m_pDoc->m_layers;
    const uint32_t* pal = m_nProfileKind == 1 ? L.m_profile.m_palette : L.m_gprProf.m_palette;
    const F4ProfileHeader& h = L.m_profile.m_header;
    const double bandH = 2 * m_nTextHeight;
    const double x = m_rcImage.right + 200;
    p.save();
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::white);
    for (int i = 0; i <= 16; ++i) {
        // Seventeen samples at palette entries 0, 16, 32 and so on to 240, with 255 last so that
        // the end of the palette is shown.
        const int index = i == 16 ? 255 : i * 16;
        const double y = m_rcImage.top - i * bandH;
        // Palette words have red in the high byte, the reverse of FromColorRef, so they are taken
        // apart here.
        const uint32_t c = pal[index];
        p.fillRect(QRectF(m.ToDevice(x, y), m.ToDevice(x + 50, y - bandH)).normalized(),
                   QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)));
        p.setPen(Qt::black);
        // The label is the entry's place between the white and black percentages: for 30 and 80,
        // entry 128 gives 30 + 50 * 128 / 255 = 55.
        Text(p, m, x - 5, y, QString::number(h.nWhitePercent + (h.nBlackPercent - h.nWhitePercent) * index / 255), true);
    }
    p.restore();
}

int CDelvora32ViewL::Print(QPrinter& printer, const PrintLayout& layout) {
    // Full page puts the origin at the paper's corner; the margins are then added by hand from the
    // layout.
    printer.setFullPage(true);
    const double devPerMm = printer.resolution() / 25.4;
    const QSizeF paperMm = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
    const int header = layout.headerHeight, legend = 20;
    // The body is what is left of the paper's height after the margins, the header and 20 mm for
    // the legend.
    const int pageH = std::max(1, int(devPerMm * (paperMm.height() - layout.marginTop - layout.marginBottom - header - legend)));
    const int pageW = std::max(1, int(devPerMm * (paperMm.width() - layout.marginLeft - layout.marginRight)));
    // The 400 units on the right make room for the palette bar, which is drawn only with the
    // profile.
    const int totalW = int((m_nTotalW + (m_bShowProfile ? 400 : 0)) * devPerMm / 10);
    const int totalH = int(m_nTotalH * devPerMm / 10);
    // The drawing is cut into a grid of pages: a width of 2500 on pages of 1000 needs 2500 / 1000
    // + 1 = 3 columns.
    const int columns = totalW / pageW + 1, rowsOfPages = totalH / pageH + 1;
    const int pages = columns * rowsOfPages;
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    QFont font = m_font;
    p.setFont(font);
    // The range chosen in the print dialog, else every page.
    const int from = printer.fromPage() > 0 ? printer.fromPage() : 1;
    const int to = printer.toPage() > 0 ? std::min(printer.toPage(), pages) : pages;
    for (int page = from; page <= to; ++page) {
        if (page > from)
            printer.newPage();
        // Pages run across and then down: with 3 columns page 5 is in row 1, column 1, both
        // counted from 0.
        const int row = (page - 1) / columns, col = (page - 1) % columns;
        ViewMapping m;
        // A logical unit is a tenth of a millimetre, so the print has its true size whatever the
        // printer's resolution.
        m.kx = m.ky = devPerMm / 10;
        // Each page draws the whole picture with its origin shifted by whole pages, and the clip
        // below keeps only this page's part.
        m.orgX = devPerMm * layout.marginLeft - col * pageW;
        m.orgY = devPerMm * (layout.marginTop + header) - row * pageH;
        const QRectF headerBand(devPerMm * layout.marginLeft, devPerMm * layout.marginTop, pageW, devPerMm * header);
        DrawPrintHeader(p, headerBand, page, pages);
        const QRectF legendBand(devPerMm * layout.marginLeft, devPerMm * (layout.marginTop + header) + pageH, pageW,
                                devPerMm * legend);
        DrawPrintLegend(p, legendBand, true);
        p.save();
        p.setClipRect(QRectF(devPerMm * layout.marginLeft, devPerMm * (layout.marginTop + header), pageW, pageH));
        const bool sheet = m_bDrawLabelSheet;
        // The layout may leave the table out. The switch is changed only for the duration of the
        // drawing and then set back, since DrawContents reads the member.
        m_bDrawLabelSheet = sheet && layout.printTable;
        DrawContents(p, m, true);
        m_bDrawLabelSheet = sheet;
        if (page > 1)
            DrawDepthScale(p, m, m.ToLogical(devPerMm * layout.marginLeft, 0).x() + 1);
        if (page == pages && m_bShowProfile)
            DrawPaletteBar(p, m);
        p.restore();
    }
    p.end();
    return pages;
}

// ---- mouse and keys ----

void CDelvora32ViewL::mousePressEvent(QMouseEvent* e) {
    if (!GetDocument())
        return;
    setFocus();
    const QPointF pt = e->position();
    if (e->button() != Qt::LeftButton || m_bRubber)
        return;
    // PointToProfile also refreshes m_nHotBoundary, which the rest of this handler reads.
    int t, pos, s, d;
    if (!PointToProfile(pt, &t, &pos, &s, &d))
        return;
    // Shift starts a rectangle selection. The boundary under the press is remembered, as it names
    // the layer that SelectLayerInRect will look for.
    if (e->modifiers() & Qt::ShiftModifier) {
        m_bSelDrag = true;
        m_bRubber = true;
        m_nSelTrace = t;
        m_nSelIndex = m_nHotBoundary;
    } else {
        CLayersProf& L = m_pDoc->m_layers;
        // A drag that bends a layer starts only on the boundary's own sample, between two fixed
        // points that share its id. The -2 marks a fixed point without a valid row or index.
        if (m_nFixed == 2 && m_nHotBoundary >= 0 && t < L.m_nRows) {
            const int a = std::min(m_fixed[0].trace, m_fixed[1].trace), b = std::max(m_fixed[0].trace, m_fixed[1].trace);
            const auto idOf = [&](const Fixed& f) {
                return f.trace >= 0 && f.trace < L.m_nRows && f.index >= 0 ? L.m_pRows[size_t(f.trace)].b[f.index].nId : -2;
            };
            const LayerBoundary& hot = L.m_pRows[size_t(t)].b[m_nHotBoundary];
            if (t >= a && t <= b && idOf(m_fixed[0]) == idOf(m_fixed[1]) && hot.nId == idOf(m_fixed[0]) &&
                hot.nSample == s) {
                m_bConnectDrag = true;
                setCursor(Qt::SizeVerCursor);
            }
        }
        // A click on the last trace outside marker mode makes its depth the zero of the depth
        // scale and of the status readout.
        if (!m_bMarker && t == m_nTraces - 1)
            m_nDepthOrigin = d;
    }
    m_ptDown = pt;
    m_nDownTrace = t;
    m_nDownDepth = d;
}

void CDelvora32ViewL::mouseMoveEvent(QMouseEvent* e) {
    if (!GetDocument())
        return;
    const QPointF pt = e->position();
    int t, pos, s, d;
    if (!PointToProfile(pt, &t, &pos, &s, &d))
        return;
    m_ptLast = pt;
    m_nLastTrace = t;
    m_nLastDepth = d;
    const CLayersProf& L = m_pDoc->m_layers;
    int id = 1;
    if (m_nHotBoundary >= 0 && t < L.m_nRows)
        id = std::max(L.m_pRows[size_t(t)].b[m_nHotBoundary].nId, 1);
    // Position goes from centimetres to metres, and depth from millimetres below the chosen origin
    // to metres: position 1250 shows as 12.5, depth 2300 with origin 300 as 2.
    Q_EMIT statusTextChanged(0, QString::fromStdString(StrFormat(LoadString(ids::kStatusReadout).c_str(), t, pos * 0.01, s,
                                                                 (d - m_nDepthOrigin) * 0.001, id)));
    if (m_bSelDrag)
        setCursor(Qt::SizeHorCursor);
    else if (m_bConnectDrag) {
        // Set only by a move, so pressing and releasing on the spot does not bend the layer.
        m_bRubberLine = true;
        setCursor(Qt::UpArrowCursor);
    } else
        unsetCursor();
    if (m_bRubber || m_bConnectDrag)
        update();
}

void CDelvora32ViewL::mouseReleaseEvent(QMouseEvent* e) {
    if (!GetDocument())
        return;
    const QPointF pt = e->position();
    if (e->button() == Qt::LeftButton) {
        LeftRelease(pt, e->modifiers());
        return;
    }
    int t, pos, s, d;
    if (!PointToProfile(pt, &t, &pos, &s, &d))
        return;
    if (e->button() == Qt::MiddleButton) {
        m_nExtraTrace = t;
        m_nExtraSample = s;
        update();
    } else if (e->button() == Qt::RightButton) {
        // The point is stored before the menu opens, and the hot boundary is already set, so the
        // menu's commands act on the place that was clicked.
        m_ptLast = pt;
        m_nLastTrace = t;
        m_nLastDepth = d;
        if (!(e->modifiers() & Qt::ShiftModifier))
            ShowContextMenu(mapToGlobal(pt.toPoint()));
        update();
    }
}

void CDelvora32ViewL::LeftRelease(QPointF pt, Qt::KeyboardModifiers mods) {
    m_bRubber = false;
    // Qt sends a release after the double click too; it is swallowed here so that it does not also
    // toggle a selection or set a point.
    if (m_bDblClick) {
        m_bDblClick = false;
        update();
        return;
    }
    int t, pos, s, d;
    if (!PointToProfile(pt, &t, &pos, &s, &d)) {
        m_bSelDrag = false;
        return;
    }
    m_ptLast = pt;
    m_nLastTrace = t;
    m_nLastDepth = d;
    CLayersProf& L = m_pDoc->m_layers;
    // One release does one thing, in this order: finish a rectangle, finish a bend, work in marker
    // mode, and otherwise toggle the clicked layer.
    if (m_bSelDrag) {
        SelectLayerInRect(m_nSelTrace, m_nSelIndex, m_nDownTrace, m_nDownDepth, t, d);
        m_nSelTrace = m_nSelIndex = 0;
    } else if (m_bConnectDrag) {
        m_bConnectDrag = false;
        unsetCursor();
        if (m_bRubberLine)
            ConnectThroughPoint(t, d);
        m_bRubberLine = false;
    } else if (m_bMarker) {
        if (m_bAutoPick) {
            // A changed layer number ends the current track. A number above the last named id is
            // passed as -1, and the id the tracker leaves in m_nTrackId is kept, so the next pick
            // goes on with the same layer.
            if (L.m_nTrackId != m_autoPick.layerNumber)
                L.m_nTrackEnd = -1;
            L.m_nTrackId = m_autoPick.layerNumber > L.m_nLastNameId ? -1 : m_autoPick.layerNumber;
            CLayersProf::TrackRequest q;
            q.trace = t;
            q.depth = d;
            q.length = m_autoPick.length;
            q.criterion = m_autoPick.criterion;
            q.left = m_autoPick.left;
            q.right = m_autoPick.right;
            q.shift = m_autoPick.shift;
            L.TrackFromPick(q);
            m_autoPick.layerNumber = L.m_nTrackId;
            // No undo step is taken per pick: OnAutoPick saved one when the mode began, so undo
            // takes back the whole session.
            AfterEdit();
        } else if (mods & Qt::ControlModifier) {
            L.RemoveEditPoint(t);
            update();
        } else {
            L.SetEditPoint(t, d);
            update();
        }
    } else if (m_nHotBoundary >= 0 && t < L.m_nRows) {
        ToggleLayerSelection(t, m_nHotBoundary, L.m_pRows[size_t(t)].b[m_nHotBoundary].nId);
    }
    m_bSelDrag = false;
}

void CDelvora32ViewL::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!GetDocument())
        return;
    if (e->button() != Qt::LeftButton)
        return;
    // Set before the other checks, so the release that follows is swallowed even when no mark can
    // be placed.
    m_bDblClick = true;
    CLayersProf& L = m_pDoc->m_layers;
    if (m_nProfileKind != 1 || m_nTraces < 1)
        return;
    int t, pos, s, d;
    PointToProfile(e->position(), &t, &pos, &s, &d);
    m_nLastTrace = t;
    m_nLastDepth = d;
    // The number of traces in 10 image columns: 4000 traces on 800 columns give 50, so marks
    // within 50 traces on either side count as hit.
    const int n = int(10.0 / std::max(m_nImageCols, 1) * m_nTraces);
    bool asked = false;
    MsgAnswer last = MsgAnswer::Cancel;
    for (int k = std::max(0, t - n); k <= std::min(m_nTraces - 1, t + n); ++k) {
        F4TraceHeader& th = L.m_profile.m_pTraceHeaders[size_t(k)];
        if (th.nMarkId == 0)
            continue;
        asked = true;
        last = ShowMessage(StrFormat(LoadString(ids::kDeleteMarkQ).c_str(), k), LoadString(ids::kDeleteMarkCaption),
                           MsgIcon::Question, MsgButtons::OkCancel);
        if (last == MsgAnswer::Ok)
            th.nMarkId = 0;
    }
    if (!asked || last == MsgAnswer::Cancel) {
        F4TraceHeader& th = L.m_profile.m_pTraceHeaders[size_t(t)];
        // Id 1 is a plain mark without a record; its depth is stored as a sample number.
        th.nMarkId = 1;
        th.nMarkValue = L.DepthToSample(t, d);
    }
    m_pDoc->SetModifiedFlag(true);
    update();
}

void CDelvora32ViewL::wheelEvent(QWheelEvent* e) {
    if (!GetDocument())
        return;
    const int delta = e->angleDelta().y();
    if (e->modifiers() & Qt::ControlModifier) {
        // One notch of a usual wheel is 120, so smaller steps from a touchpad do not zoom. Without
        // Ctrl a notch scrolls sideways by 60 logical units.
        if (delta >= 120)
            OnZoomIn();
        else if (delta <= -120)
            OnZoomOut();
    } else {
        ScrollBy(-delta / 2, 0);
    }
    e->accept();
}

void CDelvora32ViewL::keyPressEvent(QKeyEvent* e) {
    if (!GetDocument())
        return;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_PageUp: ScrollBy(-2000, 0); break;
    case Qt::Key_PageDown: ScrollBy(2000, 0); break;
    // Moving by the whole page width is enough to reach either end, as ScrollBy clamps the
    // position.
    case Qt::Key_Home: ScrollBy(-m_nTotalW, 0); break;
    case Qt::Key_End: ScrollBy(m_nTotalW, 0); break;
    case Qt::Key_Left:
        // Ctrl with an arrow goes on to the base class, so a parent widget can still use it.
        if (ctrl)
            return QWidget::keyPressEvent(e);
        ScrollBy(-200, 0);
        break;
    case Qt::Key_Right:
        if (ctrl)
            return QWidget::keyPressEvent(e);
        ScrollBy(200, 0);
        break;
    case Qt::Key_Up: ScrollBy(0, 200); break;
    case Qt::Key_Down: ScrollBy(0, -200); break;
    case Qt::Key_Delete: m_pDoc->OnCmdMsg(lcmd::kRemoveSelected); break;
    case Qt::Key_E:
    case Qt::Key_Q:
    case Qt::Key_W: {
        if (!ctrl)
            return QWidget::keyPressEvent(e);
        // The criterion of automatic picking while its window is open.
        auto* opts = findChild<QDialog*>("CAutoPikOpt");
        // The three keys set the criterion only while the options window is visible. Otherwise
        // Ctrl+W is passed on, and the other two do nothing.
        if (!opts || !opts->isVisible()) {
            if (e->key() == Qt::Key_W)
                return QWidget::keyPressEvent(e);
            break;
        }
        const int criterion = e->key() == Qt::Key_E ? 1 : e->key() == Qt::Key_Q ? -1 : 0;
        // The combo box and m_autoPick are both set, so the window shows what the next pick will
        // use.
        if (auto* combo = opts->findChild<QComboBox*>("criterion"))
            combo->setCurrentIndex(combo->findData(criterion));
        m_autoPick.criterion = criterion;
        break;
    }
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

void CDelvora32ViewL::ShowContextMenu(QPoint global) {
    // Menu 165 "Слои"; its commands go to this view.
    static const unsigned kItems[] = {lcmd::kSelect,        lcmd::kDeselect, lcmd::kContinueLeft,
                                      lcmd::kContinueRight, lcmd::kFix,      lcmd::kUnfix,
                                      lcmd::kDelete,        33079,           211,
                                      lcmd::kExportAmplitudes, lcmd::kProps};
    // The menu is built once and used again; the loop after it refreshes the enabled states at
    // each opening.
    if (!m_pContext) {
        m_pContext = new QMenu(LoadQString(ids::kContextMenu), this);
        for (unsigned id : kItems) {
            // Only the text before the tab is used as the label.
            QAction* a = m_pContext->addAction(LoadQString(id).section('\t', 0, 0));
            a->setData(id);
            connect(a, &QAction::triggered, this, [this, id] { GuardCommand([&] { OnCmdMsg(id); }); });
        }
    }
    for (QAction* a : m_pContext->actions()) {
        CCmdUI ui;
        ui.id = a->data().toUInt();
        // An entry for which no handler answers keeps the state it has.
        if (OnUpdateCmdUI(ui))
            a->setEnabled(ui.enabled);
    }
    m_pContext->popup(global);
}

// ---- editing commands ----

void CDelvora32ViewL::OnMarker() {
    // Switching the mode either way forgets the current track, so the next automatic pick starts a
    // new one.
    m_bMarker = !m_bMarker;
    m_pDoc->m_layers.m_nTrackEnd = -1;
    m_pDoc->m_layers.m_nTrackId = -1;
    update();
}

void CDelvora32ViewL::OnUpdateDrawLayer(CCmdUI& ui) { ui.Enable(m_pDoc->m_layers.m_pEditPoints.size() >= 2); }

void CDelvora32ViewL::OnDrawLayer() {
    CLayersProf& L = m_pDoc->m_layers;
    // The same limit of two points as in the update handler: a line needs both ends.
    if (L.m_pEditPoints.size() < 2)
        return;
    m_pDoc->SaveUndo(ids::kUndoLayerProps);
    // An id of -1 names no existing layer.
    int id = -1;
    L.ApplyEditPoints(m_bTruePosition, m_bSpline, &id);
    AfterEdit();
}

void CDelvora32ViewL::OnProps() {
    CLayersProf& L = m_pDoc->m_layers;
    if (m_nHotBoundary < 0 || m_nHotTrace >= L.m_nRows)
        return;
    // EditBoundaryProperties saves no step of its own, so it is done here, before the dialog can
    // change anything.
    m_pDoc->SaveUndo(ids::kUndoLayerProps);
    m_pDoc->EditBoundaryProperties(m_nHotTrace, m_nHotBoundary);
}

void CDelvora32ViewL::OnPropsSelected() {
    CLayersProf& L = m_pDoc->m_layers;
    m_pDoc->SaveUndo(ids::kUndoLayerProps);
    // The dialog comes up once for a layer and not once per trace, because accepting it clears the
    // selection of every boundary it changed. Refusing it ends the whole loop.
    for (int t = 0; t < L.m_nRows; ++t)
        for (int k = 0; k < L.m_pRows[size_t(t)].nCount; ++k)
            if (L.m_pRows[size_t(t)].b[k].bSelected && m_pDoc->EditBoundaryProperties(t, k) == 0)
                return;
}

void CDelvora32ViewL::OnSelect() {
    if (m_nHotBoundary >= 0)
        m_pDoc->SelectLayer(m_nHotTrace, m_nHotBoundary);
}

void CDelvora32ViewL::OnDeselect() {
    if (m_nHotBoundary >= 0)
        m_pDoc->DeselectLayer(m_nHotTrace, m_nHotBoundary);
}

void CDelvora32ViewL::OnFix() {
    if (m_nHotBoundary < 0)
        return;
    // Two points at most: a third drops the oldest, so after A and B, fixing C leaves B and C.
    if (m_nFixed == 2) {
        m_fixed[0] = m_fixed[1];
        m_nFixed = 1;
    }
    m_fixed[m_nFixed++] = {m_nHotTrace, m_nHotBoundary};
    update();
}

void CDelvora32ViewL::OnUnfix() {
    m_nFixed = 0;
    update();
}

void CDelvora32ViewL::OnConnect() {
    CLayersProf& L = m_pDoc->m_layers;
    if (m_nFixed != 2)
        return;
    const auto at = [&](const Fixed& f) -> const LayerBoundary* {
        if (f.trace < 0 || f.trace >= L.m_nRows || f.index < 0 || f.index + 1 >= L.m_pRows[size_t(f.trace)].nCount)
            return nullptr;
        return &L.m_pRows[size_t(f.trace)].b[f.index];
    };
    const LayerBoundary* p0 = at(m_fixed[0]);
    const LayerBoundary* p1 = at(m_fixed[1]);
    if (!p0 || !p1)
        return;
    m_pDoc->SaveUndo(ids::kUndoConnect);
    // Two points on the same trace would make the slope divide by zero, so the second end moves
    // one trace on.
    const int a = m_fixed[0].trace, b = m_fixed[1].trace == a ? a + 1 : m_fixed[1].trace;
    // Copied before the loop, which removes and inserts boundaries in the rows that p0 and p1
    // point into.
    const int c = p0->nDepth, id0 = p0->nId, id1 = p1->nId;
    // Depth per trace: from 1000 at trace 10 to 1500 at trace 20 it is 50, so trace 14 gets 1200.
    // It also holds when the second point is to the left, as both differences change sign.
    const double slope = double(p1->nDepth - c) / (b - a);
    const int step = b >= a ? 1 : -1;
    for (int t = a;; t += step) {
        // The end may lie past the last row when it was moved on by one trace.
        if (t >= 0 && t < L.m_nRows) {
            LayerRow& r = L.m_pRows[size_t(t)];
            // Boundaries of both layers go before the new one is put in, so a trace does not hold
            // the joined layer twice. The walk is downward because removal shifts the higher
            // indices.
            for (int k = r.nCount - 2; k >= 0; --k)
                if (r.b[k].nId == id0 || r.b[k].nId == id1)
                    L.RemoveBoundary(t, k);
            // A fresh copy for each trace, as InsertBoundary gets the id by address.
            int id = id0;
            L.InsertBoundary(t, c + int((t - a) * slope), 0, &id);
        }
        if (t == b)
            break;
    }
    AfterEdit();
}

void CDelvora32ViewL::ContinueLayer(bool right) {
    CLayersProf& L = m_pDoc->m_layers;
    if (m_nHotBoundary < 0 || m_nHotTrace < 0 || m_nHotTrace >= L.m_nRows)
        return;
    m_pDoc->SaveUndo(ids::kUndoLayerProps);
    int id = L.m_pRows[size_t(m_nHotTrace)].b[m_nHotBoundary].nId;
    int i = -1, d = 0;
    // Finds where the layer stops: its last trace when continuing to the right, its first when
    // continuing to the left, with the depth it has there.
    for (int t = 0; t < L.m_nRows; ++t) {
        int dd;
        const LayerRow& r = L.m_pRows[size_t(t)];
        bool has = false;
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId == id) {
                dd = r.b[k].nDepth;
                has = true;
                break;
            }
        if (has && (right || i < 0)) {
            i = t;
            d = dd;
        }
    }
    if (i < 0)
        return;
    std::vector<LayerEditPoint>& pts = L.m_pEditPoints;
    // Without edit points the layer is carried on level: one point is set at the far end of the
    // profile at the depth just found.
    if (pts.empty())
        L.SetEditPoint(right ? L.m_nRows - 1 : 0, d);
    // Points on the side the layer already covers are dropped, so only the open side is redrawn.
    pts.erase(std::remove_if(pts.begin(), pts.end(),
                             [&](const LayerEditPoint& e) { return right ? e.nTrace <= i : e.nTrace >= i + 1; }),
              pts.end());
    // This count has to follow the vector, which was changed directly here.
    L.m_nEditPoints = int(pts.size());
    // An edit point is never set beyond the last trace.
    if (i + 1 < L.m_nRows)
        L.SetEditPoint(i + 1, d);
    L.ApplyEditPoints(m_bTruePosition, right && m_bSpline, &id);
    L.UpdateDepthRange();
    // The points have been used up; left in place they would steer the next continuation.
    L.ClearEditPoints();
    AfterEdit();
}

void CDelvora32ViewL::OnDelete() {
    // Fixed points hold boundary indices, which deleting a layer can shift, so they are dropped
    // first.
    m_nFixed = 0;
    if (m_nHotBoundary >= 0)
        m_pDoc->DeleteLayer(m_nHotTrace, m_nHotBoundary);
    update();
}

void CDelvora32ViewL::OnAutoPick() {
    m_bAutoPick = !m_bAutoPick;
    if (m_bAutoPick) {
        // LeftRelease looks at automatic picking only inside marker mode.
        m_bMarker = true;
        m_autoPick.length = m_nAutoPikVerts > 0 ? m_nAutoPikVerts : m_autoPick.length;
        // One above the last named id, which LeftRelease takes as the wish for a new layer at the
        // first pick.
        m_autoPick.layerNumber = m_pDoc->m_layers.m_nLastNameId + 1;
        m_pDoc->m_layers.m_nTrackEnd = -1;
        m_pDoc->SaveUndo(ids::kUndoAutoPick);
        // Closing the window ends the mode.
        QDialog* d = ShowAutoPickOptions(this, m_autoPick);
        connect(d, &QDialog::finished, this, [this] { m_bAutoPick = false; });
    } else if (auto* d = findChild<QDialog*>("CAutoPikOpt")) {
        d->close();
    }
}

void CDelvora32ViewL::OnSpline() { m_bSpline = !m_bSpline; }

// ---- display commands ----

void CDelvora32ViewL::OnShowMarks() {
    m_bShowMarks = !m_bShowMarks;
    update();
}
void CDelvora32ViewL::OnShowProfile() {
    m_bShowProfile = !m_bShowProfile;
    update();
}
void CDelvora32ViewL::OnExtraScales() {
    m_bExtraScales = !m_bExtraScales;
    update();
}
void CDelvora32ViewL::OnFillLayers() {
    m_bFillLayers = !m_bFillLayers;
    WriteProfileInt(kSect, "FillLayer", m_bFillLayers);
    update();
}
void CDelvora32ViewL::OnLayerNumbers() {
    m_bLayerNumbers = !m_bLayerNumbers;
    WriteProfileInt(kSect, "LayMarkersEn", m_bLayerNumbers);
    update();
}
void CDelvora32ViewL::OnGraphMode() {
    m_bGraphMode = !m_bGraphMode;
    if (m_nProfileKind == 1)
        m_pDoc->m_layers.m_profile.UpdateRange();
    // SetImageSize also turns true positions off when graph mode is on.
    SetImageSize();
}

void CDelvora32ViewL::OnImageSize() {
    // The dialog works on copies, so cancelling leaves the view as it was.
    int cr[2] = {m_nImageCols, m_nImageRows};
    bool trueScale = m_bTrueScale;
    int vs = m_nVertScale, hs = m_nHorScale;
    if (!AskImageSize(this, cr, &trueScale, &vs, &hs))
        return;
    m_bTrueScale = trueScale;
    m_nVertScale = std::max(vs, 1);
    m_nHorScale = std::max(hs, 1);
    WriteProfileInt(kSect, "VertScale", m_nVertScale);
    WriteProfileInt(kSect, "HorScale", m_nHorScale);
    WriteProfileInt(kSect, "Scale", m_bTrueScale);
    SetImageSize(cr);
    // Written after SetImageSize, because at true scale the size comes from the scales and not
    // from the dialog.
    WriteProfileInt(kSect, "HeightProf", m_nImageRows);
    WriteProfileInt(kSect, "WidthProf", m_nImageCols);
}

void CDelvora32ViewL::OnUpdateTruePosition(CCmdUI& ui) {
    ui.Enable(m_nProfileKind == 1 && !m_bGraphMode && !(m_pDoc->m_layers.m_profile.m_header.dwFlags & 0x2000000));
    ui.SetCheck(m_bTruePosition);
}

void CDelvora32ViewL::OnTruePosition() {
    if (m_pDoc->m_layers.m_profile.m_header.dwFlags & 0x2000000)
        m_bTruePosition = false;
    m_bTruePosition = !m_bTruePosition;
    if (m_bTruePosition) {
        // True positions are laid out over the whole profile, so a partial range of visible traces
        // is given up.
        m_nVisibleFirst = 0;
        m_nVisibleCount = m_nVisibleEnd = m_nTraces;
    }
    if (m_bTrueScale)
        SetImageSize();
    RenderProfileImage();
    update();
}

void CDelvora32ViewL::Zoom(bool in) {
    if (m_bTrueScale) {
        // The scale is a divisor, so zooming in makes it smaller: 100 becomes 90, and zooming out
        // 111. Small values move by 1, since 9 * 111 / 100 is 9 again and would be stuck.
        if (in)
            m_nHorScale = m_nHorScale > 10 ? m_nHorScale * 9 / 10 : std::max(m_nHorScale - 1, 1);
        else
            m_nHorScale = m_nHorScale > 10 ? m_nHorScale * 111 / 100 : m_nHorScale + 1;
        SetImageSize();
        return;
    }
    // Outside true scale only the width changes, by a tenth: 800 columns become 880 or 720.
    int cr[2] = {std::max(1, in ? m_nImageCols * 11 / 10 : m_nImageCols * 9 / 10), m_nImageRows};
    SetImageSize(cr);
}
void CDelvora32ViewL::OnZoomIn() { Zoom(true); }
void CDelvora32ViewL::OnZoomOut() { Zoom(false); }

void CDelvora32ViewL::OnGrid() {
    m_bGridLines = !m_bGridLines;
    WriteProfileInt(kSect, "GridVert", m_bGridLines);
    update();
}

void CDelvora32ViewL::OnLabelSheet() {
    // Read before SaveUndo, which sets the flag. If the table window reports no change, the step
    // is taken back and this value restored.
    const bool modified = m_pDoc->IsModified();
    if (m_pDoc->SaveUndo(0)) {
        if (CReportCtrlDlg::Run(m_pDoc->m_layers.m_profile, this, this))
            update();
        else
            m_pDoc->WithdrawUndo(modified);
    }
    m_bDrawLabelSheet = !m_bDrawLabelSheet && m_nProfileKind == 1;
    SetImageSize();
    WriteProfileInt(kSect, "DrawLabelSheet", m_bDrawLabelSheet);
}

void CDelvora32ViewL::OnUpdateWater(CCmdUI& ui) {
    ui.Enable(m_nProfileKind == 1);
    ui.SetCheck(m_bMarkWater);
}
void CDelvora32ViewL::OnWater() {
    m_bMarkWater = !m_bMarkWater;
    // The strip changes the height of the page, so the layout is redone and not just the drawing.
    SetImageSize();
    WriteProfileInt(kSect, kWaterKey, m_bMarkWater);
}

void CDelvora32ViewL::OnUpdateTrough(CCmdUI& ui) {
    ui.Enable(m_nProfileKind == 1);
    ui.SetCheck(m_bMarkTrough);
}
void CDelvora32ViewL::OnTrough() {
    if (m_bMarkTrough) {
        m_pTroughLeft.clear();
        m_pTroughRight.clear();
        m_nTroughTraces = 0;
        m_bMarkTrough = false;
        SetImageSize();
        return;
    }
    // Three layer files are asked for in turn; index 1 is the middle line and 0 and 2 are its
    // sides. Cancelling or a failed read returns before any member is changed.
    std::unique_ptr<CLayersProf> files[3];
    for (int i = 0; i < 3; ++i) {
        const std::string path = AskTroughFile(this, i, m_pDoc->GetPathName());
        if (path.empty())
            return;
        files[i] = std::make_unique<CLayersProf>();
        files[i]->m_bSaveProfile = false;
        if (!files[i]->ReadLdt(path))
            return;
    }
    CLayersProf& L = m_pDoc->m_layers;
    // Only the traces that the document and all three files have are compared.
    int N = L.m_nRows;
    for (auto& f : files)
        N = std::min(N, f->m_nRows);
    m_pTroughLeft.assign(size_t(N), 0);
    m_pTroughRight.assign(size_t(N), 0);
    m_nTroughLength = N;
    const auto depth2 = [](const CLayersProf& f, int i) {
        const LayerRow& r = f.m_pRows[size_t(i)];
        // Boundary 2 is the one compared. The depth counts as missing, 0, when the row is too
        // short or that boundary's id is 0 or 1.
        return r.nCount > 2 && r.b[2].nId > 1 ? double(r.b[2].nDepth) : 0.0;
    };
    for (int i = 0; i < N; ++i) {
        const double l = depth2(*files[0], i), mid = depth2(*files[1], i), r = depth2(*files[2], i);
        // How much deeper the middle is than each side: 2500 against 2100 gives 400, which
        // DrawMarkingStrips marks if the other side also exceeds 300.
        m_pTroughLeft[size_t(i)] = l != 0 && mid != 0 ? mid - l : 0;
        m_pTroughRight[size_t(i)] = r != 0 && mid != 0 ? mid - r : 0;
    }
    m_bMarkTrough = true;
    // Must not be 0 for the strip to be drawn; DrawMarkingStrips tests it next to the switch.
    m_nTroughTraces = m_nTraces;
    SetImageSize();
}

void CDelvora32ViewL::OnPrint() {
    // An installed printer source replaces the dialog, and a null from it means no printing.
    QPrinter* printer = s_printer ? s_printer(this) : nullptr;
    std::unique_ptr<QPrinter> own;
    if (!s_printer) {
        // own keeps the printer alive until Print has returned; printer only borrows it.
        own = std::make_unique<QPrinter>(QPrinter::HighResolution);
        own->setPageOrientation(QPageLayout::Landscape);
        QPrintDialog dlg(own.get(), this);
        if (dlg.exec() != QDialog::Accepted)
            return;
        printer = own.get();
    }
    if (!printer)
        return;
    Print(*printer, s_printLayout ? s_printLayout() : PrintLayout{});
}

} // namespace dlv
