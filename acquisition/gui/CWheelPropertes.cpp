/*
 * Lets the operator choose the displacement sensor and set its diameter, pulses, tape base and
 * counting direction. The constructor builds the controls from a table of sensor types, exec()
 * fills them from the members, and a click on a type loads that row's defaults, with extra steps
 * for the USB odometer and the pulse input. The device panel is a library loaded at run time: its
 * callback leaves the saved pages in process-wide variables, and OnConfigurator applies them once
 * the panel returns. Which controls are enabled follows from the sensor type, so the type has to
 * be set before ApplyEnabling runs.
 */
#include "CWheelPropertes.h"

#include "AccelSpinBox.h"
#include "CConfig2.h"
#include "CDPISelection.h"
#include "CSelectBTDev.h"
#include "MessageSink.h"
#include "OdometraLink.h"
#include "ProgramLibrary.h"
#include "QtStringTable.h"
#include "RadarDev.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>

namespace dlv {

using namespace rigpanel;

namespace {

// One radio of "Тип датчика": type, control id, caption, input code,
// diameter, pulses, what the choice does to the diameter spin (1 enables,
// 0 disables, -1 leaves it).
struct SensorRow {
    int type, id;
    unsigned caption;
    uint16_t code;
    int diameter, pulses, spin;
};
constexpr SensorRow kRows[] = {
    {0, 1262, 65702, 128, 215, 32, 1},     {1, 1523, 65703, 128, 160, 20, 0},   {2, 1524, 65704, 32, 400, 20, -1},
    {3, 1296, 65705, 128, 50, 32, 1},      {4, 1299, 65706, 128, 11841, 200, 0}, {5, 1265, 65707, 128, 215, 32, 1},
    {6, 1300, 65708, 128, 36, 64, 1},      {7, 1301, 65709, 128, 64, 369, 1},   {8, 1302, 65710, 256, 1000, 6283, 1},
    {9, 1303, 65711, 128, 155, 200, 1},    {10, 1266, 65712, 128, 400, 32, 1},  {11, 1304, 65713, 0, 200, 450, 1},
    {12, 1305, 65714, 64, 500, 36, 1},     {13, 1306, 65715, 32, 500, 36, 1},   {14, 1307, 65716, 32, 500, 36, 1},
};

// The panel's answers, process-wide: the last sensor page and the last GPS
// page (its first value -1 until one is received).
rigpanel::DeviceSaveParams g_lastSensor{};
int32_t g_gps[8] = {-1};
// The open sensor dialog, which the callback writes; null while none is open.
CWheelPropertes *g_current = nullptr;

// Reads the 32-bit word i of a saved page, whose layout depends on the kind of device. The copy
// avoids reading the structure through a pointer of another type; i must stay inside the
// structure.
int32_t Word(const DeviceSaveParams &p, int i) {
    int32_t w;
    std::memcpy(&w, reinterpret_cast<const char *>(&p) + 4 * i, 4);
    return w;
}

// The numeric control id becomes the object name, so a control can be looked up by it. The parent
// owns the spin box.
QSpinBox *Spin(QWidget *parent, int id, int lo, int hi) {
    auto *s = new CAccelSpinBox(parent);
    s->setObjectName(QString::number(id));
    s->setRange(lo, hi);
    s->SetAccel({{0, 1}, {3, 10}}); // held down, it steps faster
    return s;
}

} // namespace

CWheelPropertes::CWheelPropertes(QWidget *parent) : QDialog(parent) {
    // Forgets the GPS page of an earlier dialog. The -1 in the first word means that no page has
    // arrived, and OnConfigurator then leaves m_bGpsOn alone.
    std::fill(std::begin(g_gps), std::end(g_gps), 0);
    g_gps[0] = -1;
    setWindowTitle(LoadQString(65700));
    auto *typeBox = new QGroupBox(LoadQString(65701), this);
    auto *typeGrid = new QGridLayout(typeBox);
    m_pTypes = new QButtonGroup(this);
    int shown = 0;
    for (const SensorRow &r : kRows) {
        auto *b = new QRadioButton(LoadQString(r.caption), typeBox);
        b->setObjectName(QString::number(r.id));
        // The button id is the sensor type, so Radio(type) and the idClicked signal work with
        // types directly and need no row index.
        m_pTypes->addButton(b, r.type);
        if (r.type == 6 || r.type == 7)
            continue; // types from stored settings only: shown when one arrives
        // Fills the grid downwards, seven radios to a column: the eighth one, with shown at 7,
        // goes to row 0 of column 1.
        typeGrid->addWidget(b, shown % 7, shown / 7);
        ++shown;
    }
    // Types 6 and 7 take the cells after the thirteen others (row 6 of column 1 and row 0 of
    // column 2), so while hidden they leave no gap between visible radios.
    for (int type : {6, 7}) {
        QAbstractButton *b = m_pTypes->button(type);
        typeGrid->addWidget(b, shown % 7, shown / 7);
        ++shown;
        b->setVisible(false);
    }
    m_pDiameter = Spin(this, 1026, 10, 30000);
    m_pPulses = Spin(this, 1028, 1, 32766);
    m_pTapeBase = Spin(this, 1030, 300, 5000);
    m_pRevers = new QCheckBox(LoadQString(65720), this);
    m_pRevers->setObjectName("1402");
    m_pBtSearch = new QPushButton(LoadQString(65721), this);
    m_pBtSearch->setObjectName("1447");
    m_pConfigurator = new QPushButton(LoadQString(65722), this);
    m_pConfigurator->setObjectName("1494");
    m_pConfig2 = new QPushButton(LoadQString(65723), this);
    m_pConfig2->setObjectName("1530");
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Enter could
    // press one of these instead of OK.
    for (QPushButton *b : {m_pBtSearch, m_pConfigurator, m_pConfig2})
        b->setAutoDefault(false);
    auto *tapeLabel = m_pTapeLabel = new QLabel(LoadQString(65719), this);
    // The tape base and the Bluetooth and Config2 buttons are kept hidden.
    for (QWidget *w : std::initializer_list<QWidget *>{m_pTapeBase, tapeLabel, m_pBtSearch, m_pConfig2})
        w->setVisible(false);
    auto *values = new QGridLayout;
    values->addWidget(new QLabel(LoadQString(65717), this), 0, 0);
    values->addWidget(m_pDiameter, 0, 1);
    values->addWidget(new QLabel(LoadQString(65718), this), 1, 0);
    values->addWidget(m_pPulses, 1, 1);
    values->addWidget(tapeLabel, 2, 0);
    values->addWidget(m_pTapeBase, 2, 1);
    values->addWidget(m_pRevers, 3, 0, 1, 2);
    values->addWidget(m_pConfigurator, 4, 0, 1, 2);
    values->addWidget(m_pBtSearch, 5, 0, 1, 2);
    values->addWidget(m_pConfig2, 6, 0, 1, 2);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CWheelPropertes::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CWheelPropertes::reject);
    auto *top = new QHBoxLayout;
    top->addWidget(typeBox);
    top->addLayout(values);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    // idClicked comes from a click and not from setChecked(). CheckRadio can therefore move the
    // mark without ApplyType replacing stored or received values by the defaults of the table.
    connect(m_pTypes, &QButtonGroup::idClicked, this, [this](int type) {
        if (type == 10)
            OnUsbOdometer();
        else if (type == 11)
            OnPulseInput();
        else
            ApplyType(type);
    });
    connect(m_pRevers, &QCheckBox::toggled, this, [this](bool on) { m_bRevers = on; });
    connect(m_pBtSearch, &QPushButton::clicked, this, &CWheelPropertes::OnBluetoothSearch);
    connect(m_pConfigurator, &QPushButton::clicked, this, &CWheelPropertes::OnConfigurator);
    connect(m_pConfig2, &QPushButton::clicked, this, &CWheelPropertes::OnConfig2);
}

