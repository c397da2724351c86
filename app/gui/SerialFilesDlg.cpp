/*
 * Implements two dialogs: one changes the start and end positions of a series of gpr files, the
 * other loads a railway run and its kilometre table. CSerialFilesPosition opens a series through
 * m_series, and its buttons call SetStart, Reverse and SetEnd there, then show the result. OnRun
 * opens a CProezdDlg on the table held by the series window; the run window fills it, and an
 * accepted distance becomes the proposed new end, which OnSetEnd later passes on together with the
 * table. Positions are shown and typed in metres but handed to the series in millimetres.
 */
#include "SerialFilesDlg.h"

#include "FaultGuard.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <climits>

namespace dlv {

namespace {

template <class W>
W* Named(W* w, const char* id) {
    w->setObjectName(id);
    return w;
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* id) {
    auto* e = Named(new QLineEdit(parent), id);
    e->setReadOnly(true);
    return e;
}

QLineEdit* DigitsEdit(QWidget* parent, const char* id) {
    auto* e = Named(new QLineEdit(parent), id);
    // Up to 15 digits, or none: the largest value, 999999999999999, still fits in 64 bits after
    // the later multiplication by 1000 to millimetres.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,15}"), e));
    return e;
}

// Whole metres, with the rest cut off: 12999 mm shows as 12.
QString Metres(int64_t mm) { return QString::number(mm / 1000); }

constexpr const char* kSectionSerialFilesDlg = "VedIzevo Init";

// The open box of an existing file; empty when cancelled.
std::string AskExisting(unsigned filter, const char* ext, const std::string& folder) {
    FileAsk ask;
    ask.filter = LoadString(filter);
    ask.defExt = ext;
    ask.folder = folder;
    return AskFilePath(ask);
}

} // namespace

// ---------------------------------------------------------------- run window

CProezdDlg::CProezdDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(65216));
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_btnOpen = Named(new QPushButton(LoadQString(65227), this), "1408");
    m_editPath = ReadOnlyEdit(this, "1100");
    top->addWidget(m_btnOpen);
    top->addWidget(m_editPath, 1);
    v->addLayout(top);
    m_editRun = Named(new QPlainTextEdit(this), "1407");
    m_editRun->setReadOnly(true);
    m_editRun->setMaximumHeight(60);
    v->addWidget(m_editRun);
    v->addWidget(new QLabel(LoadQString(65238), this));
    m_comboFragments = Named(new QComboBox(this), "1409");
    v->addWidget(m_comboFragments);
    m_editSection = Named(new QPlainTextEdit(this), "1410");
    m_editSection->setReadOnly(true);
    m_editSection->setMaximumHeight(70);
    v->addWidget(m_editSection);
    m_listKm = Named(new QListWidget(this), "1411");
    v->addWidget(m_listKm, 1);
    auto* spins = new QHBoxLayout;
    m_spinBegin = Named(new QSpinBox(this), "1416");
    m_spinEnd = Named(new QSpinBox(this), "1417");
    m_editDistance = ReadOnlyEdit(this, "1412");
    for (QSpinBox* s : {m_spinBegin, m_spinEnd}) {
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
    // The returned handler holds a pointer to m_nBegin or m_nEnd, so the same code serves both
    // spins; it stores the value first because GetDistance reads the members, not the spins.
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

// Saved however the dialog was closed, so Cancel also keeps the folder of the last chosen file.
CProezdDlg::~CProezdDlg() { WriteProfileString(kSectionSerialFilesDlg, "XMLfolder", m_strXmlFolder); }

int CProezdDlg::exec() {
    // Set up here and not in the constructor, because openers assign m_pKmTable and m_nBegin
    // between construction and exec.
    OnInitDialog();
    return QDialog::exec();
}

void CProezdDlg::OnInitDialog() {
    m_strXmlFolder = GetProfileString(kSectionSerialFilesDlg, "XMLfolder", "");
    if (!m_pKmTable) {
        m_ownTable = std::make_unique<KmTable>();
        m_pKmTable = m_ownTable.get();
    }
    SetSpins();
}

void CProezdDlg::SetSpins() {
    const QSignalBlocker b1(m_spinBegin), b2(m_spinEnd);
    m_spinBegin->setValue(m_nBegin);
    m_spinEnd->setValue(m_nEnd);
    // Reading back matters when a member lay outside the spin's range: the spin has clamped it,
    // and GetDistance must use the number that is shown.
    m_nBegin = m_spinBegin->value();
    m_nEnd = m_spinEnd->value();
}

int64_t CProezdDlg::GetDistance() const { return m_pKmTable ? dlv::GetDistance(*m_pKmTable, m_nBegin, m_nEnd) : 0; }

void CProezdDlg::OnOpen() {
    const std::string path = AskExisting(33000, "xml", m_strXmlFolder);
    if (path.empty())
        return;
    // Remembered before reading, so the next file question starts in this folder even when the
    // file cannot be opened.
    m_strXmlFolder = ChosenFolder(path);
    int err = 0;
    const CProezdRun::ReadStatus status = m_run.ReadFile(path, &err);
    // Nothing on screen has changed yet, so a file that fails to open leaves the former path and
    // run in view.
    if (status == CProezdRun::ReadStatus::OpenFailed) {
        ShowMessage(StrFormat(LoadString(65217).c_str(), path.c_str(), ErrnoText(err).c_str()));
        return;
    }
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
    // The first added item becomes current on its own, which would call the index handler before
    // the table is built.
    const QSignalBlocker block(m_comboFragments);
    m_comboFragments->clear();
    for (const CProezdRun::Section& s : m_run.Sections())
        m_comboFragments->addItem(QString::fromStdString(s.name));
    m_run.BuildTable(*m_pKmTable, m_nRunLength);
    int lo = 0, hi = 0;
    if (GetKmSpinRange(*m_pKmTable, lo, hi)) {
        m_spinBegin->setRange(lo, hi);
        m_spinEnd->setRange(lo, hi);
        // The end jumps to the top of the new range, but a begin already inside it is kept: with 5
        // to 40, 12 stays and 0 becomes 5.
        m_nBegin = std::max(m_nBegin, lo);
        m_nEnd = hi;
        SetSpins();
        m_editDistance->setText(QString::number(m_nRunLength));
    }
    if (m_comboFragments->count() > 0)
        m_comboFragments->setCurrentIndex(0);
    // Called by hand because the combo's signals are still blocked; with no sections it just
    // clears the panes.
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
        // Creating the item with the list as parent appends it and gives the list ownership, so
        // clear deletes it.
        auto* item = new QListWidgetItem(QString::fromStdString(line.text), m_listKm);
        item->setData(Qt::UserRole, line.length);
    }
}

