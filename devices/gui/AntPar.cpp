/*
 * A dialog for editing the antenna models of a radar device, with buttons that open the ROM
 * dialogs. The constructor copies each model from the device into m_table, and m_cur is the
 * working copy that passes between the table, the controls and the device's m_Antenna. Accepting
 * saves only the shown model to m_table; RunAntennaParams then writes the whole table back to the
 * device. The ROM buttons take a shorter way and store the shown values in the device at once,
 * before any OK.
 */
#include "AntPar.h"

#include "AccelSpinBox.h"
#include "AttentionDlg.h"
#include "FlushROMDlg.h"
#include "QtStringTable.h"
#include "RecordMUROM.h"
#include "RomDialogText.h"
#include "SeException.h"
#include "Settings.h"
#include "StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace dlv {

// Shared by all dialogs of this class; while sensorSettings is empty, the sensor button stays
// disabled.
CAntPar::Services CAntPar::s_services;

namespace {

constexpr unsigned kIdsTitle = 32773, kIdsModel = 65950, kIdsRom = 65930, kIdsUnitRom = 65931, kIdsSensor = 65932;
constexpr unsigned kIdsSpeed = 65933, kIdsDinDiap = 65943, kIdsC27 = 65944, kIdsSweep = 65945, kIdsBase = 65946;
constexpr unsigned kIdsCode = 65947, kIdsUpper = 65948, kIdsLower = 65949;
const char kScanner[] = "Scanner Init";

// The values are matched by position, so their order must follow the members of AntennaModelEntry.
AntennaModelEntry EntryOf(const CAntennaRecord &a) {
    return {a.Ant_Kod, a.Fzgpn, a.AddPTZ1, a.MulDD, a.PorogDD, a.MyRaz, a.Fa, a.Fb, a.La, a.C27, a.DinDiap,
            a.MultiPoint, a.AntName};
}

} // namespace

CAntPar::CAntPar(QWidget *parent, CRadarDev *device, const AntParWheel &wheel)
    : QDialog(parent), m_pDevice(device), m_wheel(wheel) {
    setWindowTitle(LoadQString(kIdsTitle));
    BuildControls();
    m_wheel.sensorType = GetProfileInt(kScanner, "TypeSensor", 0);
    m_wheel.wheelReverse = GetProfileInt(kScanner, "Revers_Wheel", 0) != 0;
    if (m_pDevice) {
        // The device shows one model at a time through m_Antenna, so each is selected, read into
        // m_cur and saved to the table. This leaves the last model selected, which is why one is
        // selected again below.
        for (int i = 0; i < kAntennaCodes; ++i) {
            m_pDevice->SelectAntennaParams(i);
            LoadFromDevice();
            SaveModel(i);
            // The item carries its table index as data; OnModelSelChange and findData go by that
            // and not by the item's position.
            m_pModel->addItem(QString::fromStdString(m_cur.AntName), i);
        }
        // The unit's answer selects its entry; silence keeps the device's own.
        const int before = m_pDevice->m_nAntennaIndex;
        int index = before;
        const bool known = RunDeviceWork(this, [&] {
            int err = 0;
            return m_pDevice->GetAntennaType(&index, &err);
        });
        if (!known)
            m_pDevice->m_nAntennaIndex = before;
        // The index is used on m_table, so one outside the table is moved to the nearest end: -1
        // becomes 0.
        m_nCurrent = std::clamp(m_pDevice->m_nAntennaIndex, 0, kAntennaCodes - 1);
        m_pDevice->SelectAntennaParams(m_nCurrent);
        m_pModel->setCurrentIndex(m_pModel->findData(m_nCurrent));
    }
    // The signal is connected only after this, so filling the list does not run the handler for
    // half-loaded models. The first display therefore needs this direct call.
    OnModelSelChange();
    connect(m_pModel, &QComboBox::currentIndexChanged, this, [this] { Guarded([&] { OnModelSelChange(); }); });
    m_keypad.Start();
    ApplyServiceFile();
}

CAntPar::~CAntPar() = default;

