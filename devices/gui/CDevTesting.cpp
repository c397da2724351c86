/*
 * Drives a dialog that picks the radar link and network adapter, runs device checks and collects
 * their text in a list. A button click goes through OnCheck or OnTest to StartCheck, which readies
 * m_pDevice and hands one method of m_checks to a worker thread. What the worker reports comes
 * back through queued calls, the last of which is CheckEnded, and StopCheck then joins the thread
 * and frees the buttons. The adapter check is the exception and runs to its end inside its click
 * handler. m_nRunButton and m_nRunCheck say what is running and are touched on the GUI thread
 * alone.
 */
#include "CDevTesting.h"

#include "CBProgressDlg.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "SharedServices.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace dlv {

namespace {

const char kComm[] = "Communication settings";
QString LoadQString(const std::string &s) { return QString::fromStdString(s); }

// The check buttons, locked and unlocked together.
const int kCheckButtons[] = {devtestctl::kControlUnit, devtestctl::kAntennaUnit, devtestctl::kRate,
                             devtestctl::kAdditional,  devtestctl::kAdapter,     devtestctl::kTest};
// Shown only with "Детальные тесты".
const int kDetailed[] = {1276, 1269, 1333, 1274, 1271, 1336};

std::string Dotted(uint32_t hostOrder) {
    return StrFormat("%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 255, (hostOrder >> 8) & 255,
                     hostOrder & 255);
}

int PrefixOf(uint32_t maskNet) {
    return __builtin_popcount(ntohl(maskNet));
}

} // namespace

// The settings are read before the controls exist, because filling the controls uses them. The
// device must in turn exist before OnInterface, which closes and opens it.
CDevTesting::CDevTesting(QWidget *parent) : QDialog(parent) {
    m_nLinkKind = GetProfileInt(kComm, "SerialPortNumber", 3);
    m_nProgramPort = GetProfileInt(kComm, "ProgramUDPPort", 6767);
    m_nRadarPort = GetProfileInt(kComm, "RadarUDPPort", 6768);
    m_nRadarIP = uint32_t(GetProfileInt(kComm, "RadarIPAddress", int(0x0A0000C8)));
    m_bUdpDebug = GetProfileInt(kComm, "UDPdebugWindow", 0) != 0;
    m_nBlockLength = GetProfileInt(kComm, "BlockLength", 1);
    m_bAutoAddress = GetProfileInt(kComm, "AdapterAutoconfig", 1) != 0;
    m_nCurAdapter = GetProfileInt(kComm, "CurAdapterNum", 0);

    setWindowTitle(LoadQString(282));
    BuildControls();

    // Opening.
    const bool mayAdminister = CanAdministerNetwork();
    // Automatic setup removes and adds adapter addresses, so the box is offered only where the
    // process may administer the network; otherwise the tooltip says why it is off.
    m_pAuto->setEnabled(mayAdminister);
    m_pAuto->setToolTip(mayAdminister ? QString() : LoadQString(64981));
    {
        const QSignalBlocker b(m_pAuto);
        m_pAuto->setChecked(mayAdminister && m_bAutoAddress);
    }
    m_pAdapters->setCurrentIndex(-1);
    {
        const QSignalBlocker b(m_pRadarAddr);
        m_pRadarAddr->setText(LoadQString(Dotted(m_nRadarIP)));
    }
    RefreshAdapters();
    // Must come before OnInterface, which uses m_pDevice without a null test.
    NewDevice();
    // setChecked emits no clicked signal, so the link is opened by the explicit OnInterface call.
    // A stored kind other than kLinkEthernet is taken as kLinkCom1.
    if (m_nLinkKind == kLinkEthernet) {
        m_pEthernet->setChecked(true);
        OnInterface(kLinkEthernet);
    } else {
        m_pCom->setChecked(true);
        OnInterface(kLinkCom1);
    }
    m_pFilter->setChecked(m_checks.m_bFilter);
    m_pBusy = new CBProgressDlg(this);
    m_pBusy->hide();
    m_pBusy->Bar().SetRunLength(5);
    m_pBusy->Bar().SetBlocks(16);
    // The box starts unticked and has emitted no toggled signal yet, so the simple view is set up
    // by hand.
    OnDetailed(false);
}

