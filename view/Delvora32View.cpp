#include "Delvora32View.h"

#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "MessageSink.h"
#include "ProfileGain.h"
#include "StringTable.h"
#include "ViewStrings.h"

#include <QAction>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>

namespace dlv {

namespace {
constexpr unsigned kCmdScreenColorDepth = 32780;
}

CDelvora32View::CDelvora32View(CDelvora32Doc* doc, QWidget* parent)
    : QWidget(parent), CProfileViewCore(doc), m_pGain(std::make_unique<CProfileGainOwner>(this)) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

CDelvora32View::~CDelvora32View() { SaveSettings(); }

void CDelvora32View::OnInitialUpdate() {
    // 10 pt and 6 pt point fonts of the roman family.
    m_fontScale = QFont(QString::fromStdString(LoadString(kStrScaleFont)), 10);
    m_fontScale.setStyleHint(QFont::Serif);
    m_fontSmall = QFont(QString::fromStdString(LoadString(kStrSmallFont)), 6);
    m_fontSmall.setStyleHint(QFont::Serif);
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QSizeF mm = s->physicalSize();
        const QSize px = s->size();
        if (mm.width() > 0 && mm.height() > 0 && px.width() > 0 && px.height() > 0) {
            m_nScreenPixelsX = px.width();
            m_nScreenPixelsY = px.height();
            m_nScreenSizeX = int(mm.width() * 10);
            m_nScreenSizeY = int(mm.height() * 10);
        }
    }
    const QFontMetrics fm(m_fontScale);
    const ViewMapping m = ScreenMapping();
    m_nTextHeight = int(fm.height() / m.ky);
    m_nTextWidth5 = int(fm.horizontalAdvance(QStringLiteral("88888")) / m.kx);
    RefreshCounts();
    RefreshRanges();
    UpdateImageLayout();
    update();
}

void CDelvora32View::OnUpdate() {
    RefreshRanges();
    if (m_bScaleMode)
        UpdateImageLayout();
    else
        MakeImage();
    update();
}

ViewMapping CDelvora32View::ScreenMapping() const {
    ViewMapping m;
    m.kx = double(std::max(m_nScreenPixelsX, 1)) / std::max(m_nScreenSizeX, 1);
    m.ky = double(std::max(m_nScreenPixelsY, 1)) / std::max(m_nScreenSizeY, 1);
    m.scrollX = m_ptScroll.x();
    m.scrollY = m_ptScroll.y();
    return m;
}

QSize CDelvora32View::TotalSize() const {
    int cy = -m_rcImage.bottom + m_nTextHeight * 2;
    if (m_bLabelSheet || m_bRebarMode)
        cy = std::max(cy, -m_rcLabelSheet.bottom);
    return {m_rcImage.right + 6 * m_nTextHeight, cy};
}

QSize CDelvora32View::sizeHint() const {
    const QSize total = TotalSize();
    const ViewMapping m = ScreenMapping();
    return {int(total.width() * m.kx), int(total.height() * m.ky)};
}

bool CDelvora32View::ScrollByOffset(int dx, int dy) {
    const QSize total = TotalSize();
    m_ptScroll.rx() = std::clamp(m_ptScroll.x() + dx, 0, total.width());
    m_ptScroll.ry() = std::clamp(m_ptScroll.y() + dy, -total.height(), 0);
    update();
    return true;
}

bool CDelvora32View::PointToProfile(QPointF device, int* trace, int* position, int* sample, int* value) {
    const QPointF l = ScreenMapping().ToLogical(device.x(), device.y());
    return LogicalToProfile(l.x(), l.y(), trace, position, sample, value);
}

void CDelvora32View::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setFont(m_fontScale);
    DrawContents(p, ScreenMapping(), false);
    // Shapes of a drag in progress, redrawn with every move.
    if (m_bLeftDown) {
        if (m_nMouseMode == 1 || m_nMouseMode >= 5)
            InvertSelection(p);
        else if (m_nMouseMode == 3)
            DrawRubberLine(p);
        else if (m_nMouseMode == 4)
            DrawHodograph(p);
    } else if (m_bRightDown) {
        DrawRubberLine(p);
    }
}

