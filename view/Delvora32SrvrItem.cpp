/*
 * Paints the document's older profile as a colour picture framed by a distance scale and a depth
 * scale. BuildPicture has to run first: it makes the image and sets the width, height and columns
 * per trace from which OnGetExtent and OnDraw work out their sizes. OnDraw then sets the plot
 * rectangle, length and greatest depth, and only after that calls the two scale methods, which
 * read them. At most 512 samples are drawn.
 */
#include "Delvora32SrvrItem.h"

#include "Delvora32Doc.h"
#include "DibRoutines.h"
#include "GPRProf.h"
#include "QtStringTable.h"
#include "StringTable.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace dlv {

namespace {

enum : unsigned { kStrFont = 51466, kStrCm = 51633, kStrM = 51634 };

} // namespace

void CDelvora32SrvrItem::RefreshCounts() {
    CGPRProf& g = m_pDoc->m_oldProfile;
    // While the float profile is live the older one holds no survey: the
    // drawing stays empty rather than show a stale or blank picture.
    if (m_pDoc->m_nLiveProfile != 0) {
        m_nTraces = m_nSamples = 0;
        return;
    }
    m_nTraces = g.GetTraceCount();
    m_nSamples = g.m_nTraces > 0 ? std::max<int>(g.GetSampleCount(), 0) : 0;
}

void CDelvora32SrvrItem::BuildPicture() {
    RefreshCounts();
    CGPRProf& g = m_pDoc->m_oldProfile;
    const int T = m_nTraces, S = std::min(m_nSamples, 512);
    // Few traces are widened: 50 traces get 4 columns each, making 200, while 101 or more get 1.
    m_nColumnsPerTrace = T > 0 ? std::max(1, 200 / T) : 1;
    m_nWidth = T;
    m_nHeight = S;
    if (const QScreen* s = QGuiApplication::primaryScreen())
        m_nScreenBits = s->depth();
    const bool bits16 = m_nScreenBits == 16;
    const int cols = m_nColumnsPerTrace * T;
    m_picture = QImage(std::max(cols, 1), std::max(S, 1), bits16 ? (g.m_bPalette555 ? QImage::Format_RGB555 : QImage::Format_RGB16)
                                                                  : QImage::Format_RGB32);
    m_picture.fill(Qt::white);
    if (T < 1 || S < 1)
        return;
    g.UpdateAmplitudeRange();
    // The levels are thousandths of the extremes: white 500 with minimum -2000 gives low -1000,
    // black 500 with maximum 2000 gives high 1000, and step is 2000 / 254 = 7. Amplitude 0 then
    // gets index 1000 / 7 + 1 = 143; the cap at 255 is needed because at 1000 the sum is 286.
    const int64_t low = int64_t(g.m_nWhite) * g.m_nMin / 1000, high = int64_t(g.m_nBlack) * g.m_nMax / 1000;
    const int64_t step = std::max<int64_t>(1, std::llabs(high - low) / 254);
    auto index = [&](double v) {
        if (v < double(low))
            return 0;
        if (v > double(high))
            return 255;
        return int(std::min<int64_t>(255, int64_t((v - double(low)) / double(step)) + 1));
    };
    std::vector<double> row(static_cast<size_t>(T));
    for (int s = 0; s < S; ++s) {
        for (int t = 0; t < T; ++t)
            row[size_t(t)] = double(g.m_gain[s]) * g.GetSample(t, s);
        for (int t = 0; t < T; ++t) {
            // Trace 0 has no left neighbour and blends with itself, so it comes out flat. From 10
            // to 30 over 4 columns the values are 15, 20, 25 and 30.
            const double prev = row[size_t(std::max(t - 1, 0))], cur = row[size_t(t)];
            for (int c = 0; c < m_nColumnsPerTrace; ++c) {
                // From the trace before to this one, reaching it at the last column.
                const int i = index(prev + (cur - prev) * (c + 1) / m_nColumnsPerTrace);
                const int x = t * m_nColumnsPerTrace + c;
                if (bits16)
                    reinterpret_cast<uint16_t*>(m_picture.scanLine(s))[x] = g.m_palette16[i];
                else
                    m_picture.setPixel(x, s, 0xFF000000u | g.m_palette[i]);
            }
        }
    }
    // Marks: a 21-pixel tick from the top on the trace's first column.
    for (int k = 0; k < (bits16 ? 30 : 1); ++k) {
        // Marks count traces from 1 and 0 is an empty slot, so mark 5 lands on index 4; one past
        // the last trace is skipped, as its column would lie outside the image.
        const int t = g.m_header.Marks[k] - 1;
        if (g.m_header.Marks[k] == 0 || t >= T)
            continue;
        const int x = t * m_nColumnsPerTrace;
        for (int y = 0; y < std::min(21, S); ++y) {
            if (bits16)
                reinterpret_cast<uint16_t*>(m_picture.scanLine(y))[x] = 0xF800;
            else
                m_picture.setPixel(x, y, qRgb(0, 255, 0));
        }
    }
}

