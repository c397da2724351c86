/*
 * Lets the operator tune layer tracking and gathers the measured layers into reports by kilometre.
 * Edits update members and pass on to the host, which turns depths and widths into samples.
 * Results arrive through ShowCurrent, possibly on the worker: labels are updated by queued calls,
 * and rows go into one of two tables that swap when a kilometre ends. m_lock guards the road name,
 * tables and report, and m_calLock the calibration sums. The permittivity must be set before
 * Create, which derives the velocity field from it.
 */
#include "CAutoAsfaltDlg.h"

#include "AsphaltCalibration.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StringTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QRadioButton>
#include <QCoreApplication>

#include <cmath>
#include <cstdlib>

namespace dlv {

namespace {

constexpr const char* kSection = "Scanner Init";
constexpr int kCalibrationSize = 16384;
// Rows one table takes before it is handed over, even within the same kilometre.
constexpr int kTableSize = 1000;

enum : unsigned {
    IDS_CAPTION = 62710,
    IDS_MAXIMA = 62712,
    IDS_MINIMA = 62713,
    IDS_GLOBAL = 62714,
    IDS_TOP = 62715,
    IDS_BOTTOM = 62716,
    IDS_WINDOW1 = 62717,
    IDS_WINDOW2 = 62718,
    IDS_WIDTH = 62719,
    IDS_INTERVAL = 62720,
    IDS_VELOCITY = 62721,
    IDS_THICKNESS = 62722,
    IDS_KM = 62723,
    IDS_METRES = 62724,
    IDS_FORWARD = 62725,
    IDS_BACKWARD = 62726,
    IDS_HTML = 62727,
    IDS_XLS = 62728,
    IDS_RECORD = 62729,
    IDS_CALIBRATE = 62730,
    IDS_USE_CALIBRATION = 62731,
    IDS_ROAD = 62732,
    IDS_START = 62733,
};

constexpr const char* kDefaultRoad = "Road";

QString Fmt(const char* fmt, double v)
{
    return QString::asprintf(fmt, v);
}

// The four limit edits in the order of m_dLimits: top 1, top 2, bottom 1, bottom 2.
constexpr int kLimitEdits[4] = {1513, 1522, 1514, 1527};
// Keys and defaults run parallel to kLimitEdits; a change of order in one array must be made in
// the others.
constexpr const char* kLimitKeys[4] = {"ILA_UpLimit", "ILA_UpLimit2", "ILA_BotLimit", "ILA_BotLimit2"};
constexpr const char* kLimitDefaults[4] = {"4.0", "6.0", "6.0", "12.0"};

} // namespace

CAutoAsfaltDlg::CAutoAsfaltDlg(IAsphaltHost* host, QWidget* parent) : QDialog(parent), m_host(host)
{
    setWindowTitle(LoadQString(IDS_CAPTION));
    setModal(false);
    auto* grid = new QGridLayout(this);
    // Registers the field under its id for Edit() and installs the filter through which arrow keys
    // reach the dialog.
    auto edit = [&](int id) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString("edit%1").arg(id));
        e->installEventFilter(this);
        m_edits[id] = e;
        return e;
    };
    // index counts Top 1, Bottom 1, Top 2, Bottom 2, which is not the order of m_dLimits, so picks
    // and limits need separate index formulas.
    auto pick = [&](int index, int id, unsigned text) {
        auto* b = new QPushButton(LoadQString(text), this);
        b->setObjectName(QString("button%1").arg(id));
        b->setCheckable(true);
        // Inside a QDialog, Enter in a field would otherwise press an auto-default button.
        b->setAutoDefault(false);
        b->installEventFilter(this);
        m_picks[index] = b;
        connect(b, &QPushButton::toggled, this, [this, id](bool on) { OnPick(id, on); });
        return b;
    };
    grid->addWidget(new QLabel(LoadQString(IDS_WINDOW1), this), 0, 0);
    grid->addWidget(edit(1513), 0, 1);
    grid->addWidget(edit(1514), 0, 2);
    grid->addWidget(pick(0, 1258, IDS_TOP), 0, 3);
    grid->addWidget(pick(1, 1259, IDS_BOTTOM), 0, 4);
    grid->addWidget(new QLabel(LoadQString(IDS_WINDOW2), this), 1, 0);
    grid->addWidget(edit(1522), 1, 1);
    grid->addWidget(edit(1527), 1, 2);
    grid->addWidget(pick(2, 1260, IDS_TOP), 1, 3);
    grid->addWidget(pick(3, 1261, IDS_BOTTOM), 1, 4);
    grid->addWidget(new QLabel(LoadQString(IDS_WIDTH), this), 2, 0);
    grid->addWidget(edit(1515), 2, 1);
    grid->addWidget(edit(1516), 2, 2);
    grid->addWidget(new QLabel(LoadQString(IDS_INTERVAL), this), 3, 0);
    grid->addWidget(edit(1517), 3, 1);
    grid->addWidget(new QLabel(LoadQString(IDS_VELOCITY), this), 3, 2);
    grid->addWidget(edit(1161), 3, 3);

    m_max = new QRadioButton(LoadQString(IDS_MAXIMA), this);
    m_max->setObjectName("radio1526");
    m_min = new QRadioButton(LoadQString(IDS_MINIMA), this);
    m_min->setObjectName("radio1525");
    m_global = new QCheckBox(LoadQString(IDS_GLOBAL), this);
    m_global->setObjectName("check1529");
    grid->addWidget(m_max, 4, 0);
    grid->addWidget(m_min, 4, 1);
    grid->addWidget(m_global, 4, 2);

    m_thickness = new QLabel("0", this);
    m_thickness->setObjectName("static1519");
    m_km = new QLabel("0", this);
    m_km->setObjectName("static1520");
    m_metres = new QLabel("0", this);
    m_metres->setObjectName("static1412");
    m_reflection = new QLabel(this);
    m_reflection->setObjectName("static1528");
    grid->addWidget(new QLabel(LoadQString(IDS_THICKNESS), this), 5, 0);
    grid->addWidget(m_thickness, 5, 1);
    grid->addWidget(new QLabel(LoadQString(IDS_KM), this), 5, 2);
    grid->addWidget(m_km, 5, 3);
    grid->addWidget(new QLabel(LoadQString(IDS_METRES), this), 6, 2);
    grid->addWidget(m_metres, 6, 3);
    grid->addWidget(m_reflection, 6, 1);

    grid->addWidget(new QLabel(LoadQString(IDS_ROAD), this), 7, 0);
    grid->addWidget(edit(1510), 7, 1, 1, 2);
    grid->addWidget(new QLabel(LoadQString(IDS_START), this), 8, 0);
    grid->addWidget(edit(1511), 8, 1);
    grid->addWidget(new QLabel(LoadQString(IDS_METRES), this), 8, 2);
    grid->addWidget(edit(1512), 8, 3);
    auto radio = [&](unsigned text, int id, int row, int col) {
        auto* r = new QRadioButton(LoadQString(text), this);
        r->setObjectName(QString("radio%1").arg(id));
        grid->addWidget(r, row, col);
        return r;
    };
    // Each pair is a group of its own: a row of the grid is not.
    auto* direction = new QButtonGroup(this);
    direction->addButton(m_forward = radio(IDS_FORWARD, 1295, 9, 0));
    direction->addButton(m_backward = radio(IDS_BACKWARD, 1296, 9, 1));
    auto* type = new QButtonGroup(this);
    type->addButton(m_html = radio(IDS_HTML, 1523, 9, 2));
    type->addButton(m_xls = radio(IDS_XLS, 1524, 9, 3));
    // Radio buttons with the same parent exclude one another by default, so without these groups
    // the six would allow a single choice between them.
    auto* mode = new QButtonGroup(this);
    mode->addButton(m_max);
    mode->addButton(m_min);
    auto toggle = [&](unsigned text, int id, int col) {
        auto* b = new QPushButton(LoadQString(text), this);
        b->setObjectName(QString("button%1").arg(id));
        b->setCheckable(true);
        b->setAutoDefault(false);
        grid->addWidget(b, 10, col);
        return b;
    };
    m_record = toggle(IDS_RECORD, 1521, 0);
    m_calibrate = toggle(IDS_CALIBRATE, 1539, 1);
    m_useCalibration = new QCheckBox(LoadQString(IDS_USE_CALIBRATION), this);
    m_useCalibration->setObjectName("check1537");
    grid->addWidget(m_useCalibration, 10, 2, 1, 2);

    for (int id : kLimitEdits)
        connect(m_edits[id], &QLineEdit::editingFinished, this, [this, id] { OnLimitEdited(id); });
    // OnThickness does not save by itself, because OnVelocity calls it twice and then saves once.
    for (int id : {1515, 1516})
        connect(m_edits[id], &QLineEdit::editingFinished, this, [this, id] {
            OnThickness(id);
            SaveSettings();
        });
    connect(m_edits[1517], &QLineEdit::editingFinished, this, &CAutoAsfaltDlg::OnInterval);
    connect(m_edits[1161], &QLineEdit::editingFinished, this, &CAutoAsfaltDlg::OnVelocity);
    // Switching the pair makes both buttons emit toggled; the test lets just the newly chosen one
    // set the mode.
    connect(m_max, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_nMinMax = 0;
    });
    connect(m_min, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_nMinMax = 1;
    });
    connect(m_global, &QCheckBox::toggled, this, [this](bool on) { m_bGlobalSearch = on; });

    connect(m_edits[1510], &QLineEdit::editingFinished, this, [this] {
        {
            // Report writing reads the name under the same lock, possibly on the worker.
            std::lock_guard lock(m_lock);
            m_strRoadName = Edit(1510)->text().toStdString();
        }
        SaveSettings();
    });
    connect(m_edits[1511], &QLineEdit::editingFinished, this, [this] {
        // Text that is no number gives 0. A new start kilometre makes the collected rows stale, so
        // the tables are emptied and the report position goes back to 0.
        m_nStartKm = Edit(1511)->text().trimmed().toInt();
        if (m_host)
            m_host->SetNextReport(0);
        ClearData();
        SaveSettings();
    });
    connect(m_edits[1512], &QLineEdit::editingFinished, this, [this] {
        m_nStartM = Edit(1512)->text().trimmed().toInt();
        SaveSettings();
    });
    // The backward button needs no handler: choosing it unchecks this one and sets the flag to
    // false.
    connect(m_forward, &QRadioButton::toggled, this, [this](bool on) { m_bForward = on; });
    // Can also fire from Create, when the HTML button is first checked. LoadSettings must have run
    // by then, or this save would overwrite the stored values.
    connect(m_html, &QRadioButton::toggled, this, [this](bool on) {
        m_nReportType = on ? 0 : 1;
        SaveSettings();
    });
    // clicked, unlike toggled, is not emitted by setChecked, so these handlers can correct their
    // own button without being called again.
    connect(m_record, &QPushButton::clicked, this, &CAutoAsfaltDlg::OnRecord);
    connect(m_calibrate, &QPushButton::clicked, this, &CAutoAsfaltDlg::OnCalibrate);
    connect(m_useCalibration, &QCheckBox::clicked, this, &CAutoAsfaltDlg::OnUseCalibration);

    // Report errors arise under the lock, on the worker too: the box comes
    // later on the GUI thread, so that neither thread waits on it.
    m_report.SetErrorHandler([](const std::string& text, const std::string& caption) {
        QMetaObject::invokeMethod(
            qApp, [text, caption] { ShowMessage(text, caption, MsgIcon::Error); }, Qt::QueuedConnection);
    });
}

