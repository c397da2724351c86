// The viewer's window life cycle, picking and the volume cube.
#include <GL/glew.h>

#include "Camera.h"
#include "ProfileCurtain.h"
#include "Render.h"
#include "TextureBank.h"
#include "ToolWindow.h"
#include "VecMath.h"
#include "ViewerWindow.h"
#include "StringTable.h"
#include "VolumeMatrix.h"
#include "cVoxelscope.h"

#include <GL/glu.h>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

// ---------------------------------------------------------------- window

int cVoxelscope::OpenVolumeWindow(VxWindowHandle parent, int language) {
    // The language is recorded on every call, but the text library is chosen only further down,
    // when a window is actually created.
    languageId = language;
    // A second call never builds a second window: it brings the existing one forward in its stored
    // state and leaves the renderer, tool window and texts alone.
    if (mainWindow) {
        mainWindow->requestActivate();
        if (commonOptions.maximised)
            mainWindow->showMaximized();
        else
            mainWindow->showNormal();
        return 1;
    }
    // Qt windows need a QGuiApplication. The result is 1 here too, so only mainWindow tells
    // whether a window exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1;
    const std::string folder = LibraryFolder();
    // The library's own texts are Russian; other languages come from their
    // resource libraries when those exist, silently otherwise.
    if (language != 1049) {
        // 2052 picks the Chinese library and every other value that gets here, 1033 for example,
        // the English one.
        const std::string lib = folder + (language == 2052 ? "/libVoxelscope-Chi.so" : "/libVoxelscope-Eng.so");
        // RTLD_NOW makes a library with unresolved symbols fail here rather than at its first use.
        // The handle is kept because the lookup function lives inside the library, which must stay
        // loaded until OnWindowDestroyed.
        languageLibrary = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Its table stands in for this library's own texts while the window lives.
        if (languageLibrary) {
            if (auto lookup = reinterpret_cast<dlv::StringLookup>(dlsym(languageLibrary, "DlvLoadString")))
                dlv::SetStringLookup(lookup);
        }
    }
    auto* w = new ViewerWindow(this);
    w->setFlags(Qt::Window);
    // Creates the native window now, ahead of the tool window and the transient parent that are
    // attached to it.
    w->create();
    // The tool window needs widgets; a host without them gets the bare view.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        toolWindow = new ToolWindow(w, this);
    QWindow* owner = nullptr;
    // The host passes a native handle, so the owner is found by comparing window ids. handle() is
    // tested first because winId() would otherwise create a native window for each candidate that
    // has none yet.
    for (QWindow* candidate : QGuiApplication::allWindows())
        if (parent && candidate != w && candidate->handle() && candidate->winId() == WId(parent)) {
            w->setTransientParent(candidate);
            owner = candidate;
            break;
        }
    if (!placementStored) {
        // A first start has no placement of its own: a window over the right
        // half of its owner, so the profile stays in sight, instead of one
        // over the whole screen.
        const QScreen* s = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
        // Without an owner the rectangle is empty, with width 0, so the size test below falls
        // through to the screen's free area. A tiny owner is treated the same way.
        QRect area = owner ? owner->frameGeometry() : QRect();
        if (s && (area.width() < 200 || area.height() < 150))
            area = s->availableGeometry();
        if (area.width() >= 200 && area.height() >= 150) {
            // Landscape, as a curtain is far longer than deep.
            const int wd = std::max(400, area.width() / 2), ht = std::max(300, std::min(wd * 3 / 4, area.height()));
            // Worked through for an owner of 1600 x 900 at the origin: wd is 800, ht is min(600,
            // 900) = 600, X is 1599 + 1 - 800 = 800 and Y is (900 - 600) / 2 = 150. The min calls
            // matter for small areas: 300 x 200 would otherwise get the 400 x 300 minimum and
            // stick out.
            commonOptions.windowWidth = std::min(wd, area.width());
            commonOptions.windowHeight = std::min(ht, area.height());
            // QRect::right() is left + width - 1, hence the + 1 to line up the right edges.
            commonOptions.windowX = area.right() + 1 - commonOptions.windowWidth;
            commonOptions.windowY = area.top() + (area.height() - commonOptions.windowHeight) / 2;
            commonOptions.maximised = 0;
        }
    }
    w->resize(std::max(10, commonOptions.windowWidth), std::max(10, commonOptions.windowHeight));
    if (!render)
        render = new Render(w, &userOptions);
    else
        render->window = w;
    // Provisional values in Qt's logical pixels, so that the renderer has a size during
    // InitWindow. They are replaced by device pixels at the end.
    render->width = commonOptions.windowWidth;
    render->height = commonOptions.windowHeight;
    render->viewer = this;
    if (toolWindow)
        toolWindow->SetViewer(this);
    // Set before the window is shown: Invalidate and the picking methods do nothing while this is
    // null.
    mainWindow = w;
    w->showNormal();
    w->setGeometry(commonOptions.windowX, commonOptions.windowY, std::max(10, commonOptions.windowWidth),
                   std::max(10, commonOptions.windowHeight));
    if (commonOptions.maximised)
        w->showMaximized();
    {
        std::lock_guard<std::recursive_mutex> lock(sceneLock);
        render->InitWindow(w);
    }
    if (toolWindow) {
        toolWindow->MoveToStoredPosition();
        toolWindow->show();
    }
    const qreal dpr = w->devicePixelRatio();
    // Picking flips y with this height and reads the depth buffer in device pixels, so the logical
    // size is scaled. A width of 800 at a ratio of 1.5 gives 1200.
    render->width = int(w->width() * dpr);
    render->height = int(w->height() * dpr);
    return 1;
}

