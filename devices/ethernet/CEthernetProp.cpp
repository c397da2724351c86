/*
 * Shows the adapter and radar settings in a modal dialog and moves them between public fields and
 * controls. The caller fills the fields, calls OnInitDialog, then runs the dialog; accept copies
 * the controls back and writes the options file. The lines of the adapter box are positions in
 * m_list, so the box has to be refilled whenever that list is read again. Ticking the
 * auto-configure box acts at once on the machine through OnAutoConfigure, before OK. m_settingUp
 * tells the box's handler that the code, not the user, is changing the tick.
 */
#include "CEthernetProp.h"

#include "AccelSpinBox.h"
#include "Paths.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "SharedServices.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cerrno>

namespace dlv {
namespace {

enum : unsigned {
    kTitle = 7180, kRadarPort, kProgramPort, kRadarAddress, kDebug, kBlockSize, kModem, kAuto, kAdapterAddress,
    kAdapterMask, kAssign, kNoAdapters, kNoRights,
};

// Held down, steps of 10 after 3 s; the block size steps by one only.
QSpinBox* Spin(QWidget* parent, const char* name, int lo, int hi, bool accelerated = true) {
    // Qt's parent ownership deletes the box with the dialog. The range also clamps values set by
    // code: a stored block size of 500 shows as 320, a stored port 0 as 1.
    auto* s = new CAccelSpinBox(parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    if (accelerated)
        s->SetAccel({{0, 1}, {3, 10}});
    return s;
}

} // namespace

CEthernetProp::CEthernetProp(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(kTitle));
    m_optionsFolder = UserIniFolder();
    auto* g = new QGridLayout(this);
    int row = 0;
    // Puts a caption and its control on one grid row and moves on to the next; row is captured by
    // reference, so the full-width rows placed directly below must raise it themselves.
    auto add = [&](unsigned caption, QWidget* w) {
        g->addWidget(new QLabel(LoadQString(caption), this), row, 0);
        g->addWidget(w, row++, 1);
    };
    m_radar = new QLineEdit(this);
    m_radar->setObjectName("1249");
    // Four dotted numbers 0..255; a mask would show its blanks ("10_.0__.0__.200").
    m_radar->setValidator(new QRegularExpressionValidator(
        QRegularExpression(R"(((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))"), m_radar));
    add(kRadarAddress, m_radar);
    m_spinRadarPort = Spin(this, "1251", 1, 65535);
    add(kRadarPort, m_spinRadarPort);
    m_spinProgramPort = Spin(this, "1252", 1, 65535);
    add(kProgramPort, m_spinProgramPort);
    m_spinBlock = Spin(this, "1256", 1, 320, false);
    add(kBlockSize, m_spinBlock);
    m_adapters = new QComboBox(this);
    m_adapters->setObjectName("1288");
    g->addWidget(m_adapters, row++, 0, 1, 2);
    m_adapterAddress = new QLineEdit(this);
    m_adapterAddress->setObjectName("1254");
    m_adapterAddress->setReadOnly(true);
    add(kAdapterAddress, m_adapterAddress);
    m_adapterMask = new QLineEdit(this);
    m_adapterMask->setObjectName("1257");
    m_adapterMask->setReadOnly(true);
    add(kAdapterMask, m_adapterMask);
    auto* assign = new QPushButton(LoadQString(kAssign), this);
    assign->setObjectName("1267");
    g->addWidget(assign, row++, 0, 1, 2);
    m_auto = new QCheckBox(LoadQString(kAuto), this);
    m_auto->setObjectName("1253");
    g->addWidget(m_auto, row++, 0, 1, 2);
    m_autoNote = new QLabel(this);
    m_autoNote->setObjectName("autoNote");
    m_autoNote->setWordWrap(true);
    g->addWidget(m_autoNote, row++, 0, 1, 2);
    m_modem = new QPushButton(LoadQString(kModem), this);
    m_modem->setObjectName("1255");
    m_modem->setCheckable(true);
    // row is not raised here because the debug box takes column 1 of the same row.
    g->addWidget(m_modem, row, 0);
    m_debug = new QCheckBox(LoadQString(kDebug), this);
    m_debug->setObjectName("1250");
    g->addWidget(m_debug, row++, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    g->addWidget(buttons, row, 0, 1, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &CEthernetProp::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CEthernetProp::reject);
    connect(assign, &QPushButton::clicked, this, &CEthernetProp::OnRadarForAdapter);
    // activated comes only from a choice by the user, so refilling the box or setting its line in
    // code does not run OnAdapterChosen.
    connect(m_adapters, qOverload<int>(&QComboBox::activated), this, &CEthernetProp::OnAdapterChosen);
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_settingUp)
            OnAutoConfigure(on);
    });
    // textEdited is sent for typing only, not for setText. A radar address typed by hand drops
    // auto-configuration, since the added adapter address was derived from the former one.
    connect(m_radar, &QLineEdit::textEdited, this, [this] { m_auto->setChecked(false); });
    // Kept up to date on every toggle, which is why accept does not read this button.
    connect(m_modem, &QPushButton::toggled, this, [this](bool on) { m_radioModem = on; });
}

