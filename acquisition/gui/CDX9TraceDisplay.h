#pragma once
// The fast trace display of the acquisition window: a ring image of trace
// columns (ARGB pixels) in memory, shown through OpenGL with the newest
// column at the right edge. The worker writes columns (AddTraceColumn) while
// the window's thread draws; they meet only under the image lock.
//
// Threads: AddTraceColumn and Clear may come from any thread and take only
// m_csImage. Start, Stop, Resize and drawing are the GUI thread's. The owner
// holds m_csDevice around its modal dialogs; meanwhile the last picture is
// shown again and nothing new reaches the screen.
//
// The picture is drawn straight into a native OpenGL window inside this
// widget: an OpenGL widget would be drawn off-screen and then composed into
// the dialog, which costs a software renderer several times the drawing.
// The OpenGL window takes no input; keys and clicks reach this widget.
#include <QImage>
#include <QOpenGLFunctions>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class QOpenGLShaderProgram;
class QOpenGLWindow;

namespace dlv {

class CDX9TraceDisplay : public QWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    static constexpr uint32_t kNewImageColour = 0xFF238723;
    static constexpr uint32_t kReceiveColour = 0xFF379B37;
    static constexpr int kMaxRows = 2048;
    static constexpr int kFrameMs = 35;

    explicit CDX9TraceDisplay(QWidget *parent = nullptr);
    ~CDX9TraceDisplay() override;

    // Starts the frame timer; false when there is no image yet and none can be made.
    bool Start();
    void Stop();
    // Rows follow samples x blocks (thinned above kMaxRows); columns 0 keeps m_nWidth.
    // False for fewer than 2 samples or an image that cannot be made (the old one stays).
    bool Resize(unsigned samples, int columns, int blocks);
    // False without pixels or for a count below 1.
    bool AddTraceColumn(const uint32_t *pixels, const uint32_t *marker, int count, int column, bool forward);
    bool Clear(uint32_t colour);

    // A copy of the ring and its anchor, for tests and the benchmark.
    std::vector<uint32_t> ImageCopy(int *rows, int *columns, int *anchor) const;
    int ImageColumns() const { return m_nImageColumns.load(); }
    int ImageRows() const { return m_nImageRows.load(); }
    int SampleStep() const { return int(m_nSampleStep.load()); }
    int MarkerColumn() const;

    // Written by the owner.
    std::atomic<int> m_nWidth{1000};
    std::atomic<bool> m_bMarkerLine{false};
    std::atomic<float> m_fMarkerLineX{0.f};
    std::atomic<bool> m_bRenderEnabled{true};
    std::atomic<int64_t> m_dwPauseUntil{0}; // ms of MonotonicMs(); nothing is drawn before it
    // Held by the owner around its modal dialogs (std::lock_guard works on it).
    // Owner and drawing share the GUI thread, so a count does: a mutex would
    // be tried by the thread that holds it.
    struct DeviceHold {
        void lock() { m_n.fetch_add(1); }
        void unlock() { m_n.fetch_sub(1); }
        bool Held() const { return m_n.load() > 0; }
        std::atomic<int> m_n{0};
    } m_csDevice;

    static int64_t MonotonicMs();

    // The picture as it is drawn now.
    QImage grabFramebuffer();
    // The OpenGL window the picture is drawn in.
    QOpenGLWindow *Surface() const { return m_pSurface; }

private:
    friend class FastDisplaySurface;
    void initializeGL();
    void paintGL();

    void OnFrame();
    bool AllocImage(int rows, int columns);

    mutable std::mutex m_csImage;
    std::vector<uint32_t> m_pImage;
    std::atomic<int> m_nImageRows{0}, m_nImageColumns{0};
    std::atomic<unsigned> m_nSampleStep{1};
    int m_nCurrentColumn = 0;
    bool m_bMarkerPending = false;
    int m_nMarkerColumn = -1;
    // Columns written since the last frame: [m_nDirtyFirst, m_nDirtyLast] on the ring, or all.
    int m_nDirtyFirst = -1, m_nDirtyLast = -1;
    bool m_bAllDirty = true;
    void MarkDirty(int column);

    // GL side, GUI thread only.
    QOpenGLWindow *m_pSurface = nullptr;
    QTimer m_frameTimer;
    QOpenGLShaderProgram *m_pProgram = nullptr;
    unsigned m_nTexture = 0;
    int m_nTexRows = 0, m_nTexColumns = 0;
    int m_nDrawnAnchor = 0;
};

} // namespace dlv