// Covers a dialog destroyed without passing through done(); the static callback would otherwise
// write through a dangling pointer.
CWheelPropertes::~CWheelPropertes() {
    if (g_current == this)
        g_current = nullptr;
}

// Null for a type without a radio. Callers that use the result unchecked pass types listed in
// kRows.
QRadioButton *CWheelPropertes::Radio(int type) const {
    return qobject_cast<QRadioButton *>(m_pTypes->button(type));
}

// The controls are filled from the members here and not in the constructor, because callers set
// the members between construction and exec().
int CWheelPropertes::exec() {
    OnInitDialog();
    return QDialog::exec();
}

// QDialog ends both accept() and reject() through done(), so this one place detaches the callback
// for OK and Cancel alike.
void CWheelPropertes::done(int r) {
    // The panel's callback may reach this dialog only while it is open.
    if (g_current == this)
        g_current = nullptr;
    QDialog::done(r);
}

void CWheelPropertes::OnInitDialog() {
    g_current = this;
    // The sign of a stored value carries no magnitude: -32 pulses are shown as 32. The spin boxes
    // also clamp to their ranges, so a stored diameter of 5 would be shown as 10.
    m_pDiameter->setValue(std::abs(m_nWheelDiameter));
    m_pPulses->setValue(std::abs(m_nWheelPulses));
    m_pTapeBase->setValue(m_nTapeBase);
    Radio(11)->setEnabled(m_bPulseInputs);
    // An unknown type falls back to type 0, which keeps the later Radio() lookups valid.
    if (m_nSensorType < 0 || m_nSensorType > 14)
        m_nSensorType = 0;
    // A pulse input kept without pulse inputs shows the encoder and stays the type.
    CheckRadio(m_nSensorType == 11 && !m_bPulseInputs ? 12 : m_nSensorType);
    // A tape type of the stored settings: its radio and the tape base it
    // enables are shown, or no choice would look made.
    if (m_nSensorType == 6 || m_nSensorType == 7) {
        Radio(m_nSensorType)->setVisible(true);
        m_pTapeBase->setVisible(true);
        m_pTapeLabel->setVisible(true);
    }
    m_pRevers->setChecked(m_bRevers);
    ApplyEnabling();
}

