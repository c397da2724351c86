// The gain windows of the acquisition window: the gain dialog (command
// 32798, Ctrl+K) owned by the window, the gain-profile window of Ampcurve
// ("KrazType" 1), button 1486 that opens the one in use, and "MArray.ini",
// where the window keeps the live profile's gain curve.
//
// The gain-profile window calls back on the GUI thread. The callback takes
// the gain lock (and the engine's data lock, as the worker draws through
// the curve) only while it rewrites the curve; no lock is held while a
// window of the library opens or closes.
#include "Ampcurve.h"
#include "CDX9TraceDisplay.h"
#include "CScanDlg.h"
#include "FileUtil.h"
#include "GainArrayFile.h"
#include "GainShare.h"
#include "MessageSink.h"
#include "Paths.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <QBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace dlv {

using namespace scanpar;

namespace {

// Guards the published profile and the window the callback reaches.
std::mutex g_gainLock;
CF4Profile *g_publishedProfile = nullptr;
CScanDlg *g_gainWindow = nullptr;

std::u16string U16(const std::string &s) { return QString::fromStdString(s).toStdU16String(); }

} // namespace

void CScanDlg::BuildGainControls(QBoxLayout *buttons) {
    m_pGainButton = new QPushButton(QString::fromStdString(LoadString(66007)), this);
    m_pGainButton->setObjectName("1486");
    buttons->addWidget(m_pGainButton);
    connect(m_pGainButton, &QPushButton::clicked, this, &CScanDlg::OnGainButton);
    std::lock_guard<std::mutex> lk(g_gainLock);
    g_gainWindow = this;
}

void CScanDlg::CloseGainWindows() {
    if (m_pGainDlg)
        delete m_pGainDlg.data();
    bool published;
    {
        std::lock_guard<std::mutex> lk(g_gainLock);
        published = g_publishedProfile == &m_pEngine->m_Profile;
        if (published)
            g_publishedProfile = nullptr;
        if (g_gainWindow == this)
            g_gainWindow = nullptr;
    }
    if (!published)
        return;
    const std::string path = SharedGainProfilePath();
    if (getWindowState()) {
        if (path.size() > 1)
            acSaveProfile(U16(path).c_str());
        acCloseWindow();
    }
    // The profile in use is the one a new profile window starts from.
    std::error_code ec;
    if (path.size() > 1)
        std::filesystem::copy_file(path, JoinPath(UserDataDir(), "Default.ac"),
                                   std::filesystem::copy_options::overwrite_existing, ec);
}

void CScanDlg::SetGainSource(int source) {
    CAcqEngine &e = *m_pEngine;
    {
        // The gain-profile window's callback updates the published profile only.
        std::lock_guard<std::mutex> lk(g_gainLock);
        g_publishedProfile = source == 1 ? &e.m_Profile : nullptr;
        e.m_nKrazType = source == 1 ? 1 : 0;
    }
    WriteProfileInt("Scanner Init", "KrazType", e.m_nKrazType);
    e.LoadAntennaGainCurve();
}

void CScanDlg::OnGainButton() {
    if (m_pEngine->m_nKrazType == 1)
        ToggleGainCurveWindow();
    else
        OnGainDialog();
}

void CScanDlg::ToggleGainCurveWindow() {
    CAcqEngine &e = *m_pEngine;
    if (getWindowState()) {
        int out[4] = {};
        if (acGetWindowParameters(out) == 0) {
            WriteProfileInt("Scanner Init", "WinX", out[0]);
            WriteProfileInt("Scanner Init", "WinY", out[1]);
            WriteProfileInt("Scanner Init", "WinW", out[2]);
            WriteProfileInt("Scanner Init", "WinH", out[3]);
        }
        const std::string path = SharedGainProfilePath();
        if (path.size() > 1)
            acSaveProfile(U16(path).c_str());
        acCloseWindow();
        return;
    }
    const int x = GetProfileIntScan("WinX", 0), y = GetProfileIntScan("WinY", 0);
    const int w = GetProfileIntScan("WinW", 500), h = GetProfileIntScan("WinH", 500);
    const int lang = GetProfileInt("SectView", "CurLang", 1049);
    acSetLanguage(lang == 936 ? 2 : lang == 1033 ? 1 : 0);
    int range;
    double epsilon;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        range = e.m_Profile.m_header.nTimeRange;
        epsilon = e.m_Profile.m_header.fEpsilon;
    }
    if (acShowWindow(x, y, w, h, range, epsilon, nullptr, true) != 0)
        return;
    {
        std::lock_guard<std::mutex> lk(g_gainLock);
        g_publishedProfile = &e.m_Profile;
        e.m_nKrazType = 1;
    }
    acSetProfileChangedCallback(&CScanDlg::OnGainCurveChanged);
    const std::string path = e.LoadAntennaGainCurve();
    // The file is opened once to see that the profile can be kept there.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        ShowMessage(StrFormat("%s could not be opened: %s", path.c_str(), ErrnoText(errno).c_str()), {},
                    MsgIcon::Warning, MsgButtons::Ok);
    else
        ::close(fd);
    acLoadProfile(U16(path).c_str());
    const std::vector<float> trace = ShownTrace();
    acSetTrace(trace.data(), int(trace.size()));
}

