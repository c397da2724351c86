/*
 * Paints a number as seven-segment digits with a range bar below it, and lets the mouse change
 * that number. The setters and Apply change the model and the bar colours and then call update, so
 * drawing happens later, in paintEvent, from the stored state. The picture is built in an
 * off-screen image and reaches the widget when the image's wrapper is destroyed. Dragging and
 * clicking change the model's value directly, after which ShowEdited passes it through the model's
 * clamping and rebuilds the text.
 */
#include "StaticCounter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace dlv {

namespace {

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor FromRgb(uint32_t c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

// The limit keeps the sum within 255: 204 becomes 255, while 205 and above stay as they are.
int Lighter(int v) { return v <= 204 ? v + 51 : v; }
// 51 becomes 0 and 50 stays 50, so no channel drops below zero.
int Darker(int v) { return v > 50 ? v - 51 : v; }
QColor Each(const QColor& c, int (*f)(int)) { return QColor(f(c.red()), f(c.green()), f(c.blue())); }

} // namespace

// Each shade is made from the one before it, so the order of the assignments matters. A channel of
// 100 gives 151, 202 and 253 on the light side, then 49 and again 49 on the dark side.
void C3DBar::SetColor(QColor base) {
    baseColor = base;
    light1 = Each(base, Lighter);
    light2 = Each(light1, Lighter);
    face = Each(light2, Lighter);
    dark1 = Each(base, Darker);
    dark2 = Each(dark1, Darker);
    const QPalette pal = QApplication::palette();
    darkShadow = pal.color(QPalette::Shadow);
    shadow = pal.color(QPalette::Dark);
    const auto mid = [](int s, int d) { return std::clamp(s + ((d - s) >> 1), 0, 255); };
    midShadow = QColor(mid(shadow.red(), darkShadow.red()), mid(shadow.green(), darkShadow.green()),
                       mid(shadow.blue(), darkShadow.blue()));
    m_bSet = true;
}

void C3DBar::DrawBar(QPainter& p, const QRect& rect) const {
    // R and B lie one past the last filled pixel, unlike QRect::right() and bottom(); the edge
    // offsets below count from them.
    const int L = rect.left(), T = rect.top(), R = rect.left() + rect.width(), B = rect.top() + rect.height();
    if (R == L || !m_bSet)
        return;
    p.save();
    p.fillRect(QRect(L, T, R - L, B - T), face);
    // Lines as MoveTo/LineTo draw them: the end point is left out.
    const auto line = [&p](QColor c, int x0, int y0, int x1, int y1) {
        p.setPen(c);
        if (x0 == x1 && y0 == y1)
            return;
        // Pulls the end back by one pixel along each axis that moves, because drawLine includes
        // its end point: 2 to 10 is drawn as 2 to 9.
        const int dx = x1 > x0 ? -1 : x1 < x0 ? 1 : 0, dy = y1 > y0 ? -1 : y1 < y0 ? 1 : 0;
        p.drawLine(x0, y0, x1 + dx, y1 + dy);
    };
    const auto dot = [&p](QColor c, int x, int y) {
        p.setPen(c);
        p.drawPoint(x, y);
    };
    line(light1, L + 2, B - 4, R - 2, B - 4);
    line(light1, L + 2, T + 2, R - 2, T + 2);
    dot(light1, L + 1, B - 3);
    dot(light1, L + 1, T + 1);
    line(light2, L + 2, B - 5, R - 3, B - 5);
    line(light2, R - 3, B - 5, R - 3, T + 3);
    line(light2, R - 3, T + 3, L + 1, T + 3);
    dot(light2, L + 1, B - 4);
    dot(light2, L + 1, T + 2);
    line(baseColor, L, B - 1, L, T);
    line(baseColor, L, T, L + 2, T);
    dot(baseColor, L + 1, B - 2);
    line(baseColor, L + 2, B - 3, R - 2, B - 3);
    line(baseColor, L + 2, T + 1, R - 1, T + 1);
    line(dark1, L + 2, B - 2, R - 2, B - 2);
    line(dark1, R - 2, B - 2, R - 2, T + 1);
    line(dark1, L + 2, T, R, T);
    dot(dark1, L + 1, B - 1);
    line(dark2, L + 2, B - 1, R - 1, B - 1);
    line(dark2, R - 1, B - 1, R - 1, T);
    line(midShadow, R, T, R, B);
    line(shadow, R + 1, T, R + 1, B);
    p.restore();
}

// The image is at least 1 by 1, since a painter cannot start on an empty one. The shift by the
// area's corner lets callers draw in the target's own coordinates.
CStaticDC::CStaticDC(QPainter& target, const QRect& area)
    : m_target(target), m_area(area), m_image(area.size().expandedTo({1, 1}), QImage::Format_RGB32) {
    m_pPainter = new QPainter(&m_image);
    m_pPainter->translate(-area.topLeft());
}

CStaticDC::~CStaticDC() {
    // Deleting the painter ends its work on the image, which has to happen before the image is
    // copied out.
    delete m_pPainter;
    m_target.drawImage(m_area.topLeft(), m_image);
}

CStaticCounter::CStaticCounter(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the background, so paintEvent must fill the whole client area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(60, 30);
}

void CStaticCounter::SetFormat(const std::string& format) {
    m_model.SetFormat(format);
    update();
}
void CStaticCounter::SetValue(int value, bool useRange, float low, float high) {
    m_model.SetValue(value, useRange, low, high);
    update();
}
void CStaticCounter::SetValueF(float value, bool useRange, float low, float high) {
    m_model.SetValueF(value, useRange, low, high);
    update();
}
void CStaticCounter::SetText(float value, bool newFormat, const std::string& format) {
    m_model.SetText(value, newFormat, format);
    update();
}
void CStaticCounter::SetDimColor(uint32_t c) {
    m_model.SetDimColor(c);
    update();
}
void CStaticCounter::SetColors(uint32_t segment, uint32_t background, uint32_t bar) {
    m_model.SetColors(segment, background, bar);
    m_bar.SetColor(FromRgb(bar));
    update();
}

void CStaticCounter::Apply(const metrology::CounterModel& m) {
    if (m.sequence < m_model.sequence)
        return;
    // Compared before m_model is replaced, or the two colours would always match. HasColor covers
    // a first snapshot whose colour equals the model's initial one; without it DrawBar would draw
    // nothing.
    if (m.barColor != m_model.barColor || !m_bar.HasColor())
        m_bar.SetColor(FromRgb(m.barColor));
    m_model = m;
    update();
}

// From the top bit down: top, upper right, lower right, bottom, lower left, upper left, middle.
// '2' is 0xDA: top, upper right, bottom, lower left and middle.
int CStaticCounter::SegmentMask(char c) {
    switch (c) {
    case '0': return 0xFC;
    case '1': return 0x60;
    case '2': return 0xDA;
    case '3': return 0xF2;
    case '4': return 0x66;
    case '5': return 0xB6;
    case '6': return 0xBE;
    case '7': return 0xE0;
    case '8': return 0xFE;
    case '9': return 0xF6;
    case '-': return 0x02;
    case '.': return 0x100;
    case ':': return 0x101;
    default: return 0;
    }
}

void CStaticCounter::ComputeSegmentSize() {
    int H = height();
    if (m_bShowBar)
        H = H + 2 - m_model.barHeight;
    // A usable height of 90 gives thickness 5 and segment length 31. A digit is about two lengths
    // and four thicknesses tall, 82 here, and so fits.
    m_nThickness = std::max(int(H * 0.06), 1);
    m_nSegmentLength = std::max(int(H * 0.35), 1);
    m_nPenWidth = m_nThickness;
    m_bSizesValid = true;
}

// Works in hundredths: with a range of 10 to 20, value 12.5 and width 200, the span is 1000 and
// the result 250 * 0.2 = 50. Values outside the range are clamped to an empty or a full bar.
int CStaticCounter::BarWidth(int clientWidth) const {
    const int span = std::abs(int(m_model.rangeHigh * 100 - m_model.rangeLow * 100));
    // An empty range has no scale: the bar stays empty.
    if (span == 0)
        return 0;
    const double w = double(m_model.value * 100 - m_model.rangeLow * 100) * (double(clientWidth) / span);
    return std::clamp(int(w), 0, clientWidth);
}

void CStaticCounter::paintEvent(QPaintEvent*) {
    QPainter screen(this);
    const QRect client = rect();
    // Declared after screen and therefore destroyed first, while screen can still take the
    // finished picture.
    CStaticDC dc(screen, client);
    QPainter& p = dc.Painter();
    p.fillRect(client, FromRgb(m_model.backgroundColor));
    if (!m_bSizesValid)
        ComputeSegmentSize();
    std::string s = m_model.text;
    // Pads on the left so that the digits stay right-aligned: "12.5" with minChars 6 gets two
    // spaces. At most 40 are added.
    if (int(s.size()) < m_model.minChars)
        s.insert(0, size_t(std::min(m_model.minChars - int(s.size()), 40)), ' ');
    const int w = m_nSegmentLength, t = m_nThickness;
    const QColor lit = FromRgb(m_model.segmentColor);
    const QColor dim = m_model.customDimColor
                           ? FromRgb(m_model.dimColor)
                           : QColor(lit.red() / 3, lit.green() / 3, lit.blue() / 3);
    const auto draw = [&](int x, int mask, const QColor& c) {
        QPen pen(c, m_nPenWidth);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        // The point and the colon are compared as whole values before the bit tests, since 0x100
        // and 0x101 are not sets of segments.
        if (mask == 0x100) {
            p.drawLine(x + 2 * t, 2 * w + 4 * t, x + w / 2, 2 * w + 4 * t);
            return;
        }
        if (mask == 0x101) {
            p.drawLine(x + 4 * t, w, x + w / 2 + 2 * t, w);
            p.drawLine(x + 4 * t, 2 * w + t, x + w / 2 + 2 * t, 2 * w + t);
            return;
        }
        if (mask & 0x80) p.drawLine(x + 2 * t, t, x + w, t);
        if (mask & 0x40) p.drawLine(x + w + t, 2 * t, x + w + t, w + 2 * t);
        if (mask & 0x20) p.drawLine(x + w + t, w + 4 * t, x + w + t, 2 * w + 3 * t);
        if (mask & 0x10) p.drawLine(x + 2 * t, 2 * w + 4 * t, x + w, 2 * w + 4 * t);
        if (mask & 0x08) p.drawLine(x + t, w + 4 * t, x + t, 2 * w + 3 * t);
        if (mask & 0x04) p.drawLine(x + t, 2 * t, x + t, w + 2 * t);
        if (mask & 0x02) p.drawLine(x + 2 * t, w + 3 * t, x + w, w + 3 * t);
    };
    int x = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // A normal cell is one length plus four thicknesses wide; a colon sits closer to its
        // neighbours on both sides.
        if (i > 0)
            x += s[i] == ':' ? t + w : s[i - 1] == ':' ? w + 1 : w + 4 * t;
        // The unlit segments go first, so that the lit ones cover them. A space has mask 0 and
        // shows just the dim digit.
        if (m_bShowDimSegments && s[i] != ':')
            draw(x, 0xFE, dim);
        if (const int mask = SegmentMask(s[i]))
            draw(x, mask, lit);
    }
    if (m_bShowBar) {
        // The + 1 is needed because QRect::bottom() is the last row inside the rectangle.
        const QRect bar(client.left(), client.bottom() + 1 - m_model.barHeight, client.width(), m_model.barHeight);
        const QPalette pal = palette();
        p.fillRect(bar, pal.color(QPalette::Button));
        p.setPen(pal.color(QPalette::Dark));
        p.drawLine(bar.topLeft(), bar.topRight());
        p.drawLine(bar.topLeft(), bar.bottomLeft());
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(bar.bottomLeft(), bar.bottomRight());
        p.drawLine(bar.topRight(), bar.bottomRight());
        m_bar.DrawBar(p, QRect(bar.left(), bar.top(), BarWidth(client.width()), bar.height()));
    }
}

