/*
 * Turns Qt window events into scene painting, camera moves and tool moves. Input handlers change
 * the shared viewer object and then, for moves, wheel and handled keys, call requestUpdate, which
 * comes back through event as an UpdateRequest and ends in Paint. A left press sets
 * leftButtonHeld, later moves drag the active tools while it is set, and a release ends the drag.
 * Moves and resizes copy the placement into the viewer's commonOptions.
 */
#include <GL/glew.h>

#include "ViewerWindow.h"

#include "Camera.h"
#include "Render.h"
#include "VolumeMatrix.h"
#include "cVoxelscope.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace vx {

ViewerWindow::ViewerWindow(cVoxelscope* viewer) : m_viewer(viewer) {
    setSurfaceType(QWindow::OpenGLSurface);
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    // The drawing code uses glBegin and client-state arrays, which a core profile does not offer.
    // The format has to be set before the native window is created.
    f.setProfile(QSurfaceFormat::CompatibilityProfile);
    f.setDepthBufferSize(24);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    setFormat(f);
    setTitle(QStringLiteral("3D View"));
}

void ViewerWindow::Paint() {
    cVoxelscope* v = m_viewer;
    if (!v->render || !isExposed())
        return;
    // Held until the function returns, so the context is released before the scene lock is.
    std::lock_guard<std::recursive_mutex> lock(v->sceneLock);
    if (v->render->MakeCurrent()) {
        v->render->DrawScene(this);
        v->render->ReleaseContext();
    }
}

bool ViewerWindow::event(QEvent* e) {
    switch (e->type()) {
    case QEvent::UpdateRequest:
        Paint();
        return true;
    case QEvent::Close:
        // The user closed it: the same teardown as the host's close.
        m_viewer->OnWindowDestroyed();
        // Deletion waits for the event loop because this object is still handling its own event.
        deleteLater();
        return true;
    default:
        return QWindow::event(e);
    }
}

// Qt also sends this event when the window becomes hidden, hence the test before painting.
void ViewerWindow::exposeEvent(QExposeEvent*) {
    if (isExposed())
        Paint();
}

void ViewerWindow::StoreGeometry() {
    cVoxelscope* v = m_viewer;
    // Only the window registered as the viewer's main window may overwrite the stored placement.
    if (v->mainWindow != this)
        return;
    const qreal dpr = devicePixelRatio();
    v->commonOptions.maximised = (windowState() & Qt::WindowMaximized) ? 1 : 0;
    if (v->render) {
        // The renderer gets device pixels while the stored placement stays in Qt's logical units:
        // 800 wide at a ratio of 1.5 gives the renderer 1200.
        v->render->width = int(width() * dpr);
        v->render->height = int(height() * dpr);
    }
    const QRect g = geometry();
    v->commonOptions.windowX = g.x();
    v->commonOptions.windowY = g.y();
    // A window dragged almost shut keeps the last usable size.
    if (g.width() > 10)
        v->commonOptions.windowWidth = g.width();
    if (g.height() > 10)
        v->commonOptions.windowHeight = g.height();
}

void ViewerWindow::resizeEvent(QResizeEvent*) {
    StoreGeometry();
}

void ViewerWindow::moveEvent(QMoveEvent*) {
    StoreGeometry();
}

void ViewerWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    cVoxelscope* v = m_viewer;
    v->leftButtonHeld = true;
    const QPoint p = e->position().toPoint();
    v->clickX = p.x(), v->clickY = p.y();
    v->HitTestCrossingPlanes(p.x(), p.y());
    v->PickProfileAtWindowPoint(p.x(), p.y());
}

void ViewerWindow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    m_viewer->leftButtonHeld = false;
    // Every tool is told, active or not, so no tool stays in a drag after the button is up.
    for (VolumeTool* t : m_viewer->tools)
        t->EndDrag();
}

