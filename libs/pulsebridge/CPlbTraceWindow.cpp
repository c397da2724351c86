#include "CPlbTraceWindow.h"

#include "PlbLanguage.h"
#include "DelvoraFile.h"
#include "PlbDrawing.h"
#include "Pulsebridge.h"
#include "PlbStrings.h"
#include "StringTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

CPlbTraceWindow* g_window = nullptr;

void OpenWindow() {
    if (g_window || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    auto* w = new CPlbTraceWindow;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
}

void Feed(const int16_t* samples, int32_t channel) { AddTraceToWindow(samples, channel); }

const bool g_registeredPlbTraceWindow = (plb::SetTraceWindowHook(&OpenWindow), plb::SetTraceWindowFeed(&Feed), true);

// Band height in picture rows: one row a sample plus the separating lines.
constexpr int kBand = 516;

} // namespace

CPlbTraceWindow* CPlbTraceWindow::Instance() { return g_window; }

CPlbTraceWindow::CPlbTraceWindow(QWidget* parent) : QOpenGLWidget(parent) {
    (void)g_registeredPlbTraceWindow;
    plb::UseHostLanguage();
    g_window = this;
    setWindowTitle(QString::fromStdString(dlv::LoadString(plb::str::kTraceWindowTitle)));
    resize(800, 500);
    setMinimumSize(400, 90);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] {
        Advance();
        update();
    });
    m_timer->start(40);
}

CPlbTraceWindow::~CPlbTraceWindow() {
    if (g_window == this)
        g_window = nullptr;
}

void CPlbTraceWindow::AddTrace(const int16_t* samples, int channel) {
    if (channel < 1 || channel > kChannels)
        channel = 1;
    std::lock_guard lock(m_mutex);
    Channel& c = m_channels[channel - 1];
    std::memcpy(c.ring.data() + size_t(c.write) * kSamples, samples, kSamples * sizeof(int16_t));
    float peak = 0;
    for (int i = 0; i < kSamples; ++i)
        peak = std::max(peak, float(std::abs(int(samples[i]))));
    c.peaks[size_t(c.write)] = peak;
    c.newestPeak = peak;
    c.write = (c.write + 1) % kRing;
}

void CPlbTraceWindow::SelectChannel(int channel) {
    std::lock_guard lock(m_mutex);
    m_selected = std::clamp(channel, 0, kChannels);
    m_fullRedraw = true;
}

void CPlbTraceWindow::Advance() {
    std::lock_guard lock(m_mutex);
    const int shown = ShownCount();
    const int width = std::max(this->width() - kPanel, 1);
    if (m_fullRedraw || m_picture.width() != width || m_picture.height() != shown * kBand) {
        m_picture = QImage(width, shown * kBand, QImage::Format_RGB32);
        m_picture.fill(Qt::white);
        m_fullRedraw = false;
    }
    // The step is the largest count of new traces among the shown channels.
    int step = 0;
    for (int b = 0; b < shown; ++b) {
        const Channel& c = m_channels[m_selected == 0 ? b : m_selected - 1];
        step = std::max(step, (c.write - c.drawn + kRing) % kRing);
    }
    if (step == 0)
        return;
    step = std::min(step, width);
    // The older picture moves left by the step.
    const int bpl = int(m_picture.bytesPerLine());
    for (int y = 0; y < m_picture.height(); ++y) {
        uchar* row = m_picture.scanLine(y);
        std::memmove(row, row + step * 4, size_t(bpl - step * 4));
    }
    for (int b = 0; b < shown; ++b) {
        Channel& c = m_channels[m_selected == 0 ? b : m_selected - 1];
        const int fresh = std::min((c.write - c.drawn + kRing) % kRing, step);
        const float p = c.newestPeak;
        for (int k = 0; k < step; ++k) {
            const int x = width - step + k;
            const int lag = step - 1 - k; // 0 for the newest trace
            const bool have = lag < fresh;
            const int16_t* t = c.ring.data() + size_t((c.write - 1 - lag + 2 * kRing) % kRing) * kSamples;
            for (int i = 0; i < kSamples; ++i) {
                double v = have ? t[i] / (0.3 * p + 1) + 0.5 : 0.5;
                const int g = int(std::clamp(v, 0.0, 1.0) * 255);
                m_picture.setPixel(x, b * kBand + i, qRgb(g, g, g));
            }
            for (int i = kSamples; i < kBand; ++i)
                m_picture.setPixel(x, b * kBand + i, qRgb(255, 255, 255));
        }
        c.drawn = c.write;
    }
}

void CPlbTraceWindow::resizeGL(int, int) {
    std::lock_guard lock(m_mutex);
    m_fullRedraw = true;
}

