/*
 * Builds a regular grid of coloured cells from profile traces and draws it as quads ordered by the
 * eye's position. The bounds must be set before AllocateGrid, which sizes and clears the grid;
 * FillFromProfile then writes trace columns, and CalcColorsMatrix fills the gaps between them. The
 * colours and levels arrays run in parallel through Index, and a level of 0 marks a cell still
 * empty. Draw also needs CreateQuadBuffers to have run, since it does nothing until ready is set.
 */
#include "VolumeMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vx {

VolumeMatrix::~VolumeMatrix() {
    ReleaseBuffers();
}

void VolumeMatrix::ReleaseBuffers() {
    // A volume that never made buffers makes no GL call here, so it can be destroyed without a
    // context; otherwise the owning context must be current. Zeroing the names makes a second call
    // harmless.
    if (buffers[0] || buffers[1] || buffers[2])
        glDeleteBuffers(3, buffers);
    buffers[0] = buffers[1] = buffers[2] = 0;
    ready = 0;
}

void VolumeMatrix::CopyBounds(const VolumeMatrix& o) {
    minX = o.minX, maxX = o.maxX, sizeX = o.sizeX;
    minY = o.minY, maxY = o.maxY, sizeY = o.sizeY;
    minZ = o.minZ, maxZ = o.maxZ, sizeZ = o.sizeZ;
}

void VolumeMatrix::AllocateGrid() {
    // The horizontal cell count is held near 50000 while nx : nz follows the ground shape. For
    // sizeX 200 and sizeZ 100 the ratio is 2, so nz = 158 and nx = 317, about 50086 columns of 100
    // cells. A volume with almost no z extent takes the ratio 50000 instead of dividing by it.
    const float ratio = sizeZ > 0.01f ? sizeX / sizeZ : 50000.0f;
    if (ratio >= -0.01f && ratio <= 0.01f) {
        nz = 25000;
        nx = 2;
    } else {
        nz = int(std::sqrt(50000.0f / ratio));
        if (nz < 1)
            nz += 1;
        nx = int(nz * ratio + 1);
    }
    // Very long, thin volumes would exceed this: ratio 50000 gives nz = 1 and nx = 50001, cut to
    // 10000.
    nx = std::min(nx, 10000);
    nz = std::min(nz, 10000);
    ny = 100;
    const size_t cells = size_t(nx) * size_t(ny) * size_t(nz);
    colours.assign(cells, 0);
    levels.assign(cells, 0);
    // The sprite size follows the longest side; when two sides tie for longest, the earlier value
    // stays.
    if (sizeZ > sizeX && sizeZ > sizeY)
        spriteSize = 20 * sizeZ / nz;
    else if (sizeX > sizeZ && sizeX > sizeY)
        spriteSize = 20 * sizeX / nx;
    else if (sizeY > sizeX && sizeY > sizeZ)
        spriteSize = 10 * sizeY / ny;
}

void VolumeMatrix::FillFromProfile(int traces, int samples, const float* spans, const float* xyz,
                                   const uint8_t* src) {
    if (colours.empty() || traces <= 0 || samples <= 0)
        return;
    for (int t = 0; t < traces; ++t) {
        // Each trace has three floats, stored as x with its sign flipped, z, then the elevation of
        // the column's top.
        const float X = -xyz[3 * t], Z = xyz[3 * t + 1], E = xyz[3 * t + 2];
        const float d = spans[t];
        // Traces outside the bounds land in the edge cells. When two traces fall in one column,
        // the later one overwrites the earlier.
        const int ix = std::clamp(int((X - minX) * nx / sizeX), 0, nx - 1);
        const int iz = std::clamp(int((Z - minZ) * nz / sizeZ), 0, nz - 1);
        for (int iy = 0; iy < ny; ++iy) {
            // A trace without depth span has one sample for its whole column.
            int s = 0;
            if (d > 0) {
                // f is the cell's height above the trace's lower end E - d, counted in samples:
                // with d = 10 and 100 samples, a cell 5 units up reads sample 50. Cells below the
                // span repeat sample 0 and cells above it the last one.
                const float f = (iy * sizeY / ny - (E - d - minY)) * samples / d;
                s = f >= float(samples) ? samples - 1 : f <= 0 ? 0 : int(f);
            }
            s = std::clamp(s, 0, samples - 1);
            const size_t cell = Index(ix, iy, iz);
            // The source is laid out row by row, one row per sample and four bytes per trace.
            std::memcpy(&colours[cell], src + (size_t(s) * size_t(traces) + size_t(t)) * 4, 4);
            // 126 is the highest level and marks measured data; the spreading passes count down
            // from it.
            levels[cell] = 126;
        }
    }
}

