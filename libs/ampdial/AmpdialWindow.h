#pragma once
// The gain setup window: a graph of the factors over the host's trace and
// the buttons around it. Its state lives in one static AmpdialState, as the
// exports keep one window at a time.
#include "Ampdial.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace dlv {

struct AmpdialPoint {
    int amplitude = 0; // percent (fixed points) or dB (user points)
    int sample = 0;
    int x = 0, y = 0; // in the window's client area
};

struct AmpdialState {
    float* gainsOut = nullptr;
    float* maxOut = nullptr;
    AmpdialAppliedCallback applied = nullptr;
    int count = 0;
    std::vector<float> gains, trace, shown, dB;
    int mode = 3;
    float q = 2.7182817f; // kept from window to window
    AmpdialPoint fixed[2];
    std::vector<AmpdialPoint> user;
    int hovered = -1, dragged = -1;
    int wg = 300, height = 400, k = 380, d = 150;
};

class AmpdialWindow : public QDialog {
    Q_OBJECT
public:
    // The graph's place in the client area, and the limits of points.
    static constexpr int kGraphX = 13, kGraphY = 14, kMaxX = 313, kMaxY = 469;

    explicit AmpdialWindow(AmpdialState* state);

    void OnLinear();
    void OnExponential();
    void OnUser();
    void OnReset();
    void OnApply();
    void OnCancel();
    void OnOpen();
    void OnSave();
    // Loads a gain setup file; false (nothing changed) when refused.
    bool LoadFile(const QString& path);
    bool SaveFile(QString path);
    void PaintGraph(QPainter& p);

    // Asks for a file to open or save; replaceable by tests.
    std::function<QString(bool save)> askPath;

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void reject() override { OnCancel(); }

private:
    void SetModeButtons(int checked);
    void Recompute(); // dB and shown from gains
    void GainsFromDb();
    void DefaultFixedPoints();
    void ExponentialGains(float t);
    void RebuildDb(int s0, float v0, int s1, float v1, float floor = -1e30f);
    int Hit(QPoint pos) const;
    void EndDrag();
    void Finish();
    void Repaint();

    AmpdialState* m_s;
    QWidget* m_graph;
    QAbstractButton* m_modeButtons[3];
    QLabel* m_unit;
    int m_timer = 0;
};

} // namespace dlv
