/*
 * Runs a grid survey steered by scanned bar codes and draws a map of its lanes over the image.
 * Codes arrive as events, ParseBarCode splits them into direction, lane and end mark, and
 * OnBarCodeValue has the engine start, keep or drop a lane file. The code handling, NextDirection
 * and paintEvent share the current direction, the active lane and one state table per direction.
 * The mode button starts disabled until OpenReader has opened the reader. SwitchOff ends the
 * survey, whether by the button, by Close or after the last direction.
 */
#include "CBarCodeGrid.h"

#include <algorithm>

#include "CBarCodeReader.h"
#include "CDX9TraceDisplay.h"
#include "CScanDlg.h"
#include "PortChooser.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "SystemSound.h"

#include <QPainter>
#include <QPushButton>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace dlv {

using namespace scanpar;

namespace {
constexpr const char *kScan = "Scanner Init";
}

// Reads up to three decimal numbers separated by blanks and stops at the first text that is not a
// number. Missing values stay 0, so "1 5" gives 1, 5, 0, which OnBarCodeValue takes as the start
// of lane 5; "1,5" stops at the comma and gives 1, 0, 0. False means that not even one number was
// found.
bool ParseBarCode(const std::string &text, int values[3]) {
    values[0] = values[1] = values[2] = 0;
    const char *p = text.c_str();
    int got = 0;
    while (got < 3) {
        while (*p == ' ' || *p == '\t')
            ++p;
        char *end = nullptr;
        errno = 0;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p)
            break;
        // Clamped because long long is wider than int: a plain cast of an overlong code could wrap
        // into a valid lane number.
        values[got++] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
        p = end;
    }
    return got > 0;
}

CBarCodeGrid::CBarCodeGrid(CScanDlg &owner, QWidget *image) : QWidget(image), m_owner(owner), m_pImage(image) {
    setObjectName("barCodeGrid");
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A window of its own: the display's picture is a native surface, which would cover a plain child.
    setAttribute(Qt::WA_NativeWindow);
    hide();
    // The button is a child of the dialog, not of this widget, so it stays visible while the map
    // is hidden.
    m_pButton = new QPushButton(QString::fromStdString(LoadString(1422)), &owner);
    m_pButton->setObjectName("1422");
    m_pButton->setCheckable(true);
    m_pButton->setEnabled(false);
    m_pButton->setToolTip(QString::fromStdString(LoadString(66404)));
    m_pButton->setAccessibleName(m_pButton->toolTip());
    // Connected to clicked, not toggled: the setChecked calls in this class must not run
    // OnBarCodeMode again.
    connect(m_pButton, &QPushButton::clicked, this, [this] { OnBarCodeMode(); });
    image->installEventFilter(this);
}

void CBarCodeGrid::OpenReader() {
    m_nVg1 = GetProfileInt(kScan, "BarCodeVG1", 1);
    m_nVg2 = GetProfileInt(kScan, "BarCodeVG2", 2);
    CBarCodeReader &r = CBarCodeReader::Instance();
    r.m_bEnabled = GetProfileInt(kScan, "EnableBarCode", 1) != 0;
    // Kept apart because a failed Open clears m_bEnabled; ShowWhyOff needs the setting to tell a
    // reader switched off from a port that did not open.
    const bool enabledWanted = r.m_bEnabled;
    if (r.m_bEnabled) {
        r.SetTarget(this);
        if (!r.Open(true))
            r.m_bEnabled = false;
    }
    m_pButton->setEnabled(r.m_bEnabled && r.IsOpen());
    ShowWhyOff(enabledWanted);
}

void CBarCodeGrid::ShowWhyOff(bool wanted) {
    // A greyed "#" says why: the reader switched off, or its port and the system's reason.
    const CBarCodeReader &r = CBarCodeReader::Instance();
    QString tip = QString::fromStdString(LoadString(66404));
    if (!wanted)
        tip = QString::fromStdString(LoadString(72640));
    else if (!r.IsOpen())
        tip = QString::fromStdString(StrFormat(
            LoadString(72641).c_str(),
            SerialOpenErrorText(CSerialLine::DevicePath(r.PortName()), r.LastError()).c_str()));
    m_pButton->setToolTip(tip);
    m_pButton->setAccessibleDescription(tip);
}

// The first direction must be 1 or 2; the second may also be 0, which means that no second pass
// follows.
void CBarCodeGrid::SetDirections(int vg1, int vg2) {
    m_nVg1 = std::clamp(vg1, 1, 2);
    m_nVg2 = std::clamp(vg2, 0, 2);
    WriteProfileInt(kScan, "BarCodeVG1", m_nVg1);
    WriteProfileInt(kScan, "BarCodeVG2", m_nVg2);
}