void CWheelPropertes::CheckRadio(int type) {
    if (QRadioButton *b = Radio(type))
        b->setChecked(true);
}

// Works from m_nSensorType alone and never changes visibility. Call it after each change of the
// type.
void CWheelPropertes::ApplyEnabling() {
    m_pBtSearch->setEnabled(m_nSensorType == 5);
    const bool tape = m_nSensorType == 6 || m_nSensorType == 7;
    m_pTapeBase->setEnabled(tape);
}

// Takes over the defaults of a type in both the members and the spin boxes. Type 8, for example,
// gives input code 256, diameter 1000, pulses 6283 and an enabled diameter. A type missing from
// the table changes no value.
void CWheelPropertes::ApplyType(int type) {
    for (const SensorRow &r : kRows) {
        if (r.type != type)
            continue;
        m_nSensorType = type;
        m_nSensorInput = r.code;
        m_nWheelDiameter = r.diameter;
        m_nWheelPulses = r.pulses;
        m_pDiameter->setValue(r.diameter);
        m_pPulses->setValue(r.pulses);
        // With -1 the diameter keeps the state left by the previous choice: type 2 chosen after
        // type 1 stays disabled, chosen after type 0 it stays enabled.
        if (r.spin >= 0)
            m_pDiameter->setEnabled(r.spin == 1);
    }
    ApplyEnabling();
}

// The spin ranges end at 30000, 32766 and 5000, so the casts to 16 bits cut nothing off. Pulses
// are stored as a magnitude; the sign for the reversed direction is added by
// RunWheelPropertiesDialog.
void CWheelPropertes::accept() {
    m_nWheelDiameter = uint16_t(m_pDiameter->value());
    m_nWheelPulses = uint16_t(m_pPulses->value());
    m_nTapeBase = uint16_t(m_pTapeBase->value());
    WriteProfileInt("Scanner Init", "WheelNPulses", m_nWheelPulses);
    WriteProfileInt("Scanner Init", "WheelDim", m_nWheelDiameter);
    QDialog::accept();
}

