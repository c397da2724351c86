/*
 * Runs the window that matches a GPS track to a profile by time. The constructor builds the
 * widgets and OnInitDialog reads the profile's time span; choosing a file, the time base or a zone
 * then leads to Reload, which loads the track and allows OK and the split when both spans overlap.
 * The time flag, the zone, the points and the track span are inherited members, so the handlers
 * must set the first two before they call Reload. Closing with OK or the split button goes through
 * accept, which takes over the remaining options.
 */
#include "ImportGPSDlg.h"

#include "CommandShare.h"
#include "FileAsk.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <ctime>

namespace dlv {

namespace {
const char* const kSection = "GPSConnection";

// A dot counts when it stands after the last slash: "/a/track.gps" gives "gps", while "/a.b/track"
// gives an empty string.
std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot + 1);
}
} // namespace

// These texts are also what the settings store and what findText looks up, so an entry spelled
// differently would no longer match a saved choice. The array size is repeated in the class
// declaration.
const char* const CImportGPSDlg::kZones[36] = {
    "UTC-11:00", "UTC-10:00", "UTC-09:30", "UTC-09:00", "UTC-08:00", "UTC-07:00", "UTC-06:00", "UTC-05:00", "UTC-04:00",
    "UTC-03:30", "UTC-02:00", "UTC-01:00", "UTC+00:00", "UTC+01:00", "UTC+02:00", "UTC+03:00", "UTC+03:30", "UTC+04:00",
    "UTC+04:30", "UTC+05:00", "UTC+05:30", "UTC+05:45", "UTC+06:00", "UTC+06:30", "UTC+07:00", "UTC+08:00", "UTC+08:45",
    "UTC+09:00", "UTC+09:30", "UTC+10:00", "UTC+10:30", "UTC+11:00", "UTC+12:00", "UTC+12:45", "UTC+13:00", "UTC+14:00",
};

CImportGPSDlg::CImportGPSDlg(CF4Profile* profile, const std::string& path, const std::string& title,
                             double correction, QWidget* parent)
    : QDialog(parent), m_pProfile(profile), m_strPath(path), m_strTitle(title) {
    // Set in the body because an inherited member can't stand in the initializer list. The profile
    // is held by pointer and must outlive the dialog.
    m_correction = correction;
    setWindowTitle(LoadQString(71280));
    auto* g = new QGridLayout(this);
    int row = 0;
    // The widgets are created without a parent; adding them to the layout of this dialog gives
    // them one, and Qt deletes them with the window.
    g->addWidget(new QLabel(LoadQString(71281)), row, 0);
    g->addWidget(m_pProfileName = new QLabel, row++, 1, 1, 3);
    g->addWidget(m_pChoose = new QPushButton(LoadQString(71282)), row, 0);
    g->addWidget(m_pFileName = new QLabel, row++, 1, 1, 3);
    g->addWidget(new QLabel(LoadQString(71292)), row, 1);
    g->addWidget(new QLabel(LoadQString(71283)), row++, 2);
    g->addWidget(new QLabel(LoadQString(71284)), row, 0);
    g->addWidget(m_pProfileStart = new QLabel("None"), row, 1);
    g->addWidget(m_pProfileEnd = new QLabel("None"), row++, 2);
    g->addWidget(new QLabel("GPS"), row, 0);
    g->addWidget(m_pTrackStart = new QLabel("None"), row, 1);
    g->addWidget(m_pTrackEnd = new QLabel("None"), row++, 2);
    g->addWidget(m_pDisplacement = new QCheckBox(LoadQString(71285)), row, 0);
    g->addWidget(m_pUseHeight = new QCheckBox(LoadQString(71286)), row++, 1);
    g->addWidget(new QLabel(LoadQString(71287)), row, 0);
    g->addWidget(m_pCorrection = new QLineEdit, row++, 1);
    g->addWidget(m_pLocalTime = new QCheckBox(LoadQString(71288)), row, 0);
    g->addWidget(m_pZone = new QComboBox, row++, 1);
    g->addWidget(m_pCfg = new QPushButton(LoadQString(71289)), row, 0);
    g->addWidget(m_pSplitButton = new QPushButton(LoadQString(71290)), row++, 1);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_pOk = box->button(QDialogButtonBox::Ok);
    g->addWidget(box, row, 0, 1, 4);
    for (const char* z : kZones)
        m_pZone->addItem(z);
    // Shown while no entry is selected, which happens when the stored zone is not in the list.
    m_pZone->setPlaceholderText(LoadQString(71291));
    connect(box, &QDialogButtonBox::accepted, this, &CImportGPSDlg::accept);
    connect(box, &QDialogButtonBox::rejected, this, &CImportGPSDlg::reject);
    connect(m_pChoose, &QPushButton::clicked, this, &CImportGPSDlg::OnChooseFile);
    // clicked fires for the user's clicks and not for setChecked, so OnInitDialog can set the box
    // without causing a reload.
    connect(m_pLocalTime, &QCheckBox::clicked, this, &CImportGPSDlg::OnLocalTime);
    connect(m_pCfg, &QPushButton::clicked, this, &CImportGPSDlg::OnCfgFile);
    connect(m_pSplitButton, &QPushButton::clicked, this, &CImportGPSDlg::OnSplit);
    m_pCorrection->installEventFilter(this);
    OnInitDialog();
    // Connected after the stored zone is selected: choosing it is no change.
    connect(m_pZone, &QComboBox::currentIndexChanged, this, &CImportGPSDlg::OnZoneChanged);
}