// ---------------------------------------------------------------- series window

CSerialFilesPosition::CSerialFilesPosition(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(65200));
    auto* g = new QGridLayout(this);
    m_btnOpen = Named(new QPushButton(LoadQString(65227), this), "1268");
    m_editPath = ReadOnlyEdit(this, "1401");
    m_editFirst = ReadOnlyEdit(this, "1403");
    m_editLast = ReadOnlyEdit(this, "1404");
    g->addWidget(m_btnOpen, 0, 0);
    g->addWidget(m_editPath, 0, 1, 1, 3);
    g->addWidget(new QLabel(LoadQString(65228), this), 1, 0);
    g->addWidget(m_editFirst, 1, 1);
    g->addWidget(new QLabel(LoadQString(65229), this), 1, 2);
    g->addWidget(m_editLast, 1, 3);

    auto* startBox = new QGroupBox(LoadQString(65230), this);
    auto* sl = new QVBoxLayout(startBox);
    m_editStart = ReadOnlyEdit(startBox, "1102");
    m_editNewStart = DigitsEdit(startBox, "1101");
    m_btnSetStart = Named(new QPushButton(LoadQString(65231), startBox), "1400");
    sl->addWidget(m_editStart);
    sl->addWidget(m_editNewStart);
    sl->addWidget(m_btnSetStart);
    auto* endBox = new QGroupBox(LoadQString(65232), this);
    auto* el = new QVBoxLayout(endBox);
    m_editEnd = ReadOnlyEdit(endBox, "1103");
    m_editNewEnd = DigitsEdit(endBox, "1104");
    m_btnSetEnd = Named(new QPushButton(LoadQString(65231), endBox), "1405");
    el->addWidget(m_editEnd);
    el->addWidget(m_editNewEnd);
    el->addWidget(m_btnSetEnd);
    g->addWidget(startBox, 2, 0, 1, 2);
    g->addWidget(endBox, 2, 2, 1, 2);

    m_checkEnd = Named(new QCheckBox(LoadQString(65233), this), "1406");
    m_checkProtocol = Named(new QCheckBox(LoadQString(65234), this), "1415");
    m_btnReverse = Named(new QPushButton(LoadQString(65235), this), "1402");
    m_btnRun = Named(new QPushButton(LoadQString(65236), this), "1407");
    m_btnRun->hide();
    m_btnClose = Named(new QPushButton(LoadQString(65237), this), "1");
    g->addWidget(m_checkEnd, 3, 0, 1, 2);
    g->addWidget(m_checkProtocol, 3, 2, 1, 2);
    g->addWidget(m_btnReverse, 4, 0);
    g->addWidget(m_btnRun, 4, 1);
    g->addWidget(m_btnClose, 4, 3);

    // Wraps a member function as a click handler run through ReportFaults. The inner lambda copies
    // f, as it outlives this constructor.
    auto guarded = [this](void (CSerialFilesPosition::*f)()) {
        return [this, f] { ReportFaults([this, f] { (this->*f)(); }); };
    };
    connect(m_btnOpen, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnOpen));
    connect(m_btnSetStart, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnSetStart));
    connect(m_btnReverse, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnReverse));
    connect(m_btnSetEnd, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnSetEnd));
    connect(m_btnRun, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnRun));
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_checkEnd, &QCheckBox::toggled, this, [this](bool on) { m_bCheckEnd = on; });
    connect(m_checkProtocol, &QCheckBox::toggled, this, [this](bool on) { m_bProtocol = on; });

    m_strFolder = GetProfileString(kSectionSerialFilesDlg, "GPRFolder", "");
    m_checkEnd->setChecked(m_bCheckEnd);
    m_checkProtocol->setChecked(m_bProtocol);
}