QSize CDelvora32SrvrItem::OnGetExtent() {
    RefreshCounts();
    return {(m_nWidth - 1) * m_nColumnsPerTrace * 20, m_nHeight * 20};
}

CDelvora32SrvrItem::Ticks CDelvora32SrvrItem::DistanceTicks(int lengthCm, int traces) {
    Ticks t;
    if (lengthCm <= 0 || traces <= 0)
        return t;
    // e is the length covered by 50 traces, and the step is the next larger round value, up to
    // 20000: 2000 cm over 1000 traces gives 100, hence step 200 and ten labels from 0 to 1800.
    const int e = lengthCm * 50 / traces;
    t.step = e <= 99 ? 100 : e <= 199 ? 200 : e <= 499 ? 500 : e <= 999 ? 1000 : e <= 1999 ? 2000 : e <= 4999 ? 5000
             : e <= 9999 ? 10000 : 20000;
    const bool metres = t.step > 999;
    t.unit = LoadQString(metres ? kStrM : kStrCm);
    const int labelStep = metres ? t.step / 1000 : t.step;
    for (int k = 0; k < lengthCm / t.step; ++k)
        t.labels.push_back(k * labelStep);
    return t;
}

void CDelvora32SrvrItem::DrawDistanceScale(QPainter& p) {
    const int width = m_rcPlot.right() - m_rcPlot.left();
    if (m_nLengthCm <= 0 || width <= 0)
        return;
    const Ticks t = DistanceTicks(m_nLengthCm, m_nTraces);
    const int top = m_rcPlot.top(), bottom = m_rcPlot.bottom();
    p.drawText(QPointF(m_rcPlot.right(), p.fontMetrics().ascent()), t.unit);
    for (size_t k = 0; k < t.labels.size(); ++k) {
        const int x = m_rcPlot.left() + int(k) * (width * t.step / m_nLengthCm);
        const QString label = QString::number(t.labels[k]);
        p.drawText(QPointF(x, bottom + p.fontMetrics().ascent()), label);
        p.drawText(QPointF(x, p.fontMetrics().ascent()), label);
        p.drawLine(x, bottom, x, bottom + 30);
        p.drawLine(x, top, x, top - 30);
    }
    p.drawLine(m_rcPlot.left(), top, m_rcPlot.right(), top);
    p.drawLine(m_rcPlot.left(), bottom, m_rcPlot.right(), bottom);
}

