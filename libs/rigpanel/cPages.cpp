/*
 * Builds the property pages and writes confirmed edits back into the device's parameter object.
 * The base class supplies the group box, the row grid and the switch button; a page's constructor
 * adds its rows, casts the parameter to the type it expects and fills the labels, which keep
 * "Unknown" when the cast fails. On the switchable pages a click stores the values, relabels the
 * button and emits ChangeParam. Constructors must add rows first and call finish last, because
 * finish places the spacer and the button.
 */
#include "cPages.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace rigpanel {

namespace {

QString Tr(const char* context, const char* text) { return QCoreApplication::translate(context, text); }

QLabel* ValueLabel(QWidget* parent) {
    auto* l = new QLabel("Unknown", parent);
    QFont f = l->font();
    f.setPointSize(10);
    l->setFont(f);
    return l;
}

// Compares the whole value rather than single bits, so 4 and 2 get a name and a combination such
// as 6 reads "Unknown".
QString MountText(const char* context, int32_t mount) {
    if (mount == 4)
        return Tr(context, "Внутренний");
    if (mount == 2)
        return Tr(context, "Внешний");
    return "Unknown";
}

void ShowGeneration(const char* context, int32_t generation, int32_t points, QLabel* gen, QLabel* count) {
    (void)context;
    // Generation 2 shows a fixed count of 511 and ignores the reported points; generation 3 shows
    // the reported number. Other generations leave both labels at "Unknown".
    if (generation == 2) {
        gen->setText("ZIR-2");
        count->setText("511");
    } else if (generation == 3) {
        gen->setText("ZIR-3");
        count->setText(QString::number(points));
    }
}

} // namespace

// Seconds are rounded up. For 559999999 the split gives 55°, 59' and 59.99964", which rounds up to
// 60 and carries twice, giving 56° 0' 0". For -555000000 the result is -55° -30' 0".
QString AngleText(int32_t value) {
    // Parts of the magnitude, each taking the sign: a carry then stays in one direction.
    const bool negative = value < 0;
    // Converting to double before taking the magnitude keeps the smallest int32_t from
    // overflowing.
    const double d = std::abs(double(value)) / 10000000.0;
    long deg = long(d);
    const double m = (d - double(deg)) * 60.0;
    long min = long(m);
    // The small tolerance stops floating-point noise just above a whole second from being rounded
    // up to the next one.
    long sec = long(std::ceil((m - double(min)) * 60.0 - 1e-9));
    if (sec >= 60) {
        sec -= 60;
        ++min;
    }
    if (min >= 60) {
        min -= 60;
        ++deg;
    }
    const long sign = negative ? -1 : 1;
    return QString("%1° %2' %3\"").arg(sign * deg).arg(sign * min).arg(sign * sec);
}

// Only 0 to 99 is shifted, so 24 becomes 2024 while 2024 and negative values are printed
// unchanged.
QString YearText(int32_t year) { return QString::number(year >= 0 && year < 100 ? 2000 + year : year); }

cPageBase::cPageBase(ConsolidatParam* device, const QString& title, QWidget* parent)
    : QWidget(parent), m_device(device) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_group = new QGroupBox(title, this);
    m_group->setFlat(true);
    m_group->setAlignment(Qt::AlignHCenter);
    QFont f = m_group->font();
    f.setPointSize(12);
    f.setBold(false);
    m_group->setFont(f);
    outer->addWidget(m_group);
    m_column = new QVBoxLayout(m_group);
    // Rows go into whichever grid m_rows points at, so a page can swap in a new grid to continue
    // below another widget.
    m_rows = new QGridLayout;
    m_column->addLayout(m_rows);
}

QLabel* cPageBase::addRow(const QString& caption) {
    QLabel* value = ValueLabel(m_group);
    addWidgetRow(caption, value);
    return value;
}

void cPageBase::addWidgetRow(const QString& caption, QWidget* w) {
    auto* c = new QLabel(caption, m_group);
    QFont f = c->font();
    f.setPointSize(10);
    c->setFont(f);
    // An empty QGridLayout already reports one row, so the first caption lands in row 1 and row 0
    // stays empty. Later rows follow on from there.
    const int row = m_rows->rowCount();
    m_rows->addWidget(c, row, 0);
    m_rows->addWidget(w, row, 1);
}

QSpinBox* cPageBase::addSpin(const QString& caption) {
    auto* s = new QSpinBox(m_group);
    // QSpinBox clamps to this range without notice: a device value of 12000 is shown as 10000, and
    // that is what the next confirmed click writes back. Zero is the value the click handlers
    // refuse.
    s->setRange(0, 10000);
    s->setSingleStep(1);
    s->setMinimumSize(100, 30);
    s->setAlignment(Qt::AlignCenter);
    addWidgetRow(caption, s);
    return s;
}

