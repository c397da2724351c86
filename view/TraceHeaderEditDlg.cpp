/*
 * Edits the header of one trace at a time (position, X, Y, height, mark and picture) and runs
 * commands that rewrite the positions or coordinates of the whole profile. Create fills the list
 * of mark names, then ShowTrace loads a trace into the controls and makes it current. Apply and OK
 * compare the controls with the header through Differs, and WriteTrace stores them if something
 * changed. Commands that change data save an undo step first and call Refresh last. Moves made
 * here by slider, arrow keys or label search are passed on to the sight panel when there is one.
 */
#include "TraceHeaderEditDlg.h"

#include "Codepage.h"
#include "Delvora32Doc.h"
#include "FileTime.h"
#include "F4Profile.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "SeException.h"
#include "Settings.h"
#include "StringTable.h"
#include "VisirkaDlg.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cstring>

namespace dlv {
namespace {
// These values double as indexes: Differs and WriteTrace walk the edits in the order position, X,
// Y and count upwards from 0, so the numbers and those lists have to change together.
constexpr int kPos = 0, kX = 1, kY = 2;

// Gives a pointer to member, so one loop can read or write the three columns as h.*Column(c).
int32_t F4TraceHeader::*Column(int c) {
    return c == kPos ? &F4TraceHeader::nPosition : c == kX ? &F4TraceHeader::nX : &F4TraceHeader::nY;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}
} // namespace

CTraceHeaderEditDlg::CTraceHeaderEditDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(LoadQString(71200));
    setObjectName(QStringLiteral("traceProperties"));
    setWindowFlag(Qt::Tool);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* g = new QGridLayout(this);
    m_pHeader = new QLabel(this);
    m_pHeader->setObjectName(QStringLiteral("header"));
    m_pKind = new QLabel(this);
    m_pKind->hide();
    g->addWidget(m_pHeader, 0, 0, 1, 4);
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        return e;
    };
    m_pPosition = edit("position");
    m_pX = edit("x");
    m_pY = edit("y");
    m_pZ = edit("z");
    m_pStep = edit("labelStep");
    m_pStep->setText(QStringLiteral("1000"));
    // The edits take rows 1 to 4 in the left columns while the profile commands are put at the
    // same rows by fixed numbers. The mark controls go on from row 5, so another edit in this list
    // would also shift everything below it.
    int r = 1;
    for (auto [label, e] : {std::pair{71201u, m_pPosition}, std::pair{71202u, m_pX}, std::pair{71203u, m_pY}, std::pair{71204u, m_pZ}}) {
        g->addWidget(new QLabel(LoadQString(label), this), r, 0);
        g->addWidget(e, r++, 1);
    }
    m_pMark = new QCheckBox(LoadQString(71205), this);
    m_pMark->setObjectName(QStringLiteral("mark"));
    m_pMarkSample = new QSpinBox(this);
    m_pMarkSample->setObjectName(QStringLiteral("markSample"));
    m_pMarkName = new QComboBox(this);
    m_pMarkName->setObjectName(QStringLiteral("markName"));
    m_pMarkName->setEditable(true);
    // Enter must not add an item by itself: each name needs a mark id as its item data, and
    // Create, ShowTrace and WriteTrace supply it when they add one.
    m_pMarkName->setInsertPolicy(QComboBox::NoInsert);
    m_pColour = Button(this, "colour", LoadQString(71206));
    m_pPhoto = Button(this, "photo", LoadQString(71207));
    g->addWidget(m_pMark, r, 0);
    g->addWidget(m_pMarkSample, r, 1);
    g->addWidget(m_pColour, r++, 2);
    g->addWidget(m_pMarkName, r, 0, 1, 2);
    g->addWidget(m_pPhoto, r++, 2);
    // Positions and coordinates of the whole profile.
    auto* resetPos = Button(this, "resetPositions", LoadQString(71208));
    auto* computePos = Button(this, "computePositions", LoadQString(71209));
    auto* byLabels = Button(this, "positionsByLabels", LoadQString(71210));
    auto* resetCoord = Button(this, "resetCoordinates", LoadQString(71211));
    auto* linear = Button(this, "linear", LoadQString(71212));
    auto* spline = Button(this, "spline", LoadQString(71213));
    auto* prev = Button(this, "prevLabel", "Prev label");
    auto* next = Button(this, "nextLabel", "Next label");
    g->addWidget(resetPos, 1, 2);
    g->addWidget(computePos, 2, 2);
    g->addWidget(byLabels, 3, 2);
    g->addWidget(new QLabel(LoadQString(71214), this), 4, 2);
    g->addWidget(m_pStep, 4, 3);
    g->addWidget(resetCoord, 1, 3);
    g->addWidget(linear, 2, 3);
    g->addWidget(spline, 3, 3);
    g->addWidget(prev, r, 0);
    g->addWidget(next, r++, 1);
    m_pTraceSlider = new QSlider(Qt::Horizontal, this);
    m_pTraceSlider->setObjectName(QStringLiteral("traceSlider"));
    m_pTraceSlider->setPageStep(100);
    g->addWidget(m_pTraceSlider, r++, 0, 1, 4);
    auto* apply = Button(this, "apply", LoadQString(62604));
    auto* ok = Button(this, "ok", "OK");
    auto* cancel = Button(this, "cancel", "Cancel");
    g->addWidget(apply, r, 1);
    g->addWidget(ok, r, 2);
    g->addWidget(cancel, r, 3);
    connect(apply, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnApply(); }); });
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(resetPos, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnResetPositions(); }); });
    connect(computePos, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnComputePositions(); }); });
    connect(byLabels, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnPositionsByLabels(); }); });
    connect(resetCoord, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnResetCoordinates(); }); });
    connect(linear, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnLinear(); }); });
    connect(spline, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnSpline(); }); });
    connect(prev, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnPrevLabel(); }); });
    connect(next, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnNextLabel(); }); });
    connect(m_pColour, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnMarkColour(); }); });
    connect(m_pPhoto, &QPushButton::clicked, this, [this] { GuardCommand([this] { OnPhoto(); }); });
    connect(m_pMarkName->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { OnMarkNameEdited(t); });
    // The trace is loaded when the slider is let go, not at each step of the drag. The sight panel
    // gets m_nTrace, which ShowTrace has already clamped, and keeps its own sample.
    connect(m_pTraceSlider, &QSlider::sliderReleased, this, [this] {
        ShowTrace(m_pTraceSlider->value());
        if (m_pSightPanel)
            m_pSightPanel->SetPosition(m_nTrace, m_pSightPanel->m_nSample);
    });
    // Passes a changed mark sample on to the sight panel. The comparison ends the echo between the
    // two fields once they agree, and the visibility test keeps values set before the window is
    // shown from moving the sight.
    connect(m_pMarkSample, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_pSightPanel && m_pSightPanel->m_nSample != v && isVisible())
            m_pSightPanel->SampleField()->setText(QString::number(v));
    });
}