void CWheelPropertes::OnUsbOdometer() {
    if (!Radio(10)->isChecked())
        return;
    // The library handle outlives the call but this pointer does not, so later calls look the
    // function up again in the loaded library.
    GetSensorCountFn count = nullptr;
    static void *lib = nullptr; // stays loaded once found
    if (!lib)
        lib = OpenOdometra(&count);
    else
        count = reinterpret_cast<GetSensorCountFn>(LibrarySymbol(lib, "getSensorCount"));
    // Tells a missing library (65724) from a library without the function (65725). Either way the
    // choice goes back to type 2 with its defaults, since type 10 cannot be queried.
    if (!lib || !count) {
        ShowMessage(LoadString(lib ? 65725 : 65724), {}, MsgIcon::Error);
        Radio(10)->setChecked(false);
        CheckRadio(2);
        ApplyType(2);
        return;
    }
    int devices = 0;
    // Both statuses only warn. Type 10 is applied afterwards whatever the answer, so the sensor
    // can be selected before a device is connected.
    const int status = count(&devices);
    if (status == kOdometraNoDevice)
        ShowMessage(LoadString(65726), {}, MsgIcon::Warning);
    else if (status == kOdometraPortClosed)
        ShowMessage(LoadString(65727), {}, MsgIcon::Warning);
    ApplyType(10);
}

void CWheelPropertes::OnBluetoothSearch() {
    if (!m_pRadar)
        return;
    // The window title serves as the progress display during the search, so the original is kept
    // here and put back at the end.
    const QString title = windowTitle();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(LoadQString(65728));
    CBluetoothChooser chooser(this, QString::fromStdString(GetProfileString("Scanner Init", "BTDevName", "")));
    // An empty address means that no device was chosen; nothing is sent then, and the title and
    // cursor are still restored below.
    const std::string address = m_pRadar->SelectBluetoothDevice({}, &chooser);
    if (!address.empty()) {
        // Read again after the selection, so the title and the message show the name stored at
        // this point and not the one the chooser started with.
        const std::string name = GetProfileString("Scanner Init", "BTDevName", "");
        setWindowTitle(QString::fromStdString(StrFormat(LoadString(65729).c_str(), name.c_str())));
        int err = 0;
        if (m_pRadar->SendDeviceString(address, &err))
            ShowMessage(StrFormat(LoadString(65730).c_str(), name.c_str(), address.c_str()), {},
                        MsgIcon::Information);
    }
    setWindowTitle(title);
    QApplication::restoreOverrideCursor();
}

// Handles type 11 in place of ApplyType, because the input code comes from a selection dialog and
// the defaults depend on the unit type. Cancelling that dialog keeps the former input code; the
// type and the defaults are set all the same.
void CWheelPropertes::OnPulseInput() {
    if (!Radio(11)->isChecked())
        return;
    m_nSensorType = 11;
    m_pDiameter->setEnabled(true);
    m_nWheelDiameter = 200;
    m_nWheelPulses = 450;
    CDPISelection d(this);
    d.m_nSelection = m_nSensorInput;
    d.m_nMask = m_nInputMask;
    if (d.exec() == QDialog::Accepted)
        m_nSensorInput = d.m_nSelection;
    // Unit types 8 and 9 replace the 200/450 set above by 80/200, and the second group by 50/200.
    // Other units keep 200/450.
    switch (m_nUnitType) {
    case 8:
    case 9:
        m_nWheelDiameter = 80;
        m_nWheelPulses = 200;
        break;
    case 12:
    case 13:
    case 14:
    case 24:
    case 35:
        m_nWheelDiameter = 50;
        m_nWheelPulses = 200;
        break;
    default: break;
    }
    m_pDiameter->setValue(m_nWheelDiameter);
    m_pPulses->setValue(m_nWheelPulses);
    ApplyEnabling();
}

