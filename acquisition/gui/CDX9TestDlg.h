#pragma once
// The developer's test window of the fast display's technique, without a
// radar: a 2048 x 512 ring image fed with a sine pattern every 10 ms, drawn
// by a render thread of its own through OpenGL into a native window, with
// the newest column at the right edge and a coloured quad over it.
//
// Threads: the window's thread writes trace columns (timer) under m_csImage;
// the render thread draws under m_csDevice and reads the ring under
// m_csImage (device lock first). The render thread owns the GL context from
// its start to its end; closing the window clears m_bRunning and joins it
// before the native window goes. Failed GL steps become lines of list 1430.
#include <QDialog>
#include <QEvent>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class QListWidget;
class QOpenGLContext;
class QWindow;

namespace dlv {

class CDX9TestSurface;

// An event-log line for the window (message 1100), from any thread.
class CEventLogLineEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 76);
    CEventLogLineEvent(QString text, long code) : QEvent(kType), m_text(std::move(text)), m_nCode(code) {}
    QString m_text;
    long m_nCode;
};

class CDX9TestDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kColumns = 2048;
    static constexpr int kRows = 512;
    static constexpr int kTraceMs = 10;
    static constexpr int kListHeight = 80;

    // Modeless, with no parent; deletes itself when closed.
    static CDX9TestDlg *Open();

    explicit CDX9TestDlg(QWidget *parent = nullptr);
    ~CDX9TestDlg() override;

    // False without samples or for a count below 1; the trace goes into the next column.
    bool AddTraceImageToBuffer(const float *samples, int count);
    static std::vector<float> MakeTestTrace(int column);
    // The line "%s = %X" of a failed step (the code appended when not 0).
    static QString ErrorLine(const QString &step, long code);

    QListWidget *List() const { return m_pList; }
    // The newest column written, -1 before the first.
    int NewestColumn() const;
    long FramesDrawn() const { return m_nFrames.load(); }
    // The kernel's id of the render thread while it runs, 0 when none runs.
    long RenderThreadId() const { return m_nRenderTid.load(); }
    // The next frame drawn, read back before it is presented, with the
    // newest column it shows; a null image when none came within timeoutMs.
    QImage GrabFrame(int *newest, int timeoutMs);

protected:
    bool event(QEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void moveEvent(QMoveEvent *e) override;
    void changeEvent(QEvent *e) override;
    void reject() override;

private:
    friend class CDX9TestSurface;
    static int64_t NowMs();
    void AddLine(const QString &text, long code = 0);
    bool InitGL();
    bool CreateQuad();
    void StartRenderThread();
    void Shutdown();
    void OnTimer();
    void RenderLoop();
    bool RenderFrame();
    void FreeGL();
    void Layout();

    QListWidget *m_pList = nullptr;
    CDX9TestSurface *m_pSurface = nullptr;
    QWidget *m_pSurfaceBox = nullptr;
    QTimer m_timer;
    int64_t m_nLastTraceMs = 0;

    mutable std::mutex m_csImage;
    std::vector<uint32_t> m_image; // kRows x kColumns, row-major, 0xAARRGGBB
    int m_nNextColumn = 0;
    bool m_bWritten = false;

    std::mutex m_csDevice;
    QOpenGLContext *m_pContext = nullptr; // owned; the render thread's while it runs
    unsigned m_nImageProgram = 0, m_nQuadProgram = 0, m_nTexture = 0, m_nQuad = 0;
    std::thread m_renderThread;
    std::atomic<bool> m_bRunning{false};
    std::atomic<long> m_nRenderTid{0};
    std::atomic<long> m_nFrames{0};
    // Nothing is drawn until this time; all ones while minimised.
    std::atomic<uint64_t> m_dwPauseUntil{0};
    std::atomic<bool> m_bExposed{false};
    std::atomic<int> m_nSurfaceWidth{0}, m_nSurfaceHeight{0};
    bool m_bShutDown = false;

    std::mutex m_csGrab;
    std::condition_variable m_grabbed;
    bool m_bGrabWanted = false, m_bGrabDone = false;
    QImage *m_pGrab = nullptr;
    int m_nGrabNewest = -1;
};

} // namespace dlv
