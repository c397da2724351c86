/*
 * Wraps a Qt OpenGL context in plain functions that accept a null context; the caller owns what
 * CreateGlContext returns and frees it with DeleteGlContext.
 */
#include "GlContext.h"

#include <QOpenGLContext>
#include <QWindow>

namespace vx {

QOpenGLContext* CreateGlContext(QWindow* window) {
    auto* c = new QOpenGLContext;
    // The format must be set before create(), which applies it.
    c->setFormat(window->requestedFormat());
    if (!c->create()) {
        delete c;
        return nullptr;
    }
    return c;
}

bool MakeGlCurrent(QOpenGLContext* context, QWindow* window) {
    return context && window && context->makeCurrent(window);
}

void DoneGlCurrent(QOpenGLContext* context) {
    if (context)
        context->doneCurrent();
}

void SwapGlBuffers(QOpenGLContext* context, QWindow* window) {
    if (context && window)
        context->swapBuffers(window);
}

void DeleteGlContext(QOpenGLContext* context) {
    delete context;
}

} // namespace vx
