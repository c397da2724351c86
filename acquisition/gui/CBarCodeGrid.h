#pragma once
// The bar-code grid survey of the acquisition window: button 1422 "#"
// switches it; the lanes of two directions are marked with bar codes, one
// scanned at the start and one at the end of each lane. Each start begins
// the lane's recording file, each end finishes it, and the map of the 21
// lanes of the current direction stands over the trace image meanwhile.
// Everything here runs on the window's thread; the worker reads only
// Active().
#include <QWidget>

#include <array>
#include <atomic>
#include <string>

class QPushButton;

namespace dlv {

class CScanDlg;

class CBarCodeGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLanes = 21;
    // Lane states.
    enum { kNotRecorded = 0, kRecording = 1, kDrawn = 2, kFinished = 3 };

    // The map is a child of the trace image; the button goes in the window's row.
    CBarCodeGrid(CScanDlg &owner, QWidget *image);
    QPushButton *Button() const { return m_pButton; }

    // The window opened: the settings, and the reader when "EnableBarCode".
    void OpenReader();
    // The window goes: the mode ends, the settings are kept, the reader closes.
    void Close();
    // Around a modal dialog of the window the reader is closed and opened again.
    void PauseReader(bool paused);
    // The button's tooltip: its job, or why it is greyed.
    void ShowWhyOff(bool wanted);

    // Button 1422.
    void OnBarCodeMode();
    void SwitchOff();
    // One scanned text: "direction lane end".
    void OnBarCodeValue(const QString &text);

    bool ModeOn() const { return m_bBarCodeMode; }
    // The grid survey runs: no trace column reaches the display.
    bool Active() const { return m_bGridActive.load(); }
    int Direction() const { return m_nGridDirection; }
    int ActiveLane() const { return m_nActiveLane; }
    int LanesDone() const { return m_nLanesDone; }
    // Lane states of a direction (1 columns, 2 rows); entry k is lane k + 1.
    const std::array<int, kLanes> &Lanes(int direction) const { return direction == 2 ? m_LanesRows : m_LanesColumns; }
    int Vg1() const { return m_nVg1; }
    int Vg2() const { return m_nVg2; }
    // The scan parameters' buttons 1444 and 1445: kept in "BarCodeVG1/2" at once.
    void SetDirections(int vg1, int vg2);
    // Bar-code texts taken so far, whatever they did.
    int CodesRead() const { return m_nCodesRead; }

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void paintEvent(QPaintEvent *) override;

private:
    std::array<int, kLanes> *Table(int direction);
    void EndLane(int lane, bool keep);
    void NextDirection();
    void ShowMap(bool on);

    CScanDlg &m_owner;
    QWidget *m_pImage;
    QPushButton *m_pButton = nullptr;
    bool m_bBarCodeMode = false;
    std::atomic<bool> m_bGridActive{false};
    int m_nGridDirection = 0;
    int m_nActiveLane = -1;
    int m_nLanesDone = 0;
    std::array<int, kLanes> m_LanesRows{}, m_LanesColumns{};
    int m_nVg1 = 1, m_nVg2 = 2;
    bool m_bReaderPaused = false;
    int m_nCodesRead = 0;
};

// The three numbers of a bar-code text, missing ones 0; false when none
// could be read. Numbers past the int range are held to it.
bool ParseBarCode(const std::string &text, int values[3]);

} // namespace dlv
