// What the viewer draws inside the volume besides curtains and the cube:
// crossing planes with their slices, the scale frame and depth ruler, text
// labels with the pick marker, and tubes.
#include <GL/glew.h>

#include "Camera.h"
#include "Render.h"
#include "TextureBank.h"
#include "ToolWindow.h"
#include "VecMath.h"
#include "VolumeMatrix.h"
#include "cVoxelscope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vx {

namespace {
constexpr double kPi = 3.141592653589793;

// A zero vector comes back unchanged instead of being divided by zero, so DrawClickScale gets
// zeros rather than NaN when the eye is straight above a point.
void Normalised(const float in[3], float out[3]) {
    const float l = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
    for (int i = 0; i < 3; ++i)
        out[i] = l > 0 ? in[i] / l : in[i];
}

// Ticks of one axis: x and y start at the step's multiple towards zero, z at
// its minimum; they run while below the maximum.
std::vector<float> Ticks(float mn, float mx, float step, bool fromMinimum) {
    std::vector<float> out;
    // Written as a negated test so that a NaN step also gives no ticks, besides zero and negative
    // ones.
    if (!(step > 0))
        return out;
    // Truncation goes towards zero: mn = -7 with step 2 starts at -6, inside the range, while mn =
    // 3 with step 2 starts at 2, just below it. Starting from mn itself would give -7, -5, -3
    // instead of round values.
    float v = fromMinimum ? mn : std::trunc(mn / step) * step;
    // The guard ends the loop when the step is so small against v that adding it no longer changes
    // v. A tick exactly at mx is left out.
    for (int guard = 0; v < mx && guard < 100000; ++guard, v += step)
        out.push_back(v);
    return out;
}

// The sign is dropped, so heights below zero read as positive depths: -2.5 with step 0.5 gives
// "2.50". Steps of about one or more print without decimals.
std::string TickText(float v, float step) {
    char text[32];
    std::snprintf(text, sizeof text, step > 0.98f ? "%.0f" : "%.2f", std::fabs(v));
    return text;
}
} // namespace

// ---------------------------------------------------------------- crossing planes

void CrossingPlane::Drag(int x, int y, const VolumeMatrix* volume) {
    if (!active || !volume)
        return;
    const float mx = float(x), my = float(y);
    // Travel is measured from the last handled mouse point, not from the press, so each call adds
    // just its own part. With sizeY = 20, moving down 50 pixels gives dy = 0.5 and lowers a height
    // plane by 0.5 * 2 = 1.
    const float dx = (mx - lastMouse[0]) / 100, dy = (my - lastMouse[1]) / 100;
    // The azimuth is read anew on each call, so the drag directions follow the camera as it turns.
    // Without a source the angle counts as 0.
    const double az = (azimuthSource ? *azimuthSource : 0.0f) * kPi / 180;
    const float s = float(std::sin(az)), c = float(std::cos(az));
    switch (axis) {
    case 1:
        // Window y grows downwards and scene y upwards, hence the minus.
        position[1] -= dy * (volume->sizeY / 10);
        lastMouse[1] = my;
        break;
    case 0:
        // The mouse travel is turned by the azimuth. At 0 degrees (s = 0, c = 1) vertical travel
        // moves the x plane and horizontal travel the z plane; at 90 degrees the two swap roles.
        position[0] += (dx * s + dy * c) * (volume->sizeX / 10);
        lastMouse[0] = mx, lastMouse[1] = my;
        break;
    default:
        position[2] += (-dx * c + dy * s) * (volume->sizeZ / 10);
        lastMouse[0] = mx, lastMouse[1] = my;
        break;
    }
    // The slice and the read-out are not touched here. DrawCrossingPlane sees this flag and redoes
    // both once, however many drags came between two frames.
    moved = true;
}