// Needs m_pProfile and returns false without it. The first trace shown is the one m_nTrace holds
// at the time of the call.
bool CTraceHeaderEditDlg::Create() {
    if (!m_pProfile)
        return false;
    m_pMarkName->clear();
    for (const F4MarkRecord& m : m_pProfile->m_pMarks) {
        m_pMarkName->addItem(QString::fromStdString(FromAnsiField(m.szText, sizeof m.szText)), m.nId);
    }
    m_pMarkName->lineEdit()->setMaxLength(39);
    // The filter goes on every child, so the left and right arrows step through traces whichever
    // control has the focus. A control added after this loop would not take part.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    ShowTrace(m_nTrace);
    show();
    return true;
}

// Turns a stored column value into the number shown in the edit. Without F4F_GEOREF a position is
// stored relative to the profile's origin: with origin 5000, a stored 250 shows as 5250. A stored
// 0 past the first trace means no position and shows as 0, while on trace 0 it shows as 5000. The
// result has 64 bits because the sum may not fit in 32.
int64_t CTraceHeaderEditDlg::Shown(int column, int trace) const {
    const F4TraceHeader& h = m_pProfile->m_pTraceHeaders[size_t(trace)];
    const int32_t s = h.*Column(column);
    // Only the position has an origin here (X and Y are the stored values).
    if ((m_pProfile->m_header.dwFlags & F4F_GEOREF) || column != kPos)
        return s;
    if (trace > 0 && s == 0)
        return 0;
    return int64_t(s) + m_pProfile->m_header.llStartCoordinate;
}

