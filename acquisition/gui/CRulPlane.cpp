/*
 * Keeps the path travelled with the tape as a locked list of x, y pairs and plots it in a modeless
 * panel. AddPoint feeds the path, and a version number tells the panel's timer that something
 * changed. Drawing works on a copy from Take, used alike for the screen and for the snapshot
 * handed to the engine. The path is shared and can outlive the panel, which switches recording on
 * when it opens and off when it is destroyed.
 */
#include "CRulPlane.h"

#include "CScanDlg.h"
#include "MessageSink.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "QtStringTable.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dlv {

namespace {

const char kSection[] = "SectView";
// In the order Refresh fills them: cable 1, cable 2, last x, last y.
constexpr int kEditIds[4] = {1453, 1454, 1455, 1456};
// Room above the plot for the controls.
constexpr int kPlotTop = 50;
const QColor kPathColour(0, 0, 255);
const QColor kEndColour(255, 0, 0);


} // namespace

// ---- the path ----

int CTapePath::AddPoint(double x, double y, double cable1, double cable2, double base) {
    std::lock_guard<std::mutex> lk(m_lock);
    // Kept even while recording is off, so that Clear can start the new path at the latest
    // position.
    m_dX = x;
    m_dY = y;
    m_dBase = base;
    if (!m_bActive)
        return m_nLast;
    // A cable reading can change while the position stands still; the new version makes the panel
    // show it.
    if (cable1 != m_dCable1 || cable2 != m_dCable2)
        ++m_nVersion;
    m_dCable1 = cable1;
    m_dCable2 = cable2;
    // Standing still adds no points: only a position differing from the last stored one goes on.
    // The size check covers an empty list.
    if (m_points.size() >= 2 && m_points[size_t(m_nLast)] == x && m_points[size_t(m_nLast) + 1] == y)
        return m_nLast;
    // Grows by a fixed 4096 values, that is 2048 points, at a time.
    if (m_points.size() + 2 > m_points.capacity())
        m_points.reserve(m_points.capacity() + 4096);
    m_points.push_back(x);
    m_points.push_back(y);
    // Index of the last point's x, with its y one further: three points make six values and give
    // 4.
    m_nLast = int(m_points.size()) - 2;
    ++m_nVersion;
    return m_nLast;
}

// On success the path holds one point, the latest position. When memory is refused it stays empty
// and the version does not move.
bool CTapePath::Clear() {
    std::lock_guard<std::mutex> lk(m_lock);
    m_points.clear();
    m_nLast = 0;
    try {
        m_points.reserve(4096);
    } catch (const std::bad_alloc &) {
        return false;
    }
    m_points.push_back(m_dX);
    m_points.push_back(m_dY);
    ++m_nVersion;
    return true;
}

// The length in mm that each axis spans. The version is not raised, so the caller has to repaint.
void CTapePath::SetScale(double mm) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_dChosen = mm;
}

void CTapePath::SetPlotSize(int width, int height) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_nWidth = width;
    m_nHeight = height;
}

void CTapePath::SetActive(bool on) {
    std::lock_guard<std::mutex> lk(m_lock);
    m_bActive = on;
}

// Copying under the lock lets the slow drawing run without holding up AddPoint.
CTapePath::Copy CTapePath::Take() const {
    std::lock_guard<std::mutex> lk(m_lock);
    Copy c;
    c.points = m_points;
    // The chosen scale comes first, then the base sent with the points, then 1000, so the plot
    // never divides by zero.
    c.scaleX = c.scaleY = m_dChosen > 0 ? m_dChosen : m_dBase;
    if (c.scaleX <= 0)
        c.scaleX = c.scaleY = 1000;
    c.cable1 = m_dCable1;
    c.cable2 = m_dCable2;
    c.width = m_nWidth;
    c.height = m_nHeight;
    return c;
}

