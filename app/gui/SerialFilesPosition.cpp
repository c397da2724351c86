/*
 * Builds the series window and passes its buttons on to one CSerialFiles object, then copies the
 * results back into read-only edits. OnOpen has to load a series first: the start, end and reverse
 * handlers return at once while there is no first path or the last number lies below the first.
 * The series works in millimetres and the edits show whole metres, so values are multiplied or
 * divided by 1000 on the way. OnRun can work out a new end from a railway run, but it is OnSetEnd
 * that passes it to the series.
 */
#include "SerialFilesPosition.h"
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

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <climits>

namespace dlv {

namespace {

// Accepts digits only, at most 15, and also an empty text. The limit keeps the later metres * 1000
// inside int64_t: 999999999999999 becomes 999999999999999000, below the maximum of about 9.22e18.
QLineEdit* DigitsEdit(QWidget* parent, const char* id) {
    auto* e = seriesdlg::Named(new QLineEdit(parent), id);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,15}"), e));
    return e;
}

// Whole metres, cut toward zero: 12999 mm shows as 12.
QString Metres(int64_t mm) { return QString::number(mm / 1000); }

} // namespace

CSerialFilesPosition::CSerialFilesPosition(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadQString(65200));
    auto* g = new QGridLayout(this);
    m_btnOpen = seriesdlg::Named(new QPushButton(LoadQString(65227), this), "1268");
    m_editPath = seriesdlg::ReadOnlyEdit(this, "1401");
    m_editFirst = seriesdlg::ReadOnlyEdit(this, "1403");
    m_editLast = seriesdlg::ReadOnlyEdit(this, "1404");
    g->addWidget(m_btnOpen, 0, 0);
    g->addWidget(m_editPath, 0, 1, 1, 3);
    g->addWidget(new QLabel(LoadQString(65228), this), 1, 0);
    g->addWidget(m_editFirst, 1, 1);
    g->addWidget(new QLabel(LoadQString(65229), this), 1, 2);
    g->addWidget(m_editLast, 1, 3);

    auto* startBox = new QGroupBox(LoadQString(65230), this);
    auto* sl = new QVBoxLayout(startBox);
    m_editStart = seriesdlg::ReadOnlyEdit(startBox, "1102");
    m_editNewStart = DigitsEdit(startBox, "1101");
    m_btnSetStart = seriesdlg::Named(new QPushButton(LoadQString(65231), startBox), "1400");
    sl->addWidget(m_editStart);
    sl->addWidget(m_editNewStart);
    sl->addWidget(m_btnSetStart);
    auto* endBox = new QGroupBox(LoadQString(65232), this);
    auto* el = new QVBoxLayout(endBox);
    m_editEnd = seriesdlg::ReadOnlyEdit(endBox, "1103");
    m_editNewEnd = DigitsEdit(endBox, "1104");
    m_btnSetEnd = seriesdlg::Named(new QPushButton(LoadQString(65231), endBox), "1405");
    el->addWidget(m_editEnd);
    el->addWidget(m_editNewEnd);
    el->addWidget(m_btnSetEnd);
    g->addWidget(startBox, 2, 0, 1, 2);
    g->addWidget(endBox, 2, 2, 1, 2);

    m_checkEnd = seriesdlg::Named(new QCheckBox(LoadQString(65233), this), "1406");
    m_checkProtocol = seriesdlg::Named(new QCheckBox(LoadQString(65234), this), "1415");
    m_btnReverse = seriesdlg::Named(new QPushButton(LoadQString(65235), this), "1402");
    m_btnRun = seriesdlg::Named(new QPushButton(LoadQString(65236), this), "1407");
    m_btnRun->hide();
    m_btnClose = seriesdlg::Named(new QPushButton(LoadQString(65237), this), "1");
    g->addWidget(m_checkEnd, 3, 0, 1, 2);
    g->addWidget(m_checkProtocol, 3, 2, 1, 2);
    g->addWidget(m_btnReverse, 4, 0);
    g->addWidget(m_btnRun, 4, 1);
    g->addWidget(m_btnClose, 4, 3);

    // Wraps a handler so that it runs inside ReportFaults. The member pointer is captured by value
    // because the returned lambda outlives this call.
    auto guarded = [this](void (CSerialFilesPosition::*f)()) {
        return [this, f] { ReportFaults([this, f] { (this->*f)(); }); };
    };
    connect(m_btnOpen, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnOpen));
    connect(m_btnSetStart, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnSetStart));
    connect(m_btnReverse, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnReverse));
    connect(m_btnSetEnd, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnSetEnd));
    connect(m_btnRun, &QPushButton::clicked, this, guarded(&CSerialFilesPosition::OnRun));
    // Numbers typed but not set are dropped on closing; the set buttons act on the series at once.
    connect(m_btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_checkEnd, &QCheckBox::toggled, this, [this](bool on) { m_bCheckEnd = on; });
    connect(m_checkProtocol, &QCheckBox::toggled, this, [this](bool on) { m_bProtocol = on; });

    m_strFolder = GetProfileString(kDocSection, "GPRFolder", "");
    // The toggled handlers are already connected, so these calls just write the same values back
    // into the two flags.
    m_checkEnd->setChecked(m_bCheckEnd);
    m_checkProtocol->setChecked(m_bProtocol);
}

