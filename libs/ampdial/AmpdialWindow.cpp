/*
 * Edits one gain curve held in AmpdialState as factors (gains), as decibels (dB) and as the trace
 * multiplied by them (shown). The linear and exponential modes compute gains and derive the rest
 * with Recompute; user points write dB and derive the rest with GainsFromDb. Mouse handlers turn
 * window pixels into curve values using the sizes PaintGraph stored at the last paint, then ask
 * for a repaint. The state must be filled before the window is built. Apply and Cancel both end in
 * Finish, which empties the state and schedules the window's deletion.
 */
#include "AmpdialWindow.h"

#include "AdGainFile.h"
#include "QtStringTable.h"
#include "StringTable.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace dlv {
namespace {

// The ids run on from kStrTitle, so kStrOpen is 62602. Inserting or reordering a name shifts the
// ids after it and must match the string resources.
enum : unsigned {
    kStrTitle = 62600, kStrOne, kStrOpen, kStrSave, kStrApply, kStrCancel, kStrDbUnit, kStrGainCaption,
    kStrMoveLegend, kStrSetLegend, kStrFilterAd, kStrFilterAll
};

// Squared pixels, compared without a root: a point is caught from a little over 14 pixels away.
constexpr int kHitDistance2 = 200;

// Passes painting on to the window, which holds the curve. The window is its parent and so
// outlives it.
class GraphWidget : public QWidget {
public:
    GraphWidget(AmpdialWindow* w) : QWidget(w), m_w(w) {
        // Mouse events fall through to the window, so its handlers work in client coordinates,
        // offset from the graph by kGraphX and kGraphY.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Qt does not clear the background first; PaintGraph has to fill the whole area itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setObjectName(QStringLiteral("ampdialGraph"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // Drawn off screen and copied in one piece.
        QPixmap pm(size());
        {
            // The inner block ends this painter before the pixmap is copied to the screen.
            QPainter p(&pm);
            m_w->PaintGraph(p);
        }
        QPainter(this).drawPixmap(0, 0, pm);
    }

private:
    AmpdialWindow* m_w;
};

// The button belongs to parent, which deletes it. A null icon gives a text-only button; name
// becomes the object name, by which the button can be found.
QPushButton* MakeButton(QWidget* parent, const QString& text, const char* icon, QRect at, bool checkable,
                        const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (icon) {
        b->setIcon(QIcon(QString::fromLatin1(icon)));
        b->setIconSize({32, 32});
    }
    b->setCheckable(checkable);
    b->setGeometry(at);
    return b;
}

} // namespace