// The origin is at left, bottom and y grows upwards. Nothing is clipped here, so negative
// coordinates run past the axes into the mirrored ticks.
void DrawTapePlot(QPainter &p, const CTapePath::Copy &c, int left, int bottom, const QColor &background) {
    const int w = c.width, h = c.height;
    p.fillRect(QRect(left, bottom - h, w, h), background);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(left, bottom, left + w, bottom);
    p.drawLine(left, bottom, left, bottom - h);
    for (int i = 1; i <= 10; ++i) {
        // Multiplying first spreads the rounding: for w = 625 the third tick is at 187, where 62 x
        // 3 would give 186.
        const int tx = left + w * i / 10, ty = bottom - h * i / 10;
        p.drawLine(tx, bottom - 8, tx, bottom + 8);
        p.drawLine(left - 8, ty, left + 8, ty);
        // Mirrored beyond the origin.
        p.drawLine(left - w * i / 10, bottom - 8, left - w * i / 10, bottom + 8);
        p.drawLine(left - 8, bottom + h * i / 10, left + 8, bottom + h * i / 10);
    }
    // The label is the length of one division, so a scale of 2500 gives 250; the table's format
    // has to take one double.
    p.drawText(left + 10, bottom - h / 10 + 4, QString::fromStdString(StrFormat(LoadString(51723).c_str(), c.scaleX / 10)));
    const auto at = [&](size_t i) {
        // At scale 2500 and a width of 600, x = 1250 lies 300 pixels right of the origin.
        return QPoint(left + int(c.points[i] / c.scaleX * w), bottom - int(c.points[i + 1] / c.scaleY * h));
    };
    if (c.points.size() < 2)
        return;
    p.setPen(QPen(kPathColour, 1));
    // A path of one point draws no line, only the end mark below.
    for (size_t i = 2; i + 1 < c.points.size(); i += 2)
        p.drawLine(at(i - 2), at(i));
    const QPoint end = at(c.points.size() - 2);
    p.fillRect(QRect(end.x() - 1, end.y() - 1, 3, 3), kEndColour);
}

// The plot gets a margin of 10 pixels on each side, and the black fill shows through as a frame 2
// pixels wide.
CImage TapeSnapshot(const CTapePath::Copy &c) {
    QImage img(c.width + 20, c.height + 20, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        // The painter's scope ends before the pixels are read, so that painting on the image is
        // finished by then.
        QPainter p(&img);
        p.fillRect(QRect(2, 2, c.width + 16, c.height + 16), Qt::white);
        DrawTapePlot(p, c, 10, c.height + 10, Qt::white);
    }
    CImage out;
    out.width = img.width();
    out.height = img.height();
    out.pixels.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(img.constScanLine(y));
        std::copy(row, row + out.width, out.pixels.begin() + ptrdiff_t(y) * out.width);
    }
    return out;
}

// ---- the panel ----

CRulPlane::CRulPlane(CScanDlg *owner, std::shared_ptr<CTapePath> path)
    : QDialog(owner), m_pOwner(owner), m_path(std::move(path)) {
    setWindowTitle(LoadQString(335));
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QApplication::windowIcon());
    auto *top = new QWidget(this);
    top->setFixedHeight(kPlotTop - 5);
    auto *row = new QHBoxLayout(top);
    row->setContentsMargins(5, 2, 5, 2);
    const auto button = [&](const char *text, int id) {
        auto *b = new QPushButton(QString::fromUtf8(text), top);
        b->setObjectName(QString::number(id));
        row->addWidget(b);
        return b;
    };
    const auto edit = [&](int i) {
        m_pEdits[i] = new QLineEdit(top);
        m_pEdits[i]->setObjectName(QString::number(kEditIds[i]));
        m_pEdits[i]->setReadOnly(true);
        m_pEdits[i]->setMaximumWidth(70);
        row->addWidget(m_pEdits[i]);
    };
    QPushButton *r1 = button("R1", 1457);
    edit(0);
    QPushButton *r2 = button("R2", 1458);
    edit(1);
    row->addWidget(new QLabel(LoadQString(66719), top));
    edit(2);
    row->addWidget(new QLabel(LoadQString(66720), top));
    edit(3);
    QPushButton *clear = new QPushButton(LoadQString(66718), top);
    clear->setObjectName("1275");
    row->addWidget(clear);
    m_pScale = new QComboBox(top);
    m_pScale->setObjectName("1344");
    for (const char *s : {"0.5 m", "1.0 m", "1.5 m", "2.0 m", "2.5 m", "3.0 m", "4.0 m", "5.0 m", "6.0 m", "8.0 m", "10.0 m"})
        m_pScale->addItem(QString::fromLatin1(s));
    row->addWidget(m_pScale);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(top);
    v->addStretch();
    resize(640, 520);

    const int h = GetProfileInt(kSection, "HeightGPSWindow", 0), w = GetProfileInt(kSection, "WidthGPSWindow", 0);
    // Clamped because the stored number may not fit the list.
    m_pScale->setCurrentIndex(std::clamp(GetProfileInt(kSection, "ScaleNumRuletWindow", 0), 0, m_pScale->count() - 1));
    // Without a usable stored size the default of 640 by 520 stays.
    if (w != 0 && h > 0)
        setGeometry(GetProfileInt(kSection, "LeftGPSWindow", 0), GetProfileInt(kSection, "TopGPSWindow", 0), w, h);
    // Called by hand because the combo box is connected only afterwards, so restoring its index
    // did not reach the path.
    OnScale();
    connect(m_pScale, &QComboBox::currentIndexChanged, this, &CRulPlane::OnScale);
    connect(r1, &QPushButton::clicked, this, [this] { if (m_pOwner) m_pOwner->Engine().TapeZeroCable(1); });
    connect(r2, &QPushButton::clicked, this, [this] { if (m_pOwner) m_pOwner->Engine().TapeZeroCable(2); });
    connect(clear, &QPushButton::clicked, this, &CRulPlane::OnClear);
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
        // Checked every 100 ms, so a burst of new points costs one refresh, and points put
        // straight into the shared path are shown too.
        if (const unsigned v = m_path->Version(); v != m_nShownVersion) {
            m_nShownVersion = v;
            Refresh();
        }
    });
    timer->start(100);
    // Starts a fresh path and switches recording on.
    OnClear();
}

