/*
 * Turns the device records into a configuration and lets the user choose one of its sensors. Parse
 * sorts and checks the records and builds the control unit, the antenna units and their sensors;
 * Fill, run at each exec, copies the sensors into m_items, one vector per list, and restores the
 * stored choice. From then on the sensor panel works on those copies through Shown, the selected
 * row of the list last touched. The sensor marked for use is kept as list and row and mirrored in
 * m_Choice and the plain result members, so both must change together. m_Records has to be in
 * place before exec.
 */
#include "CConfig2.h"

#include "MessageSink.h"
#include "QtStringTable.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace dlv {

using namespace rigpanel;

namespace {

// The field may be full to its last unit without a terminating zero, so the length is counted up
// to kTextUnits and passed on explicitly.
QString Text(const char16_t (&field)[kTextUnits]) {
    int n = 0;
    while (n < kTextUnits && field[n])
        ++n;
    return QString::fromUtf16(field, n);
}

// The unit is left alone here; Fill sets it when it copies the entry into a list.
SensorEntry Simple(const DeviceMenuRecord &r, unsigned name, int type, int direction, int input = 1) {
    SensorEntry s;
    s.name = LoadQString(name);
    s.type = type;
    s.direction = direction;
    s.input = input;
    s.diameter = r.simple.diameter;
    s.pulses = r.simple.pulses;
    return s;
}

// Input 2 stands for internal and 1 for external; Fill and OnUse translate these to the bits 4 and
// 2 of the choice.
SensorEntry Pulse(const SmartSensorRecord &r, bool internal, int unit) {
    SensorEntry s;
    s.name = LoadQString(internal ? 65754 : 65755);
    s.cls = 2;
    s.type = 2;
    s.input = internal ? 2 : 1;
    s.diameter = r.diameter;
    s.pulses = r.pulses;
    s.further = r.serialNumber;
    s.unit = unit;
    return s;
}

} // namespace

