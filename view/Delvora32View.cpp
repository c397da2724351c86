/*
 * Shows a profile in a scrolling, zooming widget, and turns mouse drags, keys and command ids into
 * work on it. A device point goes through ScreenMapping to logical units of 0.1 mm, with y running
 * negative downward, and from there to a trace and sample. A press stores the start of a drag,
 * moves update its end and the readout, and the release carries out the tool chosen by
 * m_nMouseMode. Commands are looked up in an ordered list of tables. After the drawing changes
 * size, UpdateScrollBars must run, because it also brings m_ptScroll back inside the drawing.
 * Printing uses the same DrawContents with a mapping made for each page.
 */
#include "Delvora32View.h"

#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "GPRProf.h"
#include "GeoradarEmuDlg.h"
#include "MessageSink.h"
#include "MetrologySight.h"
#include "ProfileGain.h"
#include "ShowPictureDlg.h"
#include "Settings.h"
#include "StringTable.h"
#include "ViewStrings.h"
#include "VisirkaDlg.h"
#include "WaveletsDlg.h"

#include <QAction>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QKeyEvent>
#include <QLabel>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace dlv {

bool NeuroMarkersAddPoint(CNeuroMarkers* w, int trace, int sample); // NeuroMarkers.cpp

CDelvora32View::CDelvora32View(CDelvora32Doc* doc, QWidget* parent)
    : QWidget(parent), CProfileViewCore(doc), m_pGain(std::make_unique<CProfileGainOwner>(this)) {
    // Without tracking, move events would arrive only while a button is held, and the cursor
    // readout would stand still between clicks.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_pHScroll = new QScrollBar(Qt::Horizontal, this);
    m_pVScroll = new QScrollBar(Qt::Vertical, this);
    for (QScrollBar* b : {m_pHScroll, m_pVScroll}) {
        b->setSingleStep(kLineStep);
        b->setPageStep(kPageStep);
        b->hide();
    }
    connect(m_pHScroll, &QScrollBar::valueChanged, this, [this](int v) {
        m_ptScroll.rx() = v;
        update();
    });
    // The bar counts up from 0 while logical y falls from 0, so a bar value of 300 is stored as y
    // = -300. UpdateScrollBars applies the opposite sign when it writes the bar.
    connect(m_pVScroll, &QScrollBar::valueChanged, this, [this](int v) {
        m_ptScroll.ry() = -v;
        update();
    });
}

// The windows are deleted in the destructor body, while the view's members still exist. The
// QPointer members become null when their window goes earlier, and deleting null does nothing;
// m_pRuletka is a plain pointer, so whoever deletes it before this must null it, as the right
// button release does.
CDelvora32View::~CDelvora32View() {
    ForgetVoxelscopeProfile();
    // Tool windows of this view go before its settings are written.
    delete m_pRuletka;
    CloseColorWindows();
    if (m_pSight) {
        ForgetSightPanel();
        delete m_pSight.data();
    }
    delete m_pWavelets.data();
    delete m_pPictureDlg.data();
    CloseOutsideWindows();
    SaveSettings();
}

void CDelvora32View::MeasureScreen() {
    if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        const QSizeF mm = s->physicalSize();
        const QSize px = s->size();
        // A screen that reports no physical size leaves the previous measurements in place.
        if (mm.width() > 0 && mm.height() > 0 && px.width() > 0 && px.height() > 0) {
            m_nScreenPixelsX = px.width();
            m_nScreenPixelsY = px.height();
            // Sizes are kept in tenths of a millimetre: a screen 527 mm wide gives 5270, and with
            // 1920 pixels ScreenMapping then has about 0.364 pixels per logical unit.
            m_nScreenSizeX = int(mm.width() * 10);
            m_nScreenSizeY = int(mm.height() * 10);
        }
    }
}

