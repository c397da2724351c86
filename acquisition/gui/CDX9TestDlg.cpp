/*
 * Scrolls a generated sine picture through OpenGL from a separate render thread, while the
 * window's thread produces the data. Showing the dialog creates the context, texture, programs and
 * quad, then hands the context to the thread; a timer writes trace columns into the ring m_image,
 * and the thread uploads and draws that ring until m_bRunning falls. The two sides share the ring
 * under m_csImage, the grab request under m_csGrab, and atomics for size, exposure and pause.
 * Shutdown must join the thread before the native window goes.
 */
#include "CDX9TestDlg.h"

#include "QtStringTable.h"
#include "RingShader.h"
#include "StringTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QExposeEvent>
#include <QImage>
#include <QListWidget>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>
#include <QWindow>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace dlv {

namespace {

// Opaque dark green in 0xAARRGGBB order; columns that no trace has reached yet show it.
constexpr uint32_t kNewImageColour = 0xFF238723;

// Strings of the failed steps.
enum : unsigned {
    kTitle = 64700,
    kErrCreate = 64701,
    kErrMakeCurrent = 64702,
    kErrVersion = 64703,
    kErrTexture = 64704,
    kErrProgram = 64705,
    kErrQuad = 64706,
    kErrAddTrace = 64707,
};

// The ring from the column after the newest, so the newest stands at the
// right edge; without an image the test gradient of the fast display.
const char *kImageFragment = R"(
uniform sampler2D img;
uniform float offset;
uniform float gradient;
varying vec2 uv;
void main() {
    if (gradient > 0.5) {
        float x = mod(floor(uv.x * 2048.0), 256.0);
        float hi = floor(x / 16.0) * 16.0;
        gl_FragColor = vec4(x / 255.0, hi / 255.0, hi / 255.0, 1.0);
        return;
    }
    gl_FragColor = vec4(texture2D(img, vec2(uv.x + offset, uv.y)).rgb, 1.0);
}
)";

// The quad's corners are given in pixels of the 2048 x 512 picture.
const char *kQuadVertex = R"(
attribute vec2 pos;
attribute vec4 col;
varying vec4 c;
void main() {
    c = col;
    gl_Position = vec4(pos.x / 1024.0 - 1.0, 1.0 - pos.y / 256.0, 0.5, 1.0);
}
)";

const char *kQuadFragment = R"(
varying vec4 c;
void main() { gl_FragColor = c; }
)";

// Grey while even, reddish while odd: each sample of exactly 1 turns it.
int g_nSwitch = 0;

// Links a program from two sources and returns 0 on failure. Compile errors are not asked for
// separately: a shader that did not compile makes the link fail. The attribute places are bound
// before linking because they take effect at the link; a program without "col" simply ignores that
// binding.
unsigned Compile(QOpenGLFunctions *f, const char *vertex, const char *fragment) {
    const auto shader = [f](GLenum type, const char *src) {
        const GLuint s = f->glCreateShader(type);
        f->glShaderSource(s, 1, &src, nullptr);
        f->glCompileShader(s);
        return s;
    };
    const GLuint vs = shader(GL_VERTEX_SHADER, vertex), fs = shader(GL_FRAGMENT_SHADER, fragment);
    const GLuint p = f->glCreateProgram();
    f->glAttachShader(p, vs);
    f->glAttachShader(p, fs);
    f->glBindAttribLocation(p, 0, "pos");
    f->glBindAttribLocation(p, 1, "col");
    f->glLinkProgram(p);
    // Deleting an attached shader just marks it, so it lives until the program that holds it is
    // deleted.
    f->glDeleteShader(vs);
    f->glDeleteShader(fs);
    GLint ok = 0;
    f->glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        f->glDeleteProgram(p);
        return 0;
    }
    return p;
}

} // namespace