// Looks from the cell along +x, -x, +z and -z within its own layer, takes the first usable cell in
// each direction, and blends the colours by inverse distance. Returns false, leaving out
// untouched, when no direction finds one. The cell itself must be empty, or its distance of 0
// would be divided by.
bool VolumeMatrix::Weighted(int ix, int iy, int iz, int level, bool interpolate, uint32_t& out) const {
    float dist[4];
    uint32_t found[4];
    int n = 0;
    auto hit = [&](int jx, int jz, int k) {
        const int m = levels[Index(jx, iy, jz)];
        if (interpolate ? m == 0 : m < level)
            return false;
        // When spreading, a stronger source counts as nearer: at level 100, a 126 cell 27 steps
        // away gives 27 / 27 = 1, the same as a level 100 cell next door.
        dist[n] = interpolate ? float(k) : float(k) / float(m + 1 - level);
        found[n] = colours[Index(jx, iy, jz)];
        ++n;
        return true;
    };
    for (int j = ix, end = std::min(nx, ix + 100); j < end; ++j)
        if (hit(j, iz, j - ix))
            break;
    for (int j = ix, end = std::max(0, ix - 100); j >= end; --j)
        if (hit(j, iz, ix - j))
            break;
    for (int j = iz, end = std::min(nz, iz + 100); j < end; ++j)
        if (hit(ix, j, j - iz))
            break;
    for (int j = iz, end = std::max(0, iz - 100); j >= end; --j)
        if (hit(ix, j, iz - j))
            break;
    if (n == 0)
        return false;
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += 1 / dist[i];
    if (sum <= 1e-5f)
        sum = 1;
    uint8_t bytes[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        // Distances 1 and 3 give a sum of 4/3 and so weights of 0.75 and 0.25.
        const float w = (1 / dist[i]) / sum;
        uint8_t c[4];
        std::memcpy(c, &found[i], 4);
        for (int b = 0; b < 4; ++b)
            bytes[b] = uint8_t(bytes[b] + int(c[b] * w));
    }
    std::memcpy(&out, bytes, 4);
    return true;
}

void VolumeMatrix::SpreadCell(int ix, int iy, int iz, int level) {
    const size_t cell = Index(ix, iy, iz);
    if (levels[cell] != 0)
        return;
    uint32_t c;
    if (!Weighted(ix, iy, iz, level, false, c))
        return;
    colours[cell] = c;
    // One below the source level, so the next pass of CalcColorsMatrix picks this cell up and
    // grows from it.
    levels[cell] = int8_t(level - 1);
}

void VolumeMatrix::InterpolateCell(int ix, int iy, int iz) {
    const size_t cell = Index(ix, iy, iz);
    if (levels[cell] != 0)
        return;
    uint32_t c;
    if (!Weighted(ix, iy, iz, 0, true, c))
        return;
    colours[cell] = c;
    levels[cell] = 1;
}

void VolumeMatrix::CalcColorsMatrix() {
    if (levels.empty())
        return;
    // Each pass grows cells of level L by one step in x and z, never in y. New cells get L - 1,
    // too low to serve as sources in the same pass, so the scan order does not affect the result.
    // Stopping at 2 keeps the last written level at 1, above the empty mark.
    for (int L = 126; L >= 2; --L) {
        for (int iy = 0; iy < ny; ++iy) {
            // A cancelled run returns at once and leaves the grid partly filled.
            if (Cancelled())
                return;
            for (int ix = 0; ix < nx; ++ix)
                for (int iz = 0; iz < nz; ++iz) {
                    if (levels[Index(ix, iy, iz)] != L)
                        continue;
                    for (int j = std::max(0, ix - 1); j <= std::min(nx - 1, ix + 1); ++j)
                        if (levels[Index(j, iy, iz)] < L - 1)
                            SpreadCell(j, iy, iz, L);
                    for (int j = std::max(0, iz - 1); j <= std::min(nz - 1, iz + 1); ++j)
                        if (levels[Index(ix, iy, j)] < L - 1)
                            SpreadCell(ix, iy, j, L);
                }
        }
    }
    // Cells the spreading did not reach are blended from any filled cell in range. Cells filled
    // here count as sources for later ones, so the scan order matters in this step.
    for (int iy = 0; iy < ny && !Cancelled(); ++iy)
        for (int ix = 0; ix < nx; ++ix)
            for (int iz = 0; iz < nz; ++iz)
                InterpolateCell(ix, iy, iz);
}

// Cells are paired by index, so both grids need the same nx, ny and nz. The darker colour by r + g
// + b wins, while the larger alpha is kept whichever side it comes from; levels stay as they are.
void VolumeMatrix::MergeFrom(const VolumeMatrix& other) {
    if (other.colours.size() != colours.size())
        return;
    for (size_t i = 0; i < colours.size(); ++i) {
        uint8_t a[4], b[4];
        std::memcpy(a, &colours[i], 4);
        std::memcpy(b, &other.colours[i], 4);
        if (b[0] + b[1] + b[2] < a[0] + a[1] + a[2])
            a[0] = b[0], a[1] = b[1], a[2] = b[2];
        a[3] = std::max(a[3], b[3]);
        std::memcpy(&colours[i], a, 4);
    }
}

void VolumeMatrix::TakeGrid(VolumeMatrix& o) {
    // Swapping avoids copying the cells and leaves the old arrays with o. Bounds and GL buffers
    // are not exchanged.
    colours.swap(o.colours);
    levels.swap(o.levels);
    nx = o.nx, ny = o.ny, nz = o.nz;
    spriteSize = o.spriteSize;
}