// A FileTime counts steps of 100 ns, so 25000000 steps past the Unix epoch become 2 seconds. The
// result is shown in the computer's own time zone, whatever zone is chosen in the window.
QString CImportGPSDlg::LocalTimeText(FileTime t) {
    const std::time_t secs = std::time_t((t - kFileTimeUnixEpoch) / 10000000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return QString::fromStdString(StrFormat(LoadString(51483).c_str(), tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                            tm.tm_hour, tm.tm_min, tm.tm_sec))
        .replace('\t', ' ');
}

void CImportGPSDlg::OnInitDialog() {
    // Without a profile n is 0, and the lambda below, which would go through the null pointer, is
    // never called.
    const int n = m_pProfile ? m_pProfile->m_header.nTraces : 0;
    auto traceTime = [&](int i) { return Join(m_pProfile->m_pTraceHeaders[size_t(i)].ftTime); };
    int firstTimed = -1;
    for (int i = 0; i < n && firstTimed < 0; ++i)
        if (traceTime(i) != 0)
            firstTimed = i;
    // This changes the profile itself: leading traces without a time take the first time found.
    // With times 0, 0, T the first timed trace is 2, and traces 0 and 1 receive T. Zero times
    // further on stay as they are.
    if (firstTimed > 0)
        for (int i = 0; i < firstTimed; ++i)
            m_pProfile->m_pTraceHeaders[size_t(i)].ftTime = Split(traceTime(firstTimed));
    m_profileStart = firstTimed >= 0 ? traceTime(firstTimed) : 0;
    m_profileEnd = n > 0 ? traceTime(n - 1) : 0;
    if (m_profileStart)
        m_pProfileStart->setText(LocalTimeText(m_profileStart));
    if (m_profileEnd)
        m_pProfileEnd->setText(LocalTimeText(m_profileEnd));
    m_pProfileName->setText(QString::fromStdString(m_strPath.empty() ? m_strTitle : m_strPath));
    // Equal ends, which include a profile with no times at all, leave no span to match a track
    // against, so no file can be chosen.
    if (m_profileStart == m_profileEnd) {
        setWindowTitle(QString::fromStdString(LoadString(51990)));
        m_pChoose->setEnabled(false);
    }
    m_pCorrection->setText(QString::fromStdString(StrFormat("%f", m_correction)));
    m_pLocalTime->setChecked(!m_bUtcInFile);
    m_pZone->setEnabled(!m_bUtcInFile);
    m_timeZone = GetProfileString(kSection, "TimeZoneGPS", "UTC+03:00");
    // An unknown zone makes findText return -1, which clears the selection.
    m_pZone->setCurrentIndex(m_pZone->findText(QString::fromStdString(m_timeZone)));
    m_pOk->setEnabled(false);
    m_pSplitButton->setEnabled(false);
}

// Loads the chosen file again, because a new time base or zone changes what its times mean.
// Without a file there is nothing to do.
void CImportGPSDlg::Reload() {
    if (m_filePath.empty())
        return;
    WaitCursor wait;
    if (!LoadTrack(m_filePath)) {
        // Forgetting the path makes later changes of zone or time base return at once until
        // another file is chosen.
        m_fileExt.clear();
        m_filePath.clear();
        m_pTrackStart->setText("None");
        m_pTrackEnd->setText("None");
        return;
    }
    if (m_points.size() > 1) {
        m_pTrackStart->setText(LocalTimeText(m_trackStart));
        m_pTrackEnd->setText(LocalTimeText(m_trackEnd));
        // Touching ends don't count: a profile spanning 100 to 200 overlaps a track from 150 to
        // 300, but not one from 200 to 300.
        const bool overlap = m_trackStart < m_profileEnd && m_trackEnd > m_profileStart;
        m_pOk->setEnabled(overlap);
        m_pSplitButton->setEnabled(overlap && (m_pProfile->m_header.dwFlags & F4F_MULTICHANNEL));
    }
    std::string ext = m_fileExt;
    for (char& c : ext)
        c = char(std::tolower(uint8_t(c)));
    // Files of type gpc skip the gap filling and switch the height on. The box is set along with
    // the member because accept reads the box again.
    if (ext != "gpc") {
        FillCoordinateGaps();
    } else {
        m_pUseHeight->setChecked(true);
        m_bUseHeight = true;
    }
    // Comes last so that the curves are built from points whose gaps are already filled.
    BuildTrackCurves();
}

void CImportGPSDlg::OnChooseFile() {
    m_bUtcInFile = !m_pLocalTime->isChecked();
    FileAsk ask;
    ask.filter = "GPS files (*.gpx;*.gps;*.gpc;*.log)|*.gpx;*.gps;*.gpc;*.log|All Files (*.*)|*.*||";
    ask.defExt = "gps";
    ask.folder = ChosenFolder(m_strPath);
    ask.proposal = m_strTitle + ".gps";
    const std::string chosen = AskFilePath(ask);
    // A cancelled choice keeps the track loaded before.
    if (chosen.empty())
        return;
    m_filePath = chosen;
    m_fileExt = ExtensionOf(chosen);
    const size_t slash = chosen.find_last_of('/');
    m_pFileName->setText(QString::fromStdString(slash == std::string::npos ? chosen : chosen.substr(slash + 1)));
    Reload();
}

void CImportGPSDlg::OnLocalTime() {
    m_bUtcInFile = !m_pLocalTime->isChecked();
    m_pZone->setEnabled(m_pLocalTime->isChecked());
    Reload();
}

void CImportGPSDlg::OnZoneChanged() {
    // An index of -1 means that nothing is selected, so the last zone stays in force.
    if (m_pZone->currentIndex() < 0)
        return;
    m_timeZone = m_pZone->currentText().toStdString();
    Reload();
}

void CImportGPSDlg::OnCfgFile() {
    FileAsk ask;
    ask.filter = "CFG-files (*.cfg)|*.cfg|All Files (*.*)|*.*||";
    ask.folder = GetProfileString(kSection, "CFGPath", "");
    const std::string chosen = AskFilePath(ask);
    if (chosen.empty())
        return;
    // The folder is remembered even if the file can't be read; the button shows the file name once
    // it has been.
    WriteProfileString(kSection, "CFGPath", ChosenFolder(chosen));
    if (ReadOffsetFile(chosen)) {
        const size_t slash = chosen.find_last_of('/');
        m_pCfg->setText(QString::fromStdString(slash == std::string::npos ? chosen : chosen.substr(slash + 1)));
    }
}

void CImportGPSDlg::OnSplit() {
    // Set before accept closes the window, so that the caller can tell the split from a plain OK.
    m_bSplit = true;
    accept();
}

void CImportGPSDlg::OnCorrectionKillFocus() {
    // Text that is not a number becomes 0. Writing the value back shows the user what will be
    // used.
    m_correction = float(m_pCorrection->text().toDouble());
    m_pCorrection->setText(QString::fromStdString(StrFormat("%f", m_correction)));
}

bool CImportGPSDlg::eventFilter(QObject* o, QEvent* e) {
    if (o == m_pCorrection && e->type() == QEvent::FocusOut)
        OnCorrectionKillFocus();
    // The event is passed on, so the edit field still handles its own loss of focus.
    return QDialog::eventFilter(o, e);
}

void CImportGPSDlg::accept() {
    // Enter can confirm the dialog while the cursor is still in the field, so the correction is
    // read here as well.
    OnCorrectionKillFocus();
    m_bUseHeight = m_pUseHeight->isChecked();
    m_bDisplacement = m_pDisplacement->isChecked();
    WriteProfileString(kSection, "TimeZoneGPS", m_pZone->currentText().toStdString());
    QDialog::accept();
}

// The function of the same name in GpsImportData does not override the one of the writer
// interface, as the two bases are separate. This override joins them.
void CImportGPSDlg::WriteProfileGPS(const std::string& file, int channel, FileTime first, FileTime last) {
    GpsImportData::WriteProfileGPS(file, channel, first, last);
}

} // namespace dlv
