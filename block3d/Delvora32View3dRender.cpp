// The block view's pictures: the slice images, the axonometric picture, the
// flat panels, the source plan, the scales, the labels and the legend.
#include "Delvora32View3d.h"

#include "Codepage.h"
#include "SeException.h"
#include "StrFormat.h"
#include "QtStringTable.h"
#include "StringTable.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dlv {
namespace {

// Turns the samples of a block, or of a chosen source line, into palette images and paints them
// with scales, marks and captions on a page measured in 0.1 mm with y upwards. The Build methods
// clamp the slice indices, store them in the view and fill the images; painting then reads those
// same members, so RebuildSlices has to follow a change of slice or panel size. paintEvent goes to
// DrawSourceMode before assembly and to Render3D after it. Both set the scale factors and the
// common distance unit before the scales are drawn. The texts share m_drawnTexts, where an earlier
// text keeps its place and a later one that would cover it is dropped.
constexpr QRgb kScaleText = 0xFF7F0000; // ARGB of the scale texts (dark blue as the page has it)
const QColor kBlue(0, 0, 255), kGreen(0, 255, 0), kRed(255, 0, 0), kBlack(0, 0, 0), kCyan(0, 255, 255);

double Rad(double deg) { return deg * M_PI / 180.0; }

// A cosmetic pen keeps its width in device pixels whatever the transform; with cosmetic false the
// width is in page units and grows with the output, as the mark curves and the 3D axes need.
QPen Pen(const QColor& c, double width = 1.0, bool cosmetic = true) {
    QPen pen(c);
    pen.setWidthF(width);
    pen.setCosmetic(cosmetic);
    return pen;
}

// The colour of a mark record (0x00BBGGRR).
QColor MarkColour(uint32_t colorref) {
    // Red sits in the lowest byte here, the reverse of QRgb, so the value can't be handed to
    // QColor as it is: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(int(colorref & 0xFF), int((colorref >> 8) & 0xFF), int((colorref >> 16) & 0xFF));
}

// A cardinal curve (tension 0.5) through the points, as cubic pieces.
QPainterPath CardinalCurve(const QPolygonF& pts) {
    // The curve passes through the points themselves. The tangent at a point is half the vector
    // between its neighbours, and a Bezier control point lies a third of the tangent away, hence
    // the division by 6. With neighbours (0,0) and (12,6), the point (6,0) gets the control point
    // (8,1).
    QPainterPath path;
    if (pts.isEmpty())
        return path;
    path.moveTo(pts[0]);
    const int n = int(pts.size());
    for (int i = 0; i + 1 < n; ++i) {
        // The end points stand in for their missing neighbours, so the first and last pieces need
        // no case of their own and two points give a straight line.
        const QPointF p0 = pts[std::max(i - 1, 0)], p1 = pts[i], p2 = pts[i + 1], p3 = pts[std::min(i + 2, n - 1)];
        path.cubicTo(p1 + (p2 - p0) / 6.0, p2 - (p3 - p1) / 6.0, p2);
    }
    return path;
}

QImage NewImage(int w, int h) {
    // A QImage with a zero side is null and can't be filled or written, so the sides are at least
    // 1. The 32-bit format is what lets BuildSliceXY write its rows as QRgb.
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// The transform drawing an image of W x H pixels (row 0 on top) into the
// logical rectangle r (y upwards).
QTransform ImageToLogical(const PanelRect& r, const QImage& img) {
    // The negative vertical scale turns the image over: pixel row 0 lands on r.y + r.h and the row
    // past the last one on r.y. The image must not be null, since its width and height are
    // divisors.
    return QTransform(r.w / img.width(), 0, 0, -r.h / img.height(), r.x, r.y + r.h);
}

} // namespace

ColourLevels::ColourLevels(const F4ProfileHeader& h, float min, float max) {
    // The percentages apply to the display range in thousandths: white 100, shift 0 and min -1000
    // give lo = -100, and black 100 with max 1000 gives hi = 100. A positive shift moves both
    // limits when min is negative and max positive.
    lo = (h.nWhitePercent - h.nShiftPercent) * double(min) * 0.001;
    hi = (h.nShiftPercent + h.nBlackPercent) * double(max) * 0.001;
    // The factor is 1/254: values from lo to hi share the indices from 1 up, while 0 and 255 also
    // take what lies outside.
    step = std::fabs(hi - lo) * 0.003937007874015748;
    // Equal limits would make Index divide by zero.
    if (step == 0)
        step = 0.01;
}

int ColourLevels::Index(double v) const {
    if (v < lo)
        return 0;
    if (v > hi)
        return 255;
    // With limits -100 and 100 the step is about 0.787, so the value 10 gives int(139.7) + 1 =
    // 140. The clamp catches rounding at the upper limit.
    return std::clamp(int((v - lo) / step) + 1, 0, 255);
}

void NiceStep(float* step, float extent) {
    // Holds the step to a tenth of the extent before rounding, so a scale gets about ten divisions
    // even if the caller asked for fewer. The rounding afterwards may exceed the cap: extent 95
    // and step 12 give 9, which becomes 10. An extent below 10 can give 0, which becomes 2.
    if (int(extent) / 10 < int(*step))
        *step = float(int(extent) / 10);
    float b = 1;
    for (;;) {
        // b runs through the powers of ten. For step 37 the first round offers 10, which is too
        // small, so b becomes 10 and the next round gives 50. The comparisons are strict, so
        // exactly 2 or 5 moves on to 5 or 10, while exactly 10 or 100 stays.
        const float c = *step < 2 * b ? 2 * b : *step < 5 * b ? 5 * b : 10 * b;
        if (*step > c) {
            b = c;
            continue;
        }
        *step = c;
        return;
    }
}

// ---------------------------------------------------------------- images

// A section of W x H pixels whose columns span 'intervals' gaps between
// stored traces (or slices) and whose rows run down the samples; value(i, x)
// is the display value of trace (or slice) i at sample position x. The two
// columns of values around a pixel column are read once and reused.
template <class F>
QImage BuildSection(int W, int H, int intervals, int n, const ColourLevels& lv, const uint32_t* palette, F value) {
    // kx and ky are pixels per interval and per sample, so dividing a pixel number by them gives a
    // fractional trace and sample. With 800 columns over 4 intervals kx is 200, and column 300
    // lies at 1.5, halfway between traces 1 and 2. n must be at least 2, which CanBuildSlices
    // assures for the callers.
    double ky = double(H) / (n - 1), kx = double(W) / intervals;
    if (ky <= 0)
        ky = 1e-4;
    if (kx <= 0)
        kx = 1e-4;
    QImage img = NewImage(W, H);
    std::vector<float> va(static_cast<size_t>(H)), vb(static_cast<size_t>(H));
    // Starting at -2 keeps column 0 from looking like the successor of a pair already read, which
    // -1 would do.
    int cur = -2;
    for (int c = 0; c < W; ++c) {
        const double u = c / kx;
        // c is at most W - 1, so u stays below the number of intervals and i0 + 1 is still a
        // stored trace.
        const int i0 = int(u);
        if (i0 != cur) {
            // Moving on by one trace makes the old right column the new left one, so one column of
            // values is read instead of two. In an image narrower than the number of intervals i0
            // can skip traces, and then both columns are read.
            if (i0 == cur + 1)
                va.swap(vb);
            else
                for (int r = 0; r < H; ++r)
                    va[size_t(r)] = value(i0, r / ky);
            for (int r = 0; r < H; ++r)
                vb[size_t(r)] = value(i0 + 1, r / ky);
            cur = i0;
        }
        for (int r = 0; r < H; ++r) {
            const double val = va[size_t(r)] + (vb[size_t(r)] - va[size_t(r)]) * (u - i0);
            // The palette entry is combined with a full alpha byte to make an opaque pixel.
            img.setPixel(c, r, 0xFF000000u | palette[lv.Index(val)]);
        }
    }
    return img;
}

bool CDelvora32View3d::CanBuildSlices() const {
    // Two in each direction is the least that leaves an interval to interpolate over; the builders
    // divide by T - 1, S - 1 and N - 1.
    const CF4Volume& v = m_pDoc->m_volume;
    return !SourceMode() && v.T() >= 2 && v.N() >= 2 && v.S() >= 2;
}

bool CDelvora32View3d::BuildSliceXZ(int y) {
    CF4Volume& v = m_pDoc->m_volume;
    const int S = v.S(), T = v.T(), N = v.N();
    if (!CanBuildSlices())
        return false;
    const int step = std::max(v.SliceStep(), 1);
    // y is a distance along the block, not an index, and is rounded to the nearest slice: with a
    // step of 50, y = 120 gives (120 + 25) / 50 = 2. The index is stored before the image is built
    // because the callback below reads it from the member.
    m_nSliceY = std::clamp((y + step / 2) / step, 0, S - 1);
    const ColourLevels lv(v.m_header, v.m_fDisplayMin, v.m_fDisplayMax);
    // The image takes the size in pixels from the view's settings, not from the panel; drawing
    // stretches it to the panel.
    m_bmpXZ = BuildSection(std::max(m_nWidthPx, 1), std::max(m_nHeightPx, 1), T - 1, N, lv, v.m_palette,
                           [&](int t, double x) { return v.GetDisplayValueAt(m_nSliceY, t, x); });
    m_nTraces = T;
    m_nSamples = N;
    return true;
}

bool CDelvora32View3d::BuildSliceYZ(int x) {
    CF4Volume& v = m_pDoc->m_volume;
    const int S = v.S(), T = v.T(), N = v.N();
    if (!CanBuildSlices())
        return false;
    const int step = std::max(v.TraceStep(), 1);
    // As in BuildSliceXZ a distance is rounded to an index, here that of a trace, and kept in the
    // member the callback reads.
    m_nSliceX = std::clamp((x + step / 2) / step, 0, T - 1);
    const ColourLevels lv(v.m_header, v.m_fDisplayMin, v.m_fDisplayMax);
    // Columns run over the slices, so this image is m_nDepthPx wide, the same measure that is the
    // height of the plan image.
    m_bmpYZ = BuildSection(std::max(m_nDepthPx, 1), std::max(m_nHeightPx, 1), S - 1, N, lv, v.m_palette,
                           [&](int s, double x) { return v.GetDisplayValueAt(s, m_nSliceX, x); });
    m_nTraces = T;
    m_nSamples = N;
    return true;
}

bool CDelvora32View3d::BuildSliceXY(int k) {
    CF4Volume& v = m_pDoc->m_volume;
    const int S = v.S(), T = v.T(), N = v.N();
    if (!CanBuildSlices())
        return false;
    // k is a sample index, unlike the distances the two section builders take.
    m_nSliceZ = std::clamp(k, 0, N - 1);
    // The slab starts at the slice and may not reach past the last sample, so a deeper slice can
    // shorten it: with N = 100 and slice 95 at most 5 samples remain. The shorter value stays in
    // the member.
    m_nSlab = std::clamp(m_nSlab, 1, std::max(1, N - m_nSliceZ));
    const int W = std::max(m_nWidthPx, 1), D = std::max(m_nDepthPx, 1);
    double ky = double(D) / (S - 1), kx = double(W) / (T - 1);
    if (ky <= 0)
        ky = 1e-4;
    if (kx <= 0)
        kx = 1e-4;
    // Qt keeps override cursors on a stack, so this must be matched by the restore after the loop.
    // Both tests read the same m_nSlab, which doesn't change in between.
    if (m_nSlab > 1)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const ColourLevels lv(v.m_header, v.m_fDisplayMin, v.m_fDisplayMax);
    QImage img = NewImage(W, D);
    for (int r = 0; r < D; ++r) {
        const double y = r / ky;
        // The pair of values belongs to one row, so the search for it starts afresh here, with -2
        // for the reason given in BuildSection.
        int cur = -2;
        float va = 0, vb = 0;
        // Slice 0 goes into the bottom row, because image rows run downwards while the page's y,
        // and with it the slice number, runs upwards.
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(D - 1 - r));
        for (int c = 0; c < W; ++c) {
            const double u = c / kx;
            const int t0 = int(u);
            if (t0 != cur) {
                // The right value of the previous pair is reused when the column has moved on by
                // one trace.
                va = t0 == cur + 1 ? vb : v.GetDisplayValueBetweenSlices(y, t0, m_nSliceZ, m_nSlab);
                vb = v.GetDisplayValueBetweenSlices(y, t0 + 1, m_nSliceZ, m_nSlab);
                cur = t0;
            }
            line[c] = 0xFF000000u | v.m_palette[lv.Index(va + (vb - va) * (u - t0))];
        }
    }
    if (m_nSlab > 1)
        QGuiApplication::restoreOverrideCursor();
    m_bmpXY = img;
    m_nTraces = T;
    m_nSamples = N;
    return true;
}