// Appends to the list without clearing it and always returns 1. The carry-back record goes last,
// because OnConfigurator and OnConfig2 look for it at the back when they replace it.
int CWheelPropertes::BuildDefaultDeviceList(std::vector<DeviceMenuRecord> &list) {
    DeviceMenuRecord cu = BlankRecord(kControlUnit);
    // The braces leave the firmware text empty, so PutText has to follow this assignment.
    cu.controlUnit = {kControlUnit, 1, 4, 32576, 1, 1, {}};
    PutText(cu.controlUnit.firmware, u"БУ-3");
    // The position is kept in degrees times ten million, so 55.75 is written as 557500000.
    DeviceMenuRecord gps = BlankRecord(kGps);
    // A default position: 55.75 N, 37.62 E.
    gps.gps = {kGps, 1, 15, 2, 20, 11, 557500000, 376200000, 12};
    // The nine numbers are taken in the order of the assignments below, from sweep to
    // logicalChannel.
    const auto antenna = [](const char16_t *name, std::array<int32_t, 9> v) {
        DeviceMenuRecord r = BlankRecord(kAntennaUnit);
        PutText(r.antenna.name, name);
        r.antenna.sweep = v[0];
        r.antenna.shift = v[1];
        r.antenna.coarseShift = v[2];
        r.antenna.pairKey = v[3];
        r.antenna.flags = v[4];
        r.antenna.points = v[5];
        r.antenna.mounts = v[6];
        r.antenna.channel = v[7];
        r.antenna.logicalChannel = v[8];
        PutText(r.antenna.firmware, u"Модуль 1.0");
        return r;
    };
    DeviceMenuRecord smart = BlankRecord(kSmartSensor);
    smart.smart = {kSmartSensor, 1, 4, 200, 450, 1, 301};
    const auto simple = [](int32_t kind, int32_t d, int32_t p) {
        DeviceMenuRecord r = BlankRecord(kind);
        r.simple = {kind, d, p};
        return r;
    };
    // Same field order as an ActiveSensor after the kind: 0, 2, 1, 5, which is what
    // PrepareActiveSensor produces for sensor type 2.
    DeviceMenuRecord carry = BlankRecord(kCarryBack);
    carry.carryBack = {kCarryBack, 0, 2, 1, 5};
    list.push_back(cu);
    list.push_back(gps);
    list.push_back(antenna(u"АБ-A", {50, 17, 1, 0, 4, 4096, 4, 1, 1}));
    list.push_back(smart);
    // This record and the next share pair key 55 and channel 2; their logical channels, 2 and 3,
    // tell them apart.
    list.push_back(antenna(u"АБ-B", {70, 15, 0, 55, 2, 0, 0, 2, 2}));
    list.push_back(antenna(u"АБ-C", {20, 16, 3, 55, 2, 0, 0, 2, 3}));
    list.push_back(simple(kEncoder, 500, 36));
    list.push_back(simple(kWheel, 215, 32));
    list.push_back(simple(kOdometer, 480, 32));
    list.push_back(simple(kCoilSensor, 400, 1));
    list.push_back(simple(kInternalSensor, 35, 32));
    list.push_back(carry);
    return 1;
}

int CWheelPropertes::PanelLanguage(int interfaceLanguage) {
    return interfaceLanguage == 1033 ? 2 : interfaceLanguage == 936 ? 3 : 1;
}

// Static, since the panel takes a plain function pointer. The active sensor is updated at once,
// but diameter and pulses wait in g_lastSensor until the panel returns. A GPS page keeps its eight
// words from word 5 on, the first of them being the on/off state.
void CWheelPropertes::OnDeviceSaved(DeviceSaveParams p) {
    if (p.kind >= kSmartSensor && p.kind <= kInternalSensor) {
        g_lastSensor = p;
        if (g_current)
            g_current->m_ActiveSensor = {p.channel, p.mount, p.enabled, p.kind};
    } else if (p.kind == kGps) {
        for (int i = 0; i < 8; ++i)
            g_gps[i] = Word(p, 5 + i);
    }
}

