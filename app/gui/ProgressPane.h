#pragma once
// The last pane of the main frame's status bar: an indicator that also
// carries the status-bar progress bar (CMyStatusBar paints into it).
#include <QImage>
#include <QLabel>

namespace dlv {

class ProgressPane : public QLabel {
    Q_OBJECT
public:
    explicit ProgressPane(QWidget* parent = nullptr);
    // Paints a rectangle of the pane in colour and shows it at once; the
    // picture stays until EndPainting.
    void FillRect(const QRect& r, const QColor& c);
    void EndPainting();
    bool IsPainting() const { return m_bPainting; }
    QColor PixelAt(int x, int y) const { return m_image.pixelColor(x, y); }
    int m_nFills = 0; // rectangles filled, for checks

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QImage m_image;
    bool m_bPainting = false;
};

// The pane of the running main frame, nullptr without one.
ProgressPane* MainProgressPane();
void SetMainProgressPane(ProgressPane* pane);

} // namespace dlv
