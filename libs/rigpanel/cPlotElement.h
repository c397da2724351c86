#pragma once
// The device scheme: a block diagram of the radar system laid out in a
// logical area of 550 x 600 and stretched to the widget. The control unit at
// the top, the GPS receiver and the control unit's sensors beside it, one or
// two antenna units below with their sensors. A click selects a block and
// signals the window to show that device's page; a switched-on sensor or
// GPS receiver carries an ok mark.
#include "DeviceParams.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRect>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace rigpanel {

class cSimpleRect;

struct ElementGeometry {
    QRect rect; // inclusive corners
    int radius = 8;
    QColor colour;
    QString text;
    int textFlags = Qt::AlignCenter;
    QPen textPen{Qt::black};
    QFont font;
    float opacity = 1.0f;
};

using ElementEntry = std::pair<cSimpleRect*, ConsolidatParam*>;

// Which point of the target (corner) this element's point (placement) is put on.
struct ElementAnchor {
    int corner = 5;
    int target = 0; // index of the target entry
    int placement = 5;
};

// The data of one block, drawn by the scheme; never shown itself.
class cSimpleRect : public QWidget {
    Q_OBJECT
public:
    cSimpleRect() { hide(); }
    ElementGeometry base, scaled;
    bool okMark = false;
    std::unique_ptr<ElementAnchor> anchor;
};

struct SchemeLink {
    int from = 0, to = 0; // entry indices
    int dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0;
    int shape = 0;
    QPen pen{Qt::black, 3};
    float opacity = 1.0f;
    int sdx1 = 0, sdy1 = 0, sdx2 = 0, sdy2 = 0;
};

// Point n (0..7) of a rectangle with inclusive corners.
QPoint RectPoint(const QRect& r, int n);

class cPlotElement : public QWidget {
    Q_OBJECT
public:
    explicit cPlotElement(QWidget* parent = nullptr);
    ~cPlotElement() override;

    // Takes the set; 1, or -1 / -2 with an empty scheme.
    int32_t setDevices(std::unique_ptr<DeviceSet> devices, std::optional<CarryBackRecord> carryBack);
    void selectElement(int index);
    // Every other sensor of kinds 2 to 7 off, unless the device is the GPS receiver.
    void switchOffOtherSensors(ConsolidatParam* device);

    const std::vector<ElementEntry>& elements() const { return m_elements; }
    const std::vector<SchemeLink>& links() const { return m_links; }
    int selected() const { return m_selected; }
    double scaleX() const { return m_scaleX; }
    double scaleY() const { return m_scaleY; }

signals:
    void changeElement(ConsolidatParam* UnionParam);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void clear();
    int addElement(ConsolidatParam* device, QRect rect, QColor colour, float opacity);
    void addLink(int from, int to, QPoint a, QPoint b, int shape);
    ConsolidatParam* copyOf(ConsolidatParam* simple, int32_t channel);
    void scaleElements();

    std::vector<ElementEntry> m_elements;
    std::vector<SchemeLink> m_links;
    double m_scaleX = 1.0, m_scaleY = 1.0;
    int m_selected = -1;
    std::vector<std::unique_ptr<cSimpleRect>> m_owned;
    std::unique_ptr<DeviceSet> m_devices;
    QColor m_previousColour;
};

} // namespace rigpanel
