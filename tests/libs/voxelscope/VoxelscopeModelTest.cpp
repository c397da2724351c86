// The viewer's camera, vectors, volume matrix and profile store, without a window.
#include "Camera.h"
#include "LayerShape.h"
#include "ProfileCurtain.h"
#include "VecMath.h"
#include "VolumeMatrix.h"
#include "Voxelscope.h"
#include "cVoxelscope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace vx;

namespace {

struct Line {
    std::vector<float> xyz, depth;
    std::vector<uint32_t> pixels;
    int n = 0, m = 4;
    void Add(float x, float y, float z, float d = 2) {
        xyz.insert(xyz.end(), {x, y, z});
        depth.push_back(d);
        ++n;
    }
    int Send(int key = 0, bool fast = true) {
        pixels.assign(size_t(n) * size_t(m), 0xff00ff00u);
        return fast ? vxAddProfileFastId(n, m, depth.data(), xyz.data(), pixels.data(), nullptr, 0, nullptr, u"L", key)
                    : vxAddProfileId(n, m, depth.data(), xyz.data(), pixels.data(), nullptr, 0, nullptr, u"L", key);
    }
};

// Key traces of a curtain as trace indices (u = t / n on the top vertex).
std::vector<int> Keys(int id, int n) {
    const ProfileCurtain* c = Viewer()->curtains.at(id);
    std::vector<int> keys;
    for (int i = 0; i < c->keyCount; ++i)
        keys.push_back(int(std::lround(c->texCoords[size_t(4 * i)] * float(n))));
    return keys;
}

} // namespace

TEST(VxCamera, StartRotateZoomPan) {
    Camera c;
    c.Rotate(0, 0);
    EXPECT_NEAR(c.eye[0], 8.572f, 1e-3);
    EXPECT_NEAR(c.eye[1], 5.150f, 1e-3);
    EXPECT_NEAR(c.eye[2], 0.0f, 1e-5);
    c.Rotate(0, 370);
    EXPECT_FLOAT_EQ(c.azimuth, 10);
    Camera d;
    d.Rotate(0, 5);
    d.Rotate(0, -10);
    EXPECT_FLOAT_EQ(d.azimuth, 355);
    Camera z;
    z.Zoom(-2000);
    EXPECT_FLOAT_EQ(z.distance, 0.1f);
    z.distance = 800;
    z.Zoom(1000);
    EXPECT_FLOAT_EQ(z.distance, 1000);
    Camera p;
    p.target[1] = 4;
    p.Rotate(0, 90);
    p.changed = false;
    p.Pan(10, 0);
    EXPECT_FLOAT_EQ(p.target[1], 0);
    EXPECT_TRUE(p.changed);
    // Azimuth 90: a pan to the right moves the target along -x by dx * k / 100.
    EXPECT_NEAR(p.target[0], -0.1f, 1e-5);
    // A wheel notch forward and back: factors 1.12 and 0.88.
    Camera w;
    w.Zoom(120);
    EXPECT_NEAR(w.distance, 11.2f, 1e-4);
}

TEST(VxVectors, NewtonSqrtAndNormalize) {
    struct Case {
        float x;
        int precision;
        float expect;
    } cases[] = {{4, 3, 2}, {0, 3, 0}, {5e-7f, 3, 2.5e-7f}, {2, 6, std::sqrt(2.0f)}};
    for (const Case& c : cases)
        EXPECT_NEAR(NewtonSqrt(c.x, c.precision), c.expect, 1e-7f) << c.x;
    float zero[3] = {0, 0, 0};
    VecNormalize(zero);
    EXPECT_EQ(zero[0], 0);
    EXPECT_EQ(zero[2], 0);
    float v[3] = {3, 0, 4};
    VecNormalize(v);
    EXPECT_NEAR(v[0], 0.6f, 1e-6);
    float a[3] = {1, 0, 0}, b[3] = {0, 1, 0}, c[3];
    VecCross(a, b, c);
    EXPECT_EQ(c[2], 1);
}