// Rebuilds the summary from the tool list rather than adjusting it. Planes across x and z give a
// count of 2 and a mask of 1 | 4 = 5. The position of an axis without a plane keeps its old value,
// so read crossingPlanePos together with the mask.
void cVoxelscope::UpdatePlaneSummary() {
    crossingPlaneCount = 0;
    crossingPlaneMask = 0;
    for (VolumeTool* t : tools)
        if (t->type == 1) {
            ++crossingPlaneCount;
            crossingPlaneMask |= 1 << t->axis;
            crossingPlanePos[t->axis] = t->position[t->axis];
        }
}

void cVoxelscope::AddCrossingPlane(int axis) {
    if (axis < 0 || axis > 2 || volumeMatrices.empty())
        return;
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    // At most one plane per axis: textures, read-outs and positions are arrays indexed by axis,
    // and a second plane would overwrite the first one's entries.
    for (VolumeTool* t : tools)
        if (t->type == 1 && t->axis == axis)
            return;
    auto* plane = new CrossingPlane(axis);
    // The plane keeps a pointer into the camera, not a copy of the angle, so the camera has to
    // outlive the plane or the source must be set again.
    if (render && render->camera)
        plane->SetAzimuthSource(&render->camera->azimuth);
    // Counts as moved from the start, so that the first draw builds the slice texture and writes
    // the read-out.
    plane->moved = true;
    tools.push_back(plane);
    UpdatePlaneSummary();
    Invalidate();
}

std::vector<uint8_t> SliceImage(const VolumeMatrix& m, int a, float p, int& W, int& H) {
    const int n[3] = {m.nx, m.ny, m.nz};
    const float mins[3] = {m.minX, m.minY, m.minZ}, sizes[3] = {m.sizeX, m.sizeY, m.sizeZ};
    // Position in cell units along the cut axis. With 10 cells over a size of 5 starting at 0, p =
    // 2.3 gives f = 4.6: layers 4 and 5, blended with w = 0.6.
    const float f = float(n[a]) * (p - mins[a]) / sizes[a];
    // The limit n - 2 leaves room for the second layer. Outside the block the image stays that of
    // the nearest end layer: past the far end w clamps to 1, before the start to 0. With a single
    // layer both indices are 0.
    const int i0 = std::clamp(int(f), 0, std::max(0, n[a] - 2));
    const int i1 = std::min(i0 + 1, n[a] - 1);
    const float w = std::clamp(f - float(i0), 0.0f, 1.0f);
    // Columns and rows: x slice (iy, iz), y slice (ix, iz), z slice (iy, ix).
    const int colAxis = a == 1 ? 0 : 1;
    const int rowAxis = a == 2 ? 0 : 2;
    W = n[colAxis], H = n[rowAxis];
    std::vector<uint8_t> image(size_t(W) * size_t(H) * 4);
    for (int r = 0; r < H; ++r)
        for (int col = 0; col < W; ++col) {
            int idx0[3], idx1[3];
            // The column, row and cut axes are three different ones, so these assignments fill all
            // three indices; the two cells differ only along the cut axis.
            idx0[colAxis] = idx1[colAxis] = col;
            idx0[rowAxis] = idx1[rowAxis] = r;
            idx0[a] = i0, idx1[a] = i1;
            uint8_t c0[4], c1[4];
            // The cell's colour is copied out as bytes so that the four channels blend separately;
            // blending the packed value would carry from one channel into the next.
            std::memcpy(c0, &m.colours[m.Index(idx0[0], idx0[1], idx0[2])], 4);
            std::memcpy(c1, &m.colours[m.Index(idx1[0], idx1[1], idx1[2])], 4);
            // Rows are stored in reverse: with H = 3, r = 0 lands in the last row and r = 2 in the
            // first. DrawCrossingPlane's texture coordinates count on this.
            uint8_t* out = &image[(size_t(H - 1 - r) * size_t(W) + size_t(col)) * 4];
            // The blend is cut to a whole number, not rounded: 100 and 201 at w = 0.5 give 150.
            for (int b = 0; b < 4; ++b)
                out[b] = uint8_t(float(c0[b]) * (1 - w) + float(c1[b]) * w);
        }
    return image;
}