// The order matters: text sizes need the fonts and the measured screen, the fitted width needs the
// text sizes, and InitialUpdate must come after the width is settled.
void CDelvora32View::OnInitialUpdate() {
    // 10 pt and 6 pt point fonts of the roman family.
    m_fontScale = QFont(QString::fromStdString(LoadString(kStrScaleFont)), 10);
    m_fontScale.setStyleHint(QFont::Serif);
    m_fontSmall = QFont(QString::fromStdString(LoadString(kStrSmallFont)), 6);
    m_fontSmall.setStyleHint(QFont::Serif);
    MeasureScreen();
    const QFontMetrics fm(m_fontScale);
    const ViewMapping m = ScreenMapping();
    // Font metrics are in pixels; dividing by pixels per logical unit gives logical sizes. A
    // height of 16 pixels at ky = 0.4 becomes 40 units, or 4 mm.
    m_nTextHeight = int(fm.height() / m.ky);
    m_nTextWidth5 = int(fm.horizontalAdvance(QStringLiteral("88888")) / m.kx);
    m_nLabelRowHeight = m_nTextHeight;
    m_nLabelTableWidth = int(fm.horizontalAdvance(QString::fromStdString(LoadString(kStrLabelHeading)).replace(
                                 QLatin1Char('\t'), QStringLiteral("        "))) / m.kx);
    // A picture narrower than the window leaves half of it empty: in the free
    // mode the first picture takes the client's width; a wider stored width
    // stays and scrolls.
    if (!m_bScaleMode && !m_bLabelSheet && !m_bRebarMode && isVisible() && width() >= 100) {
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        // Room beside the image, summed in logical units and then turned into pixels, as the image
        // width is in pixels. With a five-digit text 100 units wide this is 2 * 110 + 20 = 240
        // units, or 96 pixels at kx = 0.4.
        const double margins = (2 * (m_nTextWidth5 + 10) + 20) * m.kx;
        const double tall = m_nImageHeight + 4 * m_nTextHeight * m.ky;
        // The bar's width is taken off only when image and text rows are taller than the window,
        // since a vertical bar will then appear.
        const int fit = int(width() - (tall > height() ? bar : 0) - margins);
        if (fit > m_nImageWidth)
            m_nImageWidth = fit;
    }
    InitialUpdate();
    m_ptScroll = {0, 0};
    UpdateScrollBars();
    update();
    ConnectDisplayBar();
}

void CDelvora32View::OnUpdate() {
    // Update may change the size of the drawing, so the scroll bars are set after it.
    Update();
    UpdateScrollBars();
    // The open sight panel follows the document (counts after an undo).
    if (m_pSight)
        m_pSight->LoadData();
    update();
}

bool CDelvora32View::SetImageSizeAndScroll(const int* size) {
    // The bars and the picture are refreshed even when SetImageSize returns false; the result is
    // only passed on to the caller.
    const bool ok = SetImageSize(size);
    UpdateScrollBars();
    update();
    return ok;
}

ViewMapping CDelvora32View::ScreenMapping() const {
    ViewMapping m;
    // The lower bound of 1 keeps the division defined when no screen size has been measured. The
    // mapping is made anew on each call, so it follows the current scroll position.
    m.kx = double(std::max(m_nScreenPixelsX, 1)) / std::max(m_nScreenSizeX, 1);
    m.ky = double(std::max(m_nScreenPixelsY, 1)) / std::max(m_nScreenSizeY, 1);
    m.scrollX = m_ptScroll.x();
    m.scrollY = m_ptScroll.y();
    return m;
}

QSize CDelvora32View::TotalSize() const { return {m_sizeTotal.cx, m_sizeTotal.cy}; }

QSize CDelvora32View::sizeHint() const {
    const QSize total = TotalSize();
    const ViewMapping m = ScreenMapping();
    return {int(total.width() * m.kx), int(total.height() * m.ky)};
}

QRect CDelvora32View::ClientRect() const {
    QRect r = rect();
    // isVisible is also false while the view itself is hidden, and then the full rectangle is
    // returned.
    if (m_pVScroll->isVisible())
        r.setRight(r.right() - m_pVScroll->width());
    if (m_pHScroll->isVisible())
        r.setBottom(r.bottom() - m_pHScroll->height());
    return r;
}

