#pragma once
// CRulPlane (335 "Движение с рулеткой"): the antenna's path on a plane as the
// two-cable position sensor (the tape) measures it. Modeless, deletes
// itself when closed.
//
// The path lives in a CTapePath that the acquisition window's feed shares:
// the worker adds points under its lock and the panel, every 100 ms, paints
// a copy when there is news: the worker never reaches the panel itself.
#include "ImageCodec.h"

#include <QDialog>
#include <QPointer>

#include <atomic>

#include <memory>
#include <mutex>
#include <vector>

class QComboBox;
class QLineEdit;

namespace dlv {

class CScanDlg;

class CTapePath {
public:
    struct Copy {
        std::vector<double> points; // x, y pairs, mm
        double scaleX = 1000, scaleY = 1000;
        double cable1 = 0, cable2 = 0;
        int width = 0, height = 0; // the plot's size
    };
    // The newest position and cable lengths (mm): a pair unlike the last
    // one stored is appended. Returns the index of the last stored pair.
    int AddPoint(double x, double y, double cable1, double cable2, double base);
    // The path restarts at the current position.
    bool Clear();
    // mm the plot's width and height stand for; 0 takes the base.
    void SetScale(double mm);
    void SetPlotSize(int width, int height);
    void SetActive(bool on);
    Copy Take() const;
    // Counts the changes a painter has to show.
    unsigned Version() const { return m_nVersion.load(); }

private:
    mutable std::mutex m_lock;
    bool m_bActive = false;
    double m_dX = 0, m_dY = 0;
    double m_dCable1 = 0, m_dCable2 = 0;
    double m_dBase = 1000.0;
    double m_dChosen = 0; // the scale entry's mm, 0 without one
    std::vector<double> m_points;
    int m_nLast = 0;
    int m_nWidth = 0, m_nHeight = 0;
    std::atomic<unsigned> m_nVersion{0};
};

// The path drawn with its axes: origin is the plot's bottom-left corner.
void DrawTapePlot(class QPainter &p, const CTapePath::Copy &c, int left, int bottom, const QColor &background);
// The snapshot of the plot: (width + 20) x (height + 20) pixels.
CImage TapeSnapshot(const CTapePath::Copy &c);

class CRulPlane : public QDialog {
    Q_OBJECT
public:
    CRulPlane(CScanDlg *owner, std::shared_ptr<CTapePath> path);
    ~CRulPlane() override;

    // From the window's thread; the worker goes through the shared path.
    int AddPoint(double x, double y, double cable1, double cable2, double base);
    // The values and the plot shown again.
    void Refresh();
    void OnClear();
    bool SaveSnapshot();
    QRect PlotRect() const;
    QComboBox *Scale() const { return m_pScale; }
    QLineEdit *Edit(int id) const;
    // Escape, the close box and the window's command: the placement is kept.
    void reject() override;

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    void OnScale();
    void StorePlacement();

    QPointer<CScanDlg> m_pOwner;
    std::shared_ptr<CTapePath> m_path;
    unsigned m_nShownVersion = 0;
    int m_nTemplateId = 335;
    QComboBox *m_pScale;
    QLineEdit *m_pEdits[4] = {}; // 1453, 1454, 1455, 1456
};

} // namespace dlv