// The native window drawn into (the dialog's drawing surface); it takes no input.
class CDX9TestSurface : public QWindow {
public:
    explicit CDX9TestSurface(CDX9TestDlg *owner) : m_owner(owner) {
        setSurfaceType(QSurface::OpenGLSurface);
        // Presented with the retrace.
        QSurfaceFormat f;
        f.setSwapInterval(1);
        setFormat(f);
        setFlag(Qt::WindowTransparentForInput);
    }

protected:
    void exposeEvent(QExposeEvent *) override { m_owner->m_bExposed = isExposed(); }
    void resizeEvent(QResizeEvent *) override {
        // Stored in device pixels, which glViewport expects: a width of 800 at a ratio of 1.5
        // becomes 1200. The members are atomic because this runs in the window's thread and
        // RenderFrame reads them in its own.
        const qreal r = devicePixelRatio();
        m_owner->m_nSurfaceWidth = int(width() * r);
        m_owner->m_nSurfaceHeight = int(height() * r);
    }

private:
    CDX9TestDlg *m_owner;
};

CDX9TestDlg *CDX9TestDlg::Open() {
    auto *d = new CDX9TestDlg(nullptr);
    d->setAttribute(Qt::WA_DeleteOnClose);
    // No parent takes it down: the program's end closes it, and its thread with it.
    connect(qApp, &QCoreApplication::aboutToQuit, d, &QWidget::close);
    d->show();
    return d;
}

CDX9TestDlg::CDX9TestDlg(QWidget *parent) : QDialog(parent) {
    setWindowTitle(LoadQString(kTitle));
    m_pSurface = new CDX9TestSurface(this);
    // The container takes ownership of the window, so m_pSurface goes with the dialog's child
    // widgets, after the destructor body has run Shutdown.
    m_pSurfaceBox = QWidget::createWindowContainer(m_pSurface, this);
    m_pSurfaceBox->setObjectName(QStringLiteral("1"));
    m_pSurfaceBox->setFocusPolicy(Qt::NoFocus);
    m_pList = new QListWidget(this);
    m_pList->setObjectName(QStringLiteral("1430"));
    try {
        m_image.assign(size_t(kRows) * kColumns, kNewImageColour);
    } catch (const std::bad_alloc &) {
        m_image.clear(); // drawn as the test gradient
    }
    m_timer.setInterval(kTraceMs);
    connect(&m_timer, &QTimer::timeout, this, &CDX9TestDlg::OnTimer);
    resize(800, 600);
}

CDX9TestDlg::~CDX9TestDlg() { Shutdown(); }

int64_t CDX9TestDlg::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A code of 0 leaves the step's text alone; 1282 gives "step = 502". The cast to 32 bits keeps a
// negative code at eight digits, so -1 reads FFFFFFFF.
QString CDX9TestDlg::ErrorLine(const QString &step, long code) {
    if (code == 0)
        return step;
    return QStringLiteral("%1 = %2").arg(step, QString::number(uint32_t(code), 16).toUpper());
}

void CDX9TestDlg::AddLine(const QString &text, long code) { m_pList->addItem(ErrorLine(text, code)); }

// Takes in lines posted by other threads, so the list widget is touched in the window's thread,
// and starts the drawing on the first show. The active timer keeps a second show from building the
// GL objects again, and m_bShutDown keeps a closed window from restarting.
bool CDX9TestDlg::event(QEvent *e) {
    if (e->type() == CEventLogLineEvent::kType) {
        auto *line = static_cast<CEventLogLineEvent *>(e);
        AddLine(line->m_text, line->m_nCode);
        return true;
    }
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::Show && !m_bShutDown && !m_timer.isActive()) {
        // The list starts empty; the render thread runs only when every GL step went well.
        m_pList->clear();
        if (InitGL() && CreateQuad())
            StartRenderThread();
        // Taken after the GL set-up, so the time spent there does not count as traces that are
        // due. The timer starts even when a GL step failed.
        m_nLastTraceMs = NowMs();
        m_timer.start();
    }
    return handled;
}