void VolumeMatrix::CreateQuadBuffers() {
    ReleaseBuffers();
    quadCount = 1;
    // All four corners share one point and differ only in texture coordinates, so the quad has no
    // area until a vertex program spreads it around the cell position that DrawCell sends.
    static const float corners[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const float coords[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    static const uint32_t indices[6] = {0, 1, 2, 2, 3, 0};
    glGenBuffers(3, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof coords, coords, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    ready = 1;
}

int VolumeMatrix::FindEyeOctant(const float* eye) {
    eyeOctant = 0;
    // A bit is set when the eye is nearer the high side: with x from 0 to 10 and the eye at 8, 8 >
    // 2 sets bit 1. Bits 2 and 4 do the same for y and z.
    if (std::fabs(eye[0] - minX) > std::fabs(eye[0] - maxX))
        eyeOctant |= 1;
    if (std::fabs(eye[1] - minY) > std::fabs(eye[1] - maxY))
        eyeOctant |= 2;
    if (std::fabs(eye[2] - minZ) > std::fabs(eye[2] - maxZ))
        eyeOctant |= 4;
    return eyeOctant;
}

void VolumeMatrix::DrawCell(int iy, int ix, int iz, float f) {
    const size_t cell = Index(ix, iy, iz);
    const float cx = minX + ix * sizeX / nx, cy = minY + iy * sizeY / ny, cz = minZ + iz * sizeZ / nz;
    // These coordinates are current GL state applied to the whole quad, so they must be set before
    // the draw call. The position is the cell's low corner.
    glMultiTexCoord4f(GL_TEXTURE1, cx, cy, cz, spriteSize);
    const float a = float(colours[cell] >> 24) / 255.0f;
    // For a = 0.5 and f = 0, t is 0.125, and the four values sent are 0.5, 0.75, 0.6125 and
    // 0.11125.
    const float t = std::min(1.0f, (f * f + a * a) * a);
    glMultiTexCoord4f(GL_TEXTURE2, a, std::min(1.0f, 3 * (a - a * a)), 0.7f * (1 - t), f / 100 + 0.89f * t);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT, nullptr);
}

void VolumeMatrix::Draw(const float* eye, float cutoff, const float* target) {
    if (!ready || colours.empty())
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    FindEyeOctant(eye);
    // Ascending order is used when the eye is towards the high end, so far cells are drawn before
    // near ones, as blending needs.
    const bool asc[3] = {(eyeOctant & 1) != 0, eye[1] > target[1], (eyeOctant & 4) != 0};
    const float D[3] = {std::fabs(eye[0] - target[0]), std::fabs(eye[1] - target[1]), std::fabs(eye[2] - target[2])};
    int major = -1;
    for (int a = 0; a < 3; ++a)
        if (D[a] > D[(a + 1) % 3] && D[a] > D[(a + 2) % 3])
            major = a;
    if (major >= 0) {
        int r1 = (major + 1) % 3, r2 = (major + 2) % 3;
        if (r1 > r2)
            std::swap(r1, r2);
        const int second = D[r1] > D[r2] ? r1 : r2;
        const int third = second == r1 ? r2 : r1;
        // The axis with the largest eye-to-target distance becomes the outer loop and the smallest
        // the inner one, so whole slices are finished along the main viewing direction.
        const int order[3] = {major, second, third};
        const int counts[3] = {nx, ny, nz};
        // Only a subset of cells is drawn: 317 columns in steps of 8 give 40 positions.
        const int steps[3] = {8, 4, 8};
        auto values = [&](int axis) {
            std::vector<int> v;
            if (asc[axis])
                for (int i = 0; i < counts[axis]; i += steps[axis])
                    v.push_back(i);
            else
                for (int i = counts[axis] - 1; i >= 0; i -= steps[axis])
                    v.push_back(i);
            return v;
        };
        const std::vector<int> l0 = values(order[0]), l1 = values(order[1]), l2 = values(order[2]);
        int idx[3];
        for (int a : l0) {
            idx[order[0]] = a;
            for (int b : l1) {
                idx[order[1]] = b;
                for (int c : l2) {
                    idx[order[2]] = c;
                    DrawCell(idx[1], idx[0], idx[2], cutoff);
                }
            }
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

void VolumeMatrix::DrawBox() {
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.5f, 0.6f, 1.0f);
    const float xs[2] = {minX, maxX}, ys[2] = {minY, maxY}, zs[2] = {minZ, maxZ};
    glBegin(GL_LINES);
    // Each of the four passes draws one edge along x, one along y and one along z, twelve in all.
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) {
            glVertex3f(xs[0], ys[a], zs[b]), glVertex3f(xs[1], ys[a], zs[b]);
            glVertex3f(xs[a], ys[0], zs[b]), glVertex3f(xs[a], ys[1], zs[b]);
            glVertex3f(xs[a], ys[b], zs[0]), glVertex3f(xs[a], ys[b], zs[1]);
        }
    glEnd();
    // Texturing and lighting are switched on here whatever their state was before the call.
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
}

} // namespace vx
