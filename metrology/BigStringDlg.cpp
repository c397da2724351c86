/*
 * Runs the readout window around a measuring worker. Create loads the distance function, gathers
 * settings from the profile and the calibration file, wires the worker's callbacks and starts it.
 * Both callbacks hand their result to the window's thread as a queued call, so the worker touches
 * no widget. The two commands take the readout's parameters, change them and put them back. Gone
 * ends things in a fixed order, on a close as well as in the destructor: feeding first, then the
 * worker, then the settings are saved.
 */
#include "BigStringDlg.h"

#include "MetrologyMath.h"
#include "MetrologyParameters.h"
#include "ProgramLibrary.h"
#include "SeException.h"
#include "Settings.h"
#include "StaticCounter.h"
#include "QtStringTable.h"

#include <QAction>
#include <QCloseEvent>

#include <algorithm>

namespace dlv {

namespace {

using metrology::Rgb;
constexpr const char* kMetrology = "Metrology";
constexpr const char* kScannerBigStringDlg = "Scanner Init";
constexpr unsigned kParameters = 1268, kCorrection = 1269, kNoScale = 65802;
const char* const kPolKeys[5] = {"Pol0", "Pol1", "Pol2", "Pol3", "Pol4"};

} // namespace

CBigStringDlg::CBigStringDlg(QWidget* owner, float timeRangeNs, float antennaBase, const std::string& antennaName)
    : QDialog(owner), m_fTimeRange(timeRangeNs), m_fBase(antennaBase), m_strAntenna(antennaName) {
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    // These profile values are only a starting point: the creator may overwrite m_params before
    // Create, and the calibration file may replace them after that.
    m_params.firstAmp = GetProfileInt(kMetrology, "FirstAmp", 3000);
    m_params.lastAmp = GetProfileInt(kMetrology, "LastAmp", 500);
    m_params.uklon = GetProfileInt(kMetrology, "Uklon", 10);
    m_params.rost = GetProfileInt(kMetrology, "Rost", 15);
    m_pCounter = new CStaticCounter(this);
    m_pCounter->setObjectName("1004");
    // Each action carries its command number as data, which is how Command finds it again.
    const auto add = [this](unsigned id, unsigned text, void (CBigStringDlg::*f)()) {
        auto* a = new QAction(LoadQString(text), this);
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, f] { GuardCommand([&] { (this->*f)(); }); });
        addAction(a);
    };
    add(kParameters, 73080, &CBigStringDlg::OnParameters);
    add(kCorrection, 73081, &CBigStringDlg::OnCorrection);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

CBigStringDlg::~CBigStringDlg() {
    // Gone has to come before the library is freed, because the worker calls the distance function
    // inside it. After an earlier close it finds the hook empty and the settings saved, and does
    // neither again.
    Gone();
    if (m_pLibrary)
        FreeProgramLibrary(m_pLibrary);
}

QAction* CBigStringDlg::Command(unsigned id) const {
    for (QAction* a : actions())
        if (a->data().toUInt() == id)
            return a;
    return nullptr;
}

void CBigStringDlg::ReadCalibration() {
    metrology::CalValues v;
    // The current values go in first, so what the file doesn't mention survives. The exceptions
    // are rost, which the reader sets to 0, and the table, which it empties. Without a readable
    // file m_params stays as it was.
    v.firstAmp = m_params.firstAmp, v.lastAmp = m_params.lastAmp, v.uklon = m_params.uklon, v.rost = m_params.rost;
    std::copy(std::begin(m_params.pol), std::end(m_params.pol), v.pol);
    if (!metrology::ReadCalFile(metrology::CalFilePath(m_strAntenna), v, 12))
        return;
    m_params.firstAmp = v.firstAmp, m_params.lastAmp = v.lastAmp, m_params.uklon = v.uklon, m_params.rost = v.rost;
    m_params.table = v.table;
    std::copy(std::begin(v.pol), std::end(v.pol), m_params.pol);
}

