#pragma once
// CGainWindow: the gain-profile window, a column of four tool buttons beside
// GainRenderArea, which draws the gain axis, the trace under the gain and the
// profile, and edits the profile with the mouse.
#include "Ampcurve.h"
#include "GainCurveModel.h"

#include <QDialog>
#include <QMap>
#include <QString>

#include <array>
#include <functional>

class QToolButton;
class QHBoxLayout;
class QVBoxLayout;

namespace dlv {

using GainTexts = QMap<int, QString>;
// Table 0 Russian, 1 English, 2 Chinese; an empty map for another index.
GainTexts GainWindowTexts(int index);

class GainRenderArea : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxSamples = 20000;

    GainRenderArea(GainCurveModel* model, int timeRangeNs, double permittivity, QWidget* parent = nullptr);

    void SetTrace(const float* samples, int count);
    void Recompute();
    void SetTexts(const GainTexts& texts) { m_texts = texts; }
    double Gain(int i) const { return m_gains[size_t(i)]; }
    float Shown(int i) const { return m_shown[size_t(i)]; }

    QSize sizeHint() const override { return {500, 100}; }
    QSize minimumSizeHint() const override { return {100, 100}; }

Q_SIGNALS:
    void distModeChanged(bool newDistMode);
    void profileChanged();

public Q_SLOTS:
    void setDistMode(bool distMode);
    void drawUserGainLine(QPainter& painter);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    int PW() const { return width() - 60; }
    int PH() const { return height() - 35; }
    QPoint Drawn(double gain, double depth) const;
    int HitPoint(QPoint pos) const;
    bool HitHandle(QPoint pos) const;
    void DrawCircle(QPainter& p, QPoint c, bool dragged, bool hovered);
    void ShowValueTip(QPoint at, int db);
    void DrawDepthAxis(QPainter& p);

    GainCurveModel* m_model;
    std::array<float, kMaxSamples> m_raw{};
    std::array<float, kMaxSamples> m_shown{};
    std::array<double, kMaxSamples> m_gains;
    double m_maxShown = 0;
    bool m_tracePresent = false;
    int m_count = 0, m_gainsCount = 0;
    int m_timeRange;
    double m_permittivity;
    double m_depthM = 0;
    bool m_distMode = false;
    int m_seenChange;
    bool m_firstTrace = true;
    bool m_dragging = false;
    QPoint m_lastPos;
    int m_dragIndex = -1, m_hoverIndex = -1;
    bool m_recomputeAtRelease = false;
    GainTexts m_texts;
};

class CGainWindow : public QDialog {
    Q_OBJECT
public:
    CGainWindow(GainCurveModel* model, int timeRangeNs, double permittivity, QWidget* parent = nullptr);

    void SetCallback(ProfileChangedCallback cb) { m_callback = cb; }
    void SetTrace(const float* samples, int count) { m_area->SetTrace(samples, count); }
    // Folder for the file dialogs and the file name as the title.
    void SetPath(const QString& path);
    // false for an index outside 0..2 (the text map is then empty).
    bool SetLanguage(int index);
    // After the model changed from outside: recompute and repaint.
    void ModelChanged();
    GainRenderArea* Area() const { return m_area; }
    QToolButton* Button(int k) const { return m_buttons[size_t(k)]; }
    const QString& LastFolder() const { return m_lastFolder; }

    // Asks for a file to load or save; replaceable by tests.
    std::function<QString(bool save, const QString& caption, const QString& start, const QString& filter)> askPath;

protected Q_SLOTS:
    void kuLinearButtonClickedSlot(bool);
    void kuUserButtonClickedSlot(bool);
    void kuLoadButtonClickedSlot(bool);
    void kuSaveButtonClickedSlot(bool);
    void profileChangedSlot();

protected:
    void keyPressEvent(QKeyEvent*) override {}
    void mousePressEvent(QMouseEvent*) override {}

private:
    void SelectMode(int mode);
    void Notify();
    QString StartPath() const;

    GainCurveModel* m_model;
    GainRenderArea* m_area;
    std::array<QToolButton*, 4> m_buttons{};
    ProfileChangedCallback m_callback = nullptr;
    QString m_lastFolder;
    GainTexts m_texts;
};

} // namespace dlv