// A std::thread that is still joinable when destroyed ends the program, and the worker uses
// m_checks and m_pDevice, which are members too. It is joined here while they all still exist.
CDevTesting::~CDevTesting() {
    JoinWorker();
}

// Creates the controls and connects them. Those passed through add can be found by number later;
// Lock, Unlock and OnDetailed look theirs up without a null test, so an id in kCheckButtons or
// kDetailed must be registered here.
void CDevTesting::BuildControls() {
    auto add = [&](int id, QWidget *w) {
        w->setObjectName(QString::number(id));
        m_controls[id] = w;
        return w;
    };
    auto *grid = new QGridLayout(this);

    auto *iface = new QGroupBox(LoadQString(64961), this);
    auto *ih = new QHBoxLayout(iface);
    m_pEthernet = new QRadioButton(LoadQString(64962), iface);
    m_pCom = new QRadioButton(LoadQString(64963), iface);
    m_pUsb = new QRadioButton(LoadQString(64964), iface);
    m_pCom->setEnabled(false);
    m_pUsb->setEnabled(false);
    for (QRadioButton *r : {m_pEthernet, m_pCom, m_pUsb})
        ih->addWidget(r);
    add(1295, m_pEthernet);
    add(1523, m_pCom);
    add(1524, m_pUsb);
    connect(m_pEthernet, &QRadioButton::clicked, this, [this] { OnInterface(kLinkEthernet); });
    connect(m_pCom, &QRadioButton::clicked, this, [this] { OnInterface(kLinkCom1); });
    connect(m_pUsb, &QRadioButton::clicked, this, [this] { OnInterface(kLinkCom2); });
    grid->addWidget(iface, 0, 0, 1, 2);

    const QRegularExpression ip("^(\\d{1,3}\\.){3}\\d{1,3}$");
    auto *net = new QGroupBox(this);
    auto *ng = new QGridLayout(net);
    m_pAdapters = new QComboBox(net);
    add(1288, m_pAdapters);
    m_pAdapterAddr = new QLineEdit(net);
    m_pAdapterMask = new QLineEdit(net);
    m_pAdapterAddr->setReadOnly(true);
    m_pAdapterMask->setReadOnly(true);
    add(1254, m_pAdapterAddr);
    add(1257, m_pAdapterMask);
    m_pRadarAddr = new QLineEdit(net);
    m_pRadarAddr->setValidator(new QRegularExpressionValidator(ip, m_pRadarAddr));
    add(1249, m_pRadarAddr);
    m_pAuto = new QCheckBox(LoadQString(64965), net);
    add(1253, m_pAuto);
    auto *fromAdapter = new QPushButton(LoadQString(64966), net);
    add(1267, fromAdapter);
    ng->addWidget(m_pAdapters, 0, 0, 1, 2);
    ng->addWidget(m_pAdapterAddr, 1, 0);
    ng->addWidget(m_pAdapterMask, 1, 1);
    ng->addWidget(m_pAuto, 2, 0);
    ng->addWidget(m_pRadarAddr, 2, 1);
    ng->addWidget(fromAdapter, 3, 0, 1, 2);
    grid->addWidget(net, 1, 0, 1, 2);
    // activated reports a choice by the user, not a change made by code. RefreshAdapters can
    // therefore refill the box without OnAdapterSelected turning automatic setup off and writing
    // the profile.
    connect(m_pAdapters, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnAdapterSelected(i); });
    // textEdited fires for typing but not for setText. Typing an address ends automatic setup,
    // while an address filled in by OnRadarFromAdapter leaves the box as it was.
    connect(m_pRadarAddr, &QLineEdit::textEdited, this, [this] {
        if (m_pAuto->isChecked()) {
            const QSignalBlocker b(m_pAuto);
            m_pAuto->setChecked(false);
            m_bAutoAddress = false;
        }
    });
    connect(m_pAuto, &QCheckBox::clicked, this, [this](bool on) { OnAuto(on); });
    connect(fromAdapter, &QPushButton::clicked, this, [this] { OnRadarFromAdapter(); });

    auto *buttons = new QVBoxLayout;
    auto checkButton = [&](int id, unsigned text) {
        auto *b = new QPushButton(LoadQString(text), this);
        // A checkable button has already changed its state when its clicked handler runs. The
        // handlers therefore put the state back themselves when they refuse a click.
        b->setCheckable(true);
        add(id, b);
        buttons->addWidget(b);
        return b;
    };
    for (auto [id, text] : {std::pair{1333, 64967u}, {1269, 64968u}, {1274, 64969u}, {1271, 64970u}}) {
        // A plain copy, because C++17 does not let a lambda capture a structured binding.
        const int button = id;
        connect(checkButton(id, text), &QPushButton::clicked, this, [this, button] { OnCheck(button); });
    }
    connect(checkButton(1276, 64971), &QPushButton::clicked, this, [this](bool on) { OnAdapterCheck(on); });
    connect(checkButton(1277, 64972), &QPushButton::clicked, this, [this] { OnTest(); });
    connect(checkButton(1567, 64973), &QPushButton::clicked, this, [this] { OnCheck(1567); });
    m_pFilter = new QCheckBox(LoadQString(64974), this);
    add(1336, m_pFilter);
    buttons->addWidget(m_pFilter);
    connect(m_pFilter, &QCheckBox::toggled, this, [this](bool on) { m_checks.m_bFilter = on; });
    m_pDetailed = new QCheckBox(LoadQString(64975), this);
    add(1337, m_pDetailed);
    buttons->addWidget(m_pDetailed);
    connect(m_pDetailed, &QCheckBox::toggled, this, [this](bool on) { OnDetailed(on); });
    auto *borehole = new QPushButton(LoadQString(64976), this);
    // Read once, at construction: the panel function has to be set before the dialog is created
    // for the button to be enabled.
    borehole->setEnabled(bool(s_boreholePanel));
    connect(borehole, &QPushButton::clicked, this, [this] {
        if (s_boreholePanel)
            s_boreholePanel(this, m_pDevice.get());
    });
    add(1355, borehole);
    buttons->addWidget(borehole);
    buttons->addStretch();
    auto *clear = new QPushButton(LoadQString(64977), this);
    add(1275, clear);
    auto *save = new QPushButton(LoadQString(64978), this);
    add(1273, save);
    auto *ok = new QPushButton("OK", this);
    ok->setDefault(true);
    add(1, ok);
    for (QPushButton *b : {clear, save, ok})
        buttons->addWidget(b);
    connect(clear, &QPushButton::clicked, this, [this] { m_pList->clear(); });
    connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });

    m_pList = new QListWidget(this);
    m_pList->setMinimumSize(560, 420);
    add(1332, m_pList);
    grid->addWidget(m_pList, 2, 0);
    grid->addLayout(buttons, 0, 2, 3, 1);
    grid->setRowStretch(2, 1);
}