// Returns 1 when the records fit together, -1 for a kind outside 0 to 10, -2 for a wrong number or
// combination of records, and -3 when the control unit announces a GPS or an external sensor that
// has no record. A failure leaves whatever was filled in up to that point.
int DeviceConfiguration::Parse(const std::vector<DeviceMenuRecord> &records) {
    *this = {};
    // These point into the caller's records and live only during this call; what is kept gets
    // copied. In simple, kind k sits at k - 3, so kinds 3 to 7 use 0 to 4 and kind 10 uses 7.
    std::vector<const DeviceMenuRecord *> cu, ant, antSensors, cuExt, gpsRecs, choices, simple[8];
    for (const DeviceMenuRecord &r : records) {
        if (r.kind < 0 || r.kind > 10)
            return -1;
        switch (r.kind) {
        case 0: cu.push_back(&r); break;
        case 1: ant.push_back(&r); break;
        case 2:
            // A nonzero channel ties the sensor to an antenna unit. Channel 0 means the control
            // unit itself, which accepts only an external sensor (mount bit 2).
            if (r.smart.channel != 0)
                antSensors.push_back(&r);
            else if (r.smart.mount & 2)
                cuExt.push_back(&r);
            else
                return -2;
            break;
        case 8: gpsRecs.push_back(&r); break;
        case 9: choices.push_back(&r); break;
        default: simple[r.kind - 3].push_back(&r); break; // 3..7 and 10
        }
    }
    // One control unit and one to four antenna records are required; the rest here may be missing.
    // Two carry-back records pass, but only the first is read.
    if (cu.size() != 1 || gpsRecs.size() > 1 || ant.empty() || ant.size() > 4 || antSensors.size() > 4 ||
        cuExt.size() > 1 || choices.size() > 2)
        return -2;
    // Kinds 3 to 7 must each occur at least once, because the first record of each is dereferenced
    // at the end. Kind 10 is optional.
    for (int k = 3; k <= 7; ++k)
        if (simple[k - 3].empty())
            return -2;
    if (!choices.empty()) {
        const CarryBackRecord &c = choices[0]->carryBack;
        choice = {c.channel, c.mount, c.enabled, c.sensorKind};
    }
    const ControlUnitRecord &c = cu[0]->controlUnit;
    // Bit 4 selects the generation for the whole parse: it decides how antenna records are
    // grouped, how units are numbered and where their sensors come from.
    const bool third = (c.generationFlags & 4) != 0;
    ControlUnitInfo info;
    info.name = third ? " ZIR-3" : " ZIR-2";
    info.version = Text(c.firmware);
    info.generation = third ? 2 : 1;
    info.size = third ? c.points : 511;
    info.channel = c.reserved20;
    unit = info;
    const bool gpsBit = c.attached & 1, extBit = c.attached & 2;
    // Without bit 4 the control unit can have neither GPS nor an external sensor, whether
    // announced by a flag or present as a record.
    if (!third && (gpsBit || !gpsRecs.empty() || extBit || !cuExt.empty()))
        return -2;
    // Flag and record must agree: a flag without its record gives -3, a record without its flag
    // -2. The external sensor below follows the same rule.
    if (gpsBit && gpsRecs.empty())
        return -3;
    if (!gpsBit && !gpsRecs.empty())
        return -2;
    if (gpsBit) {
        GpsInputEntry g;
        const GpsRecord &r = gpsRecs[0]->gps;
        const int32_t v[8] = {r.enabled, r.year, r.month, r.day, r.hour, r.latitude, r.longitude, r.satellites};
        std::copy(std::begin(v), std::end(v), g.values);
        gps = g;
    }
    if (extBit && cuExt.empty())
        return -3;
    if (!extBit && !cuExt.empty())
        return -2;
    if (extBit)
        unitExternal = Pulse(cuExt[0]->smart, false, 0);
    // Each pass takes the first unused antenna record and gathers its partners into one unit. With
    // link keys 7, 0, 7 on an older control unit, records 0 and 2 become unit 1 and record 1
    // becomes unit 2.
    std::vector<bool> used(ant.size(), false), sensorUsed(antSensors.size(), false);
    int number = 0;
    for (size_t i = 0; i < ant.size(); ++i) {
        if (used[i])
            continue;
        used[i] = true;
        const AntennaRecord &a = ant[i]->antenna;
        // The antenna's own flag, which may differ from the control unit's; it sets the name,
        // generation and size of this unit only.
        const bool unitThird = (a.flags & 4) != 0;
        AntennaUnitInfo u;
        u.name = unitThird ? " ZIR-3" : " ZIR-2";
        u.names << Text(a.name);
        u.version = Text(a.firmware);
        u.generation = unitThird ? 2 : 1;
        u.size = unitThird ? a.points : 511;
        // The newer control unit addresses antennas by channel. Otherwise units are counted from
        // 1, and a merged record uses up no number, as it is skipped above.
        u.unit = third ? a.channel : ++number;
        u.channels.push_back({Text(a.name), a.sweep, a.shift, a.coarseShift, a.logicalChannel});
        if (unitThird && third) {
            for (size_t k = 0; k < antSensors.size(); ++k) {
                const SmartSensorRecord &s = antSensors[k]->smart;
                // A sensor belongs to the unit with its channel, and each unit has one internal
                // and one external slot; a second sensor for the same slot makes the records
                // invalid.
                if (sensorUsed[k] || s.channel != u.unit)
                    continue;
                const bool internal = (s.mount & 4) != 0;
                std::optional<SensorEntry> &slot = internal ? u.internal : u.external;
                if (slot)
                    return -2;
                slot = Pulse(s, internal, u.unit);
                sensorUsed[k] = true;
            }
        } else if (!third) {
            // Here no sensor record is consulted: the antenna's mount bits alone say what is
            // fitted, and the -1 values stand for what is not known.
            const SmartSensorRecord unknown{kSmartSensor, u.unit, 0, -1, -1, -1, -1};
            if (a.mounts & 2)
                u.external = Pulse(unknown, false, u.unit);
            if (a.mounts & 4)
                u.internal = Pulse(unknown, true, u.unit);
        }
        // Key 0 means the record stands alone, so no partner is searched for it.
        const bool byLink = !third && a.pairKey != 0;
        bool merged = false;
        for (size_t j = i + 1; j < ant.size() && (third || byLink); ++j) {
            const AntennaRecord &b = ant[j]->antenna;
            if (used[j] || (third ? b.channel != a.channel : b.pairKey != a.pairKey))
                continue;
            used[j] = merged = true;
            u.names << Text(b.name);
            u.channels.push_back({Text(b.name), b.sweep, b.shift, b.coarseShift, b.logicalChannel});
            // A link joins exactly two records. With three records of key 7 the third starts a
            // unit of its own, finds no partner and fails the check below.
            if (byLink)
                break;
        }
        if (byLink && !merged)
            return -2;
        antennas.push_back(u);
    }
    // The dialog has lists for two antenna units. Four records can still pass when they merge into
    // two units.
    if (antennas.size() > 2)
        return -2;
    // Only the first record of each kind counts. Direction 2 is what later allows the reverse box,
    // so kind5 and kind6 cannot be reversed.
    encoder = Simple(*simple[0][0], 65745, 3, 2);
    wheel = Simple(*simple[1][0], 65756, 4, 2);
    if (!simple[7].empty())
        kind10 = Simple(*simple[7][0], 65760, 10, 2);
    kind5 = Simple(*simple[2][0], 65759, 5, 1);
    kind6 = Simple(*simple[3][0], 65758, 6, 1);
    kind7 = Simple(*simple[4][0], 65757, 7, 2, 2);
    return 1;
}

