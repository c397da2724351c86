/*
 * Lays the devices out as blocks joined by lines on a 550 by 600 base canvas, then scales, paints
 * and hit-tests them. setDevices checks the device set, takes it over and creates the blocks, with
 * links and anchors referring to them by index. Painting and mouse presses both go through
 * scaleElements first, so they work on the same rectangles. Selecting a block recolours it and
 * emits changeElement with its device, while the ok marks are read from the live parameters at
 * paint time.
 */
#include "cPlotElement.h"
#include "cConWindow.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace rigpanel {

namespace {

const QColor kGrey(141, 151, 161);
const QColor kBlue(36, 164, 255);
const QColor kSelection(107, 219, 107);

// Clamping keeps the channels valid: (36, 164, 255) shifted by 20 gives (56, 184, 255). The result
// is opaque; transparency is set on the painter instead.
QColor Shifted(const QColor& c, int d) {
    return QColor(std::clamp(c.red() + d, 0, 255), std::clamp(c.green() + d, 0, 255), std::clamp(c.blue() + d, 0, 255));
}

// These four return offsets from the rectangle's own top-left corner, not canvas positions,
// because links store their ends that way and so follow a block when it moves. A block 181 wide
// and 91 high has its right middle at (181, 45).
QPoint LeftMiddle(const QRect& r) { return {0, r.height() / 2}; }
QPoint RightMiddle(const QRect& r) { return {r.width(), r.height() / 2}; }
QPoint TopCentre(const QRect& r) { return {r.width() / 2, 0}; }
QPoint BottomCentre(const QRect& r) { return {r.width() / 2, r.height()}; }

} // namespace

// Numbers 0 to 2 run down the left edge, 3 to 5 down the right edge, 6 is the top middle and any
// other number the bottom middle. QRect::right and bottom name the last pixel inside, hence the
// added 1: a 71 by 51 rectangle at the origin has point 5 at (71, 51).
QPoint RectPoint(const QRect& r, int n) {
    const int right = r.right() + 1, bottom = r.bottom() + 1;
    const int vmid = r.top() + (r.bottom() - r.top() + 1) / 2, hmid = r.left() + (r.right() - r.left() + 1) / 2;
    switch (n) {
    case 0: return {r.left(), r.top()};
    case 1: return {r.left(), vmid};
    case 2: return {r.left(), bottom};
    case 3: return {right, r.top()};
    case 4: return {right, vmid};
    case 5: return {right, bottom};
    case 6: return {hmid, r.top()};
    default: return {hmid, bottom};
    }
}

cPlotElement::cPlotElement(QWidget* parent) : QWidget(parent) {}

cPlotElement::~cPlotElement() = default;

void cPlotElement::clear() {
    // The element list holds plain pointers to the blocks and devices, so it is emptied before
    // their owners let them go.
    m_elements.clear();
    m_links.clear();
    m_owned.clear();
    m_devices.reset();
    m_selected = -1;
}

// The returned index is what links and anchors store, so elements must not be removed or reordered
// singly. It also sets the stacking: later elements are painted over earlier ones. A device
// without a parameter gets an empty text.
int cPlotElement::addElement(ConsolidatParam* device, QRect rect, QColor colour, float opacity) {
    auto e = std::make_unique<cSimpleRect>();
    e->base.rect = rect;
    e->base.colour = colour;
    e->base.opacity = opacity;
    e->base.text = device && device->param ? device->param->name : QString();
    e->base.font = QFont("Times");
    e->base.font.setPixelSize(25);
    e->base.font.setBold(true);
    e->scaled = e->base;
    m_elements.emplace_back(e.get(), device);
    m_owned.push_back(std::move(e));
    return int(m_elements.size()) - 1;
}

// Takes the two ends as offsets within their blocks. A shape up to 1 leaves vertically, a larger
// one sideways.
void cPlotElement::addLink(int from, int to, QPoint a, QPoint b, int shape) {
    SchemeLink l;
    l.from = from;
    l.to = to;
    l.dx1 = a.x();
    l.dy1 = a.y();
    l.dx2 = b.x();
    l.dy2 = b.y();
    l.shape = shape;
    m_links.push_back(l);
}

// The host reports a simple sensor once, but it can appear under the control unit and under
// several antenna units. A copy per place gives each its own channel and enabled state. Needs
// m_devices to be set, since the copy is added to that set.
ConsolidatParam* cPlotElement::copyOf(ConsolidatParam* simple, int32_t channel) {
    const auto* s = static_cast<const _SimpleDP*>(simple->param);
    auto c = std::make_unique<_SimpleDP>(*s);
    c->channel = channel;
    return m_devices->Add(simple->kind, std::move(c), false);
}

