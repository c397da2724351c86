/*
 * Turns the marks stored in a profile's trace headers into table rows and builds the marks anew
 * from those rows. Run sets the profile and then has OnInitDialog fill the table, so the fill has
 * data to read. Typing a trace or distance goes through OnItemChanged, which ties the row to a
 * real trace; the profile itself stays untouched until WriteMarks, reached from OK or the export
 * button. WriteMarks clears the old marks first and takes everything from the cells, so it can run
 * more than once in one session.
 */
#include "ReportCtrlDlg.h"

#include "Codepage.h"
#include "CommandTarget.h"
#include "F4Profile.h"
#include "QtStringTable.h"
#include "ReportCtrl.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace dlv {

namespace {

enum : unsigned {
    kStrTitle = 64800,
    kStrColumns = 64801,
    kStrCheckAll = 64802,
    kStrDelete = 64803,
    kStrNew = 64804,
    kStrExport = 64805,
    kStrOk = 64806,
    kStrCancel = 64807,
    kStrPlainMark = 51481,
};
enum { kTraceCol = 0, kDistanceCol = 1, kDepthCol = 2, kColourCol = 3, kTextCol = 4 };
constexpr uint32_t kRed = 0x0000FF;
const QString kColourCell = QStringLiteral("    ");

// Colours are packed with red in the low byte: 0x0000FF gives QColor(255, 0, 0). ToColorRef is the
// inverse, so a colour survives the trip from mark record to cell and back.
QColor FromColorRef(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
uint32_t ToColorRef(const QColor& c) { return uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16; }

// The single space is what the "new" button puts into a fresh row, so OnItemChanged leaves such a
// row alone.
bool Blank(const QString& s) { return s.isEmpty() || s == QStringLiteral(" "); }

// A typed number; a decimal comma is taken as a point.
bool Number(QString s, double& v) {
    // Parsing in the C locale keeps the result independent of the system's regional settings:
    // "1,25" and "1.25" both give 1.25.
    s = s.trimmed().replace(',', '.');
    bool ok = false;
    v = QLocale::c().toDouble(s, &ok);
    return ok;
}

// The trace a cell names: a blank cell (a new row) is trace 0, anything that
// is not a whole number names none (-1), so it is never taken for trace 0.
int TraceOf(const QString& s) {
    const QString t = s.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    const int v = t.toInt(&ok);
    return ok ? v : -1;
}

QPushButton* Button(unsigned id, const char* name, QWidget* parent) {
    auto* b = new QPushButton(LoadQString(id), parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then click
    // one of them while the operator works in the table.
    b->setAutoDefault(false);
    return b;
}

} // namespace

CReportCtrlDlg::CReportCtrlDlg(QWidget* parent, CCmdTarget* owner) : QDialog(parent), m_pOwner(owner) {
    setWindowTitle(LoadQString(kStrTitle));
    setObjectName(QStringLiteral("371"));
    m_list = new CReportCtrl(this);
    m_list->setObjectName(QStringLiteral("1332"));
    auto* checkAll = Button(kStrCheckAll, "1541", this);
    auto* del = Button(kStrDelete, "1381", this);
    auto* add = Button(kStrNew, "1382", this);
    auto* exp = Button(kStrExport, "1383", this);
    auto* ok = Button(kStrOk, "1", this);
    auto* cancel = Button(kStrCancel, "2", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {checkAll, del, add, exp})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* v = new QVBoxLayout(this);
    v->addWidget(m_list);
    v->addLayout(buttons);
    resize(460, 360);

    connect(checkAll, &QPushButton::clicked, this, [this] {
        m_list->ApplyToRows(CReportCtrl::kAll, CReportCtrl::kChecked);
        m_list->setFocus();
    });
    connect(del, &QPushButton::clicked, this, [this] {
        m_list->DeleteRowsByState(CReportCtrl::kChecked);
        m_list->setFocus();
    });
    connect(add, &QPushButton::clicked, this, [this] {
        const int r = m_list->InsertRow(0, QStringLiteral(" "));
        if (r >= 0)
            m_list->setCurrentCell(r, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    });
    connect(exp, &QPushButton::clicked, this, [this] {
        // Without an owner there is nobody to export, so the profile is not written either.
        if (!m_pOwner)
            return;
        // The order matters: the open cell is closed first so its text counts, then the marks are
        // written, and only then does the owner get its command, with the profile already matching
        // the table.
        m_list->EndCellEdit(true);
        WriteMarks();
        m_pOwner->OnCmdMsg(265);
    });
    connect(ok, &QPushButton::clicked, this, &CReportCtrlDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &CReportCtrl::cellEdited, this, &CReportCtrlDlg::OnItemChanged);
}

double CReportCtrlDlg::PositionM(int t) const { return m_pProfile->m_pTraceHeaders[size_t(t)].nPosition * 0.001; }

void CReportCtrlDlg::OnInitDialog() {
    if (!m_pProfile)
        return;
    CF4Profile& p = *m_pProfile;
    m_list->SetColumns(LoadQString(kStrColumns));
    // The smaller of the declared and the stored trace count, so a header that promises more
    // traces than are present can't lead past the end of the vector.
    const int traces = std::min<int>(p.m_header.nTraces, int(p.m_pTraceHeaders.size()));
    const size_t marks = p.m_pMarks.size();
    int count = 0;
    QString text;
    uint32_t colour = 0;
    for (int t = 0; t < traces; ++t) {
        const F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
        if (th.nMarkId == 0)
            continue;
        // Marks of every kind advance the number, not just plain ones: with a base of 0, a plain
        // mark on the third marked trace is numbered 3.
        const int n = count + 1 + p.m_header.nMarkNumberBase;
        ++count;
        // Mark id 0 means no mark, 1 a plain mark, and ids from 2 up point to record id - 2. With
        // 3 records, ids 2 to 4 are valid.
        if (th.nMarkId >= 2 && th.nMarkId < marks + 2) {
            const F4MarkRecord& r = p.m_pMarks[th.nMarkId - 2];
            text = QString::fromStdString(FromAnsiField(r.szText, sizeof r.szText));
            colour = r.dwValue & 0xFFFFFF;
        } else if (th.nMarkId == 1) {
            text = QString::fromStdString(StrFormat(LoadString(kStrPlainMark).c_str(), n));
            colour = kRed;
        } // another id repeats the row before
        const int row = m_list->InsertRow(m_list->rowCount(), QString::number(t));
        m_list->SetCellText(row, kDistanceCol, PositionM(t), 3);
        const int s = th.nMarkValue;
        // Sample 0 and samples outside the profile or the depth table show as depth 0; the others
        // are converted from centimetres to metres.
        const double depth = s > 0 && s < p.m_header.nSamples && s < kMaxSamples ? p.m_depth[s] / 100.0 : 0.0;
        m_list->SetCellText(row, kDepthCol, depth, 2);
        m_list->SetCellText(row, kColourCol, kColourCell);
        m_list->SetCellText(row, kTextCol, text);
        m_list->SetCellTextColor(row, kTextCol, FromColorRef(colour), false);
        m_list->SetCellBkColor(row, kColourCol, FromColorRef(colour), false);
    }
    m_list->ShowGridLines(true);
    m_list->SetCheckMode(1);
    m_list->EnableEditing(true);
    m_list->SortByColumn(kTraceCol, true);
}

// Typed distances are replaced by the trace's own position, and the former depth and colour are
// dropped; the mark text stays.
void CReportCtrlDlg::SetRowToTrace(int row, int t) {
    m_list->SetCellText(row, kTraceCol, t);
    m_list->SetCellText(row, kDistanceCol, PositionM(t), 3);
    m_list->SetCellText(row, kDepthCol, 0.0, 2);
    m_list->SetCellText(row, kColourCol, kColourCell);
    m_list->SetCellTextColor(row, kTextCol, FromColorRef(kRed), false);
    m_list->SetCellBkColor(row, kColourCol, FromColorRef(kRed), true);
}

void CReportCtrlDlg::OnItemChanged(int row, int column) {
    if (!m_pProfile)
        return;
    const int traces = std::min<int>(m_pProfile->m_header.nTraces, int(m_pProfile->m_pTraceHeaders.size()));
    const QString text = m_list->GetCellText(row, column);
    if (Blank(text) || traces < 1)
        return;
    if (column == kTraceCol) {
        bool ok = false;
        const int d = text.trimmed().toInt(&ok);
        if (ok && d >= 0 && d < traces)
            SetRowToTrace(row, d);
    } else if (column == kDistanceCol) {
        double x = 0;
        if (!Number(text, x))
            return; // kept as typed
        int d = 0;
        // Picks the first trace at or beyond the typed distance: with traces at 0, 0.5 and 1.0,
        // typing 0.7 selects trace 2. A distance at or before trace 0 selects trace 0; one beyond
        // all traces leaves d at -1 and the row as typed.
        if (x > PositionM(0)) {
            d = -1;
            for (int i = 1; i < traces && d < 0; ++i)
                if (PositionM(i) >= x)
                    d = i;
        }
        if (d >= 0)
            SetRowToTrace(row, d);
    }
}

void CReportCtrlDlg::WriteMarks() {
    if (!m_pProfile)
        return;
    CF4Profile& p = *m_pProfile;
    // Set even for an empty table, because removing the old marks already changes the profile.
    m_bWrote = true;
    for (F4TraceHeader& th : p.m_pTraceHeaders)
        if (th.nMarkId != 0) {
            th.nMarkId = 0;
            th.nMarkValue = 0;
        }
    if (!p.m_pMarks.empty()) {
        p.m_pMarks.clear();
        p.m_header.nMarks = 0;
    }
    const int traces = std::min<int>(p.m_header.nTraces, int(p.m_pTraceHeaders.size()));
    const int samples = std::clamp(p.m_header.nSamples, 0, kMaxSamples);
    uint32_t id = 2;
    for (int r = 0; r < m_list->rowCount(); ++r) {
        const int t = TraceOf(m_list->GetCellText(r, kTraceCol));
        if (t < 0 || t >= traces)
            continue;
        double depth = 0;
        if (!Number(m_list->GetCellText(r, kDepthCol), depth))
            depth = 0;
        int s = 0;
        if (depth > 0) {
            const double cm = depth * 100; // the depth table is in cm
            // Stops at the first sample deeper than the typed depth and keeps the one before it.
            // With depths 0, 5, 10 and 15 cm, 0.12 m becomes 12 cm and gives sample 2; a depth
            // below the whole table gives the last sample.
            for (int i = 0; i < samples && cm >= p.m_depth[i]; ++i)
                s = i;
        }
        F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
        // Starts as a plain mark and stays one if the text is empty or SetMark refuses it. When
        // two rows name the same trace, the later row decides its header.
        th.nMarkId = 1;
        th.nMarkValue = s;
        const QString text = m_list->GetCellText(r, kTextCol);
        if (!text.isEmpty() && p.SetMark(id, text.toStdString(), ToColorRef(m_list->GetCellBkColor(r, kColourCol)))) {
            th.nMarkId = id;
            // Advances only after a record was accepted, so the ids stay consecutive and match the
            // id - 2 lookup in OnInitDialog.
            ++id;
        }
    }
}

void CReportCtrlDlg::OnOK() {
    // A cell still being typed in counts as typed.
    m_list->EndCellEdit(true);
    WriteMarks();
    accept();
}

bool CReportCtrlDlg::Run(CF4Profile& profile, QWidget* parent, CCmdTarget* owner) {
    CReportCtrlDlg dlg(parent, owner);
    dlg.m_pProfile = &profile;
    dlg.OnInitDialog();
    dlg.exec();
    // The result of exec() would not do here: an export followed by Cancel has also changed the
    // profile.
    return dlg.Wrote();
}

} // namespace dlv