CRulPlane::~CRulPlane() { m_path->SetActive(false); }

QLineEdit *CRulPlane::Edit(int id) const {
    for (int i = 0; i < 4; ++i)
        if (kEditIds[i] == id)
            return m_pEdits[i];
    return nullptr;
}

// A panel of 640 by 520 gives a plot of 630 by 465 at 5, 50.
QRect CRulPlane::PlotRect() const { return QRect(5, kPlotTop, width() - 10, height() - kPlotTop - 5); }

// The number before the space is read with a decimal point whatever the system's language, so each
// list entry must start that way.
void CRulPlane::OnScale() {
    // "2.5 m" stands for 2500 mm.
    m_path->SetScale(m_pScale->currentText().section(' ', 0, 0).toDouble() * 1000);
    update();
}

int CRulPlane::AddPoint(double x, double y, double cable1, double cable2, double base) {
    const int last = m_path->AddPoint(x, y, cable1, cable2, base);
    Refresh();
    return last;
}

void CRulPlane::Refresh() {
    const CTapePath::Copy c = m_path->Take();
    const auto show = [](QLineEdit *e, double v) {
        // The fraction is cut off, so 1234.9 shows as 1234; an unchanged text is not set again.
        const QString t = QString::number(int64_t(v));
        if (e->text() != t)
            e->setText(t);
    };
    show(m_pEdits[0], c.cable1);
    show(m_pEdits[1], c.cable2);
    if (c.points.size() >= 2) {
        show(m_pEdits[2], c.points[c.points.size() - 2]);
        show(m_pEdits[3], c.points.back());
    }
    update();
}

void CRulPlane::OnClear() {
    // Recording stays off while the path is emptied and the engine's tape coordinates are reset,
    // so positions arriving in between do not enter the new path. It resumes even after a failed
    // Clear.
    m_path->SetActive(false);
    if (!m_path->Clear())
        ShowMessage(LoadString(66721));
    // The window's tape coordinates start again here too.
    if (m_pOwner)
        m_pOwner->Engine().TapeClear();
    update();
    m_path->SetActive(true);
}

bool CRulPlane::SaveSnapshot() {
    // Drawn from the path and not grabbed from the screen, so windows lying over the panel do not
    // appear in it.
    const CImage img = TapeSnapshot(m_path->Take());
    update();
    return m_pOwner && m_pOwner->Engine().AttachVideoFrame(&img);
}

void CRulPlane::resizeEvent(QResizeEvent *e) {
    QDialog::resizeEvent(e);
    const QRect r = PlotRect();
    // The path carries the plot size, so a snapshot gets the same dimensions as the plot on
    // screen.
    m_path->SetPlotSize(r.width(), r.height());
    update();
}

void CRulPlane::paintEvent(QPaintEvent *) {
    const QRect r = PlotRect();
    QPainter p(this);
    // QRect::bottom() is one less than top plus height, hence the sum.
    DrawTapePlot(p, m_path->Take(), r.left(), r.top() + r.height(), palette().color(QPalette::Base));
}

void CRulPlane::mouseDoubleClickEvent(QMouseEvent *e) {
    SaveSnapshot();
    e->accept();
}

void CRulPlane::StorePlacement() {
    // A minimized window keeps the placement stored earlier; the scale is written either way.
    if (!isMinimized()) {
        const QRect g = geometry();
        WriteProfileInt(kSection, "HeightGPSWindow", g.height());
        WriteProfileInt(kSection, "WidthGPSWindow", g.width());
        WriteProfileInt(kSection, "LeftGPSWindow", g.left());
        WriteProfileInt(kSection, "TopGPSWindow", g.top());
    }
    WriteProfileInt(kSection, "ScaleNumRuletWindow", m_pScale->currentIndex());
}

// Placement is stored before the dialog closes, since closing also deletes it.
void CRulPlane::reject() {
    StorePlacement();
    QDialog::reject();
}

} // namespace dlv
