/*
 * Keeps two tracks of markers over a profile, one entry per trace and track, and draws them on the
 * view. An entry of kind 1, 3 or 4 is a point placed by the operator, kind 2 is a sample filled in
 * between points, and 0 is empty. AddPoint() stores a point in the current mode and track, then
 * refills the segments on both sides of it. Create() must run before SetProfile() and AddPoint(),
 * which use its radio buttons and timer; SetProfile() sizes the table.
 */
#include "NeuroMarkers.h"

#include "Delvora32View.h"
#include "F4Profile.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "QtStringTable.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace dlv {

bool NeuroMarkersAddPoint(CNeuroMarkers* w, int trace, int sample) { return w->AddPoint(trace, sample); }

CNeuroMarkers::CNeuroMarkers(CDelvora32View* view) : QDialog(view, Qt::Tool), m_pView(view) {}

CNeuroMarkers::~CNeuroMarkers() {
    // Cleared only if the view still points at this window, so a pointer to another one survives.
    if (m_pView && m_pView->m_pNeuroMarkers == this)
        m_pView->m_pNeuroMarkers = nullptr;
}

bool CNeuroMarkers::Create() {
    setObjectName(QStringLiteral("NeuroMarkers"));
    setWindowTitle(QStringLiteral("Neuro-markers"));
    setModal(false);
    auto* grid = new QGridLayout(this);
    auto radio = [&](const char* name, const QString& text, int row, int col) {
        auto* r = new QRadioButton(text, this);
        r->setObjectName(QLatin1String(name));
        grid->addWidget(r, row, col);
        return r;
    };
    auto* modes = new QButtonGroup(this);
    m_pLine = radio("neuro1295", LoadQString(71310), 0, 0);
    m_pMax = radio("neuro1296", LoadQString(71311), 1, 0);
    m_pEnd = radio("neuro1297", LoadQString(71312), 2, 0);
    // The ids are the kinds that AddPoint() stores. 2 is left out because it marks filled entries,
    // which are not placed by hand.
    modes->addButton(m_pLine, 1);
    modes->addButton(m_pMax, 3);
    modes->addButton(m_pEnd, 4);
    connect(modes, &QButtonGroup::idClicked, this, [this](int id) { m_nMode = id; });
    auto* tracks = new QButtonGroup(this);
    m_pTrack1 = radio("neuro1258", LoadQString(71313), 0, 1);
    m_pTrack2 = radio("neuro1259", LoadQString(71314), 1, 1);
    tracks->addButton(m_pTrack1, 0);
    tracks->addButton(m_pTrack2, 1);
    connect(tracks, &QButtonGroup::idClicked, this, [this](int id) { m_nTrack = id; });
    auto button = [&](const char* name, const QString& text, int row, int col, auto fn) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // Keeps the Enter key from pressing one of these buttons, as a QDialog would do with
        // auto-default ones.
        b->setAutoDefault(false);
        grid->addWidget(b, row, col);
        connect(b, &QPushButton::clicked, this, fn);
        return b;
    };
    button("neuro1557", LoadQString(71315), 0, 2, [this] {
        m_bShown = true;
        m_pView->update();
    });
    button("neuro1328", LoadQString(71316), 1, 2, [this] { Save(); });
    button("neuro1275", LoadQString(71317), 2, 2, [this] { Clear(); });
    button("neuro1381", LoadQString(71079), 3, 2, [this] { RemoveLast(); });
    button("neuro1", LoadQString(71318), 3, 1, [this] { accept(); });
    // Single shot: RepaintLater() restarts it, so points added in quick succession end in one late
    // repaint. Its timeout also turns the markers on if they were hidden.
    m_pTimer = new QTimer(this);
    m_pTimer->setSingleShot(true);
    m_pTimer->setInterval(100);
    connect(m_pTimer, &QTimer::timeout, this, [this] {
        m_bShown = true;
        m_pView->update();
    });
    return true;
}

void CNeuroMarkers::accept() {
    // OK ends the window; the view learns it from the destructor.
    deleteLater();
    // deleteLater() only queues the deletion, so the object is still alive here and can take
    // itself off the screen.
    hide();
}

void CNeuroMarkers::SetProfile(CF4Profile* profile, const std::string& path) {
    m_strPath = path;
    m_pProfile = profile;
    if (!profile)
        return;
    m_nSamples = profile->m_header.nSamples;
    m_nTraces = profile->m_header.nTraces;
    // Two entries per trace, one for each track. Markers of the previous profile are discarded.
    m_pPoints.assign(size_t(std::max(m_nTraces, 0)) * 2, NeuroPoint{});
    // setChecked() does not emit idClicked, so mode and track are set by hand along with the
    // buttons.
    m_nMode = 1;
    m_pLine->setChecked(true);
    m_pTrack1->setChecked(true);
    m_nTrack = 0;
}

