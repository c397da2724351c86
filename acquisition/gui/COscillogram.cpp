/*
 * Draws the newest trace down the panel, sample 0 at the top and amplitude sideways from a centre
 * line. Each repaint copies the owner's displayed data and the engine's settings under their
 * locks, releases them, then draws the time or depth scale, the curve and the captions. The curve
 * takes one of three forms: a band per block, the distance readout's reference with its threshold,
 * or the plain trace. Mouse input changes only the units here; pausing is left to the owner.
 */
#include "COscillogram.h"

#include "BigStringDlg.h"
#include "CDebugToolsDlg.h"
#include "CScanDlg.h"
#include "StringTable.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dlv {

using namespace scanpar;

// Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
// rectangle itself.
COscillogram::COscillogram(CScanDlg *owner) : QWidget(owner), m_pOwner(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void COscillogram::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) {
        m_bDepth = !m_bDepth;
        update();
    }
}

// The button is not checked, so a double click of the right button pauses as well.
void COscillogram::mouseDoubleClickEvent(QMouseEvent *) { m_pOwner->OnPause(); }

QString COscillogram::PeakText() const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%8.0f", double(m_pOwner->RawPeak()));
    return QString::fromLatin1(buf);
}

// Each return of false comes before the first drawing call, so paintEvent can fall back to the
// plain curve on an untouched background.
bool COscillogram::DrawReadoutTemplate(QPainter &p, const std::vector<float> &curve, int w, int h) {
    CBigStringDlg *readout = m_pOwner->MetrologyFeeds().Readout();
    if (!readout || !readout->Readout())
        return false;
    const metrology::ReadoutTemplate t = readout->Readout()->Template();
    const int n = int(t.trace.size());
    if (!t.ready || n < 2)
        return false;
    float peak = 0;
    for (float v : t.trace)
        peak = std::max(peak, std::fabs(v));
    // Pixels per unit of amplitude: with w = 200 and a peak of 50 it is 2, so the ungained peak
    // lands on the edge. The floor of 1 keeps an all-zero reference from dividing by zero.
    const double factor = w / (2.0 * std::max(peak, 1.f));
    const auto y = [&](double r) { return r * h / (n - 1); };
    // Samples past kMaxSamples keep a gain of 1. The copy lets the drawing below run without the
    // engine's lock.
    std::vector<float> gain(size_t(n), 1.f);
    {
        CAcqEngine &e = m_pOwner->Engine();
        std::lock_guard<std::mutex> lk(e.m_csData);
        std::copy_n(e.m_Profile.m_gain, std::min(n, kMaxSamples), gain.begin());
    }
    const QPen normal = p.pen();
    // The newest curve up to the reference edge.
    QPainterPath head;
    const int end = std::clamp(int(t.endSample), 0, std::min(n, int(curve.size())) - 1);
    for (int i = 0; i <= end && i < int(curve.size()); ++i) {
        const QPointF pt(w / 2.0 + curve[size_t(i)] * factor, y(i));
        i == 0 ? head.moveTo(pt) : head.lineTo(pt);
    }
    p.drawPath(head);
    // The threshold the reflections are sought above.
    const double k = std::max(t.slope, 1);
    // Threshold before gain at sample r: level0 up to start, then down by k per sample to level1.
    // With start 100, level0 500, level1 100 and k 4 the ramp lasts 100 samples and stands at 300
    // at sample 150.
    const auto level = [&](int r) -> double {
        if (r <= t.start)
            return t.level0;
        if (r < t.start + (t.level0 - t.level1) / k)
            return t.level0 - (r - t.start) * k;
        // In mode 2 the threshold jumps at break1 and decays to level1 again: amp1 400 and plateau
        // 5 give 200, which at k 4 meets a level1 of 100 after 25 samples. A break1 below 1 counts
        // as not found.
        if (t.mode == 2)
            return r >= std::max(t.break1, 1) && t.break1 >= 1
                       ? std::max<double>(t.amp1 * t.plateau * 0.1 - (r - t.break1) * k, t.level1)
                       : t.level1;
        // Past the plateau it climbs at half the slope up to three times level1: from 100 at k 4
        // it gains 2 per sample and stops at 300 after 100 samples.
        if (t.plateau > 0 && r > t.start + t.plateau)
            return std::min<double>((r - t.plateau - t.start) * (k / 2) + t.level1, 3.0 * t.level1);
        return t.level1;
    };
    p.setPen(QColor(255, 0, 0));
    QPainterPath threshold;
    // The path does not begin at sample 0, so its first point is recognised by the path still
    // being empty.
    for (int r = std::max(t.start + 30, 0); r < n; ++r) {
        const QPointF pt(w / 2.0 + gain[size_t(r)] * level(r) * factor, y(r));
        threshold.elementCount() == 0 ? threshold.moveTo(pt) : threshold.lineTo(pt);
    }
    p.drawPath(threshold);
    const auto tick = [&](double r) { p.drawLine(QPointF(w / 2.0 - 22, y(r)), QPointF(w / 2.0 + 22, y(r))); };
    // The range check also guards the gain index, so a mark outside the reference is simply not
    // drawn.
    const auto circle = [&](int r, double amplitude) {
        if (r >= 0 && r < n)
            p.drawEllipse(QPointF(w / 2.0 + amplitude * factor * gain[size_t(r)], y(r)), 5, 5);
    };
    if (t.mode == 1) {
        tick(t.endSample);
        tick(t.ref1);
        if (t.start > 0)
            circle(t.start, t.amp0);
        if (t.break1 >= 1)
            circle(t.break1, t.amp1);
    } else {
        tick(t.ref1);
        tick(t.ref2);
        if (t.break1 >= 1)
            circle(t.break1, t.amp1);
        if (t.break2 >= 1)
            circle(t.break2, t.amp2);
    }
    // The reference itself, gained, from its peak on.
    p.setPen(normal);
    QPainterPath stored;
    for (int r = std::max(t.start, 0); r < n; ++r) {
        const QPointF pt(w / 2.0 + gain[size_t(r)] * t.trace[size_t(r)] * factor, y(r));
        stored.elementCount() == 0 ? stored.moveTo(pt) : stored.lineTo(pt);
    }
    p.drawPath(stored);
    return true;
}