// Returns 1 on success, -1 for an unknown kind and -2 for a missing set or an unsuitable mix of
// devices. The old scheme is cleared first, so a refused set leaves it empty. The enabled state of
// the displacement sensors drawn comes from carryBack alone, so without a record they start
// switched off.
int32_t cPlotElement::setDevices(std::unique_ptr<DeviceSet> devices, std::optional<CarryBackRecord> carryBack) {
    clear();
    if (!devices)
        return -2;
    ConsolidatParam *cu = nullptr, *gps = nullptr, *cuSensor = nullptr, *simple[5] = {};
    std::vector<ConsolidatParam*> units, smart;
    int cuCount = 0, gpsCount = 0, cuSensors = 0, simpleCount[5] = {};
    for (ConsolidatParam* d : devices->list) {
        if (d->kind < 0 || d->kind > kGps)
            return -1;
        const auto* sensor = dynamic_cast<const _ParamDisSensor*>(d->param);
        switch (d->kind) {
        case kControlUnit:
            cu = d;
            ++cuCount;
            break;
        case kAntennaUnit: units.push_back(d); break;
        case kSmartSensor:
            if (!sensor)
                return -2;
            if (sensor->channel != 0) {
                // A non-zero channel ties a smart sensor to an antenna unit; channel 0 belongs to
                // the control unit and is accepted only with the external mount bit.
                smart.push_back(d);
            } else if (sensor->mount & 2) {
                cuSensor = d;
                ++cuSensors;
            } else {
                return -2;
            }
            break;
        case kGps:
            gps = d;
            ++gpsCount;
            break;
        default:
            // The first device of each simple kind becomes the pattern for copyOf; further ones
            // are counted but not used. The index relies on the five simple kinds following one
            // another from kEncoder.
            if (!simpleCount[d->kind - kEncoder]++)
                simple[d->kind - kEncoder] = d;
        }
    }
    // One control unit, one or two antenna units and at least one of each simple kind are
    // required. The code below uses them without null checks, so a relaxed rule here needs checks
    // there.
    if (cuCount != 1 || units.empty() || units.size() > 2 || gpsCount > 1 || smart.size() > 4 || cuSensors > 1 ||
        std::any_of(std::begin(simpleCount), std::end(simpleCount), [](int n) { return n < 1; }))
        return -2;
    m_devices = std::move(devices);
    // The remembered choice is recognised by channel, mount and kind together, because copies of
    // one simple sensor differ only by channel.
    const auto match = [&](int32_t channel, int32_t mount, int32_t kind) {
        return carryBack && carryBack->channel == channel && carryBack->mount == mount &&
               carryBack->sensorKind == kind;
    };
    const auto setEnabled = [](ConsolidatParam* d, bool on) { static_cast<_ParamDisSensor*>(d->param)->enabled = on; };
    const auto* unitOfCu = static_cast<const _ParamControlUnit*>(cu->param);
    const bool third = unitOfCu->generation == 3;

    const int cuIndex = addElement(cu, QRect(QPoint(185, 40), QPoint(365, 130)), kGrey, 1.0f);
    const QRect cuRect = m_elements[size_t(cuIndex)].first->base.rect;
    bool cuSensorShown = false;
    // Only a generation 3 control unit shows the GPS and its own smart sensor; otherwise they get
    // no block and cannot be selected.
    if (third) {
        if (gps) {
            const int g = addElement(gps, QRect(QPoint(417, 55), QPoint(497, 115)), kBlue, 1.0f);
            addLink(cuIndex, g, RightMiddle(cuRect), LeftMiddle(m_elements[size_t(g)].first->base.rect), 3);
        }
        if (cuSensor) {
            const int s = addElement(cuSensor, QRect(QPoint(97, 60), QPoint(177, 110)), kBlue, 1.0f);
            setEnabled(cuSensor, match(0, 2, kSmartSensor));
            addLink(cuIndex, s, LeftMiddle(cuRect), RightMiddle(m_elements[size_t(s)].first->base.rect), 2);
            cuSensorShown = true;
        }
    }
    // Simple sensors fill the place of a smart one: the odometer for any generation, the encoder
    // for generation 3 as well. Half opacity sets these copies apart from sensors drawn at full
    // strength.
    if (!cuSensorShown) {
        ConsolidatParam* odo = copyOf(simple[kOdometer - kEncoder], 0);
        const int o = addElement(odo, QRect(QPoint(52, 55), QPoint(132, 115)), kBlue, 0.5f);
        setEnabled(odo, match(0, 2, kOdometer));
        addLink(cuIndex, o, LeftMiddle(cuRect), RightMiddle(m_elements[size_t(o)].first->base.rect), 2);
        if (third) {
            ConsolidatParam* enc = copyOf(simple[kEncoder - kEncoder], 0);
            const int e = addElement(enc, QRect(QPoint(52, 125), QPoint(132, 185)), kBlue, 0.5f);
            setEnabled(enc, match(0, 2, kEncoder));
            addLink(cuIndex, e, LeftMiddle(cuRect), RightMiddle(m_elements[size_t(e)].first->base.rect), 2);
        }
    }
    const int n = int(units.size());
    // The units are centred in equal columns 160 wide blocks apart from the margins: one unit
    // starts at x = 195, two start at 57 and 332.
    const int column = 550 / n, x0 = (column - 160) / 2;
    for (int i = 0; i < n; ++i) {
        ConsolidatParam* u = units[size_t(i)];
        const auto* unit = static_cast<const _ParamAntenUnit*>(u->param);
        const int x = x0 + column * i;
        const int32_t ch = unit->channel;
        ConsolidatParam *internal = nullptr;
        std::vector<ConsolidatParam*> external;
        for (ConsolidatParam* s : smart) {
            const auto* p = static_cast<const _ParamDisSensor*>(s->param);
            if (p->channel != ch)
                continue;
            // The internal mount is tested as a bit and the external one by equality, so a mount
            // of 6 counts as internal. The first internal sensor wins.
            if ((p->mount & 4) && !internal)
                internal = s;
            else if (p->mount == 2)
                external.push_back(s);
        }
        const bool unitThird = unit->generation == 3;
        const int ui = addElement(u, QRect(QPoint(x, 270), QPoint(x + 160, 370)), kGrey, 1.0f);
        // The inner block will cover the lower part of the unit, so the name moves to the upper
        // half.
        if (!unitThird || internal)
            m_elements[size_t(ui)].first->base.textFlags = Qt::AlignHCenter | Qt::AlignBottom;
        const QRect unitRect = m_elements[size_t(ui)].first->base.rect;
        // Spreads the link starts along the control unit's lower edge: at 90 for one unit, at 60
        // and 120 for two.
        addLink(cuIndex, ui, QPoint(180 / (n + 1) * (i + 1), cuRect.height()), TopCentre(unitRect), 1);
        const auto wheelAndCoil = [&] {
            ConsolidatParam* wheel = copyOf(simple[kWheel - kEncoder], ch);
            const int w = addElement(wheel, QRect(QPoint(x, 440), QPoint(x + 70, 490)), kBlue, 0.5f);
            setEnabled(wheel, match(ch, 2, kWheel));
            addLink(ui, w, BottomCentre(unitRect), TopCentre(m_elements[size_t(w)].first->base.rect), 1);
            ConsolidatParam* coil = copyOf(simple[kCoilSensor - kEncoder], ch);
            const int c = addElement(coil, QRect(QPoint(x + 80, 440), QPoint(x + 150, 490)), kBlue, 0.5f);
            setEnabled(coil, match(ch, 2, kCoilSensor));
            addLink(ui, c, BottomCentre(unitRect), TopCentre(m_elements[size_t(c)].first->base.rect), 1);
        };
        // Pins the block's bottom-right corner to that of the unit at every scaling. The position
        // passed to addElement is therefore overridden and only its size counts.
        const auto anchored = [&](int index) {
            auto a = std::make_unique<ElementAnchor>();
            a->corner = 5;
            a->target = ui;
            a->placement = 5;
            m_elements[size_t(index)].first->anchor = std::move(a);
        };
        if (!unitThird) {
            wheelAndCoil();
            ConsolidatParam* inner = copyOf(simple[kInternalSensor - kEncoder], ch);
            const int k = addElement(inner, QRect(QPoint(0, 0), QPoint(70, 50)), kBlue, 0.5f);
            // These devices report mount 4, so their choice is kept with mount 4.
            setEnabled(inner, match(ch, 4, kInternalSensor));
            anchored(k);
            // Units of other generations end here, so smart sensors on their channel are not
            // drawn.
            continue;
        }
        if (internal) {
            const int k = addElement(internal, QRect(QPoint(x + 160, 270), QPoint(x + 240, 320)), kBlue, 1.0f);
            setEnabled(internal, match(ch, 4, kSmartSensor));
            anchored(k);
        }
        for (ConsolidatParam* s : external) {
            const int k = addElement(s, QRect(QPoint(x + 40, 440), QPoint(x + 120, 490)), kBlue, 1.0f);
            setEnabled(s, match(ch, 2, kSmartSensor));
            addLink(ui, k, BottomCentre(unitRect), TopCentre(m_elements[size_t(k)].first->base.rect), 1);
        }
        // Sensors placed under this unit are taken out, so a later unit with the same channel does
        // not draw them again.
        smart.erase(std::remove_if(smart.begin(), smart.end(),
                                   [&](ConsolidatParam* s) {
                                       return std::find(external.begin(), external.end(), s) != external.end();
                                   }),
                    smart.end());
        if (external.empty())
            wheelAndCoil();
    }
    m_selected = -1;
    // Element 0 is the control unit, added first. Selecting it emits changeElement, so the blocks
    // and links must be complete by now.
    selectElement(0);
    update();
    return 1;
}