void CPlbTraceWindow::paintGL() {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    std::lock_guard lock(m_mutex);
    const int shown = ShownCount();
    const double bandH = double(height()) / shown;
    p.drawImage(QRectF(kPanel, 0, width() - kPanel, height()), m_picture);
    p.fillRect(QRect(0, 0, kPanel, height()), QColor::fromRgbF(0.8, 0.8, 0.8));
    for (int b = 0; b < shown; ++b) {
        const Channel& c = m_channels[m_selected == 0 ? b : m_selected - 1];
        const double top = b * bandH;
        const double sy = bandH / kSamples;
        const float pk = c.newestPeak;
        const int16_t* t = c.ring.data() + size_t((c.write - 1 + kRing) % kRing) * kSamples;
        // Ticks every 512/50 samples, the tenth longer and black.
        for (int k = 0; k <= 50; ++k) {
            const double y = top + k * (kSamples / 50.0) * sy;
            p.setPen(k % 10 == 0 ? Qt::black : Qt::red);
            p.drawLine(QPointF(0, y), QPointF(k % 10 == 0 ? 12 : 6, y));
        }
        p.setPen(Qt::cyan);
        p.drawLine(QPointF(40, top + bandH / 2), QPointF(60, top + bandH / 2));
        p.setPen(Qt::blue);
        QPointF last;
        for (int i = 0; i < kSamples; ++i) {
            const double x = pk > 0.01f ? 50 + 49.0 * t[i] / pk : 50;
            const QPointF pt(x, top + i * sy);
            if (i > 0)
                p.drawLine(last, pt);
            last = pt;
        }
        p.setPen(Qt::black);
        p.drawText(QPointF(4, top + 14), QString::asprintf("%.0f", double(pk)));
        if (b > 0)
            p.fillRect(QRectF(0, top - 2, width(), 4), Qt::white);
    }
}

void CPlbTraceWindow::keyPressEvent(QKeyEvent* e) {
    const int k = e->key();
    if (k == Qt::Key_0 || k == Qt::Key_7)
        SelectChannel(0);
    else if (k >= Qt::Key_1 && k <= Qt::Key_6)
        SelectChannel(k - Qt::Key_0);
    else
        QOpenGLWidget::keyPressEvent(e);
}

void CPlbTraceWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_selected == 0)
        SelectChannel(std::clamp(int(e->position().y() * kChannels / std::max(height(), 1)) + 1, 1, kChannels));
    else if (e->button() == Qt::RightButton && m_selected != 0)
        SelectChannel(0);
}

extern "C" {

void PLB_CALL OpenTraceWindow(void*) { OpenWindow(); }

void PLB_CALL AddTraceToWindow(const int16_t* samples, int32_t channel) {
    if (CPlbTraceWindow* w = CPlbTraceWindow::Instance(); w && samples)
        w->AddTrace(samples, channel);
}

int32_t PLB_CALL DrawTraces(void* painter, PlbRect rect, double* traces, int32_t count, bool recompute,
                            bool writeBack) {
    auto* p = static_cast<QPainter*>(painter);
    if (count <= 0 || !traces)
        return 0;
    plb::DrawingState& s = plb::Drawing();
    const QRect target(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top - 1);
    {
        std::lock_guard lock(s.mutex);
        if (!recompute && !s.stored.empty()) {
            if (p) {
                QImage img(reinterpret_cast<const uchar*>(s.stored.data()), s.storedWidth, plb::kDrawSamples,
                           QImage::Format_ARGB32);
                p->setRenderHint(QPainter::SmoothPixmapTransform);
                p->drawImage(target, img);
            }
            return 0;
        }
    }
    std::vector<uint32_t> picture;
    if (plb::ComputeTracePicture(traces, count, writeBack, picture) < 0)
        return -1;
    if (p) {
        QImage img(reinterpret_cast<const uchar*>(picture.data()), count, plb::kDrawSamples, QImage::Format_ARGB32);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(target, img);
    }
    return 1;
}

int32_t PLB_CALL AddTracesToFastDrawing(void* painter, PlbRect rect, double* traces, int32_t count, bool writeBack) {
    auto* p = static_cast<QPainter*>(painter);
    plb::DrawingState& s = plb::Drawing();
    bool first = false;
    {
        std::lock_guard lock(s.mutex);
        first = !s.fastStarted;
        s.fastStarted = true;
    }
    if (first)
        plb::ResetDrawing();
    if (count <= 0 || !traces)
        return 1;
    // The picture moves count pixels left within the painter's image.
    if (p)
        if (auto* img = dynamic_cast<QImage*>(p->device())) {
            const QRect r = QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top) & img->rect();
            const int shift = std::min(count, r.width());
            for (int y = r.top(); y <= r.bottom(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(img->scanLine(y));
                std::memmove(row + r.left(), row + r.left() + shift, size_t(r.width() - shift) * 4);
            }
        }
    std::vector<uint32_t> columns;
    if (plb::ComputeFastColumns(traces, count, writeBack, columns) < 0)
        return -1;
    if (p) {
        QImage img(reinterpret_cast<const uchar*>(columns.data()), count, plb::kDrawSamples, QImage::Format_ARGB32);
        const int w = std::min(count, rect.right - rect.left);
        p->drawImage(QRect(rect.right - w, rect.top, w, rect.bottom - rect.top), img);
    }
    return 1;
}

} // extern "C"