void CDelvora32View::InvertSelection(QPainter& p) {
    p.save();
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.fillRect(QRectF(m_ptDownDev, m_ptMouseDev).normalized(), Qt::black);
    p.restore();
}

void CDelvora32View::DrawRubberLine(QPainter& p) {
    p.save();
    p.setCompositionMode(QPainter::RasterOp_NotDestination);
    p.setPen(QPen(Qt::black, 3));
    p.drawLine(m_bRightDown ? m_ptRightDev : m_ptDownDev, m_ptMouseDev);
    p.restore();
}

void CDelvora32View::OnLButtonDown(QPointF pt) {
    if (m_bLeftDown)
        return;
    int t, pos, s, v;
    if (!PointToProfile(pt, &t, &pos, &s, &v))
        return;
    m_ptDownDev = pt;
    m_ptSelStart = {t, s};
    m_dDownPos = pos;
    m_dDownValue = v;
    m_bLeftDown = true;
    if (m_nMouseMode == 4)
        PickFirstArrival(t);
}

void CDelvora32View::OnRButtonDown(QPointF pt) {
    int t, pos, s, v;
    if (PointToProfile(pt, &t, &pos, &s, &v)) {
        m_ptRightDev = pt;
        m_ptRightClick = {t, s};
        m_dDownPos = pos;
        m_dDownValue = v;
        m_bRightDown = true;
    } else {
        m_ptRightClick = {0, 0};
        m_bRightDown = false;
    }
}

void CDelvora32View::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(e->position());
    else if (e->button() == Qt::RightButton)
        OnRButtonDown(e->position());
}

void CDelvora32View::mouseMoveEvent(QMouseEvent* e) {
    int t, pos, s, v;
    if (!PointToProfile(e->position(), &t, &pos, &s, &v))
        return;
    m_ptMouseDev = e->position();
    m_ptSelEnd = m_ptSecond = {t, s};
    m_dCurPos = pos;
    m_dCurValue = v;
    if (m_bLeftDown && m_nMouseMode == 3)
        FormatSlopeResult(m_strStatus[0]);
    else if (m_bLeftDown && m_nMouseMode == 4)
        FormatSpeedReadout(m_strStatus[0]);
    else if (!m_bLeftDown)
        m_strStatus[0] = QString::asprintf(LoadString(kStrCursor).c_str(), t, pos * 0.01, s, v * 0.01);
    Q_EMIT statusTextChanged(0, m_strStatus[0]);
    if (m_bLeftDown || m_bRightDown)
        update();
}

void CDelvora32View::wheelEvent(QWheelEvent* e) {
    // One notch scrolls one line (20 mm).
    const int notches = e->angleDelta().y() / 120;
    if (e->modifiers() & Qt::ShiftModifier)
        ScrollByOffset(-notches * 200, 0);
    else
        ScrollByOffset(0, notches * 200);
}

void CDelvora32View::mouseReleaseEvent(QMouseEvent* e) {
    int t, pos, s, v;
    const bool mapped = PointToProfile(e->position(), &t, &pos, &s, &v);
    if (e->button() == Qt::LeftButton && m_bLeftDown) {
        if (mapped) {
            m_ptMouseDev = e->position();
            m_ptSelEnd = {t, s};
            m_dCurPos = pos;
            m_dCurValue = v;
            if (m_nMouseMode == 4) {
                // The permittivity left by the speed readout.
                if (m_nProfileKind)
                    Doc()->m_profile.CalcDepthScale();
                else
                    Doc()->m_oldProfile.BuildDepthTable();
                Doc()->UpdateAllViews();
            }
            if (m_nMouseMode != 1 && m_nMouseMode != 7 && m_nMouseMode != 5 && m_nMouseMode != 6) {
                m_nApexTrace = t;
                m_nApexSample = s;
            }
        }
        if (m_nMouseMode == 5)
            OnZoomInArea();
        else if (m_nMouseMode == 6)
            OnZoomOutArea();
        m_bLeftDown = false;
        update();
    } else if (e->button() == Qt::RightButton && m_bRightDown) {
        m_bRightDown = false;
        if (mapped && t == m_ptSecond.trace && s == m_ptSecond.sample) {
            m_dCurPos = pos;
            m_dCurValue = v;
            if (m_nMouseMode == 2 && FitHyperbola())
                Q_EMIT statusTextChanged(1, m_strStatus[1]);
        }
        update();
    }
}