// Column i of the grid holds the heading button, sensor list and use box of list i: 0 for the
// control unit, 1 and 2 for the antenna units. Fill, OnUse and m_items rely on the same numbering.
CConfig2::CConfig2(QWidget *parent) : QDialog(parent) {
    setWindowTitle(LoadQString(65742));
    m_pUnit = new QPushButton(LoadQString(72026), this);
    m_pUnit->setObjectName("3001");
    m_pAnt1 = new QPushButton(LoadQString(72190), this);
    m_pAnt1->setObjectName("3003");
    m_pAnt2 = new QPushButton(LoadQString(72191), this);
    m_pAnt2->setObjectName("3004");
    m_pGps = new QCheckBox("GPS", this);
    m_pGps->setObjectName("3005");
    auto *grid = new QGridLayout;
    const int listIds[3] = {1321, 3007, 3009}, useIds[3] = {1258, 1259, 1260};
    QPushButton *heads[3] = {m_pUnit, m_pAnt1, m_pAnt2};
    for (int i = 0; i < 3; ++i) {
        m_pLists[i] = new QListWidget(this);
        m_pLists[i]->setObjectName(QString::number(listIds[i]));
        m_pUses[i] = new QCheckBox(this);
        m_pUses[i]->setObjectName(QString::number(useIds[i]));
        grid->addWidget(heads[i], 0, i);
        grid->addWidget(m_pLists[i], 1, i);
        grid->addWidget(m_pUses[i], 2, i);
        // clicked comes from the user only, so setChecked in Fill and OnUse does not call OnUse
        // again. currentRowChanged also fires for changes made by code, which is how Fill updates
        // the sensor panel.
        connect(m_pUses[i], &QCheckBox::clicked, this, [this, i] { OnUse(i); });
        connect(m_pLists[i], &QListWidget::currentRowChanged, this, [this, i] { OnSelect(i); });
    }
    grid->addWidget(m_pGps, 0, 3);
    m_pSensorName = new QLabel("-", this);
    m_pSensorName->setObjectName("3017");
    m_pDiameter = new QLineEdit(this);
    m_pDiameter->setObjectName("1405");
    m_pPulses = new QLineEdit(this);
    m_pPulses->setObjectName("1410");
    m_pReverse = new QCheckBox(LoadQString(65720), this);
    m_pReverse->setObjectName("3016");
    auto *sensor = new QGridLayout;
    sensor->addWidget(m_pSensorName, 0, 0, 1, 2);
    sensor->addWidget(new QLabel(LoadQString(65746), this), 1, 0);
    sensor->addWidget(m_pDiameter, 1, 1);
    sensor->addWidget(new QLabel(LoadQString(65747), this), 2, 0);
    sensor->addWidget(m_pPulses, 2, 1);
    sensor->addWidget(m_pReverse, 3, 0, 1, 2);
    const auto label = [this](const char *id) {
        auto *l = new QLabel("-", this);
        l->setObjectName(id);
        return l;
    };
    m_pInfoName = label("3018");
    m_pGeneration = label("1032");
    m_pVersion = label("1039");
    m_pSize = label("1014");
    m_pChannel = label("1015");
    const char *row1[3] = {"3022", "3023", "3027"}, *row2[3] = {"3028", "3029", "1461"};
    auto *info = new QGridLayout;
    info->addWidget(m_pInfoName, 0, 0, 1, 2);
    const unsigned captions[4] = {65748, 65749, 65750, 65751};
    QLabel *values[4] = {m_pGeneration, m_pVersion, m_pSize, m_pChannel};
    for (int i = 0; i < 4; ++i) {
        info->addWidget(new QLabel(LoadQString(captions[i]), this), i + 1, 0);
        info->addWidget(values[i], i + 1, 1);
    }
    for (int i = 0; i < 3; ++i) {
        m_pRow1[i] = label(row1[i]);
        m_pRow2[i] = label(row2[i]);
        info->addWidget(m_pRow1[i], 5, i);
        info->addWidget(m_pRow2[i], 6, i);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(sensor);
    bottom->addLayout(info);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(bottom);
    layout->addWidget(buttons);

    // editingFinished comes on Enter or loss of focus, not per keystroke, so a half-typed number
    // is not stored.
    connect(m_pDiameter, &QLineEdit::editingFinished, this, [this] { OnEdit(true); });
    connect(m_pPulses, &QLineEdit::editingFinished, this, [this] { OnEdit(false); });
    connect(m_pReverse, &QCheckBox::clicked, this, [this](bool on) {
        SensorEntry *s = Shown();
        // The tick holds only for a sensor of direction 2, or when no sensor is shown; otherwise
        // the box is set back at once.
        m_bReverse = on && (!s || s->direction == 2);
        m_pReverse->setChecked(m_bReverse);
        if (s)
            s->reverse = m_bReverse;
    });
    connect(m_pGps, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_Config.gps)
            return;
        m_Config.gps->values[0] = on ? 1 : 0;
        // All eight values are copied, so m_Gps stays in step with the configuration and not just
        // in its first entry, the on/off value.
        std::copy(std::begin(m_Config.gps->values), std::end(m_Config.gps->values), m_Gps);
        m_bGpsOn = on;
    });
    connect(m_pUnit, &QPushButton::clicked, this, &CConfig2::ShowUnit);
    connect(m_pAnt1, &QPushButton::clicked, this, [this] { ShowAntenna(0); });
    connect(m_pAnt2, &QPushButton::clicked, this, [this] { ShowAntenna(1); });
}

