// What is drawn over and around the image: marks, sight cross, hyperbola,
// depth and time scales, label sheet, printed header and colour legend.
#include "Codepage.h"
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "ImageCodec.h"
#include "ProfileViewCore.h"
#include "StringTable.h"
#include "ViewStrings.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace dlv {

namespace {

// COLORREF 0x00BBGGRR to a colour.
QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// Palette entries hold red in the high byte, the reverse of FromColorRef: 0xFF0000 is red here and
// blue there.
QColor FromPixel(uint32_t c) { return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF)); }

// The end points are mapped one by one instead of giving the painter a transform, so pen widths
// and fonts are not scaled by the mapping.
void Line(QPainter& p, const ViewMapping& m, double x1, double y1, double x2, double y2) {
    p.drawLine(m.ToDevice(x1, y1), m.ToDevice(x2, y2));
}
void Text(QPainter& p, const ViewMapping& m, double x, double y, const QString& s) {
    // Logical text origin is the top-left corner of the text.
    const QPointF d = m.ToDevice(x, y);
    // drawText() places the baseline, so the font's ascent is added to get from the top of the
    // text down to it.
    p.drawText(QPointF(d.x(), d.y() + p.fontMetrics().ascent()), s);
}
// r is in logical units and is scaled separately on each axis, so the shape is an ellipse on the
// device when kx and ky differ.
void Circle(QPainter& p, const ViewMapping& m, double x, double y, double r) {
    const QPointF c = m.ToDevice(x, y);
    p.drawEllipse(c, r * m.kx, r * m.ky);
}

// Pen of an overlay: solid colour with the solid-pen mode, else the mode's
// drawing (XOR-like modes invert what is below).
QPen OverlayPen(int rop, QColor solid, QPainter& p, double width = 1) {
    // Besides returning a pen, this sets the painter's composition mode, which stays in force
    // until it is changed or restored. Callers therefore work between save() and restore(), and
    // have to set the mode again before drawing in plain colours.
    if (rop == 100 || rop == 13) {
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return QPen(solid, width);
    }
    // RasterOp_NotDestination inverts the pixels below whatever the pen's colour is, so white has
    // no effect here and the solid colour passed in is not used.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    return QPen(Qt::white, width);
}

} // namespace

// End point on the image ellipse of the ray of a position read as tenths of a degree.
static QPointF CircleRayEnd(const LRect& r, double angle) {
    // Logical y grows upwards, so r.top is greater than r.bottom and a comes out negative.
    const double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
    const double b = (r.right - r.left) / 2.0, a = (r.bottom - r.top) / 2.0;
    double x = 0, y = 0;
    // Without an intersection the centre itself is returned, and the ray shrinks to a point.
    if (!CProfileViewCore::EllipseRayPoint(a, b, std::tan(angle * M_PI / 1800), &y, &x))
        return {cx, cy};
    // The tangent repeats every 180 degrees and cannot tell a ray from its opposite, so one half
    // of the circle is mirrored through the centre. Positions 100 and 1900 (10 and 190 degrees)
    // have the same tangent; the first is mirrored and the second is not.
    if (angle < 900 || angle > 2700) {
        x = -x;
        y = -y;
    }
    return {cx + x, cy + y};
}

// Gives the logical x of a trace, either by its recorded position or by its number. A trace
// outside the shown range gives an x outside the image, so callers clip or check for themselves.
// In position mode a trace number without a header falls through to the even spacing below, which
// reads no header.
double CProfileViewCore::TraceToX(int trace) {
    const double w = m_rcImage.right - m_rcImage.left;
    CF4Profile& p = m_pDoc->m_profile;
    if (m_bTruePositions && m_nProfileKind != 0 && trace >= 0 && trace < m_nTraces) {
        // The extent is in centimetres and nPosition in millimetres, hence the factor 10. An
        // extent of 200 cm gives L = 2000, so position 500 lies a quarter of the way across the
        // image.
        const double L = std::max(GetProfileExtent().cx, 1) * 10.0;
        return m_rcImage.left + w * p.m_pTraceHeaders[size_t(trace)].nPosition / L;
    }
    // With 100 traces shown from number 40 on, trace 65 is 25 steps in, a quarter of the width.
    // The lower limit of 1 prevents a division by zero.
    const int s = std::max(1, std::min(m_nTraces, m_nVisibleTraces));
    return m_rcImage.left + double(trace - m_nFirstTrace) * w / s;
}

// Gives the logical y of a sample on a trace. With relief on, the traces are moved down by their
// height below the highest one, so the same sample lies at different y on different traces, and
// the image has to hold the height range as well as the samples.
double CProfileViewCore::SampleToY(int trace, double sample) {
    bool relief = m_nProfileKind != 0 && m_bTrueTraceZ;
    const double N = relief ? ReliefFactor(&relief) : 0;
    CF4Profile& p = m_pDoc->m_profile;
    double shift = 0, span = 0;
    // Heights are turned into samples by the factor N. With heights from 60 to 100 and N = 2 the
    // span is 80; a trace at height 80 is shifted by 40, so with 320 samples its sample 60 lies at
    // (60 + 40) / 400, a quarter of the way down.
    if (relief && trace >= 0 && trace < m_nTraces) {
        span = (p.m_nHeightMax - p.m_nHeightMin) * N;
        shift = (p.m_nHeightMax - p.m_pTraceHeaders[size_t(trace)].nHeight) * N;
    }
    return m_rcImage.top - (m_rcImage.top - m_rcImage.bottom) * (sample + shift) / (m_nSamples + span);
}

// Draws the marks of the traces shown. Old-format profiles have a fixed table of 30 marks in the
// header and return early. Native ones are walked trace by trace: a mark with a record takes its
// colour and text from there, others get a running number. Automatic picks are added in a second
// pass. Both ways out after save() call restore().
bool CProfileViewCore::DrawMarks(QPainter& p, const ViewMapping& m) {
    RefreshCounts();
    if (m_nTraces < 1 || m_rcImage.right <= m_rcImage.left)
        return false;
    p.save();
    const bool printing = p.device() && p.device()->devType() == QInternal::Printer;
    const double penW = printing ? 5 : 1;
    const int width = m_rcImage.right - m_rcImage.left;
    const int s = std::max(1, std::min(m_nTraces, m_nVisibleTraces));
    const int top = m_rcImage.top, bottom = m_rcImage.bottom;
    if (m_nProfileKind == 0) {
        const GprProfHeader& h = m_pDoc->m_oldProfile.m_header;
        p.setPen(QPen(Qt::black, penW));
        for (int i = 0; i < 30; ++i) {
            // An unused entry of 0 gives d = 0 when the view starts at trace 0 and is left out by
            // d > 0. The label is the slot number i, so skipped slots do not renumber the others.
            const int d = h.Marks[i] - m_nFirstTrace;
            if (d > 0 && h.Marks[i] < m_nLastTrace) {
                const double x = m_rcImage.left + double(d) * width / s;
                p.setPen(QPen(Qt::black, penW));
                Line(p, m, x, top + 5, x, bottom - 5);
                p.setPen(FromColorRef(0x00B400));
                Text(p, m, x, (top + 5) / 2.0, QString::number(i));
            }
        }
        p.restore();
        return true;
    }
    CF4Profile& pr = m_pDoc->m_profile;
    int counter = 0;
    const int last = std::min(m_nLastTrace, m_nTraces);
    for (int t = std::max(m_nFirstTrace, 0); t < last; ++t) {
        const F4TraceHeader& th = pr.m_pTraceHeaders[size_t(t)];
        if (th.nMarkId == 0)
            continue;
        const uint32_t id = th.nMarkId;
        QColor pen, text;
        QString label;
        // Id 0 means no mark and id 1 has no record; records start at id 2. With 3 records the ids
        // 2, 3 and 4 lead to records 0, 1 and 2, and id 5 is treated as a mark without a record.
        const bool record = !pr.m_pMarks.empty() && id > 1 && id < pr.m_pMarks.size() + 2;
        if (record) {
            const F4MarkRecord& r = pr.m_pMarks[id - 2];
            pen = text = FromColorRef(r.dwValue);
            // An earlier mark without a record may have left the inverting mode on through
            // OverlayPen(), which would spoil the record's own colour.
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setPen(QPen(pen, penW));
            label = QString::fromStdString(FromAnsiField(r.szText, sizeof r.szText));
        } else {
            // Only marks without a record advance the counter, so named marks leave no gaps in the
            // numbers.
            ++counter;
            text = FromColorRef(0x009600);
            pen = FromColorRef(printing ? 0x00007F : 0x0000FF);
            p.setPen(OverlayPen(m_nRop, pen, p, penW));
            label = QString::number(counter + pr.m_header.nMarkNumberBase);
        }
        if (m_bCircleView) {
            const QPointF c((m_rcImage.left + m_rcImage.right) / 2.0, (m_rcImage.top + m_rcImage.bottom) / 2.0);
            const QPointF e = CircleRayEnd(m_rcImage, th.nPosition);
            Line(p, m, c.x(), c.y(), e.x(), e.y());
            if (th.nMarkValue != 0) {
                // The mark value is a sample counted from the centre outwards: 128 of 512 samples
                // puts the circle a quarter of the way to the rim.
                const QPointF q = c + (e - c) * (double(th.nMarkValue) / std::max(m_nSamples, 1));
                Circle(p, m, q.x(), q.y(), 10);
            }
            // The label stands 11 percent beyond the end of the ray, outside the ellipse.
            const QPointF l = c + (e - c) * 1.11;
            p.setPen(text);
            Text(p, m, l.x(), l.y(), label);
            continue;
        }
        const double x = TraceToX(t);
        // In rebar mode a mark with a sample is shown by the small cross and circle below instead
        // of a line over the full height.
        if (!(m_bRebarMode && th.nMarkValue != 0))
            Line(p, m, x, top + 5, x, bottom - 5);
        if (th.nMarkValue != 0) {
            const double y = SampleToY(t, th.nMarkValue);
            p.setBrush(Qt::red);
            if (m_bRebarMode) {
                Circle(p, m, x, y, 7);
                Line(p, m, x - 20, y, x + 20, y);
                Line(p, m, x, y - 20, x, y + 20);
            } else {
                Circle(p, m, x, y, 10);
            }
            // The red brush is taken off again so that the circles drawn later are not filled.
            p.setBrush(Qt::NoBrush);
        }
        p.setPen(text);
        Text(p, m, x, (top + 5) / 2.0, label);
    }
    if (pr.m_header.dwFlags & 0x400000) {
        // Automatic picks keep their sample in the picture id.
        p.setPen(QPen(FromColorRef(0x0000FF), penW));
        for (int t = std::max(m_nFirstTrace, 0); t < last; ++t) {
            F4TraceHeader& th = pr.m_pTraceHeaders[size_t(t)];
            if (th.nPictureId == 0)
                continue;
            // The sample sits above the low 8 bits: a picture id of 0x1234 gives 0x12, sample 18.
            // It is stored in the trace header as well as drawn.
            th.nMarkValue = int32_t(th.nPictureId >> 8);
            Circle(p, m, TraceToX(t), SampleToY(t, th.nMarkValue), 10);
        }
    }
    p.restore();
    return true;
}