// Leaves the context current in the window's thread on success, as CreateQuad needs it. After a
// failure the objects made so far stay in the members, and Shutdown frees them through FreeGL
// because no thread was started.
bool CDX9TestDlg::InitGL() {
    m_pContext = new QOpenGLContext;
    m_pContext->setFormat(m_pSurface->requestedFormat());
    if (!m_pContext->create()) {
        AddLine(LoadQString(kErrCreate));
        return false;
    }
    // makeCurrent needs the platform window, which may not exist yet at this point.
    m_pSurface->create();
    if (!m_pContext->makeCurrent(m_pSurface)) {
        AddLine(LoadQString(kErrMakeCurrent));
        return false;
    }
    QOpenGLFunctions *f = m_pContext->functions();
    if (!f->glGetString(GL_VERSION)) {
        AddLine(LoadQString(kErrVersion), long(f->glGetError()));
        return false;
    }
    // The picture of 2048 x 512 the ring goes into.
    while (f->glGetError() != GL_NO_ERROR) {
    }
    f->glGenTextures(1, &m_nTexture);
    f->glBindTexture(GL_TEXTURE_2D, m_nTexture);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Repeating in x lets the drawing offset run past the right edge of the ring: with next column
    // 2000, the middle of the screen asks for column 3024 and gets 976.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Reserves storage without contents; RenderFrame fills it. BGRA bytes match a 0xAARRGGBB word
    // on a little-endian machine, so no conversion of m_image is needed.
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kColumns, kRows, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Older errors were drained before the texture calls, so one found here belongs to them.
    if (const GLenum err = f->glGetError(); err != GL_NO_ERROR) {
        AddLine(LoadQString(kErrTexture), long(err));
        return false;
    }
    m_nImageProgram = Compile(f, kRingVertexShader, kImageFragment);
    m_nQuadProgram = Compile(f, kQuadVertex, kQuadFragment);
    if (!m_nImageProgram || !m_nQuadProgram) {
        AddLine(LoadQString(kErrProgram), long(f->glGetError()));
        return false;
    }
    return true;
}

bool CDX9TestDlg::CreateQuad() {
    // Pixels of the picture, then the colour (red, green, blue, alpha).
    struct Vertex {
        // Six tightly packed floats; the stride and the colour offset in RenderFrame depend on
        // this layout.
        float x, y, r, g, b, a;
    };
    // Splits 0xAARRGGBB into parts from 0 to 1: 0xFF0FFFF0 gives red 0.059, green 1, blue 0.941
    // and alpha 1. The vertex shader turns the pixel place (10, 10) into about (-0.990, 0.961).
    const auto v = [](float x, float y, uint32_t argb) {
        return Vertex{x, y, float((argb >> 16) & 0xFF) / 255.f, float((argb >> 8) & 0xFF) / 255.f,
                      float(argb & 0xFF) / 255.f, float(argb >> 24) / 255.f};
    };
    const Vertex quad[4] = {v(10, 10, 0xFFFF0000), v(100, 10, 0xFF00FF00), v(10, 100, 0xFF0FFFF0),
                            v(100, 100, 0xFF00FFFF)};
    QOpenGLFunctions *f = m_pContext->functions();
    f->glGenBuffers(1, &m_nQuad);
    f->glBindBuffer(GL_ARRAY_BUFFER, m_nQuad);
    f->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    // Unbound again because RenderFrame passes its screen corners as a plain memory pointer, which
    // GL would read as an offset while a buffer is bound.
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (const GLenum err = f->glGetError(); err != GL_NO_ERROR) {
        AddLine(LoadQString(kErrQuad), long(err));
        return false;
    }
    return true;
}

// Moves the context to the new thread by a two-way handshake. moveToThread has to be called from
// the thread the context lives in, yet it needs the QThread object of a std::thread, which that
// thread alone can obtain. So the thread first passes its QThread out, then waits until the move
// is done.
void CDX9TestDlg::StartRenderThread() {
    m_pContext->doneCurrent();
    // The context belongs to the render thread from its first pass: it is
    // handed over before the thread begins drawing.
    std::promise<QThread *> adopted;
    std::future<QThread *> adoptedThread = adopted.get_future();
    std::promise<void> handed;
    std::shared_future<void> handedOver = handed.get_future().share();
    // Set before the thread starts; otherwise RenderLoop could find it false and end at once.
    m_bRunning = true;
    m_renderThread = std::thread([this, adopted = std::move(adopted), handedOver]() mutable {
        adopted.set_value(QThread::currentThread());
        handedOver.wait();
        RenderLoop();
    });
    m_pContext->moveToThread(adoptedThread.get());
    handed.set_value();
}