// Borrows state, which must outlive the window and already hold count and the arrays:
// DefaultFixedPoints reads count here, and a paint reads the arrays. The child widgets are freed
// with the window.
AmpdialWindow::AmpdialWindow(AmpdialState* state) : m_s(state) {
    setWindowTitle(LoadQString(kStrTitle));
    setFixedSize(392, 653);
    m_graph = new GraphWidget(this);
    m_graph->setGeometry(kGraphX, kGraphY, 300, 475);

    // Button indices are not mode numbers: buttons 0, 1 and 2 stand for modes 0, 1 and 3.
    m_modeButtons[0] = MakeButton(this, {}, ":/ampdial/b102.png", {330, 14, 48, 44}, true, "linear");
    m_modeButtons[1] = MakeButton(this, {}, ":/ampdial/b103.png", {330, 64, 48, 44}, true, "exponential");
    m_modeButtons[2] = MakeButton(this, {}, ":/ampdial/b105.png", {330, 114, 48, 44}, true, "user");
    auto* one = MakeButton(this, LoadQString(kStrOne), nullptr, {330, 180, 48, 30}, false, "one");
    auto* open = MakeButton(this, LoadQString(kStrOpen), ":/ampdial/b109.png", {322, 240, 64, 44}, false, "open");
    auto* save = MakeButton(this, LoadQString(kStrSave), ":/ampdial/b110.png", {322, 292, 64, 44}, false, "save");
    auto* apply = MakeButton(this, LoadQString(kStrApply), nullptr, {200, 612, 85, 28}, false, "apply");
    auto* cancel = MakeButton(this, LoadQString(kStrCancel), nullptr, {295, 612, 85, 28}, false, "cancel");
    apply->setDefault(true);
    m_unit = new QLabel(LoadQString(kStrDbUnit), this);
    m_unit->setGeometry(318, 470, 30, 16);
    auto* caption = new QLabel(LoadQString(kStrGainCaption), this);
    caption->setAlignment(Qt::AlignCenter);
    caption->setGeometry(kGraphX, 492, 300, 16);
    const char* mice[2] = {":/ampdial/b106.png", ":/ampdial/b107.png"};
    const unsigned legends[2] = {kStrMoveLegend, kStrSetLegend};
    for (int k = 0; k < 2; ++k) {
        auto* pic = new QLabel(this);
        pic->setPixmap(QPixmap(QString::fromLatin1(mice[k])));
        pic->setGeometry(13, 518 + 42 * k, 32, 32);
        auto* legend = new QLabel(LoadQString(legends[k]), this);
        legend->setGeometry(52, 526 + 42 * k, 320, 16);
    }

    connect(m_modeButtons[0], &QPushButton::clicked, this, &AmpdialWindow::OnLinear);
    connect(m_modeButtons[1], &QPushButton::clicked, this, &AmpdialWindow::OnExponential);
    connect(m_modeButtons[2], &QPushButton::clicked, this, &AmpdialWindow::OnUser);
    connect(one, &QPushButton::clicked, this, &AmpdialWindow::OnReset);
    connect(open, &QPushButton::clicked, this, &AmpdialWindow::OnOpen);
    connect(save, &QPushButton::clicked, this, &AmpdialWindow::OnSave);
    connect(apply, &QPushButton::clicked, this, &AmpdialWindow::OnApply);
    connect(cancel, &QPushButton::clicked, this, &AmpdialWindow::OnCancel);

    SetModeButtons(2);
    m_timer = startTimer(30);
    DefaultFixedPoints();
    // Without tracking, move events arrive only while a button is held and points would not light
    // up under the pointer.
    setMouseTracking(true);

    // Answers an empty path when the user cancels, which OnOpen and OnSave take as nothing to do.
    askPath = [this](bool save) {
        const QString filter = LoadQString(kStrFilterAd) + QStringLiteral(" (*.ad);;") + LoadQString(kStrFilterAll) +
                               QStringLiteral(" (*.*)");
        return save ? QFileDialog::getSaveFileName(this, {}, {}, filter, nullptr, QFileDialog::DontUseNativeDialog)
                    : QFileDialog::getOpenFileName(this, {}, {}, filter, nullptr, QFileDialog::DontUseNativeDialog);
    };
}

// A checkable button flips itself when clicked, so a second click on the current mode would
// uncheck it; setting all three restores the right picture. setChecked does not emit clicked, so
// the mode handlers are not called again.
void AmpdialWindow::SetModeButtons(int checked) {
    for (int k = 0; k < 3; ++k)
        m_modeButtons[k]->setChecked(k == checked);
}

// The unit label belongs to the decibel scale of mode 3. update() only queues the paint, so
// several calls in a row cost little.
void AmpdialWindow::Repaint() {
    m_unit->setVisible(m_s->mode == 3);
    m_graph->update();
}

// Pixel places match a 300-pixel width: 59 * 300 / 100 + 13 = 190. The 59 is the default
// exponential curve at 5/6 of the trace: with q = e and t = 100 its factor there is about 59.6,
// cut to 59.
void AmpdialWindow::DefaultFixedPoints() {
    const int n = m_s->count;
    m_s->fixed[0] = {100, n - 1, 313, 469};
    m_s->fixed[1] = {59, n * 5 / 6, 190, 393};
}

// Call after changing gains directly. Factor 1 gives 0 dB and factor 10 gives 20 dB; factor 0
// gives minus infinity, which GainsFromDb turns back into 0.
void AmpdialWindow::Recompute() {
    for (int i = 0; i < m_s->count; ++i) {
        m_s->dB[size_t(i)] = 20.0f * std::log10(m_s->gains[size_t(i)]);
        m_s->shown[size_t(i)] = m_s->trace[size_t(i)] * m_s->gains[size_t(i)];
    }
}