bool CDelvora32View3d::BuildProfileImage() {
    auto& sources = m_pDoc->m_sources;
    // The selection is an index into the source list, -1 for none, and is checked against the
    // present list before it is used.
    if (!SourceMode() || m_nSelProfile < 0 || m_nSelProfile >= int(sources.size()))
        return false;
    CF4Profile& p = *sources[size_t(m_nSelProfile)];
    const int tp = p.m_header.nTraces, np = p.m_header.nSamples;
    if (tp < 1 || np < 1)
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int W = std::max(m_nWidthPx, 1), H = std::max(m_nHeightPx, 1);
    const int64_t span = p.NormalizePositions(false);
    // A single sample has no interval, so its one value fills the height instead of dividing by
    // zero.
    double ky = np > 1 ? double(H) / (np - 1) : H;
    if (ky <= 0)
        ky = 1e-4;
    // The percentages come from the block's header, but the display range and, below, the palette
    // are the profile's own.
    const ColourLevels lv(m_pDoc->m_volume.m_header, p.m_fDisplayMin, p.m_fDisplayMax);
    QImage img = NewImage(W, H);
    int last = 0;
    // Columns are filled from the right, and what the lookup left in hint[0] is handed to the next
    // column as its starting hint. Changing the direction means checking how the lookup uses the
    // hint.
    for (int c = W - 1; c >= 0; --c) {
        // The product is formed in 64 bits: column 1000 times a span of 3,000,000 is already
        // beyond a 32-bit int.
        const int pos = int(int64_t(c) * span / W);
        int hint[2] = {-1, last};
        for (int r = 0; r < H; ++r) {
            const float val = p.GetDisplayValueAtPosition(pos, r / ky, hint, 0.0, nullptr);
            img.setPixel(c, r, 0xFF000000u | p.m_palette[lv.Index(val)]);
        }
        if (hint[0] >= 0)
            last = hint[0];
    }
    QGuiApplication::restoreOverrideCursor();
    m_bmpProfile = img;
    m_nTraces = tp;
    m_nSamples = np;
    return true;
}

bool CDelvora32View3d::BuildCubeFaces() {
    CF4Volume& v = m_pDoc->m_volume;
    if (SourceMode())
        return false;
    // The Build methods write their results into the members, so the current images and slice
    // indices are set aside here and put back at the end. Copying a QImage shares its pixels, so
    // this costs little.
    const QImage xz = m_bmpXZ, yz = m_bmpYZ, xy = m_bmpXY;
    const int sy = m_nSliceY, sx = m_nSliceX, sz = m_nSliceZ;
    FreeCubeFaces();
    // The faces are built in the order Render3D indexes them: 0 and 1 are the sections at the
    // first and last slice, 2 and 3 those at the first and last trace, 4 and 5 the plans at the
    // first and last sample. After a failure the remaining ones stay null.
    bool ok = BuildSliceXZ(0);
    if (ok)
        m_bmpFace[0] = m_bmpXZ;
    // The section builders take distances, so the last slice is given as its index times the step;
    // the plan builder further down takes the index itself.
    ok = ok && BuildSliceXZ((v.S() - 1) * v.SliceStep());
    if (ok)
        m_bmpFace[1] = m_bmpXZ;
    ok = ok && BuildSliceYZ(0);
    if (ok)
        m_bmpFace[2] = m_bmpYZ;
    ok = ok && BuildSliceYZ((v.T() - 1) * v.TraceStep());
    if (ok)
        m_bmpFace[3] = m_bmpYZ;
    ok = ok && BuildSliceXY(0);
    if (ok)
        m_bmpFace[4] = m_bmpXY;
    ok = ok && BuildSliceXY(v.N() - 1);
    if (ok)
        m_bmpFace[5] = m_bmpXY;
    m_bmpXZ = xz;
    m_bmpYZ = yz;
    m_bmpXY = xy;
    m_nSliceY = sy;
    m_nSliceX = sx;
    m_nSliceZ = sz;
    return ok;
}

void CDelvora32View3d::FreeCubeFaces() {
    for (QImage& f : m_bmpFace)
        f = QImage();
}

int CDelvora32View3d::LiveliestSample(CF4Volume& v) {
    const int T = v.T(), S = v.S(), N = v.N();
    int best = 0;
    double bestSpread = 0;
    for (int k = 0; k < N; ++k) {
        double sum = 0, sum2 = 0;
        for (int s = 0; s < S; ++s)
            for (int t = 0; t < T; ++t) {
                const double x = v.GetSample(s, t, k);
                sum += x;
                sum2 += x * x;
            }
        // The spread is the variance, the mean of the squares less the square of the mean: the
        // values 1 and 3 give 10 / 2 - 2 * 2 = 1.
        const double n = double(T) * S, spread = sum2 / n - (sum / n) * (sum / n);
        // The small factor keeps rounding noise from moving the choice: among practically equal
        // spreads the shallowest sample wins, and a block without variation gives 0.
        if (spread > bestSpread * 1.000001) {
            bestSpread = spread;
            best = k;
        }
    }
    return best;
}

void CDelvora32View3d::RebuildSlices() {
    if (SourceMode()) {
        BuildProfileImage();
        return;
    }
    CF4Volume& v = m_pDoc->m_volume;
    if (!m_bFirstDepthChosen && v.T() >= 2 && v.S() >= 2 && v.N() >= 2) {
        // The first sample is mostly air or the direct wave: a plan there is
        // one flat colour. Open it where the block shows something.
        m_bFirstDepthChosen = true;
        // A slice already moved away from 0 is kept; the search happens once, as the flag is set
        // before it.
        if (m_nSliceZ == 0)
            m_nSliceZ = LiveliestSample(v);
    }
    BuildSliceXZ(v.SliceStep() * m_nSliceY);
    BuildSliceYZ(v.TraceStep() * m_nSliceX);
    BuildSliceXY(m_nSliceZ);
    // The cube faces come last, since they borrow the members the three calls above have just
    // filled and put them back.
    if (m_nMode == 2)
        BuildCubeFaces();
}