void CDelvora32View::UpdateScrollBars() {
    const ViewMapping m = ScreenMapping();
    const QSize total = TotalSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A bar is shown when the drawing overflows the client, which the other bar narrows.
    bool h = false, v = false;
    // Each bar takes room from the other direction, so one pass is not enough. With a window of
    // 800 x 600, a bar of 16 and a drawing of 790 x 650, the first pass finds only the vertical
    // bar; the second compares 790 with 784 and adds the horizontal one.
    for (int pass = 0; pass < 2; ++pass) {
        h = total.width() * m.kx > width() - (v ? bar : 0);
        v = total.height() * m.ky > height() - (h ? bar : 0);
    }
    const int cw = width() - (v ? bar : 0), ch = height() - (h ? bar : 0);
    // The client size is turned into logical units first, so the range is the part of the drawing
    // that does not fit. It is 0 when everything fits.
    const int maxX = std::max(0, int(total.width() - cw / m.kx));
    const int maxY = std::max(0, int(total.height() - ch / m.ky));
    m_ptScroll.rx() = std::clamp(m_ptScroll.x(), 0, maxX);
    m_ptScroll.ry() = std::clamp(m_ptScroll.y(), -maxY, 0);
    // Signals stay blocked to the end of the function. Otherwise setRange could clamp a bar's old
    // value, and the connected handler would write that value over the new m_ptScroll before
    // setValue is reached.
    const QSignalBlocker bh(m_pHScroll), bv(m_pVScroll);
    m_pHScroll->setGeometry(0, height() - bar, cw, bar);
    m_pVScroll->setGeometry(width() - bar, 0, bar, ch);
    m_pHScroll->setRange(0, maxX);
    m_pHScroll->setValue(m_ptScroll.x());
    m_pVScroll->setRange(0, maxY);
    m_pVScroll->setValue(-m_ptScroll.y());
    m_pHScroll->setVisible(h);
    m_pVScroll->setVisible(v);
}

void CDelvora32View::resizeEvent(QResizeEvent*) { UpdateScrollBars(); }

bool CDelvora32View::ScrollByOffset(int dx, int dy) {
    const QPoint before = m_ptScroll;
    m_ptScroll += QPoint(dx, dy);
    // UpdateScrollBars clamps the moved point. At an edge it comes back equal to the old one,
    // which is how the caller learns that nothing moved.
    UpdateScrollBars();
    if (m_ptScroll == before)
        return false;
    update();
    return true;
}

void CDelvora32View::keyPressEvent(QKeyEvent* e) {
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Escape:
        // Escape leaves mode 2 for mode 1; in other modes the key goes on to QWidget.
        if (m_nMouseMode != 2)
            break;
        m_nMouseMode = 1;
        update();
        return;
    // The page keys move along the profile, not down it.
    case Qt::Key_PageUp: ScrollByOffset(-kPageStep, 0); return;
    case Qt::Key_PageDown: ScrollByOffset(kPageStep, 0); return;
    // Home and End shift by the whole image width and rely on the clamp to stop at the edge.
    case Qt::Key_Home: ScrollByOffset(-(m_rcImage.right - m_rcImage.left), 0); return;
    case Qt::Key_End: ScrollByOffset(m_rcImage.right - m_rcImage.left, 0); return;
    case Qt::Key_Left:
        // Ctrl with an arrow is not used here; the base class ignores the event, so a parent
        // widget can still take it.
        if (ctrl)
            break;
        ScrollByOffset(-kLineStep, 0);
        return;
    case Qt::Key_Right:
        if (ctrl)
            break;
        ScrollByOffset(kLineStep, 0);
        return;
    // Logical y is negative downward, so a positive offset moves the view up.
    case Qt::Key_Up: ScrollByOffset(0, kLineStep); return;
    case Qt::Key_Down: ScrollByOffset(0, -kLineStep); return;
    default: break;
    }
    QWidget::keyPressEvent(e);
}

void CDelvora32View::OnZoomIn() { ZoomBy(true); }
void CDelvora32View::OnZoomOut() { ZoomBy(false); }

void CDelvora32View::ZoomBy(bool in) {
    // Override cursors form a stack, so this call needs its matching restore on every path, also
    // when Zoom returns false.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (Zoom(in)) {
        UpdateScrollBars();
        update();
    }
    QGuiApplication::restoreOverrideCursor();
}