// Restores the old block's colour before saving the new one's, so selecting the same block twice
// does not save the selection colour as its own. It still emits the signal, which rebuilds the
// page and drops unconfirmed entries. An index out of range only deselects.
void cPlotElement::selectElement(int index) {
    if (m_selected >= 0 && m_selected < int(m_elements.size())) {
        cSimpleRect* old = m_elements[size_t(m_selected)].first;
        old->base.colour = old->scaled.colour = m_previousColour;
    }
    m_selected = index;
    if (index < 0 || index >= int(m_elements.size()))
        return;
    cSimpleRect* e = m_elements[size_t(index)].first;
    m_previousColour = e->base.colour;
    // Both copies are changed because scaleElements carries the scaled colour over in preference
    // to the base one.
    e->base.colour = e->scaled.colour = kSelection;
    emit changeElement(m_elements[size_t(index)].second);
    update();
}

void cPlotElement::switchOffOtherSensors(ConsolidatParam* device) {
    if (!device || device->kind == kGps || !m_devices)
        return;
    // Goes through the whole set, including sensors without a block. The kind range guards the
    // cast, and a GPS change returns above without touching the sensors.
    for (const auto& h : m_devices->handles)
        if (h.get() != device && h->kind >= kSmartSensor && h->kind <= kInternalSensor)
            static_cast<_ParamDisSensor*>(h->param)->enabled = 0;
}