float CNeuroMarkers::Sample(int trace, int s) {
    if (!m_pProfile || s < 0 || s >= m_nSamples)
        return 0;
    return m_pProfile->GetSample(trace, s);
}

// Climbs from sample s to a nearby local maximum using a window L, M, U, and returns its index, or
// -1 if the climb reaches either end of the trace or the trace is flat. For samples 0 1 3 2 and s
// = 1 the window moves from 0,1,2 to 1,2,3, where 3 exceeds both neighbours, and 2 is returned.
int CNeuroMarkers::FindMaximum(int trace, int s) {
    const int n = m_nSamples;
    if (n < 3)
        return -1;
    int M = std::clamp(s, 1, n - 2);
    int L = std::max(M - 1, 0), U = std::min(M + 1, n - 1);
    // Every pass moves or widens the window; a trace of n samples needs at
    // most a few n passes.
    for (int guard = 0; guard < 4 * n + 16 && M > 0 && M < n - 1; ++guard) {
        const float vl = Sample(trace, L), vm = Sample(trace, M), vu = Sample(trace, U);
        if (vu > vm) {
            if (vl < vm) {
                L = M;
                M = U;
                U = U + 1;
            } else if (vl == vm) {
                L = std::max(U - 1, 0);
                M = U;
                U = U + 1;
            } else if (vl > vu || U + 1 == n) {
                // In a valley the higher side wins, here the earlier samples; the upward move is
                // also taken when U is the last sample.
                const int oldL = L;
                M = L;
                L = L - 1;
                U = oldL + 1;
            } else {
                L = U - 1;
                M = U;
                U = U + 1;
            }
        } else if (vu < vm) {
            if (vl == vm) {
                L = L - 1;
                if (L < 0)
                    return M;
            } else if (vl > vm) {
                U = M;
                M = L;
                L = L - 1;
            } else {
                // A wide window means a flat top was crossed, so its middle is taken: 0 5 5 5 0
                // from s = 1 ends with L = 0, U = 4 and returns 2.
                return U - L >= 4 ? (L + U) / 2 : M;
            }
        } else if (vl < vm) {
            // Only M and U advance; L stays before the flat stretch so that the window records its
            // width.
            M = U;
            U = U + 1;
        } else if (vl > vm) {
            const int oldL = L;
            M = L;
            L = L - 1;
            U = std::min(oldL + 1, n - 1);
        } else {
            if (L <= 0 && U >= n - 1)
                return -1;
            U = std::min(U + 1, n - 1);
            L = std::max(L - 1, 0);
        }
        // The branches may step one past either end, so the window is pulled back before the next
        // read.
        L = std::max(L, 0);
        U = std::min(U, n - 1);
    }
    return -1;
}

// Fills traces strictly between from and to, starting at the point start
// (at trace startTrace), by the kind of that point.
void CNeuroMarkers::Fill(int from, int to, const NeuroPoint& start, int startTrace) {
    const int k = m_nTrack;
    if (start.kind == 1) {
        // A straight line to the sample at trace to: from trace 10, sample 100 to trace 14, sample
        // 120, trace 12 gets 100 + int(20 / 4 * 2) = 110.
        const int endSample = Entry(to, k).sample;
        for (int i = from + 1; i < to; ++i) {
            NeuroPoint& e = Entry(i, k);
            e.kind = 2;
            e.track = k;
            e.sample = start.sample +
                       int(float(endSample - start.sample) / float(to - startTrace) * float(i - startTrace));
        }
    } else if (start.kind == 3) {
        for (int i = from + 1; i < to; ++i) {
            NeuroPoint& e = Entry(i, k);
            e.kind = 2;
            e.track = k;
            // Each trace starts its search at the previous trace's result, so the loop must run in
            // ascending order to follow a ridge.
            e.sample = FindMaximum(i, Entry(i - 1, k).sample);
        }
    }
}