bool CDelvora32View::PointToProfile(QPointF device, int* trace, int* position, int* sample, int* value) {
    // The result of LogicalToProfile is passed on; callers use the output values only after true,
    // because they leave them uninitialised beforehand.
    const QPointF l = ScreenMapping().ToLogical(device.x(), device.y());
    return LogicalToProfile(l.x(), l.y(), trace, position, sample, value);
}

void CDelvora32View::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(ClientRect());
    p.fillRect(rect(), palette().window());
    p.setFont(m_fontScale);
    DrawContents(p, ScreenMapping(), false);
    PaintOutsideOverlays(p);
    // Shapes of a drag in progress, redrawn with every move.
    if (m_bLeftDown) {
        // Modes 1 and from 5 up drag a rectangle, mode 3 a line and mode 4 a hodograph; mode 2
        // shows no shape during a left drag.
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
    // This mode inverts the pixels already there, so the black brush only gives the shape. Nothing
    // has to be erased on the next move, since paintEvent redraws the background and contents
    // first.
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
    // A press outside the profile starts no drag, so m_bLeftDown stays false and the matching
    // release has no effect.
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
        // The tape measure is made here but shown by mouseMoveEvent, once the drag has reached
        // another position.
        if (!m_pRuletka)
            m_pRuletka = new CRuletkaDlg(this);
        const QPoint corner = mapToGlobal(QPoint(0, 0));
        m_pRuletka->m_nAnchorX = corner.x() + m_ptSecond.trace;
        m_pRuletka->m_nAnchorY = corner.y() + m_ptSecond.sample;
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
    // Outside the profile the last mapped point, its readout and the drag shape stay as they were.
    if (!PointToProfile(e->position(), &t, &pos, &s, &v))
        return;
    m_ptMouseDev = e->position();
    // m_ptSecond is compared again when the right button is released.
    m_ptSelEnd = m_ptSecond = {t, s};
    m_dCurPos = pos;
    m_dCurValue = v;
    // A spectrum field keeps its readout while dragging; the tools measure time data only.
    const bool spectrum = m_nProfileKind == 1 ? Doc()->m_profile.GetDataMode() == 1 : Doc()->m_oldProfile.m_bSpectrum;
    if (!m_bLeftDown || spectrum)
        m_strStatus[0] = CursorText(t, pos, s, v);
    else if (m_nMouseMode == 3)
        FormatSlopeResult(m_strStatus[0]);
    else if (m_nMouseMode == 4)
        FormatSpeedReadout(m_strStatus[0]);
    else
        m_strStatus[0].clear(); // a rectangle being dragged has no readout
    Q_EMIT statusTextChanged(0, m_strStatus[0]);
    // The measure is not refreshed while the position equals the start, so a purely vertical drag
    // does not open it.
    if (m_pRuletka && m_bRightDown && m_dCurPos != m_dDownPos) {
        m_pRuletka->ShowMeasure(m_dDownPos, DepthOfSample(m_ptRightClick.sample), m_dCurPos, DepthOfSample(s));
        m_pRuletka->show();
    }
    if (m_bLeftDown || m_bRightDown)
        update();
}

void CDelvora32View::wheelEvent(QWheelEvent* e) {
    // One notch of a usual wheel is 120. With Ctrl an event zooms one step however large its
    // delta, and smaller deltas do nothing; without Ctrl, 120 moves the view 60 units to the left.
    const int delta = e->angleDelta().y();
    if (e->modifiers() & Qt::ControlModifier) {
        if (delta >= 120)
            OnCmdMsg(viewcmd::kZoomIn);
        else if (delta <= -120)
            OnCmdMsg(viewcmd::kZoomOut);
    } else {
        ScrollByOffset(-(delta / 2), 0);
    }
    e->accept();
}