// Closing writes a pending kilometre and saves the report as it stands.
CAutoAsfaltDlg::~CAutoAsfaltDlg()
{
    // The base class hides the window after this dialog's members are gone:
    // a field's focus loss then must reach none of its handlers.
    for (QLineEdit* e : std::as_const(m_edits))
        disconnect(e, nullptr, this, nullptr);
    // WriteKmReport takes this lock again on the same thread, so m_lock has to be recursive.
    std::lock_guard lock(m_lock);
    if (m_bReportPending)
        WriteKmReport(0, m_nCurrentKm);
    m_report.Finish(false);
}

QLineEdit* CAutoAsfaltDlg::Edit(int id)
{
    // An id that was not registered gives a null pointer.
    return m_edits.value(id);
}

void CAutoAsfaltDlg::LoadSettings()
{
    for (int i = 0; i < 4; ++i)
        m_dLimits[i] = std::atof(GetProfileString(kSection, kLimitKeys[i], kLimitDefaults[i]).c_str());
    m_nMinWidth = GetProfileInt(kSection, "ILA_MinWidth", 1);
    m_nMaxWidth = GetProfileInt(kSection, "ILA_MaxWidth", 21);
    m_nInterval = GetProfileInt(kSection, "ILA_Interval", 1000);
    m_bGlobalSearch = GetProfileInt(kSection, "GlobalSearch", 0) != 0;
    m_nStartKm = GetProfileInt(kSection, "StartKm", 0);
    m_nStartM = GetProfileInt(kSection, "StartM", 0);
    // Any stored value other than 1 falls back to HTML.
    m_nReportType = GetProfileInt(kSection, "ReportFileType", 0) == 1 ? 1 : 0;
    std::lock_guard lock(m_lock);
    m_strRoadName = GetProfileString(kSection, "RoadName", kDefaultRoad);
}