// Creates the button but does not place it; finish puts it in the column. Must be called from the
// constructor body of the page class, because showSwitch asks for the class name.
QPushButton* cPageBase::addSwitch(bool on) {
    m_switch = new QPushButton(m_group);
    m_switch->setObjectName("switch");
    m_switch->setCheckable(true);
    m_switch->setMinimumHeight(40);
    showSwitch(on);
    return m_switch;
}

void cPageBase::showSwitch(bool on) {
    // setChecked does not emit clicked, so calling this from a click handler does not start it
    // again.
    m_switch->setChecked(on);
    // Each page class has its own catalogue context: its name without the namespace.
    QByteArray context = metaObject()->className();
    // "rigpanel::cDataGPS" becomes "cDataGPS". metaObject is virtual and answers for the class
    // whose constructor is running, so a call from the cPageBase constructor would look up the
    // wrong context.
    context = context.mid(context.lastIndexOf(':') + 1);
    // The caption names what the next click will do, not the present state.
    m_switch->setText(on ? Tr(context.constData(), "Выключить устройство") : Tr(context.constData(), "Включить устройство"));
}

// The stretch pushes the rows up and the button, if the page has one, down. A widget added to the
// column afterwards would land below the spacer.
void cPageBase::finish() {
    m_column->addStretch();
    if (m_switch)
        m_column->addWidget(m_switch);
}

cDataBU::cDataBU(ConsolidatParam* device, QWidget* parent)
    : cPageBase(device, Tr("cDataBU", "Блок управления"), parent) {
    m_generation = addRow(Tr("cDataBU", "Поколение:"));
    m_firmware = addRow(Tr("cDataBU", "Версия прошивки:"));
    m_points = addRow(Tr("cDataBU", "Кол-во точек:"));
    finish();
    // dynamic_cast also yields null for a null param, so the one check below covers a missing
    // device, a missing parameter and a parameter of another type.
    const auto* p = device ? dynamic_cast<const _ParamControlUnit*>(device->param) : nullptr;
    if (!p)
        return;
    group()->setTitle(p->name);
    ShowGeneration("cDataBU", p->generation, p->points, m_generation, m_points);
    m_firmware->setText(p->firmware);
}

cSimpleAB::cSimpleAB(const AntennaSubUnit& sub, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(sub.name, this);
    outer->addWidget(box);
    auto* grid = new QGridLayout(box);
    // Takes the caption untranslated and looks it up in the cSimpleAB context. The values are
    // copied into labels, so the sub-unit is not needed after construction.
    const auto row = [&](const char* caption, int32_t v) {
        const int r = grid->rowCount();
        grid->addWidget(new QLabel(Tr("cSimpleAB", caption), box), r, 0);
        QLabel* value = ValueLabel(box);
        value->setText(QString::number(v));
        grid->addWidget(value, r, 1);
        return value;
    };
    m_sweep = row("Развертка:", sub.sweep);
    m_shift = row("Сдвиг:", sub.shift);
    m_coarse = row("Грубый сдвиг:", sub.coarseShift);
    m_logical = row("Лог. канал:", sub.logicalChannel);
}

cDataAB::cDataAB(ConsolidatParam* device, QWidget* parent)
    : cPageBase(device, Tr("cDataAB", "Антенный блок"), parent) {
    m_generation = addRow(Tr("cDataAB", "Поколение:"));
    m_firmware = addRow(Tr("cDataAB", "Версия прошивки:"));
    m_points = addRow(Tr("cDataAB", "Кол-во точек:"));
    m_channel = addRow(Tr("cDataAB", "Канал:"));
    const auto* p = device ? dynamic_cast<const _ParamAntenUnit*>(device->param) : nullptr;
    if (p) {
        group()->setTitle(p->name);
        ShowGeneration("cDataAB", p->generation, p->points, m_generation, m_points);
        m_firmware->setText(p->firmware);
        m_channel->setText(QString::number(p->channel));
        // The sub-units stack top to bottom above the final spacer.
        for (const AntennaSubUnit& s : p->subUnits)
            m_column->addWidget(new cSimpleAB(s, group()));
    }
    finish();
}

cDataDPI::cDataDPI(ConsolidatParam* device, QWidget* parent)
    : cPageBase(device, Tr("cDataDPI", "Умный ДП"), parent) {
    m_serial = addRow(Tr("cDataDPI", "Серийный номер:"));
    m_pulses = addRow(Tr("cDataDPI", "Количество импульсов:"));
    m_mount = addRow(Tr("cDataDPI", "Тип:"));
    auto* side = new QGroupBox(Tr("cDataDPI", "Колесо"), group());
    auto* sideRow = new QHBoxLayout(side);
    m_right = new QRadioButton(Tr("cDataDPI", "Правое"), side);
    m_left = new QRadioButton(Tr("cDataDPI", "Левое"), side);
    sideRow->addWidget(m_right);
    sideRow->addWidget(m_left);
    m_column->addWidget(side);
    // Starts a second grid so that the diameter row appears below the wheel box; adding it to the
    // first grid would put it above.
    m_rows = new QGridLayout;
    m_column->addLayout(m_rows);
    m_diameter = addSpin(Tr("cDataDPI", "Диаметр(мм):"));
    const auto* p = device ? dynamic_cast<const _ParamDisplacementSensor*>(device->param) : nullptr;
    addSwitch(p && p->enabled);
    finish();
    if (!p)
        return;
    // With both values at -1 the serial number and pulses stay "Unknown" and the wheel side cannot
    // be chosen.
    if (p->serialNumber == -1 && p->wheelSide == -1) {
        m_right->setEnabled(false);
        m_left->setEnabled(false);
    } else {
        m_serial->setText(QString::number(p->serialNumber));
        m_pulses->setText(QString::number(p->pulses));
        m_right->setChecked(p->wheelSide == 1);
        m_left->setChecked(p->wheelSide == 2);
    }
    m_diameter->setValue(std::max(p->diameter, 0));
    m_mount->setText(MountText("cDataDPI", p->mount));
    // Connected only once the parameter is known to have the right type, which is why clickButton
    // uses its cast result without a check.
    connect(m_switch, &QPushButton::clicked, this, &cDataDPI::clickButton);
}