// Draws the sight at the current trace and sample: a ray and an ellipse in the circle view,
// otherwise a vertical and a horizontal line across the image. Both forms end with OnSightDrawn(),
// called after restore() so that it finds the painter's state as it was before.
bool CProfileViewCore::DrawCursorCross(QPainter& p, const ViewMapping& m) {
    RefreshCounts();
    if (m_nSamples < 1)
        return false;
    p.save();
    p.setPen(OverlayPen(m_nRop, FromColorRef(0xDC00DC), p));
    if (m_bCircleView && m_nProfileKind != 0 && m_nSightTrace >= 0 && m_nSightTrace < m_nTraces) {
        const QPointF c((m_rcImage.left + m_rcImage.right) / 2.0, (m_rcImage.top + m_rcImage.bottom) / 2.0);
        const QPointF e = CircleRayEnd(m_rcImage, m_pDoc->m_profile.m_pTraceHeaders[size_t(m_nSightTrace)].nPosition);
        Line(p, m, c.x(), c.y(), e.x(), e.y());
        if (m_nSightTrace > 0) {
            // k is half the sample's share, because it multiplies the full width and height to
            // give half axes: sample 256 of 512 gives k = 0.25, an ellipse half as large as the
            // image's.
            const double k = double(m_nSightSample) / m_nSamples / 2;
            const QPointF dc = m.ToDevice(c.x(), c.y());
            p.drawEllipse(dc, (m_rcImage.right - m_rcImage.left) * k * m.kx, (m_rcImage.top - m_rcImage.bottom) * k * m.ky);
        }
        p.restore();
        OnSightDrawn(m_nSightTrace);
        return true;
    }
    const double x = TraceToX(m_nSightTrace);
    Line(p, m, x, m_rcImage.top, x, m_rcImage.bottom);
    const double y = SampleToY(m_nSightTrace, m_nSightSample);
    Line(p, m, m_rcImage.left, y, m_rcImage.right, y);
    p.restore();
    OnSightDrawn(m_nSightTrace);
    return true;
}

// Draws the hyperbola of the tool's permittivity value through the apex the user set. The apex
// sample is turned into a travel time, HyperbolaTime() gives the time at each neighbouring trace,
// and the difference is turned back into samples below the apex. An apex of trace 0 and sample 0
// counts as not set. Spectra, and profiles without a time range, are refused.
bool CProfileViewCore::DrawHyperbola(QPainter& p, const ViewMapping& m) {
    if (m_nApexTrace == 0 && m_nApexSample == 0)
        return false;
    RefreshCounts();
    if (m_nTraces < 1 || m_nSamples < 1)
        return false;
    double step, T;
    int apex = m_nApexSample;
    if (m_nProfileKind != 0) {
        CF4Profile& pr = m_pDoc->m_profile;
        if (pr.GetDataMode() != 0)
            return false;
        // The time at the apex is measured from the first arrival, so that has to be known before
        // it is subtracted below. It is computed only when neither flag says it exists already.
        if (!(pr.m_header.dwFlags & (F4F_FIRST_ARRIVAL_DONE | F4F_FIRST_ARRIVAL_GIVEN)))
            pr.CalcFirstArrival();
        if (!(pr.m_header.dwFlags & F4F_IGNORE_FIRST_ARRIVAL))
            apex -= pr.m_header.nFirstArrival;
        step = pr.m_header.nStepX;
        T = uint32_t(pr.m_header.nTimeRange);
    } else {
        CGPRProf& o = m_pDoc->m_oldProfile;
        if (o.m_bSpectrum)
            return false;
        if (o.m_header.FirstArrivalState == 0)
            o.FindDirectWave();
        // The old format follows the same rule as the native branch: the first arrival is
        // subtracted unless the header says the shift is already in effect.
        if (!o.m_header.ShiftActive)
            apex -= o.m_header.FirstArrival;
        step = o.m_header.Ddx;
        T = o.m_header.TimeRange;
    }
    if (T <= 0)
        return false;
    const double stride = Stride();
    // A time range of 100 ns over a stride of 512 puts an apex sample of 128 at 25 ns.
    const double x0 = step * m_nApexTrace, t0 = T * apex / stride;
    const int s = std::max(1, std::min(m_nTraces, m_nVisibleTraces));
    const double w = m_rcImage.right - m_rcImage.left, hgt = m_rcImage.bottom - m_rcImage.top;
    p.save();
    p.setPen(OverlayPen(m_nRop, QColor(0xFF, 0x00, 0xFF), p));
    // Works for trace numbers outside the profile too, since no trace header is read. A time 10 ns
    // later than the apex, with T = 100 and stride 512, is int(51.2) = 51 samples lower. hgt is
    // negative, so larger samples give a smaller logical y.
    auto point = [&](int trace) {
        const double x = x0 + (trace - m_nApexTrace) * step;
        const double t = HyperbolaTime(m_dToolEps, t0, x0, x);
        return QPointF(m_rcImage.left + w * (trace - m_nFirstTrace + 1) / s,
                       m_rcImage.top + hgt * (int(stride * (t - t0) / T) + m_nApexSample) / m_nSamples);
    };
    // The y comparison is reversed because top is the larger logical value.
    auto inside = [&](QPointF q) {
        return q.x() >= m_rcImage.left && q.x() <= m_rcImage.right && q.y() <= m_rcImage.top &&
               q.y() >= m_rcImage.bottom;
    };
    // Follows the curve to the right and then to the left of the apex. The segment is drawn before
    // the test, so the curve runs up to the image's edge and stops after the first point outside.
    // The limit of m_nTraces steps ends the loop in any case.
    for (int dir : {1, -1}) {
        QPointF prev = point(m_nApexTrace);
        for (int k = 1; k <= m_nTraces; ++k) {
            const QPointF q = point(m_nApexTrace + dir * k);
            Line(p, m, prev.x(), prev.y(), q.x(), q.y());
            prev = q;
            if (!inside(q))
                break;
        }
    }
    p.restore();
    return true;
}