void CDelvora32View::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    int t, pos, s, v;
    if (PointToProfile(e->position(), &t, &pos, &s, &v))
        m_ptSelEnd = {t, s};
    OnLButtonDblClk();
}

void CDelvora32View::OnLButtonDblClk() {
    ToggleMarkAtSelEnd();
    update();
}

bool CDelvora32View::OnCommand(unsigned id) {
    if (id == kCmdScreenColorDepth) {
        const int bpp = screen() ? screen()->depth() : 0;
        ShowMessage(QString::asprintf(LoadString(kStrColorDepth).c_str(), bpp).toStdString());
        return true;
    }
    if (id == kCmdGainCurve) {
        // Gain kind 0 is the gain dialog.
        if (m_nKrazType == 0)
            m_pGain->Toggle();
        return true;
    }
    if (!RunCommand(id))
        return false;
    if (id == viewcmd::kZoomInArea || id == viewcmd::kZoomOutArea)
        setCursor(m_nMouseMode == 5 || m_nMouseMode == 6 ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
    return true;
}

void CDelvora32View::UpdateAction(QAction* action) {
    CmdState st;
    if (!UpdateCommand(action->data().toUInt(), &st))
        return;
    action->setEnabled(st.enabled);
    action->setCheckable(true);
    action->setChecked(st.checked);
}

bool CDelvora32View::OnUpdateCmdUI(CCmdUI& ui) {
    if (ui.id == kCmdGainCurve) {
        ui.Enable(m_nTraces > 0);
        ui.SetCheck(m_pGain->IsOpen());
        return true;
    }
    CmdState st;
    if (!UpdateCommand(ui.id, &st))
        return false;
    ui.Enable(st.enabled);
    ui.SetCheck(st.checked);
    return true;
}

bool CDelvora32View::HasCommand(unsigned id) const {
    if (id == kCmdScreenColorDepth || id == kCmdGainCurve)
        return true;
    // Every command of the view has an update rule; asking it changes nothing else.
    CmdState st;
    return const_cast<CDelvora32View*>(this)->UpdateCommand(id, &st);
}

int CDelvora32View::Print(QPrinter& printer, const PrintLayout& layout) {
    printer.setFullPage(true);
    const double devPerMm = printer.resolution() / 25.4;
    const QSizeF paperMm = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
    const int header = m_bRebarMode ? 0 : layout.headerHeight;
    int pageH = int(devPerMm * (paperMm.height() - layout.marginTop - layout.marginBottom - header));
    int pageW = int(devPerMm * (paperMm.width() - layout.marginLeft - layout.marginRight));
    pageH = std::max(pageH, 1);
    pageW = std::max(pageW, 1);
    const QSize total = TotalSize();
    const int rows = int(total.height() * devPerMm / 10 / pageH) + 1;
    const int columns = int(total.width() * devPerMm / 10 / pageW) + 1;
    const int pages = rows * columns;
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    QFont font = m_fontScale;
    p.setFont(font);
    bool first = true;
    for (int page = std::max(m_nPrintFrom, 1); page <= pages && page <= m_nPrintTo; ++page) {
        if (!first)
            printer.newPage();
        first = false;
        const int row = (page - 1) / columns, col = (page - 1) % columns;
        ViewMapping m;
        m.kx = m.ky = devPerMm / 10;
        m.orgX = devPerMm * layout.marginLeft - col * pageW;
        m.orgY = devPerMm * (layout.marginTop + header) - row * pageH;
        p.save();
        // Header and legend stand outside the tile of the profile.
        DrawPrintHeader(p, m, m_rcImage, page, pages);
        DrawPaletteLegend(p, m, {m_rcImage.left, m_rcImage.top, m_rcImage.right + 200, m_rcImage.bottom});
        p.setClipRect(QRectF(devPerMm * layout.marginLeft, devPerMm * (layout.marginTop + header), pageW, pageH));
        DrawContents(p, m, true, layout.flipImage, layout.printTable);
        if (page > 1)
            DrawVerticalScale(p, m, int(m.ToLogical(devPerMm * layout.marginLeft, 0).x()));
        p.restore();
    }
    p.end();
    return pages;
}

} // namespace dlv