int CConfig2::exec() {
    Fill();
    return QDialog::exec();
}

void CConfig2::Fill() {
    // Done before the lists are cleared: clearing can signal a row change, and Shown then needs
    // three vectors to index.
    m_items.assign(3, {});
    for (QListWidget *l : m_pLists)
        l->clear();
    const int parsed = m_Config.Parse(m_Records);
    // Only -2 empties the dialog with a message. After -1 or -3 the filling goes on with what
    // Parse had set before it stopped.
    if (parsed == -2) {
        ShowMessage(LoadString(65743), {}, MsgIcon::Warning, MsgButtons::Ok);
        m_Config = {};
        m_pAnt1->setVisible(false);
        m_pAnt2->setVisible(false);
        m_pGps->setEnabled(false);
        return;
    }
    m_Choice = m_Config.choice;
    QPushButton *heads[2] = {m_pAnt1, m_pAnt2};
    for (int i = 0; i < 2; ++i) {
        const bool present = i < int(m_Config.antennas.size());
        heads[i]->setVisible(present);
        if (present)
            heads[i]->setText(LoadQString(i ? 72191 : 72190) + m_Config.antennas[size_t(i)].name);
    }
    if (m_Config.unit)
        m_pUnit->setText(LoadQString(72026) + m_Config.unit->name);
    ShowUnit();
    m_pGps->setEnabled(m_Config.gps.has_value());
    if (m_Config.gps) {
        std::copy(std::begin(m_Config.gps->values), std::end(m_Config.gps->values), m_Gps);
        m_bGpsOn = m_Config.gps->values[0] != 0;
        m_pGps->setChecked(m_bGpsOn);
    }
    // Per list: the control unit's sensors, then each antenna unit's.
    const auto add = [&](int list, const std::optional<SensorEntry> &s, int unit) {
        if (!s)
            return;
        // A copy per list: the wheel, kind7 and kind6 stand under both antenna units, each with
        // its own unit number and its own edits, while m_Config keeps the parsed values.
        SensorEntry e = *s;
        e.unit = unit;
        m_items[size_t(list)].push_back(e);
    };
    add(0, m_Config.unitExternal, 0);
    add(0, m_Config.kind5, 0);
    add(0, m_Config.encoder, 0);
    for (size_t i = 0; i < m_Config.antennas.size() && i < 2; ++i) {
        const AntennaUnitInfo &u = m_Config.antennas[i];
        const int list = int(i) + 1;
        add(list, u.internal, u.unit);
        add(list, u.external, u.unit);
        add(list, m_Config.wheel, u.unit);
        add(list, m_Config.kind7, u.unit);
        add(list, m_Config.kind6, u.unit);
    }
    for (int list = 0; list < 3; ++list) {
        // Row 0 is the entry for no sensor, so item k of m_items stands in row k + 1.
        m_pLists[list]->addItem(LoadQString(65744));
        for (const SensorEntry &s : m_items[size_t(list)])
            m_pLists[list]->addItem(s.name);
        m_pLists[list]->setCurrentRow(0);
        m_pUses[list]->setChecked(false);
        // The control unit's list is always usable, list 1 needs one antenna unit and list 2 needs
        // two.
        m_pLists[list]->setEnabled(list == 0 || list <= int(m_Config.antennas.size()));
    }
    for (int list = 0; list < 3; ++list) {
        const auto &items = m_items[size_t(list)];
        for (size_t k = 0; k < items.size(); ++k) {
            const SensorEntry &s = items[k];
            // Input 1 needs bit 2 of the stored flags, any other input bit 4. A choice of {1, 4,
            // 1, 2} thus finds the internal sensor of unit 1: first in its list, k = 0, row 1.
            const bool inputMatches = s.input == 1 ? (m_Choice.c1 & 2) != 0 : (m_Choice.c1 & 4) != 0;
            if (m_Choice.c2 > 0 && s.unit == m_Choice.c0 && inputMatches && s.type == m_Choice.c3) {
                // The row change runs OnSelect, so the panel shows this sensor. Setting the box
                // does not run OnUse, hence the result members are filled here as well.
                m_pLists[list]->setCurrentRow(int(k) + 1);
                m_pUses[list]->setChecked(true);
                m_nChosenList = list;
                m_nChosenRow = int(k);
                m_nUnit = s.unit;
                m_nFlags = m_Choice.c1;
                m_nDiameter = s.diameter;
                m_nPulses = s.pulses;
                m_bSensorValid = true;
            }
        }
    }
    m_pReverse->setChecked(m_bReverse);
}