void cVoxelscope::BuildPlaneTexture(const VolumeTool& plane) {
    VolumeMatrix* m = MainVolume();
    // Leaves the existing texture as it is when there are no colours to slice. While the texture
    // name is still 0, DrawCrossingPlane shows a flat colour instead.
    if (!m || m->colours.empty() || !render)
        return;
    int W = 0, H = 0;
    const std::vector<uint8_t> image = SliceImage(*m, plane.axis, plane.position[plane.axis], W, H);
    render->textures->Replace(&planeTextures[plane.axis], W, H, 4, image.data());
}

void cVoxelscope::DrawCrossingPlane(const VolumeTool& tool) {
    VolumeMatrix* m = MainVolume();
    if (tool.type != 1 || !m)
        return;
    // The draw works on a const tool but has to clear its moved flag once the slice is rebuilt.
    auto& plane = const_cast<VolumeTool&>(tool);
    const int a = plane.axis;
    // The plane is a single sheet that must be visible from both sides.
    glDisable(GL_CULL_FACE);
    // The texture is built here and not in the drag because it needs the current GL context of the
    // drawing code.
    if (plane.moved) {
        BuildPlaneTexture(plane);
        char text[32];
        // Depth below 0 for the horizontal plane; + 0 keeps "-0.00" away.
        const float shown = (a == 1 ? -plane.position[1] : plane.position[a]) + 0.0f;
        std::snprintf(text, sizeof text, "%.2f", shown);
        planeReadout[a] = text;
        if (toolWindow)
            toolWindow->ShowPlanePosition(a, planeReadout[a]);
        plane.moved = false;
    }
    const bool textured = planeTextures[a] != 0;
    if (textured) {
        // White leaves the texels unchanged under GL's default modulate mode; a colour left from
        // earlier drawing would tint the slice.
        glColor4f(1, 1, 1, 1);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, planeTextures[a]);
    } else {
        glDisable(GL_TEXTURE_2D);
        static const float colours[3][4] = {{1, 0.7f, 0, 1}, {0, 0.7f, 1, 1}, {1, 0, 0.7f, 1}};
        glColor4fv(colours[a]);
    }
    const float p = plane.position[a];
    const float x0 = m->minX, x1 = m->maxX, y0 = m->minY, y1 = m->maxY, z0 = m->minZ, z1 = m->maxZ;
    // Corners in the order (1, 0), (1, 1), (0, 1), (0, 1), (0, 0), (1, 0).
    float c[4][3];
    // The corner order must match the texture coordinates below and SliceImage's layout. For the x
    // plane, c[0] is (y1, z1) with texture point (1, 0): last column, highest y, and first row,
    // highest z. Changing one side alone mirrors or turns the slice.
    if (a == 0) {
        const float q[4][3] = {{p, y1, z1}, {p, y1, z0}, {p, y0, z0}, {p, y0, z1}};
        std::memcpy(c, q, sizeof c);
    } else if (a == 1) {
        const float q[4][3] = {{x1, p, z1}, {x1, p, z0}, {x0, p, z0}, {x0, p, z1}};
        std::memcpy(c, q, sizeof c);
    } else {
        const float q[4][3] = {{x1, y1, p}, {x0, y1, p}, {x0, y0, p}, {x1, y0, p}};
        std::memcpy(c, q, sizeof c);
    }
    glBegin(GL_TRIANGLES);
    glTexCoord2f(1, 0), glVertex3fv(c[0]);
    glTexCoord2f(1, 1), glVertex3fv(c[1]);
    glTexCoord2f(0, 1), glVertex3fv(c[2]);
    glTexCoord2f(0, 1), glVertex3fv(c[2]);
    glTexCoord2f(0, 0), glVertex3fv(c[3]);
    glTexCoord2f(1, 0), glVertex3fv(c[0]);
    glEnd();
    if (textured)
        glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
}

// ---------------------------------------------------------------- scales

