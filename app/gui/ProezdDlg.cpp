/*
 * Runs the dialog that loads a railway run from an XML file and lets the user pick a begin and an
 * end kilometre. exec prepares the table and the spin boxes before the window shows; OnOpen reads
 * the file into m_run, and ListSections then fills the section list, builds the table and narrows
 * the spin ranges to it. Later edits go from the spins into m_nBegin and m_nEnd, and GetDistance
 * measures between those two over the table, which may belong to the opener.
 */
#include "ProezdDlg.h"
#include "SeriesDialogControls.h"

#include "DocImportUtil.h"
#include "FaultGuard.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "WaitCursor.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <climits>

namespace dlv {

CProezdDlg::CProezdDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(65216));
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_btnOpen = seriesdlg::Named(new QPushButton(LoadQString(65227), this), "1408");
    m_editPath = seriesdlg::ReadOnlyEdit(this, "1100");
    top->addWidget(m_btnOpen);
    top->addWidget(m_editPath, 1);
    v->addLayout(top);
    m_editRun = seriesdlg::Named(new QPlainTextEdit(this), "1407");
    m_editRun->setReadOnly(true);
    m_editRun->setMaximumHeight(60);
    v->addWidget(m_editRun);
    v->addWidget(new QLabel(LoadQString(65238), this));
    m_comboFragments = seriesdlg::Named(new QComboBox(this), "1409");
    v->addWidget(m_comboFragments);
    m_editSection = seriesdlg::Named(new QPlainTextEdit(this), "1410");
    m_editSection->setReadOnly(true);
    m_editSection->setMaximumHeight(70);
    v->addWidget(m_editSection);
    m_listKm = seriesdlg::Named(new QListWidget(this), "1411");
    v->addWidget(m_listKm, 1);
    auto* spins = new QHBoxLayout;
    m_spinBegin = seriesdlg::Named(new QSpinBox(this), "1416");
    m_spinEnd = seriesdlg::Named(new QSpinBox(this), "1417");
    m_editDistance = seriesdlg::ReadOnlyEdit(this, "1412");
    for (QSpinBox* s : {m_spinBegin, m_spinEnd}) {
        // Both ends start with the widest range; the default m_nEnd equals this top value, so
        // SetSpins leaves it unchanged until a table narrows the range.
        s->setRange(0, 2147483646);
        s->setAccelerated(true); // the steps grow while the button is held
    }
    spins->addWidget(new QLabel(LoadQString(65228), this));
    spins->addWidget(m_spinBegin, 1);
    spins->addWidget(new QLabel(LoadQString(65239), this));
    spins->addWidget(m_spinEnd, 1);
    spins->addWidget(m_editDistance, 1);
    v->addLayout(spins);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_btnOpen, &QPushButton::clicked, this, [this] { ReportFaults([this] { OnOpen(); }); });
    connect(m_comboFragments, &QComboBox::currentIndexChanged, this,
            [this] { ReportFaults([this] { OnSelChangeFragment(); }); });
    // Builds one handler for both spins: the pointer names the member to update, which must happen
    // before GetDistance reads it.
    auto spinChanged = [this](int* member) {
        return [this, member](int value) {
            *member = value;
            m_editDistance->setText(QString::number(GetDistance()));
        };
    };
    connect(m_spinBegin, &QSpinBox::valueChanged, this, spinChanged(&m_nBegin));
    connect(m_spinEnd, &QSpinBox::valueChanged, this, spinChanged(&m_nEnd));
    resize(620, 520);
}

CProezdDlg::~CProezdDlg() { WriteProfileString(kDocSection, "XMLfolder", m_strXmlFolder); }

int CProezdDlg::exec() {
    OnInitDialog();
    return QDialog::exec();
}

// An opener that set m_pKmTable keeps ownership and sees the table filled in place; without one
// the dialog makes its own, so the later code can dereference the pointer.
void CProezdDlg::OnInitDialog() {
    m_strXmlFolder = GetProfileString(kDocSection, "XMLfolder", "");
    if (!m_pKmTable) {
        m_ownTable = std::make_unique<KmTable>();
        m_pKmTable = m_ownTable.get();
    }
    SetSpins();
}

void CProezdDlg::SetSpins() {
    // Signals are blocked so that setting a spin does not run its handler and recompute the
    // distance. The values are then read back because a spin clamps: 950 in a range of 100 to 900
    // becomes 900 in the member too.
    const QSignalBlocker b1(m_spinBegin), b2(m_spinEnd);
    m_spinBegin->setValue(m_nBegin);
    m_spinEnd->setValue(m_nEnd);
    m_nBegin = m_spinBegin->value();
    m_nEnd = m_spinEnd->value();
}

int64_t CProezdDlg::GetDistance() const { return m_pKmTable ? dlv::GetDistance(*m_pKmTable, m_nBegin, m_nEnd) : 0; }

void CProezdDlg::OnOpen() {
    const std::string path = AskImportPath(33000, "xml", m_strXmlFolder);
    if (path.empty())
        return;
    m_strXmlFolder = ChosenFolder(path);
    int err = 0;
    const CProezdRun::ReadStatus status = m_run.ReadFile(path, &err);
    if (status == CProezdRun::ReadStatus::OpenFailed) {
        ShowMessage(StrFormat(LoadString(65217).c_str(), path.c_str(), ErrnoText(err).c_str()));
        return;
    }
    // The path is shown for a file that opened, even if it turns out too large or holds no run;
    // the run text and the section list then stay as they were.
    m_editPath->setText(QString::fromStdString(path));
    if (status == CProezdRun::ReadStatus::TooLarge) {
        ShowMessage(StrFormat(LoadString(65226).c_str(), path.c_str()));
        return;
    }
    if (!m_run.HasRun())
        return;
    m_editRun->setPlainText(QString::fromStdString(m_run.RunDescription()));
    ListSections();
}

void CProezdDlg::ListSections() {
    // Clearing and refilling would fire the index handler for intermediate states; it is blocked,
    // and OnSelChangeFragment is called once at the end.
    const QSignalBlocker block(m_comboFragments);
    m_comboFragments->clear();
    for (const CProezdRun::Section& s : m_run.Sections())
        m_comboFragments->addItem(QString::fromStdString(s.name));
    m_run.BuildTable(*m_pKmTable, m_nRunLength);
    int lo = 0, hi = 0;
    if (GetKmSpinRange(*m_pKmTable, lo, hi)) {
        m_spinBegin->setRange(lo, hi);
        m_spinEnd->setRange(lo, hi);
        // A begin inside the new range survives, while the end moves to the last value: with 5 to
        // 40, begin 0 becomes 5, begin 12 stays, and the spin cuts 60 down to 40.
        m_nBegin = std::max(m_nBegin, lo);
        m_nEnd = hi;
        SetSpins();
        m_editDistance->setText(QString::number(m_nRunLength));
    }
    if (m_comboFragments->count() > 0)
        m_comboFragments->setCurrentIndex(0);
    OnSelChangeFragment();
}

void CProezdDlg::OnSelChangeFragment() {
    const int i = m_comboFragments->currentIndex();
    m_listKm->clear();
    m_editSection->clear();
    if (i < 0)
        return;
    m_editSection->setPlainText(QString::fromStdString(m_run.SectionDescription(i)));
    for (const CProezdRun::KmLine& line : m_run.KmLines(i)) {
        auto* item = new QListWidgetItem(QString::fromStdString(line.text), m_listKm);
        item->setData(Qt::UserRole, line.length);
    }
}

} // namespace dlv