// Loads a trace into the controls, replacing what was typed there but not applied. The counts are
// read from the profile again on each call, and trace is clamped to them, so callers may pass one
// past the end. False means no profile, no traces or fewer headers than the profile claims;
// m_nTrace then stays as it was.
bool CTraceHeaderEditDlg::ShowTrace(int trace) {
    if (!m_pProfile)
        return false;
    m_nTraces = m_pProfile->m_header.nTraces;
    m_nSamples = m_pProfile->m_header.nSamples;
    if (m_nTraces < 1 || int(m_pProfile->m_pTraceHeaders.size()) < m_nTraces)
        return false;
    trace = std::clamp(trace, 0, m_nTraces - 1);
    F4TraceHeader& h = m_pProfile->m_pTraceHeaders[size_t(trace)];
    // Signals are held back because the valueChanged handler would otherwise write this trace's
    // mark sample into the sight panel.
    m_pMarkSample->blockSignals(true);
    m_pMarkSample->setRange(0, std::max(m_nSamples - 1, 0));
    m_pMarkSample->setValue(h.nMarkValue);
    m_pMarkSample->blockSignals(false);
    m_pMark->setChecked(h.nMarkId != 0);
    // m_crMark is the colour being edited and m_crMarkShown the one loaded from the record;
    // Differs compares them to notice a newly picked colour.
    m_crMark = m_crMarkShown = 0;
    // Mark id 0 means no mark, 1 a plain mark without name or colour, and 2 or more refers to a
    // record in m_pMarks. If that record is not found or its name is empty, the header itself is
    // set to 1 below, so showing a trace can alter the profile.
    if (h.nMarkId > 1) {
        const int i = m_pProfile->FindMark(h.nMarkId);
        QString name;
        if (i >= 0) {
            const F4MarkRecord& m = m_pProfile->m_pMarks[size_t(i)];
            name = QString::fromStdString(FromAnsiField(m.szText, sizeof m.szText));
            m_crMark = m_crMarkShown = m.dwValue;
        }
        if (!name.isEmpty()) {
            int k = m_pMarkName->findText(name, Qt::MatchExactly);
            if (k < 0) {
                m_pMarkName->addItem(name, h.nMarkId);
                k = m_pMarkName->count() - 1;
            }
            // The item is tied to the id of this trace, so Differs and WriteTrace find the same id
            // under that name.
            m_pMarkName->setItemData(k, h.nMarkId);
            m_pMarkName->setCurrentIndex(k);
        } else {
            // A mark without its record is a plain mark.
            h.nMarkId = 1;
            m_pMarkName->setEditText({});
        }
    }
    // Tested apart from the block above, since a trace may have been a plain mark from the start.
    if (h.nMarkId == 1)
        m_pMarkName->setEditText({});
    m_pKind->setText(QString::number(h.nChannel));
    m_pPosition->setText(QString::number(Shown(kPos, trace)));
    m_pX->setText(QString::number(Shown(kX, trace)));
    m_pY->setText(QString::number(Shown(kY, trace)));
    m_pZ->setText(QString::number(h.nHeight));
    // The stamp counts units of 100 ns from 1601. Dividing by 10000 gives milliseconds, and
    // 11644473600000 is the number of them between 1601 and 1970, so a stamp of 116444736000000000
    // comes out as 0, the start of the Unix epoch.
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(
        int64_t(uint64_t(Join(h.ftTime)) / 10000) - 11644473600000LL, Qt::UTC).toLocalTime();
    const QString kind = h.nChannel > 0 ? QString::number(h.nChannel) : QString();
    const double sec = t.time().second() + t.time().msec() / 1000.0;
    // Both resource strings are used as printf formats, so their specifiers must match these
    // arguments in order and type: trace, channel text, level, hour, minute and the seconds as a
    // double. String 71216 gets no level.
    if (m_pProfile->m_header.dwFlags & F4F_ACQ_LEVEL_SAVED)
        m_pHeader->setText(QString::asprintf(LoadString(71215).c_str(), trace, kind.toUtf8().constData(),
                                             h.nLevel, t.time().hour(), t.time().minute(), sec));
    else
        m_pHeader->setText(QString::asprintf(LoadString(71216).c_str(), trace, kind.toUtf8().constData(),
                                             t.time().hour(), t.time().minute(), sec));
    m_pTraceSlider->blockSignals(true);
    if (m_pTraceSlider->maximum() != m_nTraces - 1)
        m_pTraceSlider->setRange(0, m_nTraces - 1);
    m_pTraceSlider->setValue(trace);
    m_pTraceSlider->blockSignals(false);
    m_nTrace = trace;
    m_bHasPicture = h.nPictureId != 0;
    PaintColour();
    update();
    return true;
}