// Draws a vertical scale at logical x. An x of 0 is a special value: the depth scale then goes to
// the right edge and the left edge gets a time scale. Other values give a depth scale inside the
// image, as used for the right click and the extra scales. For spectra both forms show frequencies
// instead. The result is false when there is nothing to scale.
bool CProfileViewCore::DrawVerticalScale(QPainter& p, const ViewMapping& m, int x) {
    RefreshCounts();
    const bool native = m_nProfileKind != 0;
    CF4Profile& pr = m_pDoc->m_profile;
    CGPRProf& o = m_pDoc->m_oldProfile;
    const int H = m_rcImage.top - m_rcImage.bottom;
    // A flat depth table would hide the scale: it is computed again first.
    if (native && m_nSamples > 0 && pr.m_depth[0] == pr.m_depth[std::clamp(m_nSamples - 1, 0, kMaxSamples - 1)])
        pr.CalcDepthScale();
    const Extent ext = GetProfileExtent();
    const int D = ext.cy;
    // Both values are divisors below.
    if (D == 0 || H == 0 || m_nSamples < 1)
        return false;
    const bool rightEdge = x == 0;
    if (rightEdge)
        x = m_rcImage.right;
    const int mode = native ? pr.GetDataMode() : (o.m_bSpectrum ? 1 : 0);
    const int th = int(p.fontMetrics().height() / m.ky);
    p.save();
    p.setPen(Qt::black);
    // Over the image the labels get an opaque background so that they stay readable; outside it
    // none is needed.
    p.setBackgroundMode(rightEdge ? Qt::TransparentMode : Qt::OpaqueMode);
    const double stride = Stride();
    if (mode == 1) {
        const double T = std::max<double>(native ? uint32_t(pr.m_header.nTimeRange) : o.m_header.TimeRange, 1);
        // A range of 100 ns gives df = 5, and with a stride of 512 the scale ends at 2560 MHz.
        const double df = 500 / T, fmax = (native ? stride : m_nSamples) * df;
        int fstep = std::max(int(fmax) / 50, 1);
        RoundTickStep(&fstep, int(fmax));
        const int count = std::max(1, int(fmax + 0.9) / std::max(fstep, 1));
        const double sc = double(H) / count;
        for (int k = 0; k <= count; ++k) {
            int label = k * fstep;
            double off = 0;
            // The lower half of a native spectrum is numbered again from the middle: with count
            // 10, k = 6 gets the label of one step. With an odd count the middle falls between two
            // ticks, so the lower ticks move half a step: for count 11 the middle is at 5.5 and k
            // = 6 is drawn at 6.5, one step past it.
            if (native && k > count / 2) {
                label = (k - count / 2) * fstep;
                if (count % 2)
                    off = sc / 2;
            }
            const double y = m_rcImage.top - k * sc - off;
            Line(p, m, x, y, x + 20, y);
            Text(p, m, x + 10, y, QString::number(label));
            if (rightEdge) {
                Line(p, m, m_rcImage.left, y, m_rcImage.left - 20, y);
                Text(p, m, 0, y, QString::number(label));
            }
        }
        if (!rightEdge)
            Line(p, m, x, m_rcImage.top, x, m_rcImage.bottom);
        else {
            Text(p, m, 0, 0, QString::fromStdString(LoadString(kStrMHz)));
            Text(p, m, x + 10, m_rcImage.bottom, QString::fromStdString(LoadString(kStrMHz)));
        }
        p.restore();
        return true;
    }
    // The index is clamped to the table of the format in use, since the two depth tables differ in
    // length.
    auto depth = [&](int i) -> double {
        return native ? pr.m_depth[std::clamp(i, 0, kMaxSamples - 1)] : o.m_depth[std::clamp(i, 0, 511)];
    };
    int i0 = 0;
    // Skips the samples above the zero of the depth scale. The test is written as a negation so
    // that a NaN depth is skipped too.
    while (i0 < m_nSamples && !(depth(i0) > 0))
        ++i0;
    const int np = m_nSamples - i0;
    if (np < 1) {
        p.restore();
        return false;
    }
    // Going back one sample lets the scale start at the last one without depth, so the zero tick
    // is drawn as well.
    if (i0 > 0)
        --i0;
    // Starts from the depth that 50 samples cover. With D = 1000 cm over 500 samples that is 100
    // cm.
    int step = std::max(D * 50 / np, 1);
    // Ticks closer than 50 logical units are spread out. With H = 400 the 10 ticks of the example
    // would be 40 apart, so the step becomes 1000 / (400 / 50) = 125.
    if (D / step > 0 && H / (D / step) < 50)
        step = D / std::max(H / 50, 1);
    // Labels must not overlap, so a step covers at least one text height.
    if (double(step) * H / D < th)
        step = th * D / H;
    // A step chosen by the user is dropped for good when the profile is not deep enough for two of
    // them; otherwise it replaces the computed one, though still not below a text height.
    if (D < 2 * m_nVertStep)
        m_nVertStep = 0;
    if (m_nVertStep)
        step = std::max(m_nVertStep, th * D / H);
    step = std::max(step, 1);
    // The step is held to at least 1 before and after rounding, since it is a divisor below.
    RoundTickStep(&step, D);
    step = std::max(step, 1);
    bool relief = native && m_bTrueTraceZ;
    const double f = native ? ReliefFactor(&relief) : 0;
    double span = 0, shift = 0, shift1 = 0;
    if (relief) {
        span = (pr.m_nHeightMax - pr.m_nHeightMin) * f;
        const int tr = rightEdge ? std::clamp(m_nLastTrace - 1, 0, m_nTraces - 1)
                                 : std::clamp(m_ptSecond.trace, 0, m_nTraces - 1);
        shift = (pr.m_nHeightMax - pr.m_pTraceHeaders[size_t(tr)].nHeight) * f;
        // The time scale stands at the left edge, so it needs the shift of the first trace shown
        // and not the one used for the depth scale.
        shift1 = (pr.m_nHeightMax - pr.m_pTraceHeaders[size_t(std::clamp(m_nFirstTrace, 0, m_nTraces - 1))].nHeight) * f;
    }
    const double scale = H / (m_nSamples + span);
    if (i0 > 0)
        Line(p, m, x, m_rcImage.top, x + 10, m_rcImage.top);
    QPen grid = OverlayPen(m_nRop, FromColorRef(0x2DDC15), p);
    // OverlayPen() may have switched the painter to inverting. Labels and ticks are drawn plainly,
    // so the mode is set back here, and the grid lines below turn it on again for themselves.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The first label is the first multiple of the step at or below the starting depth: a depth of
    // 130 with step 50 starts at k = 3, that is 150.
    int k = int(std::ceil(depth(i0) / step));
    int i = i0;
    // Finds the first sample whose depth reaches d, or m_nSamples when none does. The search goes
    // on from the sample given instead of from the top, so the table has to be non-decreasing, and
    // a whole scale takes a single pass over it.
    auto firstReaching = [&](double d, int from) {
        while (from < m_nSamples && depth(from) < d)
            ++from;
        return from;
    };
    while (i < m_nSamples) {
        i = firstReaching(double(k) * step, i);
        if (i >= m_nSamples)
            break;
        const double y = m_rcImage.top - int((i + shift) * scale);
        // Depths are counted in centimetres: k * step is multiplied by 10 for the label in
        // millimetres and by 0.01 for the other one.
        const QString label = m_bRebarMode ? QString::asprintf(LoadString(kStrDepthLabelMm).c_str(), k * step * 10.0)
                                           : QString::asprintf(LoadString(kStrDepthLabel).c_str(), k * step * 0.01);
        Text(p, m, x + 10, y, label);
        Line(p, m, x, y, x + 20, y);
        if (m_bGrid) {
            p.save();
            p.setPen(grid);
            if (m_nRop != 100 && m_nRop != 13)
                p.setCompositionMode(QPainter::RasterOp_NotDestination);
            Line(p, m, m_rcImage.left, y, m_rcImage.right, y);
            p.restore();
        }
        // Four short ticks divide the step into fifths: for a step of 50 they lie 10, 20, 30 and
        // 40 deeper than the label.
        for (int q = 1; q <= 4; ++q) {
            const int iq = firstReaching(double(k) * step + q * step / 5, i);
            if (iq >= m_nSamples)
                break;
            const double yq = m_rcImage.top - int((iq + shift) * scale);
            Line(p, m, x, yq, x + 10, yq);
        }
        ++k;
        // The next label has to lie on a later sample, so the loop advances even where several
        // multiples of the step fall within one sample.
        ++i;
    }
    if (!rightEdge) {
        Line(p, m, x, m_rcImage.top, x, m_rcImage.bottom);
    } else {
        // Time scale on the left edge.
        const double Tp = native ? double(uint32_t(pr.m_header.nTimeRange)) * m_nSamples / stride
                                 : double(o.m_header.TimeRange) * m_nSamples / std::max(o.GetSampleCount(), 1);
        // Aims at about ten labels before rounding: a range of 100 ns starts from a step of 10.
        int tstep = std::max(int(Tp + 0.9) / 10, 1);
        RoundTickStep(&tstep, int(Tp));
        tstep = std::max(tstep, 1);
        const int count = std::max(1, int(Tp + 0.9) / tstep);
        // Logical units per time step: a step of 10 in a range of 100 over a height of 2000 gives
        // 200.
        double sc = double(tstep) * H / std::max(Tp, 1.0), o1 = 0;
        if (relief) {
            sc = sc * m_nSamples / (m_nSamples + span);
            o1 = H * shift1 / (m_nSamples + shift1);
        }
        for (int kk = 0; kk <= count; ++kk) {
            const double y = m_rcImage.top - int(kk * sc + o1);
            Text(p, m, 0, y, QString::number(kk * tstep));
            Line(p, m, m_rcImage.left, y, m_rcImage.left - 20, y);
            for (int q = 1; q <= 4; ++q) {
                const double yq = m_rcImage.top - int((kk + q * 0.2) * sc + o1);
                if (yq < m_rcImage.bottom)
                    break;
                Line(p, m, m_rcImage.left, yq, m_rcImage.left - 10, yq);
            }
        }
        Text(p, m, 0, 0, QString::fromStdString(LoadString(kStrNs)));
    }
    p.restore();
    return true;
}