void CDelvora32SrvrItem::DrawDepthScale(QPainter& p) {
    CGPRProf& g = m_pDoc->m_oldProfile;
    const int height = m_rcPlot.bottom() - m_rcPlot.top();
    const int S = std::min(m_nSamples, 512);
    if (m_nMaxDepth <= 0 || height <= 0 || S <= 0)
        return;
    // Finds the first sample of positive depth. Leaving when there is none also keeps S - i below
    // from being zero.
    int i = 0;
    while (i < S && g.m_depth[i] <= 0)
        ++i;
    if (i == S)
        return;
    const int zero = i - 1;
    // c is the depth spanned by 20 samples: 1000 cm over 500 samples gives 40, so ticks come every
    // 50 cm.
    const int c = m_nMaxDepth * 20 / (S - i);
    const int s = c <= 19 ? 20 : c <= 49 ? 50 : c <= 99 ? 100 : c <= 199 ? 200 : c <= 499 ? 500 : 1000;
    // Height of a sample in tenths of a unit, to keep a decimal in integer arithmetic: height 4864
    // for 512 samples gives 95, and sample 100 sits 950 below the top.
    const int v = std::max(1, height * 10 / S);
    const int top = m_rcPlot.top(), right = m_rcPlot.right(), asc = p.fontMetrics().ascent() / 2;
    if (zero > 0) {
        p.drawText(QPointF(right + 5, top + asc), QStringLiteral("0"));
        p.drawLine(right, top, right + 10, top);
    }
    int j = std::max(zero, 0);
    for (int k = 0; k <= m_nMaxDepth / s; ++k) {
        // j only moves forward from tick to tick, which relies on depths growing with the sample
        // number. The label is the found sample's depth cut to tens, so 53 is shown as 50.
        while (j < S - 1 && g.m_depth[j] < k * s)
            ++j;
        const int y = top + j * v / 10;
        p.drawText(QPointF(right + 10, y + asc), QString::number(g.m_depth[j] / 10 * 10));
        p.drawLine(right, y, right + 30, y);
    }
    p.drawText(QPointF(right, m_rcPlot.bottom() + p.fontMetrics().ascent()), LoadQString(kStrCm));
    const int left = m_rcPlot.left();
    for (int n = 0; n < S; n += 25) {
        const int y = top + n * v / 10;
        p.drawText(QPointF(0, y + asc), QString::number(n));
        p.drawLine(left - 30, y, left, y);
    }
}

bool CDelvora32SrvrItem::OnDraw(QPainter& p, const QRect& target) {
    p.save();
    QFont font(LoadQString(kStrFont));
    // 12 points on a device of few colours, 100 (in drawing units) else.
    font.setPixelSize(p.device() && p.device()->depth() < 8 ? 12 : 100);
    p.setFont(font);
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(QStringLiteral("8888")), h = fm.height();
    RefreshCounts();
    // Ten units per picture pixel; the floor of 1 keeps the window from having zero size when
    // there is no picture.
    m_nExtentX = std::max(1, (m_nWidth - 1) * m_nColumnsPerTrace * 10);
    m_nExtentY = std::max(1, m_nHeight * 10);
    p.setWindow(0, 0, m_nExtentX, m_nExtentY);
    p.setViewport(target);
    CGPRProf& g = m_pDoc->m_oldProfile;
    // Traces span one interval fewer than their number: Ddx 50 and 201 traces give 50 * 200 / 10 =
    // 1000 cm.
    m_nLengthCm = m_nTraces > 1 ? g.m_header.Ddx * (m_nTraces - 1) / 10 : 0;
    m_nMaxDepth = m_nSamples > 0 ? g.m_depth[std::min(m_nSamples, 512) - 1] : 0;
    m_rcPlot = QRect(QPoint(w + 30, h + 30), QPoint(m_nExtentX - w - 30, m_nExtentY - h - 30));
    if (!m_picture.isNull() && m_nWidth > 1) {
        const QByteArray dib = DibFromBitmap(m_picture.convertToFormat(QImage::Format_RGB32));
        PaintDib(p, m_rcPlot, dib, QRect(0, 0, (m_nWidth - 1) * m_nColumnsPerTrace, m_nHeight));
    }
    // One device pixel wide whatever the scaling, as a thin pen on paper.
    p.setPen(QPen(Qt::black, 0));
    DrawDistanceScale(p);
    DrawDepthScale(p);
    p.restore();
    return true;
}

} // namespace dlv