// Gives null for an id that BuildControls did not register.
QWidget *CDevTesting::Control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// Also null when the id belongs to a control of another kind, such as the list; AppendCaption
// relies on this to ignore unsuitable ids.
QPushButton *CDevTesting::Button(int id) const { return qobject_cast<QPushButton *>(Control(id)); }

QStringList CDevTesting::Lines() const {
    QStringList l;
    for (int i = 0; i < m_pList->count(); ++i)
        l << m_pList->item(i)->text();
    return l;
}

// ---- the view, posted on ----

void CDevTesting::AddLine(const std::string &text, bool selected) {
    // The text is converted and copied before posting, so the caller's string may go at once. With
    // this as the context object, a call still waiting when the dialog is destroyed is dropped.
    // Calls posted from one thread run in the order they were made, which keeps the lines in
    // sequence.
    QMetaObject::invokeMethod(
        this,
        [this, t = LoadQString(text), selected] {
            m_pList->addItem(t);
            if (selected)
                m_pList->setCurrentRow(m_pList->count() - 1);
        },
        Qt::QueuedConnection);
}

void CDevTesting::AppendCaption(int control, const std::string &suffix) {
    // The suffix is added to the caption the button has when the call runs, so marks pile up from
    // one run to the next.
    QMetaObject::invokeMethod(
        this,
        [this, control, s = LoadQString(suffix)] {
            if (QPushButton *b = Button(control))
                b->setText(b->text() + s);
        },
        Qt::QueuedConnection);
}