bool CNeuroMarkers::AddPoint(int t, int s) {
    if (t < 0 || t >= m_nTraces || s < 0 || s >= m_nSamples || m_pPoints.empty())
        return false;
    const int k = m_nTrack;
    NeuroPoint& e = Entry(t, k);
    e.kind = m_nMode;
    e.track = k;
    e.sample = m_nMode == 3 ? FindMaximum(t, s) : s;
    auto isPoint = [](int kind) { return kind == 1 || kind == 3 || kind == 4; };
    // Backward: the segment from the previous point to this one.
    for (int p = t - 1; p >= 0; --p) {
        const NeuroPoint& P = Entry(p, k);
        if (isPoint(P.kind)) {
            // If the previous point is of kind 4, Fill() does nothing and the gap stays as it is.
            Fill(p, t, P, p);
            break;
        }
    }
    // Forward: the segment from this point to the next one.
    int q = -1;
    for (int i = t + 1; i < m_nTraces; ++i)
        if (isPoint(Entry(i, k).kind)) {
            q = i;
            break;
        }
    // An end point cuts the track: the fill up to the next point is wiped. If that next point is
    // an end too, it has no segment left to close and goes as well.
    if (e.kind == 4) {
        const int stop = q < 0 ? m_nTraces : q;
        for (int i = t + 1; i < stop; ++i)
            Entry(i, k) = NeuroPoint{};
        if (q >= 0 && Entry(q, k).kind == 4)
            Entry(q, k) = NeuroPoint{};
    } else if (q >= 0) {
        Fill(t, q, e, t);
    }
    RepaintLater();
    return false;
}

void CNeuroMarkers::RepaintLater() {
    m_pView->update();
    m_pTimer->start();
}

// Removes the point on the highest trace of the current track, not the one placed most recently.
// With points at traces 10 and 20, the first loop clears everything down through 20 and the second
// clears 19 to 11, leaving 10 in place.
void CNeuroMarkers::RemoveLast() {
    const int k = m_nTrack;
    int i = m_nTraces - 1;
    for (; i >= 0; --i) {
        NeuroPoint& e = Entry(i, k);
        const int kind = e.kind;
        e = NeuroPoint{};
        if (kind == 1 || kind == 3 || kind == 4)
            break;
    }
    for (--i; i >= 0; --i) {
        NeuroPoint& e = Entry(i, k);
        if (e.kind == 1 || e.kind == 3 || e.kind == 4)
            break;
        e = NeuroPoint{};
    }
    RepaintLater();
}

void CNeuroMarkers::Clear() {
    std::fill(m_pPoints.begin(), m_pPoints.end(), NeuroPoint{});
    m_bShown = false;
    m_pView->update();
}

// "/data/p1.dat" becomes "/data/p1_pts.txt". A dot before the last slash belongs to a folder name
// and is not taken for an extension.
std::string CNeuroMarkers::PointsPath() const {
    const size_t dot = m_strPath.rfind('.');
    const size_t slash = m_strPath.rfind('/');
    // A name without "." drops the whole name.
    std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                           ? m_strPath.substr(0, dot)
                           : (slash == std::string::npos ? std::string() : m_strPath.substr(0, slash + 1));
    return base + "_pts.txt";
}

bool CNeuroMarkers::Save() {
    QByteArray text;
    // Every trace writes a line, even an empty one, so the line's position gives the trace. Track
    // 0, kind 1, sample 250 is written as "1 1 250 100".
    for (int t = 0; t < m_nTraces; ++t) {
        const NeuroPoint& a = Entry(t, 0);
        const NeuroPoint& b = Entry(t, 1);
        if (a.kind != 0)
            text += QByteArray::number(a.track + 1) + ' ' + QByteArray::number(a.kind) + ' ' +
                    QByteArray::number(a.sample) + " 100  ";
        if (b.kind != 0)
            text += QByteArray::number(b.track + 1) + ' ' + QByteArray::number(b.kind) + ' ' +
                    QByteArray::number(b.sample) + " 100";
        text += "\r\n";
    }
    if (!WriteFileAtomically(PointsPath(), std::string_view(text.constData(), size_t(text.size())))) {
        ShowMessage("Cannot write " + PointsPath() + ": " + std::strerror(errno), "", MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    return true;
}

void CNeuroMarkers::Draw(QPainter& p) {
    if (!m_bShown || m_pPoints.empty())
        return;
    const ViewMapping m = m_pView->ScreenMapping();
    p.save();
    for (int t = 0; t < m_nTraces; ++t)
        for (int k = 0; k < 2; ++k) {
            const NeuroPoint& e = Entry(t, k);
            if (e.kind == 0)
                continue;
            const QPointF c = m.ToDevice(m_pView->TraceToX(t), m_pView->SampleToY(t, e.sample));
            if (e.kind == 2) {
                // Filled samples are coloured by track, while the crosses below are coloured by
                // kind and look the same on both tracks.
                p.fillRect(QRectF(c.x() - 1, c.y() - 1, 3, 3), k == 0 ? QColor(0, 0, 255) : QColor(0, 255, 0));
                continue;
            }
            const QColor colour = e.kind == 1 ? QColor(255, 0, 0) : e.kind == 3 ? QColor(255, 255, 0) : QColor(0, 0, 0);
            p.setPen(QPen(colour, 2));
            p.drawLine(c + QPointF(-3, -3), c + QPointF(3, 3));
            p.drawLine(c + QPointF(-3, 3), c + QPointF(3, -3));
        }
    p.restore();
}

} // namespace dlv