// Lists the marks as text in the frame m_rcLabelSheet, in at most two columns. Only native
// profiles with two traces or more have this sheet.
bool CProfileViewCore::DrawLabelSheet(QPainter& p, const ViewMapping& m) {
    RefreshCounts();
    if (m_nTraces < 2 || m_nProfileKind == 0)
        return false;
    // One entry per trace, the same number that is given to CollectMarks() as the limit.
    std::vector<MarkPoint> pts(static_cast<size_t>(m_nTraces));
    QStringList texts;
    const int n = CollectMarks(pts.data(), nullptr, m_nTraces, &texts);
    const LRect r = m_rcLabelSheet;
    p.save();
    p.setPen(Qt::black);
    const QPointF a = m.ToDevice(r.left, r.top), b = m.ToDevice(r.right, r.bottom);
    p.drawRect(QRectF(a, b).normalized());
    const QString heading = QString::fromStdString(LoadString(kStrLabelHeading));
    const int tab = int(4 * p.fontMetrics().horizontalAdvance(QLatin1Char('0')) / m.kx);
    // Splits a line at its tabs and puts each cell at a fixed stop 16 digit widths after the last,
    // so the heading and the rows line up whatever their texts are.
    auto row = [&](double x, double y, const QString& s) {
        const QStringList cells = s.split(QLatin1Char('\t'));
        for (int c = 0; c < cells.size(); ++c)
            Text(p, m, x + 10 + c * tab * 4, y, cells[c]);
    };
    const int listH = r.top - r.bottom;
    int rowH = 40;
    // Rows shrink to fit, but not below 33 units: a list 800 high with 25 marks would need 26 * 40
    // = 1040, and since 800 / 25 is 32 the height becomes 33.
    if (n > 0 && (n + 1) * rowH > listH)
        rowH = std::max(listH / n, 33);
    // The first column takes half of the marks, but at least 10 and at most 40; the second takes
    // up to 40 more. 60 marks are split 30 and 30, and of 100 marks the first 80 are listed.
    const int firstCol = std::min(std::max(10, n / 2), 40);
    row(r.left, r.top - 5, heading);
    for (int j = 0; j < n && j < firstCol + 40; ++j) {
        const bool second = j >= firstCol;
        const double x = second ? (r.left + r.right) / 2.0 : r.left;
        const double y = r.top - 5 - rowH * ((second ? j - firstCol : j) + 1);
        const QString label = texts[j].isEmpty() ? QString::number(j + 1) : texts[j];
        row(x, y, QStringLiteral("%1\t%2\t%3").arg(label).arg(pts[size_t(j)].x).arg(pts[size_t(j)].y));
    }
    p.restore();
    return true;
}

// Builds text lines from the marks' depths (y) and from the distances between neighbours (x).
// Without marks the list is empty; with one mark it holds minimum, maximum and mean only, as there
// is no spread and no gap. Gaps are taken between neighbouring array entries, so the marks have to
// come in order along the profile.
QStringList CProfileViewCore::RebarStatistics(const MarkPoint* marks, int n) {
    QStringList out;
    if (n < 1)
        return out;
    // The value goes straight into a printf-style format, so its type has to match the string: int
    // for the lengths, double for the standard deviations.
    auto line = [](unsigned id, auto v) { return QString::asprintf(LoadString(id).c_str(), v); };
    int mn = marks[0].y, mx = marks[0].y;
    int64_t sum = 0;
    for (int i = 0; i < n; ++i) {
        mn = std::min(mn, marks[i].y);
        mx = std::max(mx, marks[i].y);
        sum += marks[i].y;
    }
    const int mean = int(sum / n);
    out << line(kStrDepthMin, mn) << line(kStrDepthMax, mx) << line(kStrDepthMean, mean);
    if (n < 2)
        return out;
    double sq = 0;
    // Deviations are taken from the exact mean and not from the truncated one that is printed.
    for (int i = 0; i < n; ++i)
        sq += (marks[i].y - double(sum) / n) * (marks[i].y - double(sum) / n);
    out << line(kStrDepthStd, std::sqrt(sq / n));
    int gmin = INT32_MAX, gmax = 0;
    int64_t gsum = 0;
    for (int i = 1; i < n; ++i) {
        const int g = std::abs(marks[i].x - marks[i - 1].x);
        gmin = std::min(gmin, g);
        gmax = std::max(gmax, g);
        gsum += g;
    }
    // The unrounded mean is kept for the deviations. Marks at 0, 100 and 250 have gaps of 100 and
    // 150, a mean of 125 and a standard deviation of 25.
    const double gmeanExact = double(gsum) / (n - 1);
    double gsq = 0;
    for (int i = 1; i < n; ++i) {
        const double g = std::abs(marks[i].x - marks[i - 1].x) - gmeanExact;
        gsq += g * g;
    }
    out << line(kStrGapMin, gmin) << line(kStrGapMax, gmax) << line(kStrGapMean, int(gsum / (n - 1)))
        << line(kStrGapStd, std::sqrt(gsq / (n - 1)));
    return out;
}