// ---------------------------------------------------------------- drawing

void CDelvora32View3d::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    // A rotation drag redraws only the 3D panel over the old page.
    if (!m_bNoErase)
        p.fillRect(viewport()->rect(), Qt::white);
    // The flag holds for one paint, so the next one clears the page again unless it is set anew.
    m_bNoErase = false;
    m_drawnTexts.clear();
    UpdateDeviceMetrics();
    GuardCommand([&] {
        if (SourceMode())
            DrawSourceMode(p);
        else
            Render3D(p);
    });
    if (m_bSelecting && !m_rcFocus.isNull()) {
        // The selection frame is kept in viewport pixels, so it is drawn without the page
        // transform; a drag to the left or upwards gives a negative size, which normalized() turns
        // round.
        p.resetTransform();
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(m_rcFocus.normalized());
    }
    GuardCommand([&] { ShowOnDisplayBar(); });
}

void CDelvora32View3d::ComputeScales() {
    CF4Volume& v = m_pDoc->m_volume;
    const int T = v.T(), S = v.S(), N = v.N();
    // Page units per unit of distance: a plan 2000 wide over 101 traces 20 apart gives 2000 / (100
    // * 20) = 1. Source mode sets m_fScaleX and m_fScaleY in DrawProfilePlan instead.
    m_fScaleX = m_rcPlan.w / float(std::max(T - 1, 1) * std::max(v.TraceStep(), 1));
    m_fScaleY = m_rcPlan.h / float(std::max(S - 1, 1) * std::max(v.SliceStep(), 1));
    // This one is per sample, not per distance, so depths are placed by sample index.
    m_fScaleZ = m_rcSecXZ.h / float(N < 3 ? 1 : N - 1);
}

QPointF CDelvora32View3d::Project(double X, double Y, double Z) const {
    // The X axis points along angle a and the Y axis along b; the tilt c flattens their vertical
    // part, and Z is added upright. With azimuth 0, elevation 60, tilt 0.5 and zoom 0.55, X = 100
    // moves 55 to the right, and Y = 100 moves 27.5 to the right and about 23.8 up.
    const double a = Rad(m_fAzimuth), b = Rad(m_fAzimuth - m_fElevation), c = m_fTilt;
    const double cx = m_rc3D.x + m_rc3D.w / 2, cy = m_rc3D.y + m_rc3D.h / 2;
    return {(X * std::cos(a) + Y * std::cos(b)) * m_f3DZoom + cx,
            (-c * (X * std::sin(a) + Y * std::sin(b)) + Z) * m_f3DZoom + cy};
}

int CDelvora32View3d::GetViewQuadrant() const {
    const float a = m_fAzimuth;
    float b = a - m_fElevation;
    // One turn is enough to bring the difference back into 0 to 360; the azimuth itself is used as
    // it is and has to lie in that range already.
    if (b < 0)
        b += 360;
    if (b >= 360)
        b -= 360;
    const bool bBack = b >= 90 && b < 270;
    // The number tells which axes point to the left: 0 neither, 1 Y, 2 both, 3 X. Render3D uses it
    // as the row of its drawing tables, so the numbering and the tables must change together. The
    // default angles 0 and 60 give b = 300 and so 0.
    if (a >= 90 && a < 270)
        return bBack ? 2 : 3;
    return bBack ? 1 : 0;
}

void CDelvora32View3d::DrawFlatImage(QPainter& p, const PanelRect& r, const QImage& img) {
    if (img.isNull() || r.w == 0 || r.h == 0)
        return;
    p.save();
    // Qt applies the left factor first: image pixels to page units, then page units to the device.
    p.setTransform(ImageToLogical(r, img) * BaseTransform());
    p.drawImage(QPointF(0, 0), img);
    p.restore();
}