// Runs in the render thread, with one attempt at a frame and a sleep per pass. m_bRunning is
// looked at between passes, so the join in Shutdown waits for the current pass, its sleep and
// FreeGL.
void CDX9TestDlg::RenderLoop() {
    m_nRenderTid = long(::syscall(SYS_gettid));
    bool told = false;
    while (m_bRunning.load()) {
        {
            std::lock_guard<std::mutex> device(m_csDevice);
            // While minimised the pause time is the largest 64-bit value, which the clock cannot
            // exceed, so drawing stays off until another event sets a nearer time.
            if (m_bExposed.load() && uint64_t(NowMs()) > m_dwPauseUntil.load()) {
                if (m_pContext->makeCurrent(m_pSurface)) {
                    if (RenderFrame())
                        ++m_nFrames;
                } else if (!told) {
                    // One line for the first failure; without this flag a lasting failure would
                    // post a line on each pass.
                    told = true;
                    // Posted rather than added directly, because widgets may be used in the
                    // window's thread alone. The event queue owns and deletes the event.
                    QCoreApplication::postEvent(this, new CEventLogLineEvent(LoadQString(kErrMakeCurrent), 0));
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kTraceMs));
    }
    // The GL objects and the context go with the thread that owns them.
    std::lock_guard<std::mutex> device(m_csDevice);
    FreeGL();
    m_nRenderTid = 0;
}

// Draws and presents one frame with the context current. It returns false, and the frame is not
// counted, while the surface has no size yet.
bool CDX9TestDlg::RenderFrame() {
    const int w = m_nSurfaceWidth.load(), h = m_nSurfaceHeight.load();
    if (w < 1 || h < 1)
        return false;
    QOpenGLFunctions *f = m_pContext->functions();
    f->glViewport(0, 0, w, h);
    int next = 0, newest = -1;
    bool gradient = true;
    f->glBindTexture(GL_TEXTURE_2D, m_nTexture);
    {
        std::lock_guard<std::mutex> lk(m_csImage);
        if (!m_image.empty()) {
            gradient = false;
            f->glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // Uploads the whole ring on each frame, 2048 x 512 x 4 = 4194304 bytes. The lock is
            // held for it so that no half-written column is sent.
            f->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kColumns, kRows, GL_BGRA, GL_UNSIGNED_BYTE, m_image.data());
        }
        // Read under the same lock as the upload, so the offset fits the pixels just sent.
        next = m_nNextColumn;
        // The column before the next one around the ring: next 0 gives 2047. It is -1 until a
        // trace has been written.
        newest = m_bWritten ? (m_nNextColumn + kColumns - 1) % kColumns : -1;
    }
    static const float screen[] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
    f->glUseProgram(m_nImageProgram);
    f->glUniform1i(f->glGetUniformLocation(m_nImageProgram, "img"), 0);
    // With next column 5 the left edge shows column 5, the oldest, and the right edge column 4,
    // the newest.
    f->glUniform1f(f->glGetUniformLocation(m_nImageProgram, "offset"), float(next) / float(kColumns));
    f->glUniform1f(f->glGetUniformLocation(m_nImageProgram, "gradient"), gradient ? 1.f : 0.f);
    f->glEnableVertexAttribArray(0);
    f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, screen);
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The quad over the picture, a strip of two triangles.
    f->glUseProgram(m_nQuadProgram);
    f->glBindBuffer(GL_ARRAY_BUFFER, m_nQuad);
    f->glEnableVertexAttribArray(1);
    // With m_nQuad bound the last argument is an offset into the buffer: the place starts at byte
    // 0, the colour at byte 8, after x and y.
    f->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    f->glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                             reinterpret_cast<const void *>(2 * sizeof(float)));
    f->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    f->glDisableVertexAttribArray(1);
    f->glDisableVertexAttribArray(0);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    f->glUseProgram(0);
    {
        // Serves a waiting GrabFrame before the swap, because the back buffer is undefined
        // afterwards. m_pGrab is valid while this lock is held with the request still set.
        std::lock_guard<std::mutex> lk(m_csGrab);
        if (m_bGrabWanted && m_pGrab) {
            QImage img(w, h, QImage::Format_RGBA8888);
            f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
            // Rows of four-byte pixels need no padding, so GL's layout equals that of the QImage.
            // GL delivers the bottom row first, hence the mirroring.
            f->glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
            *m_pGrab = img.mirrored().convertToFormat(QImage::Format_RGB32);
            m_nGrabNewest = newest;
            m_bGrabWanted = false;
            m_bGrabDone = true;
            m_grabbed.notify_all();
        }
    }
    m_pContext->swapBuffers(m_pSurface);
    return true;
}