// The reverse of Recompute, for edits made in dB. The limit matches the range AdGainFile::Read
// accepts: 20 dB gives 10, while 90 dB would give about 31623 and is cut to 30000.
void AmpdialWindow::GainsFromDb() {
    for (int i = 0; i < m_s->count; ++i) {
        m_s->gains[size_t(i)] = std::clamp(std::pow(10.0f, m_s->dB[size_t(i)] / 20.0f), 0.0f, 30000.0f);
        m_s->shown[size_t(i)] = m_s->trace[size_t(i)] * m_s->gains[size_t(i)];
    }
}

// Writes a straight line in dB over samples s0 to s1, both ends included, and leaves gains stale
// until GainsFromDb runs. From 0 dB at sample 0 to 20 dB at sample 100, sample 50 gets 10 dB. If
// s0 lies after s1 nothing is written.
void AmpdialWindow::RebuildDb(int s0, float v0, int s1, float v1, float floor) {
    s0 = std::clamp(s0, 0, m_s->count - 1);
    s1 = std::clamp(s1, 0, m_s->count - 1);
    for (int i = s0; i <= s1; ++i) {
        // With both ends on one sample the slope would be 0/0, so that sample takes v1.
        const float v = s1 == s0 ? v1 : v0 + (v1 - v0) * float(i - s0) / float(s1 - s0);
        m_s->dB[size_t(i)] = std::max(v, floor);
    }
}

void AmpdialWindow::OnLinear() {
    m_s->mode = 0;
    SetModeButtons(0);
    // With 1000 samples, sample 0 gets 1, sample 500 gets 51 and sample 999 gets 100.9.
    for (int i = 0; i < m_s->count; ++i)
        m_s->gains[size_t(i)] = float(i) * 100.0f / float(m_s->count) + 1.0f;
    Recompute();
    m_s->fixed[0] = {100, m_s->count - 1, 313, 469};
    m_s->user.clear();
    Repaint();
}

// Rises from exactly 1 at sample 0 towards t + 1 at the end of the trace; a larger q keeps it low
// for longer. Subtracting b pins the start and dividing by 1 - b pins the end. q must not be 1,
// where both parts of the fraction become 0; mouseMoveEvent handles that case separately.
void AmpdialWindow::ExponentialGains(float t) {
    const float q = m_s->q, b = std::pow(q, -3.0f);
    for (int i = 0; i < m_s->count; ++i)
        m_s->gains[size_t(i)] =
            (std::pow(q, 3.0f * (float(i) / float(m_s->count) - 1.0f)) - b) * t / (1.0f - b) + 1.0f;
    Recompute();
}

void AmpdialWindow::OnExponential() {
    m_s->mode = 1;
    SetModeButtons(1);
    // Undoes bending left by an earlier drag, since q is kept in the state; DefaultFixedPoints
    // relies on this value for its second point.
    m_s->q = 2.7182817f;
    ExponentialGains(100.0f);
    DefaultFixedPoints();
    m_s->user.clear();
    Repaint();
}

// Keeps gains and dB as they are, so the points added next start from the curve of the previous
// mode.
void AmpdialWindow::OnUser() {
    m_s->mode = 3;
    SetModeButtons(2);
    m_s->user.clear();
    Repaint();
}

void AmpdialWindow::OnReset() {
    std::fill(m_s->gains.begin(), m_s->gains.end(), 1.0f);
    Recompute();
    m_s->mode = 0;
    SetModeButtons(0);
    // A flat curve is treated as linear mode with its handle at the low end: amplitude 1 draws the
    // dot at 3 of 300 pixels, where factor 1 lies on the percent scale.
    m_s->fixed[0] = {1, m_s->count - 1, 13, 469};
    m_s->user.clear();
    Repaint();
}

// Ends the session for both Apply and Cancel. Deletion is deferred because this usually runs
// inside a click handler of one of the window's own buttons. A count of 0 makes later mouse and
// paint events skip the emptied arrays.
void AmpdialWindow::Finish() {
    killTimer(m_timer);
    m_s->gains.clear();
    m_s->trace.clear();
    m_s->shown.clear();
    m_s->dB.clear();
    m_s->user.clear();
    m_s->count = 0;
    hide();
    deleteLater();
}