void CDelvora32View3d::DrawSliceImage(QPainter& p, int part, const QTransform& m, const PanelRect& r,
                                      const QImage& img, const QColor& pen, float a, float b) {
    // a and b are the fractions, from the left and from the bottom, at which another plane cuts
    // this one. They split it into part 0 upper right, 1 upper left, 2 lower left and 3 lower
    // right; another number means the whole.
    a = std::clamp(a, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
    PanelRect dst = r;
    switch (part) {
    case 0:
        dst = {r.x + r.w * a, r.y + r.h * b, r.w - r.w * a, r.h - r.h * b};
        break;
    case 1:
        dst = {r.x, r.y + r.h * b, r.w * a, r.h - r.h * b};
        break;
    case 2:
        dst = {r.x, r.y, r.w * a, r.h * b};
        break;
    case 3:
        dst = {r.x + r.w * a, r.y, r.w - r.w * a, r.h * b};
        break;
    default:
        break;
    }
    p.save();
    const QTransform world = m * BaseTransform();
    if (m_bTextures && !img.isNull() && r.w != 0 && r.h != 0) {
        // The part's pixels: the image's row 0 lies along the upper edge.
        const double W = img.width(), H = img.height();
        // For a panel 100 by 100 cut at a = 0.25 and b = 0.5, part 0 covers x 25 to 100 and y 50
        // to 100; in an image of 800 x 400 that is the rectangle at 200, 0 of size 600 x 200.
        const QRectF src((dst.x - r.x) / r.w * W, (r.y + r.h - dst.y - dst.h) / r.h * H, dst.w / r.w * W,
                         dst.h / r.h * H);
        p.setTransform(ImageToLogical(r, img) * world);
        // Source and target are the same rectangle because the transform places the whole image
        // over r, which puts the part where it belongs in the plane.
        p.drawImage(src, img, src);
    }
    p.setTransform(world);
    p.setPen(Pen(pen));
    p.setBrush(Qt::NoBrush);
    // The outline is drawn even without an image, which is how the wire picture and the far side
    // of a slab are shown.
    p.drawRect(QRectF(dst.x, dst.y, dst.w, dst.h));
    p.restore();
}

bool CDelvora32View3d::Render3D(QPainter& p) {
    CF4Volume& v = m_pDoc->m_volume;
    const int T = v.T(), S = v.S(), N = v.N();
    // The zoom is set back for each picture, and the texts are cleared here as well as in
    // paintEvent because a picture can also be drawn by other callers.
    m_f3DZoom = 0.55f;
    m_drawnTexts.clear();
    ComputeScales();
    // The unit has to be settled before a scale is drawn, or the labels of one page could mix two
    // units.
    ChooseScaleUnit();
    const int q = GetViewQuadrant();
    const double A = Rad(m_fAzimuth), B = Rad(m_fAzimuth - m_fElevation), C = m_fTilt;
    const double sx = std::max(v.TraceStep(), 1) * m_fScaleX, sy = std::max(v.SliceStep(), 1) * m_fScaleY;
    // Offsets are measured from the middle of the block, since the projection turns about its
    // centre. Sample 0 is the top, so Zk is positive for the upper half.
    const double X0 = (m_nSliceX - (T - 1) / 2.0) * sx, Y0 = (m_nSliceY - (S - 1) / 2.0) * sy;
    const double Zk = ((N - 1) / 2.0 - m_nSliceZ) * m_fScaleZ;
    const QTransform place = QTransform::fromScale(m_f3DZoom, m_f3DZoom) *
                             QTransform::fromTranslate(m_rc3D.x + m_rc3D.w / 2, m_rc3D.y + m_rc3D.h / 2);
    auto xzAt = [&](double yo) {
        // These three transforms are the projection of Project written as matrices: the first two
        // numbers carry the plane's own x axis, the next two its y axis, the last two its offset
        // from the centre. A change to one formula must be made in the other, or the marks leave
        // their planes.
        return QTransform(std::cos(A), -C * std::sin(A), 0, 1, yo * std::cos(B), -C * yo * std::sin(B)) * place;
    };
    auto yzAt = [&](double xo) {
        return QTransform(std::cos(B), -C * std::sin(B), 0, 1, xo * std::cos(A), -C * xo * std::sin(A)) * place;
    };
    auto xyAt = [&](double z) {
        return QTransform(std::cos(A), -C * std::sin(A), std::cos(B), -C * std::sin(B), 0, z) * place;
    };
    auto centred = [](const PanelRect& r) { return PanelRect{-r.w / 2, -r.h / 2, r.w, r.h}; };
    const PanelRect rXZ = centred(m_rcSecXZ), rYZ = centred(m_rcSecYZ), rXY = centred(m_rcPlan);
    const float aYZ = S > 1 ? float(m_nSliceY) / (S - 1) : 0, aXZ = T > 1 ? float(m_nSliceX) / (T - 1) : 0;
    // bZ is counted from the bottom: with N = 101 and slice 25 it is 75 / 100 = 0.75. The plan has
    // the slices on its vertical axis, so it is cut there at the same fraction at which the Y-Z
    // section is cut horizontally.
    const float bZ = N > 1 ? float(N - m_nSliceZ - 1) / (N - 1) : 0, bXY = aYZ;
    const bool blockOk = T >= 2 && S >= 2 && N >= 2;

    if (m_bDraw3D && blockOk) {
        p.save();
        p.setTransform(BaseTransform());
        p.fillRect(QRectF(m_rc3D.x, m_rc3D.y, m_rc3D.w, m_rc3D.h), Qt::white);
        p.restore();
        const QTransform mXZ = xzAt(Y0), mYZ = yzAt(X0), mXY = xyAt(Zk);
        auto yz = [&](int part) { DrawSliceImage(p, part, mYZ, rYZ, m_bmpYZ, kBlue, aYZ, bZ); };
        auto xz = [&](int part) { DrawSliceImage(p, part, mXZ, rXZ, m_bmpXZ, kGreen, aXZ, bZ); };
        auto mk = [&](int pass) {
            if (m_bTextures)
                DrawMarks3D(p, pass, QTransform());
        };
        auto xy = [&] {
            // The far side of a slab is an empty red outline at its last sample. It lies deeper
            // than the slice, so it is drawn first.
            if (m_nSlab > 1)
                DrawSliceImage(p, 4, xyAt(((N - 1) / 2.0 - (m_nSliceZ + m_nSlab - 1)) * m_fScaleZ), rXY, QImage(),
                               kRed, aXZ, bXY);
            DrawSliceImage(p, 4, mXY, rXY, m_bmpXY, kRed, aXZ, bXY);
        };
        // Mode 2 shows a solid block with the corner towards the viewer cut out: two outer sides
        // and the top first, then the three quarters that line the notch, drawn over them.
        if (m_nMode == 2) {
            const double yHalf = (S - 1) / 2.0 * sy, xHalf = (T - 1) / 2.0 * sx;
            const QTransform top = xyAt((N - 1) / 2.0 * m_fScaleZ);
            struct Cube {
                int xzFace, yzFace, xyPart, yzPart, xzPart;
            };
            // In row 0 the sides are the first slice and the last trace, and the quarters are plan
            // 3, Y-Z 1 and X-Z 0, which together bound the corner with x above, y below and
            // samples above the slices. The three quarters of a row must name the same corner.
            const Cube cubes[4] = {{0, 3, 3, 1, 0}, {0, 2, 2, 1, 1}, {1, 2, 1, 0, 1}, {1, 3, 0, 0, 0}};
            const Cube& c = cubes[q];
            DrawSliceImage(p, 4, xzAt(c.xzFace == 0 ? -yHalf : yHalf), rXZ, m_bmpFace[size_t(c.xzFace)], kGreen, 0, 0);
            DrawSliceImage(p, 4, yzAt(c.yzFace == 2 ? -xHalf : xHalf), rYZ, m_bmpFace[size_t(c.yzFace)], kBlue, 0, 0);
            DrawSliceImage(p, 4, top, rXY, m_bmpFace[4], kRed, 0, 0);
            DrawSliceImage(p, c.xyPart, mXY, rXY, m_bmpXY, kRed, aXZ, bXY);
            yz(c.yzPart);
            xz(c.xzPart);
            // Octants 0 to 3 of DrawMarks3D are the upper corners in the order of the quadrants,
            // so q picks the marks inside the notch.
            mk(q);
        } else {
            // Back to front for the quadrant the picture is seen from.
            struct Step {
                int yz, xz, mk1, mk2;
            };
            // There is no depth test, so the order of drawing decides what hides what: the lower
            // quarters of both sections come first, then the plan, then the upper quarters, with
            // the marks of an octant after the pieces behind it. A yz of -1 stands for the plan,
            // an mk2 of -1 for no second pass. The last pass of a row is the near upper octant, q
            // itself.
            static const Step order[4][5] = {
                {{3, 2, 5, 7}, {2, 3, 4, -1}, {-1, -1, 2, -1}, {0, 1, 1, 3}, {1, 0, 0, -1}},
                {{3, 3, 6, 4}, {2, 2, 5, -1}, {-1, -1, 3, -1}, {0, 0, 2, 0}, {1, 1, 1, -1}},
                {{2, 3, 7, 5}, {3, 2, 6, -1}, {-1, -1, 0, -1}, {1, 0, 3, 1}, {0, 1, 2, -1}},
                {{2, 2, 4, 6}, {3, 3, 7, -1}, {-1, -1, 1, -1}, {1, 1, 2, 0}, {0, 0, 3, -1}},
            };
            for (const Step& st : order[q]) {
                if (st.yz < 0) {
                    xy();
                } else {
                    yz(st.yz);
                    xz(st.xz);
                }
                mk(st.mk1);
                if (st.mk2 >= 0)
                    mk(st.mk2);
            }
        }
        // Planes without images hide nothing, so the marks are drawn once in a single pass instead
        // of by octants.
        if (!m_bTextures)
            DrawMarks3D(p, 8, QTransform());
        DrawAxes3D(p, QTransform());
    }

    // A fast redraw leaves out the flat panels and their scales once; the flag clears itself, so
    // the paint after it is complete.
    if (m_bFastDraw) {
        m_bFastDraw = false;
    } else {
        p.save();
        p.setTransform(BaseTransform());
        if (m_bDrawXZ && !m_bmpXZ.isNull() && blockOk) {
            if (m_bTexturesMenu)
                DrawFlatImage(p, m_rcSecXZ, m_bmpXZ);
            DrawScaleX(p, m_rcSecXZ);
            // The depth numbers right of the section keep clear of the
            // across section drawn beside it ("0.00м" read "0.").
            if (m_bDrawYZ && m_rcSecYZ.x > m_rcSecXZ.x + m_rcSecXZ.w)
                m_fTextRight = m_rcSecYZ.x - 10;
            DrawScaleZ(p, m_rcSecXZ, true);
            // The limit holds for the depth scale alone; left set, it would shrink or drop texts
            // further to the right.
            m_fTextRight = std::numeric_limits<float>::quiet_NaN();
            // The crossing lines have the colour of the plane they stand for: red the plan, green
            // the X-Z section, blue the Y-Z section. Sample 0 is at the top, so its height is
            // counted back from N - 1.
            const double z = (N - m_nSliceZ - 1) * m_fScaleZ + m_rcSecXZ.y;
            p.setPen(Pen(kRed));
            p.drawLine(QPointF(m_rcSecXZ.x, z), QPointF(m_rcSecXZ.x + m_rcSecXZ.w, z));
            if (m_nSlab > 1) {
                // The second line marks the slab's last sample, m_nSliceZ + m_nSlab - 1; max keeps
                // it on the panel if the slab reaches past the end.
                const double z2 = std::max(N - m_nSlab - m_nSliceZ, 0) * m_fScaleZ + m_rcSecXZ.y;
                p.drawLine(QPointF(m_rcSecXZ.x, z2), QPointF(m_rcSecXZ.x + m_rcSecXZ.w, z2));
            }
            const double x = m_nSliceX * sx + m_rcSecXZ.x;
            p.setPen(Pen(kBlue));
            p.drawLine(QPointF(x, m_rcSecXZ.y), QPointF(x, m_rcSecXZ.y + m_rcSecXZ.h));
            DrawMarksXZ(p);
        }
        if (m_bDrawYZ && !m_bmpYZ.isNull() && blockOk) {
            if (m_bTexturesMenu)
                DrawFlatImage(p, m_rcSecYZ, m_bmpYZ);
            DrawScaleY(p, m_rcSecYZ, false);
            DrawScaleZ(p, m_rcSecYZ, false);
            const double z = (N - m_nSliceZ - 1) * m_fScaleZ + m_rcSecYZ.y;
            p.setPen(Pen(kRed));
            p.drawLine(QPointF(m_rcSecYZ.x, z), QPointF(m_rcSecYZ.x + m_rcSecYZ.w, z));
            if (m_nSlab > 1) {
                const double z2 = std::max(N - m_nSlab - m_nSliceZ, 0) * m_fScaleZ + m_rcSecYZ.y;
                p.drawLine(QPointF(m_rcSecYZ.x, z2), QPointF(m_rcSecYZ.x + m_rcSecYZ.w, z2));
            }
            const double x = m_nSliceY * sy + m_rcSecYZ.x;
            p.setPen(Pen(kGreen));
            p.drawLine(QPointF(x, m_rcSecYZ.y), QPointF(x, m_rcSecYZ.y + m_rcSecYZ.h));
            DrawMarksYZ(p);
        }
        if (m_bDrawXY && !m_bmpXY.isNull() && blockOk) {
            if (m_bTexturesMenu)
                DrawFlatImage(p, m_rcPlan, m_bmpXY);
            DrawScaleX(p, m_rcPlan);
            DrawScaleY(p, m_rcPlan, true);
            const double y = m_nSliceY * sy + m_rcPlan.y, x = m_nSliceX * sx + m_rcPlan.x;
            p.setPen(Pen(kGreen));
            p.drawLine(QPointF(m_rcPlan.x, y), QPointF(m_rcPlan.x + m_rcPlan.w, y));
            p.setPen(Pen(kBlue));
            p.drawLine(QPointF(x, m_rcPlan.y), QPointF(x, m_rcPlan.y + m_rcPlan.h));
            DrawMarksXY(p);
        }
        // The frames follow the images and lines so that they lie on top, and they are drawn for a
        // chosen panel even when it has no image.
        p.setBrush(Qt::NoBrush);
        if (m_bDrawXY) {
            p.setPen(Pen(kRed));
            p.drawRect(QRectF(m_rcPlan.x, m_rcPlan.y, m_rcPlan.w, m_rcPlan.h));
        }
        if (m_bDrawXZ) {
            p.setPen(Pen(kGreen));
            p.drawRect(QRectF(m_rcSecXZ.x, m_rcSecXZ.y, m_rcSecXZ.w, m_rcSecXZ.h));
        }
        if (m_bDrawYZ) {
            p.setPen(Pen(kBlue));
            p.drawRect(QRectF(m_rcSecYZ.x, m_rcSecYZ.y, m_rcSecYZ.w, m_rcSecYZ.h));
        }
        p.restore();
    }
    if (m_bDraw3D) {
        p.save();
        p.setTransform(BaseTransform());
        p.setPen(Pen(kBlack));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(m_rc3D.x, m_rc3D.y, m_rc3D.w, m_rc3D.h));
        p.restore();
    }
    // The captions come last, so where space is short they give way to the scales and mark labels
    // already drawn.
    if (blockOk)
        DrawSlicePositions(p);
    return true;
}