void CDevTesting::BusyStart(const std::string &title, int blocks, int intervalMs) {
    QMetaObject::invokeMethod(
        this, [this, t = LoadQString(title), blocks, intervalMs] { m_pBusy->Begin(t, blocks, intervalMs); },
        Qt::QueuedConnection);
}

void CDevTesting::BusyStop() {
    QMetaObject::invokeMethod(this, [this] { m_pBusy->End(); }, Qt::QueuedConnection);
}

void CDevTesting::Message(const std::string &text) {
    // The caller does not wait for the answer: the box opens on the GUI thread while the check
    // goes on.
    QMetaObject::invokeMethod(this, [text] { ShowMessage(text, LoadString(282), MsgIcon::Warning); },
                              Qt::QueuedConnection);
}

// ---- link and adapters ----

void CDevTesting::NewDevice() {
    JoinWorker();
    m_checks.SetDevice(nullptr);
    m_pDevice = std::make_unique<CRadarDev>();
    m_pDevice->LoadAllAntennas();
    m_checks.SetDevice(m_pDevice.get());
}

// Reopens the device for the chosen link. The choice itself is kept in m_nLinkKind and reaches the
// profile through OnOk.
void CDevTesting::OnInterface(int kind) {
    m_pDevice->m_bSuspended = true; // stays raised until a check starts
    m_pDevice->Close();
    m_nLinkKind = kind;
    m_pDevice->Open();
}

// Reads the adapters anew and keeps the first 16 at most. A remembered position beyond the end
// falls back to 0: position 5 with three adapters selects the first. With no adapters the box
// shows nothing and ShowAdapter clears both fields.
void CDevTesting::RefreshAdapters() {
    m_adapters = ListAdapters();
    if (m_adapters.size() > 16)
        m_adapters.resize(16);
    m_pAdapters->clear();
    for (const NetAdapter &a : m_adapters)
        m_pAdapters->addItem(LoadQString(a.name));
    if (m_nCurAdapter >= int(m_adapters.size()))
        m_nCurAdapter = 0;
    m_pAdapters->setCurrentIndex(m_adapters.empty() ? -1 : m_nCurAdapter);
    ShowAdapter(m_nCurAdapter);
}

void CDevTesting::ShowAdapter(int i) {
    if (i < 0 || i >= int(m_adapters.size())) {
        m_pAdapterAddr->clear();
        m_pAdapterMask->clear();
        return;
    }
    m_pAdapterAddr->setText(LoadQString(DottedAddress(m_adapters[size_t(i)].address)));
    m_pAdapterMask->setText(LoadQString(DottedAddress(m_adapters[size_t(i)].mask)));
}

// Choosing an adapter by hand turns automatic setup off. The position is written to the profile at
// once, without waiting for OK.
void CDevTesting::OnAdapterSelected(int i) {
    m_nCurAdapter = i;
    if (i >= 0 && i < int(m_adapters.size())) {
        ShowAdapter(i);
        const QSignalBlocker b(m_pAuto);
        m_pAuto->setChecked(false);
        m_bAutoAddress = false;
        WriteProfileInt(kComm, "CurAdapterNum", i);
    }
}

uint32_t CDevTesting::RadarAddress() const { return ntohl(ParseAddress(m_pRadarAddr->text().toStdString())); }

