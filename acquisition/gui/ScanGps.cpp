// The acquisition window and the GPS window: command 285 takes the
// process's GPS window over (making it when there is none), the radar's
// fixes are forwarded to it, and the engine's GPS calls reach it. Those
// calls come from the worker: they post to this window's thread, and the
// position for marks is a copy kept under m_csGps.
#include "CGPSDlg.h"
#include "CScanDlg.h"
#include "Settings.h"

#include <filesystem>
#include <system_error>

#include <QCheckBox>
#include <QSignalBlocker>

namespace dlv {

namespace {
constexpr const char *kGpsSection = "GPSConnection";
} // namespace

void CScanDlg::ShowGpsPanel(bool usb, bool unit, bool show) {
    m_pGps->m_bSerial = usb;
    m_pGps->m_bFromRadar = unit;
    m_pGps->m_bShow = show;
    m_pGps->ShowPortControls();
    show ? m_pGps->showNormal() : m_pGps->showMinimized();
    activateWindow();
}

void CScanDlg::OnGPSPanel() {
    const bool usb = GetProfileInt(kGpsSection, "EnableGPSUSB", 0) != 0;
    const bool unit = GetProfileInt(kGpsSection, "EnableGPSMU", 0) != 0;
    bool show = GetProfileInt(kGpsSection, "GPS_Show", 0) != 0;
    if (m_pGps) {
        if (!usb && !unit) {
            DetachGps(true);
            return;
        }
        show = !show;
        WriteProfileInt(kGpsSection, "GPS_Show", show);
        ShowGpsPanel(usb, unit, show);
        return;
    }
    CGPSDlg *g = CGPSDlg::Instance();
    const bool existed = g != nullptr;
    if (!g)
        g = new CGPSDlg(parentWidget());
    g->m_bShow = show;
    g->m_bTakeOverPort = false;
    g->m_bSerial = usb;
    g->m_bFromRadar = unit;
    g->m_pScanDlg = this;
    {
        const QSignalBlocker b(g->m_pSave);
        g->m_pSave->setChecked(true);
    }
    g->m_pSave->setEnabled(false);
    g->m_logName = "$GPS$.log";
    g->m_logPath = m_pEngine->m_strFolder + "/" + g->m_logName;
    g->m_onPosition = [this](double lat, char ns, double lon, char ew) {
        std::lock_guard<std::mutex> lk(m_csGps);
        m_gpsLat = lat;
        m_gpsLon = lon;
        m_gpsNs = ns;
        m_gpsEw = ew;
        m_bGpsPosition = true;
    };
    if (!existed && !g->Create()) {
        delete g;
        return;
    }
    if (existed) {
        g->ShowPortControls();
        show ? g->showNormal() : g->showMinimized();
    }
    m_pGps = g;
    m_bGpsOpen = true;
    connect(g, &QObject::destroyed, this, [this] { m_bGpsOpen = false; });
    activateWindow();
}

void CScanDlg::DetachGps(bool close) {
    if (!m_pGps)
        return;
    CGPSDlg *g = m_pGps;
    m_pGps = nullptr;
    m_bGpsOpen = false;
    g->m_pScanDlg = nullptr;
    g->m_onPosition = nullptr;
    g->m_pSave->setEnabled(true);
    if (close)
        g->reject();
}

bool CScanDlg::GpsOpen() { return m_bGpsOpen; }

void CScanDlg::GpsOpenLog(const std::string &path) {
    QMetaObject::invokeMethod(this, [this, path] {
        if (!m_pGps)
            return;
        m_pGps->m_logName = "$GPS$.gps";
        m_pGps->m_logPath = path;
        // The recording's folder is made when its file is written; the log comes first.
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        m_pGps->OpenLog();
        m_pGps->m_bRecording = true;
    }, Qt::QueuedConnection);
}

void CScanDlg::GpsStopLog() {
    QMetaObject::invokeMethod(this, [this] {
        if (m_pGps)
            m_pGps->m_bRecording = false;
    }, Qt::QueuedConnection);
}

void CScanDlg::GpsMoveLog(const std::string &name) {
    // A saved profile's name comes with its extension: the log goes beside
    // it under the profile's name, where the map window looks for it.
    std::string target = name;
    const std::string &ext = m_pEngine->m_strExt;
    if (!ext.empty() && target.size() > ext.size() && target.compare(target.size() - ext.size(), ext.size(), ext) == 0)
        target.resize(target.size() - ext.size());
    QMetaObject::invokeMethod(this, [this, target] {
        if (m_pGps)
            m_pGps->MoveLogTo(target);
    }, Qt::QueuedConnection);
}

bool CScanDlg::GpsPosition(double &lat, char &ns, double &lon, char &ew) {
    std::lock_guard<std::mutex> lk(m_csGps);
    if (!m_bGpsPosition)
        return false;
    lat = m_gpsLat;
    lon = m_gpsLon;
    ns = m_gpsNs;
    ew = m_gpsEw;
    return true;
}

} // namespace dlv