void CBarCodeGrid::Close() {
    // The survey ends before the reader closes, so the open lane and the radar are dealt with by
    // SwitchOff.
    if (m_bBarCodeMode) {
        m_pButton->setChecked(false);
        SwitchOff();
    }
    WriteProfileInt(kScan, "BarCodeVG1", m_nVg1);
    WriteProfileInt(kScan, "BarCodeVG2", m_nVg2);
    CBarCodeReader &r = CBarCodeReader::Instance();
    r.SetTarget(nullptr);
    r.Close();
}

void CBarCodeGrid::PauseReader(bool paused) {
    CBarCodeReader &r = CBarCodeReader::Instance();
    if (paused) {
        // Remembers whether the reader was open, so that resuming does not open one that was
        // closed before the pause.
        m_bReaderPaused = r.IsOpen();
        r.Close();
        return;
    }
    if (!m_bReaderPaused)
        return;
    m_bReaderPaused = false;
    r.SetTarget(this);
    if (!r.Open(true))
        r.m_bEnabled = false;
    m_pButton->setEnabled(r.m_bEnabled && r.IsOpen());
}

void CBarCodeGrid::ShowMap(bool on) {
    if (on) {
        setGeometry(m_pImage->rect());
        show();
        raise();
        update();
    } else {
        hide();
    }
}

// By the time clicked arrives the button already shows its new state: unchecked means leave the
// mode, checked means start it. The mode flag is set after the reader and the survey folder have
// both been accepted, so a failure on the way leaves no survey running.
void CBarCodeGrid::OnBarCodeMode() {
    if (!m_pButton->isChecked()) {
        SwitchOff();
        return;
    }
    // The reader is opened afresh: a scanner gone since the window opened is said.
    CBarCodeReader &r = CBarCodeReader::Instance();
    r.SetTarget(this);
    if (!r.Open(false)) {
        r.m_bEnabled = false;
        m_pButton->setChecked(false);
        m_pButton->setEnabled(false);
        ShowWhyOff(true);
        return;
    }
    CAcqEngine &e = m_owner.Engine();
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        e.m_ScanPar[kScanMode] = kDistanceMode;
    }
    m_owner.ShowModeText();
    m_nGridDirection = m_nVg1;
    m_nActiveLane = -1;
    m_nLanesDone = 0;
    // Both tables are cleared, since the second direction may follow within the same survey.
    m_LanesRows.fill(kNotRecorded);
    m_LanesColumns.fill(kNotRecorded);
    if (!e.RadarOn()) {
        // The survey records from the first lane on: the radar must run.
        m_owner.m_pLink->setChecked(true);
        m_owner.OnRadarSwitch();
    }
    // The folder of the series must take files; a refused folder leaves the mode off.
    if (!e.BeginGridSurvey()) {
        m_pButton->setChecked(false);
        m_nGridDirection = 0;
        return;
    }
    m_bBarCodeMode = true;
    m_bGridActive = true;
    if (CDX9TraceDisplay *d = m_owner.Display()) {
        d->m_bRenderEnabled = false;
        d->Clear(CDX9TraceDisplay::kReceiveColour);
    }
    if (m_owner.SoundsOn())
        PlaySystemSound("RingIn");
    m_owner.m_pParams->setEnabled(false);
    m_owner.UpdateButtons();
    ShowMap(true);
    m_owner.m_pMark->setFocus();
}

// Also reached when no survey is running, so the old mode flag is saved first. The map and the
// flags are reset in any case; the engine, the radar and the parameter controls are touched when a
// survey was really on.
void CBarCodeGrid::SwitchOff() {
    m_pButton->setChecked(false);
    const bool was = m_bBarCodeMode;
    m_bBarCodeMode = false;
    m_bGridActive = false;
    m_nGridDirection = 0;
    m_nActiveLane = -1;
    m_nLanesDone = 0;
    ShowMap(false);
    if (CDX9TraceDisplay *d = m_owner.Display())
        d->m_bRenderEnabled = true;
    if (!was)
        return;
    m_owner.m_pParams->setEnabled(true);
    CAcqEngine &e = m_owner.Engine();
    // The open lane is kept as it is; the list closes and the next start follows.
    e.StopRecording();
    if (e.RadarOn()) {
        m_owner.m_pLink->setChecked(false);
        m_owner.OnRadarSwitch();
    }
    m_owner.UpdateButtons();
    m_owner.m_pSave->setFocus();
}

// Direction 1 uses the columns, 2 the rows. Anything else, such as the 0 set while the mode is
// off, gives null, which callers must check.
std::array<int, CBarCodeGrid::kLanes> *CBarCodeGrid::Table(int direction) {
    if (direction == 1)
        return &m_LanesColumns;
    if (direction == 2)
        return &m_LanesRows;
    return nullptr;
}

bool CBarCodeGrid::event(QEvent *e) {
    if (e->type() == BarCodeEvent::kType) {
        OnBarCodeValue(static_cast<BarCodeEvent *>(e)->Text());
        return true;
    }
    return QWidget::event(e);
}