bool CBigStringDlg::Create() {
    // Turns true only as the last step, so an early return reports failure and the creator deletes
    // the window.
    bool ok = false;
    GuardCommand([&] {
        m_pLibrary = LoadProgramLibrary("Gaugekit");
        auto dist = m_pLibrary ? reinterpret_cast<metrology::DistanceFn>(LibrarySymbol(m_pLibrary, "MU_GetDist")) : nullptr;
        if (!dist)
            return;
        // A width or height of 0 means that no size was saved, and the saved position is then
        // ignored too.
        const int w = GetProfileInt(kScannerBigStringDlg, "WidthBigString", 0), h = GetProfileInt(kScannerBigStringDlg, "HeightBigString", 0);
        if (w != 0 && h != 0)
            setGeometry(GetProfileInt(kScannerBigStringDlg, "LeftBigString", 0), GetProfileInt(kScannerBigStringDlg, "TopBigString", 0), w, h);
        else
            resize(600, 150); // six cells of digits
        setWindowTitle(LoadQString(73082));
        if (m_bReadCalFile)
            ReadCalibration();
        // Equal first two coefficients count as none given. This test follows the calibration
        // file, so the profile's coefficients step in only when the file and the creator brought
        // none.
        if (m_params.method == 2 && m_params.pol[0] == m_params.pol[1])
            for (int i = 0; i < 5; ++i)
                m_params.pol[i] = float(metrology::DecimalValue(GetProfileString(kMetrology, kPolKeys[i], "")));
        m_pReadout = std::make_unique<metrology::CDistanceReadout>(dist, m_fTimeRange, m_fBase);
        m_pReadout->SetParams(m_params);
        // The worker calls this, so the model is captured by value: the worker may go on changing
        // its own while the event waits.
        m_pReadout->m_post = [this](const metrology::CounterModel& m) {
            // Dropped once the window is gone.
            QMetaObject::invokeMethod(this, [this, m] { m_pCounter->Apply(m); }, Qt::QueuedConnection);
        };
        m_pReadout->m_onUncorrected = [this](bool uncorrected) {
            QMetaObject::invokeMethod(
                this,
                [this, uncorrected] {
                    const QString title = LoadQString(73082);
                    setWindowTitle(uncorrected ? title + " — " + QString::fromStdString(LoadString(kNoScale)) : title);
                },
                Qt::QueuedConnection);
        };
        // The starting look is set in the readout's own model, because later snapshots replace the
        // window's copy whole. The range of 0 to 300 also limits the value shown.
        m_pReadout->ChangeCounter([](metrology::CounterModel& c) {
            c.SetFormat("%d");
            c.minChars = 3;
            c.barHeight = 6;
            c.SetDimColor(Rgb(40, 10, 10));
            c.SetColors(Rgb(255, 200, 0), Rgb(0, 0, 0), Rgb(100, 0, 0));
            c.SetValue(0, true, 0, 300);
        });
        m_pCounter->Apply(m_pReadout->Counter());
        m_pReadout->Start();
        show();
        ok = true;
    });
    return ok;
}

void CBigStringDlg::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // Keeps one pixel free at the right and bottom, so 600 by 150 gives 599 by 149, and never asks
    // for less than 1 by 1.
    if (!isMinimized())
        m_pCounter->setGeometry(0, 0, std::max(width() - 1, 1), std::max(height() - 1, 1));
}

void CBigStringDlg::ColourForCorrection(bool on) {
    // Changed in the readout's model, so that the next snapshot doesn't bring the old colours
    // back, then applied at once without waiting for a trace.
    m_pReadout->ChangeCounter([on](metrology::CounterModel& c) {
        c.SetDimColor(on ? Rgb(40, 10, 10) : Rgb(40, 0, 10));
        c.SetColors(on ? Rgb(255, 200, 0) : Rgb(255, 0, 0), Rgb(0, 0, 0), Rgb(100, 0, 0));
    });
    m_pCounter->Apply(m_pReadout->Counter());
}

