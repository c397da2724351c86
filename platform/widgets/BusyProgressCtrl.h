#pragma once
// CQBBusyProgressCtrl: a row of blocks that shows either a busy indicator
// (one highlighted block, or a bar growing block by block, that moves by
// itself) or a progress bar following a position. The animation runs from a
// timer on the GUI thread: each tick is one Step.
#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>

namespace dlv {

class CQBBusyProgressCtrl : public QWidget {
    Q_OBJECT
public:
    enum Mode { kBusy = 1, kProgress = 2 };
    enum BusyType { kBackAndForth = 1, kForwardWrap = 2, kBackwardWrap = 4 };
    enum BusyFill { kOneBlock = 1, kGrowingBar = 2 };

    explicit CQBBusyProgressCtrl(int blocks = 10, int pos = 0, QWidget *parent = nullptr);

    // Starts the animation (busy mode only); a running one restarts.
    void Start();
    // Stops the animation; harmless when none runs.
    void StopThread();
    bool IsRunning() const { return m_timer.isActive(); }
    // Stops the animation; mode 1 or 2 is taken (progress mode moves forward).
    void SetMode(int mode);
    void SetBusyType(int type);
    void SetBusyFill(int fill);
    void SetBlockGap(int gap);
    // Steps per block of the growing bar; in busy mode the control restarts.
    void SetRunLength(int steps);
    void SetBlocks(int blocks);
    void SetPos(int pos);
    void SetInterval(int ms) { m_nInterval = ms; m_timer.setInterval(ms); }
    void SetRange(int lower, int upper);
    void SetColours(QColor background, QColor blockFill, QColor blockBorder, QColor highlightFill,
                    QColor highlightBorder);
    // The background follows the system button face while set.
    void SetSysBackground(bool on);
    void RecalcLayout();
    // One animation step, then a repaint.
    void Step();
    void Reset();

    int Pos() const { return m_nPos; }
    int Direction() const { return m_nDirection; }
    int Blocks() const { return m_nBlocks; }
    int Mode() const { return m_nMode; }
    int BarSteps() const { return m_nBarSteps; }
    double BlockWidth() const { return m_dBlockWidth; }

    QColor m_crBackground;
    QColor m_crBlockFill{160, 190, 220}, m_crBlockBorder{50, 90, 135};
    QColor m_crHighlightFill{190, 220, 255}, m_crHighlightBorder{50, 90, 135};

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *e) override;

    virtual void DrawBackground(class QPainter &p, const QRect &r);
    virtual void DrawBlock(QPainter &p, const QRect &r, const QColor &fill, const QColor &border);
    virtual void DrawHighlightBlock(QPainter &p, const QRect &r);
    virtual void DrawPartialBlock(QPainter &p, const QRect &r, int width);

private:
    QRect BlockRect(int i) const;
    int StepMax() const { return m_nBusyFill == kGrowingBar ? m_nBarSteps : m_nBlocks; }

    int m_nBlocks;
    int m_nDirection = 1;
    int m_nPos;
    QRect m_rcLayout;
    int m_nGap = 1;
    int m_nBlockHeight = 0;
    double m_dBlockWidth = 0;
    int m_nInterval = 100;
    int m_nMode = kBusy;
    int m_nLower = 0, m_nUpper = 100;
    bool m_bSysBackground = true;
    int m_nBusyType = kBackAndForth;
    int m_nBusyFill = kOneBlock;
    int m_nStepsPerBlock = 5;
    int m_nBarSteps;
    QTimer m_timer;
};

} // namespace dlv
