#pragma once
// The oscillogram of the acquisition window (control 1074): the newest
// displayed trace as a curve about the centre line (with all blocks of a
// multi-channel radar shown, each block in its band by its own peak), with a
// time or depth scale on the right; a click toggles the units, a double click
// pauses.
#include <QWidget>

namespace dlv {

class CScanDlg;

class COscillogram : public QWidget {
    Q_OBJECT
public:
    explicit COscillogram(CScanDlg *owner);
    bool DepthUnits() const { return m_bDepth; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    CScanDlg *m_pOwner;
    bool m_bDepth = false;
};

} // namespace dlv