void AmpdialWindow::OnApply() {
    if (m_s->count > 0) {
        // The copy and the maximum must come before Finish, which clears gains. gainsOut needs
        // room for count factors.
        if (m_s->gainsOut)
            std::copy(m_s->gains.begin(), m_s->gains.end(), m_s->gainsOut);
        float largest = 0;
        for (float g : m_s->gains)
            largest = std::max(largest, g);
        *m_s->maxOut = largest;
        // Count and callback are saved because Finish resets the count. The callback comes last,
        // with the results written and the window hidden; it may open a new window, which deletes
        // this one, so no member is touched after it.
        const int n = m_s->count;
        AmpdialAppliedCallback cb = m_s->applied;
        Finish();
        cb(n);
        return;
    }
    Finish();
}

// Closing by Esc or the title bar also arrives here, through reject(). Once Finish has run, count
// is 0 and the window hidden, so another call does nothing.
void AmpdialWindow::OnCancel() {
    if (m_s->count > 0 || isVisible())
        Finish();
}

bool AmpdialWindow::LoadFile(const QString& path) {
    AdGainFile f;
    if (!f.Read(path.toStdString()))
        return false;
    m_s->mode = 3;
    SetModeButtons(2);
    m_s->user.clear();
    // The file need not match the trace length. With 3 factors and 5 samples, samples 3 and 4
    // repeat the last factor; surplus factors are ignored. Read refuses an empty list, so size() -
    // 1 cannot wrap.
    for (int i = 0; i < m_s->count; ++i)
        m_s->gains[size_t(i)] = f.factors[std::min(size_t(i), f.factors.size() - 1)];
    Recompute();
    Repaint();
    return true;
}

bool AmpdialWindow::SaveFile(QString path) {
    // The comparison is case-sensitive: "a.ad" stays, "a" becomes "a.ad" and "a.AD" becomes
    // "a.AD.ad".
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || path.mid(dot) != QStringLiteral(".ad"))
        path += QStringLiteral(".ad");
    AdGainFile f;
    f.factors = m_s->gains;
    const bool ok = f.Write(path.toStdString());
    Repaint();
    return ok;
}

void AmpdialWindow::OnOpen() {
    const QString path = askPath(false);
    if (!path.isEmpty())
        LoadFile(path);
}

void AmpdialWindow::OnSave() {
    const QString path = askPath(true);
    if (!path.isEmpty())
        SaveFile(path);
}

// Returns the index of the nearest point of the current mode, or -1. The index refers to user in
// mode 3 and to fixed otherwise, where the second fixed point counts only in mode 1. On equal
// distance the lower index wins.
int AmpdialWindow::Hit(QPoint pos) const {
    int best = -1, bestD = kHitDistance2;
    auto consider = [&](int k, const AmpdialPoint& p) {
        const int dx = pos.x() - p.x, dy = pos.y() - p.y;
        if (dx * dx + dy * dy < bestD) {
            bestD = dx * dx + dy * dy;
            best = k;
        }
    };
    if (m_s->mode == 3) {
        for (size_t k = 0; k < m_s->user.size(); ++k)
            consider(int(k), m_s->user[k]);
    } else {
        consider(0, m_s->fixed[0]);
        if (m_s->mode == 1)
            consider(1, m_s->fixed[1]);
    }
    return best;
}

void AmpdialWindow::EndDrag() {
    m_s->dragged = -1;
    Repaint();
}

