#include "COscillogram.h"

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

    std::vector<float> trace;
    {
        std::lock_guard<std::mutex> lk(m_pOwner->m_csSnapshot);
        trace = m_pOwner->m_shown;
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
    if (m_bDepth)
        scale = std::floor(scale * 15.0 / std::sqrt(std::max(eps, 1.f)));
    // Labels: sample x scale / samples, every 50 x (samples / 1000 + 1) samples.
    const int step = 50 * (samples / 1000 + 1);
    for (int s = 0; samples > 0 && s < samples; s += std::max(step / 5, 1)) {
        const int y = s * h / samples;
        const bool major = s % step == 0;
        p.drawLine(right - (major ? 10 : 6), y, right, y);
        if (major && s > 0) {
            char buf[32];
            const double v = double(s) * scale / samples;
            std::snprintf(buf, sizeof buf, scale < 51 ? "%.1f" : "%.0f", v);
            p.drawText(right - 40, y - 2, buf);
        }
    }
    p.drawText(right - 20, 12, QString::fromStdString(LoadString(m_bDepth ? 51633 : 51635)));

    float peak = 0;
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
        p.setPen(QColor(0, 0, 160));
        p.drawPath(path);
    }
    p.setPen(Qt::black);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%8.0f", double(peak));
    p.drawText(1, 12, buf);
    // String 51963 of the table carries another text; the caption is the window's own.
    if (m_pOwner->IsPaused())
        p.drawText(20, 28, QString::fromUtf8("ПАУЗА"));
}

} // namespace dlv