void CAntPar::BuildControls() {
    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(LoadQString(kIdsModel), this));
    m_pModel = Named<QComboBox>(this, 1044);
    m_pModel->setMinimumWidth(220);
    top->addWidget(m_pModel, 1);
    m_pSpeed = Named<QLineEdit>(this, 1337);
    m_pSpeed->setReadOnly(true);
    m_pSpeed->setMaximumWidth(110);
    top->addWidget(m_pSpeed);
    v->addLayout(top);

    auto *grid = new QGridLayout;
    int row = 0;
    // Each spin steps by 1, by 10 once held for 2 s.
    const auto spin = [&](int id, const QString &label, int lo, int hi) {
        auto *s = Named<CAccelSpinBox>(this, id);
        s->setRange(lo, hi);
        s->SetAccel({{0, 1}, {2, 10}});
        // Two label and field pairs share a grid row. The sixth spin, with row at 5, goes to grid
        // row 2, its label in column 2 and its field in column 3.
        grid->addWidget(new QLabel(label, this), row / 2, (row % 2) * 2);
        grid->addWidget(s, row / 2, (row % 2) * 2 + 1);
        ++row;
        return s;
    };
    // A spin box forces a value into its range: an Fa of 5 would show as 10, and ReadControls
    // would then take 10 into m_cur. Widen the range here when a model needs values beyond it.
    m_pAddPTZ1 = spin(1047, "AddPtz1", 0, 15);
    m_pFa = spin(1051, LoadQString(kIdsLower), 10, 9000);
    m_pFb = spin(1052, LoadQString(kIdsUpper), 0, 9000);
    m_pFzgpn = spin(1046, "Fzgpn", 1, 200);
    m_pAntKod = spin(1045, LoadQString(kIdsCode), 0, 255);
    m_pLa = spin(1053, LoadQString(kIdsBase), 0, 9000);
    m_pMulDD = spin(1048, "MulDD", 0, 25);
    m_pMyRaz = spin(1050, LoadQString(kIdsSweep), 5, 400);
    m_pPorogDD = spin(1049, "PorogDD", 0, 10);
    v->addLayout(grid);

    auto *checks = new QHBoxLayout;
    m_pC27 = Named<QCheckBox>(this, 1221);
    m_pC27->setText(LoadQString(kIdsC27));
    m_pDinDiap = Named<QCheckBox>(this, 1222);
    m_pDinDiap->setText(LoadQString(kIdsDinDiap));
    // Though hidden, the box still carries DinDiap: OnModelSelChange sets it and ReadControls
    // reads it back.
    m_pDinDiap->hide();
    checks->addWidget(m_pC27);
    checks->addWidget(m_pDinDiap);
    checks->addStretch(1);
    v->addLayout(checks);

    auto *buttons = new QHBoxLayout;
    m_pRom = AddButton(this, buttons, 1178, LoadQString(kIdsRom));
    m_pUnitRom = AddButton(this, buttons, 1179, LoadQString(kIdsUnitRom));
    m_pSensor = AddButton(this, buttons, 1223, LoadQString(kIdsSensor));
    v->addLayout(buttons);
    connect(m_pRom, &QPushButton::clicked, this, [this] { Guarded([&] { OnFlushRom(); }); });
    connect(m_pUnitRom, &QPushButton::clicked, this, [this] { Guarded([&] { OnFlushUnitRom(); }); });
    connect(m_pSensor, &QPushButton::clicked, this, [this] { Guarded([&] { OnSensor(); }); });

    AddOkCancel(this, v);
    // The context menu does nothing.
    setContextMenuPolicy(Qt::PreventContextMenu);
}

// Finds a control by its number, which serves as the object name in decimal.
QWidget *CAntPar::Control(int id) const { return findChild<QWidget *>(QString::number(id)); }

bool CAntPar::LoadModel(int i) {
    if (i < 0 || i >= kAntennaCodes)
        return false;
    m_cur = m_table[std::size_t(i)];
    return true;
}

bool CAntPar::SaveModel(int i) {
    if (i < 0 || i >= kAntennaCodes)
        return false;
    m_table[std::size_t(i)] = m_cur;
    return true;
}

