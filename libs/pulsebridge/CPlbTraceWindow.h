#pragma once
// The trace window "Принимаемые трассы": the traces of up to six channels
// scroll as grey bands, beside a curve of each channel's newest trace. Fed
// from the receive thread, drawn every 40 ms: only the new traces are drawn,
// the older picture is moved left.
#include <QImage>
#include <QOpenGLWidget>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class QTimer;

class CPlbTraceWindow : public QOpenGLWidget {
    Q_OBJECT
public:
    static constexpr int kRing = 800;
    static constexpr int kSamples = 512;
    static constexpr int kChannels = 6;
    static constexpr int kPanel = 100;

    explicit CPlbTraceWindow(QWidget* parent = nullptr);
    ~CPlbTraceWindow() override;
    // The one window, or null while none exists.
    static CPlbTraceWindow* Instance();

    // A trace for channel 1..6 (others go to the first channel).
    void AddTrace(const int16_t* samples, int channel);
    // 0 all six channels, 1..6 one.
    int SelectedChannel() const { return m_selected; }
    void SelectChannel(int channel);
    // The band picture as drawn so far (for the panel and the tests).
    const QImage& Picture() const { return m_picture; }
    // Draws the new traces into the picture (the timer's step).
    void Advance();

protected:
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    struct Channel {
        std::vector<int16_t> ring = std::vector<int16_t>(size_t(kRing) * kSamples, 0);
        std::array<float, kRing> peaks{};
        int write = 0, drawn = 0;
        float newestPeak = 0;
    };
    int ShownCount() const { return m_selected == 0 ? kChannels : 1; }

    mutable std::mutex m_mutex;
    Channel m_channels[kChannels];
    int m_selected = 0;
    bool m_fullRedraw = true;
    QImage m_picture;
    QTimer* m_timer;
};