CEthernetProp::~CEthernetProp() = default;

QString CEthernetProp::AdapterAddressText() const { return m_adapterAddress->text(); }

QString CEthernetProp::RadarAddressText() const {
    return QString::fromStdString(DottedAddress(ParseAddress(m_radar->text().remove(' ').toStdString())));
}

// Must run after the caller has set the fields and before exec, as the constructor leaves the
// controls without values.
void CEthernetProp::OnInitDialog() {
    m_settingUp = true;
    m_spinRadarPort->setValue(m_radarPort);
    m_spinProgramPort->setValue(m_programPort);
    m_spinBlock->setValue(m_blockSize);
    m_radar->setText(QString::fromStdString(DottedAddress(m_radarAddress)));
    m_modem->setChecked(m_radioModem);
    m_debug->setChecked(m_debugWindow);
    m_list = listAdapters();
    m_adapters->clear();
    for (const NetAdapter& a : m_list)
        m_adapters->addItem(QString::fromStdString(a.name), a.index);
    // The "no adapters" line stands at position 0 of the box while m_list is empty, so choosing it
    // fails the range check in OnAdapterChosen and changes nothing.
    if (m_list.empty()) {
        m_adapterAddress->clear();
        m_adapterMask->clear();
        m_adapters->addItem(LoadQString(kNoAdapters));
    } else {
        // The stored position may come from a time with more adapters: 3 with two adapters present
        // falls back to 0.
        if (m_adapterIndex < 0 || m_adapterIndex >= int(m_list.size()))
            m_adapterIndex = 0;
        m_adapters->setCurrentIndex(m_adapterIndex);
        OnAdapterChosen(m_adapterIndex);
        // Auto-configuration is carried over from the stored settings only when there is a single
        // adapter; with several, the user has to tick it again.
        if (m_list.size() > 1)
            m_autoConfigure = false;
    }
    // Adding an address needs the right to administer the network.
    const bool may = canAdminister();
    m_auto->setEnabled(may);
    m_autoNote->setText(may ? QString() : LoadQString(kNoRights));
    if (!may)
        m_autoConfigure = false;
    m_auto->setChecked(m_autoConfigure);
    m_settingUp = false;
}

// Takes a position in m_list and keeps both that position and the interface index, since the
// position can shift when the list is read again.
void CEthernetProp::OnAdapterChosen(int line) {
    if (line < 0 || line >= int(m_list.size()))
        return;
    m_adapterIndex = line;
    m_adapterInterface = m_list[size_t(line)].index;
    m_adapterAddress->setText(QString::fromStdString(DottedAddress(m_list[size_t(line)].address)));
    m_adapterMask->setText(QString::fromStdString(DottedAddress(m_list[size_t(line)].mask)));
    // The tick belonged to the adapter chosen before. The flag keeps this change from reaching
    // OnAutoConfigure.
    m_settingUp = true;
    m_auto->setChecked(false);
    m_settingUp = false;
}

