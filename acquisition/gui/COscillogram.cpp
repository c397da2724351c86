#include "COscillogram.h"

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

COscillogram::COscillogram(CScanDlg *owner) : QWidget(owner), m_pOwner(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void COscillogram::mousePressEvent(QMouseEvent *e) {
    if (e->button() == Qt::LeftButton) {
        m_bDepth = !m_bDepth;
        update();
    }
}

void COscillogram::mouseDoubleClickEvent(QMouseEvent *) { m_pOwner->OnPause(); }

void COscillogram::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const int right = width() - 1;
    const int w = std::max(width() - 2, 1), h = height();
    p.setPen(Qt::black);
    p.drawLine(w / 2, 0, w / 2, h);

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
        if (samples == 0)
            samples = e.m_ScanPar[kNSample];
    }
    if (blocks > 1 && int(blockTraces.size()) != blocks * (samples + 1))
        blocks = 0;
    if (m_bDepth)
        scale = std::floor(scale * 15.0 / std::sqrt(std::max(eps, 1.f)));
    // Labels: sample x scale / samples, every 50 x (samples / 1000 + 1) samples;
    // with several blocks each band has its own, twice as far apart.
    const int bands = blocks > 1 ? blocks : 1;
    const int step = 50 * (samples / 1000 + 1) * (bands > 1 ? 2 : 1);
    const double limit = bands > 1 ? 101 : 51;
    for (int b = 0; b < bands; ++b)
        for (int s = 0; samples > 0 && s < samples; s += std::max(step / 5, 1)) {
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
    } else {
        for (float v : trace)
            peak = std::max(peak, std::fabs(v));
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
        std::snprintf(buf, sizeof buf, "%8.0f", double(peak));
        p.drawText(1, 12, buf);
    }
    p.setPen(Qt::black);
    // The sample the extra settings panel probes, across the middle of the curve.
    if (const CDebugToolsDlg *d = m_pOwner->m_pDebugDlg; d && d->m_bProbeOn && samples > 0) {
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