// Prints the rebar report in the label sheet's frame: heading, file, data line, comments, the
// marks in up to three columns, then the statistics. y runs down the sheet and each part leaves it
// at the start of the next, so the order of the blocks is the order on paper.
bool CProfileViewCore::DrawRebarSheet(QPainter& p, const ViewMapping& m) {
    RefreshCounts();
    if (m_nTraces < 2 || m_nProfileKind == 0)
        return false;
    CF4Profile& pr = m_pDoc->m_profile;
    const F4ProfileHeader& h = pr.m_header;
    const LRect r = m_rcLabelSheet;
    p.save();
    p.setPen(Qt::black);
    p.drawRect(QRectF(m.ToDevice(r.left, r.top), m.ToDevice(r.right, r.bottom)).normalized());
    const int th = std::max(int(p.fontMetrics().height() / m.ky), 1);
    auto row = [&](double x, double y, const QString& s) {
        const QStringList cells = s.split(QLatin1Char('\t'));
        for (int c = 0; c < cells.size(); ++c)
            Text(p, m, x + 10 + c * 80, y, cells[c]);
    };
    double y = r.top - 5;
    row(r.left, y, QString::fromStdString(LoadString(kStrRebarHeading)));
    y -= th;
    QString path = QString::fromStdString(m_pDoc->GetPathName());
    const double room = (r.right - r.left - 40) * m.kx;
    auto fileLine = [&](const QString& s) { return QString::asprintf(LoadString(kStrRebarFile).c_str(), s.toUtf8().constData()); };
    // A line that is too wide is shortened in two stages: first to the last folder and the file
    // name, so "/a/b/c.x" becomes "...b/c.x", and if that is still too wide, to the document's
    // title. Widths are compared in device units.
    if (p.fontMetrics().horizontalAdvance(fileLine(path)) > room) {
        const QStringList parts = path.split(QLatin1Char('/'));
        path = QStringLiteral("...") + parts.mid(std::max<qsizetype>(parts.size() - 2, 0)).join(QLatin1Char('/'));
        if (p.fontMetrics().horizontalAdvance(fileLine(path)) > room)
            path = QString::fromStdString(m_pDoc->GetTitle());
    }
    row(r.left, y, fileLine(path));
    y -= th;
    const FileTime ft = Join(h.ftCreated);
    const QString stamp = QString::fromStdString(CF4Profile::FormatFileTime(&ft));
    // The stamp is split at its double space into date and time. value() gives an empty string for
    // a missing part, so a stamp without that separator does no harm.
    const QStringList dt = stamp.split(QStringLiteral("  "));
    // Both values stay 0 when the sight is off or its trace is outside the profile.
    int sightPos = 0, sightDepth = 0;
    if (m_bSight && m_nSightTrace >= 0 && m_nSightTrace < m_nTraces) {
        sightPos = m_bTruePositions ? pr.m_pTraceHeaders[size_t(m_nSightTrace)].nPosition : m_nSightTrace * h.nStepX;
        sightDepth = int(pr.m_depth[std::clamp(m_nSightSample, 0, 511)] * 10);
    }
    const int firstPos = pr.m_pTraceHeaders[size_t(std::clamp(m_nFirstTrace, 0, m_nTraces - 1))].nPosition;
    row(r.left, y,
        QString::asprintf(LoadString(kStrRebarData).c_str(), dt.value(0).toUtf8().constData(),
                          dt.value(1).toUtf8().constData(), double(h.fGain), m_dToolEps, firstPos, sightPos,
                          sightDepth));
    y -= th;
    Line(p, m, r.left, y, r.right, y);
    // The header fields have a fixed size and may fill it without a closing zero, so the length is
    // limited to 40.
    auto field = [](const char* s) { return QString::fromUtf8(s, int(strnlen(s, 40))); };
    row(r.left, y, QString::asprintf(LoadString(kStrRebarComments).c_str(), field(h.szObject).toUtf8().constData()));
    y -= th;
    for (const char* c : {h.szComment1, h.szComment2, h.szComment3}) {
        row(r.left, y, field(c));
        y -= th;
    }
    std::vector<MarkPoint> pts(static_cast<size_t>(std::min(m_nTraces, 1024)));
    const int n = CollectMarks(pts.data(), nullptr, int(pts.size()), nullptr);
    row(r.left, y, QString::fromStdString(LoadString(kStrLabelHeading)));
    y -= th;
    // Rows in the second and third columns: a third of the marks rounded up, but at least 12. The
    // first column holds no more than 20. For 60 marks each column gets 20.
    const int rows = std::max(12, (n + 2) / 3);
    const int firstRows = std::min(rows, 20);
    const QStringList stats = RebarStatistics(pts.data(), n);
    // The statistics and one spare line are set aside first; the marks get what is left.
    const double listH = y - r.bottom - (stats.size() + 1) * th;
    int rowH = th;
    // When the rows do not fit, the font gets smaller and the row height is computed from the
    // space for three columns, but it does not go below 30.
    if (rows * rowH > listH && n > 0) {
        p.setFont(QFont(QString::fromStdString(LoadString(kStrSmallFont)), 6));
        rowH = std::max(int(3 * listH / (n + 2)) - 1, 30);
    }
    const double colW = (r.right - r.left) / 3.0;
    double bottomOfList = y;
    for (int j = 0; j < n; ++j) {
        const int col = j < firstRows ? 0 : 1 + (j - firstRows) / rows;
        const int inCol = j < firstRows ? j : (j - firstRows) % rows;
        // Marks beyond the third column are not listed: with 90 marks there are 30 rows, so the
        // columns hold 20, 30 and 30 and the last 10 are left out. The statistics still include
        // them.
        if (col > 2)
            break;
        const double yy = y - inCol * rowH;
        bottomOfList = std::min(bottomOfList, yy - rowH);
        row(r.left + col * colW, yy, QString::asprintf(LoadString(kStrRebarRow).c_str(), j + 1, pts[size_t(j)].x, pts[size_t(j)].y));
    }
    // The statistics start under the longest column, which is the lowest y any row has reached.
    y = bottomOfList;
    for (const QString& s : stats) {
        row(r.left, y, s);
        y -= th;
    }
    p.restore();
    return true;
}

// Draws the travel-time curve that follows the mouse. It works in device coordinates, with no
// mapping: the scale comes from the drag itself, by comparing the two mouse points with the traces
// and samples under them. Spectra, and profiles without a time range, are refused.
bool CProfileViewCore::DrawHodograph(QPainter& p) {
    RefreshCounts();
    if (m_nTraces < 1)
        return false;
    double T, step, a = m_ptSelStart.sample;
    if (m_nProfileKind != 0) {
        CF4Profile& pr = m_pDoc->m_profile;
        if (pr.GetDataMode() != 0)
            return false;
        if (!(pr.m_header.dwFlags & F4F_IGNORE_FIRST_ARRIVAL))
            a -= pr.m_header.nFirstArrival;
        T = uint32_t(pr.m_header.nTimeRange);
        step = pr.m_header.nStepX;
    } else {
        CGPRProf& o = m_pDoc->m_oldProfile;
        if (o.m_bSpectrum)
            return false;
        if (!o.m_header.ShiftActive)
            a -= o.m_header.FirstArrival;
        T = o.m_header.TimeRange;
        step = o.m_header.Ddx;
    }
    if (T <= 0)
        return false;
    const double stride = Stride();
    const double t0 = T * a / stride;
    const int d = m_ptSelStart.trace;
    int endTrace = m_ptSelEnd.trace, endSample = m_ptSelEnd.sample;
    // The differences are divisors below, so a drag that stays on one trace or one sample is
    // treated as one step long.
    if (endTrace == d)
        ++endTrace;
    if (endSample == m_ptSelStart.sample)
        ++endSample;
    // Pixels per trace and per sample: going from trace 10 at x = 100 to trace 20 at x = 200 gives
    // (100 - 200) / (10 - 20) = 10.
    const double hx = (m_ptDownDev.x() - m_ptMouseDev.x()) / (d - endTrace);
    const double hy = (m_ptDownDev.y() - m_ptMouseDev.y()) / (m_ptSelStart.sample - endSample);
    // Goes back from the starting trace to where trace 0 would lie, which is where the curve
    // begins.
    const double x0 = m_ptDownDev.x() - int(d * hx) + 1;
    QPolygonF line;
    line << QPointF(x0, m_ptDownDev.y());
    for (int i = 1; i <= m_nTraces; ++i) {
        const double ti = HodographTime(m_dApexOffset, i * step);
        line << QPointF(x0 + int(i * hx), m_ptDownDev.y() + int(int(stride * (ti - t0) / T) * hy));
    }
    p.save();
    // The pixels below are inverted, so the black of the pen does not matter, only its width.
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 3));
    p.drawPolyline(line);
    p.restore();
    return true;
}

// Draws 17 colour swatches downwards from the top of the drawing, each with its level. rightLimit
// is the right edge they must stay within; INT_MAX means there is no limit.
bool CProfileViewCore::DrawPaletteLegend(QPainter& p, const ViewMapping& m, const LRect& drawing, int rightLimit) {
    const uint32_t* pal = m_nProfileKind ? m_pDoc->m_profile.m_palette : m_pDoc->m_oldProfile.m_palette;
    int white, black;
    if (m_nProfileKind) {
        white = m_pDoc->m_profile.m_header.nWhitePercent;
        black = m_pDoc->m_profile.m_header.nBlackPercent;
    } else {
        white = m_pDoc->m_oldProfile.m_nWhite;
        black = m_pDoc->m_oldProfile.m_nBlack;
    }
    const int th = int(p.fontMetrics().height() / m.ky);
    // Levels run evenly from -white at entry 0 to black at entry 255. The last swatch takes entry
    // 255, because 16 * 16 = 256 is past the end of the palette. With both levels at 300, k = 8 is
    // entry 128 and gives 600 * 128 / 255 - 300 = 1.
    const auto label = [&](int k) {
        const int entry = k == 16 ? 255 : 16 * k;
        return QString::number((white + black) * entry / 255 - white);
    };
    // The swatches and their numbers keep within the right edge given (the
    // page's): the widest number decides how far left they stand.
    int x = drawing.right - 50;
    // The 55 is the swatch width of 50 plus the gap of 5 before the number, as used in the drawing
    // below.
    if (rightLimit != INT_MAX) {
        int widest = 0;
        for (int k = 0; k < 17; ++k)
            widest = std::max(widest, int(std::ceil(p.fontMetrics().horizontalAdvance(label(k)) / m.kx)));
        x = std::min(x, rightLimit - 55 - widest);
    }
    p.save();
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(Qt::white);
    for (int k = 0; k < 17; ++k) {
        const int entry = k == 16 ? 255 : 16 * k;
        const double y = drawing.top - k * 2 * th;
        p.fillRect(QRectF(m.ToDevice(x, y), m.ToDevice(x + 50, y - 2 * th)).normalized(), FromPixel(pal[entry]));
        p.setPen(Qt::black);
        Text(p, m, x + 55, y, label(k));
    }
    p.restore();
    return true;
}