void CScanDlg::OnGainCurveChanged() {
    CScanDlg *w;
    double g;
    {
        std::lock_guard<std::mutex> lk(g_gainLock);
        if (!g_publishedProfile || !g_gainWindow)
            return;
        w = g_gainWindow;
        CAcqEngine &e = *w->m_pEngine;
        std::lock_guard<std::mutex> data(e.m_csData);
        g = TakeGainProfileCurve(*g_publishedProfile);
        e.m_ScanPar[kKraz] = int(g);
        e.GainToSlotsLocked();
    }
    w->ShowGain(int(g));
    w->ExchangeMArray(true);
    const std::string path = SharedGainProfilePath();
    if (path.size() > 1)
        acSaveProfile(U16(path).c_str());
}

void CScanDlg::ShowGain(int gain) {
    const QSignalBlocker b1(m_pGain), b2(m_pGainSlider);
    m_pGain->setValue(gain);
    m_pGainSlider->setValue(gain);
}

void CScanDlg::OnGainDialog() {
    if (m_pGainDlg) {
        m_pGainDlg->reject();
        return;
    }
    CAcqEngine &e = *m_pEngine;
    ExchangeMArray(false);
    auto *dlg = new CKrazDlg(this, this);
    dlg->setWindowFlag(Qt::Tool);
    dlg->m_nOwnerKind = 4;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        const int n = e.m_ScanPar[kNSample];
        FillGainDialog(*dlg, e.m_Profile, CKrazDlg::kMaxSamples);
        dlg->m_nSamples = std::min(n, CKrazDlg::kMaxSamples);
        dlg->m_pDepth.resize(size_t(dlg->m_nSamples));
        dlg->m_nMaxHorWindow = e.m_ScanPar[kNRel];
        // The dialog edits a shape that its factor scales: the gains go back to shape values.
        const double f = dlg->m_nGainFactor;
        if (f != 0)
            for (double &v : dlg->m_GainCurve)
                v = std::fabs((v - 1) * CKrazDlg::kMaxGain / f + 1);
    }
    dlg->m_nPreviewWidth = width();
    dlg->m_nPreviewHeight = height();
    dlg->m_dKZat = GetProfileInt("SectView", "KZat", 1);
    dlg->m_pPreviewTrace = ShownTrace();
    m_pGainDlg = dlg;
    // No frame is drawn while the gain is edited; the closing dialog lets the display go on.
    m_pDisplay->m_bRenderEnabled = false;
    dlg->Create(QRect(m_pDisplay->mapToGlobal(QPoint(0, 0)), m_pDisplay->size()));
    dlg->show();
}

void CScanDlg::ApplyKZat(CKrazDlg &dlg) {
    if (m_pGainDlg.data() == &dlg)
        ApplyGainSettings();
}

void CScanDlg::GainDialogClosed(CKrazDlg &dlg) {
    if (m_pGainDlg.data() != &dlg)
        return;
    m_pGainDlg = nullptr;
    if (m_pDisplay)
        m_pDisplay->m_bRenderEnabled = true;
}

void CScanDlg::ApplyGainSettings() {
    if (!m_pGainDlg)
        return;
    const CKrazDlg &d = *m_pGainDlg;
    CAcqEngine &e = *m_pEngine;
    WriteProfileInt("SectView", "KZat", int(d.m_dKZat));
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        ApplyGainDialog(e.m_Profile, d);
        e.GainToSlotsLocked();
        e.m_ScanPar[kKraz] = d.m_nGainFactor;
        e.m_nAmpWindow = std::max(1, d.m_nVertWindow);
        m_fRefMax = 0;
    }
    ShowGain(d.m_nGainFactor);
    ExchangeMArray(true);
}

bool CScanDlg::ExchangeMArray(bool write) {
    CAcqEngine &e = *m_pEngine;
    const std::string path = write ? GainArraySavePath() : GainArrayPath();
    std::vector<float> curve;
    int kraz;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        const int n = std::clamp(e.m_ScanPar[kNSample], 0, kMaxSamples);
        curve.assign(e.m_Profile.m_gain, e.m_Profile.m_gain + n);
        kraz = e.m_ScanPar[kKraz];
    }
    if (write)
        return WriteGainArray(path, curve.data(), int(curve.size()));
    if (!ReadGainArray(path, curve.data(), int(curve.size()), kraz))
        return false;
    std::lock_guard<std::mutex> lk(e.m_csData);
    // The samples count may have changed meanwhile: only what still fits.
    const int n = std::min(int(curve.size()), std::clamp(e.m_ScanPar[kNSample], 0, kMaxSamples));
    std::copy(curve.begin(), curve.begin() + n, e.m_Profile.m_gain);
    e.GainToSlotsLocked();
    return true;
}

} // namespace dlv
