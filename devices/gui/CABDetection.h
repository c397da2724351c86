#pragma once
// CABDetection: the modeless window "Обнаружение антенн" that the
// acquisition window shows while the antenna units are identified, one row
// per block. A marquee runs in the current row from a thread of its own; the
// thread only posts frames to the window and is joined before it goes.
#include <QDialog>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class QLabel;
class QLineEdit;
class QPushButton;

namespace dlv {

// What the detection window needs of its owner (the acquisition window).
class IDetectionOwner {
public:
    virtual ~IDetectionOwner() = default;
    virtual void EnableDetectionControl(bool on) = 0;
    // "Использовать": the detected block count, also the count shown.
    virtual void UseDetectedBlocks(int count) = 0;
    // "Прекратить": the identification stops.
    virtual void CancelDetection() = 0;
};

class CABDetection : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRows = 6;
    CABDetection(QWidget *ownerWindow, IDetectionOwner *owner);
    ~CABDetection() override;
    // Keeps *self pointing at this window while it lives (cleared when it goes).
    void Create(CABDetection **self);

    // The marquee moves on to the next row; row 0 and 1 write row 1. False
    // for a row above 6 ("Error iNumBlocks" in row 1).
    bool SetChannelText(const QString &text, int row);
    void SetBlockCount(int currentRow, int rows);

    QLineEdit *Row(int row) const; // 1..6
    QLabel *Label(int row) const;
    int CurrentRow() const { return m_nCurRow.load(); }
    int RowsShown() const { return m_nRowsShown; }
    bool Shown() const { return m_bVisible; }
    // The marquee's frame k (0..11).
    static QString Frame(int k);

private:
    void OnUse();
    void OnStop();
    void Animate();
    void ShowFrame(int frame);
    int RowOf(int row) const { return row <= 1 ? 1 : row; }
    static std::string StrChannel(int row);

    IDetectionOwner *m_pOwner;
    CABDetection **m_ppSelf = nullptr;
    QLineEdit *m_pEdits[kRows + 1] = {};
    QLabel *m_pLabels[kRows + 1] = {};
    QPushButton *m_pUse = nullptr, *m_pStop = nullptr;
    int m_nRowsShown = kRows;
    std::atomic<int> m_nCurRow{1};
    bool m_bVisible = false;

    std::thread m_marquee;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bStop = false;
};

} // namespace dlv