// Writes three lines above the drawing, at three, two and one text heights: title with times, page
// number with sizes, and the header's texts. They need that much free space above drawing.top.
bool CProfileViewCore::DrawPrintHeader(QPainter& p, const ViewMapping& m, const LRect& drawing, int page, int pages) {
    RefreshCounts();
    const int th = int(p.fontMetrics().height() / m.ky);
    const F4ProfileHeader& h = m_pDoc->m_profile.m_header;
    const QString now = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm d, MMMM, yyyy"));
    QString created;
    if (m_nProfileKind)
    {
        const FileTime ft = Join(m_pDoc->m_profile.m_header.ftCreated);
        created = QString::fromStdString(CF4Profile::FormatFileTime(&ft));
    }
    else
        created = QString::fromStdString(FromAnsiField(m_pDoc->m_oldProfile.m_header.Date, 9));
    const auto titled = [&](const QString& path) {
        return QString::asprintf(LoadString(kStrPrintTitle).c_str(), path.toUtf8().constData(),
                                 now.toUtf8().constData()) +
               created;
    };
    // A long path gives up its middle, not the paper's edge: the times after it stay on the page.
    const QString path = QString::fromStdString(m_pDoc->GetPathName());
    QString title = titled(path);
    const double room = m.ToDevice(drawing.right, drawing.top).x() - m.ToDevice(drawing.left, drawing.top).x();
    const QFontMetricsF fm(p.fontMetrics());
    // The title is measured once with an empty path to see what the rest takes; the path gets the
    // remainder. If 800 units are available and the rest needs 300, the path is shortened to 500.
    if (fm.horizontalAdvance(title) > room)
        title = titled(fm.elidedText(path, Qt::ElideMiddle, std::max(0.0, room - fm.horizontalAdvance(titled({})))));
    const Extent e = GetProfileExtent();
    p.save();
    p.setPen(Qt::black);
    Text(p, m, drawing.left, drawing.top + 3 * th, title);
    const QString pg = QString::asprintf(LoadString(kStrPrintPage).c_str(), page, pages);
    // The page number is aligned to the right, so its own width is subtracted from the right edge
    // in device units.
    const QPointF r = m.ToDevice(drawing.right, drawing.top + 2 * th);
    p.drawText(QPointF(r.x() - p.fontMetrics().horizontalAdvance(pg), r.y() + p.fontMetrics().ascent()), pg);
    const int tr = m_nProfileKind ? int(uint32_t(h.nTimeRange)) : m_pDoc->m_oldProfile.m_header.TimeRange;
    Text(p, m, drawing.left, drawing.top + 2 * th,
         QString::asprintf(LoadString(kStrPrintSizes).c_str(), m_nTraces, m_nSamples, e.cx * 10, e.cy * 10, tr));
    // Header texts are stored in the legacy code page.
    auto field = [](const char* s, int n) { return QString::fromStdString(FromAnsiField(s, size_t(n))); };
    QStringList texts;
    if (m_nProfileKind)
        texts << field(h.szOperator, 40) << field(h.szObject, 40) << field(h.szComment1, 40) << field(h.szComment2, 40)
              << field(h.szComment3, 40);
    else {
        const GprProfHeader& g = m_pDoc->m_oldProfile.m_header;
        texts << field(g.Operator, 21) << field(g.Object, 31) << field(g.Desc1, 31) << field(g.Desc2, 31)
              << field(g.Desc3, 31);
    }
    Text(p, m, drawing.left, drawing.top + th, texts.join(QLatin1Char(' ')));
    p.restore();
    return true;
}

namespace {

// The decimal number a picket's text starts with ("12.5 м" gives 12.5); 0 without one.
double LeadingNumber(const std::string& text) {
    // Reads an optional sign, digits, and decimals after a point, and stops at the first other
    // character. For "12.5" the whole part gives 12, then scale becomes 0.1 and adds 0.5. A comma
    // ends the number, so "12,5" gives 12, and a sign without digits gives 0. The locale has no
    // influence.
    size_t i = 0;
    double v = 0, scale = 1;
    bool negative = false, any = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true)
        v = v * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, any = true)
            v += (text[i] - '0') * (scale *= 0.1);
    return any ? (negative ? -v : v) : 0;
}

} // namespace

// Empty when the trace is outside the profile or its mark has no record, so callers need no check
// of their own.
std::string CProfileViewCore::PicketText(int trace) const {
    const CF4Profile& pr = m_pDoc->m_profile;
    if (trace < 0 || size_t(trace) >= pr.m_pTraceHeaders.size())
        return {};
    const int rec = pr.FindMark(pr.m_pTraceHeaders[size_t(trace)].nMarkId);
    return rec < 0 ? std::string() : FromAnsiField(pr.m_pMarks[size_t(rec)].szText, sizeof pr.m_pMarks[0].szText);
}

// Draws a distance scale that starts again at each picket, a mark whose text gives a distance. T
// and spacing are the caller's step and tick distance, used until a pair of pickets supplies
// better ones. False means that there is no picket and nothing was drawn, and the caller then
// draws its even scale.
bool CProfileViewCore::DrawPicketScale(QPainter& p, const ViewMapping& m, double T, double spacing) {
    const CF4Profile& pr = m_pDoc->m_profile;
    const int traces = std::min<int>(m_nTraces, int(pr.m_pTraceHeaders.size()));
    const auto isPicket = [&](int tr) {
        const F4TraceHeader& th = pr.m_pTraceHeaders[size_t(tr)];
        return th.nMarkValue == 0xFFFF && th.nMarkId > 1;
    };
    const auto nextPicket = [&](int from) {
        for (int tr = std::max(from, 0); tr < traces; ++tr)
            if (isPicket(tr))
                return tr;
        return -1;
    };
    int c = nextPicket(0);
    if (c < 0)
        return false;
    const double W = m_rcImage.right - m_rcImage.left, L = std::max(1, GetProfileExtent().cx);
    const int top = m_rcImage.top, bottom = m_rcImage.bottom;
    const QFontMetricsF fm(p.font());
    const double th = fm.height() / m.ky;
    const QString metre = QString::fromUtf8("\xD0\xBC"); // the Cyrillic em of mark texts
    double V = 0, ticks = 100, s = T, u = spacing;
    while (c >= 0 && c < traces) {
        const double Pc = pr.m_pTraceHeaders[size_t(c)].nPosition;
        if (pr.FindMark(pr.m_pTraceHeaders[size_t(c)].nMarkId) >= 0) {
            V = LeadingNumber(PicketText(c));
            // A fraction of about 0.1 is dropped, and any other fraction is lowered by 0.001: 12.1
            // becomes 12 and 12.5 becomes 12.499.
            const double f = V - std::trunc(V);
            if (f > 0.099 && f < 0.101)
                V = std::trunc(V);
            else if (f != 0)
                V -= 0.001;
        }
        // The search starts two traces on, so a picket on the very next trace is passed over.
        const int n = nextPicket(c + 2);
        double D;
        bool metres = true;
        if (n >= 0) {
            const double Pn = pr.m_pTraceHeaders[size_t(n)].nPosition;
            const QString text = QString::fromStdString(PicketText(n));
            const double Vn = LeadingNumber(text.toStdString());
            D = Pn - Pc;
            s = 10;
            if (!text.contains(metre)) {
                // Picket numbers: the text counts hundreds of metres.
                metres = false;
                if (V == 0)
                    V = Vn - D * 0.000001;
                ticks = std::trunc((Vn - V) * 100);
                u = (D * W / L) / ((Vn - V) * 1000);
            } else {
                // D is in millimetres and L in centimetres, so D * W / L is ten times the width of
                // the gap, and 0.01 of that is a tenth of it. With D = 100000, W = 2000 and L =
                // 20000 the gap is 1000 units wide and u is 100.
                ticks = 10;
                u = (D * W / L) * 0.01;
            }
        } else {
            // After the last picket the scale runs on to the last trace, with the step and tick
            // distance of the stretch before it.
            D = pr.m_pTraceHeaders[size_t(traces - 1)].nPosition - Pc;
        }
        const double x0 = m_rcImage.left + Pc * W / (10 * L);
        // Counts the ticks since the last label. With ticks 40 apart and a label 70 wide, one tick
        // gives too little room and two give 80, so every second tick gets a number.
        int sinceLabel = 2;
        // A runaway text number must not draw forever: nothing lies beyond the image.
        for (int64_t k = 0; (k <= ticks || k * s * 1000 < D) && x0 + k * u <= m_rcImage.right + std::abs(u); ++k) {
            const double x = x0 + std::trunc(k * u);
            Line(p, m, x, bottom, x, bottom - 20);
            Line(p, m, x, top, x, top + 20);
            // Short ticks are a fifth of s metres apart, which is s * 200 mm, and end where the
            // stretch of D millimetres ends.
            for (int q = 1; q <= 4 && (q + 5 * k) * s * 200 < D; ++q) {
                const double xq = x0 + std::trunc(k * u + q * 0.2 * u);
                Line(p, m, xq, bottom, xq, bottom - 10);
                Line(p, m, xq, top, xq, top + 10);
            }
            if (m_bExtraDepthScales && k > 0 && k % 4 == 0)
                DrawVerticalScale(p, m, int(x));
            if (k == 0)
                continue;
            int64_t value = int64_t(k * s);
            if (!metres)
                value += int64_t(std::trunc((V - std::trunc(V)) * 1000));
            const QString label = QString::number(value);
            const double lw = fm.horizontalAdvance(label) / m.kx;
            // A label needs the room of its own width since the last one, or the labels run together.
            if (lw < std::trunc(u) * sinceLabel) {
                Text(p, m, x - lw / 2, bottom - 20, label);
                Text(p, m, x - lw / 2, top + 20 + th, label);
                sinceLabel = 1;
            } else {
                ++sinceLabel;
            }
        }
        // Without a next picket n is -1, which ends the outer loop.
        c = n;
    }
    return true;
}