// ---------------------------------------------------------------- source mode

void CDelvora32View3d::DrawProfilePlan(QPainter& p) {
    auto& sources = m_pDoc->m_sources;
    const int count = int(sources.size());
    const int mode = m_pDoc->m_nAssembleMode;
    const int step = std::max(m_pDoc->m_volume.SliceStep(), 1);
    int64_t x0 = 0, x1 = 1, y0 = 0, y1 = 1;
    bool firstX = true, firstY = true;
    std::vector<int64_t> starts(static_cast<size_t>(count)), ends(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        CF4Profile& s = *sources[size_t(i)];
        const bool geo = s.m_header.dwFlags & F4F_GEOREF;
        // A georeferenced profile starts at 0 here; the others start at the position their header
        // gives.
        starts[size_t(i)] = geo ? 0 : HeaderStartLinear(s.m_header);
        ends[size_t(i)] = starts[size_t(i)] + s.NormalizePositions(false);
        x0 = firstX ? starts[size_t(i)] : std::min(x0, starts[size_t(i)]);
        x1 = firstX ? ends[size_t(i)] : std::max(x1, ends[size_t(i)]);
        firstX = false;
        // In mode 1 the lines stand at their own Y, and georeferenced profiles don't widen that
        // range.
        if (mode == 1 && !geo) {
            const int64_t y = HeaderStartX(s.m_header);
            y0 = firstY ? y : std::min(y0, y);
            y1 = firstY ? y : std::max(y1, y);
            firstY = false;
        }
    }
    // An empty extent is widened to 1, as both extents are divisors in the scale factors below.
    if (x1 <= x0)
        x1 = x0 + 1;
    if (mode == 0) {
        y0 = 0;
        y1 = int64_t(std::max(count - 1, 1)) * step;
    }
    if (y1 <= y0)
        y1 = y0 + 1;
    // The extent is kept in the view because DistanceStep and the limit lines of DrawSourceMode
    // measure from it; this method therefore has to run before them.
    m_planX0 = x0;
    m_planX1 = x1;
    m_planY0 = y0;
    m_planY1 = y1;
    m_fScaleX = float(m_rcPlan.w / double(x1 - x0));
    m_fScaleY = float(m_rcPlan.h / double(y1 - y0));
    std::vector<QRectF> names; // where names stand already, so none covers another
    for (int i = 0; i < count; ++i) {
        CF4Profile& s = *sources[size_t(i)];
        const double y = mode == 0 ? i * step * double(m_fScaleY) + m_rcPlan.y
                                   : double(HeaderStartX(s.m_header) - y0) * m_fScaleY + m_rcPlan.y;
        const double xa = double(starts[size_t(i)] - x0) * m_fScaleX + m_rcPlan.x;
        const double xb = double(ends[size_t(i)] - x0) * m_fScaleX + m_rcPlan.x;
        const bool sel = i == m_nSelProfile;
        p.setPen(Pen(sel ? kRed : kGreen, 2));
        p.drawLine(QPointF(xa, y), QPointF(xb, y));
        const std::string& name = m_pDoc->m_sourceNames[size_t(i)];
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept.
        const QString text = QString::fromStdString(name.substr(name.find_last_of('/') + 1));
        // Lines closer than the text is high get a smaller text; a name
        // that fits nowhere is left to the selected line's caption.
        for (float mm = 7; mm >= 3.5f; mm -= 0.5f) {
            const QSizeF size = TextSize(text, mm);
            const QRectF box(xb + 10, y, size.width(), size.height());
            if (std::none_of(names.begin(), names.end(), [&](const QRectF& r) { return r.intersects(box); })) {
                DrawText(p, float(xb + 10), float(y), text, mm, sel ? QColor(0, 0, 127) : QColor(127, 0, 0));
                names.push_back(box);
                break;
            }
        }
    }
}

void CDelvora32View3d::DrawSourceMode(QPainter& p) {
    m_drawnTexts.clear();
    p.save();
    p.setTransform(BaseTransform());
    // The plan goes first: it sets the extent and scale factors that the unit, the scales and the
    // limit lines depend on.
    DrawProfilePlan(p);
    ChooseScaleUnit();
    DrawScaleX(p, m_rcPlan);
    DrawScaleY(p, m_rcPlan, true);
    p.setPen(Pen(kRed));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(m_rcPlan.x, m_rcPlan.y, m_rcPlan.w, m_rcPlan.h));
    auto& sources = m_pDoc->m_sources;
    const bool selected = m_nSelProfile >= 0 && m_nSelProfile < int(sources.size());
    if (selected) {
        const int np = std::max(sources[size_t(m_nSelProfile)]->m_header.nSamples, 1);
        DrawFlatImage(p, m_rcSecXZ, m_bmpProfile);
        p.setPen(Pen(kGreen));
        p.drawRect(QRectF(m_rcSecXZ.x, m_rcSecXZ.y, m_rcSecXZ.w, m_rcSecXZ.h));
        // Samples count downwards from the upper edge: limit 400 of 500 samples on a panel 1000
        // high lies 200 above the lower edge.
        const double yLast = (1.0 - double(m_pDoc->m_nLastSample) / np) * m_rcSecXZ.h + m_rcSecXZ.y;
        const double yFirst = (1.0 - double(m_pDoc->m_nFirstSample) / np) * m_rcSecXZ.h + m_rcSecXZ.y;
        p.setPen(Pen(kRed));
        p.drawLine(QPointF(m_rcSecXZ.x, yLast), QPointF(m_rcSecXZ.x + m_rcSecXZ.w, yLast));
        p.drawLine(QPointF(m_rcSecXZ.x, yFirst), QPointF(m_rcSecXZ.x + m_rcSecXZ.w, yFirst));
        // The positions are kept in device pixels, where the mouse works; index 0 is the last
        // sample or, for X, the start, and 1 the other limit.
        m_nLimitLineY[0] = int(BaseTransform().map(QPointF(0, yLast)).y());
        m_nLimitLineY[1] = int(BaseTransform().map(QPointF(0, yFirst)).y());
    }
    const double xs = double(m_pDoc->m_nStartPos - m_planX0) * m_fScaleX + m_rcPlan.x;
    const double xe = double(m_pDoc->m_nEndPos - m_planX0) * m_fScaleX + m_rcPlan.x;
    // With a profile selected the start and end lines run on down to the lower edge of its
    // section, so plan and section show the same limits.
    const double top = m_rcPlan.y + m_rcPlan.h, bottom = selected ? m_rcSecXZ.y : m_rcPlan.y;
    p.setPen(Pen(kRed));
    p.drawLine(QPointF(xs, top), QPointF(xs, bottom));
    p.drawLine(QPointF(xe, top), QPointF(xe, bottom));
    m_nLimitLineX[0] = int(BaseTransform().map(QPointF(xs, 0)).x());
    m_nLimitLineX[1] = int(BaseTransform().map(QPointF(xe, 0)).x());
    const QString name = selected ? QString::fromStdString(m_pDoc->m_sourceNames[size_t(m_nSelProfile)])
                                  : QString::fromStdString(LoadString(52967));
    DrawText(p, m_rcSecXZ.x, m_rcSecXZ.y - 50, name, 10, QColor(127, 0, 0));
    p.restore();
}

// ---------------------------------------------------------------- texts, scales, labels

QSizeF CDelvora32View3d::TextSize(const QString& text, float mm) const {
    QFont f("Times New Roman");
    // A font of mm * 10 pixels measures text directly in page units of 0.1 mm, independent of the
    // screen; DrawText uses the real device size instead.
    f.setPixelSize(std::max(1, int(mm * 10)));
    const QFontMetricsF fm(f);
    return {fm.horizontalAdvance(text), fm.height()};
}

