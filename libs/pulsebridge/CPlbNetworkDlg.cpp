#include "CPlbNetworkDlg.h"

#include "PlbLanguage.h"
#include "PlbNetwork.h"
#include "PlbStrings.h"
#include "QtStringTable.h"
#include "StringTable.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <memory>
#include <random>

namespace {

QLineEdit* ByteField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setValidator(new QIntValidator(0, 999, e));
    e->setMaxLength(3);
    return e;
}

// The window part registers its dialog with the link engine.
const bool g_registered = (plb::SetNetworkDialog(&ShowPlbNetworkDialog), true);

} // namespace

CPlbNetworkDlg::CPlbNetworkDlg(QWidget* parent) : QDialog(parent) {
    plb::UseHostLanguage();
    setWindowTitle(dlv::LoadQString(plb::str::kNetworkDlgTitle));
    auto* grid = new QGridLayout(this);
    static const char* pcNames[4] = {"1002", "1003", "1004", "1005"};
    static const char* radarNames[4] = {"1006", "1007", "1008", "1009"};
    for (int i = 0; i < 4; ++i) {
        m_pc[i] = ByteField(this, pcNames[i]);
        m_radar[i] = ByteField(this, radarNames[i]);
        grid->addWidget(m_pc[i], 0, i);
        grid->addWidget(m_radar[i], 1, i);
    }
    grid->addWidget(new QLabel(dlv::LoadQString(plb::str::kNetworkDlgPort), this), 0, 4);
    m_port = new QLineEdit(this);
    m_port->setObjectName("1014");
    m_port->setValidator(new QIntValidator(0, 65535, m_port));
    grid->addWidget(m_port, 0, 5);
    grid->addWidget(new QLabel(dlv::LoadQString(plb::str::kNetworkDlgRadarPort), this), 1, 4, 1, 2);
    auto* generate = new QPushButton(dlv::LoadQString(plb::str::kNetworkDlgGenerate), this);
    generate->setObjectName("generate");
    grid->addWidget(generate, 2, 0, 1, 2);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    grid->addWidget(buttons, 3, 0, 1, 6);
    connect(generate, &QPushButton::clicked, this, &CPlbNetworkDlg::Generate);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPlbNetworkDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CPlbNetworkDlg::reject);

    uint32_t a[2] = {0, 0}; // both 0 while the file is missing
    std::ifstream in(plb::EthernetOptionsPath(), std::ios::binary);
    if (!in || !in.read(reinterpret_cast<char*>(a), sizeof a))
        a[0] = a[1] = 0;
    Show(m_pc, a[0]);
    Show(m_radar, a[1]);
    m_port->setText(QString::number(plb::PcPort()));

    m_clamp = new QTimer(this);
    connect(m_clamp, &QTimer::timeout, this, &CPlbNetworkDlg::ClampFields);
    m_clamp->start(20);
}

void CPlbNetworkDlg::Show(QLineEdit* const fields[4], uint32_t address) {
    const auto* b = reinterpret_cast<const uint8_t*>(&address);
    for (int i = 0; i < 4; ++i)
        fields[i]->setText(QString::number(b[i]));
}

uint32_t CPlbNetworkDlg::Take(QLineEdit* const fields[4]) {
    uint32_t address = 0;
    auto* b = reinterpret_cast<uint8_t*>(&address);
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(std::min(fields[i]->text().toInt(), 255));
    return address;
}

void CPlbNetworkDlg::ClampFields() {
    for (QLineEdit* const* set : {m_pc, m_radar})
        for (int i = 0; i < 4; ++i)
            if (set[i]->text().toInt() > 255)
                set[i]->setText("255");
}

void CPlbNetworkDlg::Generate() {
    for (int i = 0; i < 3; ++i)
        m_radar[i]->setText(m_pc[i]->text());
    static std::mt19937 rng{std::random_device{}()};
    m_radar[3]->setText(QString::number(rng() % 256));
}

void CPlbNetworkDlg::accept() {
    ClampFields();
    plb::SetPcPort(m_port->text().toInt());
    plb::WriteEthernetOptions(Take(m_pc), Take(m_radar));
    QDialog::accept();
}

void ShowPlbNetworkDialog() {
    std::unique_ptr<QApplication> own;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "Pulsebridge";
        static char* argv[] = {name, nullptr};
        own = std::make_unique<QApplication>(argc, argv);
    }
    CPlbNetworkDlg dlg;
    dlg.exec();
}