void cDataDPI::clickButton() {
    auto* p = dynamic_cast<_ParamDisplacementSensor*>(m_device->param);
    // The button is checkable, so its state has already flipped when this runs. With no diameter
    // the click is refused: the parameter stays untouched and no signal goes out.
    if (m_diameter->value() == 0) {
        m_switch->setChecked(false);
        return;
    }
    // If neither side is chosen, the stored side is kept.
    if (m_right->isChecked())
        p->wheelSide = 1;
    else if (m_left->isChecked())
        p->wheelSide = 2;
    p->diameter = m_diameter->value();
    p->enabled = m_switch->isChecked() ? 1 : 0;
    showSwitch(p->enabled);
    emit ChangeParam(m_device);
}

cDataSimpleDP::cDataSimpleDP(ConsolidatParam* device, QWidget* parent)
    : cPageBase(device, Tr("cDataSimpleDP", "Датчик перемещения"), parent) {
    m_mount = addRow(Tr("cDataSimpleDP", "Тип:"));
    m_diameter = addSpin(Tr("cDataSimpleDP", "Диаметр(мм):"));
    m_pulses = addSpin(Tr("cDataSimpleDP", "Импульсы:"));
    const auto* p = device ? dynamic_cast<const _SimpleDP*>(device->param) : nullptr;
    addSwitch(p && p->enabled);
    finish();
    if (!p)
        return;
    group()->setTitle(p->name);
    m_mount->setText(MountText("cDataSimpleDP", p->mount));
    m_diameter->setValue(p->diameter);
    m_pulses->setValue(p->pulses);
    connect(m_switch, &QPushButton::clicked, this, &cDataSimpleDP::clickButton);
}

void cDataSimpleDP::clickButton() {
    auto* p = dynamic_cast<_SimpleDP*>(m_device->param);
    // Both numbers are needed here, because the pulses are entered by the user rather than only
    // displayed as on the smart-sensor page.
    if (m_diameter->value() == 0 || m_pulses->value() == 0) {
        m_switch->setChecked(false);
        return;
    }
    p->pulses = m_pulses->value();
    p->diameter = m_diameter->value();
    p->enabled = m_switch->isChecked() ? 1 : 0;
    showSwitch(p->enabled);
    // Emitted last, since the receiver reads the new values from the parameter object itself.
    emit ChangeParam(m_device);
}

cDataGPS::cDataGPS(ConsolidatParam* device, QWidget* parent)
    : cPageBase(device, "Global Positioning System", parent) {
    m_year = addRow(Tr("cDataGPS", "Год:"));
    m_month = addRow(Tr("cDataGPS", "Месяц:"));
    m_day = addRow(Tr("cDataGPS", "День:"));
    m_hour = addRow(Tr("cDataGPS", "Час:"));
    m_latitude = addRow(Tr("cDataGPS", "Широта:"));
    m_longitude = addRow(Tr("cDataGPS", "Долгота:"));
    m_satellites = addRow(Tr("cDataGPS", "Спутники:"));
    const auto* p = device ? dynamic_cast<const _ParamGps*>(device->param) : nullptr;
    addSwitch(p && p->enabled);
    finish();
    if (!p)
        return;
    m_year->setText(YearText(p->year));
    m_month->setText(QString::number(p->month));
    m_day->setText(QString::number(p->day));
    m_hour->setText(QString::number(p->hour));
    m_latitude->setText(AngleText(p->latitude));
    m_longitude->setText(AngleText(p->longitude));
    m_satellites->setText(QString::number(p->satellites));
    connect(m_switch, &QPushButton::clicked, this, &cDataGPS::clickButton);
}

// There is nothing to enter for this device, so a click is accepted without conditions.
void cDataGPS::clickButton() {
    auto* p = dynamic_cast<_ParamGps*>(m_device->param);
    p->enabled = m_switch->isChecked() ? 1 : 0;
    showSwitch(p->enabled);
    emit ChangeParam(m_device);
}

} // namespace rigpanel