// Gives the selected adapter an address that suits the radar's. A positive SubnetTest result means
// nothing has to change; zero goes straight to the question, and a negative one shows a message
// first. A refusal or a failure clears the box again.
void CDevTesting::OnAuto(bool checked) {
    m_bAutoAddress = checked;
    if (!checked)
        return;
    RefreshAdapters();
    const int i = m_nCurAdapter;
    // Box and flag are cleared together, since OnOk takes the flag from the box.
    auto uncheck = [this] {
        const QSignalBlocker b(m_pAuto);
        m_pAuto->setChecked(false);
        m_bAutoAddress = false;
    };
    if (i < 0 || i >= int(m_adapters.size())) {
        uncheck();
        return;
    }
    // A copy, because RefreshAdapters replaces the contents of m_adapters.
    const NetAdapter a = m_adapters[size_t(i)];
    const int fit = CRadarTestCatalogue::SubnetTest(DottedAddress(a.address), DottedAddress(a.mask), RadarAddress());
    if (fit < 0)
        ShowMessageId(64979);
    if (fit > 0)
        return;
    // The adapter's own address goes: the user says so first.
    const std::string q = StrFormat(LoadString(64980).c_str(), DottedAddress(a.address).c_str(), a.name.c_str(),
                                    Dotted(RadarAddress()).c_str());
    if (ShowMessage(q, LoadString(282), MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes) {
        uncheck();
        return;
    }
    // An address of zero means the adapter has none to remove. The old address goes before the new
    // one is added.
    if (a.address != 0)
        RemoveAdapterAddress(a.index, a.address, PrefixOf(a.mask));
    uint32_t added = 0;
    const int err = AddRadarSubnetAddress(a.index, htonl(RadarAddress()), &added);
    // EEXIST means the wanted address is there already, which counts as success.
    if (err != 0 && err != EEXIST) {
        ShowSystemError(uint32_t(err));
        uncheck();
        return;
    }
    RefreshAdapters();
}

// The reverse of OnAuto: the adapter stays as it is and the radar's address field is changed to
// match it. With a positive SubnetTest result the field is left alone.
void CDevTesting::OnRadarFromAdapter() {
    RefreshAdapters();
    const int i = m_nCurAdapter;
    if (i < 0 || i >= int(m_adapters.size()))
        return;
    const NetAdapter &a = m_adapters[size_t(i)];
    const int fit = CRadarTestCatalogue::SubnetTest(DottedAddress(a.address), DottedAddress(a.mask), RadarAddress());
    if (fit < 0)
        ShowMessageId(64979);
    if (fit <= 0)
        m_pRadarAddr->setText(LoadQString(DottedAddress(RadarAddressForAdapter(a.address))));
}

// Puts the address from the field into the profile; the checks that use this call it before they
// open the device.
void CDevTesting::StoreRadarAddress() {
    m_nRadarIP = RadarAddress();
    WriteProfileInt(kComm, "RadarIPAddress", int(m_nRadarIP));
}

// ---- checks ----

void CDevTesting::Lock(int button) {
    // The button of the running check stays enabled because a second click on it stops the check.
    // OK is disabled as well, so the settings cannot be accepted meanwhile.
    for (int id : kCheckButtons)
        if (id != button)
            Control(id)->setEnabled(false);
    Control(1)->setEnabled(false);
}

// Enables and releases all check buttons. setChecked emits no clicked signal, so releasing them
// starts nothing. Button 1567 is released separately because it is not in kCheckButtons.
void CDevTesting::Unlock() {
    for (int id : kCheckButtons) {
        Control(id)->setEnabled(true);
        Button(id)->setChecked(false);
    }
    Button(1567)->setChecked(false);
    Control(1)->setEnabled(true);
}

// Blocks the GUI thread until the worker is done. This cannot deadlock as long as the worker's
// calls to the view are queued; a blocking call from there would wait for this very thread.
// Afterwards the thread is no longer joinable, so further calls return at once.
void CDevTesting::JoinWorker() {
    if (!m_worker.joinable())
        return;
    // Every wait of a check wakes on the stop flag, so this ends soon.
    m_checks.RequestStop();
    m_worker.join();
}

// One click handler for start and stop: the running button stops its check, and another button is
// refused while something runs.
void CDevTesting::OnCheck(int button) {
    if (m_nRunButton == button) {
        StopCheck();
        return;
    }
    if (m_nRunButton != 0) { // the version survey locks nothing: one check at a time still
        Button(button)->setChecked(false);
        return;
    }
    StartCheck(button, button);
}

// The button and the check differ in one case: the Test button runs the antenna unit check. Both
// are passed because the button identifies the run and the check selects the work.
void CDevTesting::StartCheck(int button, int check) {
    JoinWorker();
    const bool additional = check == devtestctl::kAdditional;
    // The additional check carries on with the device an earlier check left open. The other checks
    // start on a new one.
    const bool created = !additional || !m_pDevice;
    if (created)
        NewDevice();
    m_nRunButton = button;
    m_nRunCheck = check;
    if (check != devtestctl::kVersions)
        Lock(button);
    if (check == devtestctl::kControlUnit) {
        StoreRadarAddress();
        m_pDevice->Open();
    } else if (!additional) {
        m_pDevice->Close();
        m_pDevice->Open();
    } else if (created) {
        m_pDevice->Open();
    }
    // Joining an earlier worker raised the stop flag. It has to be lowered before the thread
    // starts, or the new check would end at once.
    m_checks.ClearStop();
    m_worker = std::thread([this, button, check] {
        switch (check) {
        case devtestctl::kControlUnit: m_checks.RunControlUnitCheck(); break;
        case devtestctl::kAntennaUnit: m_checks.RunAntennaUnitCheck(); break;
        case devtestctl::kRate: m_checks.RunRateCheck(); break;
        case devtestctl::kAdditional: m_checks.RunAdditionalCheck(); break;
        case devtestctl::kVersions: m_checks.RunVersionSurvey(); break;
        default: break;
        }
        // Posted after the check has returned, so it runs after the lines and captions the check
        // posted itself.
        QMetaObject::invokeMethod(this, [this, button] { CheckEnded(button); }, Qt::QueuedConnection);
    });
}

void CDevTesting::CheckEnded(int button) {
    if (m_nRunButton == button)
        StopCheck();
    else
        JoinWorker();
}

// Ends a run, whether the user stopped it or it finished. Joining comes first so that the results
// read below are complete and no longer being written.
void CDevTesting::StopCheck() {
    const int check = m_nRunCheck;
    JoinWorker();
    m_pBusy->End();
    // Cleared before the message box opens, since its event loop can deliver a CheckEnded that is
    // still waiting; that call then finds no run to end.
    m_nRunButton = m_nRunCheck = 0;
    if (check == devtestctl::kVersions) {
        Button(1567)->setChecked(false);
        ShowMessage(m_checks.VersionText(), LoadString(64973), MsgIcon::Information); // titled as its button
        // Leaves without Unlock because StartCheck locks nothing for the version survey.
        return;
    }
    Unlock();
    if (check == devtestctl::kControlUnit)
        m_checks.ListControlUnit();
}

void CDevTesting::OnAdapterCheck(bool checked) {
    if (!checked) {
        Unlock();
        return;
    }
    if (m_nRunButton != 0)
        return;
    // This check runs on the GUI thread and does not set m_nRunButton. It finishes before any
    // other click can be handled.
    Lock(devtestctl::kAdapter);
    NewDevice();
    StoreRadarAddress();
    m_pDevice->Open();
    m_checks.ClearStop();
    RefreshAdapters();
    std::vector<TestAdapter> list;
    for (const NetAdapter &a : m_adapters)
        list.push_back({DottedAddress(a.address), DottedAddress(a.mask)});
    // Parts that cannot be read stay 0. A release of "6.8.0-45-generic" gives 6, 8 and 0.
    int os[3] = {};
    utsname u{};
    if (::uname(&u) == 0)
        std::sscanf(u.release, "%d.%d.%d", &os[0], &os[1], &os[2]);
    uint16_t v[4] = {};
    GetAppFileVersion(&v[0], &v[1], &v[2], &v[3]);
    const int pv[4] = {v[0], v[1], v[2], v[3]};
    const bool ok = m_checks.AdapterCheck(list, m_pAdapterAddr->text().toStdString(),
                                          m_pAdapterMask->text().toStdString(),
                                          m_pRadarAddr->text().toStdString(), os, pv);
    QPushButton *b = Button(devtestctl::kAdapter);
    // The mark is appended, so the last character of the caption tells the latest result. OnTest
    // reads it from there.
    b->setText(b->text() + (ok ? " +" : " -"));
    Unlock();
}

// Runs the adapter check and, if that passes, the antenna unit check under the Test button. A
// second click during the latter stops it.
void CDevTesting::OnTest() {
    QPushButton *test = Button(devtestctl::kTest);
    if (m_nRunButton == devtestctl::kTest) {
        StopCheck();
        return;
    }
    // A serial link has no network adapter to check: straight to the units.
    const int kind = GetProfileInt(kComm, "SerialPortNumber", 3);
    if (kind != kLinkLibrary && kind != kLinkEthernet) {
        test->setChecked(true);
        StartCheck(devtestctl::kTest, devtestctl::kAntennaUnit);
        return;
    }
    QPushButton *adapter = Button(devtestctl::kAdapter);
    adapter->setChecked(true);
    // Returns when the check is complete, so the caption tested below already carries its mark.
    OnAdapterCheck(true);
    adapter->setChecked(false);
    if (!adapter->text().endsWith('-')) {
        test->setChecked(true);
        StartCheck(devtestctl::kTest, devtestctl::kAntennaUnit);
    } else {
        test->setChecked(false);
        test->setText(test->text() + "-");
    }
}

// The single Test button and the detailed controls take each other's place; the two sets are not
// shown together.
void CDevTesting::OnDetailed(bool on) {
    for (int id : kDetailed)
        Control(id)->setVisible(on);
    Control(devtestctl::kTest)->setVisible(!on);
}

void CDevTesting::OnSave() {
    FileAsk ask;
    ask.save = true;
    ask.filter = LoadString(64982);
    ask.proposal = LoadString(64983);
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    // The list is saved as UTF-16 with CR LF line ends and no byte order mark.
    std::u16string text;
    for (const QString &l : Lines())
        text += l.toStdU16String() + u"\r\n";
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        ShowSystemError(uint32_t(errno));
        return;
    }
    for (char16_t c : text) {
        // Low byte first, whatever the machine's own order: U+041F is written as 1F 04.
        const char b[2] = {char(c & 0xFF), char(c >> 8)};
        f.write(b, 2);
    }
    // Writes are buffered, so a full disk may show up only at the flush. EIO stands in when the
    // failure left no error number.
    if (!f.flush())
        ShowSystemError(uint32_t(errno ? errno : EIO));
}