// Draws the horizontal scale above and below the image. It finds the length shown, reports the
// traces under the clip through OnSpanDrawn(), chooses a label step, and then draws either the
// picket scale or an even one. clipLeft and clipRight are logical x values that limit the work to
// what can be seen; a clipRight of 0 stands for the image's right edge.
bool CProfileViewCore::DrawDistanceScale(QPainter& p, const ViewMapping& m, int clipLeft, int clipRight) {
    RefreshCounts();
    const int shown = std::min(m_nTraces, m_nVisibleTraces);
    const int W = m_rcImage.right - m_rcImage.left;
    if (clipRight == 0)
        clipRight = m_rcImage.right;
    // Length shown and coordinate of the first label. The trace steps are in millimetres, so 400
    // traces 25 mm apart give L = 1000. The products are formed in 64 bits because long profiles
    // overflow an int.
    int64_t L, S; // cm
    if (m_nProfileKind == 0) {
        const GprProfHeader& h = m_pDoc->m_oldProfile.m_header;
        L = int64_t(shown) * h.Ddx / 10;
        S = (int64_t(h.Ddx) * m_nFirstTrace + h.StartPos) / 10;
    } else {
        const F4ProfileHeader& h = m_pDoc->m_profile.m_header;
        if (m_bTruePositions) {
            L = GetProfileExtent().cx;
            S = h.llStartCoordinate / 10;
        } else {
            L = int64_t(shown) * h.nStepX / 10;
            S = (int64_t(h.nStepX) * m_nFirstTrace + h.llStartCoordinate) / 10;
        }
    }
    if (m_nProfileKind == 1 && L > 0 && W > 0 && m_nTraces > 0) {
        // The traces under the clip, counted from the first one shown.
        const int stepMm = std::max(m_pDoc->m_profile.m_header.nStepX, 1);
        auto traceAt = [&](int x) {
            // The limit of 2e9 used below keeps the conversion to int in range for a clip far to
            // the right.
            const double mm = double(std::max(x - m_rcImage.left, 0)) * double(L) / W * 10;
            const int t = m_bTruePositions ? m_pDoc->m_profile.FindTraceByPosition(int(std::min(mm, 2e9)))
                                           : m_nFirstTrace + int(std::min(mm / stepMm, 2e9));
            return std::clamp(t, 0, m_nTraces - 1);
        };
        OnSpanDrawn(traceAt(clipLeft), traceAt(clipRight));
    }
    if (L <= 0 || W <= 0 || shown <= 0)
        return false;
    // Step between labels: one to three label widths on the image, then 1-2-5.
    const double w = p.fontMetrics().horizontalAdvance(QStringLiteral("8888888")) / m.kx;
    // Starts from the length of 50 traces. With L = 1000 cm, 400 traces and W = 2000 that is 125
    // cm or 250 units, which is kept if a label is 100 wide, since it lies between 100 and 300.
    double T = double(L) * 50 / shown;
    const double t0 = T * W / L;
    if (t0 < w)
        T = w * L / W;
    else if (t0 > 3 * w)
        T = 3 * w * L / W;
    // A step chosen by the user is cleared when fewer than two of them fit; otherwise it is used,
    // though not below one label width.
    if (m_nHorStep > 0 && L < 2 * int64_t(m_nHorStep))
        m_nHorStep = 0;
    if (m_nHorStep > 0)
        T = std::max<double>(m_nHorStep, w * L / W);
    int step = std::max(1, int(T));
    RoundTickStep(&step, int(std::min<int64_t>(L, INT32_MAX)));
    step = std::max(step, 1);
    const double t = double(step) * W / L; // logical units between labels
    // Step and start are turned into the unit shown: a step of 500 cm from 1000 cm is labelled in
    // metres, 10, 15, 20. Rebar mode shows millimetres, and the radial view leaves the numbers
    // alone and calls them degrees.
    int64_t labelStep = step, labelStart = S;
    unsigned unit = kStrUnitCm;
    if (m_bRebarMode) {
        labelStep *= 10;
        labelStart *= 10;
        unit = kStrUnitMm;
    } else if (m_bRadial) {
        unit = kStrUnitDeg;
    } else if (step >= 100) {
        labelStep /= 100;
        labelStart /= 100;
        unit = kStrUnitM;
    }
    p.save();
    p.setPen(QPen(Qt::black, 1));
    const int top = m_rcImage.top, bottom = m_rcImage.bottom;
    const QFontMetricsF fm(p.font());
    auto centred = [&](double x, double y, const QString& s) {
        Text(p, m, x - fm.horizontalAdvance(s) / m.kx / 2, y, s);
    };
    bool pickets = false;
    // If no picket is found the flag is cleared, so later paints do not search all traces again
    // while it stays that way.
    if (m_nProfileKind == 1 && m_bTruePositions && m_bPositionsValid) {
        clipLeft = 0;
        pickets = DrawPicketScale(p, m, step, t);
        if (!pickets)
            m_bPositionsValid = false;
    }
    // Limits the labels to the clip, with a margin on both sides. After a picket scale the range
    // runs from 1 to 0, so the loop is skipped.
    const int64_t kFirst =
        pickets ? 1 : std::max<int64_t>(0, int64_t((clipLeft - m_rcImage.left) / t) - 100);
    const int64_t kLast = pickets ? 0 : std::min<int64_t>(L / step, int64_t((clipRight - m_rcImage.left) / t) + 1);
    const double th = fm.height() / m.ky;
    for (int64_t k = kFirst; k <= kLast; ++k) {
        const double x = m_rcImage.left + k * t;
        const QString label = QString::number(labelStart + k * labelStep);
        centred(x, bottom - 20, label);
        centred(x, top + 20 + th, label);
        Line(p, m, x, bottom, x, bottom - 20);
        Line(p, m, x, top, x, top + 20);
        for (int q = 1; q < 5; ++q) {
            const double xq = x + q * t / 5;
            if (xq > m_rcImage.right)
                break;
            Line(p, m, xq, bottom, xq, bottom - 10);
            Line(p, m, xq, top, xq, top + 10);
        }
        if (m_bExtraDepthScales && k > 0 && k % 4 == 0)
            DrawVerticalScale(p, m, int(x));
    }
    Line(p, m, std::max(m_rcImage.left, clipLeft), top, std::min(clipRight, m_rcImage.right), top);
    // The unit stands after the last label, below and above the image.
    const QString unitText = QString::fromStdString(LoadString(unit));
    Text(p, m, m_rcImage.right + 20, bottom - 20, unitText);
    Text(p, m, m_rcImage.right + 20, top + 20 + th, unitText);
    if (m_bScaleMode) {
        QFont small = p.font();
        // pointSizeF() is -1 for a font set in pixels; the lower limit keeps the size valid.
        // restore() brings back the normal font.
        small.setPointSizeF(std::max(1.0, small.pointSizeF() * 0.6));
        p.setFont(small);
        const QString text = m_nVertScale == m_nHorScale
                                 ? QString::asprintf(LoadString(kStrScaleCommon).c_str(), m_nVertScale)
                                 : QString::asprintf(LoadString(kStrScaleBoth).c_str(), m_nVertScale, m_nHorScale);
        Text(p, m, 20, bottom - 40 - th, text);
    }
    p.restore();
    return true;
}

