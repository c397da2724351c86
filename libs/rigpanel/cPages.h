#pragma once
// The pages on the right of the device panel: the control unit and antenna
// unit pages only show what the host reported; the smart-sensor,
// simple-sensor and GPS pages switch the device on or off and, for a sensor,
// set its wheel. A confirmed change is written into the parameter object and
// signalled with ChangeParam. Values are read once, when the page is made.
#include "DeviceParams.h"

#include <QWidget>

class QGroupBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QVBoxLayout;

namespace rigpanel {

// A page's frame: a flat group box with caption/value rows.
class cPageBase : public QWidget {
    Q_OBJECT
public:
    cPageBase(ConsolidatParam* device, const QString& title, QWidget* parent);
    ConsolidatParam* device() const { return m_device; }
    QGroupBox* group() const { return m_group; }

protected:
    QLabel* addRow(const QString& caption);
    void addWidgetRow(const QString& caption, QWidget* w);
    QSpinBox* addSpin(const QString& caption);
    // The checkable on/off button at the bottom.
    QPushButton* addSwitch(bool on);
    void showSwitch(bool on);
    void finish();

    ConsolidatParam* m_device;
    QGroupBox* m_group;
    QVBoxLayout* m_column;
    QGridLayout* m_rows;
    QPushButton* m_switch = nullptr;
};

class cDataBU : public cPageBase {
    Q_OBJECT
public:
    explicit cDataBU(ConsolidatParam* device, QWidget* parent = nullptr);
    QLabel *m_generation, *m_firmware, *m_points;
};

class cSimpleAB : public QWidget {
    Q_OBJECT
public:
    cSimpleAB(const AntennaSubUnit& sub, QWidget* parent = nullptr);
    QLabel *m_sweep, *m_shift, *m_coarse, *m_logical;
};

class cDataAB : public cPageBase {
    Q_OBJECT
public:
    explicit cDataAB(ConsolidatParam* device, QWidget* parent = nullptr);
    QLabel *m_generation, *m_firmware, *m_points, *m_channel;
};

class cDataDPI : public cPageBase {
    Q_OBJECT
public:
    explicit cDataDPI(ConsolidatParam* device, QWidget* parent = nullptr);
    QLabel *m_serial, *m_pulses, *m_mount;
    QRadioButton *m_right, *m_left;
    QSpinBox* m_diameter;
    QPushButton* button() const { return m_switch; }
public slots:
    void clickButton();
signals:
    void ChangeParam(ConsolidatParam* UnionParam);
};

class cDataSimpleDP : public cPageBase {
    Q_OBJECT
public:
    explicit cDataSimpleDP(ConsolidatParam* device, QWidget* parent = nullptr);
    QLabel* m_mount;
    QSpinBox *m_diameter, *m_pulses;
    QPushButton* button() const { return m_switch; }
public slots:
    void clickButton();
signals:
    void ChangeParam(ConsolidatParam* UnionParam);
};

class cDataGPS : public cPageBase {
    Q_OBJECT
public:
    explicit cDataGPS(ConsolidatParam* device, QWidget* parent = nullptr);
    QLabel *m_year, *m_month, *m_day, *m_hour, *m_latitude, *m_longitude, *m_satellites;
    QPushButton* button() const { return m_switch; }
public slots:
    void clickButton();
signals:
    void ChangeParam(ConsolidatParam* UnionParam);
};

// Degrees, minutes and seconds of an angle in 1e-7 degree; seconds that
// round up to 60 carry into the minutes.
QString AngleText(int32_t value);
// The GPS receiver's two-digit year as a full year.
QString YearText(int32_t year);

} // namespace rigpanel