void CBigStringDlg::OnParameters() {
    if (!m_pReadout)
        return;
    m_params = m_pReadout->Params();
    MetrologyParams p;
    p.firstAmp = m_params.firstAmp, p.lastAmp = m_params.lastAmp, p.uklon = m_params.uklon, p.rost = m_params.rost;
    p.correction = m_params.applyCalibration;
    p.calibrationType = m_params.calibrationType;
    std::copy(std::begin(m_params.pol), std::end(m_params.pol), p.p);
    p.mode = m_params.method;
    if (!RunMetrologyParametersDialog(this, p, m_bReadCalFile))
        return;
    m_pReadout->ResetAverage();
    m_params.firstAmp = p.firstAmp, m_params.lastAmp = p.lastAmp, m_params.uklon = p.uklon, m_params.rost = p.rost;
    std::copy(std::begin(p.p), std::end(p.p), m_params.pol);
    // Any other mode from the dialog leaves the method as it was.
    if (p.mode == 1 || p.mode == 2)
        m_params.method = p.mode;
    m_params.applyCalibration = p.correction;
    m_params.calibrationType = p.calibrationType;
    m_pReadout->SetParams(m_params);
    ColourForCorrection(m_params.applyCalibration);
}

void CBigStringDlg::OnCorrection() {
    if (!m_pReadout)
        return;
    m_params = m_pReadout->Params();
    m_params.applyCalibration = !m_params.applyCalibration;
    m_pReadout->SetParams(m_params);
    ColourForCorrection(m_params.applyCalibration);
    // With method 2 the counter ends in the uncorrected colours whichever way the switch went, and
    // the average starts afresh.
    if (m_params.method == 2) {
        m_pReadout->ResetAverage();
        ColourForCorrection(false);
    }
}

void CBigStringDlg::Gone() {
    // The hook is moved out before it runs, so it is called once even though both closeEvent and
    // the destructor come here. A moved-from std::function has no defined content, hence the
    // explicit null.
    if (auto f = std::move(m_onGone)) {
        m_onGone = nullptr;
        f();
    }
    // The worker ends before anything it uses goes.
    if (m_pReadout)
        m_pReadout->Stop();
    // Without a readout Create never got far enough to have settings worth saving.
    if (m_bSaved || !m_pReadout)
        return;
    m_bSaved = true;
    // A minimized or maximized window keeps the last normal geometry in the profile.
    if (!isMinimized() && !isMaximized()) {
        const QRect r = geometry();
        WriteProfileInt(kScannerBigStringDlg, "HeightBigString", r.height());
        WriteProfileInt(kScannerBigStringDlg, "WidthBigString", r.width());
        WriteProfileInt(kScannerBigStringDlg, "LeftBigString", r.x());
        WriteProfileInt(kScannerBigStringDlg, "TopBigString", r.y());
    }
    const metrology::ReadoutParams p = m_pReadout->Params();
    WriteProfileInt(kMetrology, "FirstAmp", p.firstAmp);
    WriteProfileInt(kMetrology, "LastAmp", p.lastAmp);
    WriteProfileInt(kMetrology, "Uklon", p.uklon);
    WriteProfileInt(kMetrology, "Rost", p.rost);
    // Create reads these keys back for method 2 only, so the other method leaves them alone.
    if (p.method == 2)
        for (int i = 0; i < 5; ++i)
            WriteProfileString(kMetrology, kPolKeys[i], metrology::FixedText(p.pol[i], 6));
}

void CBigStringDlg::closeEvent(QCloseEvent* e) {
    Gone();
    // QDialog would run reject(), which closes: the window just goes.
    QWidget::closeEvent(e);
}

// Going through close() brings Escape to closeEvent, and so to Gone.
void CBigStringDlg::reject() { close(); }

} // namespace dlv