void CAutoAsfaltDlg::SaveSettings()
{
    // One decimal is kept: a limit of 4.26 is stored as "  4.3", and atof skips the leading blanks
    // when it is loaded.
    for (int i = 0; i < 4; ++i)
        WriteProfileString(kSection, kLimitKeys[i], Fmt("%5.1f", m_dLimits[i]).toStdString());
    WriteProfileInt(kSection, "ILA_MinWidth", m_nMinWidth);
    WriteProfileInt(kSection, "ILA_MaxWidth", m_nMaxWidth);
    WriteProfileInt(kSection, "ILA_Interval", m_nInterval);
    WriteProfileInt(kSection, "GlobalSearch", m_bGlobalSearch ? 1 : 0);
    WriteProfileInt(kSection, "StartKm", m_nStartKm);
    WriteProfileInt(kSection, "StartM", m_nStartM);
    WriteProfileInt(kSection, "ReportFileType", m_nReportType);
    std::lock_guard lock(m_lock);
    WriteProfileString(kSection, "RoadName", m_strRoadName);
}

bool CAutoAsfaltDlg::Create()
{
    // Comes first, as the fields and the host calls below take their values from the loaded
    // members.
    LoadSettings();
    {
        std::lock_guard lock(m_lock);
        Edit(1510)->setText(QString::fromStdString(m_strRoadName));
    }
    Edit(1511)->setText(QString::number(m_nStartKm));
    Edit(1512)->setText(QString::number(m_nStartM));
    m_forward->setChecked(true);
    (m_nReportType == 0 ? m_html : m_xls)->setChecked(true);
    (m_nMinMax == 0 ? m_max : m_min)->setChecked(true);
    for (int i = 0; i < 4; ++i)
        Edit(kLimitEdits[i])->setText(Fmt("%5.1f", m_dLimits[i]));
    // setText does not emit editingFinished, so the host has to be told of the loaded limits
    // explicitly.
    if (m_host) {
        const double tops[2] = {m_dLimits[0], m_dLimits[1]};
        const double bottoms[2] = {m_dLimits[2], m_dLimits[3]};
        m_host->DepthRangeToSamples(tops, bottoms);
    }
    Edit(1515)->setText(QString::number(m_nMinWidth));
    Edit(1516)->setText(QString::number(m_nMaxWidth));
    if (m_host) {
        m_host->ThicknessToSamplesA(m_nMinWidth);
        m_host->ThicknessToSamplesB(m_nMaxWidth);
    }
    // Kept in millimetres and shown in metres: 1000 appears as " 1.00".
    Edit(1517)->setText(Fmt("%5.2f", m_nInterval * 0.001));
    if (m_host)
        m_host->SetAsphaltMode(m_nInterval);
    m_thickness->setText("0");
    m_km->setText("0");
    m_record->setChecked(m_bReportPending);
    // A permittivity of 9 gives 30 / 3 = 10.0. Zero or less means none is known, and the velocity
    // field stays as it is.
    if (m_dPermittivity > 0) {
        m_dVelocity = 30 / std::sqrt(m_dPermittivity);
        Edit(1161)->setText(Fmt("%5.1f", m_dVelocity));
    }
    m_global->setChecked(m_bGlobalSearch);
    ClearData();
    show();
    return true;
}