void cVoxelscope::DrawScaleFrame() {
    const bool light = userOptions.gradientBackground != 0;
    const float(*P)[3] = scaleFrame;
    // May be null; the frame lines are still drawn then, but without the grid.
    VolumeMatrix* m = MainVolume();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    const float grey = light ? 0.8f : 0.2f;
    glColor3f(grey, grey, grey);
    glLineWidth(3);
    // P0 = (xF, ymin, zN), P1 = (xF, ymax, zN), P2 = (xN, ymin, zF), P8 = (xF, ymax, zF).
    const float xF = P[0][0], zN = P[0][2], xN = P[2][0], zF = P[2][2];
    const float ymin = P[0][1], ymax = P[1][1];
    glBegin(GL_LINES);
    glVertex3fv(P[0]), glVertex3fv(P[1]);
    glVertex3fv(P[2]), glVertex3fv(P[3]);
    glVertex3fv(P[4]), glVertex3fv(P[5]);
    glVertex3fv(P[6]), glVertex3fv(P[7]);
    glVertex3f(xF, ymax, zN), glVertex3f(xF, ymax, zF);
    glVertex3f(xF, ymin, zN), glVertex3f(xF, ymin, zF);
    glVertex3f(xN, ymax, zF), glVertex3f(xF, ymax, zF);
    glVertex3f(xN, ymin, zF), glVertex3f(xF, ymin, zF);
    glVertex3f(xF, ymax, zF), glVertex3f(xF, ymin, zF);
    glEnd();
    glLineWidth(1);
    if (m) {
        // Overhang of the grid lines, scaled to the block. With sizeX = sizeZ = 10, mm is 0.05 and
        // L is 0.5; for large blocks L stops at 1.
        const float mm = (std::min(0.5f, m->sizeX / 200) + std::min(0.5f, m->sizeZ / 200)) / 2;
        const float L = std::min(1.0f, 10 * mm);
        // Signs pointing from the F side to the N side, so that the overhang leaves the block
        // whichever way round the frame currently lies.
        const float sz = zN - zF > 0 ? 1.0f : -1.0f, sx = xN - xF > 0 ? 1.0f : -1.0f;
        glBegin(GL_LINES);
        // Each height gives two lines, one on each of the two walls that meet at the edge (xF,
        // zF). The x and z ticks below likewise run over one wall and the floor.
        for (float y : Ticks(m->minY, m->maxY, m->tickY, false)) {
            glVertex3f(xF, y, zF), glVertex3f(xF, y, zN + sz * L);
            glVertex3f(xF, y, zF), glVertex3f(xN + sx * L, y, zF);
        }
        for (float x : Ticks(m->minX, m->maxX, m->tickX, false)) {
            glVertex3f(x, m->minY, zF), glVertex3f(x, m->maxY, zF);
            glVertex3f(x, m->minY, zF), glVertex3f(x, m->minY, zN + sz * L);
        }
        for (float z : Ticks(m->minZ, m->maxZ, m->tickZ, true)) {
            glVertex3f(xF, m->minY, z), glVertex3f(xF, m->maxY, z);
            glVertex3f(xF, m->minY, z), glVertex3f(xN + sx * L, m->minY, z);
        }
        glEnd();
    }
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
}