// Stored however the window was closed; m_strFolder changes only after a successful OnOpen.
CSerialFilesPosition::~CSerialFilesPosition() { WriteProfileString(kDocSection, "GPRFolder", m_strFolder); }

void CSerialFilesPosition::Report(const SeriesOutcome& out) {
    if (!out.message.empty())
        ShowMessage(out.message, {}, out.ok ? MsgIcon::Information : MsgIcon::Warning);
}

// With the end check off, the edit keeps its old text.
void CSerialFilesPosition::ShowEnd(int64_t endMm) {
    if (m_bCheckEnd)
        m_editEnd->setText(Metres(endMm));
}

void CSerialFilesPosition::OnOpen() {
    const std::string path = AskImportPath(51724, "gpr", m_strFolder);
    if (path.empty())
        return;
    std::string message;
    if (!m_series.Open(path, m_bCheckEnd, message))
        return;
    // Taken over only after Open has succeeded, so a cancelled or failed open keeps the earlier
    // folder.
    m_strFolder = m_series.Folder();
    if (!message.empty())
        ShowMessage(message);
    // Numbers are padded to four digits: 7 shows as 0007.
    m_editFirst->setText(QString::asprintf("%04d", m_series.First()));
    m_editLast->setText(QString::asprintf("%04d", m_series.Last()));
    m_editPath->setText(QString::fromStdString(path));
    m_editStart->setText(m_series.HasStart() ? Metres(m_series.Start()) : QString("0"));
    // The end button is locked while a reversal is pending, and OnReverse can release it. For a
    // series without a start the button keeps its present state.
    if (m_series.HasStart())
        m_btnSetEnd->setEnabled(!m_series.ReversePending());
    // A last number below the first means an empty range, with no last file to take an end from.
    if (m_series.Last() >= m_series.First())
        ShowEnd(CSerialFiles::FileEnd(m_series.Name(m_series.Last())));
}

void CSerialFilesPosition::OnSetStart() {
    if (m_series.FirstPath().empty() || m_series.Last() < m_series.First())
        return;
    const int64_t metres = m_editNewStart->text().toLongLong();
    WaitCursor wait;
    const SeriesOutcome out = m_series.SetStart(metres * 1000, m_bProtocol);
    // A call that failed part way may still have changed something, so the edit follows in that
    // case too. Empty input was converted to 0 above and is shown as 0.
    if (!out.changed.empty() || out.ok)
        m_editStart->setText(m_editNewStart->text().isEmpty() ? QString("0") : m_editNewStart->text());
    // Asked again from the last file, because moving the start can shift the end.
    ShowEnd(CSerialFiles::FileEnd(m_series.Name(m_series.Last())));
    Report(out);
}

void CSerialFilesPosition::OnReverse() {
    if (m_series.FirstPath().empty() || m_series.Last() < m_series.First())
        return;
    int64_t start = 0, end = 0;
    WaitCursor wait;
    const SeriesOutcome out = m_series.Reverse(m_bProtocol, &start, &end);
    // Both positions are used only on success, so a failed reversal leaves the edits as they were.
    if (out.ok) {
        m_editStart->setText(Metres(start));
        ShowEnd(end);
        // Lifts the lock that OnOpen may have set for a pending reversal.
        if (m_bCheckEnd)
            m_btnSetEnd->setEnabled(true);
    }
    Report(out);
}

void CSerialFilesPosition::OnSetEnd() {
    if (!m_bCheckEnd || m_series.FirstPath().empty() || m_series.Last() < m_series.First())
        return;
    // Refreshed before the number is checked, so pressing the button with an empty or zero new end
    // only updates the shown end.
    ShowEnd(CSerialFiles::FileEnd(m_series.Name(m_series.Last())));
    const int64_t metres = m_editNewEnd->text().toLongLong();
    if (metres == 0)
        return;
    int64_t end = 0;
    WaitCursor wait;
    // The table pointer is null until OnRun has been used once.
    const SeriesOutcome out = m_series.SetEnd(metres * 1000, m_pKmTable.get(), m_bProtocol, &end);
    ShowEnd(end);
    Report(out);
}

void CSerialFilesPosition::OnRun() {
    // Made once and kept for later runs and for OnSetEnd. The dialog only borrows it, hence
    // m_bOwnsKmTable = false below.
    if (!m_pKmTable)
        m_pKmTable = std::make_unique<KmTable>();
    CProezdDlg dlg(this);
    const qlonglong begin = m_editStart->text().toLongLong();
    // The dialog holds its begin as an int, so a larger start is cut to INT_MAX here; the sum
    // below still uses the full value.
    dlg.m_nBegin = int(std::clamp<qlonglong>(begin, 0, INT_MAX));
    dlg.m_pKmTable = m_pKmTable.get();
    dlg.m_bOwnsKmTable = false;
    // Fills in the new end without applying it: begin 1200 and distance 350 give 1550.
    if (dlg.exec() == QDialog::Accepted)
        m_editNewEnd->setText(QString::number(begin + dlg.GetDistance()));
}

} // namespace dlv