bool CAntPar::LoadFromDevice() {
    if (!m_pDevice)
        return false;
    std::lock_guard<std::recursive_mutex> lk(m_pDevice->m_csAntennas);
    m_cur = EntryOf(m_pDevice->m_Antenna);
    return true;
}

// Copies field by field, so other members of the device's record keep their values. This fills
// only m_Antenna; StoreAntennaParams must follow to file it under a model.
bool CAntPar::StoreToDevice() {
    if (!m_pDevice)
        return false;
    std::lock_guard<std::recursive_mutex> lk(m_pDevice->m_csAntennas);
    CAntennaRecord &a = m_pDevice->m_Antenna;
    a.Ant_Kod = m_cur.Ant_Kod;
    a.Fzgpn = m_cur.Fzgpn;
    a.AddPTZ1 = m_cur.AddPTZ1;
    a.MulDD = m_cur.MulDD;
    a.PorogDD = m_cur.PorogDD;
    a.MyRaz = m_cur.MyRaz;
    a.Fa = m_cur.Fa;
    a.Fb = m_cur.Fb;
    a.La = m_cur.La;
    a.C27 = m_cur.C27;
    a.DinDiap = m_cur.DinDiap;
    a.MultiPoint = m_cur.MultiPoint;
    a.AntName = m_cur.AntName;
    return true;
}

// MultiPoint has no control and keeps the value loaded with the model. The name is the text of the
// list entry.
void CAntPar::ReadControls() {
    m_cur.PorogDD = m_pPorogDD->value();
    m_cur.MyRaz = m_pMyRaz->value();
    m_cur.MulDD = m_pMulDD->value();
    m_cur.La = m_pLa->value();
    m_cur.Ant_Kod = m_pAntKod->value();
    m_cur.Fzgpn = m_pFzgpn->value();
    m_cur.Fb = m_pFb->value();
    m_cur.Fa = m_pFa->value();
    m_cur.AddPTZ1 = m_pAddPTZ1->value();
    m_cur.C27 = m_pC27->isChecked() ? 1 : 0;
    m_cur.DinDiap = m_pDinDiap->isChecked() ? 1 : 0;
    m_cur.AntName = m_pModel->currentText().toStdString();
}

void CAntPar::OnModelSelChange() {
    const QVariant data = m_pModel->currentData();
    if (data.isValid())
        m_nCurrent = data.toInt();
    // The boxes are filled from m_table, so values typed for the model shown before are replaced,
    // not saved.
    LoadModel(m_nCurrent);
    m_pAddPTZ1->setValue(m_cur.AddPTZ1);
    m_pFa->setValue(m_cur.Fa);
    m_pFb->setValue(m_cur.Fb);
    m_pFzgpn->setValue(m_cur.Fzgpn);
    m_pAntKod->setValue(m_cur.Ant_Kod);
    m_pLa->setValue(m_cur.La);
    m_pMulDD->setValue(m_cur.MulDD);
    m_pMyRaz->setValue(m_cur.MyRaz);
    m_pPorogDD->setValue(m_cur.PorogDD);
    m_pC27->setChecked(m_cur.C27 != 0);
    m_pDinDiap->setChecked(m_cur.DinDiap != 0);
    // A model of one point keeps what the edit said.
    if (m_cur.MultiPoint > 1)
        m_pSpeed->setText(LoadQString(kIdsSpeed));
}

void CAntPar::ApplyServiceFile() {
    const bool rom = CRadarDev::IsRomRecordingEnabled();
    // The ROM buttons need both the permission and a device, since their handlers store to it
    // first.
    m_pRom->setEnabled(rom && m_pDevice);
    m_pUnitRom->setEnabled(rom && m_pDevice);
    m_pSensor->setEnabled(bool(s_services.sensorSettings));
    m_bParamsChanging = CRadarDev::IsParamChangingEnabled();
    for (QWidget *w : std::initializer_list<QWidget *>{m_pC27, m_pDinDiap, m_pPorogDD, m_pMyRaz, m_pMulDD, m_pLa,
                                                       m_pFzgpn, m_pFb, m_pFa, m_pAddPTZ1})
        w->setEnabled(m_bParamsChanging);
    // The code is shown but stays locked even when the other parameters may be changed.
    m_pAntKod->setEnabled(false);
}

