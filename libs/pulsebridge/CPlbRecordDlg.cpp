#include "CPlbRecordDlg.h"

#include "PlbLanguage.h"
#include "DelvoraFile.h"
#include "FileFilter.h"
#include "PlbLink.h"
#include "PlbNetwork.h"
#include "PlbStrings.h"
#include "QtStringTable.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace {

CPlbRecordDlg* g_dialog = nullptr;

void CreateDialog() {
    // A dialog kept from an earlier link takes the new link's values.
    if (g_dialog) {
        g_dialog->LoadFields();
        return;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    g_dialog = new CPlbRecordDlg;
    QObject::connect(g_dialog, &QObject::destroyed, [] { g_dialog = nullptr; });
}

void ShowDialog() {
    if (!g_dialog)
        return;
    g_dialog->Refresh();
    g_dialog->show();
    g_dialog->raise();
}

const bool g_registeredPlbRecordDlg = (plb::SetRecordDialogHooks({&CreateDialog, &ShowDialog}), true);

QLineEdit* NumberField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setValidator(new QIntValidator(e));
    return e;
}

} // namespace

CPlbRecordDlg* CPlbRecordDlg::Instance() { return g_dialog; }

CPlbRecordDlg::CPlbRecordDlg(QWidget* parent) : QDialog(parent) {
    (void)g_registeredPlbRecordDlg;
    plb::UseHostLanguage();
    setWindowTitle(dlv::LoadQString(plb::str::kRecordDlgTitle));
    auto* grid = new QGridLayout(this);
    int row = 0;
    auto addEdit = [&](unsigned caption, QLineEdit* e) {
        grid->addWidget(new QLabel(dlv::LoadQString(caption), this), row, 0);
        grid->addWidget(e, row++, 1);
    };
    m_step = NumberField(this, "1004");
    m_seriesStart = NumberField(this, "1003");
    m_maxTraces = NumberField(this, "1002");
    addEdit(plb::str::kRecordStep, m_step);
    addEdit(plb::str::kRecordSeriesStart, m_seriesStart);
    addEdit(plb::str::kRecordMaxTraces, m_maxTraces);
    for (int id : {1006, 1007, 1008, 1011, 1012, 1015, 1016, 1013, 1014, 1017, 1018, 1019, 1020, 1021, 1022, 1024}) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::number(id));
        grid->addWidget(l, row++, 0, 1, 2);
    }
    m_glitches = new QListWidget(this);
    m_glitches->setObjectName("1023");
    grid->addWidget(m_glitches, 0, 2, row, 1);
    auto* buttons = new QHBoxLayout;
    auto button = [&](unsigned text, const char* name) {
        auto* b = new QPushButton(dlv::LoadQString(text), this);
        b->setObjectName(name);
        buttons->addWidget(b);
        return b;
    };
    connect(button(plb::str::kRecordApply, "apply"), &QPushButton::clicked, this, &CPlbRecordDlg::OnApply);
    connect(button(plb::str::kRecordOk, "3"), &QPushButton::clicked, this, &CPlbRecordDlg::accept);
    connect(button(plb::str::kRecordCancel, "2"), &QPushButton::clicked, this, &QWidget::hide);
    connect(button(plb::str::kRecordRadargram, "4"), &QPushButton::clicked, this, [] {
        if (plb::TraceWindowHook())
            plb::TraceWindowHook()();
    });
    connect(button(plb::str::kRecordNetwork, "5"), &QPushButton::clicked, this, [] {
        if (plb::PlbLink* link = plb::Link()) {
            plb::StopNetwork();
            plb::StartNetwork(link->mode, plb::Records());
        }
    });
    connect(button(plb::str::kRecordSave, "1001"), &QPushButton::clicked, this, &CPlbRecordDlg::OnSave);
    grid->addLayout(buttons, row, 0, 1, 3);

    LoadFields();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &CPlbRecordDlg::Refresh);
    m_timer->start(50);
    Refresh();
}

void CPlbRecordDlg::LoadFields() {
    if (plb::PlbLink* link = plb::Link()) {
        m_step->setText(QString::number(link->sampleSizeMm));
        m_seriesStart->setText(QString::number(link->seriesStart.load()));
        m_maxTraces->setText(QString::number(link->maxTracesPerFile));
    }
}