void CAutoAsfaltDlg::OnLimitEdited(int id)
{
    const bool top = id == 1513 || id == 1522;
    const int zone = id == 1513 || id == 1514 ? 1 : 2;
    m_nZone = zone;
    // The tops sit at 0 and 1, the bottoms at 2 and 3. Edit 1527 is the bottom of zone 2, so 2 + 2
    // - 1 = 3.
    double& limit = m_dLimits[(top ? 0 : 2) + zone - 1];
    limit = Edit(id)->text().trimmed().toDouble();
    if (m_host) {
        // The zone is announced before its limit is converted.
        m_host->SetAsphaltZone(zone);
        top ? m_host->DepthToSampleTop(limit, zone) : m_host->DepthToSampleBottom(limit, zone);
    }
    SaveSettings();
}

void CAutoAsfaltDlg::OnThickness(int id)
{
    // Negative or unreadable text gives 0 instead of an error.
    const int cm = static_cast<int>(Edit(id)->text().trimmed().toUInt());
    if (id == 1515) {
        m_nMinWidth = cm;
        if (m_host)
            m_host->ThicknessToSamplesA(cm);
    } else {
        m_nMaxWidth = cm;
        if (m_host)
            m_host->ThicknessToSamplesB(cm);
    }
}

void CAutoAsfaltDlg::OnInterval()
{
    // Metres to whole millimetres, cut and not rounded: "0.5" gives 500.
    int mm = static_cast<int>(std::trunc(Edit(1517)->text().trimmed().toDouble() * 1000));
    // Zero, negative or unreadable input goes back to one metre, and the field is rewritten to
    // show the value in use.
    if (mm <= 0) {
        mm = 1000;
        Edit(1517)->setText("1");
    }
    m_nInterval = mm;
    if (m_host)
        m_host->SetAsphaltMode(mm);
    SaveSettings();
}