// Runs about every 30 ms and checks the real button state.
void AmpdialWindow::timerEvent(QTimerEvent* e) {
    // A release outside the window ends the drag too.
    if (e->timerId() == m_timer && m_s->dragged >= 0 && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
        EndDrag();
}

void AmpdialWindow::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    if (m_s->count <= 0)
        return;
    if (e->button() == Qt::LeftButton) {
        // A miss stores -1, and mouseMoveEvent then treats the movement as hovering.
        m_s->dragged = Hit(pos);
        return;
    }
    if (e->button() != Qt::RightButton || m_s->mode != 3)
        return;
    // Adding or removing a point shifts indices, so a drag in progress is dropped.
    m_s->dragged = -1;
    auto& pts = m_s->user;
    const int n = m_s->count;
    if (m_s->hovered >= 0 && m_s->hovered < int(pts.size())) {
        // Removing a point joins its neighbours with a straight line in dB. Without a left
        // neighbour the line starts at 0 dB on sample 0; without a right one it ends at the last
        // sample's present level. Both ends are read before the erase moves the indices.
        const size_t h = size_t(m_s->hovered);
        const int s0 = h > 0 ? pts[h - 1].sample : 0;
        const float v0 = h > 0 ? float(pts[h - 1].amplitude) : 0.0f;
        const int s1 = h + 1 < pts.size() ? pts[h + 1].sample : n - 1;
        const float v1 = h + 1 < pts.size() ? float(pts[h + 1].amplitude) : m_s->dB[size_t(n - 1)];
        pts.erase(pts.begin() + long(h));
        m_s->hovered = -1;
        RebuildDb(s0, v0, s1, v1);
        GainsFromDb();
    } else if (pos.x() >= 14 && pos.x() <= 310 && pos.y() >= 15 && pos.y() <= 468) {
        // No new point is placed within reach of an existing one, as the two would be hard to pick
        // apart.
        if (Hit(pos) >= 0)
            return;
        AmpdialPoint p;
        // The lowest allowed click, y = 468 with k = 455, gives exactly n, hence the limit to n -
        // 1.
        p.sample = std::min((pos.y() - 13) * n / m_s->k, n - 1);
        // The level is taken from the curve rather than from the click's x, so adding a point does
        // not change the gains. At 45 dB and width 300, x is 45 * 300 / 90 + 13 = 163.
        p.amplitude = int(m_s->dB[size_t(p.sample)]);
        p.x = p.amplitude * m_s->wg / 90 + 13;
        p.y = pos.y();
        pts.push_back(p);
        // The neighbour lookups here and in mouseMoveEvent depend on the list running down the
        // trace in order of y.
        std::stable_sort(pts.begin(), pts.end(), [](const AmpdialPoint& a, const AmpdialPoint& b) { return a.y < b.y; });
    }
    Repaint();
}

void AmpdialWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && m_s->dragged >= 0)
        EndDrag();
}