void CDelvora32View::mouseReleaseEvent(QMouseEvent* e) {
    int t, pos, s, v;
    // Mapped before anything else, as the button may be released outside the profile; the drag
    // must still be ended then.
    const bool mapped = PointToProfile(e->position(), &t, &pos, &s, &v);
    if (e->button() == Qt::LeftButton && m_bLeftDown) {
        // This stands outside the mapped test: the readouts shown during the drag have already
        // changed the permittivity, so the depth table has to be rebuilt wherever the button is
        // released.
        if (m_nMouseMode == 3 || m_nMouseMode == 4) {
            // The permittivity left by the slope or speed readout.
            if (m_nProfileKind)
                Doc()->m_profile.CalcDepthScale();
            else
                Doc()->m_oldProfile.BuildDepthTable();
            Doc()->UpdateAllViews();
        }
        if (mapped) {
            m_ptMouseDev = e->position();
            m_ptSelEnd = {t, s};
            m_dCurPos = pos;
            m_dCurValue = v;
            bool appended = false;
            if (m_nMouseMode == 1) {
                FinishIntervalSelection(e->modifiers() & Qt::ShiftModifier);
            } else if (m_nMouseMode == 7) {
                appended = AppendIntervalMean();
            } else {
                // The pointer mark, also the apex of the next hyperbola.
                m_nApexTrace = t;
                m_nApexSample = s;
                // A rectangle drawn with a zoom tool moves the hyperbola apex but leaves the sight
                // where it was.
                if (m_nMouseMode != 5 && m_nMouseMode != 6)
                    m_nSightTrace = t, m_nSightSample = s;
            }
            // An appended mean trace is a new trace, not a point to look at.
            if (m_bSight && SightPanel() && !appended)
                SightPanel()->SetPosition(t, s);
            if (appended) {
                // The sight goes to the mean trace, so the user sees what was made.
                if (SightPanel())
                    SightPanel()->LoadData();
                else
                    OnSight();
                // The mean is appended at the end of the profile, so its index is the last trace.
                if (SightPanel())
                    SightPanel()->SetPosition(m_nTraces - 1, s);
            }
            if (m_pNeuroMarkers) {
                m_nSightTrace = t;
                m_nSightSample = s;
                NeuroMarkersAddPoint(m_pNeuroMarkers, t, s);
            }
            if (IMetrologySight* m = MetrologySight()) {
                m_nSightTrace = t;
                m_nSightSample = s;
                m->MeasureAtTrace(t, s);
            }
            if (m_pPictureDlg)
                ShowPicture(-1);
        }
        // The zoom tools zoom once, then hand back to the previous tool.
        if (m_nMouseMode == 5) {
            // The zoom reads m_ptDownDev and m_ptMouseDev, so it follows the block that stores the
            // release point. After a release outside the profile it uses the last point stored by
            // a move.
            ZoomToSelection();
            OnZoomInAreaTool();
        } else if (m_nMouseMode == 6) {
            ZoomOutOfSelection();
            OnZoomOutAreaTool();
        }
        // Cleared before the repaint, so that paintEvent no longer draws the drag shape.
        m_bLeftDown = false;
        update();
    } else if (e->button() == Qt::RightButton && m_bRightDown) {
        m_bRightDown = false;
        delete m_pRuletka;
        m_pRuletka = nullptr;
        // The release counts only at the trace and sample last reported by a move. In mode 2 it
        // then fits the hyperbola, and a successful fit sends pane 1 its new text.
        if (mapped && t == m_ptSecond.trace && s == m_ptSecond.sample) {
            m_dCurPos = pos;
            m_dCurValue = v;
            if (m_nMouseMode == 2 && FitHyperbola())
                PublishStatus();
        }
        update();
    }
}

QString CDelvora32View::CursorText(int t, int pos, int s, int v) {
    // Both kinds of profile are brought to one mode number, where 1 means spectrum. The formats
    // come from the string table, so their placeholders must match the argument types of each
    // branch: the spectrum value is an int, the other two values are doubles, and the radial
    // position is an int.
    const int mode = m_nProfileKind == 1 ? Doc()->m_profile.GetDataMode() : (Doc()->m_oldProfile.m_bSpectrum ? 1 : 0);
    QString text;
    if (mode == 1)
        text = QString::asprintf(LoadString(kStrCursorSpectrum).c_str(), t, pos * 0.01, s, v);
    else if (m_bRadial)
        text = QString::asprintf(LoadString(kStrCursorRadial).c_str(), t, pos, s, v * 0.01);
    else
        text = QString::asprintf(LoadString(kStrCursor).c_str(), t, pos * 0.01, s, v * 0.01);
    double lat = 0, lon = 0;
    // Coordinates are added for the live profile alone, and only when the trace has them.
    if (m_nProfileKind == 1 && Doc()->m_profile.GetTraceLatLon(t, &lat, &lon))
        text += QString::asprintf(LoadString(kStrCursorLatLon).c_str(), lat, lon);
    return text;
}