void CEthernetProp::OnRadarForAdapter() {
    if (m_adapterIndex < 0 || m_adapterIndex >= int(m_list.size()))
        return;
    const NetAdapter& a = m_list[size_t(m_adapterIndex)];
    const uint32_t radar = ParseAddress(RadarAddressText().toStdString());
    // The subnet of the adapter's address as shown: its first three bytes.
    if (!InAdapterSubnet(radar, a.address, ParseAddress("255.255.255.0")))
        m_radar->setText(QString::fromStdString(DottedAddress(RadarAddressForAdapter(a.address))));
}

// Ticking gives the adapter a second address in the radar's subnet if it has none there; clearing
// only records the state.
void CEthernetProp::OnAutoConfigure(bool on) {
    if (on && m_adapterIndex >= 0 && m_adapterIndex < int(m_list.size())) {
        // Read afresh and searched by interface index, because addresses and order may have
        // changed since the dialog opened. The pointer found refers into m_list and is void once
        // the list is read again below.
        m_list = listAdapters();
        const NetAdapter* a = nullptr;
        for (const NetAdapter& n : m_list)
            if (n.index == m_adapterInterface)
                a = &n;
        const uint32_t radar = ParseAddress(RadarAddressText().toStdString());
        // With the adapter gone, or the radar already within its subnet, nothing is added and the
        // tick simply stands.
        if (a && !InAdapterSubnet(radar, a->address, a->mask)) {
            // Takes off the address from an earlier tick first, so that trying several radar
            // addresses does not pile them up. The prefix 24 must match the one
            // AddRadarSubnetAddress uses.
            if (m_addedAddress)
                RemoveAdapterAddress(m_addedIndex, m_addedAddress, 24);
            m_addedAddress = 0;
            uint32_t added = 0;
            const int err = AddRadarSubnetAddress(a->index, radar, &added);
            // Zero on EEXIST: an address the adapter already had is not remembered, and so never
            // removed as if the dialog had added it.
            if (added) {
                m_addedIndex = a->index;
                m_addedAddress = added;
            }
            // EEXIST counts as success, as the adapter then has the wanted address. For other
            // errors the tick is taken back under m_settingUp, which avoids entering this method
            // again.
            if (err != 0 && err != EEXIST) {
                ShowSystemError(uint32_t(err));
                m_settingUp = true;
                m_auto->setChecked(false);
                m_settingUp = false;
                on = false;
            }
            m_list = listAdapters();
            m_settingUp = true;
            m_adapters->clear();
            for (const NetAdapter& n : m_list)
                m_adapters->addItem(QString::fromStdString(n.name), n.index);
            m_adapters->setCurrentIndex(m_adapterIndex < m_adapters->count() ? m_adapterIndex : 0);
            m_settingUp = false;
        }
    }
    m_autoConfigure = on;
}

// The adapter position, interface index and modem state are not read here, as their handlers keep
// them current.
void CEthernetProp::accept() {
    m_programPort = m_spinProgramPort->value();
    m_blockSize = m_spinBlock->value();
    m_radarPort = m_spinRadarPort->value();
    m_radarAddress = ParseAddress(RadarAddressText().toStdString());
    m_autoConfigure = m_auto->isChecked();
    m_debugWindow = m_debug->isChecked();
    WriteProfileString("Communication settings", "IPAdapterAddress", AdapterAddressText().toStdString());
    EthernetOptions o;
    o.pcAddress = AdapterAddressText().toStdString();
    // Formatted from the parsed number, so the file gets the same address that the caller takes
    // back.
    o.radarAddress = DottedAddress(m_radarAddress);
    o.programPort = m_programPort;
    o.radarPort = m_radarPort;
    WriteDlvOptions(m_optionsFolder, o); // a file that cannot be written is not reported
    // Comes last: it ends exec, after which the caller reads the fields.
    QDialog::accept();
}

} // namespace dlv