void cPlotElement::mousePressEvent(QMouseEvent* e) {
    scaleElements();
    const QPoint p = e->position().toPoint();
    int hit = -1;
    // There is no early exit, so the last match wins. That is the block painted on top, which lets
    // an inner sensor be picked instead of the unit beneath it. A press on empty space keeps the
    // selection.
    for (size_t i = 0; i < m_elements.size(); ++i) {
        const QRect& r = m_elements[i].first->scaled.rect;
        if (p.x() >= r.left() && p.x() <= r.right() + 1 && p.y() >= r.top() && p.y() <= r.bottom() + 1)
            hit = int(i);
    }
    if (hit >= 0)
        selectElement(hit);
    update();
    e->accept();
}

void cPlotElement::resizeEvent(QResizeEvent* e) {
    if (e->size() != e->oldSize()) {
        m_scaleX = width() / 550.0;
        m_scaleY = height() / 600.0;
    }
    e->accept();
}

void cPlotElement::scaleElements() {
    // A widget resized while hidden gets its resize event only when shown.
    m_scaleX = width() / 550.0;
    m_scaleY = height() / 600.0;
    // Positions stretch with each axis, but sizes use the smaller factor to keep proportions. At
    // 1100 by 600 the control unit moves from x = 185 to 370 and stays 181 by 91.
    const double s = std::min(m_scaleX, m_scaleY);
    for (auto& [e, device] : m_elements) {
        const QRect& b = e->base.rect;
        const QColor colour = e->scaled.colour.isValid() ? e->scaled.colour : e->base.colour;
        // Starting from the base geometry each time keeps rounding errors from adding up over
        // repeated calls.
        e->scaled = e->base;
        e->scaled.colour = colour;
        const int left = int(b.left() * m_scaleX), top = int(b.top() * m_scaleY);
        const int w = int(b.width() * s), h = int(b.height() * s);
        e->scaled.rect = QRect(left, top, w, h);
        e->scaled.radius = int(e->base.radius * s);
        int px = std::max(1, int(e->base.font.pixelSize() * s));
        e->scaled.font.setPixelSize(px);
        // Shrinks the font a pixel at a time until the name is narrower than the block, stopping
        // at 1 because a pixel size must be positive.
        while (px >= 2 && QFontMetrics(e->scaled.font).horizontalAdvance(e->scaled.text) >= w) {
            e->scaled.font.setPixelSize(--px);
        }
    }
    // A second pass, because an anchored block needs its target's final scaled rectangle. A target
    // that is itself anchored would have to come earlier in the list.
    for (auto& [e, device] : m_elements) {
        if (!e->anchor || e->anchor->target < 0 || e->anchor->target >= int(m_elements.size()))
            continue;
        const QPoint at = RectPoint(m_elements[size_t(e->anchor->target)].first->scaled.rect, e->anchor->corner);
        const QPoint mine = RectPoint(e->scaled.rect, e->anchor->placement);
        e->scaled.rect.translate(at - mine);
    }
}

