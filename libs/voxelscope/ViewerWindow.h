#pragma once
// The 3D window: paints through the renderer, keeps the stored placement,
// turns mouse and keys into camera and crossing-plane moves, and picks.
#include <QWindow>

namespace vx {

class cVoxelscope;

class ViewerWindow : public QWindow {
    Q_OBJECT
public:
    explicit ViewerWindow(cVoxelscope* viewer);
    void Paint();

protected:
    bool event(QEvent* e) override;
    void exposeEvent(QExposeEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void StoreGeometry();
    cVoxelscope* m_viewer;
};

} // namespace vx