void CStaticCounter::ShowEdited() {
    m_model.value = m_model.Clamped(m_model.value);
    if (m_model.floatMode) {
        m_model.SetText(m_model.value);
    } else {
        m_model.text = m_model.Format(m_model.value);
        m_model.floatMode = false;
    }
    update();
}

void CStaticCounter::mousePressEvent(QMouseEvent* e) {
    if (!m_bEditable)
        return;
    (e->button() == Qt::RightButton ? m_bRightDrag : m_bLeftDrag) = true;
    m_nLastX = int(e->position().x());
    // Keeps the moves and the release coming when the pointer leaves the widget; mouseReleaseEvent
    // gives the mouse back.
    grabMouse();
}

void CStaticCounter::mouseMoveEvent(QMouseEvent* e) {
    if (!m_bEditable || !(m_bLeftDrag || m_bRightDrag))
        return;
    const int x = int(e->position().x());
    const int dx = x - m_nLastX;
    m_nLastX = x;
    m_nDragDelta = dx;
    // A left drag changes the value by 1 per pixel and a right drag by 0.01; with both buttons
    // down the left one decides.
    m_model.value += m_bLeftDrag ? float(dx) : float(dx) * 0.01f;
    ShowEdited();
}

void CStaticCounter::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_bEditable)
        return;
    releaseMouse();
    // No horizontal movement means a click: the right button steps up and the left one down, by
    // 0.01 in float mode and by 1 otherwise.
    if (m_nDragDelta == 0) {
        const float step = m_model.floatMode ? 0.01f : 1.0f;
        m_model.value += e->button() == Qt::RightButton ? step : -step;
        ShowEdited();
    }
    m_bLeftDrag = m_bRightDrag = false;
    m_nDragDelta = 0;
}

} // namespace dlv
