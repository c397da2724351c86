#pragma once
// "Датчики перемещения": the equipment the radar reported, as device
// records: the control unit, its antenna units with their channels, the GPS
// input and the displacement sensors each unit offers. The operator picks
// the sensor that drives the distance count, edits its wheel, sets the
// reverse direction and switches the GPS input; the caller reads the choice
// after OK. A list that breaks the rules is refused with a message.
#include "CWheelPropertes.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace dlv {

struct ControlUnitInfo {
    QString name, version;
    int generation = 1; // 2 third generation, 1 otherwise
    int size = 511, channel = 0;
};

struct AntennaChannel {
    QString name;
    int sweep = 0, value2 = 0, value3 = 0, channel = 0;
};

struct SensorEntry {
    QString name;
    int input = 1;     // 2: internal pulse sensor and the antenna's own wheel
    int cls = 1;       // 1 simple, 2 pulse sensor
    int direction = 2; // 2 reversible, 1 one way
    int type = 0;      // 2 pulse sensor, 3 encoder, 4 wheel, 5, 6, 7, 10 as the record kinds
    int diameter = 0, pulses = 0;
    bool reverse = false;
    int unit = 0, further = 0;
};

struct AntennaUnitInfo {
    QString name;
    QStringList names; // of the merged records
    QString version;
    int generation = 1, size = 511, unit = 0;
    QList<AntennaChannel> channels;
    std::optional<SensorEntry> internal, external;
};

struct GpsInputEntry {
    QString name = "GPS";
    int values[8] = {}; // the first is on (1) or off (0)
};

// The records read: 1, or -1 (a kind outside 0..10), -2 (a rule broken),
// -3 (an announced GPS input or sensor without its record).
struct DeviceConfiguration {
    std::optional<ControlUnitInfo> unit;
    std::vector<AntennaUnitInfo> antennas; // at most two
    std::optional<SensorEntry> unitExternal, encoder, wheel, kind10, kind5, kind6, kind7;
    std::optional<GpsInputEntry> gps;
    ActiveSensor choice; // from the first kind-9 record
    int Parse(const std::vector<DeviceMenuRecord> &records);
};

class CConfig2 : public QDialog {
    Q_OBJECT
public:
    explicit CConfig2(QWidget *parent = nullptr);
    std::vector<DeviceMenuRecord> m_Records; // the caller's copy
    bool m_bReverse = false;

    // After OK: the choice, the chosen sensor's wheel, the GPS input.
    ActiveSensor m_Choice;
    int m_nUnit = 0, m_nFlags = 0, m_nDiameter = 0, m_nPulses = 0;
    bool m_bSensorValid = false;
    int m_Gps[8] = {};
    bool m_bGpsOn = false;

    int exec() override;

    DeviceConfiguration m_Config;
    QPushButton *m_pUnit, *m_pAnt1, *m_pAnt2;
    QCheckBox *m_pGps, *m_pReverse;
    QListWidget *m_pLists[3];
    QCheckBox *m_pUses[3];
    QLineEdit *m_pDiameter, *m_pPulses;
    QLabel *m_pSensorName;
    QLabel *m_pInfoName, *m_pGeneration, *m_pVersion, *m_pSize, *m_pChannel;
    QLabel *m_pRow1[3], *m_pRow2[3];

private:
    void Fill();
    void OnUse(int list);
    void OnSelect(int list);
    void ShowSensor(const SensorEntry *s);
    void OnEdit(bool diameter);
    void ShowUnit();
    void ShowAntenna(int i);
    SensorEntry *Shown();
    SensorEntry *Chosen();

    std::vector<std::vector<SensorEntry>> m_items; // per list, the sensors after the "none" item
    int m_nShownList = -1, m_nChosenList = -1, m_nChosenRow = -1;
};

} // namespace dlv