// Null when no list has been touched yet, no row is current or row 0 is selected; callers have to
// test for it.
SensorEntry *CConfig2::Shown() {
    if (m_nShownList < 0)
        return nullptr;
    const int row = m_pLists[m_nShownList]->currentRow() - 1;
    auto &items = m_items[size_t(m_nShownList)];
    return row >= 0 && row < int(items.size()) ? &items[size_t(row)] : nullptr;
}

SensorEntry *CConfig2::Chosen() {
    if (m_nChosenList < 0 || m_nChosenRow < 0)
        return nullptr;
    return &m_items[size_t(m_nChosenList)][size_t(m_nChosenRow)];
}

// Null shows a dash and zeros and greys the reverse box.
void CConfig2::ShowSensor(const SensorEntry *s) {
    m_pSensorName->setText(s ? s->name : QString("-"));
    m_pDiameter->setText(QString::number(s ? s->diameter : 0));
    m_pPulses->setText(QString::number(s ? s->pulses : 0));
    m_pReverse->setEnabled(s && s->direction == 2);
}

void CConfig2::OnSelect(int list) {
    m_nShownList = list;
    ShowSensor(Shown());
}

void CConfig2::OnUse(int list) {
    if (!m_pUses[list]->isChecked())
        return; // unchecking keeps the choice
    // Ticking a box need not touch the list's selection, so this list is made the shown one before
    // its row is looked up.
    m_nShownList = list;
    SensorEntry *s = Shown();
    // Row 0 cannot be used: the tick is taken back and the earlier choice stays.
    if (!s) {
        m_pUses[list]->setChecked(false);
        return;
    }
    for (int i = 0; i < 3; ++i)
        if (i != list)
            m_pUses[i]->setChecked(false);
    m_nChosenList = list;
    m_nChosenRow = m_pLists[list]->currentRow() - 1;
    // The inverse of the match in Fill: the internal sensor of unit 1, input 2 and type 2, is
    // stored as {1, 4, 1, 2} and is found again from that.
    m_Choice = {list == 0 ? 0 : s->unit, s->input == 2 ? 4 : 2, 1, s->type};
    ShowSensor(s);
    m_nUnit = m_Choice.c0;
    m_nFlags = m_Choice.c1;
    m_nDiameter = s->diameter;
    m_nPulses = s->pulses;
    m_bSensorValid = true;
}