void cVoxelscope::DrawScaleLabels(bool) {
    // The time switch reaches here; the profiles' sampling does not, so the
    // values stay depths.
    VolumeMatrix* m = MainVolume();
    // Cleared before the early return, so that no texts of an earlier frame remain when there is
    // nothing to label.
    for (auto& t : scaleTexts)
        t.clear();
    if (!m || !render)
        return;
    const bool light = userOptions.gradientBackground != 0;
    const float(*P)[3] = scaleFrame;
    const float xF = P[0][0], zN = P[0][2], xN = P[2][0], zF = P[2][2];
    const float mm = (std::min(0.5f, m->sizeX / 200) + std::min(0.5f, m->sizeZ / 200)) / 2;
    // Larger than the overhang L in DrawScaleFrame, so the numbers stand beyond the line ends: at
    // mm = 0.05 it is 0.8 against 0.5. Change the two together.
    const float K = std::min(1.3f, 16 * mm);
    const float sz = zN - zF > 0 ? 1.0f : -1.0f, sx = xN - xF > 0 ? 1.0f : -1.0f;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    auto text = [&](int axis, float v, float step, float x, float y, float z, bool keep = true) {
        const std::string s = TickText(v, step);
        // GL takes over the current colour at the moment the raster position is set, so the colour
        // has to be chosen before this call.
        glRasterPos3f(x, y, z);
        render->DrawText(s.c_str());
        if (keep)
            scaleTexts[axis].push_back(s);
    };
    if (light)
        glColor3f(1.0f, 0.7f, 0.7f);
    else
        glColor3f(0.4f, 0.1f, 0.1f);
    for (float y : Ticks(m->minY, m->maxY, m->tickY, false)) {
        text(1, y, m->tickY, xF, y, zN + sz * K);
        // The heights are written at two edges but recorded once, hence the false.
        text(1, y, m->tickY, xN + sx * K, y, zF, false);
    }
    if (light)
        glColor3f(0.7f, 0.7f, 1.0f);
    else
        glColor3f(0.1f, 0.1f, 0.4f);
    for (float x : Ticks(m->minX, m->maxX, m->tickX, false))
        text(0, x, m->tickX, x, m->minY, zN + sz * K);
    for (float z : Ticks(m->minZ, m->maxZ, m->tickZ, true))
        text(2, z, m->tickZ, xN + sx * K, m->minY, z);
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
}

void cVoxelscope::DrawClickScale() {
    VolumeMatrix* m = MainVolume();
    if (!pickedPointValid || !clickScaleAllowed || !m || !render)
        return;
    const bool light = userOptions.gradientBackground != 0;
    const float* e = render->camera->eye;
    const float cx = pickedPoint[0], cy = pickedPoint[1], cz = pickedPoint[2];
    // Shifts a point one scene unit towards the eye, so that the ruler is not buried in a surface
    // passing through the picked point.
    auto towardEye = [&](const float q[3], float out[3]) {
        const float d[3] = {e[0] - q[0], e[1] - q[1], e[2] - q[2]};
        float n[3];
        Normalised(d, n);
        for (int i = 0; i < 3; ++i)
            out[i] = q[i] + n[i];
    };
    const std::vector<float> ticks = Ticks(m->minY, m->maxY, m->tickY, false);
    auto vertical = [&] {
        const float lo[3] = {cx, m->minY, cz}, hi[3] = {cx, m->maxY, cz};
        float a[3], b[3];
        towardEye(lo, a), towardEye(hi, b);
        glBegin(GL_LINES);
        glVertex3fv(a), glVertex3fv(b);
        glEnd();
    };
    auto crosses = [&](float h) {
        glBegin(GL_LINES);
        for (float y : ticks) {
            glVertex3f(cx - h, y, cz), glVertex3f(cx + h, y, cz);
            glVertex3f(cx, y, cz - h), glVertex3f(cx, y, cz + h);
        }
        glEnd();
    };
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    if (light)
        glColor3f(0.2f, 0.8f, 0.3f);
    else
        glColor3f(0.1f, 0.1f, 0.4f);
    glLineWidth(5);
    // The wide backing pass writes no depth, so the thin pass over the same line is not tested
    // against it.
    glDepthMask(GL_FALSE);
    vertical();
    crosses(0.15f);
    glDepthMask(GL_TRUE);
    if (light)
        glColor3f(0.8f, 1.0f, 0.0f);
    else
        glColor3f(1.0f, 0.4f, 0.0f);
    glLineWidth(1);
    vertical();
    crosses(0.16f);
    if (light)
        glColor3f(0.2f, 1.0f, 0.3f);
    else
        glColor3f(0.1f, 0.1f, 0.4f);
    const float down[3] = {0, -1, 0};
    for (float y : ticks) {
        const float q[3] = {cx, y, cz};
        const float d[3] = {e[0] - q[0], e[1] - q[1], e[2] - q[2]};
        float n[3], side[3], s[3];
        Normalised(d, n);
        VecCross(n, down, s);
        // Perpendicular to both the view direction and the vertical, so the numbers move sideways
        // off the ruler and stay level with their ticks.
        Normalised(s, side);
        const float len = std::sqrt(VecDot(d, d));
        // The sideways gap grows with the distance, 0.5 units at a distance of 50, and so looks
        // about the same on screen at any zoom.
        glRasterPos3f(q[0] + n[0] + side[0] * 0.01f * len, q[1] + n[1] + side[1] * 0.01f * len,
                      q[2] + n[2] + side[2] * 0.01f * len);
        render->DrawText(TickText(y, m->tickY).c_str());
    }
    // Only points below height 0 have a depth to show; cy = -1.5 is written as 1.50m.
    if (cy < 0) {
        if (light)
            glColor3f(1.0f, 1.0f, 0.0f);
        else
            glColor3f(1.0f, 0.6f, 0.0f);
        glPointSize(8);
        glBegin(GL_POINTS);
        glVertex3fv(pickedPoint);
        glEnd();
        glPointSize(1);
        const float d[3] = {e[0] - cx, e[1] - cy, e[2] - cz};
        float n[3], side[3], s[3], h[3], w[3];
        Normalised(d, n);
        VecCross(n, down, s);
        Normalised(s, side);
        const float hn[3] = {n[0], 0, n[2]};
        Normalised(hn, h);
        // Sum of the sideways direction and the level direction to the eye, giving a leader line
        // that runs diagonally towards the viewer. With the eye straight above, both are zero and
        // the line shrinks to a point.
        const float sw[3] = {side[0] + h[0], side[1] + h[1], side[2] + h[2]};
        Normalised(sw, w);
        const float len = std::sqrt(VecDot(d, d));
        const float a[3] = {cx + n[0], cy + n[1], cz + n[2]};
        const float b[3] = {a[0] + w[0] * 0.1f * len, a[1] + w[1] * 0.1f * len, a[2] + w[2] * 0.1f * len};
        glBegin(GL_LINES);
        glVertex3fv(a), glVertex3fv(b);
        glEnd();
        char text[48];
        std::snprintf(text, sizeof text, "    %.2fm", -cy);
        glRasterPos3fv(b);
        render->DrawText(text);
    }
}