void AmpdialWindow::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int n = m_s->count;
    if (n <= 0)
        return;
    // Without a drag, a repaint is requested only when the point under the pointer changes.
    if (m_s->dragged < 0) {
        const int h = Hit(pos);
        if (h != m_s->hovered) {
            m_s->hovered = h;
            Repaint();
        }
        return;
    }
    const int x = std::min(pos.x(), kMaxX);
    // With width 300, x = 163 gives (163 - 13) * 100 / 300 = 50 percent. Left of the graph the
    // amplitude stays at 0.
    const int amp = std::clamp((x - 13) * 100 / m_s->wg, 0, 100);
    if (m_s->mode == 0) {
        m_s->fixed[0].x = x;
        m_s->fixed[0].amplitude = amp;
        // Capped at 100, the right edge of the percent scale, whereas OnLinear lets the last
        // samples reach almost 101.
        for (int i = 0; i < n; ++i)
            m_s->gains[size_t(i)] = std::clamp(float(i) * float(amp) / float(n) + 1.0f, 0.0f, 100.0f);
        Recompute();
    } else if (m_s->mode == 1) {
        AmpdialPoint& dp = m_s->fixed[m_s->dragged];
        dp.x = x;
        dp.amplitude = amp;
        // The second handle sits at 5/6 of the trace. P refers to its amplitude, so when that
        // handle is dragged P already holds the new value.
        const int s = n * 5 / 6;
        const float t = float(m_s->fixed[0].amplitude);
        int& P = m_s->fixed[1].amplitude;
        // The exponential curve sags below the straight line, so P may not exceed the line here.
        // With n = 600 and t = 100, lin is 83.3 and a handle pulled to 90 goes back to 83.
        const float lin = float(s) * t / float(n);
        if (lin < float(P)) {
            P = int(lin);
            m_s->fixed[1].x = P * m_s->wg / 100 + 13;
        }
        // P - 1 is the base of the q calculation below, so P stays at 2 or more.
        if (P < 2) {
            P = 2;
            m_s->fixed[1].x = m_s->wg / 50 + 13;
        }
        m_s->q = std::max(m_s->q, 1.0f);
        if (m_s->dragged == 1 && lin > float(P) && t > 0) {
            // Solves the formula of ExponentialGains for q at sample s. b still comes from the
            // previous q, so each mouse move makes one step towards the solution. With P = 59, t =
            // 100 and q = e the new q is about 2.77. A result that is not finite keeps the old q.
            const float b = std::pow(m_s->q, -3.0f);
            const float q = std::pow((float(P) - 1.0f) * (1.0f - b) / t + b, 1.0f / (3.0f * (float(s) / float(n) - 1.0f)));
            m_s->q = std::isfinite(q) ? std::clamp(q, 1.0f, 10000.0f) : m_s->q;
        }
        // Q = 1 makes the curve 0/0: the straight line is its limit.
        if (m_s->q <= 1.0f) {
            for (int i = 0; i < n; ++i)
                m_s->gains[size_t(i)] = float(i) * t / float(n) + 1.0f;
            Recompute();
        } else {
            ExponentialGains(t);
        }
        // Moving the end handle keeps q, so the second handle is put back on the new curve: with q
        // = e and t = 50 it lands on 30.
        if (m_s->dragged == 0) {
            P = int(m_s->gains[size_t(s)]);
            m_s->fixed[1].x = P * m_s->wg / 100 + 13;
        }
    } else {
        auto& pts = m_s->user;
        const size_t old = size_t(m_s->dragged);
        // Choosing a mode or loading a file empties the list without resetting dragged, so the
        // index may be stale.
        if (old >= pts.size())
            return;
        // The neighbours before the move are noted now, as the sort below may give the point
        // different ones.
        const int oldS0 = old > 0 ? pts[old - 1].sample : 0;
        const float oldV0 = old > 0 ? float(pts[old - 1].amplitude) : 0.0f;
        const int oldS1 = old + 1 < pts.size() ? pts[old + 1].sample : n - 1;
        const float oldV1 = old + 1 < pts.size() ? float(pts[old + 1].amplitude) : m_s->dB[size_t(n - 1)];
        AmpdialPoint& p = pts[old];
        p.y = std::min(pos.y(), kMaxY);
        p.x = x;
        // At y = 469 with k = 455 this gives n, which the clamp brings to the last sample; x = 313
        // gives the full 90 dB.
        p.sample = std::clamp((p.y - 14) * n / m_s->k, 0, n - 1);
        p.amplitude = std::clamp((x - 13) * 90 / m_s->wg, 0, 90);
        const AmpdialPoint moved = p;
        std::stable_sort(pts.begin(), pts.end(), [](const AmpdialPoint& a, const AmpdialPoint& b) { return a.y < b.y; });
        // The sort may have moved the point, so it is found again by its values and dragged
        // follows it.
        size_t now = 0;
        for (size_t k = 0; k < pts.size(); ++k)
            if (pts[k].x == moved.x && pts[k].y == moved.y && pts[k].sample == moved.sample)
                now = k;
        m_s->dragged = int(now);
        // The point has passed a neighbour: the stretch it left is straightened first. With points
        // at samples 100, 200 and 300, dragging the middle one to 350 redraws 100 to 300 here,
        // then 300 to 350 and 350 to the end below.
        if (now != old)
            RebuildDb(oldS0, oldV0, oldS1, oldV1, 0.001f);
        const int s0 = now > 0 ? pts[now - 1].sample : 0;
        const float v0 = now > 0 ? float(pts[now - 1].amplitude) : 0.0f;
        const int s1 = now + 1 < pts.size() ? pts[now + 1].sample : n - 1;
        const float v1 = now + 1 < pts.size() ? float(pts[now + 1].amplitude) : m_s->dB[size_t(n - 1)];
        RebuildDb(s0, v0, moved.sample, float(moved.amplitude));
        RebuildDb(moved.sample, float(moved.amplitude), s1, v1);
        GainsFromDb();
    }
    Repaint();
}