CSerialFilesPosition::~CSerialFilesPosition() { WriteProfileString(kSectionSerialFilesDlg, "GPRFolder", m_strFolder); }

// An outcome with an empty message is not reported; otherwise ok chooses between the information
// and the warning icon.
void CSerialFilesPosition::Report(const SeriesOutcome& out) {
    if (!out.message.empty())
        ShowMessage(out.message, {}, out.ok ? MsgIcon::Information : MsgIcon::Warning);
}

// The end field is left alone while the end check is off, so callers may pass a value without
// testing the flag.
void CSerialFilesPosition::ShowEnd(int64_t endMm) {
    if (m_bCheckEnd)
        m_editEnd->setText(Metres(endMm));
}

void CSerialFilesPosition::OnOpen() {
    const std::string path = AskExisting(51724, "gpr", m_strFolder);
    if (path.empty())
        return;
    std::string message;
    if (!m_series.Open(path, m_bCheckEnd, message))
        return;
    m_strFolder = m_series.Folder();
    if (!message.empty())
        ShowMessage(message);
    m_editFirst->setText(QString::asprintf("%04d", m_series.First()));
    m_editLast->setText(QString::asprintf("%04d", m_series.Last()));
    m_editPath->setText(QString::fromStdString(path));
    m_editStart->setText(m_series.HasStart() ? Metres(m_series.Start()) : QString("0"));
    // Setting an end waits while a reversal is pending; with the end check on, OnReverse enables
    // the button again once it succeeds.
    if (m_series.HasStart())
        m_btnSetEnd->setEnabled(!m_series.ReversePending());
    // A last number below the first leaves no file to take the end from.
    if (m_series.Last() >= m_series.First())
        ShowEnd(CSerialFiles::FileEnd(m_series.Name(m_series.Last())));
}