void cVoxelscope::CloseWindow() {
    // The pointer is copied first because OnWindowDestroyed clears mainWindow. The window itself
    // goes last, after the tool window and the renderer that were built on it.
    if (ViewerWindow* w = mainWindow) {
        OnWindowDestroyed();
        delete w;
    }
}

// Tears down all that OpenVolumeWindow built, but does not delete the window, which is left to
// CloseWindow or whoever is destroying it. Clearing mainWindow first makes a repeated or nested
// call return at once.
void cVoxelscope::OnWindowDestroyed() {
    if (!mainWindow)
        return;
    mainWindow = nullptr;
    // The tool window keeps its options file; its position is in the common one.
    delete toolWindow;
    toolWindow = nullptr;
    SaveCommonOptions();
    Clear();
    {
        // The picking methods use the renderer under the same lock, so it cannot vanish in the
        // middle of their depth read.
        std::lock_guard<std::recursive_mutex> lock(sceneLock);
        delete render;
        render = nullptr;
    }
    if (languageLibrary) {
        // The lookup has to be reset before dlclose: it points into the library, and a later text
        // request would jump into unloaded code.
        dlv::SetStringLookup(nullptr);
        dlclose(languageLibrary);
        languageLibrary = nullptr;
    }
}

void cVoxelscope::Invalidate() {
    // Only schedules a redraw through Qt's event loop; nothing is drawn inside this call.
    if (mainWindow)
        mainWindow->requestUpdate();
}

// ---------------------------------------------------------------- picking

