#pragma once
// CGPSDlg: the GPS receiver window. It shows the current position, writes
// the GPS logs and draws a small track plot. Positions come from an NMEA
// receiver on a serial port (its reader thread hands each line to this
// window's thread) or, while an acquisition window has taken it over, as
// the radar's fixes that window forwards. Everything past the reader's
// line assembly runs on the window's thread, which alone writes the logs.
//
// There is at most one such window in the process (Instance()); it clears
// that pointer when it is destroyed.
#include "CCOMPortOptionsDlg.h"
#include "GpsLogFile.h"
#include "GpsNmea.h"
#include "NmeaReceiver.h"

#include <QDialog>
#include <QPointer>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace dlv {

class CGpsPlot;

class CGPSDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGPSDlg(QWidget *parent = nullptr);
    ~CGPSDlg() override;

    // The open GPS window of the process, null when none.
    static CGPSDlg *Instance();
    // Reads the settings, fills the lists, opens the port (serial mode) and
    // shows the window modeless, restored or minimised by m_bShow.
    bool Create();

    bool OpenLog();
    // Closes the logs and moves the log to target + "." + its extension
    // (and the second log beside it). False when a move failed (shown).
    bool MoveLogTo(const std::string &target);
    void CloseLog();
    void ShowPortControls();
    // A radar fix forwarded by the attached acquisition window.
    void OnGPSFix(const GPSFix &fix);
    // The current position (degrees, hemisphere letters).
    bool Position(double &lat, char &ns, double &lon, char &ew) const;

    // Set by the acquisition window that takes the window over.
    bool m_bShow = true, m_bTakeOverPort = false, m_bSerial = true, m_bFromRadar = false;
    QPointer<QObject> m_pScanDlg;
    // Told each new position (degrees, hemisphere letters), on this window's thread.
    std::function<void(double lat, char ns, double lon, char ew)> m_onPosition;
    bool m_bRecording = false;
    std::string m_logName = "GPS.log";
    std::string m_logPath;

    // Controls, named by their ids for tests.
    QComboBox *m_pPorts = nullptr;  // 1323
    QLineEdit *m_pSats = nullptr;   // 1324
    QLineEdit *m_pLat = nullptr;    // 1325
    QLineEdit *m_pLon = nullptr;    // 1326
    QLineEdit *m_pTime = nullptr;   // 1327
    QCheckBox *m_pSave = nullptr;   // 1328
    QLineEdit *m_pAlt = nullptr;    // 1329
    QCheckBox *m_pMetres = nullptr; // 1330
    QComboBox *m_pSpeeds = nullptr; // 1331
    QPushButton *m_pRaw = nullptr;  // 1332 "Log"
    QComboBox *m_pScales = nullptr; // 1344
    QPushButton *m_pCentre = nullptr;  // 1269
    QPushButton *m_pToMetres = nullptr; // 1268
    QCheckBox *m_pSecond = nullptr; // 1380 "F2"
    QPushButton *m_pOptions = nullptr; // 1541
    QLabel *m_pStatus = nullptr;
    CGpsPlot *Plot() const { return m_pPlot; }
    bool PortOpen() const { return m_receiver.IsOpen(); }
    bool Logging() const { return m_pos.m_bLogging; }
    const std::string &LogExtension() const { return m_pos.LogExtension(); }
    // Track points, two values (latitude, longitude minutes) each.
    const std::vector<double> &Track() const { return m_track; }

    // Cancel: the placement is kept and the window goes; the close box
    // keeps it and only minimises it.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    friend class CGpsPlot;
    void BuildControls();
    void ReadSettings();
    void WriteSettings();
    void SavePlacement();
    bool OpenPort(bool quiet);
    void ClosePort();
    void OnLine(const std::string &line, FileTime rxTime);
    void Show(const GpsReadout &r);
    void WriteLogs(const GpsReadout &r);
    void SetClock(const GpsReadout &r);
    void AddTrackPoint();
    void CentreTrack();
    void OnSaveToggled(bool on);
    bool OpenSecondLog();
    void OnRawLog();
    void OnToMetres();
    void OnOptions();
    void OnScale();

    CNmeaReceiver m_receiver;
    CGpsPosition m_pos;
    CGpsLogFile m_log, m_second;
    std::FILE *m_raw = nullptr;

    std::string m_portName = "COM2:";
    ComPortOptions m_opt;
    double m_posLat = 0, m_posLon = 0; // signed minutes
    bool m_bHasPos = false;
    double m_scale = 10;
    std::vector<double> m_track;
    std::vector<int> m_trackPen;
    bool m_bTrackOn = false;
    CGpsPlot *m_pPlot = nullptr;
    bool m_bDone = false;
    bool m_bReopenPending = false;
};

// The track plot: the frame with its axes and ticks, the track (blue, red
// while recording) and the current position. One projection for the whole
// picture: metres from the track's first point, the scale across the width
// (and across the height), north up.
class CGpsPlot : public QWidget {
public:
    explicit CGpsPlot(CGPSDlg *owner);
    // Pixel of a position (minutes) in a plot of this size.
    QPointF Place(double lat, double lon) const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    CGPSDlg *m_owner;
};

} // namespace dlv