void CWheelPropertes::OnConfigurator() {
    // Loaded once per dialog object. Each entry point is tested before its call, so a library
    // lacking one skips that step; a library that does not load ends the command silently.
    if (!m_hPanelLib) {
        m_hPanelLib = LoadProgramLibrary("librigpanel.so");
        if (!m_hPanelLib)
            return;
        m_pInit = reinterpret_cast<InitMenuDeviceFn>(LibrarySymbol(m_hPanelLib, "InitMenuDevice"));
        m_pSet = reinterpret_cast<SetDeviceMenuDeviceFn>(LibrarySymbol(m_hPanelLib, "SetDeviceMenuDevice"));
        m_pShow = reinterpret_cast<ShowMenuDeviceFn>(LibrarySymbol(m_hPanelLib, "ShowMenuDevice"));
        m_pDeInit = reinterpret_cast<DeInitMenuDeviceFn>(LibrarySymbol(m_hPanelLib, "DeInitMenuDevice"));
    }
    int r = 0;
    if (m_pInit) {
        const int language = PanelLanguage(GetProfileInt(LoadString(51473), LoadString(51900), 1049));
        r = m_pInit(language, &CWheelPropertes::OnDeviceSaved);
    }
    if (m_pSet && r == 1) {
        std::vector<DeviceMenuRecord> local;
        // With no stored list the defaults go to a local vector and m_DeviceList stays empty. A
        // stored list is edited in place, so its carry-back record changes for good.
        std::vector<DeviceMenuRecord> &list = m_DeviceList.empty() ? local : m_DeviceList;
        if (m_DeviceList.empty())
            BuildDefaultDeviceList(local);
        if (m_ActiveSensor.c2 > 0) {
            // Removes the previous carry-back record first, so repeated calls do not pile them up.
            if (!list.empty() && list.back().kind == kCarryBack)
                list.pop_back();
            DeviceMenuRecord carry = BlankRecord(kCarryBack);
            carry.carryBack = {kCarryBack, m_ActiveSensor.c0, m_ActiveSensor.c1, m_ActiveSensor.c2,
                               m_ActiveSensor.c3};
            list.push_back(carry);
        }
        // Plain pointers into the vector, so this is built after the last push_back, which could
        // move the records.
        const DeviceMenuRecordVector view{list.data(), list.data() + list.size()};
        m_pSet(&view);
    }
    if (!m_pShow)
        return;
    if (m_pShow(0, 0, 700, 700)) {
        if (g_gps[0] != -1)
            m_bGpsOn = g_gps[0] != 0;
        // Word 4 holds the kind. A smart-sensor page has diameter and pulses in words 7 and 8, the
        // other sensor pages in words 5 and 6.
        const int kind = Word(g_lastSensor, 4);
        if (kind == kSmartSensor)
            ApplyAnswer(kind, Word(g_lastSensor, 7), Word(g_lastSensor, 8));
        else if (kind >= kEncoder && kind <= kInternalSensor)
            ApplyAnswer(kind, Word(g_lastSensor, 5), Word(g_lastSensor, 6));
    }
    if (m_pDeInit)
        m_pDeInit();
}

// Relies on m_ActiveSensor being up to date: its c2 must be 1 for the values to count. Otherwise a
// smart-sensor answer clears the input code and any other kind changes nothing.
void CWheelPropertes::ApplyAnswer(int kind, int diameter, int pulses) {
    const ActiveSensor &a = m_ActiveSensor;
    if (kind == kSmartSensor && a.c2 != 1) {
        m_nSensorInput = 0;
        return;
    }
    if (a.c2 != 1 || kind < kSmartSensor || kind > kInternalSensor)
        return;
    m_nWheelDiameter = diameter;
    m_nWheelPulses = pulses;
    m_pDiameter->setValue(diameter);
    m_pPulses->setValue(pulses);
    // The reverse of the type 11 branch in PrepareActiveSensor: c0 of 2 with c1 of 2 gives input
    // code 8, with c1 of 4 it gives 4. A pair not listed leaves the input code as it was.
    if (kind == kSmartSensor) {
        m_nSensorType = 11;
        if (a.c0 == 0)
            m_nSensorInput = 16;
        else if (a.c0 == 1 && (a.c1 == 4 || a.c1 == 2))
            m_nSensorInput = a.c1 == 4 ? 1 : 2;
        else if (a.c0 == 2 && (a.c1 == 4 || a.c1 == 2))
            m_nSensorInput = a.c1 == 4 ? 4 : 8;
    } else {
        // Panel kind -> sensor type and input code.
        static const int types[5][2] = {{12, 64}, {0, 128}, {2, 32}, {1, 128}, {3, 128}};
        // The index counts from kEncoder, so the rows of the table must stay in the numeric order
        // of the panel's kinds.
        m_nSensorType = types[kind - kEncoder][0];
        m_nSensorInput = uint16_t(types[kind - kEncoder][1]);
    }
    CheckRadio(m_nSensorType);
    m_pDiameter->setEnabled(true);
    ApplyEnabling();
}