// The caller must have checked m_pDevice. The order matters: controls into m_cur, m_cur into
// m_Antenna, then m_Antenna under the current model. m_table is not changed.
void CAntPar::StoreCurrentToTable() {
    ReadControls();
    StoreToDevice();
    m_pDevice->StoreAntennaParams(m_nCurrent);
}

void CAntPar::OnFlushRom() {
    if (!m_pDevice)
        return;
    // Factory mode only with Ctrl, Shift and Alt all held at the press.
    const Qt::KeyboardModifiers held = QApplication::queryKeyboardModifiers();
    const bool factory = (held & Qt::ControlModifier) && (held & Qt::ShiftModifier) && (held & Qt::AltModifier);
    const int fzgpn = m_pFzgpn->value(), code = m_pAntKod->value();
    StoreCurrentToTable();
    CFlushROMDlg dlg(this, m_pDevice, fzgpn, code, m_pModel->currentText(), factory);
    dlg.exec();
}

void CAntPar::OnFlushUnitRom() {
    if (!m_pDevice)
        return;
    StoreCurrentToTable();
    CRecordMUROM dlg(this);
    dlg.m_pDevice = m_pDevice;
    dlg.exec();
}

void CAntPar::OnSensor() {
    if (!s_services.sensorSettings)
        return;
    // The settings work on a copy, so a false result leaves m_wheel as it was.
    AntParWheel w = m_wheel;
    if (s_services.sensorSettings(this, m_pDevice, w))
        m_wheel = w;
}

void CAntPar::accept() {
    // Locked boxes are not read back, so a value that a box forced into its range does not replace
    // the stored one here.
    if (m_bParamsChanging)
        ReadControls();
    SaveModel(m_nCurrent);
    // Only these two wheel settings are written here; RunAntennaParams writes the other three from
    // Wheel() after the dialog closes.
    WriteProfileInt(kScanner, "TypeSensor", m_wheel.sensorType);
    WriteProfileInt(kScanner, "Revers_Wheel", m_wheel.wheelReverse ? 1 : 0);
    QDialog::accept();
}

void CAntPar::keyPressEvent(QKeyEvent *e) {
    // Insert is swallowed here, so neither QDialog nor a parent widget acts on it.
    if (e->key() == Qt::Key_Insert) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Runs the dialog on a device object that lives only for this call. The three wheel values are
// read here, with defaults 32, 117 and 1000; the dialog's constructor reads the sensor type and
// the reverse switch itself.
void RunAntennaParams(QWidget *parent) {
    CRadarDev dev;
    dev.LoadAllAntennas();
    dev.Open();
    AntParWheel wheel;
    wheel.wheelPulses = GetProfileInt(kScanner, "WheelNPulses", 32);
    wheel.wheelDim = GetProfileInt(kScanner, "WheelDim", 117);
    wheel.baseRuler = GetProfileInt(kScanner, "BaseRul", 1000);
    CAntPar dlg(parent, &dev, wheel);
    if (dlg.exec() == QDialog::Accepted) {
        // Each model passes through the dialog's m_cur into m_Antenna and then into the device's
        // table, so both hold the last model afterwards.
        for (int i = 0; i < kAntennaCodes; ++i) {
            dlg.LoadModel(i);
            dlg.StoreToDevice();
            dev.StoreAntennaParams(i);
        }
        // Brings the device's own model back into m_Antenna after the loop.
        dev.SelectAntennaParams(dev.m_nAntennaIndex);
        WriteProfileInt(kScanner, "WheelNPulses", dlg.Wheel().wheelPulses);
        WriteProfileInt(kScanner, "WheelDim", dlg.Wheel().wheelDim);
        WriteProfileInt(kScanner, "BaseRul", dlg.Wheel().baseRuler);
        // Without the permission to change parameters the wheel values are still kept, but the
        // antenna models are not saved.
        if (dlg.ParamsChanging())
            dev.SaveAllAntennas();
    }
    dev.m_bSuspended = true;
    dev.Close();
}

} // namespace dlv