void CDelvora32View3d::DrawText(QPainter& p, float x, float y, const QString& text, float mm, const QColor& c) {
    // The point is the text's lower left corner on the page: the text stands
    // upright above it.
    QPointF at = p.transform().map(QPointF(x, y));
    // Converts the height to device pixels: with 768 pixels on 2400 tenths of a millimetre, 7 mm
    // is 22.4 pixels. Output into a picture or onto paper multiplies by its scale.
    double px = double(m_nVertRes) / m_nVertSize10 * mm * 10 * (m_bOutput ? m_dOutputScale : 1.0);
    p.save();
    p.resetTransform();
    QFont f("Times New Roman");
    f.setPixelSize(std::max(1, int(std::lround(px))));
    QFontMetricsF fm(f);
    QRectF box(at.x(), at.y() - fm.height(), fm.horizontalAdvance(text), fm.height());
    // A scale number beside a panel at the picture's edge would be cut there
    // ("50" read ")0"): it is made smaller, keeping its side towards the
    // panel, until it is whole. The picture is the scrolled content in the
    // window, the page or frame elsewhere.
    const QTransform base = BaseTransform();
    const double outScale = m_bOutput ? m_dOutputScale : 1.0;
    QRectF room(base.dx(), base.dy(), m_scrollW * outScale, m_scrollH * outScale);
    if (QPaintDevice* d = p.device(); d && d != viewport())
        room = room.intersected(QRectF(0, 0, d->width(), d->height()));
    // NaN is unequal to itself, so this test is true only when a limit has been set.
    if (m_fTextRight == m_fTextRight)
        room.setRight(std::min(room.right(), base.map(QPointF(m_fTextRight, 0)).x()));
    const bool cutLeft = box.left() < room.left(), cutRight = box.right() > room.right();
    const bool cutTop = box.top() < room.top(), cutBottom = box.bottom() > room.bottom();
    if ((cutLeft || cutRight || cutTop || cutBottom) && box.width() > 0 && box.height() > 0) {
        // The text shrinks by the worst cut: a box from -10 to 30 with the edge at 0 has 30 of its
        // 40 pixels inside, so k = 0.75.
        double k = 1;
        if (cutLeft)
            k = std::min(k, (box.right() - room.left()) / box.width());
        if (cutRight)
            k = std::min(k, (room.right() - box.left()) / box.width());
        if (cutTop)
            k = std::min(k, (box.bottom() - room.top()) / box.height());
        if (cutBottom)
            k = std::min(k, (room.bottom() - box.top()) / box.height());
        // With a fifth or less inside, the text would become unreadable, so it keeps its full size
        // and is cut. Rounding the size down keeps the smaller text from sticking out again.
        if (k > 0.2) {
            px = std::max(1.0, std::floor(px * k));
            f.setPixelSize(int(px));
            fm = QFontMetricsF(f);
            const double w = fm.horizontalAdvance(text), h = fm.height();
            // The side that was not cut stays in place: a text cut on the left keeps its right
            // edge, one cut at the bottom keeps its top.
            const double left = cutLeft ? box.right() - w : box.left();
            const double bottom = cutBottom ? box.top() + h : box.bottom();
            box = QRectF(left, bottom - h, w, h);
            at = QPointF(left, bottom);
        }
    }
    // Scales, labels and the legend of small panels crowd each other: a text
    // that would cover one already drawn is left out.
    const QRectF inner = box.adjusted(1, 1, -1, -1);
    for (const auto& drawn : m_drawnTexts)
        if (drawn.second.adjusted(1, 1, -1, -1).intersects(inner)) {
            // This exit needs its own restore, since the painter was saved above.
            p.restore();
            return;
        }
    p.setFont(f);
    p.setPen(c);
    // The rectangle serves as an anchor for bottom-left alignment and is made larger than the
    // text.
    p.drawText(QRectF(at.x(), at.y() - px * 2, 10000, px * 2), Qt::AlignLeft | Qt::AlignBottom, text);
    p.restore();
    m_drawnTexts.emplace_back(text, box);
}

// The step of a distance scale of extent E cm drawn over len units: start,
// kept between one and three label lengths apart, made round; a fixed step
// that fits twice replaces it.
float CDelvora32View3d::ScaleStep(float E, float start, float len, double labelLen) {
    // step * len / E is the distance between two labels on the page. For E = 5000, len = 2000 and
    // labels 100 long, a start of 50 puts them 20 apart; the step is raised to 250 and rounded to
    // 500, which puts them 200 apart.
    float step = start;
    if (step * len / E < labelLen)
        step = float(labelLen * E / len);
    else if (step * len / E > 3 * labelLen)
        step = float(3 * labelLen * E / len);
    NiceStep(&step, E);
    // The round step may come out too fine for the panel: labels a label
    // length apart at least, so none runs into the next.
    while (step * len / E < labelLen && step < E) {
        // One percent more pushes a round step past itself, so NiceStep gives the next one: 20
        // becomes 50. The huge extent switches off its cap of a tenth, which could otherwise hold
        // the step where it is and the loop would not end.
        float next = step * 1.01f;
        NiceStep(&next, 1e9f);
        step = next;
    }
    // A fixed step that doesn't fit twice is cleared in the view itself, not just for this scale,
    // so the scales measured afterwards go back to the automatic step.
    if (2 * m_fHorStep > E)
        m_fHorStep = 0;
    if (m_fHorStep != 0)
        step = m_fHorStep;
    return std::max(step, 1.0f);
}

float CDelvora32View3d::DistanceStep(bool alongY, const PanelRect& r, bool vertical, float* extent) {
    CF4Volume& v = m_pDoc->m_volume;
    const bool source = SourceMode();
    float E, start, len;
    if (!alongY) {
        const int T = v.T();
        // Positions are in mm, and the factor 0.1 makes cm of them. The starting step is the
        // length of 50 trace intervals, which ScaleStep then adjusts to the panel.
        E = source ? float(m_planX1 - m_planX0) * 0.1f : (T - 1) * v.TraceStep() * 0.1f;
        start = E * 50 / std::max(T - 1, 1);
        len = r.w;
    } else {
        const int S = v.S();
        E = source ? float(m_planY1 - m_planY0) * 0.1f : (S - 1) * v.SliceStep() * 0.1f;
        start = source ? v.SliceStep() * 5.0f : E * 50 / std::max(S - 1, 1);
        len = vertical ? r.h : r.w;
    }
    *extent = E;
    if (E <= 0 || len == 0)
        return 0;
    const QSizeF label = TextSize("8888", 9);
    // Labels above one another need the text's height between them, labels side by side its width.
    return ScaleStep(E, start, len, vertical ? label.height() : label.width());
}

void CDelvora32View3d::ChooseScaleUnit() {
    float e = 0;
    // A step of 100 cm on one displayed scale switches the whole page to metres. The extent
    // written to e is not needed here.
    bool metres = (SourceMode() || m_bDrawXY) &&
                  (DistanceStep(false, m_rcPlan, false, &e) >= 100 || DistanceStep(true, m_rcPlan, true, &e) >= 100);
    if (!SourceMode()) {
        metres = metres || (m_bDrawXZ && DistanceStep(false, m_rcSecXZ, false, &e) >= 100);
        metres = metres || (m_bDrawYZ && DistanceStep(true, m_rcSecYZ, false, &e) >= 100);
    }
    m_bScaleMetres = metres;
}

QString CDelvora32View3d::DistanceLabel(double cm) const {
    return QString::number(m_bScaleMetres ? cm * 0.01 : cm, 'g', 7);
}

void CDelvora32View3d::DrawScaleX(QPainter& p, const PanelRect& r) {
    const bool source = SourceMode();
    float E = 0;
    const float step = DistanceStep(false, r, false, &E);
    if (step <= 0)
        return;
    const QSizeF label = TextSize("8888", 9);
    // a is the page distance between ticks: a step of 500 over 5000 cm on 2000 units gives 200 and
    // a count of 10. The last tick falls short of the panel's edge if the step doesn't divide the
    // extent.
    const float a = step * r.w / E;
    const int count = int(E / step);
    const QString unit = LoadQString(m_bScaleMetres ? 51634 : 51633);
    const QColor tc = QColor::fromRgba(kScaleText);
    if (!source)
        DrawText(p, r.x - 15 - float(TextSize(unit, 9).width()), r.y - float(label.height()), unit, 9, tc);
    p.setPen(Pen(kBlack));
    // A start far to the left lets the first label through.
    float labelEnd = -1e30f;
    for (int i = 0; i <= count; ++i) {
        const float x = r.x + i * a;
        const QString t = DistanceLabel(double(i) * step);
        // A fixed step may still be too fine: a label that would run into
        // the one before it is left out, its tick stays.
        if (x >= labelEnd) {
            DrawText(p, x, r.y - float(label.height()) + 5, t, 9, tc);
            if (!source)
                DrawText(p, x, r.y + r.h + 5, t, 9, tc);
            // The blank added to the measured text keeps a gap to the next label.
            labelEnd = x + float(TextSize(t + " ", 9).width());
        }
        if (m_bDrawGrid) {
            p.drawLine(QPointF(x, r.y + r.h + 20), QPointF(x, r.y - 20));
        } else {
            p.drawLine(QPointF(x, r.y), QPointF(x, r.y - 20));
            if (!source)
                p.drawLine(QPointF(x, r.y + r.h), QPointF(x, r.y + r.h + 20));
        }
        // Each interval is divided into fifths by short ticks; the part beyond the last full step
        // gets none. j = 0 falls on the long tick.
        if (i < count)
            for (int j = 0; j < 5; ++j) {
                const float xf = x + 0.2f * a * j;
                p.drawLine(QPointF(xf, r.y), QPointF(xf, r.y - 10));
                if (!source)
                    p.drawLine(QPointF(xf, r.y + r.h), QPointF(xf, r.y + r.h + 10));
            }
    }
}