// ---------------------------------------------------------------- labels, tubes

float cVoxelscope::CaptionHeight() const {
    const VolumeMatrix* m = MainVolume();
    return m ? m->maxY + m->sizeY / 5 : 0.0f;
}

// Has to run before DrawLabelTexts, which relies on the window points and the drawing order stored
// here. Both depend on the camera, so they go stale as soon as it moves.
void cVoxelscope::PrepareLabels() {
    if (!MainVolume())
        return;
    labelDrawOrder.clear();
    const float top = CaptionHeight();
    const float* eye = render->camera->eye;
    for (size_t i = 0; i < labels.size(); ++i) {
        TextLabel& l = labels[i];
        const float dx = l.position[0] - eye[0], dy = top - eye[1], dz = l.position[2] - eye[2];
        // Squared distance; the order is the same without the root.
        l.eyeDistance = dx * dx + dy * dy + dz * dz;
        labelDrawOrder.push_back(i);
        const float p[3] = {l.position[0], top, l.position[2]};
        int w[2];
        ProjectScenePoint(p, w);
        l.windowX = w[0], l.windowY = w[1];
    }
    // Farthest first, because DrawLabelTexts works without the depth test and nearer captions must
    // cover the ones behind them.
    std::sort(labelDrawOrder.begin(), labelDrawOrder.end(),
              [this](size_t a, size_t b) { return labels[a].eyeDistance > labels[b].eyeDistance; });
}