void CSerialFilesPosition::OnSetStart() {
    // OnSetStart, OnReverse and OnSetEnd share this guard: a series must be open and hold at least
    // one number, or Name would be asked for a last file that is not there.
    if (m_series.FirstPath().empty() || m_series.Last() < m_series.First())
        return;
    // An empty field reads as 0, which is accepted as a start here, unlike the end in OnSetEnd.
    const int64_t metres = m_editNewStart->text().toLongLong();
    WaitCursor wait;
    const SeriesOutcome out = m_series.SetStart(metres * 1000, m_bProtocol);
    // The new start is shown even when the outcome is not ok, provided something is listed as
    // changed.
    if (!out.changed.empty() || out.ok)
        m_editStart->setText(m_editNewStart->text().isEmpty() ? QString("0") : m_editNewStart->text());
    ShowEnd(CSerialFiles::FileEnd(m_series.Name(m_series.Last())));
    Report(out);
}

void CSerialFilesPosition::OnReverse() {
    if (m_series.FirstPath().empty() || m_series.Last() < m_series.First())
        return;
    int64_t start = 0, end = 0;
    WaitCursor wait;
    const SeriesOutcome out = m_series.Reverse(m_bProtocol, &start, &end);
    if (out.ok) {
        m_editStart->setText(Metres(start));
        ShowEnd(end);
        if (m_bCheckEnd)
            m_btnSetEnd->setEnabled(true);
    }
    Report(out);
}

void CSerialFilesPosition::OnSetEnd() {
    if (!m_bCheckEnd || m_series.FirstPath().empty() || m_series.Last() < m_series.First())
        return;
    // Shown before the number is checked, so pressing the button with an empty or zero field still
    // refreshes the current end without changing the series.
    ShowEnd(CSerialFiles::FileEnd(m_series.Name(m_series.Last())));
    const int64_t metres = m_editNewEnd->text().toLongLong();
    if (metres == 0)
        return;
    int64_t end = 0;
    WaitCursor wait;
    // The table pointer is null until OnRun has created one, so a null table is an ordinary
    // argument here.
    const SeriesOutcome out = m_series.SetEnd(metres * 1000, m_pKmTable.get(), m_bProtocol, &end);
    ShowEnd(end);
    Report(out);
}

void CSerialFilesPosition::OnRun() {
    // Created on first use and kept in this window after the dialog ends: OnSetEnd passes it on,
    // and a second OnRun starts from the same table.
    if (!m_pKmTable)
        m_pKmTable = std::make_unique<KmTable>();
    CProezdDlg dlg(this);
    const qlonglong begin = m_editStart->text().toLongLong();
    // Clamping guards the narrowing to int; INT_MAX is one above the spin's top, and SetSpins
    // lowers it to 2147483646.
    dlg.m_nBegin = int(std::clamp<qlonglong>(begin, 0, INT_MAX));
    dlg.m_pKmTable = m_pKmTable.get();
    dlg.m_bOwnsKmTable = false;
    // The new end is begin plus distance: start 1200 and distance 350 propose 1550. Cancel leaves
    // the field alone, yet a run read in the dialog has already filled the shared table.
    if (dlg.exec() == QDialog::Accepted)
        m_editNewEnd->setText(QString::number(begin + dlg.GetDistance()));
}

} // namespace dlv