void CConfig2::OnEdit(bool diameter) {
    SensorEntry *s = Shown();
    // toInt gives 0 for text that is no number or does not fit an int, so such input is dropped
    // along with zero and negative values; the entry keeps its old value.
    const int v = (diameter ? m_pDiameter : m_pPulses)->text().toInt();
    if (!s || v <= 0)
        return;
    (diameter ? s->diameter : s->pulses) = v;
    // Same address means the edited sensor is the one in use, so the result follows the edit.
    // Editing another sensor changes only its list entry.
    if (s == Chosen())
        (diameter ? m_nDiameter : m_nPulses) = v;
}

void CConfig2::ShowUnit() {
    for (QLabel *l : {m_pInfoName, m_pGeneration, m_pVersion, m_pSize, m_pChannel})
        l->setText("-");
    // The channel rows belong to antenna units and are hidden for the control unit.
    for (int i = 0; i < 3; ++i) {
        m_pRow1[i]->setVisible(false);
        m_pRow2[i]->setVisible(false);
    }
    if (!m_Config.unit) {
        m_pInfoName->setText(LoadQString(65753));
        return;
    }
    const ControlUnitInfo &u = *m_Config.unit;
    m_pInfoName->setText(u.name);
    m_pGeneration->setText(u.generation == 1 ? "ZIR2" : u.generation == 2 ? "ZIR3" : "Unknown");
    m_pVersion->setText(u.version);
    m_pSize->setText(QString::number(u.size));
    m_pChannel->setText(QString::number(u.channel));
}

void CConfig2::ShowAntenna(int i) {
    // Called for its hiding of the channel rows, so a unit with one channel does not keep the
    // second row of the unit shown before; the texts it sets are overwritten below.
    ShowUnit();
    for (QLabel *l : {m_pInfoName, m_pGeneration, m_pVersion, m_pSize, m_pChannel})
        l->setText("-");
    if (i >= int(m_Config.antennas.size())) {
        m_pInfoName->setText(LoadQString(65753));
        return;
    }
    const AntennaUnitInfo &u = m_Config.antennas[size_t(i)];
    m_pInfoName->setText(u.names.join("/"));
    m_pGeneration->setText(u.generation == 1 ? "ZIR2" : u.generation == 2 ? "ZIR3" : "Unknown");
    m_pVersion->setText(u.version);
    m_pSize->setText(QString::number(u.size));
    m_pChannel->setText(QString::number(u.unit));
    QLabel **rows[2] = {m_pRow1, m_pRow2};
    // There are two rows, so further channels of a merged unit appear only in the joined name
    // above.
    for (int r = 0; r < 2 && r < int(u.channels.size()); ++r) {
        const AntennaChannel &c = u.channels[r];
        const QString texts[3] = {c.name, QString::number(c.sweep), QString::number(c.channel)};
        for (int k = 0; k < 3; ++k) {
            rows[r][k]->setText(texts[k]);
            rows[r][k]->setVisible(true);
        }
    }
}

} // namespace dlv