void CDelvora32View3d::DrawScaleY(QPainter& p, const PanelRect& r, bool vertical) {
    const bool source = SourceMode();
    float E = 0;
    const float step = DistanceStep(true, r, vertical, &E);
    if (step <= 0)
        return;
    const float len = vertical ? r.h : r.w;
    const QSizeF label = TextSize("8888", 9);
    const float a = step * len / E;
    const int count = int(E / step);
    const QString unit = LoadQString(m_bScaleMetres ? 51634 : 51633);
    const QColor tc = QColor::fromRgba(kScaleText);
    p.setPen(Pen(kBlack));
    float labelEnd = -1e30f;
    // Under the across section the axis runs horizontally and has its labels below only; beside
    // the plan it runs upwards with labels on both sides.
    if (!vertical) {
        if (!source)
            DrawText(p, r.x - 15 - float(TextSize(unit, 9).width()), r.y - float(label.height()), unit, 9, tc);
        for (int i = 0; i <= count; ++i) {
            const float x = r.x + i * a;
            const QString t = DistanceLabel(double(i) * step);
            if (x >= labelEnd) {
                DrawText(p, x, r.y - float(label.height()) + 5, t, 9, tc);
                labelEnd = x + float(TextSize(t + " ", 9).width());
            }
            p.drawLine(QPointF(x, r.y), QPointF(x, r.y - 20));
        }
        return;
    }
    if (!source)
        DrawText(p, r.x + r.w + 10, r.y + r.h, unit, 9, tc);
    for (int i = 0; i <= count; ++i) {
        const float y = r.y + i * a;
        const QString t = DistanceLabel(double(i) * step);
        if (y >= labelEnd) {
            // The text is moved left by its own width plus a blank, so numbers of different length
            // end at the same edge.
            DrawText(p, r.x - float(TextSize(t + " ", 9).width()), y, t, 9, tc);
            if (!source)
                DrawText(p, r.x + r.w + 5, y, t, 9, tc);
            // On the vertical axis labels collide by height, so the next one has to start a text
            // height further up.
            labelEnd = y + float(label.height());
        }
        if (m_bDrawGrid) {
            p.drawLine(QPointF(r.x + r.w + 20, y), QPointF(r.x - 20, y));
        } else {
            p.drawLine(QPointF(r.x, y), QPointF(r.x - 20, y));
            if (!source)
                p.drawLine(QPointF(r.x + r.w, y), QPointF(r.x + r.w + 20, y));
        }
        if (i < count)
            for (int j = 0; j < 5; ++j) {
                const float yf = y + 0.2f * a * j;
                p.drawLine(QPointF(r.x, yf), QPointF(r.x - 10, yf));
                if (!source)
                    p.drawLine(QPointF(r.x + r.w, yf), QPointF(r.x + r.w + 10, yf));
            }
    }
}

void CDelvora32View3d::DrawScaleZ(QPainter& p, const PanelRect& r, bool time) {
    CF4Volume& v = m_pDoc->m_volume;
    const int N = v.N();
    if (N < 2 || r.h == 0)
        return;
    // The depth table is read at its last entry, which is why N is checked first. Without a
    // positive depth there the depth scale is left out, but the time scale can still follow.
    const float dmax = v.m_depth[N - 1];
    const QColor tc = QColor::fromRgba(kScaleText);
    const QSizeF label = TextSize("8888", 9);
    p.setPen(Pen(kBlack));
    if (dmax > 0) {
        int i0 = 0;
        while (i0 < N && v.m_depth[i0] <= 0)
            ++i0;
        // Starts at the last sample before the depths turn positive, so the zero mark can be
        // placed.
        const int start = N - i0 > 0 ? std::max(i0 - 1, 0) : 0;
        float step = dmax * 50 / std::max(N - i0, 1);
        NiceStep(&step, dmax);
        if (2 * m_fVertStep > dmax)
            m_fVertStep = 0;
        if (m_fVertStep != 0)
            step = m_fVertStep;
        step = std::max(step, 1.0f);
        const float xr = r.x + r.w + 20;
        int k = start;
        // Depth need not grow evenly with the samples, so each tick looks up the first sample at
        // least that deep and is placed by its index. k moves on from tick to tick and does not
        // turn back, which relies on depths that don't decrease.
        for (int j = int(v.m_depth[start] / step); j <= dmax / step; ++j) {
            while (k < N - 1 && v.m_depth[k] < j * step)
                ++k;
            // Samples run down from the upper edge: sample 250 of 500 on a panel 1000 high lies
            // 500 below it.
            const float y = r.y + r.h - k * r.h / N;
            DrawText(p, xr, y, QString::asprintf(LoadString(67610).c_str(), j * step * 0.01), 9, tc);
            if (m_bDrawGrid)
                p.drawLine(QPointF(xr, y), QPointF(r.x, y));
            else
                p.drawLine(QPointF(xr - 20, y), QPointF(xr, y));
        }
    }
    if (!time)
        return;
    // The time range belongs to m_nStride samples, so it is scaled to the N in use: range 100 with
    // stride 512 and 256 samples gives 50. The step then starts at 10 and stays 10, with ticks
    // from 0 to 50.
    const double tns = double(v.m_header.nTimeRange) * N / std::max(v.m_nStride, 1);
    if (tns <= 0)
        return;
    float step = float(tns / 5);
    NiceStep(&step, float(tns));
    step = std::max(step, 1.0f);
    const int count = std::max(int(tns / step), 1);
    const double a = r.h * step / std::max(tns, 1.0);
    for (int i = 0; i <= count; ++i) {
        const double y = r.y + r.h - i * a;
        // A single step can be longer than the whole range, and its second tick would then fall
        // below the panel.
        if (y < r.y - 1)
            break;
        // Each number ends at the panel's edge, as the other scales' do.
        const QString t = QString::number(i * int(step));
        DrawText(p, r.x - float(TextSize(t + " ", 9).width()), float(y), t, 9, tc);
        p.drawLine(QPointF(r.x - 20, y), QPointF(r.x, y));
    }
    const QString unit = LoadQString(51635);
    DrawText(p, r.x - float(TextSize(unit + " ", 9).width()), r.y, unit, 9, tc);
}

// Colour of a trace's mark id: the mark's own, else cyan.
static QColor LabelColour(const CF4Volume& v, uint32_t m) {
    // Ids from 2 up point into the mark table at id - 2; 0 means no mark and 1 has no record.
    // Testing m >= 2 first keeps the unsigned subtraction from wrapping, and both the header's
    // count and the real table size bound the index.
    if (m >= 2 && int64_t(m) < int64_t(v.m_header.nMarks) + 2 && m - 2 < v.m_pMarks.size())
        return MarkColour(v.m_pMarks[m - 2].dwValue);
    return kCyan;
}

static QString LabelText(const CF4Volume& v, const F4TraceHeader& th) {
    const uint32_t m = th.nMarkId;
    // The text field is a fixed 40 bytes in an ANSI code page and is converted on that basis. A
    // mark without a record is named by its position instead: 12345 reads as 12.3.
    if (m >= 2 && int64_t(m) < int64_t(v.m_header.nMarks) + 2 && m - 2 < v.m_pMarks.size())
        return QString::fromStdString(FromAnsiField(v.m_pMarks[m - 2].szText, 40));
    return QString::asprintf("%5.1f", th.nPosition * 0.001);
}

void CDelvora32View3d::DrawMarksXZ(QPainter& p) {
    CF4Volume& v = m_pDoc->m_volume;
    const int T = v.T(), N = v.N();
    if (!m_bShowMarks || T < 2)
        return;
    const PanelRect& r = m_rcSecXZ;
    for (int t = 0; t < T; ++t) {
        // The trace headers lie slice after slice, T to a slice, so the shown slice starts at T *
        // m_nSliceY. BuildSliceXZ has clamped that index to the block.
        const F4TraceHeader& th = v.m_pTraceHeaders[size_t(t) + size_t(T) * size_t(m_nSliceY)];
        if (th.nMarkId == 0)
            continue;
        const QColor c = LabelColour(v, th.nMarkId);
        const float x = t * r.w / (T - 1) + r.x;
        p.setPen(Pen(c, 3));
        p.drawLine(QPointF(x, r.y), QPointF(x, r.y + r.h));
        // A mark value is a sample number; 0 means the mark has no depth, and it gets its line and
        // label but no circle.
        if (th.nMarkValue != 0)
            p.drawEllipse(QPointF(x, r.y + r.h - r.h * th.nMarkValue / N), 10, 10);
        DrawText(p, x, r.y + r.h + 5, LabelText(v, th), 8, c);
    }
}