bool CDelvora32View::ZoomBySelection(bool in) {
    const QRect client = ClientRect();
    // Zooming out divides by the client size, so a very small window is refused.
    if (!in && (client.width() < 10 || client.height() < 10))
        return false;
    int dx = int(std::abs(m_ptDownDev.x() - m_ptMouseDev.x())), dy = int(std::abs(m_ptDownDev.y() - m_ptMouseDev.y()));
    // A movement under 2 pixels in either direction is taken as a click, not a rectangle.
    if (dx < 2 || dy < 2)
        return false;
    dx = std::max(dx, 10);
    dy = std::max(dy, 10);
    // Products of image and window sizes can pass 32 bits: 2000 * 2000000 is 4000000000. The
    // result is cut to the int range further down.
    const int64_t w = m_nImageWidth, h = m_nImageHeight, cw = client.width(), ch = client.height();
    int64_t nw, nh;
    if (in) {
        // At most 50 times larger in one step.
        if (ch / dy > 50)
            dy = std::max<int>(dy, int(h / 50));
        if (cw / dx > 50)
            dx = std::max<int>(dx, int(w / 50));
        // The image grows by window over rectangle: 1000 pixels wide, with 200 selected in a
        // window of 800, becomes 4000. An image smaller than the rectangle takes the rectangle's
        // size instead.
        nh = h < dy ? dy : ch * h / dy;
        nw = w < dx ? dx : w * cw / dx;
    } else {
        // An image that already fits the window shrinks to the rectangle itself: height 400 in a
        // window of 600 with 200 dragged gives 200, where the general formula would give 133.
        nh = dy < h && h < ch ? dy : dy * h / ch;
        nw = dx < w && w < cw ? dx : dx * w / cw;
    }
    m_bScaleMode = false;
    // SetImageSize takes the height first, then the width.
    const int size[2] = {int(std::min<int64_t>(nw, INT32_MAX)), int(std::min<int64_t>(nh, INT32_MAX))};
    if (!SetImageSizeAndScroll(size))
        return false;
    // The settings are written only after the new size was accepted, and from the members rather
    // than from the computed values.
    WriteProfileInt("SectView", "Scale", 0);
    WriteProfileInt("SectView", "HeightProf", m_nImageHeight);
    WriteProfileInt("SectView", "WidthProf", m_nImageWidth);
    return true;
}

bool CDelvora32View::ZoomToSelection() { return ZoomBySelection(true); }
bool CDelvora32View::ZoomOutOfSelection() { return ZoomBySelection(false); }

double CDelvora32View::DepthOfSample(int sample) const {
    if (m_nProfileKind == 0)
        return Doc()->m_oldProfile.m_depth[std::clamp(sample, 0, 511)];
    // The inner clamp keeps the upper bound at 0 or more, because std::clamp is undefined when the
    // upper bound is below the lower. With no samples, entry 0 is read. The depth is cut to a
    // whole number.
    return int(Doc()->m_profile.m_depth[std::clamp(sample, 0, std::clamp(m_nSamples - 1, 0, kMaxSamples - 1))]);
}

void CDelvora32View::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    int t, pos, s, v;
    // Qt sends this event in place of the second press, so no drag starts here. A double click
    // outside the profile works with the previous m_ptSelEnd.
    if (PointToProfile(e->position(), &t, &pos, &s, &v))
        m_ptSelEnd = {t, s};
    OnLButtonDblClk(e->modifiers() & Qt::ControlModifier);
}

void CDelvora32View::OnLButtonDblClk(bool ctrl) {
    // On the last sample row a double click opens the picture of the trace instead of a mark.
    bool picture = false;
    // The sample count must be current for the last-row test: with 512 samples that row is 511.
    RefreshCounts();
    if (s_bShowPictures && m_nProfileKind == 1 && Doc()->m_profile.m_nPictures > 0 && m_ptSelEnd.sample >= m_nSamples - 1) {
        ShowPicture(-1);
        picture = true;
    }
    // Ctrl: the distance window at this trace, opened or closed; no mark.
    if (ctrl)
        ToggleMetrologySight(false, false, m_ptSelEnd.trace);
    else
        ToggleMarkAtSelEnd(picture);
    update();
}