// Has to run in the thread the context lives in: at the end of RenderLoop, or from Shutdown when
// no thread was started. The GL names can be deleted with the context current; if that fails, they
// are given up along with the context.
void CDX9TestDlg::FreeGL() {
    if (!m_pContext)
        return;
    if (m_pContext->isValid() && m_pContext->makeCurrent(m_pSurface)) {
        QOpenGLFunctions *f = m_pContext->functions();
        if (m_nQuad)
            f->glDeleteBuffers(1, &m_nQuad);
        if (m_nTexture)
            f->glDeleteTextures(1, &m_nTexture);
        if (m_nImageProgram)
            f->glDeleteProgram(m_nImageProgram);
        if (m_nQuadProgram)
            f->glDeleteProgram(m_nQuadProgram);
        m_pContext->doneCurrent();
    }
    m_nQuad = m_nTexture = m_nImageProgram = m_nQuadProgram = 0;
    delete m_pContext;
    m_pContext = nullptr;
}

// Reached from closeEvent and again from the destructor; m_bShutDown makes the second call do
// nothing. The timer stops first so that no more traces come, and the ring is freed after the
// join, when the thread can no longer read it.
void CDX9TestDlg::Shutdown() {
    if (m_bShutDown)
        return;
    m_bShutDown = true;
    m_timer.stop();
    m_bRunning = false;
    if (m_renderThread.joinable())
        m_renderThread.join();
    else
        FreeGL(); // no thread took the context over
    {
        std::lock_guard<std::mutex> lk(m_csGrab);
        m_bGrabWanted = false;
        // Wakes a GrabFrame that still waits, so it sees m_bRunning false instead of using up its
        // timeout.
        m_grabbed.notify_all();
    }
    std::lock_guard<std::mutex> lk(m_csImage);
    // Swapping with an empty vector releases the memory, which clear() would keep. From then on
    // AddTraceImageToBuffer returns false.
    std::vector<uint32_t>().swap(m_image);
}

void CDX9TestDlg::closeEvent(QCloseEvent *e) {
    QDialog::closeEvent(e);
    // The render thread ends before the native window it draws into goes.
    if (e->isAccepted())
        Shutdown();
}

void CDX9TestDlg::reject() {
    // Escape closes the window as its close button does: it goes for good.
    QDialog::reject();
    // QDialog::reject just hides the dialog. Closing it is what brings closeEvent, with the end of
    // the render thread, and the deletion set up in Open.
    close();
}

void CDX9TestDlg::Layout() {
    const int w = width(), h = height();
    // At a height of 600 the surface gets 519 and the list 80, with one pixel left below it. The
    // lower bound of 1 keeps a tiny window from giving negative sizes.
    const int surface = std::max(h - kListHeight - 1, 1);
    m_pSurfaceBox->setGeometry(0, 0, w, surface);
    m_pList->setGeometry(1, surface, std::max(w - 2, 1), std::max(h - surface - 1, 1));
}

// Holds drawing back for 100 ms, and each further resize moves that time on, so frames resume once
// the window has settled. A minimised window is skipped, or its endless pause would be replaced by
// a short one.
void CDX9TestDlg::resizeEvent(QResizeEvent *e) {
    QDialog::resizeEvent(e);
    Layout();
    if (!isMinimized())
        m_dwPauseUntil = uint64_t(NowMs() + 100);
}

void CDX9TestDlg::moveEvent(QMoveEvent *e) {
    QDialog::moveEvent(e);
    if (!isMinimized())
        m_dwPauseUntil = uint64_t(NowMs() + 100);
}

void CDX9TestDlg::changeEvent(QEvent *e) {
    QDialog::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange)
        return;
    // Minimised: paused until it is shown again.
    if (isMinimized())
        m_dwPauseUntil = ~uint64_t(0);
    else
        m_dwPauseUntil = uint64_t(NowMs() + 100);
}