void CDelvora32View3d::DrawMarksYZ(QPainter& p) {
    CF4Volume& v = m_pDoc->m_volume;
    const int T = v.T(), S = v.S(), N = v.N();
    if (!m_bShowMarks || S < 2)
        return;
    const PanelRect& r = m_rcSecYZ;
    for (int s = 0; s < S; ++s) {
        // One trace from every slice: the index grows by T from one slice to the next.
        const F4TraceHeader& th = v.m_pTraceHeaders[size_t(s) * size_t(T) + size_t(m_nSliceX)];
        if (th.nMarkId == 0)
            continue;
        const QColor c = LabelColour(v, th.nMarkId);
        const float x = s * r.w / (S - 1) + r.x;
        p.setPen(Pen(c, 3));
        p.drawLine(QPointF(x, r.y), QPointF(x, r.y + r.h));
        if (th.nMarkValue != 0)
            p.drawEllipse(QPointF(x, r.y + r.h - r.h * th.nMarkValue / N), 10, 10);
        DrawText(p, x, r.y + r.h + 5, LabelText(v, th), 8, c);
    }
}

void CDelvora32View3d::DrawMarksXY(QPainter& p) {
    CF4Volume& v = m_pDoc->m_volume;
    const int T = v.T(), S = v.S();
    if (!m_bShowMarks || SourceMode() || T < 2 || S < 2 || m_rcPlan.w == 0)
        return;
    const auto& groups = v.LabelGroups();
    // Group 0 is passed over, and group 1 takes cyan like marks without a record.
    for (size_t g = 1; g < groups.size(); ++g) {
        const F4MarkRecord* mark = v.GroupMark(int(g));
        const QColor c = g == 1 || !mark ? kCyan : MarkColour(mark->dwValue);
        QPolygonF curve;
        bool started = false;
        for (uint32_t member : groups[g].m_members) {
            if (member >= v.m_pTraceHeaders.size())
                continue;
            const F4TraceHeader& th = v.m_pTraceHeaders[member];
            // A member is the index of a trace in the whole block, so it splits into trace and
            // slice: with T = 100, member 250 is trace 50 of slice 2.
            const int t = int(member % uint32_t(T)), s = int(member / uint32_t(T)), k = th.nMarkValue;
            const QPointF pt(m_rcPlan.x + t * m_rcPlan.w / (T - 1), m_rcPlan.y + s * m_rcPlan.h / (S - 1));
            // Marks whose sample lies in the shown slab are large and filled, the others small and
            // hollow: slice 40 with a slab of 3 takes samples 40 to 42.
            const bool on = m_nSliceZ <= k && k < m_nSliceZ + m_nSlab;
            p.setPen(Pen(c, 3));
            p.setBrush(on ? QBrush(c) : Qt::NoBrush);
            p.drawEllipse(pt, on ? 10 : 5, on ? 10 : 5);
            if (th.nMarkId >= 2) {
                // The group's text stands once, at its first member with an id of 2 or more; such
                // members alone also make up the curve.
                if (!started) {
                    DrawText(p, float(pt.x() - 10), float(pt.y() + 10), LabelText(v, th), 7, c);
                    started = true;
                }
                if (curve.size() < 999)
                    curve << pt;
            }
        }
        p.setBrush(Qt::NoBrush);
        if (curve.size() > 1) {
            p.setPen(Pen(c, 10, false));
            p.drawPath(CardinalCurve(curve));
        }
    }
}

void CDelvora32View3d::DrawMarks3D(QPainter& p, int pass, const QTransform&) {
    CF4Volume& v = m_pDoc->m_volume;
    const int T = v.T(), S = v.S(), N = v.N();
    // Besides the empty page this excludes blocks with one trace or slice, which have no volume to
    // place marks in.
    if (!m_bShowMarks || SourceMode() || T < 2 || S < 2 || m_rc3D.w == 0)
        return;
    if (pass < 8 && !m_bTextures)
        return;
    const double sx = v.TraceStep() * m_fScaleX, sy = v.SliceStep() * m_fScaleY;
    const auto& groups = v.LabelGroups();
    p.save();
    p.setTransform(BaseTransform());
    for (size_t g = 1; g < groups.size(); ++g) {
        const F4MarkRecord* mark = v.GroupMark(int(g));
        const QColor c = g == 1 || !mark ? kCyan : MarkColour(mark->dwValue);
        for (uint32_t member : groups[g].m_members) {
            if (member >= v.m_pTraceHeaders.size())
                continue;
            const int t = int(member % uint32_t(T)), s = int(member / uint32_t(T));
            const int k = v.m_pTraceHeaders[member].nMarkValue;
            // A mark lying exactly on a slice counts to both sides, so it is drawn again in the
            // passes on either side and is not lost under a quarter painted later.
            const bool sl = s <= m_nSliceY, sg = s >= m_nSliceY, tl = t <= m_nSliceX, tg = t >= m_nSliceX;
            const bool kl = k <= m_nSliceZ, kg = k >= m_nSliceZ;
            static const int kOctants[8][3] = {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0},
                                               {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
            // A pass below 8 draws one of the eight corners the slices cut the block into. The
            // three numbers choose the side in slices, traces and samples, 1 being the larger
            // index: pass 0 takes slices up to the current one, traces from the current one and
            // samples from the top down to it. Pass 8 draws them all.
            if (pass < 8) {
                const int* o = kOctants[pass];
                if (!(o[0] ? sg : sl) || !(o[1] ? tg : tl) || !(o[2] ? kg : kl))
                    continue;
            }
            const QPointF pt = Project((t - (T - 1) / 2.0) * sx, (s - (S - 1) / 2.0) * sy, ((N - 1) / 2.0 - k) * m_fScaleZ);
            const bool on = k == m_nSliceZ;
            p.setPen(Pen(c, 3));
            p.setBrush(on ? QBrush(c) : Qt::NoBrush);
            p.drawEllipse(pt, on ? 10 : 5, on ? 10 : 5);
        }
    }
    p.restore();
}

void CDelvora32View3d::DrawAxes3D(QPainter& p, const QTransform&) {
    CF4Volume& v = m_pDoc->m_volume;
    if (!m_bDrawGrid || SourceMode() || m_rc3D.w == 0)
        return;
    // The corner is the first trace, first slice and first sample, the origin of the three
    // distances; Z is positive because sample 0 is on top.
    const double X = -(v.T() - 1) / 2.0 * v.TraceStep() * m_fScaleX;
    const double Y = -(v.S() - 1) / 2.0 * v.SliceStep() * m_fScaleY;
    const double Z = (v.N() - 1) / 2.0 * m_fScaleZ;
    p.save();
    p.setTransform(BaseTransform());
    const QPointF o = Project(X, Y, Z);
    p.setPen(Pen(kBlue, 5, false));
    // The offsets run from the centre, so 0.8 of one marks a point a tenth of the block's edge
    // from the corner: on an edge 1000 long the stroke is 100. Its colour is that of the lines
    // marking a position along that axis in the flat panels.
    p.drawLine(Project(X * 0.8, Y, Z), o);
    p.setPen(Pen(kGreen, 5, false));
    p.drawLine(Project(X, Y * 0.8, Z), o);
    p.setPen(Pen(kRed, 5, false));
    p.drawLine(Project(X, Y, Z * 0.8), o);
    p.restore();
}

void CDelvora32View3d::DrawSlicePositions(QPainter& p) {
    CF4Volume& v = m_pDoc->m_volume;
    const int N = v.N();
    // The slice may not have been clamped to the present block yet, and it is used as an index
    // into the depth table.
    const int kz = std::clamp(m_nSliceZ, 0, std::max(N - 1, 0));
    const QString x = QString::asprintf(LoadString(67611).c_str(), v.TraceStep() * m_nSliceX * 0.001);
    const QString y = QString::asprintf(LoadString(67612).c_str(), v.SliceStep() * m_nSliceY * 0.001);
    const QString z = QString::asprintf(LoadString(67613).c_str(), v.m_depth[kz] * 0.01);
    const QString dz =
        QString::asprintf(LoadString(67614).c_str(), (v.m_depth[std::min(N - 1, kz + m_nSlab)] - v.m_depth[kz]) * 0.01);
    p.save();
    p.setTransform(BaseTransform());
    const float lh = float(TextSize("8888888", 7).height());
    // With the 3D panel shown the four captions stand together in its upper left corner, one text
    // height apart. Otherwise each flat panel carries the coordinate at which it cuts the block,
    // so the X-Z section shows y, and the plan has the depth and the thickness.
    if (m_bDraw3D) {
        const QColor c = QColor::fromRgba(kScaleText);
        const float x0 = m_rc3D.x + 10, y0 = m_rc3D.y + m_rc3D.h - lh;
        DrawText(p, x0, y0, x, 7, c);
        DrawText(p, x0, y0 - lh, y, 7, c);
        DrawText(p, x0, y0 - 2 * lh, z, 7, c);
        DrawText(p, x0, y0 - 3 * lh, dz, 7, c);
    } else {
        const QColor c(0, 255, 0, 127);
        if (m_bDrawYZ)
            DrawText(p, m_rcSecYZ.x + 10, m_rcSecYZ.y + 10, x, 7, c);
        if (m_bDrawXZ)
            DrawText(p, m_rcSecXZ.x + 10, m_rcSecXZ.y + 10, y, 7, c);
        if (m_bDrawXY) {
            DrawText(p, m_rcPlan.x + 10, m_rcPlan.y + 10 + lh, z, 7, c);
            DrawText(p, m_rcPlan.x + 10, m_rcPlan.y + 10, dz, 7, c);
        }
    }
    p.restore();
}

} // namespace dlv