// Sets the sample without the valueChanged handler, so the number is not sent on to the sight
// panel.
void CTraceHeaderEditDlg::SetMarkSample(int sample) {
    m_pMarkSample->blockSignals(true);
    m_pMarkSample->setValue(sample);
    m_pMarkSample->blockSignals(false);
}

void CTraceHeaderEditDlg::PaintColour() {
    // The colour is packed with red in the lowest byte, then green, then blue. 0x0000FF is
    // therefore pure red, and its inverse, cyan, is used for the caption.
    const QColor c(int(m_crMark & 0xFF), int((m_crMark >> 8) & 0xFF), int((m_crMark >> 16) & 0xFF));
    const QColor inv(255 - c.red(), 255 - c.green(), 255 - c.blue());
    m_pColour->setStyleSheet(QStringLiteral("background-color: %1; color: %2").arg(c.name(), inv.name()));
}

// Tells whether Apply would change the current trace. Name, sample and colour count while the mark
// box is ticked, and the colour only together with a name, since a plain mark has no record to
// keep it in. The caller must make sure that the profile and m_nTrace are valid.
bool CTraceHeaderEditDlg::Differs() const {
    const F4TraceHeader& h = m_pProfile->m_pTraceHeaders[size_t(m_nTrace)];
    if (m_pMark->isChecked() != (h.nMarkId != 0))
        return true;
    const QString name = m_pMarkName->currentText();
    if (m_pMark->isChecked()) {
        if (name.isEmpty() && h.nMarkId >= 2)
            return true;
        if (m_pMarkSample->value() != h.nMarkValue)
            return true;
        if (!name.isEmpty()) {
            const int k = m_pMarkName->findText(name, Qt::MatchExactly);
            if (k < 0 || m_pMarkName->itemData(k).toUInt() != h.nMarkId || m_crMark != m_crMarkShown)
                return true;
        }
    }
    const bool geo = m_pProfile->m_header.dwFlags & F4F_GEOREF;
    int c = 0;
    for (QLineEdit* e : {m_pPosition, m_pX, m_pY}) {
        // Shown positions include the origin and may exceed 32 bits, hence the wider parse without
        // F4F_GEOREF. Text that is no number reads as 0, here and in WriteTrace.
        const int64_t v = geo ? int64_t(e->text().toInt()) : e->text().toLongLong();
        if (v != Shown(c++, m_nTrace))
            return true;
    }
    return m_pZ->text().toInt() != h.nHeight;
}

// False means that the step could not be saved, and callers then leave the profile alone. Without
// a sight panel there is nothing to save through, so the change goes ahead.
bool CTraceHeaderEditDlg::Undo(unsigned id) {
    return !m_pSightPanel || m_pSightPanel->SaveUndo(id);
}

void CTraceHeaderEditDlg::Refresh() {
    if (m_pSightPanel && m_pSightPanel->m_pProfileDoc)
        m_pSightPanel->m_pProfileDoc->UpdateAllViews();
    if (m_pSightPanel)
        m_pSightPanel->Owner()->SightRepaint();
}