void cVoxelscope::UnprojectWindowPoint(float point[3], const int window[2]) {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The origin is the answer whenever no point can be worked out: for a viewport under 2 pixels
    // either way, or when gluUnProject cannot invert the matrices.
    point[0] = point[1] = point[2] = 0;
    if (viewport[2] < 2 || viewport[3] < 2)
        return;
    GLdouble model[16], proj[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    GLfloat depth = 1;
    // Needs a current context that still holds the matrices and depth of the drawn scene. The
    // window point counts y from the bottom, as OpenGL does, so callers flip it first. Where
    // nothing was drawn, the depth is the clear value.
    glReadPixels(window[0], window[1], 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    GLdouble x, y, z;
    if (gluUnProject(window[0], window[1], depth, model, proj, viewport, &x, &y, &z))
        point[0] = float(x), point[1] = float(y), point[2] = float(z);
}

void cVoxelscope::ProjectScenePoint(const float point[3], int window[2]) {
    GLint viewport[4];
    GLdouble model[16], proj[16], wx = 0, wy = 0, wz = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    gluProject(point[0], point[1], point[2], model, proj, viewport, &wx, &wy, &wz);
    window[0] = int(wx);
    // Gives y counted from the top, unlike the input of UnprojectWindowPoint: with a viewport
    // height of 600, a wy of 150 becomes 450.
    window[1] = viewport[3] - int(wy);
}

void cVoxelscope::HitTestCrossingPlanes(int x, int y) {
    if (!render || !mainWindow)
        return;
    // x and y are device pixels with y from the top. At a height of 600, y = 100 becomes row 500
    // counted from the bottom.
    const int pixel[2] = {x, render->height - y};
    float p[3] = {0, 0, 0};
    {
        std::lock_guard<std::recursive_mutex> lock(sceneLock);
        if (!render->MakeCurrent())
            return;
        UnprojectWindowPoint(p, pixel);
        render->ReleaseContext();
    }
    // Stored before the volume and box tests, so it also changes on a click that hits no plane.
    std::copy(p, p + 3, lastPressPoint);
    VolumeMatrix* m = MainVolume();
    if (!m)
        return;
    float d[3];
    VecSubtract(p, render->camera->eye, d);
    const float dist = NewtonSqrt(VecDot(d, d), 6);
    // The box is widened by one unit so that hits on its surface survive rounding. Writing the
    // test as a negated conjunction also rejects NaN coordinates, for which every comparison is
    // false.
    if (!(p[0] > m->minX - 1 && p[0] < m->maxX + 1 && p[1] > m->minY - 1 && p[1] < m->maxY + 1 &&
          p[2] > m->minZ - 1 && p[2] < m->maxZ + 1))
        return;
    toolPickDistance = dist;
    // The tolerance grows with the distance from the eye, so a plane is about as easy to grab from
    // near as from far: at 800 units it is 2 units.
    const float tol = dist / 400;
    // There is no break: a press where planes cross starts a drag on each plane within tolerance.
    for (VolumeTool* t : tools)
        if (t->type == 1 && std::fabs(t->position[t->axis] - p[t->axis]) < tol)
            t->BeginDrag(float(x), float(y), 0);
}

void cVoxelscope::PickProfileAtWindowPoint(int x, int y) {
    if (!render || !mainWindow)
        return;
    const int pixel[2] = {x, render->height - y};
    float p[3] = {0, 0, 0};
    {
        std::lock_guard<std::recursive_mutex> lock(sceneLock);
        if (!render->MakeCurrent())
            return;
        UnprojectWindowPoint(p, pixel);
        render->ReleaseContext();
    }
    PickProfileAt(p);
}

void cVoxelscope::PickProfileAt(const float p[3]) {
    int bestId = -1;
    {
        // Finds the trace nearest to p in the horizontal plane, ignoring height. The lock covers
        // the search and the picked point; the selection and redraw follow after it is released.
        std::lock_guard<std::recursive_mutex> lock(sceneLock);
        pickedPointValid = false;
        // A squared distance, so the reach is just under 10 units: an offset of 6 and 8 gives
        // exactly 100 and is refused by the strict comparison.
        float best = 100.0f;
        for (const auto& [id, data] : profileData)
            for (int i = 0; i < data->traceCount; ++i) {
                // Stored positions are triples whose first value is the negated scene x and whose
                // second is the scene z: a trace stored at (120, 40) lies at x = -120, z = 40.
                const float dx = -data->positions[size_t(3 * i)] - p[0];
                const float dz = data->positions[size_t(3 * i + 1)] - p[2];
                const float d = dx * dx + dz * dz;
                if (d < best) {
                    best = d;
                    bestId = id;
                    // Keeps the point that was clicked, not the position of the trace. It is set
                    // even when profile picking is disabled.
                    std::copy(p, p + 3, pickedPoint);
                    pickedPointValid = true;
                }
            }
    }
    if (bestId != -1 && profilePickingEnabled)
        SetSelectedProfileId(bestId);
    Invalidate();
}

void cVoxelscope::DrawCrossingLines() {
    glDisable(GL_LIGHTING);
    for (VolumeTool* t : tools)
        DrawCrossingPlane(*t);
    VolumeMatrix* m = MainVolume();
    if (m) {
        // Axes without a plane keep the box minimum; the others take the position of their plane.
        float c[3] = {m->minX, m->minY, m->minZ};
        bool present[3] = {false, false, false};
        int count = 0;
        for (VolumeTool* t : tools)
            if (t->type == 1) {
                present[t->axis] = true;
                c[t->axis] = t->position[t->axis];
                ++count;
            }
        // Two planes on the same axis also reach a count of 2, but they do not cross; the presence
        // test for each pair then leaves the list of lines empty.
        if (count >= 2) {
            const float* eye = render->camera->eye;
            const float mins[3] = {m->minX, m->minY, m->minZ}, maxs[3] = {m->maxX, m->maxY, m->maxZ};
            const bool all = present[0] && present[1] && present[2];
            glColor3f(1.0f, 1.0f, 0.5f);
            // With the depth test off, the lines stay visible through the planes and the cube.
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_TEXTURE_2D);
            glBegin(GL_LINES);
            // The line of two planes runs along the third axis, from the
            // box face on the eye's side to the far face or the cut point.
            const int pairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};
            for (const auto& pr : pairs) {
                if (!present[pr[0]] || !present[pr[1]])
                    continue;
                const int a = pr[2];
                // With three planes, a box from 0 to 100 and the cut at 40, an eye at -50 gives a
                // line from 0 to 40 and an eye at 300 one from 100 to 40. With two planes the line
                // spans the whole box whichever side the eye is on.
                const float from = eye[a] <= c[a] ? mins[a] : maxs[a];
                const float to = all ? c[a] : (eye[a] <= c[a] ? maxs[a] : mins[a]);
                float p0[3] = {c[0], c[1], c[2]}, p1[3] = {c[0], c[1], c[2]};
                p0[a] = from, p1[a] = to;
                glVertex3fv(p0), glVertex3fv(p1);
            }
            glEnd();
            glEnable(GL_TEXTURE_2D);
            glEnable(GL_DEPTH_TEST);
        }
    }
    glEnable(GL_LIGHTING);
}

