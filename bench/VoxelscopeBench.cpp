// The volume viewer with 20 curtains of 2,000 traces x 512 samples: the time
// of one frame on this machine's renderer (run on an X server, for instance
// tests/libs/voxelscope/xvfb.sh bench_voxelscope), the time the colour
// worker needs to fill the volume matrix from them, the rebuild of a layer
// surface from two boundaries of every line, and a frame with three crossing
// planes and two surfaces.
#include "ViewerWindow.h"
#include "VolumeMatrix.h"
#include "Voxelscope.h"
#include "cVoxelscope.h"

#include <QGuiApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kLines = 20, kTraces = 2000, kSamples = 512;

struct Survey {
    std::vector<std::vector<float>> xyz, depth;
    std::vector<std::vector<uint32_t>> pixels;
    // Two boundaries on every trace, 0.8 m and 2 m under the top.
    std::vector<std::vector<VxLayerPoint>> boundaries;
    std::vector<std::vector<VxLayerPointList>> lists;
    VxLayerInfo layers[2] = {};
    Survey() {
        layers[0].layerId = 1, layers[0].colour = 0x0000ff;
        layers[1].layerId = 2, layers[1].colour = 0xff0000;
        for (int l = 0; l < kLines; ++l) {
            std::vector<float> p, d(kTraces, 3.0f);
            std::vector<uint32_t> c(size_t(kTraces) * kSamples);
            for (int t = 0; t < kTraces; ++t)
                p.insert(p.end(), {t * 0.05f, l * 2.0f, 0.2f * std::sin(t * 0.01f)});
            for (int s = 0; s < kSamples; ++s)
                for (int t = 0; t < kTraces; ++t) {
                    const int v = 128 + int(120 * std::sin(s * 0.2 + t * 0.003 + l));
                    c[size_t(s) * kTraces + size_t(t)] = uint32_t(v | v << 8 | v << 16);
                }
            xyz.push_back(std::move(p));
            depth.push_back(std::move(d));
            pixels.push_back(std::move(c));
            std::vector<VxLayerPoint> b;
            for (int t = 0; t < kTraces; ++t)
                b.insert(b.end(), {{1, 0.8f + 0.1f * std::sin(t * 0.01f), 0}, {2, 2.0f, 0}});
            boundaries.push_back(std::move(b));
        }
        for (auto& b : boundaries) {
            std::vector<VxLayerPointList> l;
            for (int t = 0; t < kTraces; ++t)
                l.push_back({2, &b[size_t(2 * t)]});
            lists.push_back(std::move(l));
        }
    }
};

const Survey& Data() {
    static const Survey s;
    return s;
}

QGuiApplication* App() {
    static int argc = 1;
    static char name[] = "bench_voxelscope";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = qEnvironmentVariableIsSet("DISPLAY") ? new QGuiApplication(argc, argv) : nullptr;
    return app;
}

// The 20 lines in an open window, with their boundaries or without; false
// when there is no X display or the window is not shown.
bool OpenSurvey(benchmark::State& state, bool boundaries, bool colours) {
    if (!App()) {
        state.SkipWithError("no X display");
        return false;
    }
    vxInit();
    vxOpenVolumeWindow(0, 1049);
    vxSetColorModel(1);
    const Survey& d = Data();
    for (int l = 0; l < kLines; ++l)
        vxAddProfileFastId(kTraces, kSamples, d.depth[size_t(l)].data(), d.xyz[size_t(l)].data(),
                           d.pixels[size_t(l)].data(), boundaries ? d.lists[size_t(l)].data() : nullptr,
                           boundaries ? 2 : 0, boundaries ? d.layers : nullptr, u"line", 0);
    vx::cVoxelscope* v = vx::Viewer();
    if (colours) {
        v->RequestVolumeColours();
        v->WaitForColours();
    }
    // Frames are drawn only once the X server shows the window.
    for (int i = 0; i < 200 && !v->mainWindow->isExposed(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    if (!v->mainWindow->isExposed()) {
        state.SkipWithError("window not shown");
        vxCloseWindow();
        return false;
    }
    return true;
}

void BM_FrameWith20Curtains(benchmark::State& state) {
    if (!OpenSurvey(state, false, false))
        return;
    vx::cVoxelscope* v = vx::Viewer();
    for (auto _ : state)
        v->mainWindow->Paint();
    state.counters["curtains"] = double(v->curtains.size());
    vxCloseWindow();
}
BENCHMARK(BM_FrameWith20Curtains)->Unit(benchmark::kMillisecond);

void BM_ColourVolumeOf20Curtains(benchmark::State& state) {
    const Survey& d = Data();
    for (auto _ : state) {
        vx::VolumeMatrix m;
        m.minX = -(kTraces - 1) * 0.05f, m.maxX = 0, m.sizeX = -m.minX;
        m.minY = -3.2f, m.maxY = 0.2f, m.sizeY = 3.4f;
        m.minZ = 0, m.maxZ = (kLines - 1) * 2.0f, m.sizeZ = m.maxZ;
        m.AllocateGrid();
        for (int l = 0; l < kLines; ++l)
            m.FillFromProfile(kTraces, kSamples, d.depth[size_t(l)].data(), d.xyz[size_t(l)].data(),
                              reinterpret_cast<const uint8_t*>(d.pixels[size_t(l)].data()));
        m.CalcColorsMatrix();
        benchmark::DoNotOptimize(m.colours.data());
        state.counters["cells"] = double(m.colours.size());
    }
}
BENCHMARK(BM_ColourVolumeOf20Curtains)->Unit(benchmark::kSecond)->Iterations(2);

void BM_LayerSurfaceRebuild(benchmark::State& state) {
    if (!OpenSurvey(state, true, false))
        return;
    vx::cVoxelscope* v = vx::Viewer();
    for (auto _ : state)
        v->RebuildLayerSurface(1);
    state.counters["points"] = double(kLines * kTraces);
    state.counters["surfaces"] = double(v->SurfaceCount());
    vxCloseWindow();
}
BENCHMARK(BM_LayerSurfaceRebuild)->Unit(benchmark::kMillisecond);

void BM_FrameWithThreePlanesAndTwoSurfaces(benchmark::State& state) {
    if (!OpenSurvey(state, true, true))
        return;
    vx::cVoxelscope* v = vx::Viewer();
    vxCalcLayersSurfaces();
    for (int axis = 0; axis < 3; ++axis)
        v->AddCrossingPlane(axis);
    for (auto _ : state)
        v->mainWindow->Paint();
    state.counters["planes"] = double(v->crossingPlaneCount);
    state.counters["surfaces"] = double(v->SurfaceCount());
    vxCloseWindow();
}
BENCHMARK(BM_FrameWithThreePlanesAndTwoSurfaces)->Unit(benchmark::kMillisecond);

} // namespace