void CTraceHeaderEditDlg::OnApply() {
    // The header vector may have shrunk since the trace was shown, so the index is checked again.
    if (!m_pProfile || m_nTrace >= int(m_pProfile->m_pTraceHeaders.size()))
        return;
    // Without a difference nothing is written, so pressing Apply or OK on an untouched trace adds
    // no undo step.
    if (Differs())
        WriteTrace();
}

void CTraceHeaderEditDlg::WriteTrace() {
    if (!Undo(51926))
        return;
    auto& hs = m_pProfile->m_pTraceHeaders;
    F4TraceHeader& h = hs[size_t(m_nTrace)];
    const QString name = m_pMarkName->currentText();
    if (!m_pMark->isChecked()) {
        h.nMarkId = 0;
    } else if (name.isEmpty()) {
        h.nMarkId = 1;
        h.nMarkValue = m_pMarkSample->value();
    } else {
        int k = m_pMarkName->findText(name, Qt::MatchExactly);
        if (k < 0) {
            // A new name gets the item count before the insertion plus 2, because ids 0 and 1 have
            // fixed meanings. With three names in the list the new id is 5.
            m_pMarkName->addItem(name, m_pMarkName->count() + 2);
            k = m_pMarkName->count() - 1;
        }
        m_pMarkName->setCurrentIndex(k);
        h.nMarkId = m_pMarkName->itemData(k).toUInt();
        // Name and colour go into the record of that id, from which ShowTrace reads them back, so
        // traces with the same id share both. If the record cannot be set, the trace falls back to
        // a plain mark.
        if (h.nMarkId < 2 || !m_pProfile->SetMark(h.nMarkId, name.toStdString(), m_crMark))
            h.nMarkId = 1;
        // From here on the picked colour counts as stored, and Differs no longer reports it.
        m_crMarkShown = m_crMark;
        h.nMarkValue = m_pMarkSample->value();
    }
    const bool geo = m_pProfile->m_header.dwFlags & F4F_GEOREF;
    int c = 0;
    for (QLineEdit* e : {m_pPosition, m_pX, m_pY}) {
        const int col = c++;
        int32_t& s = h.*Column(col);
        if (geo || col != kPos) {
            s = e->text().toInt();
            continue;
        }
        const int64_t v = e->text().toLongLong();
        int64_t& o = m_pProfile->m_header.llStartCoordinate;
        // An unchanged position is skipped, so the branches below, above all the one that moves
        // the origin, run for a real edit alone.
        if (v == Shown(col, m_nTrace))
            continue;
        if (v == 0) {
            s = 0;
        } else if (m_nTrace > 0) {
            // Stores the distance from the origin: with origin 5000, typing 5300 stores 300.
            s = int32_t(v - o);
        } else {
            // The first trace moves the origin; the others keep their shown values.
            const int64_t d = v - o;
            o = v;
            s = 0;
            if (d < INT32_MIN) {
                ShowMessage("Start coordinates setting from first trace!");
            } else {
                for (size_t k = 1; k < hs.size(); ++k)
                    if (hs[k].*Column(col) != 0)
                        hs[k].*Column(col) = int32_t(hs[k].*Column(col) - d);
            }
        }
    }
    const int z = m_pZ->text().toInt(), old = h.nHeight;
    h.nHeight = z;
    // The whole range is recomputed only if it may have moved. With heights from 10 to 50,
    // changing 30 to 40 needs no scan; 60 lies outside the range, and lowering a trace that held
    // 50 may lower the maximum.
    if (z < m_pProfile->m_nHeightMin || z > m_pProfile->m_nHeightMax || old == m_pProfile->m_nHeightMin ||
        old == m_pProfile->m_nHeightMax)
        m_pProfile->CalcHeightRange();
    Refresh();
}

void CTraceHeaderEditDlg::accept() {
    OnApply();
    QDialog::accept();
}

// Drops what was typed but not applied. Changes already applied stay in the profile.
void CTraceHeaderEditDlg::reject() { QDialog::reject(); }