// ---------------------------------------------------------------- cube

void cVoxelscope::UpdateCubeFaces(const float eye[3]) {
    VolumeMatrix* m = MainVolume();
    if (!m)
        return;
    const float mins[3] = {m->minX, m->minY, m->minZ}, maxs[3] = {m->maxX, m->maxY, m->maxZ};
    // The faces are moved slightly into the box, by at most one unit, so that the slice is taken
    // inside the volume. A sizeX of 500 gives 0.5, and so does a sizeY of 50.
    const float insets[3] = {std::min(1.0f, m->sizeX / 1000), std::min(1.0f, m->sizeY / 100),
                             std::min(1.0f, m->sizeZ / 100)};
    float nearB[3], farB[3];
    int code = 0;
    for (int a = 0; a < 3; ++a) {
        // Picks the nearer of the two faces on each axis. This works for an eye inside the box
        // too, and a tie goes to the minimum side.
        const bool nearMin = std::fabs(eye[a] - mins[a]) <= std::fabs(eye[a] - maxs[a]);
        nearB[a] = nearMin ? mins[a] : maxs[a];
        farB[a] = nearMin ? maxs[a] : mins[a];
        facePositions[a] = nearMin ? nearB[a] + insets[a] : nearB[a] - insets[a];
        // One bit per axis, set when the maximum side is nearer: near the maximum of X and Z but
        // the minimum of Y, the code is 1 + 4 = 5.
        if (!nearMin)
            code |= 1 << a;
    }
    const float xN = nearB[0], xF = farB[0], zN = nearB[2], zF = farB[2];
    const float frame[9][3] = {{xF, m->minY, zN}, {xF, m->maxY, zN}, {xN, m->minY, zF},
                               {xN, m->maxY, zF}, {xN, m->minY, m->minZ}, {xN, m->minY, m->maxZ},
                               {m->minX, m->minY, zN}, {m->maxX, m->minY, zN}, {xF, m->maxY, zF}};
    // The frame is refreshed on each call, as it does not depend on the texture test that follows.
    std::copy(&frame[0][0], &frame[0][0] + 27, &scaleFrame[0][0]);
    // Slicing is costly, so textures are rebuilt only when the eye changes to another set of near
    // faces. An early return leaves faceCode as it was, so a later call tries again once colours
    // or a renderer exist.
    if (!cubeMode || code == faceCode || m->colours.empty() || !render)
        return;
    faceCode = code;
    for (int a = 0; a < 3; ++a) {
        // Blend of the two cell layers around the face, along its axis.
        int W = 0, H = 0;
        const std::vector<uint8_t> image = SliceImage(*m, a, facePositions[a], W, H);
        render->textures->Replace(&faceTextures[a], W, H, 4, image.data());
    }
}

