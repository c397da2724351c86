/*
 * Turns the scattered points of one surface into an indexed triangle mesh and draws it from GL
 * buffers. MakeMesh bins the points, closes the gaps along x, then along z, then from four
 * directions, widens the extent and numbers its cells as vertices, and ComputeNormals works from
 * the finished triangles. The steps share one LayerGrid, where filled says that a cell has a
 * height and extent that it becomes a vertex. Build adds the upload, which needs a current GL
 * context. The mean height left behind is the sort key of LayerRecordLess.
 */
#include "LayerShape.h"

#include "cVoxelscope.h"

#include <algorithm>
#include <cmath>

namespace vx {

namespace {
// A zero vector stays zero instead of being divided into NaNs, so triangles without area do no
// harm to the sums in ComputeNormals.
void Normalise(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        v[0] /= l, v[1] /= l, v[2] /= l;
}
} // namespace

// Leaves the GL buffers alone, since deleting them needs a current context: ReleaseBuffers has to
// run first, or the names are lost with the object.
VolumeShape::~VolumeShape() = default;

void VolumeShape::ReleaseBuffers() {
    // With no names held, GL is not called at all, so an object that was never uploaded can be
    // released without a context.
    if (buffers[0] || buffers[1] || buffers[2] || buffers[3])
        glDeleteBuffers(4, buffers);
    ForgetBuffers();
}

void VolumeShape::UploadBuffers() {
    // A rebuild would otherwise overwrite the old names and leak their buffers.
    ReleaseBuffers();
    glGenBuffers(4, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(normals.size() * sizeof(float)), normals.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(texCoords.size() * sizeof(float)), texCoords.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[3]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(triangles.size() * sizeof(uint32_t)), triangles.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    triangleCount = int32_t(triangles.size() / 3);
}

// Splits about 10,000 cells by the aspect ratio a, as 100a times 100/a: 200 by 100 gives a = 2, so
// 200 by 50 cells. A zero zsize gives 99 by 101. The limits on a cap nx at 3000 and nz at 9990,
// and the minimum of 3 keeps the divisor nz - 1 in MakeMesh above zero.
void LayerShape::GridShape(float xsize, float zsize, int& nx, int& nz) {
    float a = zsize != 0 ? xsize / zsize : 0.99f;
    if (a < 0.01f)
        a = 0.01001f;
    if (a > 30)
        a = 30;
    nx = int(100 * a);
    nz = int(100 / a);
    if (nx <= 3)
        nx = 3;
    if (nz <= 3)
        nz = 3;
}

// Straight-line bridging of short gaps along one axis: a cell between two
// filled cells, each nearer than a tenth of the axis, takes the linear blend.
template <bool AlongX> static void Bridge(LayerGrid& g) {
    const int n = AlongX ? g.nx : g.nz;
    const float limit = float(n) / 10;
    for (int ix = 0; ix < g.nx; ++ix)
        for (int iz = 0; iz < g.nz; ++iz) {
            const size_t c = g.At(ix, iz);
            if (g.filled[c])
                continue;
            const int pos = AlongX ? ix : iz;
            auto cell = [&](int k) { return AlongX ? g.At(k, iz) : g.At(ix, k); };
            // Zero means that no filled cell was found on that side, as real distances start at 1.
            int d1 = 0, d2 = 0;
            for (int k = pos + 1; k < n; ++k)
                if (g.filled[cell(k)]) {
                    d1 = k - pos;
                    break;
                }
            for (int k = pos - 1; k >= 0; --k)
                if (g.filled[cell(k)]) {
                    d2 = pos - k;
                    break;
                }
            if (!d1 || !d2 || !(float(d1) < limit) || !(float(d2) < limit))
                continue;
            const float h1 = g.heights[cell(pos + d1)], h2 = g.heights[cell(pos - d2)];
            // Each end is weighted by the distance to the other, so the nearer counts more: 10 at
            // distance 1 and 4 at distance 2 give (10 * 2 + 4 * 1) / 3 = 8.
            g.heights[c] = (h1 * float(d2) + h2 * float(d1)) / float(d1 + d2);
            // Set within the scan, so this cell serves as an end for the cells after it. It lies
            // on the same straight line, so the blend further along the gap does not bend.
            g.filled[c] = 1;
        }
}

void LayerShape::BridgeAlongX(LayerGrid& g) {
    Bridge<true>(g);
}

void LayerShape::BridgeAlongZ(LayerGrid& g) {
    Bridge<false>(g);
}

// Gives each cell still empty the mean of the nearest filled cells in the four grid directions,
// weighted by 1/distance: 6 at distance 1 and 3 at distance 2 give (6 + 1.5) / 1.5 = 5. Cells
// filled here count for later ones, so the result depends on the scan order.
void LayerShape::FillRemaining(LayerGrid& g) {
    for (int ix = 0; ix < g.nx; ++ix)
        for (int iz = 0; iz < g.nz; ++iz) {
            const size_t c = g.At(ix, iz);
            if (g.filled[c])
                continue;
            float sum = 0, weights = 0;
            auto look = [&](int dx, int dz) {
                for (int jx = ix + dx, jz = iz + dz, d = 1; jx >= 0 && jx < g.nx && jz >= 0 && jz < g.nz;
                     jx += dx, jz += dz, ++d)
                    if (g.filled[g.At(jx, jz)]) {
                        sum += g.heights[g.At(jx, jz)] / float(d);
                        weights += 1 / float(d);
                        return;
                    }
            };
            look(1, 0), look(-1, 0), look(0, 1), look(0, -1);
            g.heights[c] = weights > 0 ? sum / weights : 0;
            g.filled[c] = 1;
        }
}

// Joined cells mark their own row and column, so the extent spreads with the scan. What stays out
// is the corner before both the first occupied row and the first occupied column: with points in
// cells (2, 3) and (4, 1), just (0, 0) and (1, 0) remain outside. Without points nothing joins.
void LayerShape::MarkExtent(LayerGrid& g) {
    // A row or column holding a cell of the extent, cells joined in this
    // pass included.
    std::vector<char> row(size_t(g.nx), 0), column(size_t(g.nz), 0);
    for (int ix = 0; ix < g.nx; ++ix)
        for (int iz = 0; iz < g.nz; ++iz)
            if (g.extent[g.At(ix, iz)])
                row[size_t(ix)] = column[size_t(iz)] = 1;
    for (int ix = 0; ix < g.nx; ++ix)
        for (int iz = 0; iz < g.nz; ++iz) {
            const size_t c = g.At(ix, iz);
            if (!g.extent[c] && (row[size_t(ix)] || column[size_t(iz)])) {
                g.extent[c] = 1;
                row[size_t(ix)] = column[size_t(iz)] = 1;
            }
        }
}

void LayerShape::MakeMesh(int pointCount, const float* points, const float b[9]) {
    const float xmin = b[0], xsize = b[2], zmin = b[6], zsize = b[8];
    LayerGrid& g = grid;
    GridShape(xsize, zsize, g.nx, g.nz);
    const size_t cells = size_t(g.nx) * size_t(g.nz);
    g.heights.assign(cells, 0.0f);
    g.filled.assign(cells, 0);
    g.extent.assign(cells, 0);
    g.vertexNumber.assign(cells, -1);
    for (int i = 0; i < pointCount; ++i) {
        const float* p = points + size_t(3 * i);
        int ix = xsize != 0 ? int((p[0] - xmin) * float(g.nx) / xsize) : 0;
        int iz = zsize != 0 ? int((p[2] - zmin) * float(g.nz) / zsize) : 0;
        // A point on the upper bound computes to nx, one past the last cell, and is pulled back
        // into it; points outside the bounds land in the edge cells.
        ix = std::clamp(ix, 0, g.nx - 1);
        iz = std::clamp(iz, 0, g.nz - 1);
        const size_t c = g.At(ix, iz);
        // When several points share a cell, the last one sets its height.
        g.heights[c] = p[1];
        g.filled[c] = g.extent[c] = 1;
    }
    // The order matters: the z pass also uses cells bridged along x, and FillRemaining takes what
    // neither pass could close.
    BridgeAlongX(g);
    BridgeAlongZ(g);
    FillRemaining(g);
    MarkExtent(g);

    vertices.clear(), normals.clear(), texCoords.clear(), triangles.clear();
    double sum = 0;
    int count = 0;
    for (int ix = 0; ix < g.nx; ++ix)
        for (int iz = 0; iz < g.nz; ++iz) {
            const size_t c = g.At(ix, iz);
            if (!g.extent[c])
                continue;
            // Vertices are numbered densely in scan order, the order in which they are appended,
            // so the number doubles as the index into vertices. Cells outside the extent keep -1.
            g.vertexNumber[c] = count++;
            const float y = g.heights[c];
            vertices.insert(vertices.end(), {xmin + float(ix) * xsize / float(g.nx), y,
                                             zmin + float(iz) * zsize / float(g.nz - 1)});
            sum += y;
        }
    meanHeight = count ? sum / count : 0.0;
    normals.assign(size_t(count) * 3, 0.0f);
    // The texture coordinates stay zero, but Draw binds them as an array, so each vertex needs its
    // pair.
    texCoords.assign(size_t(count) * 2, 0.0f);
    triangles.reserve(size_t(count) * 3);
    auto in = [&](int ix, int iz) { return g.extent[g.At(ix, iz)] != 0; };
    auto v = [&](int ix, int iz) { return uint32_t(g.vertexNumber[g.At(ix, iz)]); };
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) { triangles.insert(triangles.end(), {a, b, c}); };
    for (int ix = 0; ix + 1 < g.nx; ++ix)
        for (int iz = 0; iz + 1 < g.nz; ++iz) {
            // A, B, C and D run round the cell's corners. Four corners give two triangles sharing
            // the diagonal A-C, three give one, fewer give none. The corners are taken in the same
            // turning direction each time, which ComputeNormals relies on for the sign.
            const bool A = in(ix, iz), B = in(ix, iz + 1), C = in(ix + 1, iz + 1), D = in(ix + 1, iz);
            if (A) {
                if (B && C)
                    tri(v(ix, iz), v(ix, iz + 1), v(ix + 1, iz + 1));
                if (D && C)
                    tri(v(ix, iz), v(ix + 1, iz + 1), v(ix + 1, iz));
                if (D && B && !C)
                    tri(v(ix, iz), v(ix, iz + 1), v(ix + 1, iz));
            } else if (B && C && D) {
                tri(v(ix, iz + 1), v(ix + 1, iz + 1), v(ix + 1, iz));
            }
        }
    ComputeNormals();
}

// Averages the unit normals of the triangles round each vertex, so large and small triangles count
// alike. Needs normals already sized to the vertices, as MakeMesh does.
void LayerShape::ComputeNormals() {
    const size_t n = vertices.size() / 3;
    std::vector<float> sum(n * 3, 0.0f);
    std::vector<int> uses(n, 0);
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const float* P = &vertices[triangles[t] * 3];
        const float* Q = &vertices[triangles[t + 1] * 3];
        const float* R = &vertices[triangles[t + 2] * 3];
        const float a[3] = {P[0] - R[0], P[1] - R[1], P[2] - R[2]};
        const float b[3] = {R[0] - Q[0], R[1] - Q[1], R[2] - Q[2]};
        float f[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        Normalise(f);
        for (size_t k = 0; k < 3; ++k) {
            const uint32_t i = triangles[t + k];
            for (int c = 0; c < 3; ++c)
                sum[i * 3 + size_t(c)] += f[c];
            ++uses[i];
        }
    }
    for (size_t i = 0; i < n; ++i) {
        // A vertex in no triangle keeps its zero normal, and the division by uses is avoided.
        if (!uses[i])
            continue;
        // The cross product points down for MakeMesh's winding, hence the minus: the flat triangle
        // (0,0,0), (0,0,1), (1,0,1) gives (0,-1,0), turned to (0,1,0).
        float m[3] = {-sum[i * 3] / float(uses[i]), -sum[i * 3 + 1] / float(uses[i]),
                      -sum[i * 3 + 2] / float(uses[i])};
        Normalise(m);
        std::copy(m, m + 3, &normals[i * 3]);
    }
}

void LayerShape::Build(int pointCount, const float* points, int, uint32_t c, const float bounds[9]) {
    MakeMesh(pointCount, points, bounds);
    UploadBuffers();
    SetColour(c);
}

// Red is in the lowest byte: 0x00FF8000 gives red 0, green 128/255 and blue 1. The top byte is
// ignored and alpha is 1. Draw hands the colour to GL each time, so a change needs no new upload.
void LayerShape::SetColour(uint32_t c) {
    colour[0] = float(c & 0xFF) / 255;
    colour[1] = float((c >> 8) & 0xFF) / 255;
    colour[2] = float((c >> 16) & 0xFF) / 255;
    colour[3] = 1.0f;
}

void LayerShape::Draw() {
    if (!buffers[0] || !triangleCount)
        return;
    glColor4fv(colour);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // A gl...Pointer call takes the array buffer bound at that moment, so each bind must come just
    // before its pointer; nullptr then means offset 0 in the buffer.
    glBindBuffer(GL_ARRAY_BUFFER, buffers[1]);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[2]);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[3]);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glDrawElements(GL_TRIANGLES, GLsizei(3 * triangleCount), GL_UNSIGNED_INT, nullptr);
    // Unbound again so that later code passing client memory does not have its pointers read as
    // buffer offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

// The record owns its surface. The GL buffers must have been released or forgotten beforehand.
LayerRecord::~LayerRecord() {
    delete surface;
}

bool LayerRecordLess(const LayerRecord* a, const LayerRecord* b) {
    return a->surface && b->surface && a->surface->meanHeight < b->surface->meanHeight;
}

} // namespace vx
