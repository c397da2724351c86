/*
 * Shows radar trace columns as a scrolling picture, drawn by OpenGL in the window's paint call.
 * AddTraceColumn writes into the ring m_pImage under m_csImage and records which columns changed;
 * a frame timer asks for repaints, and paintGL sends the changed columns to a texture and draws it
 * turned so that the anchor column is at the right edge. Resize sets the geometry and the sample
 * reduction, and Start allocates a default image if there is none. While m_csDevice is held, the
 * last uploaded picture stays.
 */
#include "CDX9TraceDisplay.h"
#include "RingShader.h"

#include <QCoreApplication>
#include <QOpenGLFramebufferObject>
#include <QOpenGLShaderProgram>
#include <QOpenGLWindow>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

namespace dlv {

namespace {

// The ring is drawn from the column after the anchor, so the anchor (the
// newest column) stands at the right edge; the marker line runs red at the
// top to black at the bottom.
const char *kFragment = R"(
uniform sampler2D img;
uniform float offset;
uniform float columns;
uniform float markerX;
varying vec2 uv;
void main() {
    if (markerX >= 0.0 && floor(uv.x * columns) == markerX) {
        gl_FragColor = vec4(1.0 - uv.y, 0.0, 0.0, 1.0);
        return;
    }
    vec4 c = texture2D(img, vec2(uv.x + offset, uv.y));
    gl_FragColor = vec4(c.rgb, 1.0);
}
)";

} // namespace

// The native window the display draws into; it hands its drawing to the display.
class FastDisplaySurface : public QOpenGLWindow {
public:
    explicit FastDisplaySurface(CDX9TraceDisplay *owner) : m_owner(owner) {
        // Frames are presented at once, never held for the retrace.
        QSurfaceFormat f = format();
        f.setSwapInterval(0);
        setFormat(f);
        // Input goes to the widgets behind the native window instead of being swallowed by it.
        setFlag(Qt::WindowTransparentForInput);
    }

protected:
    void initializeGL() override { m_owner->initializeGL(); }
    void paintGL() override { m_owner->paintGL(); }

private:
    CDX9TraceDisplay *m_owner;
};

int64_t CDX9TraceDisplay::MonotonicMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

CDX9TraceDisplay::CDX9TraceDisplay(QWidget *parent) : QWidget(parent) {
    m_frameTimer.setInterval(kFrameMs);
    connect(&m_frameTimer, &QTimer::timeout, this, &CDX9TraceDisplay::OnFrame);
    m_pSurface = new FastDisplaySurface(this);
    QWidget *container = QWidget::createWindowContainer(m_pSurface, this);
    container->setFocusPolicy(Qt::NoFocus);
    container->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
}

CDX9TraceDisplay::~CDX9TraceDisplay() {
    Stop();
    // The texture and the program can be released with their context current. A display that was
    // never drawn has neither, and the block is skipped.
    if ((m_pProgram || m_nTexture) && m_pSurface->context()) {
        m_pSurface->makeCurrent();
        if (m_nTexture)
            glDeleteTextures(1, &m_nTexture);
        delete m_pProgram;
        m_pSurface->doneCurrent();
    }
}