// Saves the whole set of link settings. The radar address and adapter position may have been
// written earlier, so leaving the dialog by another way does not bring their old values back.
void CDevTesting::OnOk() {
    m_nRadarIP = RadarAddress();
    m_bAutoAddress = m_pAuto->isChecked();
    WriteProfileInt(kComm, "SerialPortNumber", m_nLinkKind);
    WriteProfileInt(kComm, "ProgramUDPPort", m_nProgramPort);
    WriteProfileInt(kComm, "RadarUDPPort", m_nRadarPort);
    WriteProfileInt(kComm, "RadarIPAddress", int(m_nRadarIP));
    WriteProfileInt(kComm, "UDPdebugWindow", m_bUdpDebug ? 1 : 0);
    WriteProfileInt(kComm, "BlockLength", m_nBlockLength);
    WriteProfileInt(kComm, "AdapterAutoconfig", m_bAutoAddress ? 1 : 0);
    WriteProfileInt(kComm, "CurAdapterNum", m_nCurAdapter);
    accept();
}

// accept, reject and closing the window all end here, which makes it the one place to stop a
// running check. The run state is cleared so that a CheckEnded still waiting finds nothing to end.
void CDevTesting::done(int r) {
    // No check outlives the window.
    JoinWorker();
    m_nRunButton = m_nRunCheck = 0;
    if (m_pBusy)
        m_pBusy->End();
    QDialog::done(r);
}

} // namespace dlv