// Also stores the graph's size in the state, which the mouse handlers use to convert pixels. The
// bottom 20 pixels are kept for the scale, so a height of 475 gives k = 455.
void AmpdialWindow::PaintGraph(QPainter& p) {
    const int wg = m_graph->width(), h = m_graph->height();
    m_s->wg = wg;
    m_s->height = h;
    m_s->k = h - 20;
    m_s->d = wg / 2;
    const int K = m_s->k, d = m_s->d, n = m_s->count;
    p.fillRect(0, 0, wg, h, QColor(220, 238, 255));
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.drawLine(d, 0, d, K);
    if (n > 0) {
        // Starting at 1 keeps a small trace from being magnified. With a peak of 4, the value -2
        // lands at (-0.5 + 1) * 150 = 75 pixels.
        float m = 1;
        for (float v : m_s->shown)
            m = std::max(m, std::fabs(v));
        QPolygonF trace, curve, gains;
        for (int i = 0; i < n; ++i) {
            const double y = double(i) * K / n;
            trace << QPointF((m_s->shown[size_t(i)] / m + 1) * d, y);
            // Mode 3 shows the curve twice, in dB over 0 to 90 and as plain factors over 0 to
            // 30000; the other modes use one scale of 0 to 100.
            if (m_s->mode == 3) {
                curve << QPointF(m_s->dB[size_t(i)] / 90.0 * wg, y);
                gains << QPointF(m_s->gains[size_t(i)] / 30000.0 * wg, y);
            } else {
                curve << QPointF(m_s->gains[size_t(i)] / 100.0 * wg, y);
            }
        }
        p.setPen(QPen(QColor(10, 100, 255), 3));
        p.drawPolyline(trace);
        p.setPen(QPen(QColor(255, 30, 0), 3));
        p.drawPolyline(curve);
        if (m_s->mode == 3) {
            p.setPen(QPen(QColor(128, 128, 128), 1));
            p.drawPolyline(gains);
        }
        // A larger dark disc under a smaller coloured one forms the rim. Being dragged takes
        // precedence over being hovered, and that over the kind of point.
        auto dot = [&](int k, QPointF at, bool fixed) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 92, 32));
            p.drawEllipse(at, 4.5, 4.5);
            p.setBrush(k == m_s->dragged   ? QColor(255, 255, 0)
                       : k == m_s->hovered ? QColor(160, 200, 92)
                       : fixed             ? QColor(0, 92, 200)
                                           : QColor(0, 200, 92));
            p.drawEllipse(at, 3.5, 3.5);
        };
        // Dots are placed from amplitude and sample, not from the stored x and y, which are client
        // coordinates for Hit.
        if (m_s->mode == 3) {
            for (size_t k = 0; k < m_s->user.size(); ++k)
                dot(int(k), QPointF(m_s->user[k].amplitude * wg / 90.0, m_s->user[k].sample * double(K) / n), false);
        } else {
            for (int k = 0; k < (m_s->mode == 1 ? 2 : 1); ++k)
                dot(k, QPointF(m_s->fixed[k].amplitude * wg / 100.0, m_s->fixed[k].sample * double(K) / n), true);
        }
        p.setBrush(Qt::NoBrush);
    }
    p.setPen(Qt::black);
    p.drawLine(0, K, wg, K);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    p.setFont(font);
    const bool db = m_s->mode == 3;
    const int ticks = db ? 10 : 11;
    // Slightly more than the number of steps, so the last tick stays inside: at width 300 the 90
    // dB tick falls at 298 instead of 300, just past the edge.
    const double spacing = wg / (db ? 9.05 : 10.05);
    for (int i = 0; i < ticks; ++i) {
        const int x = int(i * spacing);
        p.setPen(Qt::black);
        p.drawLine(x, K, x, K + 5);
        // The first label is moved right, since x - 7 would cut it off at the left edge.
        const QRect box = i == 0 ? QRect(QPoint(1, K + 5), QPoint(20, K + 19)) : QRect(x - 7, K + 5, 20, 15);
        p.fillRect(box, QColor(220, 238, 255));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, QString::asprintf("%d", i * 10));
    }
}

} // namespace dlv