const std::vector<const CDelvora32View::Table*>& CDelvora32View::CommandTables() {
    // The order is the priority, as the first table with a fitting row answers; PendingRules stays
    // last so that it gives way to the areas' own tables. The list keeps addresses for the whole
    // run, so each function must return a table that lives as long.
    static const std::vector<const Table*> tables = {&DisplayCommands(), &DialogCommands(), &ImportExportCommands(),
                                                     &GainCommands(), &ColorCommands(), &HeaderPictureCommands(), &ProcessingCommands(), &ScriptCommands(),
                                                     &EditToolCommands(), &DisplayBarCommands(), &VoxelscopeCommands(), &MetrologyCommands(), &OutsideWindowCommands(), &DetectorCommands(), &JitterCommands(),
                                                     &PendingRules()};
    return tables;
}

void CDelvora32View::PublishStatus() {
    // Any command may change the tool, not only the zoom tools' own.
    const Qt::CursorShape shape = m_nMouseMode == 5 || m_nMouseMode == 6 ? Qt::CrossCursor : Qt::ArrowCursor;
    if (cursor().shape() != shape)
        setCursor(shape);
    // The text is sent only when it differs from the last one sent, since this runs after every
    // command and update rule.
    if (m_strStatus[1] == m_strShownStatus1)
        return;
    m_strShownStatus1 = m_strStatus[1];
    Q_EMIT statusTextChanged(1, m_strStatus[1]);
}

bool CDelvora32View::OnCmdMsg(unsigned id) {
    for (const Table* t : CommandTables()) {
        const Table::Row* r = t->Find(id);
        // A row that has just an update rule does not end the search; a later table may still hold
        // the handler.
        if (r && r->HasHandler()) {
            t->Run(*this, id);
            // Every handler is followed by the same refresh, so it need not do this itself. It
            // must not destroy the view, which is still used here.
            UpdateScrollBars();
            PublishStatus();
            update();
            return true;
        }
    }
    return false;
}

bool CDelvora32View::OnUpdateCmdUI(CCmdUI& ui) {
    for (const Table* t : CommandTables()) {
        const Table::Row* r = t->Find(ui.id);
        if (r && r->HasUpdate()) {
            // Cleared before the rule runs, so that a value left by an earlier rule cannot turn
            // this answer into false.
            m_bLastRuleSkipped = false;
            t->Update(*this, ui);
            PublishStatus(); // a rule may leave a tool and clear its readout
            return !m_bLastRuleSkipped;
        }
    }
    return false;
}

bool CDelvora32View::HasCommand(unsigned id) const {
    for (const Table* t : CommandTables())
        if (t->Has(id))
            return true;
    return false;
}

void CDelvora32View::OnSpectrumRectTool() {
    OnSpectrumRect();
    // The last pane of the main frame's status bar (the progress pane) keeps
    // whatever a tool left there until this tool is chosen.
    if (QWidget* w = window())
        if (auto* pane = w->findChild<QLabel*>(QStringLiteral("progressPane"))) {
            pane->clear();
            pane->update();
        }
}

void CDelvora32View::OnZoomInAreaTool() {
    OnZoomInArea();
    // mouseReleaseEvent calls this directly, without the PublishStatus that follows a command, so
    // the cursor is set here.
    setCursor(m_nMouseMode == 5 || m_nMouseMode == 6 ? Qt::CrossCursor : Qt::ArrowCursor);
}

void CDelvora32View::OnZoomOutAreaTool() {
    OnZoomOutArea();
    setCursor(m_nMouseMode == 5 || m_nMouseMode == 6 ? Qt::CrossCursor : Qt::ArrowCursor);
}

void CDelvora32View::OnRadarEmulator() {
    // The radar emulator plays the live profile to another copy of the program.
    CGeoradarEmuDlg dlg(this);
    // The dialog borrows the profile, and exec returns only when it is closed, so the pointer is
    // needed no longer than this call.
    dlg.m_profile = &Doc()->m_profile;
    dlg.exec();
}