// Draws the pictures attached to traces along the bottom of the image. Nothing is drawn while the
// left button is down. The number of pictures under the clip is counted on the way and sets
// m_nThumbStep for the next paint: 300 pictures at step 1 lead to step 10, which then shows about
// 30 and is kept.
bool CProfileViewCore::DrawPictureThumbnails(QPainter& p, const ViewMapping& m, int clipLeft, int clipRight) {
    RefreshCounts();
    if (m_bLeftDown || m_nProfileKind != 1 || m_nTraces < 1)
        return false;
    CF4Profile& pr = m_pDoc->m_profile;
    if (pr.m_nPictures <= 0)
        return false;
    const double W = m_rcImage.right - m_rcImage.left;
    const int shown = std::max(1, std::min(m_nTraces, m_nVisibleTraces));
    const double L = std::max(GetProfileExtent().cx, 1) * 10.0;
    // The same formulas as TraceToX(), with the extent read once instead of for each trace.
    const auto xOf = [&](int t) {
        return m_rcImage.left + (m_bTruePositions ? W * pr.m_pTraceHeaders[size_t(t)].nPosition / L
                                                  : W * (t - m_nFirstTrace) / shown);
    };
    // Only the traces under the clip are visited.
    int first = std::max(m_nFirstTrace, 0), last = std::min(m_nLastTrace, m_nTraces) - 1;
    // Turns the clip back into trace numbers, with one trace more on either side for rounding. The
    // exact test on x follows in the loop.
    if (!m_bTruePositions && W > 0) {
        first = std::max(first, m_nFirstTrace + int((clipLeft - m_rcImage.left) * shown / W) - 1);
        last = std::min(last, m_nFirstTrace + int((clipRight - m_rcImage.left) * shown / W) + 1);
    } else if (m_bTruePositions && W > 0) {
        first = std::max(first, pr.FindTraceByPosition(int((clipLeft - m_rcImage.left) * L / W)) - 1);
        last = std::min(last, pr.FindTraceByPosition(int((clipRight - m_rcImage.left) * L / W)) + 1);
    }
    const double tw = 80 / m.kx, th = 60 / m.ky;
    int count = 0;
    m_nThumbnailsDrawn = 0;
    for (int t = first; t <= last; ++t) {
        const uint32_t id = pr.m_pTraceHeaders[size_t(t)].nPictureId;
        const double x = xOf(t);
        if (id == 0 || x < clipLeft || x > clipRight)
            continue;
        ++count;
        // Pictures that are skipped have been counted already, so the density estimate covers all
        // of them. At step 3 the first, fourth and seventh are drawn.
        if (m_nThumbStep >= 2 && count % m_nThumbStep != 1)
            continue;
        auto it = m_thumbnails.find(id);
        if (it == m_thumbnails.end()) {
            QImage q;
            // The QImage only wraps the pixels of img, which is gone after this statement; copy()
            // gives the cached picture its own memory. If no thumbnail can be made the null image
            // is cached, so the attempt is not repeated at each paint.
            if (auto img = pr.GetPictureThumbnail(id, 80, 60))
                q = QImage(reinterpret_cast<const uchar*>(img->pixels.data()), img->width, img->height,
                           img->width * 4, QImage::Format_ARGB32).copy();
            it = m_thumbnails.emplace(id, q).first;
        }
        if (!it->second.isNull())
            p.drawImage(QRectF(m.ToDevice(x, m_rcImage.bottom - 50), QSizeF(tw * m.kx, th * m.ky)), it->second);
        ++m_nThumbnailsDrawn;
    }
    // About 30 thumbnails at the next paint.
    if (count / std::max(m_nThumbStep, 1) < 20 || count / std::max(m_nThumbStep, 1) > 50)
        m_nThumbStep = std::max(count / 30, 1);
    return false;
}

// Paints the view in layers, each over the ones before: image, marks, distance scale, thumbnails,
// depth scales, sight, sheets and hyperbola. The same code serves screen and printer; printing
// turns off smoothing and thumbnails, flip turns the image upside down, and sheets allows the
// label or rebar sheet.
void CProfileViewCore::DrawContents(QPainter& p, const ViewMapping& m, bool printing, bool flip, bool sheets) {
    RefreshCounts();
    GetProfileExtent();
    if (m_bShowProfile && !m_image.isNull()) {
        const QRectF target = QRectF(m.ToDevice(m_rcImage.left, m_rcImage.top), m.ToDevice(m_rcImage.right, m_rcImage.bottom)).normalized();
        p.setRenderHint(QPainter::SmoothPixmapTransform, !printing);
        // Only the part inside the clip is converted: a wide image is never walked whole.
        const QRectF clip = p.hasClipping() ? p.clipBoundingRect() : QRectF(0, 0, p.device()->width(), p.device()->height());
        const QRectF part = target.intersected(clip);
        if (!part.isEmpty() && target.width() > 0 && target.height() > 0) {
            // Source pixels per device pixel, used to find the part of the image that belongs to
            // the visible part of the target.
            const double sx = m_image.width() / target.width(), sy = m_image.height() / target.height();
            QRectF source((part.left() - target.left()) * sx, (part.top() - target.top()) * sy, part.width() * sx,
                          part.height() * sy);
            // For a flipped image the visible part comes from the opposite end: the top 100 rows
            // of 500 are taken from rows 400 to 500, and the piece is then mirrored.
            if (flip)
                source.moveTop(m_image.height() - source.bottom());
            // Rounded outwards to whole pixels, so that no partly visible row or column is
            // missing, and cut to the image's own size.
            const QRect src = source.toAlignedRect().intersected(m_image.rect());
            QImage piece = m_image.copy(src);
            if (flip)
                piece = piece.mirrored(false, true);
            // The words carry no alpha: a print preview would take them for transparent.
            if (printing)
                piece = piece.convertToFormat(QImage::Format_RGB888);
            // The whole source pixels cover a little more than the part.
            const QRectF dest(target.left() + src.left() / sx, target.top() + (flip ? m_image.height() - src.bottom() - 1 : src.top()) / sy,
                              src.width() / sx, src.height() / sy);
            p.save();
            // The rounded piece can reach past the visible part, so the drawing is clipped back to
            // it.
            p.setClipRect(part, Qt::IntersectClip);
            p.drawImage(dest, piece);
            p.restore();
        }
    }
    if (m_bShowMarks)
        DrawMarks(p, m);
    {
        // Ticks only over what the painter can show.
        const QRectF clip = p.hasClipping() ? p.clipBoundingRect()
                                            : QRectF(0, 0, p.device()->width(), p.device()->height());
        // The clip is turned into logical x for the scales. Below, the right end is kept at least
        // one unit beyond the left one, so the range is not empty.
        const int l = int(m.ToLogical(clip.left(), 0).x()), r = int(m.ToLogical(clip.right(), 0).x());
        DrawDistanceScale(p, m, l, std::max(r, l + 1));
        if (s_bShowPictures && !printing)
            DrawPictureThumbnails(p, m, l, std::max(r, l + 1));
    }
    if (m_ptRightClick.trace > 0 && m_ptRightClick.sample > 0 && m_nTraces > 0)
        DrawVerticalScale(p, m, m_rcImage.left + m_ptRightClick.trace * (m_rcImage.right - m_rcImage.left) / m_nTraces);
    // The 0 asks for the scales at the image's edges; the circle view has no straight depth axis
    // for them.
    if (!m_bCircleView)
        DrawVerticalScale(p, m, 0);
    if (m_bSight)
        DrawCursorCross(p, m);
    // Both sheets use the same frame, so only one is drawn, and rebar mode goes first.
    if (sheets && m_bRebarMode)
        DrawRebarSheet(p, m);
    else if (sheets && m_bLabelSheet)
        DrawLabelSheet(p, m);
    if (m_nMouseMode == 2)
        DrawHyperbola(p, m);
}

} // namespace dlv