void cVoxelscope::DrawCube(const float eye[3], int planeCount, int axisMask, const float cutPoint[3]) {
    VolumeMatrix* m = MainVolume();
    if (!m)
        return;
    glEnable(GL_TEXTURE_2D);
    glColor3f(1, 1, 1);
    const float x0 = m->minX, x1 = m->maxX, y0 = m->minY, y1 = m->maxY, z0 = m->minZ, z1 = m->maxZ;
    // These come from UpdateCubeFaces, which has to run first for the same eye; it also fills the
    // textures bound below.
    const float fx = facePositions[0], fy = facePositions[1], fz = facePositions[2];
    auto face = [&](int a) {
        glBindTexture(GL_TEXTURE_2D, faceTextures[a]);
        // The face is passed as a callback, so the cutting by the crossing planes stays in
        // DrawCutAway and each face only supplies its two triangles.
        DrawCutAway(eye, planeCount, axisMask, cutPoint, [&] {
            glBegin(GL_TRIANGLES);
            if (a == 0) {
                // The texture runs along y across the image and along z up it, with t = 1 at the
                // minimum z. This has to agree with the row order of SliceImage, or the slice
                // appears mirrored.
                glTexCoord2f(0, 1), glVertex3f(fx, y0, z0);
                glTexCoord2f(1, 1), glVertex3f(fx, y1, z0);
                glTexCoord2f(1, 0), glVertex3f(fx, y1, z1);
                glTexCoord2f(1, 0), glVertex3f(fx, y1, z1);
                glTexCoord2f(0, 0), glVertex3f(fx, y0, z1);
                glTexCoord2f(0, 1), glVertex3f(fx, y0, z0);
            } else if (a == 1) {
                glTexCoord2f(0, 1), glVertex3f(x0, fy, z0);
                glTexCoord2f(1, 1), glVertex3f(x1, fy, z0);
                glTexCoord2f(1, 0), glVertex3f(x1, fy, z1);
                glTexCoord2f(1, 0), glVertex3f(x1, fy, z1);
                glTexCoord2f(0, 0), glVertex3f(x0, fy, z1);
                glTexCoord2f(0, 1), glVertex3f(x0, fy, z0);
            } else {
                // Here the image runs along y across and along x up, with t = 1 at the minimum x,
                // unlike the other two faces, where t follows z.
                glTexCoord2f(0, 1), glVertex3f(x0, y0, fz);
                glTexCoord2f(1, 1), glVertex3f(x0, y1, fz);
                glTexCoord2f(1, 0), glVertex3f(x1, y1, fz);
                glTexCoord2f(1, 0), glVertex3f(x1, y1, fz);
                glTexCoord2f(0, 0), glVertex3f(x1, y0, fz);
                glTexCoord2f(0, 1), glVertex3f(x0, y0, fz);
            }
            glEnd();
        });
    };
    face(0);
    face(1);
    face(2);
}

} // namespace vx