bool CBarCodeGrid::eventFilter(QObject *watched, QEvent *e) {
    // A child widget does not follow its parent's size by itself. While hidden nothing is needed,
    // as ShowMap sets the geometry again.
    if (watched == m_pImage && e->type() == QEvent::Resize && isVisible())
        setGeometry(m_pImage->rect());
    return QWidget::eventFilter(watched, e);
}

// A lane's file: kept (finished, reversed for the rows), or dropped.
void CBarCodeGrid::EndLane(int lane, bool keep) {
    CAcqEngine &e = m_owner.Engine();
    // A dropped lane is not reversed, as its file is not kept.
    const bool reverse = keep && m_nGridDirection == 2;
    if (!e.FinishLaneFile(!keep, reverse) || !keep)
        return;
    std::string path;
    {
        // The name is copied under the engine's lock and the title is set after its release.
        std::lock_guard<std::mutex> lk(e.m_csData);
        path = e.m_strFileName;
    }
    m_owner.setWindowTitle(QString::fromStdString(path));
    (void)lane;
}

// Takes codes for the current direction with a lane from 1 to kLanes and ignores the others,
// though each one is counted. With direction 1 running, "1 5 0" starts column 5 and "1 5 1"
// finishes it.
void CBarCodeGrid::OnBarCodeValue(const QString &text) {
    ++m_nCodesRead;
    int v[3];
    if (!m_bBarCodeMode || !ParseBarCode(text.toLatin1().toStdString(), v))
        return;
    const int direction = v[0], lane = v[1], end = v[2];
    std::array<int, kLanes> *t = Table(direction);
    if (direction != m_nGridDirection || !t || lane < 1 || lane > kLanes)
        return;
    std::array<int, kLanes> &T = *t;
    const int k = lane - 1;
    if (end <= 0) {
        // A start code for a lane whose state is kDrawn or higher is ignored before anything
        // changes, so the lane being recorded goes on.
        if (T[size_t(k)] >= kDrawn)
            return;
        // A lane started again, or another one, drops the lane being recorded.
        if (m_nActiveLane > 0) {
            T[size_t(m_nActiveLane - 1)] = kNotRecorded;
            EndLane(m_nActiveLane, false);
        }
        m_nActiveLane = lane;
        // Rows are offset by 100 to keep them apart from columns: row 5 is passed as 105, column 5
        // as 5.
        m_owner.Engine().StartLaneFile(direction == 2 ? lane + 100 : lane);
        T[size_t(k)] = kRecording;
    } else {
        // An end code finishes a lane if it names the active one. If it names another, the active
        // lane is dropped and can be recorded again, and the named lane keeps its state.
        if (lane == m_nActiveLane) {
            T[size_t(k)] = kFinished;
            EndLane(lane, true);
            ++m_nLanesDone;
        } else if (m_nActiveLane > 0) {
            T[size_t(m_nActiveLane - 1)] = kNotRecorded;
            EndLane(m_nActiveLane, false);
        }
        m_nActiveLane = -1;
    }
    update();
    NextDirection();
}

void CBarCodeGrid::NextDirection() {
    if (m_nLanesDone < kLanes)
        return;
    // With directions 1 and 2 the columns are followed by the rows, and then the survey ends,
    // because the current direction no longer equals the first. A second direction of 0, or the
    // same as the first, ends it after one pass.
    if (m_nGridDirection == m_nVg1 && m_nVg2 >= 1 && m_nVg2 != m_nVg1) {
        m_nGridDirection = m_nVg2;
        m_nActiveLane = -1;
        // Without this reset the next code handled would count the new direction as complete.
        m_nLanesDone = 0;
        update();
        return;
    }
    SwitchOff();
}

void CBarCodeGrid::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The widget is set to opaque painting, so Qt does not clear it and the whole area has to be
    // filled here.
    p.fillRect(rect(), QColor(192, 192, 192));
    const std::array<int, kLanes> *t = Table(m_nGridDirection);
    if (!t)
        return;
    const int w = width(), h = height();
    // At least one pixel per lane, even when the image is smaller than the number of lanes.
    const int cw = std::max(w / kLanes, 1), rh = std::max(h / kLanes, 1);
    const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
    const int ascent = p.fontMetrics().ascent();
    for (int k = 0; k < kLanes; ++k) {
        const int state = (*t)[size_t(k)];
        const QColor &c = state == kRecording ? red : state == kNotRecorded ? blue : green;
        p.setPen(QPen(c, 3));
        if (m_nGridDirection == 1) {
            const int x = k * cw + cw / 2;
            p.drawLine(x, 0, x, h);
            if (k % 2 == 0)
                p.drawText(x + 3, ascent, QString::number(k + 1));
        } else {
            // Rows count upwards from the bottom edge: with a height of 400 and rows of 40, lane 1
            // lies at 380 and lane 2 at 340.
            const int y = h - rh / 2 - k * rh;
            p.drawLine(50, y, w - 50, y);
            if (k % 2 == 0)
                p.drawText(25, y - 5, QString::number(k + 1));
        }
    }
}

} // namespace dlv
