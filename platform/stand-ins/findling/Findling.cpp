// Findling: the object detector, a stand-in of ours. Its form takes the
// whole profile from a view and looks for compact strong reflections: peaks
// of the amplitude left after each sample row's mean over all traces is
// removed (so flat layers and the direct wave drop out), at least the
// threshold's share of the strongest one and the largest in their
// neighbourhood. The found {trace, sample} go back to the view; changing the
// threshold searches the same traces again.
#include "FindlingApi.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#define FINDLING_API extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kMaxObjects = 200;
constexpr int kHalfWindow = 6; // traces and samples on each side of a peak

class FindlingForm : public QWidget {
public:
    FindlingForm() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
        setObjectName(QStringLiteral("Findling"));
        setWindowTitle(QStringLiteral("Findling"));
        auto* form = new QFormLayout(this);
        m_pThreshold = new QSpinBox(this);
        m_pThreshold->setObjectName(QStringLiteral("threshold"));
        m_pThreshold->setRange(1, 99);
        m_pThreshold->setValue(50);
        m_pThreshold->setSuffix(QStringLiteral(" %"));
        form->addRow(QStringLiteral("Порог"), m_pThreshold);
        m_pFound = new QLabel(this);
        m_pFound->setObjectName(QStringLiteral("found"));
        form->addRow(m_pFound);
        connect(m_pThreshold, &QSpinBox::valueChanged, this, [this] { Detect(); });
        ShowCount();
    }

    // Takes over the traces of a view; a view served before is told that it
    // is no longer.
    void SetData(int traces, int samples, float** table, QObject* view) {
        if (m_pView && m_pView != view)
            QCoreApplication::postEvent(m_pView, new dlv::DetectorClosedEvent);
        m_nTraces = traces;
        m_nSamples = samples;
        m_ppTable = table;
        m_pView = view;
        m_found.clear();
    }
    void FreeData() {
        m_nTraces = m_nSamples = 0;
        m_ppTable = nullptr;
        m_found.clear();
        ShowCount();
    }

    // Searches and sends the result to the view; false without memory.
    bool Detect() {
        if (!m_ppTable || !m_pView)
            return true;
        try {
            Search(m_pThreshold->value() / 100.0);
        } catch (const std::bad_alloc&) {
            m_found.clear();
            return false;
        }
        ShowCount();
        dlv::DetectorResultEvent e(int(m_found.size() / 2), m_found.data());
        QCoreApplication::sendEvent(m_pView, &e);
        return true;
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        // The view's traces are not read again once the form is closed.
        FreeData();
        if (m_pView)
            QCoreApplication::postEvent(m_pView, new dlv::DetectorClosedEvent);
        m_pView = nullptr;
        QWidget::closeEvent(e);
    }

private:
    void ShowCount() { m_pFound->setText(QStringLiteral("Найдено объектов: %1").arg(m_found.size() / 2)); }

    void Search(double share) {
        const int n = m_nTraces, m = m_nSamples;
        std::vector<double> mean(size_t(m), 0.0);
        for (int t = 0; t < n; ++t)
            for (int s = 0; s < m; ++s)
                mean[size_t(s)] += m_ppTable[t][s];
        for (double& v : mean)
            v /= n;
        std::vector<float> a(size_t(n) * size_t(m));
        float top = 0;
        for (int t = 0; t < n; ++t)
            for (int s = 0; s < m; ++s) {
                const float v = std::isfinite(m_ppTable[t][s]) ? float(std::fabs(m_ppTable[t][s] - mean[size_t(s)])) : 0.0f;
                a[size_t(t) * size_t(m) + size_t(s)] = v;
                top = std::max(top, v);
            }
        m_found.clear();
        if (top <= 0)
            return;
        const float threshold = float(top * share);
        struct Peak {
            float value;
            int trace, sample;
        };
        std::vector<Peak> peaks;
        auto at = [&](int t, int s) { return a[size_t(t) * size_t(m) + size_t(s)]; };
        for (int t = 0; t < n; ++t)
            for (int s = 0; s < m; ++s) {
                const float v = at(t, s);
                if (v < threshold)
                    continue;
                bool peak = true;
                for (int u = std::max(t - kHalfWindow, 0); peak && u <= std::min(t + kHalfWindow, n - 1); ++u)
                    for (int r = std::max(s - kHalfWindow, 0); r <= std::min(s + kHalfWindow, m - 1); ++r) {
                        const float w = at(u, r);
                        // Of equal neighbours the first in trace order is the peak.
                        if (w > v || (w == v && (u < t || (u == t && r < s)))) {
                            peak = false;
                            break;
                        }
                    }
                if (peak)
                    peaks.push_back({v, t, s});
            }
        std::stable_sort(peaks.begin(), peaks.end(), [](const Peak& x, const Peak& y) { return x.value > y.value; });
        if (peaks.size() > size_t(kMaxObjects))
            peaks.resize(kMaxObjects);
        for (const Peak& p : peaks)
            m_found.insert(m_found.end(), {p.trace, p.sample});
    }

    QSpinBox* m_pThreshold;
    QLabel* m_pFound;
    int m_nTraces = 0, m_nSamples = 0;
    float** m_ppTable = nullptr; // the view's, not owned
    QPointer<QObject> m_pView;
    std::vector<int32_t> m_found; // trace, sample pairs
};

QPointer<FindlingForm> g_form;

} // namespace

// One form for the process: a second call gives the open one back.
FINDLING_API void* _CreateForm() {
    if (!g_form)
        g_form = new FindlingForm;
    return static_cast<QWidget*>(g_form.data());
}

FINDLING_API void _DataFree() {
    if (g_form)
        g_form->FreeData();
}

FINDLING_API int _DataGet(int traces, int samples, float** traceTable, int traceStepMm, const dlv::F4TraceHeader* headers,
                          int antennaBaseMm, int timeRangeNs, void* view) {
    (void)traceStepMm;
    (void)headers;
    (void)antennaBaseMm;
    (void)timeRangeNs;
    if (traces < 1 || samples < 1 || !traceTable)
        return -10;
    for (int t = 0; t < traces; ++t)
        if (!traceTable[t])
            return -10;
    if (!view)
        return -20;
    if (!g_form)
        g_form = new FindlingForm;
    g_form->SetData(traces, samples, traceTable, static_cast<QObject*>(view));
    return g_form->Detect() ? 0 : -30;
}