// One sine period spans 256 rows, and each column is shifted by one row, which makes slanted
// stripes. In column 0 the rows 64 and 320 are exactly 1, the value that turns g_nSwitch.
std::vector<float> CDX9TestDlg::MakeTestTrace(int column) {
    std::vector<float> tr(kRows);
    for (int i = 0; i < kRows; ++i)
        tr[size_t(i)] = float(std::sin(M_PI * double(i + column) / 128.0));
    return tr;
}

// Writes one trace as pixels into the next ring column and moves on. Samples past row 512 are
// dropped, and a shorter trace leaves the lower rows of the column as they were.
bool CDX9TestDlg::AddTraceImageToBuffer(const float *samples, int count) {
    if (!samples || count < 1)
        return false;
    std::lock_guard<std::mutex> lk(m_csImage);
    if (m_image.empty())
        return false;
    count = std::min(count, kRows);
    const int c = m_nNextColumn;
    for (int i = 0; i < count; ++i) {
        const float v = samples[i];
        // Maps 1 to black, 0 to 127 and -1 to 255; the clamp catches samples outside that range.
        const uint32_t g = uint32_t(std::clamp(int((1.f - v) * 127.9f), 0, 255));
        const uint32_t half = g / 2;
        m_image[size_t(i) * kColumns + size_t(c)] =
            g_nSwitch % 2 == 0 ? 0xFF000000u | g << 16 | g << 8 | g : 0xFF000000u | g << 16 | half << 8 | half;
        // Turned after the pixel is stored, so the peak itself still has the old tint and the
        // change begins one row below.
        if (v == 1.f)
            ++g_nSwitch;
    }
    m_nNextColumn = (c + 1) % kColumns;
    m_bWritten = true;
    return true;
}

int CDX9TestDlg::NewestColumn() const {
    std::lock_guard<std::mutex> lk(m_csImage);
    return m_bWritten ? (m_nNextColumn + kColumns - 1) % kColumns : -1;
}

void CDX9TestDlg::OnTimer() {
    // As many traces as 10 ms periods went by, each into the next column.
    const int64_t now = NowMs();
    const int64_t periods = (now - m_nLastTraceMs) / kTraceMs;
    // Advances by whole periods and not to now, so the remainder counts next time: after 35 ms
    // three traces are written and 5 ms stay due.
    m_nLastTraceMs += periods * kTraceMs;
    bool ok = true;
    for (int64_t k = 0; k < periods; ++k) {
        int column;
        {
            // The block ends before AddTraceImageToBuffer is called, which locks the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lk(m_csImage);
            column = m_nNextColumn;
        }
        const std::vector<float> tr = MakeTestTrace(column);
        // The call stands before ok, so the remaining traces are still tried after one fails. A
        // tick with several failures adds a single line.
        ok = AddTraceImageToBuffer(tr.data(), int(tr.size())) && ok;
    }
    if (!ok)
        AddLine(LoadQString(kErrAddTrace));
}

// Asks the render thread for a copy of its next frame. To be called in the window's thread, since
// it handles events while it waits; a stopped thread gives a null image at once.
QImage CDX9TestDlg::GrabFrame(int *newest, int timeoutMs) {
    QImage image;
    std::unique_lock<std::mutex> lk(m_csGrab);
    if (!m_bRunning.load())
        return image;
    m_pGrab = &image;
    m_bGrabWanted = true;
    m_bGrabDone = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The window's events go on meanwhile (exposure, the trace timer).
    while (!m_bGrabDone && m_bRunning.load() && std::chrono::steady_clock::now() < deadline) {
        // Waits in slices of at most 20 ms so that events are handled in between. Without them the
        // surface might never become exposed and no frame would come.
        m_grabbed.wait_for(lk, std::chrono::milliseconds(20));
        if (!m_bGrabDone) {
            // Released while events run: a close among them leads to Shutdown, which takes this
            // mutex, and joins a render thread that may want it too.
            lk.unlock();
            QCoreApplication::processEvents();
            lk.lock();
        }
    }
    m_bGrabWanted = false;
    // Cleared under the lock, because it points to a local image that is gone after the return.
    m_pGrab = nullptr;
    if (newest)
        *newest = m_nGrabNewest;
    return m_bGrabDone ? image : QImage();
}

} // namespace dlv
