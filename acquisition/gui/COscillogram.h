#pragma once
// The oscillogram of the acquisition window (control 1074): the newest
// displayed trace as a curve about the centre line (with all blocks of a
// multi-channel radar shown, each block in its band by its own peak), with a
// time or depth scale on the right; a click toggles the units, a double click
// pauses.
#include <QWidget>

#include <vector>

class QPainter;

namespace dlv {

class CScanDlg;

class COscillogram : public QWidget {
    Q_OBJECT
public:
    explicit COscillogram(CScanDlg *owner);
    bool DepthUnits() const { return m_bDepth; }
    // The peak readout of a single channel: the radar's trace before the gain.
    QString PeakText() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    // Over an open distance readout: its reference, threshold and reflections
    // in place of the curve; false when there is none to draw yet.
    bool DrawReadoutTemplate(QPainter &p, const std::vector<float> &curve, int w, int h);
    CScanDlg *m_pOwner;
    bool m_bDepth = false;
};

} // namespace dlv