void CAutoAsfaltDlg::OnVelocity()
{
    const double v = Edit(1161)->text().trimmed().toDouble();
    // Written this way round so that NaN is refused too, which v <= 0 would let through. The old
    // velocity stays in force.
    if (!(v > 0))
        return;
    m_dVelocity = v;
    // The inverse of the formula in Create: a velocity of 10 gives 900 / 100 = 9.
    m_dPermittivity = 900 / (v * v);
    if (m_host)
        m_host->SetPermittivity(m_dPermittivity);
    // Both widths go to the host again after the new permittivity, so a conversion that depends on
    // it uses the new value.
    OnThickness(1516);
    OnThickness(1515);
    SaveSettings();
}

// Ends a pick for the current zone: it disarms that edge, releases its button and, when a sample
// was really chosen, stores its time as the new limit.
void CAutoAsfaltDlg::ApplyPick(bool top, int sample, double ns)
{
    (top ? m_bTopArmed : m_bBottomArmed) = false;
    // m_picks: Top 1, Bottom 1, Top 2, Bottom 2.
    QPushButton* b = m_picks[(m_nZone == 2 ? 2 : 0) + (top ? 0 : 1)];
    {
        // Without the blocker, releasing the button would call OnPick.
        const QSignalBlocker block(b);
        b->setChecked(false);
    }
    // A negative sample ends the pick without touching the limit.
    if (sample < 0)
        return;
    // In m_dLimits order, unlike the button index above: the bottom of zone 2 is 3 in both, but
    // the top of zone 2 is 1 here and 2 there.
    const int index = (top ? 0 : 2) + (m_nZone == 2 ? 1 : 0);
    m_dLimits[index] = ns;
    Edit(kLimitEdits[index])->setText(Fmt("%.2f", ns));
}

void CAutoAsfaltDlg::OnPick(int id, bool checked)
{
    // Even indexes are tops and odd ones bottoms; 0 and 1 belong to zone 1, 2 and 3 to zone 2.
    const int index = id == 1258 ? 0 : id == 1259 ? 1 : id == 1260 ? 2 : 3;
    // The operator released the button, so the pick is given up and the limit keeps its value.
    if (!checked) {
        if (index % 2 == 0)
            m_bTopArmed = false;
        else
            m_bBottomArmed = false;
        return;
    }
    m_nZone = index < 2 ? 1 : 2;
    if (m_host)
        m_host->SetAsphaltZone(m_nZone);
    // Arming one edge disarms the other, so a picked sample has one meaning.
    if (index % 2 == 0) {
        m_bTopArmed = true;
        m_bBottomArmed = false;
    } else {
        m_bBottomArmed = true;
        m_bTopArmed = false;
    }
    for (int i = 0; i < 4; ++i)
        if (i != index) {
            // Signals must be blocked here. Going from Top 1 to Top 2, the release of Top 1 would
            // call OnPick and clear the m_bTopArmed just set.
            const QSignalBlocker block(m_picks[i]);
            m_picks[i]->setChecked(false);
        }
}

void CAutoAsfaltDlg::done(int result)
{
    // The host hears of the closing while the dialog still exists.
    if (m_host)
        m_host->AsphaltDialogClosed();
    QDialog::done(result);
    // Deletion waits for the event loop, because done can run inside one of this dialog's own
    // event handlers.
    deleteLater();
}