TEST(VxVolumeMatrix, GridSizeFollowsTheBounds) {
    struct Case {
        float sx, sy, sz;
        int nx, nz;
    } cases[] = {{100, 10, 100, 224, 223}, {100, 10, 0.005f, 10000, 1}, {0.005f, 10, 100, 2, 10000}};
    for (const Case& c : cases) {
        VolumeMatrix v;
        v.sizeX = c.sx, v.sizeY = c.sy, v.sizeZ = c.sz;
        v.AllocateGrid();
        EXPECT_EQ(v.nx, c.nx) << c.sx << " x " << c.sz;
        EXPECT_EQ(v.nz, c.nz) << c.sx << " x " << c.sz;
        EXPECT_EQ(v.ny, 100);
        EXPECT_EQ(v.colours.size(), size_t(c.nx) * 100 * size_t(c.nz));
    }
    VolumeMatrix same;
    same.sizeX = 100, same.sizeY = 10, same.sizeZ = 100;
    same.AllocateGrid();
    EXPECT_FLOAT_EQ(same.spriteSize, 0.01f); // no strictly largest size
}

TEST(VxVolumeMatrix, InterpolationWeightsMergeAndReach) {
    VolumeMatrix v;
    v.sizeX = 50, v.sizeY = 1, v.sizeZ = 0.001f; // one row of cells along x
    v.AllocateGrid();
    ASSERT_EQ(v.nz, 1);
    auto put = [&](int ix, uint32_t c, int level) {
        v.colours[v.Index(ix, 0, 0)] = c;
        v.levels[v.Index(ix, 0, 0)] = int8_t(level);
    };
    put(13, 0x000000c8u, 126); // 3 cells to +x of 10
    put(9, 0x00000064u, 126);  // 1 cell to -x
    v.InterpolateCell(10, 0, 0);
    // 200 / 4 + 100 * 3 / 4 = 125
    EXPECT_EQ(v.colours[v.Index(10, 0, 0)] & 0xff, 125u);
    EXPECT_EQ(v.levels[v.Index(10, 0, 0)], 1);
    // 150 cells from anything: out of reach of both searches.
    put(500, 0xffu, 126);
    v.InterpolateCell(700, 0, 0);
    EXPECT_EQ(v.levels[v.Index(700, 0, 0)], 0);

    VolumeMatrix a, b;
    a.colours = {0xc80a0a0au};
    b.colours = {0x64050505u};
    a.MergeFrom(b);
    EXPECT_EQ(a.colours[0], 0xc8050505u);
}

TEST(VxVolumeMatrix, ProfileFillsItsColumnAndSpreadingReachesTheNextProfile) {
    // Two parallel east-west lines 10 m apart, a reflector colour in the
    // lower half of every trace: the gap between them takes that colour.
    VolumeMatrix v;
    v.minX = -10, v.maxX = 0, v.sizeX = 10;
    v.minY = -2, v.maxY = 0, v.sizeY = 2;
    v.minZ = 0, v.maxZ = 10, v.sizeZ = 10;
    v.AllocateGrid();
    const int traces = 11, samples = 2;
    std::vector<float> spans(traces, 2.0f);
    std::vector<uint32_t> colours(size_t(traces) * samples);
    for (int t = 0; t < traces; ++t) {
        colours[size_t(t)] = 0xff0000ffu;          // sample 0 (bottom): red
        colours[size_t(traces + t)] = 0xffffffffu; // sample 1 (top): white
    }
    for (float z : {0.0f, 10.0f}) {
        std::vector<float> xyz;
        for (int t = 0; t < traces; ++t)
            xyz.insert(xyz.end(), {float(t), z, 0.0f});
        v.FillFromProfile(traces, samples, spans.data(), xyz.data(), reinterpret_cast<const uint8_t*>(colours.data()));
    }
    const int ix = v.nx / 2;
    EXPECT_EQ(v.levels[v.Index(ix, 10, 0)], 126);
    EXPECT_EQ(v.colours[v.Index(ix, 10, 0)], 0xff0000ffu);
    EXPECT_EQ(v.colours[v.Index(ix, 90, v.nz - 1)], 0xffffffffu);
    v.CalcColorsMatrix();
    const size_t mid = v.Index(ix, 10, v.nz / 2);
    EXPECT_GT(v.levels[mid], 0);
    // Every weighted step truncates, so the colour darkens on its way; it
    // stays the reflector's and never takes the white above it.
    const uint32_t c = v.colours[mid];
    EXPECT_GT(c & 0xff, 150u) << std::hex << c;
    EXPECT_EQ(c & 0x00ffff00u, 0u) << std::hex << c;
    const uint32_t above = v.colours[v.Index(ix, 90, v.nz / 2)];
    EXPECT_GT((above >> 8) & 0xff, 150u) << std::hex << above;
}