void cVoxelscope::DrawLabelStems() {
    if (!MainVolume())
        return;
    const float top = CaptionHeight();
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    auto stem = [&](const float p[3]) {
        glBegin(GL_LINES);
        glVertex3fv(p), glVertex3f(p[0], top, p[2]);
        glEnd();
        glBegin(GL_POINTS);
        glVertex3fv(p);
        glEnd();
    };
    if (pickMarkerVisible) {
        // The phase swings between about 0 and 1, turning round after it has passed either end. It
        // advances once per call, so the pulse runs with the frame rate.
        if (markerPhase > 1.0f)
            markerStep = -0.02f;
        else if (markerPhase < 0.0f)
            markerStep = 0.02f;
        markerPhase += markerStep;
        std::copy(pickedPoint, pickedPoint + 3, pickMarkerPos);
        glDepthMask(GL_FALSE);
        // The phase and the marker position are updated even without a selected profile; just the
        // drawing is left out.
        if (selectedProfileId != -1) {
            glPointSize(12), glLineWidth(8);
            // Green runs from 48 at phase 0 to 176 at phase 1, so the small overshoot at the ends
            // still fits a byte. The marker pulses between red and orange.
            glColor4ub(255, GLubyte(int(markerPhase * 128 + 48)), 0, 136);
            stem(pickMarkerPos);
            glPointSize(4), glLineWidth(2);
            glColor4ubv(markColour);
            stem(pickMarkerPos);
        }
        glDepthMask(GL_TRUE);
    }
    glPointSize(4), glLineWidth(2);
    for (const TextLabel& l : labels) {
        uint8_t c[4];
        // Takes the colour in memory order, so on a little-endian machine the lowest byte is red,
        // as in DrawTubes.
        std::memcpy(c, &l.colour, 4);
        glColor4ubv(c);
        stem(l.position);
    }
    glLineWidth(1), glPointSize(1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
}

void cVoxelscope::DrawLabelTexts() {
    if (!MainVolume() || !render)
        return;
    glDisable(GL_LIGHTING);
    // Captions lie over the scene whatever is in front of them. Their coordinates are window
    // pixels, so the caller must have set a matching pixel projection.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    const int h = render->FontHeight();
    for (size_t i : labelDrawOrder) {
        // The order may come from before a label was deleted; indices past the end are skipped.
        if (i >= labels.size())
            continue;
        const TextLabel& l = labels[i];
        const int x = l.windowX, y = l.windowY, w = render->TextWidth(l.text);
        const float grey = l.brightness > 1.6f ? 0.25f : 0.75f;
        glColor3f(grey, grey, grey);
        glBegin(GL_QUADS);
        glVertex2i(x, y - 6), glVertex2i(x, y + h), glVertex2i(x + w, y + h), glVertex2i(x + w, y - 6);
        glEnd();
        uint8_t c[4];
        std::memcpy(c, &l.colour, 4);
        // Set before the raster position, so the text takes the label's colour along with the
        // border.
        glColor4ubv(c);
        glBegin(GL_LINE_STRIP);
        glVertex2i(x - 1, y - 6), glVertex2i(x - 1, y + h + 1), glVertex2i(x + w + 1, y + h + 1);
        glVertex2i(x + w + 1, y - 6), glVertex2i(x - 1, y - 6);
        glEnd();
        glRasterPos2i(x, y + h / 2);
        render->DrawText(l.text);
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
}

void cVoxelscope::DrawTubes() {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(5);
    for (const Tube& t : tubes) {
        // Red is the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
        glColor3ub(GLubyte(t.colour & 0xFF), GLubyte((t.colour >> 8) & 0xFF),
                   GLubyte((t.colour >> 16) & 0xFF));
        glBegin(GL_LINE_STRIP);
        // Points are packed as x, y, z. Testing i + 2 skips an incomplete last triple and copes
        // with an empty list, where size() - 2 would wrap round.
        for (size_t i = 0; i + 2 < t.points.size(); i += 3)
            glVertex3fv(&t.points[i]);
        glEnd();
    }
    glLineWidth(1);
    glColor3f(1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
}

} // namespace vx