double CAutoAsfaltDlg::Limit(int zone, bool top) const
{
    return m_dLimits[(top ? 0 : 2) + (zone == 2 ? 1 : 0)];
}

// Ctrl+Up and Ctrl+Down move the lower layer (with Shift the upper) to the
// next line above or below; a plain Down does nothing.
bool CAutoAsfaltDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Taken before the focused child sees them, since a field or button would use the arrow
        // keys itself.
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CAutoAsfaltDlg::keyPressEvent(QKeyEvent* event)
{
    const bool up = event->key() == Qt::Key_Up;
    // Other keys keep their usual dialog meaning, such as Escape to close.
    if (!up && event->key() != Qt::Key_Down) {
        QDialog::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!(event->modifiers() & Qt::ControlModifier))
        return;
    const int layer = event->modifiers() & Qt::ShiftModifier ? 0 : 1;
    // The negative values stand in place of a coordinate: -2 asks for the line above and -3 for
    // the line below.
    if (m_host)
        m_host->SetLayerUserCoord(layer, up ? -2 : -3);
}

int CAutoAsfaltDlg::ShowCurrent(double t0, double t1, double c, double v)
{
    // c is in metres: 2345.7 gives kilometre 2 and 345 metres, both cut towards zero.
    const int km = static_cast<int>(std::trunc(c * 0.001));
    const int metres = static_cast<int>(std::trunc(c - km * 1000.0));
    // Labels belong to the GUI thread, so the values travel by copy in a queued call. This happens
    // before the t0 test, so the display follows even when no row is stored.
    QMetaObject::invokeMethod(this, [this, d = t1 - t0, km, metres] { ShowValues(d, km, metres); },
                              Qt::QueuedConnection);
    // Without an upper layer there is nothing to tabulate; the current kilometre stays unchanged
    // as well.
    if (t0 == 0)
        return 0;
    std::lock_guard lock(m_lock);
    // The selector is 0 after ClearData and then 1 or 2; 0 and 1 both mean the first table.
    auto& table = m_Tables[m_nSelector == 2 ? 1 : 0];
    table.push_back({t0, t1, c, v});
    const int count = static_cast<int>(table.size());
    // Tested after the append, so the row that triggers the change belongs to the table being
    // handed over.
    if (count >= kTableSize || km != m_nCurrentKm) {
        const int full = m_nSelector == 2 ? 2 : 1;
        // full is a table number from 1 and other an index from 0. With selector 1, full is 1 and
        // other is 1, so the selector becomes 2; with selector 2 they are 2 and 0, and it returns
        // to 1.
        const int other = full == 2 ? 0 : 1;
        // The table to be filled next is emptied, while the full one keeps its rows for the report
        // written below.
        m_Tables[other].clear();
        m_nSelector = other + 1;
        // The table is named explicitly because the selector already points at the other one. The
        // kilometre is the old one, as m_nCurrentKm moves on afterwards.
        if (m_bReportPending)
            WriteKmReport(full, m_nCurrentKm);
    }
    m_nCurrentKm = km;
    return count;
}

void CAutoAsfaltDlg::ShowValues(double thickness, int km, int metres)
{
    m_thickness->setText(QString::asprintf("%5f", thickness));
    m_km->setText(QString::number(km));
    m_metres->setText(QString::number(metres));
}

void CAutoAsfaltDlg::ShowVelocity(double velocity)
{
    // Queued like ShowValues, so a caller on the worker does not touch the label directly.
    QMetaObject::invokeMethod(
        this, [this, velocity] { m_reflection->setText(QString::asprintf("%7.2f", velocity)); },
        Qt::QueuedConnection);
}

long long CAutoAsfaltDlg::RoundToInterval(int distanceMm) const
{
    // At least 1, so the division below cannot be by zero.
    const long long interval = std::max(m_nInterval.load(), 1);
    // Gives the next multiple above the distance, even from an exact one: at interval 1000, both
    // 2000 and 2300 give 3000. A distance of -2500 makes k = -1, which becomes 0.
    const long long k = distanceMm / interval + 1;
    return k < 0 ? 0 : k * interval;
}