void CDelvora32View::OnScreenColorDepth() {
    const int bpp = screen() ? screen()->depth() : 0;
    ShowMessage(QString::asprintf(LoadString(kStrColorDepth).c_str(), bpp).toStdString());
}

int CDelvora32View::PageCount(QPrinter& printer, const PrintLayout& layout, int* columns, QSizeF* pageMm) const {
    const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
    const int header = m_bRebarMode ? 0 : layout.headerHeight;
    // The drawing area of a page in 0.1 mm.
    const double w = std::max(1.0, (paper.width() - layout.marginLeft - layout.marginRight) * 10);
    // Margins larger than the paper would give zero or less; the bound of 1 keeps the page count
    // finite.
    const double h = std::max(1.0, (paper.height() - layout.marginTop - header - layout.marginBottom) * 10);
    const QSize total = TotalSize();
    // A page 210 mm wide with margins of 10 mm has 1900 units, so a drawing of 4000 units needs 3
    // columns.
    const int cols = std::max(1, int(std::ceil(total.width() / w)));
    const int rows = std::max(1, int(std::ceil(total.height() / h)));
    if (columns)
        *columns = cols;
    if (pageMm)
        *pageMm = {w / 10, h / 10};
    return rows * cols;
}

int CDelvora32View::Print(QPrinter& printer, const PrintLayout& layout) {
    // With a full page the origin is the paper's corner, so the layout's margins are added by hand
    // in the mapping below.
    printer.setFullPage(true);
    const double devPerMm = printer.resolution() / 25.4;
    int columns = 1;
    QSizeF pageMm;
    const int pages = PageCount(printer, layout, &columns, &pageMm);
    const int header = m_bRebarMode ? 0 : layout.headerHeight;
    const double pageW = pageMm.width() * devPerMm, pageH = pageMm.height() * devPerMm;
    QPainter p;
    if (!p.begin(&printer))
        return 0;
    p.setFont(m_fontScale);
    bool first = true;
    for (int page = std::max(m_nPrintFrom, 1); page <= pages && page <= m_nPrintTo; ++page) {
        // The painter already stands on a first page after begin, so a new one is asked for only
        // between pages.
        if (!first)
            printer.newPage();
        first = false;
        // Pages run along a row first: with 3 columns, page 5 is row 1, column 1, both counted
        // from 0.
        const int row = (page - 1) / columns, col = (page - 1) % columns;
        ViewMapping m;
        // A logical unit is 0.1 mm, so the drawing is printed at its real size whatever the
        // printer's resolution.
        m.kx = m.ky = devPerMm / 10;
        // The origin moves back by the pages already passed, which puts this page's part of the
        // drawing into the printable area.
        m.orgX = devPerMm * layout.marginLeft - col * pageW;
        m.orgY = devPerMm * (layout.marginTop + header) - row * pageH;
        p.save();
        // The header stands over this page's own drawing area, not over the image.
        const LRect area{int(col * pageW / m.kx), int(-row * pageH / m.ky), int((col + 1) * pageW / m.kx),
                         int(-(row + 1) * pageH / m.ky)};
        if (!m_bRebarMode)
            DrawPrintHeader(p, m, area, page, pages);
        if (layout.printScale && !m_bLabelSheet && !m_bRebarMode && page == pages)
            DrawPaletteLegend(p, m, {m_rcImage.left, m_rcImage.top, m_rcImage.right + 200, m_rcImage.bottom}, area.right);
        // Set after the header and the legend, because the header lies above this rectangle and
        // would be cut off. The restore at the end of the loop removes it for the next page.
        p.setClipRect(QRectF(devPerMm * layout.marginLeft, devPerMm * (layout.marginTop + header), pageW, pageH));
        DrawContents(p, m, true, layout.flipImage, layout.printTable);
        // Later pages get the vertical scale again at their left margin.
        if (page > 1)
            DrawVerticalScale(p, m, int(m.ToLogical(devPerMm * layout.marginLeft, 0).x()));
        p.restore();
    }
    p.end();
    // This counts the pages of the whole drawing, not those sent: printing pages 2 to 3 of 6
    // returns 6. A painter that could not start gives 0.
    return pages;
}

} // namespace dlv
