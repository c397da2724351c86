// Shakeoff: the jitter tool, a stand-in of ours. Its form takes the traces
// of a profile one by one and shows how far the strongest sample of each
// (the direct wave of a standing antenna unit) wanders from trace to trace:
// the spread of its time in nanoseconds is the jitter of the unit's timing.
// The feed stops when the form has been closed or a trace makes no sense.
#include "ShakeoffApi.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <vector>

#define SHAKEOFF_API extern "C" __attribute__((visibility("default")))

namespace {

class ShakeoffForm : public QWidget {
public:
    explicit ShakeoffForm(QWidget* owner) : QWidget(owner, Qt::Tool) {
        setObjectName(QStringLiteral("Shakeoff"));
        setWindowTitle(QStringLiteral("Shakeoff"));
        resize(360, 240);
        auto* box = new QVBoxLayout(this);
        box->addStretch();
        m_pReadout = new QLabel(this);
        m_pReadout->setObjectName(QStringLiteral("readout"));
        box->addWidget(m_pReadout);
        Reset();
    }

    void Reset() {
        m_nTraces = 0;
        m_dSum = m_dSumSq = 0;
        m_last.clear();
        ShowReadout();
    }

    void Add(const float* trace, int samples, int timeRangeNs) {
        m_last.assign(trace, trace + samples);
        int peak = 0;
        for (int i = 1; i < samples; ++i)
            if (std::fabs(trace[i]) > std::fabs(trace[peak]))
                peak = i;
        const double ns = double(peak) * timeRangeNs / samples;
        ++m_nTraces;
        m_dSum += ns;
        m_dSumSq += ns * ns;
        ShowReadout();
        repaint(); // the feed holds the event loop: paint now
    }

private:
    void ShowReadout() {
        const double mean = m_nTraces ? m_dSum / m_nTraces : 0;
        const double spread = m_nTraces ? std::sqrt(std::max(0.0, m_dSumSq / m_nTraces - mean * mean)) : 0;
        m_pReadout->setText(QString::asprintf("N %d   t %.3f ns   jitter %.3f ns", m_nTraces, mean, spread));
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        if (m_last.size() < 2)
            return;
        float top = 0;
        for (float v : m_last)
            top = std::max(top, std::fabs(v));
        if (top <= 0)
            top = 1;
        const double h = std::max(1, m_pReadout->geometry().top() - 4), w = width();
        QPolygonF line;
        for (size_t i = 0; i < m_last.size(); ++i)
            line << QPointF(w * double(i) / double(m_last.size() - 1), h / 2 - h / 2 * m_last[i] / top);
        p.setPen(Qt::darkBlue);
        p.drawPolyline(line);
    }

    QLabel* m_pReadout;
    int m_nTraces = 0;
    double m_dSum = 0, m_dSumSq = 0;
    std::vector<float> m_last;
};

QPointer<ShakeoffForm> g_form;

} // namespace

// One form for the process, owned by the last window that showed it; a new
// showing starts a new count.
SHAKEOFF_API uint8_t showform(void* owner) {
    auto* parent = static_cast<QWidget*>(owner);
    if (g_form && g_form->parentWidget() != parent)
        delete g_form.data();
    if (!g_form)
        g_form = new ShakeoffForm(parent);
    g_form->Reset();
    g_form->show();
    g_form->raise();
    return 1;
}

SHAKEOFF_API int adddata(float* trace, int samples, int timeRangeNs) {
    if (!g_form || !g_form->isVisible() || !trace || samples < 1 || timeRangeNs <= 0)
        return 0;
    g_form->Add(trace, samples, timeRangeNs);
    return 1;
}