void COscillogram::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int right = width() - 1;
    const int w = std::max(width() - 2, 1), h = height();
    p.setPen(Qt::black);
    p.drawLine(w / 2, 0, w / 2, h);

    // Local copies keep the snapshot lock short. Neither lock is held while drawing, and m_csData
    // must be free by then because DrawReadoutTemplate locks it again.
    std::vector<float> trace, blockTraces;
    int blocks = 0;
    {
        std::lock_guard<std::mutex> lk(m_pOwner->m_csSnapshot);
        trace = m_pOwner->m_shown;
        blockTraces = m_pOwner->m_shownBlocks;
        blocks = m_pOwner->m_nShownBlocks;
    }
    CAcqEngine &e = m_pOwner->Engine();
    int samples = int(trace.size());
    double scale;
    float eps;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        scale = e.SweepRange(); // ns over the whole trace
        eps = e.m_Profile.m_header.fEpsilon;
        // Before the first trace arrives the scale is still drawn, from the configured sample
        // count.
        if (samples == 0)
            samples = e.m_ScanPar[kNSample];
    }
    // Each block takes samples + 1 values. An array of any other size would be indexed wrongly
    // below, so the single trace is drawn instead.
    if (blocks > 1 && int(blockTraces.size()) != blocks * (samples + 1))
        blocks = 0;
    if (m_bDepth)
        scale = std::floor(scale * 15.0 / std::sqrt(std::max(eps, 1.f)));
    // Labels: sample x scale / samples, every 50 x (samples / 1000 + 1) samples;
    // with several blocks each band has its own, twice as far apart.
    const int bands = blocks > 1 ? blocks : 1;
    // 512 samples give a label every 50 and a tick every 10; 2000 samples give 150 and 30.
    const int step = 50 * (samples / 1000 + 1) * (bands > 1 ? 2 : 1);
    const double limit = bands > 1 ? 101 : 51;
    for (int b = 0; b < bands; ++b)
        for (int s = 0; samples > 0 && s < samples; s += std::max(step / 5, 1)) {
            // Multiplied before dividing to keep precision: with h 400, 500 samples and two bands,
            // sample 250 of the second band is at 750 x 400 / 1000 = 300.
            const int y = int((long(s) + long(b) * samples) * h / (long(samples) * bands));
            const bool major = s % step == 0;
            p.drawLine(right - (major ? 10 : 6), y, right, y);
            if (major && s > 0) {
                char buf[32];
                const double v = double(s) * scale / samples;
                std::snprintf(buf, sizeof buf, scale < limit ? "%.1f" : "%.0f", v);
                p.drawText(right - 40, y - 2, buf);
            }
        }
    // A unit wider than the scale's margin (in another language) stays whole inside the panel.
    const QString unit = QString::fromStdString(LoadString(m_bDepth ? 51633 : 51635));
    p.drawText(right - std::max(20, p.fontMetrics().horizontalAdvance(unit) + 2), 12, unit);

    p.setPen(QColor(0, 0, 160));
    char buf[32];
    float peak = 0;
    if (bands > 1) {
        // Each block's segment by its own peak, starting on the centre line.
        const int total = bands * (samples + 1);
        QPainterPath path;
        for (int b = 0; b < bands; ++b) {
            const float *col = blockTraces.data() + size_t(b) * size_t(samples + 1);
            float pb = 0;
            for (int i = 0; i < samples; ++i)
                pb = std::max(pb, std::fabs(col[i]));
            peak = std::max(peak, pb);
            const double factor = w / (2.0 * std::max(pb, 1.f));
            // Row 0 of a band is the centre-line point, so sample k - 1 sits on row k and the last
            // value of the block's column is not drawn.
            for (int k = 0; k <= samples; ++k) {
                const int i = b * (samples + 1) + k;
                const double x = k == 0 ? w / 2.0 : w / 2.0 + col[k - 1] * factor;
                const QPointF pt(x, double(i) * h / double(total));
                if (i == 0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
            }
        }
        p.drawPath(path);
        p.setPen(Qt::black);
        for (int b = 0; b < bands; ++b) {
            const float *col = blockTraces.data() + size_t(b) * size_t(samples + 1);
            float pb = 0;
            for (int i = 0; i < samples; ++i)
                pb = std::max(pb, std::fabs(col[i]));
            std::snprintf(buf, sizeof buf, "%8.0f", double(pb));
            p.drawText(1, b * h / bands + 12, buf);
        }
        p.setPen(QColor(250, 50, 50));
        for (int b = 1; b < bands; ++b)
            p.drawLine(2, b * h / bands, w, b * h / bands);
    } else if (DrawReadoutTemplate(p, trace, w, h)) {
        p.setPen(Qt::black);
        p.drawText(1, 12, PeakText());
    } else {
        for (float v : trace)
            peak = std::max(peak, std::fabs(v));
        // Only an exact zero is replaced, so a trace peaking at 0.5 still fills the width.
        if (peak == 0)
            peak = 1;
        const double factor = w / (2.0 * peak);
        if (!trace.empty()) {
            QPainterPath path;
            for (size_t i = 0; i < trace.size(); ++i) {
                const QPointF pt(w / 2 + trace[i] * factor, double(i) * h / double(trace.size()));
                if (i == 0)
                    path.moveTo(pt);
                else
                    path.lineTo(pt);
            }
            p.drawPath(path);
        }
        p.setPen(Qt::black);
        p.drawText(1, 12, PeakText());
    }
    p.setPen(Qt::black);
    // The sample the extra settings panel probes, across the middle of the curve.
    if (const CDebugToolsDlg *d = m_pOwner->m_pDebugDlg; d && d->m_bProbeOn && samples > 0) {
        // Rows are counted as in the curve, with the extra row of each band: two bands of 512
        // samples make 1026 rows, and row 513 lies at half height.
        const long rows = bands > 1 ? long(bands) * (samples + 1) : samples;
        if (d->m_nProbeSample < rows) {
            const int y = int(long(d->m_nProbeSample) * h / rows);
            p.drawLine(w / 4, y, 3 * w / 4, y);
        }
    }
    // String 51963 of the table carries another text; the caption is the window's own.
    if (m_pOwner->IsPaused())
        p.drawText(20, 28, QString::fromStdString(LoadString(72192)));
}

} // namespace dlv