namespace {
bool Yes(unsigned id) {
    return ShowMessage(LoadString(id), {}, MsgIcon::Question, MsgButtons::YesNo) == MsgAnswer::Yes;
}
} // namespace

// The next commands share this pattern: save the undo step, ask, change the profile, repaint, then
// call ShowTrace again, because the values of the current trace may have changed under the edits.
void CTraceHeaderEditDlg::OnResetPositions() {
    if (!m_pProfile || !Undo(51927) || !Yes(51731))
        return;
    m_pProfile->ClearPositions();
    Refresh();
    ShowTrace(m_nTrace);
}

void CTraceHeaderEditDlg::OnComputePositions() {
    if (!m_pProfile || !Undo(51928) || !Yes(51735))
        return;
    m_pProfile->InterpolatePositions();
    Refresh();
    ShowTrace(m_nTrace);
}

void CTraceHeaderEditDlg::OnResetCoordinates() {
    if (!m_pProfile || !Undo(51929) || !Yes(51732))
        return;
    m_pProfile->ClearCoordinates();
    // The height range is recomputed after each command that works on coordinates, since
    // WriteTrace relies on it to decide whether a scan is needed.
    m_pProfile->CalcHeightRange();
    Refresh();
    ShowTrace(m_nTrace);
}

void CTraceHeaderEditDlg::OnLinear() {
    if (!m_pProfile || !Undo(51930) || !Yes(51734))
        return;
    // A failure is reported, yet the range, the views and the edits are still brought up to date.
    // OnSpline differs from this method only in passing 3 instead of 1.
    if (!m_pProfile->InterpolateCoordinates(1))
        ShowMessageId(51733);
    m_pProfile->CalcHeightRange();
    Refresh();
    ShowTrace(m_nTrace);
}

void CTraceHeaderEditDlg::OnSpline() {
    if (!m_pProfile || !Undo(51930) || !Yes(51734))
        return;
    if (!m_pProfile->InterpolateCoordinates(3))
        ShowMessageId(51733);
    m_pProfile->CalcHeightRange();
    Refresh();
    ShowTrace(m_nTrace);
}