void cPlotElement::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(width() / 2.0, 0, width() / 2.0, height());
    bg.setColorAt(0, QColor(255, 255, 255));
    bg.setColorAt(1, QColor(200, 200, 200));
    p.fillRect(rect(), bg);
    scaleElements();
    const double s = std::min(m_scaleX, m_scaleY);
    // Links are drawn before the blocks, which then cover the line ends. The offsets use the same
    // factor as the block sizes, so the ends stay on the edges.
    for (SchemeLink& l : m_links) {
        l.sdx1 = int(l.dx1 * s);
        l.sdy1 = int(l.dy1 * s);
        l.sdx2 = int(l.dx2 * s);
        l.sdy2 = int(l.dy2 * s);
        const QPoint a = m_elements[size_t(l.from)].first->scaled.rect.topLeft() + QPoint(l.sdx1, l.sdy1);
        const QPoint b = m_elements[size_t(l.to)].first->scaled.rect.topLeft() + QPoint(l.sdx2, l.sdy2);
        QPolygon path;
        // The line bends halfway between its ends: ends at y = 130 and 270 give a horizontal
        // stretch at y = 200.
        if (l.shape <= 1) {
            const int my = (a.y() + b.y()) / 2;
            path << a << QPoint(a.x(), my) << QPoint(b.x(), my) << b;
        } else {
            const int mx = (a.x() + b.x()) / 2;
            path << a << QPoint(mx, a.y()) << QPoint(mx, b.y()) << b;
        }
        p.setOpacity(l.opacity);
        p.setPen(l.pen);
        p.drawPolyline(path);
    }
    for (auto& [e, device] : m_elements) {
        const auto* sensor = device ? dynamic_cast<const _ParamDisSensor*>(device->param) : nullptr;
        // Read afresh at each paint, so after a parameter change a call to update is enough to
        // move the mark.
        e->okMark = sensor && sensor->enabled != 0;
        const ElementGeometry& g = e->scaled;
        const QRectF r(g.rect);
        p.setOpacity(g.opacity);
        p.setPen(Qt::NoPen);
        p.setBrush(Shifted(g.colour, -20));
        // A darker copy shifted down by 8.5 percent of the height forms the lower rim.
        p.drawRoundedRect(r.translated(0, 0.085 * r.height()), g.radius, g.radius);
        // The centre lies beyond the bottom-right corner, and the stops at 0.49 and 0.5 nearly
        // coincide. This draws a sharp curved edge between a lighter area and the plain colour at
        // the top left.
        QRadialGradient body(r.left() + 1.5 * r.width(), r.top() + 1.5 * r.height(), 2.5 * r.width());
        const QColor light = Shifted(g.colour, 20);
        body.setColorAt(0, light);
        body.setColorAt(0.49, light);
        body.setColorAt(0.5, g.colour);
        body.setColorAt(1, g.colour);
        p.setBrush(body);
        p.drawRoundedRect(r, g.radius, g.radius);
        // The mark and the name stay at full strength even on a half-transparent block.
        p.setOpacity(1.0);
        // The 32 pixel mark is centred on the block's top-right corner and does not scale with the
        // widget.
        if (e->okMark)
            p.drawImage(QRect(QPoint(g.rect.right() - 15, g.rect.top() - 16), QSize(32, 32)), OkImage());
        if (!g.text.isEmpty()) {
            p.setPen(g.textPen);
            p.setFont(g.font);
            // Bottom-aligned text ends at the centre line: the name sits above an inner block.
            QRect box = g.rect;
            if (g.textFlags & Qt::AlignBottom)
                box.setBottom(g.rect.top() + g.rect.height() / 2);
            p.drawText(box, g.textFlags, g.text);
        }
    }
}

} // namespace rigpanel
