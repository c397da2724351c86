/*
 * Draws one profile as a textured strip and, when asked, its track as a line. Draw hands the strip
 * to DrawCutAway as a callback, which may run it several times under different clip planes. Those
 * planes are taken in the modelview matrix current at the call, so the view must be applied first.
 */
#include "ProfileCurtain.h"

namespace vx {

void DrawCutAway(const float eye[3], int planeCount, int axisMask, const float cutPoint[3],
                 const std::function<void()>& geometry) {
    if (planeCount < 1) {
        geometry();
        return;
    }
    int axes[3], count = 0;
    for (int a = 0; a < 3; ++a)
        if (axisMask & (1 << a))
            axes[count++] = a;
    if (count > planeCount)
        count = planeCount;
    // Pass p keeps the near half of the first p - 1 axes and the far half of axis p, so the passes
    // do not overlap and only the corner on the eye's side of all axes stays empty.
    for (int p = 1; p <= count; ++p) {
        for (int i = 0; i < p; ++i) {
            const int a = axes[i];
            const float c = cutPoint[a];
            // The far half for the new axis, the near half for the others.
            bool keepAbove = eye[a] < c;
            if (i < p - 1)
                keepAbove = !keepAbove;
            GLdouble eq[4] = {0, 0, 0, 0};
            // A point is kept where eq dot (x, y, z, 1) >= 0: with the eye at 5 and the cut at 2,
            // the far half gives -1 and 2, which keeps coordinates up to 2.
            eq[a] = keepAbove ? 1.0 : -1.0;
            eq[3] = keepAbove ? -c : c;
            glClipPlane(GLenum(GL_CLIP_PLANE0 + a), eq);
            glEnable(GLenum(GL_CLIP_PLANE0 + a));
        }
        geometry();
    }
    for (int a = 0; a < 3; ++a)
        glDisable(GLenum(GL_CLIP_PLANE0 + a));
}

void ProfileCurtain::Draw(bool radargram, bool trajectory, const float eye[3], int planeCount, int axisMask,
                          const float cutPoint[3], bool dimmed) const {
    if (keyCount <= 0)
        return;
    if (radargram) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        const float c = dimmed ? 0.5f : 1.0f;
        glColor3f(c, c, c);
        DrawCutAway(eye, planeCount, axisMask, cutPoint, [this] {
            glBegin(GL_TRIANGLE_STRIP);
            for (int i = 0; i < 2 * keyCount; ++i) {
                glTexCoord2f(texCoords[size_t(2 * i)], texCoords[size_t(2 * i + 1)]);
                glVertex3fv(&vertices[size_t(3 * i)]);
            }
            glEnd();
        });
        glDisable(GL_TEXTURE_2D);
    }
    for (int a = 0; a < 3; ++a)
        glDisable(GLenum(GL_CLIP_PLANE0 + a));
    if (trajectory) {
        glDisable(GL_TEXTURE_2D);
        glColor3f(1, 1, 0);
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i < keyCount; ++i) {
            // Six floats per key trace, so v is the top vertex; without the radargram the line is
            // laid flat at height 0.
            const float* v = &vertices[size_t(6 * i)];
            glVertex3f(v[0], radargram ? v[1] : 0.0f, v[2]);
        }
        glEnd();
        glEnable(GL_TEXTURE_2D);
    }
}

} // namespace vx