bool CAutoAsfaltDlg::AddCalibrationSample(float amplitude, int sample, double nsPerSample)
{
    if (!m_bCalibrating || sample < 0 || sample >= kCalibrationSize)
        return false;
    std::lock_guard lock(m_calLock);
    // Allocated on first need, so the index checked above is valid for both arrays.
    if (m_CalSums.empty()) {
        m_CalSums.assign(kCalibrationSize, 0.0f);
        m_CalCounts.assign(kCalibrationSize, 0);
    }
    m_dCalStep = nsPerSample;
    // Plain sums pile up here; OnCalibrate divides them by the counts when calibration ends.
    m_CalSums[sample] += amplitude;
    ++m_CalCounts[sample];
    return false;
}

double CAutoAsfaltDlg::CalibrationStep() const
{
    std::lock_guard lock(m_calLock);
    return m_dCalStep;
}

float CAutoAsfaltDlg::CalibrationAt(int index) const
{
    std::lock_guard lock(m_calLock);
    if (index < 0 || index >= static_cast<int>(m_CalSums.size()))
        return 0;
    // During a calibration this is the running sum, and afterwards the mean.
    return m_CalSums[index];
}

void CAutoAsfaltDlg::ClearData()
{
    std::lock_guard lock(m_lock);
    // Zero makes the first table the active one again.
    m_nSelector = 0;
    m_Tables[0].clear();
    m_Tables[1].clear();
}

int CAutoAsfaltDlg::ResultCount() const
{
    std::lock_guard lock(m_lock);
    // Includes the rows of the table handed over last, which stay until the tables swap again or
    // are cleared.
    return static_cast<int>(m_Tables[0].size() + m_Tables[1].size());
}

AsphaltReportOptions CAutoAsfaltDlg::ReportOptions() const
{
    AsphaltReportOptions o;
    // No lock is taken here, so the caller must hold m_lock, as WriteKmReport does.
    o.roadName = m_strRoadName;
    o.startKm = m_nStartKm;
    o.minWidth = m_nMinWidth;
    o.maxWidth = m_nMaxWidth;
    o.velocity = UseCalibration();
    o.type = m_nReportType;
    return o;
}

void CAutoAsfaltDlg::WriteKmReport(int table, int km)
{
    std::lock_guard lock(m_lock);
    // Any number other than 1 or 2, such as the 0 passed by the destructor and WriteReportTail,
    // selects the table now being filled.
    if (table != 1 && table != 2)
        table = m_nSelector == 2 ? 2 : 1;
    m_report.WriteKm(m_Tables[table - 1], km, ReportOptions());
}

void CAutoAsfaltDlg::ResetTracking()
{
    // Outside a recording there is no report to restart.
    if (!m_bRecording)
        return;
    {
        std::lock_guard lock(m_lock);
        m_nCurrentKm = 0;
        m_report.Restart();
    }
    // Called after the lock is released, so the host is not entered with m_lock held.
    if (m_host)
        m_host->SetNextReport(0);
    // From here on ShowCurrent writes finished kilometres, and closing or stopping writes the
    // rest.
    m_bReportPending = true;
}

bool CAutoAsfaltDlg::WriteReportTail()
{
    std::lock_guard lock(m_lock);
    if (m_bReportPending) {
        WriteKmReport(0, m_nCurrentKm);
        // Cleared so that the destructor does not write the same rows a second time.
        m_bReportPending = false;
    }
    m_report.Finish(true);
    return true;
}

void CAutoAsfaltDlg::OnRecord()
{
    // Read from the field itself, so a name still being typed counts even if editingFinished has
    // not come yet.
    const std::string road = Edit(1510)->text().toStdString();
    {
        std::lock_guard lock(m_lock);
        m_strRoadName = road;
    }
    m_bRecording = !m_bRecording;
    if (!m_bRecording) {
        // A report ended earlier, for instance by a stopped run, is not ended again.
        if (m_bReportPending)
            WriteReportTail();
    } else {
        const bool xls = m_nReportType == 1;
        const std::string folder = m_strSaveFolder.toStdString();
        FileAsk ask;
        ask.save = true;
        ask.folder = folder;
        // With road "Road" and start kilometre 12, the proposed name is "Road_12km.htm".
        ask.proposal = folder + "/" + road + "_" + std::to_string(m_nStartKm) + (xls ? "km.xls" : "km.htm");
        ask.defExt = xls ? "xls" : "htm";
        ask.filter = xls ? "Log files (*.xls)|*.xls|All files|*.*||" : "Log files (*.htm)|*.htm|All files|*.*||";
        const std::string path = AskFilePath(ask);
        // An empty path means no file was chosen; the recording flag is taken back and the button
        // released below.
        if (path.empty()) {
            m_bRecording = false;
        } else {
            {
                std::lock_guard lock(m_lock);
                // The path must be in place before ResetTracking restarts the report.
                m_report.SetPath(path);
            }
            m_strSaveFolder = QString::fromStdString(ChosenFolder(path));
            if (m_host)
                ResetTracking();
        }
    }
    // The click has already flipped the button; this sets it to the real state, which differs
    // after a cancelled file choice.
    m_record->setChecked(m_bRecording);
    EnableSettings();
}