void ViewerWindow::mouseMoveEvent(QMouseEvent* e) {
    cVoxelscope* v = m_viewer;
    const QPoint p = e->position().toPoint();
    // Mode 0 is a plain move, 1 the right button, 2 Shift with the right button or the middle
    // button. The middle button is tested last and so wins when both are down.
    int mode = 0;
    if (e->buttons() & Qt::RightButton)
        mode = (e->modifiers() & Qt::ShiftModifier) ? 2 : 1;
    if (e->buttons() & Qt::MiddleButton)
        mode = 2;
    if (v->render)
        v->render->OnMouseMove(p.x(), p.y(), mode);
    if (v->leftButtonHeld) {
        VolumeMatrix* m = v->MainVolume();
        if (e->buttons() & Qt::LeftButton) {
            for (VolumeTool* t : v->tools) {
                if (!t->active)
                    continue;
                t->Drag(p.x(), p.y(), m);
                if (m) {
                    // The margins keep a tool just inside the volume and scale with it up to a
                    // cap: sizeX 200 gives 0.2, while sizeX 1000 would give 1 and is held at 0.5.
                    const float mx = std::min(m->sizeX / 1000, 0.5f), my = std::min(m->sizeY / 100, 0.1f),
                                mz = std::min(m->sizeZ / 100, 0.5f);
                    t->position[0] = std::min(std::max(t->position[0], m->minX + mx), m->maxX - mx);
                    t->position[1] = std::min(std::max(t->position[1], m->minY + my), m->maxY - my);
                    t->position[2] = std::min(std::max(t->position[2], m->minZ + mz), m->maxZ - mz);
                }
                // The viewer keeps its own copy of the plane positions, one per axis, so it must
                // follow the clamped value and not the raw drag result.
                if (t->type == 1)
                    v->crossingPlanePos[t->axis] = t->position[t->axis];
            }
        } else {
            // The flag is set but the button is no longer down, so the release never reached this
            // window; finish the drag here.
            v->leftButtonHeld = false;
            for (VolumeTool* t : v->tools)
                t->EndDrag();
        }
    }
    requestUpdate();
}

void ViewerWindow::wheelEvent(QWheelEvent* e) {
    // Qt reports 120 for one notch of a common wheel, against the 20 that a Ctrl key press passes
    // to Zoom.
    if (m_viewer->render)
        m_viewer->render->camera->Zoom(float(e->angleDelta().y()));
    requestUpdate();
}

void ViewerWindow::keyPressEvent(QKeyEvent* e) {
    cVoxelscope* v = m_viewer;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    const int key = e->key();
    const bool handled = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
                         key == Qt::Key_Plus || key == Qt::Key_Minus;
    if (!handled)
        return;
    // With Ctrl the keys steer the camera; without it they shift the tools, and do nothing to them
    // when there is no main volume.
    if (ctrl) {
        if (Camera* c = v->render ? v->render->camera : nullptr) {
            switch (key) {
            case Qt::Key_Left: c->Pan(-10, 0); break;
            case Qt::Key_Up: c->Pan(0, 10); break;
            case Qt::Key_Right: c->Pan(10, 0); break;
            case Qt::Key_Down: c->Pan(0, -10); break;
            case Qt::Key_Plus: c->Zoom(20); break;
            case Qt::Key_Minus: c->Zoom(-20); break;
            }
        }
    } else if (VolumeMatrix* m = v->MainVolume()) {
        const float mx = std::min(m->sizeX / 1000, 0.5f), my = std::min(m->sizeY / 100, 0.1f),
                    mz = std::min(m->sizeZ / 100, 0.5f);
        // Each press moves every tool by 0.2% of the volume's size on that axis, 1 unit for a size
        // of 500, and stops at the same margins as a mouse drag. Left and Right change x, Up and
        // Down z, Plus and Minus y.
        for (VolumeTool* t : v->tools) {
            float* p = t->position;
            switch (key) {
            case Qt::Key_Left: p[0] = std::max(p[0] - 0.002f * m->sizeX, m->minX + mx); break;
            case Qt::Key_Up: p[2] = std::max(p[2] - 0.002f * m->sizeZ, m->minZ + mz); break;
            case Qt::Key_Right: p[0] = std::min(p[0] + 0.002f * m->sizeX, m->maxX - mx); break;
            case Qt::Key_Down: p[2] = std::min(p[2] + 0.002f * m->sizeZ, m->maxZ - mz); break;
            case Qt::Key_Plus: p[1] = std::min(p[1] + 0.002f * m->sizeY, m->maxY - my); break;
            case Qt::Key_Minus: p[1] = std::max(p[1] - 0.002f * m->sizeY, m->minY + my); break;
            }
            if (t->type == 1) {
                v->crossingPlanePos[t->axis] = p[t->axis];
                t->moved = true;
            }
        }
    }
    requestUpdate();
}

} // namespace vx
