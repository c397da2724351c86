#pragma once
// The Qt side of the window's GL context, kept apart from GLEW's headers,
// which cannot meet Qt's GL headers in one file.
class QOpenGLContext;
class QWindow;

namespace vx {

// A context for the window's format; null when none can be made.
QOpenGLContext* CreateGlContext(QWindow* window);
bool MakeGlCurrent(QOpenGLContext* context, QWindow* window);
void DoneGlCurrent(QOpenGLContext* context);
void SwapGlBuffers(QOpenGLContext* context, QWindow* window);
void DeleteGlContext(QOpenGLContext* context);

} // namespace vx