QLabel* CPlbRecordDlg::Field(int id) const { return findChild<QLabel*>(QString::number(id)); }

void CPlbRecordDlg::OnApply() {
    plb::PlbLink* link = plb::Link();
    if (!link)
        return;
    link->sampleSizeMm = m_step->text().toInt();
    link->seriesStart = m_seriesStart->text().toInt();
    // A file of no traces would start again at every trace.
    link->maxTracesPerFile = std::max(m_maxTraces->text().toInt(), 1);
}

void CPlbRecordDlg::accept() {
    OnApply();
    hide();
}

void CPlbRecordDlg::OnSave() {
    plb::PlbLink* link = plb::Link();
    if (!link)
        return;
    plb::DelvoraFile& file = plb::DelvoraFile::Instance();
    file.Detach(*link);
    QString path;
    if (askPath)
        path = askPath();
    else
        path = QFileDialog::getSaveFileName(this, dlv::LoadQString(plb::str::kRecordSaveTitle), QDir::homePath(),
                                            QString::fromStdString(dlv::DialogFilter(dlv::LoadString(plb::str::kRecordSaveFilter))));
    if (path.isEmpty())
        return;
    file.StartRecording(*link, path.toStdString());
}

void CPlbRecordDlg::Refresh() {
    plb::PlbLink* link = plb::Link();
    auto set = [this](int id, const QString& text) {
        if (QLabel* l = Field(id))
            l->setText(text);
    };
    if (!link) {
        set(1006, dlv::LoadQString(plb::str::kRecordInactive));
        set(1007, QString());
        set(1008, dlv::LoadQString(plb::str::kRecordTraces) + " 0");
        set(1011, dlv::LoadQString(plb::str::kRecordCrc) + " 0");
        return;
    }
    const plb::DelvoraFile& file = plb::DelvoraFile::Instance();
    set(1006, QString::fromStdString(file.Error().empty() ? link->StatusText() : file.Error()));
    QString name = dlv::LoadQString(plb::str::kRecordFile) + QString::fromStdString(link->basePath);
    if (name.size() > 19)
        name += QString::asprintf("%04d_%04d.gpr", link->seriesNumber.load(), link->fileNumber.load());
    set(1007, name);
    set(1008, dlv::LoadQString(plb::str::kRecordTraces) + " " + QString::number(link->lastStatus2.load()));
    set(1011, dlv::LoadQString(plb::str::kRecordCrc) + " " + QString::number(link->crcErrorCount.load()));
    const int mode = link->mode;
    if (mode == 4 || mode == 12 || mode == 13 || mode == 21) {
        uint32_t sec = 0, ind = 0;
        std::memcpy(&sec, link->lastTail, 4);
        std::memcpy(&ind, link->lastTail + 4, 4);
        set(1012, QString::fromStdString(dlv::StrFormat(dlv::LoadString(plb::str::kRecordDps).c_str(),
                                                        uint32_t(link->lastCounter.load()))));
        set(1015, QString::fromStdString(dlv::StrFormat(dlv::LoadString(plb::str::kRecordSec).c_str(), sec)));
        set(1016, QString::fromStdString(dlv::StrFormat(dlv::LoadString(plb::str::kRecordInd).c_str(), ind)));
    }
    const double rate = link->packetsPerSecond.load();
    const int channels = plb::Records()[0].channelCount;
    set(1013, QString::fromStdString(dlv::StrFormat(dlv::LoadString(plb::str::kRecordTotal).c_str(), rate)));
    set(1014, QString::fromStdString(dlv::StrFormat(dlv::LoadString(plb::str::kRecordPerChannel).c_str(), channels,
                                                    channels > 0 ? rate / channels : 0.0)));
    for (int c = 0; c < 6; ++c) {
        const int code = link->glitch[c].saved;
        set(1017 + c, QString("%1%2").arg(c + 1).arg(code == 0 ? ": 0" : code == 1 ? ": < 10" : ": > 10 !!!"));
    }
    set(1024, dlv::LoadQString(plb::str::kRecordGlitchTotal) + " " + QString::number(link->glitchTotal));
    const std::vector<std::string> lines = link->GlitchLines();
    if (m_glitches->count() != int(lines.size())) {
        m_glitches->clear();
        for (const std::string& l : lines)
            m_glitches->addItem(QString::fromStdString(l));
    }
}