void CAutoAsfaltDlg::EnableSettings()
{
    // Road name, start, widths, interval and type stay fixed during a recording, so one report is
    // not written with mixed settings. Limits and velocity remain editable.
    const bool on = !m_bRecording;
    for (int id : {1510, 1511, 1512, 1515, 1516, 1517})
        Edit(id)->setEnabled(on);
    for (QWidget* w : std::initializer_list<QWidget*>{m_forward, m_backward, m_html, m_xls})
        w->setEnabled(on);
}

void CAutoAsfaltDlg::OnCalibrate()
{
    if (!m_bCalibrating) {
        {
            // The arrays are emptied before the flag goes up, so new samples do not add to an
            // earlier calibration.
            std::lock_guard lock(m_calLock);
            m_CalSums.assign(kCalibrationSize, 0.0f);
            m_CalCounts.assign(kCalibrationSize, 0);
            m_dCalStep = 0;
        }
        m_bCalibrating = true;
    } else {
        // Lowered before saving, because SaveCalibration refuses to work while it is up.
        m_bCalibrating = false;
        {
            std::lock_guard lock(m_calLock);
            // Turns sums into means: three samples adding up to 6 become 2 with a count of 1. That
            // count then marks a filled slot, which SaveCalibration looks for; slots with no
            // sample keep 0.
            for (size_t i = 0; i < m_CalCounts.size(); ++i)
                if (m_CalCounts[i] > 1) {
                    m_CalSums[i] /= float(m_CalCounts[i]);
                    m_CalCounts[i] = 1;
                }
        }
        SaveCalibration();
    }
    m_calibrate->setChecked(m_bCalibrating);
}

void CAutoAsfaltDlg::SaveCalibration()
{
    std::vector<float> table;
    double step = 0;
    bool any = false;
    {
        // Copies are made under the lock and the file is written after it, so the worker does not
        // wait for the disk.
        std::lock_guard lock(m_calLock);
        table = m_CalSums;
        step = m_dCalStep;
        for (int c : m_CalCounts)
            any |= c == 1;
    }
    if (table.empty() || m_bCalibrating) {
        ShowMessage("No calibrating data ready!");
        return;
    }
    // No sample arrived during the calibration, so an existing file is left as it is.
    if (!any)
        return;
    const std::string path = AsphaltCalibrationPath();
    std::string error;
    if (!WriteAsphaltCalibration(path, table, step, &error))
        ShowMessage("Calibrating file " + path + " could not create: " + error);
}

void CAutoAsfaltDlg::OnUseCalibration(bool checked)
{
    // Stays false when the box is cleared or a calibration is running, and the box is then
    // unchecked below.
    bool use = false;
    std::string failure;
    if (checked && !m_bCalibrating) {
        // The worker reads the table under this lock: no box while it is held.
        std::lock_guard lock(m_calLock);
        // A table already in memory, measured or loaded earlier, is used without reading the file.
        if (m_CalSums.empty()) {
            m_CalCounts.assign(kCalibrationSize, 0);
            const std::string path = AsphaltCalibrationPath();
            std::string error;
            if (!ReadAsphaltCalibration(path, m_CalSums, m_dCalStep, &error)) {
                // No table stays behind: the next check reads the file again.
                m_CalSums.clear();
                m_CalCounts.clear();
                m_dCalStep = 0;
                failure = "Calibrating file " + path + " could not open: " + error;
            }
        }
        int positive = 0;
        for (float v : m_CalSums)
            positive += v > 0;
        // At least two positive values are needed; a table of zeros, or with a single positive
        // slot, is refused.
        use = positive > 1;
    }
    if (!failure.empty())
        ShowMessage(failure);
    m_bUseCalibration = use;
    m_useCalibration->setChecked(use);
    // The last reflection value would otherwise stay on display after its use has ended.
    if (!use)
        m_reflection->clear();
}

} // namespace dlv