// Gives each marked trace a position from its ordinal number and the step, then interpolates the
// traces between them. Text that is no number gives step 0 and is refused before an undo step is
// saved.
void CTraceHeaderEditDlg::OnPositionsByLabels() {
    if (!m_pProfile)
        return;
    const int step = m_pStep->text().toInt();
    if (step < 1) {
        ShowMessage(QString::asprintf("The label step is invalid: %d", step).toStdString());
        return;
    }
    if (!Undo(51928))
        return;
    if (ShowMessage("Do you want to evaluate the trace positions on profile by labels?", {}, MsgIcon::Question,
                    MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    m_pProfile->ClearPositions();
    auto& hs = m_pProfile->m_pTraceHeaders;
    // k counts the marks met so far. With step 1000 the marked traces get 1, 1000, 2000 and so on.
    int k = 0;
    for (F4TraceHeader& h : hs)
        if (h.nMarkId != 0) {
            // 0 would read as "no position".
            h.nPosition = k == 0 ? 1 : k * step;
            ++k;
        }
    // The last trace closes the range for the interpolation, one past the position of the last
    // mark: three marks with step 1000 give 2001. Without marks nothing is set here.
    if (k > 0)
        hs.back().nPosition = (k - 1) * step + 1;
    m_pProfile->InterpolatePositions();
    Refresh();
    ShowTrace(m_nTrace);
}

// Moves the sight and this window to target, which must be a valid index. A mark value of 0 keeps
// the sight at its current sample.
void CTraceHeaderEditDlg::GoTo(int target) {
    if (m_pSightPanel) {
        const int ms = m_pProfile->m_pTraceHeaders[size_t(target)].nMarkValue;
        m_pSightPanel->SetPosition(target, ms != 0 ? ms : m_pSightPanel->m_nSample);
        m_pSightPanel->Owner()->SightCentreTrace(target);
    }
    ShowTrace(target);
}

void CTraceHeaderEditDlg::OnPrevLabel() {
    if (!m_pProfile || m_nTrace <= 0)
        return;
    int t = m_nTrace - 1;
    // The search stops at trace 0 even if it has no mark, so without an earlier mark the command
    // goes to the start of the profile. OnNextLabel stays where it is when no later mark exists.
    while (t > 0 && m_pProfile->m_pTraceHeaders[size_t(t)].nMarkId == 0)
        --t;
    GoTo(t);
}

void CTraceHeaderEditDlg::OnNextLabel() {
    if (!m_pProfile || m_nTrace >= m_nTraces - 1)
        return;
    for (int t = m_nTrace + 1; t < m_nTraces; ++t)
        if (m_pProfile->m_pTraceHeaders[size_t(t)].nMarkId != 0) {
            GoTo(t);
            return;
        }
}

void CTraceHeaderEditDlg::OnMarkColour() {
    const QColor start(int(m_crMark & 0xFF), int((m_crMark >> 8) & 0xFF), int((m_crMark >> 16) & 0xFF));
    const QColor c = QColorDialog::getColor(start, this);
    if (!c.isValid())
        return;
    // Packs the channels as PaintColour unpacks them: red 255, green 128 and blue 0 give 0x0080FF.
    // The colour reaches the profile when WriteTrace stores a named mark.
    m_crMark = uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    PaintColour();
}

// Works as a toggle: a trace without a picture gets one from a chosen file, and a trace with one
// loses it after a question. The profile changes at once, without Apply.
void CTraceHeaderEditDlg::OnPhoto() {
    if (!m_pProfile)
        return;
    F4TraceHeader& h = m_pProfile->m_pTraceHeaders[size_t(m_nTrace)];
    if (h.nPictureId == 0) {
        FileAsk ask;
        ask.filter = "Bitmap image|*.bmp|JPEG image|*.jpg|GIF image|*.gif|PNG image|*.png|All images|*.bmp; *.jpg; *.gif; *.png||";
        ask.folder = GetProfileString("ProfSection", "PicturesFolder", "");
        std::string path = AskFilePath(ask);
        if (path.empty())
            return;
        // The undo step is saved after the file has been chosen, so cancelling the file dialog
        // leaves none behind.
        if (!Undo(51926))
            return;
        if (m_pProfile->AddPictureFromFile(path, m_nTrace) != 0)
            WriteProfileString("ProfSection", "PicturesFolder", ChosenFolder(path));
    } else {
        if (ShowMessageId(33039, MsgIcon::Question, MsgButtons::YesNo) != MsgAnswer::Yes || !Undo(51926))
            return;
        m_pProfile->DeletePicture(h.nPictureId);
    }
    // The header is looked up again after the change, so the flag reflects whether the picture was
    // really added or removed.
    m_bHasPicture = m_pProfile->m_pTraceHeaders[size_t(m_nTrace)].nPictureId != 0;
    Refresh();
}

// Completes a typed name with the first longer item that starts with it, ignoring case. Typing
// "Br" with "Bridge" in the list shows "Bridge" with "idge" selected, so the next key replaces the
// guess. setText does not emit textEdited, so this does not call itself.
void CTraceHeaderEditDlg::OnMarkNameEdited(const QString& text) {
    if (text.isEmpty())
        return;
    for (int i = 0; i < m_pMarkName->count(); ++i) {
        const QString item = m_pMarkName->itemText(i);
        if (item.startsWith(text, Qt::CaseInsensitive) && item.size() > text.size()) {
            m_pMarkName->lineEdit()->setText(item);
            m_pMarkName->lineEdit()->setSelection(int(text.size()), int(item.size() - text.size()));
            return;
        }
    }
}

bool CTraceHeaderEditDlg::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            // The step to the right may pass the last trace; ShowTrace clamps it, and the panel is
            // then given m_nTrace, not t.
            const int t = key == Qt::Key_Left ? std::max(m_nTrace - 1, 0) : m_nTrace + 1;
            ShowTrace(t);
            if (m_pSightPanel)
                m_pSightPanel->SetPosition(m_nTrace, m_pSightPanel->m_nSample);
            // The key is consumed here, so it neither moves the caret in an edit nor the slider.
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

} // namespace dlv