// Translates the sensor type into the record the panel understands. Types without a counterpart
// only get c2 set to 0, and the other fields keep earlier values. Pulse input code 4, for example,
// becomes {2, 4, 1, 2}.
void CWheelPropertes::PrepareActiveSensor() {
    ActiveSensor &a = m_ActiveSensor;
    a.c2 = 1;
    switch (m_nSensorType) {
    case 0: a = {m_nConfigChannel, 2, 1, 4}; break;
    case 1: a = {m_nConfigChannel, 2, 1, 6}; break;
    case 2: a = {0, 2, 1, 5}; break;
    case 3: a = {m_nConfigChannel, 4, 1, 7}; break;
    case 9: a = {m_nConfigChannel, 2, 1, 10}; break;
    case 12: a = {0, 2, 1, 3}; break;
    case 11:
        switch (m_nSensorInput) {
        case 1: a = {1, 4, 1, 2}; break;
        case 2: a = {1, 2, 1, 2}; break;
        case 4: a = {2, 4, 1, 2}; break;
        case 8: a = {2, 2, 1, 2}; break;
        case 16: a = {0, 2, 1, 2}; break;
        default: a.c2 = 0; break;
        }
        break;
    default: a.c2 = 0; break;
    }
    if (a.c2 == 0)
        m_nConfigMask = a.c1;
}

void CWheelPropertes::OnConfig2() {
    PrepareActiveSensor();
    if (m_DeviceList.size() < 2)
        BuildDefaultDeviceList(m_DeviceList);
    if (m_ActiveSensor.c2 > 0) {
        if (!m_DeviceList.empty() && m_DeviceList.back().kind == kCarryBack)
            m_DeviceList.pop_back();
        DeviceMenuRecord carry = BlankRecord(kCarryBack);
        carry.carryBack = {kCarryBack, m_ActiveSensor.c0, m_ActiveSensor.c1, m_ActiveSensor.c2, m_ActiveSensor.c3};
        m_DeviceList.push_back(carry);
        m_nWheelPulses = m_pPulses->value();
        m_nWheelDiameter = m_pDiameter->value();
    }
    // The dialog gets a copy of the records, and its answers are read only after OK.
    CConfig2 d(this);
    d.m_Records = m_DeviceList;
    d.m_bReverse = m_bRevers;
    if (d.exec() != QDialog::Accepted)
        return;
    m_bRevers = d.m_bReverse;
    m_pRevers->setChecked(m_bRevers);
    m_bGpsOn = d.m_bGpsOn;
    // Must come before ApplyAnswer, which reads m_ActiveSensor and not the dialog's choice.
    m_ActiveSensor = d.m_Choice;
    ApplyAnswer(d.m_Choice.c3, d.m_nDiameter, d.m_nPulses);
    // Remembers a valid choice; m_nConfigChannel is the input that PrepareActiveSensor offers next
    // time for types 0, 1, 3 and 9.
    if (d.m_Choice.c2 > 0) {
        m_nConfigChannel = d.m_Choice.c0;
        m_nConfigMask = d.m_Choice.c1;
        m_nConfigKind = d.m_Choice.c3;
    }
}

// Leaves m_bPulseInputs at false, so the pulse-input radio is disabled when the dialog is opened
// this way.
bool RunWheelPropertiesDialog(QWidget *parent, WheelSettings &s) {
    CWheelPropertes d(parent);
    d.m_nWheelPulses = s.pulses;
    d.m_nWheelDiameter = s.diameter;
    d.m_nSensorType = s.sensorType;
    d.m_nTapeBase = s.tapeBase;
    d.m_bRevers = s.reversed;
    d.m_pRadar = s.radar;
    if (d.exec() != QDialog::Accepted)
        return false;
    s.diameter = d.m_nWheelDiameter;
    s.sensorType = d.m_nSensorType;
    s.tapeBase = d.m_nTapeBase;
    s.reversed = d.m_bRevers;
    // The direction comes from the check box alone, whatever sign came in: 32 is returned as -32
    // when reversed, and -32 as 32 when not.
    s.pulses = s.reversed ? -std::abs(d.m_nWheelPulses) : std::abs(d.m_nWheelPulses);
    return true;
}

} // namespace dlv