QImage CDX9TraceDisplay::grabFramebuffer() {
    // The window's back buffer holds nothing certain after a swap: a frame of now is drawn off-screen.
    if (!m_pSurface->isValid()) {
        // A window not painted yet has no context. The request is sent, not posted, so the window
        // can set one up before the second check, which otherwise gives a null image.
        QEvent first(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(m_pSurface, &first);
    }
    if (!m_pSurface->isValid())
        return {};
    m_pSurface->makeCurrent();
    const qreal dpr = m_pSurface->devicePixelRatio();
    QOpenGLFramebufferObject fbo(int(m_pSurface->width() * dpr), int(m_pSurface->height() * dpr));
    fbo.bind();
    // This also uploads waiting columns and clears their marks; the texture keeps them, so the
    // next frame in the window is still complete.
    paintGL();
    QImage image = fbo.toImage();
    fbo.release();
    m_pSurface->doneCurrent();
    return image;
}

bool CDX9TraceDisplay::Start() {
    if (m_nImageRows.load() == 0 && !AllocImage(512, m_nWidth.load()))
        return false;
    m_frameTimer.start();
    return true;
}

void CDX9TraceDisplay::Stop() { m_frameTimer.stop(); }

// Sets the ring's size for traces of samples x blocks values and thins them when they exceed
// kMaxRows. A column count of 0 or less keeps the present width.
bool CDX9TraceDisplay::Resize(unsigned samples, int columns, int blocks) {
    if (samples < 2)
        return false;
    if (columns <= 0)
        columns = m_nWidth.load();
    const long total = long(samples) * std::max(blocks, 1);
    unsigned step = 1;
    long rows = total;
    if (total > kMaxRows) {
        // The total divided by 2048, rounded up. If 5000 values are over the limit, the step is 3
        // and there are 1667 rows, the last one reading value 4998.
        step = unsigned(((total - 1) >> 11) + 1);
        rows = (total + 1) / long(step);
    }
    m_nWidth = columns;
    {
        // AddTraceColumn reads the step under this lock, so it cannot change in the middle of a
        // column.
        std::lock_guard<std::mutex> lk(m_csImage);
        m_nSampleStep = step;
    }
    return AllocImage(int(rows), columns);
}

bool CDX9TraceDisplay::AllocImage(int rows, int columns) {
    if (rows <= 0 || columns <= 0)
        return false;
    // An unchanged size keeps the picture, the anchor and the marker as they are.
    if (rows == m_nImageRows.load() && columns == m_nImageColumns.load())
        return true;
    std::vector<uint32_t> image;
    try {
        image.assign(size_t(rows) * size_t(columns), kNewImageColour);
    } catch (const std::bad_alloc &) {
        return false;
    }
    // The new image is built before the lock is taken: a failed allocation leaves the old picture
    // intact, and the painter is not held up by the fill.
    std::lock_guard<std::mutex> lk(m_csImage);
    m_pImage.swap(image);
    m_nImageRows = rows;
    m_nImageColumns = columns;
    m_nCurrentColumn = 0;
    m_nMarkerColumn = -1;
    m_bMarkerPending = false;
    m_bAllDirty = true;
    return true;
}

// Records a changed column for the next upload; the caller holds m_csImage. The span runs forward
// from m_nDirtyFirst to m_nDirtyLast and may pass the end of the ring, so last can be smaller than
// first.
void CDX9TraceDisplay::MarkDirty(int column) {
    if (m_bAllDirty)
        return;
    if (m_nDirtyFirst < 0) {
        m_nDirtyFirst = m_nDirtyLast = column;
        return;
    }
    // Columns arrive in order around the ring: grow the span forward, else take all.
    const int cols = m_nImageColumns.load();
    const int span = (m_nDirtyLast - m_nDirtyFirst + cols) % cols;
    const int ahead = (column - m_nDirtyFirst + cols) % cols;
    if (ahead <= span)
        return;
    // With 100 columns and a span of 95 to 98, column 2 lies 7 ahead against a span of 3; the
    // growth of 4 is within 25, so the span becomes 95 to 2. Column 94 would be 99 ahead, and the
    // whole image is taken.
    if (ahead - span <= cols / 4)
        m_nDirtyLast = column;
    else
        m_bAllDirty = true;
}

// Writes one trace at its ring column. Forward travel moves the anchor and so scrolls the picture;
// backward travel leaves the anchor and puts a marker column beside the trace. Null pixels or a
// count below 1 give false, whereas a display without an image accepts the trace and drops it.
bool CDX9TraceDisplay::AddTraceColumn(const uint32_t *pixels, const uint32_t *marker, int count, int column,
                                      bool forward) {
    if (!pixels || count < 1)
        return false;
    std::lock_guard<std::mutex> lk(m_csImage);
    const int rows = m_nImageRows.load(), cols = m_nImageColumns.load();
    if (rows < 1 || cols < 1)
        return true;
    int c = column % cols;
    if (c < 0)
        c = cols - 1;
    if (forward) {
        // How far ahead of the anchor around the ring, behind it when negative.
        const int ahead = ((c - m_nCurrentColumn) % cols + cols + cols / 2) % cols - cols / 2;
        // With 100 columns and the anchor at 98, column 2 counts as 4 ahead and column 97 as -1.
        // After backward travel the anchor stays until the trace is more than one column ahead of
        // it, so going over known ground again does not scroll the picture.
        if (!m_bMarkerPending || ahead > 1) {
            m_nCurrentColumn = c;
            m_bMarkerPending = false;
        }
    } else {
        m_bMarkerPending = true;
    }
    const unsigned step = m_nSampleStep.load();
    const auto put = [&](const uint32_t *src, int col) {
        uint32_t *dst = m_pImage.data() + col;
        // Takes one value per step. A short trace leaves the rows below it unchanged.
        for (int r = 0, i = 0; r < rows && i < count; ++r, i += int(step))
            dst[size_t(r) * size_t(cols)] = src[i];
        MarkDirty(col);
    };
    if (m_nMarkerColumn >= 0 && m_nMarkerColumn != c) {
        // The pixels under the old marker were not kept, so the current trace is written there.
        // When the marker stands on column c itself, the write below covers it.
        put(pixels, m_nMarkerColumn);
        m_nMarkerColumn = -1;
    }
    put(pixels, c);
    if (m_bMarkerPending && marker) {
        // The marker goes one column further in the direction of travel, around the ring: backward
        // from column 0 it lands in the last column.
        int m = forward ? c + 1 : c - 1;
        if (m < 0)
            m = cols - 1;
        else if (m >= cols)
            m = 0;
        put(marker, m);
        m_nMarkerColumn = m;
    } else {
        m_nMarkerColumn = -1;
    }
    return true;
}

// Fills the image without changing its size and starts again at column 0; false when there is no
// image.
bool CDX9TraceDisplay::Clear(uint32_t colour) {
    std::lock_guard<std::mutex> lk(m_csImage);
    if (m_pImage.empty())
        return false;
    std::fill(m_pImage.begin(), m_pImage.end(), colour);
    m_bAllDirty = true;
    m_nCurrentColumn = 0;
    m_bMarkerPending = false;
    m_nMarkerColumn = -1;
    return true;
}

// Copies pixels, size and anchor under one lock, so they describe the same moment. Null pointers
// are skipped.
std::vector<uint32_t> CDX9TraceDisplay::ImageCopy(int *rows, int *columns, int *anchor) const {
    std::lock_guard<std::mutex> lk(m_csImage);
    if (rows)
        *rows = m_nImageRows.load();
    if (columns)
        *columns = m_nImageColumns.load();
    if (anchor)
        *anchor = m_nCurrentColumn;
    return m_pImage;
}

int CDX9TraceDisplay::MarkerColumn() const {
    std::lock_guard<std::mutex> lk(m_csImage);
    return m_nMarkerColumn;
}

void CDX9TraceDisplay::OnFrame() {
    if (!m_bRenderEnabled.load() || MonotonicMs() < m_dwPauseUntil.load())
        return;
    if (!m_csDevice.Held())
        m_pSurface->update();
}

void CDX9TraceDisplay::initializeGL() {
    initializeOpenGLFunctions();
    m_pProgram = new QOpenGLShaderProgram;
    m_pProgram->addShaderFromSourceCode(QOpenGLShader::Vertex, kRingVertexShader);
    m_pProgram->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragment);
    // Bound before the link, where it takes effect; paintGL feeds the corners through attribute 0.
    m_pProgram->bindAttributeLocation("pos", 0);
    if (!m_pProgram->link()) {
        // Without a program paintGL falls back to the plain colour.
        delete m_pProgram;
        m_pProgram = nullptr;
    }
    // A new context has a new, empty texture.
    m_nTexRows = m_nTexColumns = 0;
    glGenTextures(1, &m_nTexture);
    glBindTexture(GL_TEXTURE_2D, m_nTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void CDX9TraceDisplay::paintGL() {
    // A modal dialog of the owner holds the device: the last picture is shown again, nothing new.
    int rows = m_nTexRows, cols = m_nTexColumns, anchor = m_nDrawnAnchor;
    if (!m_csDevice.Held()) {
        // Only the columns written since the last frame go to the texture.
        std::lock_guard<std::mutex> lk(m_csImage);
        rows = m_nImageRows.load();
        cols = m_nImageColumns.load();
        anchor = m_nCurrentColumn;
        if (m_pProgram && rows > 0 && cols > 0) {
            glBindTexture(GL_TEXTURE_2D, m_nTexture);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            if (rows != m_nTexRows || cols != m_nTexColumns) {
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
                // A changed size needs new storage, so the whole image is sent and older dirty
                // marks no longer matter.
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, cols, rows, 0, GL_BGRA, GL_UNSIGNED_BYTE, m_pImage.data());
                m_nTexRows = rows;
                m_nTexColumns = cols;
            } else if (m_bAllDirty) {
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_BGRA, GL_UNSIGNED_BYTE, m_pImage.data());
            } else if (m_nDirtyFirst >= 0) {
                const auto strip = [&](int first, int last) {
                    // The row length is that of the full image, so skipping first pixels in each
                    // row picks out just the columns of the strip.
                    glPixelStorei(GL_UNPACK_SKIP_PIXELS, first);
                    glTexSubImage2D(GL_TEXTURE_2D, 0, first, 0, last - first + 1, rows, GL_BGRA, GL_UNSIGNED_BYTE,
                                    m_pImage.data());
                };
                glPixelStorei(GL_UNPACK_ROW_LENGTH, cols);
                if (m_nDirtyLast >= m_nDirtyFirst) {
                    strip(m_nDirtyFirst, m_nDirtyLast);
                } else {
                    // A span that passes the end of the ring goes in two pieces: 95 to 2 of 100
                    // columns becomes 95 to 99 and 0 to 2.
                    strip(m_nDirtyFirst, cols - 1);
                    strip(0, m_nDirtyLast);
                }
                // These settings belong to the context and would distort later uploads if they
                // stayed.
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
            }
            m_bAllDirty = false;
            m_nDirtyFirst = m_nDirtyLast = -1;
        }
        // Kept for frames drawn while the device is held, so the offset still fits the texture's
        // contents.
        m_nDrawnAnchor = anchor;
    }
    if (!m_pProgram || rows < 1 || cols < 1) {
        // No image: a plain colour, so a live display is told from a dead one.
        glClearColor(0.2f, 0.2f, 0.6f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const qreal dpr = m_pSurface->devicePixelRatio();
    glViewport(0, 0, int(m_pSurface->width() * dpr), int(m_pSurface->height() * dpr));
    static const float quad[] = {-1.f, -1.f, 1.f, -1.f, -1.f, 1.f, 1.f, 1.f};
    m_pProgram->bind();
    m_pProgram->setUniformValue("img", 0);
    // For anchor 99 of 100 columns this is 1.0, which the repeating texture takes as column 0 at
    // the left edge.
    m_pProgram->setUniformValue("offset", float(anchor + 1) / float(cols));
    m_pProgram->setUniformValue("columns", float(cols));
    // Counted in columns from the left edge of the screen, not in ring columns: with 200 columns,
    // 250.7 is drawn at 199. The value -1 turns the line off in the shader.
    const float mx = m_bMarkerLine.load() ? std::clamp(std::floor(m_fMarkerLineX.load()), 0.f, float(cols - 1)) : -1.f;
    m_pProgram->setUniformValue("markerX", mx);
    m_pProgram->enableAttributeArray(0);
    m_pProgram->setAttributeArray(0, GL_FLOAT, quad, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    m_pProgram->disableAttributeArray(0);
    m_pProgram->release();
}

} // namespace dlv