TEST(VxExports, NeutralAnswersWithoutAViewer) {
    float p[3] = {0, 0, 0};
    EXPECT_EQ(vxIsWindowExist(), 0);
    EXPECT_EQ(vxGet3DWindowHandle(), 0u);
    EXPECT_EQ(vxSetColorModel(1), -1);
    EXPECT_EQ(vxOpenVolumeWindow(0, 1049), 0);
    EXPECT_EQ(vxAddProfile(1, 1, p, p, nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(vxAddProfileFastId(1, 1, p, p, nullptr, nullptr, 0, nullptr, u"x", 0), -1);
    EXPECT_EQ(vxGetSelectedProfileId(), -1);
    EXPECT_FALSE(vxSetProfileParameters(0, nullptr));
    EXPECT_EQ(vxAddTube(1, p, u"t", 1, 0), -1);
    EXPECT_EQ(vxDeleteTube(1), -1);
    vxClear();
    vxCloseWindow();
    EXPECT_EQ(vxInit(), 1);
    EXPECT_EQ(vxInit(), 1);
}

TEST(VxProfileStore, KeyTracesFollowTheTrack) {
    ASSERT_EQ(vxInit(), 1);
    Line straight;
    for (int i = 0; i < 100; ++i)
        straight.Add(float(i), 0, 0);
    EXPECT_EQ(Keys(straight.Send(), 100), (std::vector<int>{0, 99}));
    Line turn;
    for (int i = 0; i <= 40; ++i)
        turn.Add(float(i), 0, 0);
    for (int i = 41; i < 100; ++i)
        turn.Add(40, float(i - 40), 0);
    EXPECT_EQ(Keys(turn.Send(), 100), (std::vector<int>{0, 40, 99}));
    Line back;
    for (int i = 0; i <= 50; ++i)
        back.Add(float(i), 0, 0);
    for (int i = 51; i < 100; ++i)
        back.Add(float(100 - i), 0, 0);
    const std::vector<int> keys = Keys(back.Send(), 100);
    EXPECT_NE(std::find(keys.begin(), keys.end(), 50), keys.end());
    Line one;
    one.Add(5, 5, 1);
    EXPECT_EQ(Keys(one.Send(), 1), (std::vector<int>{0}));
    // A first step under 0.1 m along y: the reference is x, trace 0 a key twice.
    Line shortStep;
    for (int i = 0; i < 10; ++i)
        shortStep.Add(0, float(i) * 0.05f, 0);
    EXPECT_EQ(Keys(shortStep.Send(), 10), (std::vector<int>{0, 0, 9}));
}

TEST(VxProfileStore, BoundsTicksNamesGroupsAndParameters) {
    ASSERT_EQ(vxInit(), 1);
    cVoxelscope* v = Viewer();
    float depth[3] = {2, 2, 2}, xyz[9] = {0, 0, 1, -1, 0, 1, -3, 0, 1};
    uint32_t px[6] = {};
    // The fast form names with last + 1, the other with last + 2.
    EXPECT_EQ(vxAddProfileFast(3, 2, depth, xyz, px, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(std::u16string(v->curtains.at(0)->name), u"Profile_0");
    EXPECT_EQ(vxAddProfile(3, 2, depth, xyz, px, nullptr, 0, nullptr, 7), 1);
    EXPECT_EQ(std::u16string(v->curtains.at(1)->name), u"Profile_2");
    const VolumeMatrix* m = v->MainVolume();
    EXPECT_FLOAT_EQ(m->minX, 0);
    EXPECT_FLOAT_EQ(m->maxX, 3);
    EXPECT_FLOAT_EQ(m->minY, -1);
    EXPECT_FLOAT_EQ(m->maxY, 1);
    EXPECT_FLOAT_EQ(m->sizeZ, 0.005f);
    EXPECT_FLOAT_EQ(m->tickX, 0.5f);
    EXPECT_FLOAT_EQ(m->tickZ, 0.001f);
    EXPECT_EQ(v->volumeMatrixCount, 2); // keys 0 and 7
    EXPECT_EQ(v->volumeGroups.at(7), 2);

    float mean[2] = {3, 4}, gain[2] = {5, 6};
    VxProfileParameters p{mean, 0.25f, 0.75f, gain};
    EXPECT_TRUE(vxSetProfileParameters(1, &p));
    EXPECT_FLOAT_EQ(v->profileParameters.at(1).gainCurve[1], 6);
    EXPECT_FLOAT_EQ(v->profileParameters.at(1).level1, 0.25f);
    EXPECT_FALSE(vxSetProfileParameters(9, &p));
    EXPECT_NEAR(v->profileParameters.at(0).meanTrace[1], std::sin(0.2) * 100, 1e-4);

    vxSetSelectedProfileId(1);
    EXPECT_EQ(vxGetSelectedProfileId(), 1);
    vxSetSelectedProfileId(5);
    EXPECT_EQ(vxGetSelectedProfileId(), 1);
    vxDeleteProfile(1);
    vxDeleteProfile(42);
    EXPECT_EQ(v->curtains.size(), 1u);
    EXPECT_EQ(vxGetSelectedProfileId(), -1);
    EXPECT_EQ(vxAddTube(2, xyz, u"t", 1, 255), 1);
    EXPECT_EQ(vxDeleteTube(77), 0);

    vxClear();
    EXPECT_TRUE(v->curtains.empty());
    EXPECT_EQ(v->volumeMatrixCount, 0);
    EXPECT_EQ(vxAddProfileFast(3, 2, depth, xyz, px, nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(vxAddTube(2, xyz, u"t", 1, 255), 1);
}

TEST(VxProfileStore, OutsideDataIsCheckedFirst) {
    ASSERT_EQ(vxInit(), 1);
    float depth[2] = {1, 1}, xyz[6] = {0, 0, 0, 1, 0, 0};
    uint32_t px[4] = {};
    const float nan = std::nanf("");
    float bad[6] = {0, 0, 0, nan, 0, 0};
    VxLayerPoint pt{2, 0.5f, 0};
    VxLayerPointList badList[2] = {{-1, nullptr}, {0, nullptr}};
    VxLayerPointList goodList[2] = {{1, &pt}, {0, nullptr}};
    VxLayerInfo info{};
    info.layerId = 2;
    std::memcpy(info.name, u"Asphalt", 16);
    EXPECT_EQ(vxAddProfileFastId(0, 2, depth, xyz, px, nullptr, 0, nullptr, u"a", 0), -1);
    EXPECT_EQ(vxAddProfileFastId(2, 0, depth, xyz, px, nullptr, 0, nullptr, u"a", 0), -1);
    EXPECT_EQ(vxAddProfileFastId(1 << 20, 1 << 12, depth, xyz, px, nullptr, 0, nullptr, u"a", 0), -1);
    EXPECT_EQ(vxAddProfileFastId(2, 2, depth, bad, px, nullptr, 0, nullptr, u"a", 0), -1);
    EXPECT_EQ(vxAddProfileFastId(2, 2, depth, xyz, px, badList, 1, &info, u"a", 0), -1);
    EXPECT_EQ(vxAddProfileFastId(2, 2, depth, xyz, px, goodList, 1, &info, u"a", 0), 0);
    cVoxelscope* v = Viewer();
    ASSERT_EQ(v->layerCount, 1);
    EXPECT_EQ(std::u16string(v->layers[0]->name), u"Asphalt");
    EXPECT_EQ(v->profileData.at(0)->layerPoints[0].size(), 1u);
}

TEST(VxProfileStore, ColourWorkerFillsTheMatricesAndClearStopsIt) {
    ASSERT_EQ(vxInit(), 1);
    Line a;
    for (int i = 0; i < 20; ++i)
        a.Add(float(i), 0, 0);
    a.Send(0, false);
    Line b;
    for (int i = 0; i < 20; ++i)
        b.Add(float(i), 5, 0);
    b.Send(3, false);
    // Without an application the hand-over never runs; Clear must still
    // end both threads promptly, whatever the worker is doing.
    vxClear();
    EXPECT_TRUE(Viewer()->curtains.empty());
    EXPECT_EQ(a.Send(0, false), 0);
}

// ---------------------------------------------------------------- layer surfaces

TEST(VxLayerShape, GridFollowsTheLayersExtent) {
    struct Case {
        float xsize, zsize;
        int nx, nz;
    } cases[] = {{100, 10, 1000, 10}, {5, 0, 99, 101}, {0, 20, 3, 9990}, {1000, 1, 3000, 3}, {10, 10, 100, 100}};
    for (const Case& c : cases) {
        int nx = 0, nz = 0;
        LayerShape::GridShape(c.xsize, c.zsize, nx, nz);
        EXPECT_EQ(nx, c.nx) << c.xsize << " x " << c.zsize;
        EXPECT_EQ(nz, c.nz) << c.xsize << " x " << c.zsize;
    }
}

namespace {
LayerGrid Grid(int nx, int nz) {
    LayerGrid g;
    g.nx = nx, g.nz = nz;
    const size_t n = size_t(nx) * size_t(nz);
    g.heights.assign(n, 0), g.filled.assign(n, 0), g.extent.assign(n, 0), g.vertexNumber.assign(n, -1);
    return g;
}
int ExtentCount(const LayerGrid& g) {
    int n = 0;
    for (int e : g.extent)
        n += e;
    return n;
}
} // namespace

TEST(VxLayerShape, ExtentGrowsAlongRowsAndColumns) {
    LayerGrid one = Grid(20, 20);
    one.extent[one.At(5, 5)] = 1;
    LayerShape::MarkExtent(one);
    EXPECT_EQ(ExtentCount(one), 400 - 25);
    for (int ix = 0; ix < 5; ++ix)
        for (int iz = 0; iz < 5; ++iz)
            EXPECT_EQ(one.extent[one.At(ix, iz)], 0) << ix << "," << iz;

    // One profile along x at iz = 10 from ix = 3 to 15.
    LayerGrid line = Grid(20, 20);
    for (int ix = 3; ix <= 15; ++ix)
        line.extent[line.At(ix, 10)] = 1;
    LayerShape::MarkExtent(line);
    for (int ix = 0; ix < 20; ++ix)
        for (int iz = 0; iz < 20; ++iz)
            EXPECT_EQ(line.extent[line.At(ix, iz)], ix >= 3 || iz >= 10 ? 1 : 0) << ix << "," << iz;
}

TEST(VxLayerShape, ShortGapsAreBridgedLongOnesWeighted) {
    // Runs of unfilled cells between two filled ones along x (nx = 100),
    // heights rising one per cell on the line through both ends.
    struct Case {
        int run, firstBridged; // first cell of the run that is bridged, run + 1 when none
    } cases[] = {{8, 1}, {12, 4}, {18, 19}};
    for (const Case& c : cases) {
        LayerGrid g = Grid(100, 1);
        const int a = 10, b = a + c.run + 1;
        g.filled[g.At(a, 0)] = g.filled[g.At(b, 0)] = 1;
        g.heights[g.At(a, 0)] = float(a), g.heights[g.At(b, 0)] = float(b);
        LayerShape::BridgeAlongX(g);
        for (int k = 1; k <= c.run; ++k) {
            const size_t cell = g.At(a + k, 0);
            EXPECT_EQ(g.filled[cell], k >= c.firstBridged ? 1 : 0) << "run " << c.run << " cell " << k;
            if (k >= c.firstBridged) {
                EXPECT_NEAR(g.heights[cell], float(a + k), 1e-4) << "run " << c.run << " cell " << k;
            }
        }
        // What the bridging leaves, the four-direction weighting fills.
        LayerShape::FillRemaining(g);
        for (int f : g.filled)
            EXPECT_EQ(f, 1);
    }
}

namespace {
// One profile of traces along x at host y (scene z) = row, each trace
// carrying one point of every boundary id at depth (id) m below the top.
struct LayerLine {
    std::vector<float> xyz, depth;
    std::vector<uint32_t> pixels;
    std::vector<std::vector<VxLayerPoint>> points;
    std::vector<VxLayerPointList> lists;
    std::vector<VxLayerInfo> infos;
    int n;
    LayerLine(int traces, float row, const std::vector<std::pair<int, float>>& boundaries) : n(traces) {
        for (int t = 0; t < n; ++t) {
            xyz.insert(xyz.end(), {-float(t) * 0.5f, row, 0.0f});
            depth.push_back(5);
            std::vector<VxLayerPoint> p;
            for (const auto& [id, d] : boundaries)
                p.push_back({id, d, 0});
            points.push_back(p);
        }
        for (auto& p : points)
            lists.push_back({int32_t(p.size()), p.data()});
        for (const auto& [id, d] : boundaries) {
            VxLayerInfo info{};
            info.layerId = id;
            info.colour = id == 1 ? 0x0000ff00u : 0x00ff0000u; // green, blue
            info.name[0] = char16_t(u'A' + id);
            infos.push_back(info);
        }
        pixels.assign(size_t(n) * 4, 0);
    }
    int Send() {
        return vxAddProfileFastId(n, 4, depth.data(), xyz.data(), pixels.data(), lists.data(), int(infos.size()),
                                  infos.data(), u"L", 0);
    }
};
} // namespace

TEST(VxLayerShape, SurfacesOfAllProfilesDeepestFirst) {
    ASSERT_EQ(vxInit(), 1);
    cVoxelscope* v = Viewer();
    vxClear();
    // Boundary 1 at 1.5 m, boundary 2 at 3 m, in two lines 4 m apart.
    LayerLine a(21, 0, {{1, 1.5f}, {2, 3.0f}}), b(21, 4, {{1, 1.5f}, {2, 3.0f}});
    ASSERT_EQ(a.Send(), 0);
    ASSERT_EQ(b.Send(), 1);
    ASSERT_EQ(v->layerCount, 2);
    EXPECT_EQ(v->SurfaceCount(), 0);
    v->RebuildLayerSurface(7); // no profile has it: nothing changes
    EXPECT_EQ(v->SurfaceCount(), 0);
    vxCalcLayersSurfaces();
    ASSERT_EQ(v->SurfaceCount(), 2);
    // Scene x runs 0..10, z 0..4: a = 2.5, grid 250 x 40.
    const LayerShape* deep = v->layers[0]->surface;
    EXPECT_EQ(v->layers[0]->id, 2);
    EXPECT_EQ(v->layers[1]->id, 1);
    EXPECT_EQ(deep->grid.nx, 250);
    EXPECT_EQ(deep->grid.nz, 40);
    EXPECT_NEAR(deep->meanHeight, -3.0, 1e-5);
    EXPECT_NEAR(v->layers[1]->surface->meanHeight, -1.5, 1e-5);
    // Every cell between the lines is in the extent: a full sheet.
    EXPECT_EQ(deep->vertices.size() / 3, 250u * 40u);
    EXPECT_EQ(deep->triangles.size() / 3, 2u * 249u * 39u);
    EXPECT_FLOAT_EQ(deep->colour[0], 0.0f);
    EXPECT_FLOAT_EQ(deep->colour[2], 1.0f);
    EXPECT_FLOAT_EQ(deep->colour[3], v->userOptions.layerOpacity);
    // The sheet faces up: its normals point along +y or -y, never sideways.
    EXPECT_NEAR(std::fabs(deep->normals[1]), 1.0f, 1e-5);
    vxClear();
}

// ---------------------------------------------------------------- planes

TEST(VxCrossingPlane, DragFollowsTheScreenWhicheverWayTheCameraTurns) {
    VolumeMatrix m;
    m.sizeX = 20, m.sizeY = 2, m.sizeZ = 10;
    struct Case {
        float azimuth;
        int axis, dx, dy;
        float moved; // along the plane's axis
    } cases[] = {
        {0, 0, 100, 0, 0},    {0, 0, 0, 100, 2},    // x plane: vertical movement only
        {0, 2, 100, 0, -1},   {0, 2, 0, 100, 0},    // z plane: horizontal, opposite sign
        {90, 0, 100, 0, 2},   {90, 2, 0, 100, 1},   // turned a quarter: the other way round
        {0, 1, 0, -100, 0.2f}, {0, 1, 300, 0, 0},   // up raises the horizontal plane
    };
    for (const Case& c : cases) {
        float azimuth = c.azimuth;
        CrossingPlane p(c.axis);
        p.SetAzimuthSource(&azimuth);
        p.Drag(c.dx, c.dy, &m); // inactive: nothing
        EXPECT_EQ(p.position[c.axis], 0.0f);
        p.BeginDrag(500, 500, 0);
        p.Drag(500 + c.dx, 500 + c.dy, &m);
        EXPECT_NEAR(p.position[c.axis], c.moved, 1e-5) << c.azimuth << " axis " << c.axis;
        EXPECT_TRUE(p.moved);
    }
}

TEST(VxCrossingPlane, SliceBlendsTheTwoLayersAroundThePlane) {
    VolumeMatrix m;
    m.minX = 0, m.sizeX = 4, m.minY = -1, m.sizeY = 2, m.minZ = 0, m.sizeZ = 3;
    m.nx = 4, m.ny = 100, m.nz = 3;
    m.colours.resize(size_t(m.nx) * size_t(m.ny) * size_t(m.nz));
    // Red byte = y layer, green = x cell, blue = z cell.
    for (int iy = 0; iy < m.ny; ++iy)
        for (int ix = 0; ix < m.nx; ++ix)
            for (int iz = 0; iz < m.nz; ++iz)
                m.colours[m.Index(ix, iy, iz)] = uint32_t(iy) | uint32_t(ix) << 8 | uint32_t(iz) << 16;
    auto texel = [](const std::vector<uint8_t>& img, int W, int col, int row, int b) {
        return img[(size_t(row) * size_t(W) + size_t(col)) * 4 + size_t(b)];
    };
    int W = 0, H = 0;
    // Half-way: f = 50, w = 0, layer 50 itself; x across, far z in the first row.
    std::vector<uint8_t> half = SliceImage(m, 1, 0.0f, W, H);
    ASSERT_EQ(W, 4);
    ASSERT_EQ(H, 3);
    EXPECT_EQ(texel(half, W, 0, 0, 0), 50);
    EXPECT_EQ(texel(half, W, 3, 0, 1), 3);
    EXPECT_EQ(texel(half, W, 0, 0, 2), 2);
    EXPECT_EQ(texel(half, W, 0, 2, 2), 0);
    // At the top: the last two layers with w = 1 give the last one.
    EXPECT_EQ(texel(SliceImage(m, 1, 1.0f, W, H), W, 1, 1, 0), 99);
    // A quarter of the way between layers 10 and 11 (f = 10.25).
    EXPECT_EQ(texel(SliceImage(m, 1, -1 + 10.25f * 0.02f, W, H), W, 1, 1, 0), 10);
    // An x slice is ny wide and nz high.
    SliceImage(m, 0, 2, W, H);
    EXPECT_EQ(W, 100);
    EXPECT_EQ(H, 3);
}

TEST(VxCrossingPlane, OnePlanePerAxisAndTheSummary) {
    ASSERT_EQ(vxInit(), 1);
    cVoxelscope* v = Viewer();
    vxClear();
    v->AddCrossingPlane(1); // no volume yet
    EXPECT_TRUE(v->tools.empty());
    Line l;
    for (int i = 0; i < 5; ++i)
        l.Add(float(i), 0, 0);
    l.Send();
    v->AddCrossingPlane(1);
    v->AddCrossingPlane(1);
    v->AddCrossingPlane(2);
    EXPECT_EQ(v->tools.size(), 2u);
    EXPECT_EQ(v->crossingPlaneCount, 2);
    EXPECT_EQ(v->crossingPlaneMask, 6);
    v->RemoveCrossingPlane(1);
    EXPECT_EQ(v->crossingPlaneMask, 4);
    vxClear();
    EXPECT_EQ(v->crossingPlaneCount, 0);
}

// ---------------------------------------------------------------- labels

TEST(VxLabels, StoreMatchingAndCaptionShades) {
    ASSERT_EQ(vxInit(), 1);
    cVoxelscope* v = Viewer();
    vxClear();
    const float p[3] = {1, 2, 3};
    vxAddTextLable(p, u"a", 1, 255); // no volume: kept, but no delete yet
    vxDeleteTextLable(p, u"a", 1, 255);
    EXPECT_EQ(v->labels.size(), 1u);
    Line l; // a block 10 m long: tolerance 0.1 m
    for (int i = 0; i <= 10; ++i)
        l.Add(float(i), 0, 0);
    l.Send();
    // Scene axes: (-x, z, y).
    EXPECT_FLOAT_EQ(v->labels[0].position[0], -1);
    EXPECT_FLOAT_EQ(v->labels[0].position[1], 3);
    EXPECT_FLOAT_EQ(v->labels[0].position[2], 2);
    struct Shade {
        int colour;
        float brightness;
    } shades[] = {{0x00ffff, 3.0f}, {0x00ff00, 2.0f}, {0x0000ff, 1.0f}, {0, 0.0f}};
    for (const Shade& s : shades) {
        vxAddTextLable(p, u"s", 1, s.colour);
        EXPECT_FLOAT_EQ(v->labels.back().brightness, s.brightness) << std::hex << s.colour;
    }
    // Two identical labels: the later goes. Off by more than the tolerance,
    // another colour or another case: nothing goes.
    vxClear();
    l.Send();
    vxAddTextLable(p, u"Pit", 3, 7);
    const float q[3] = {5, 0, 0};
    vxAddTextLable(q, u"Other", 5, 7);
    vxAddTextLable(p, u"Pit", 3, 7);
    const float off[3] = {1.2f, 2, 3}, close[3] = {1.05f, 2, 3};
    vxDeleteTextLable(off, u"Pit", 3, 7);
    vxDeleteTextLable(p, u"pit", 3, 7);
    vxDeleteTextLable(p, u"Pit", 3, 8);
    EXPECT_EQ(v->labels.size(), 3u);
    vxDeleteTextLable(close, u"Pit", 3, 7);
    ASSERT_EQ(v->labels.size(), 2u);
    EXPECT_EQ(v->labels[1].text, u"Other");
    // 300 characters keep 255; a tube brings its label at its first point.
    const std::u16string longText(300, u'x');
    vxAddTextLable(p, longText.c_str(), 300, 1);
    EXPECT_EQ(v->labels.back().text.size(), 255u);
    const float tube[6] = {4, 4, 0, 6, 4, 0};
    EXPECT_EQ(vxAddTube(2, tube, u"T", 1, 9), 1);
    EXPECT_EQ(v->labels.back().text, u"T");
    EXPECT_FLOAT_EQ(v->labels.back().position[0], -4);
    EXPECT_FLOAT_EQ(v->tubes.back().points[3], -6);
    vxClear();
    EXPECT_EQ(vxAddTube(2, tube, u"T", 1, 9), 1);
}
