// A stand-in for the volume viewer library that keeps what the binding
// sends: the viewer's side of the exchange, for the tests of the binding.
#define VOXELSCOPE_BUILD
#include "Voxelscope.h"

#include <map>
#include <vector>

namespace {

struct Sent {
    int n = 0, N = 0;
    std::vector<float> depth, positions;
    std::vector<std::vector<VxLayerPoint>> spans;
    std::vector<VxLayerInfo> layers;
};

struct Stub {
    UserActionCallback callback = nullptr;
    bool open = false;
    int nextId = 0, surfaces = 0;
    std::map<int, Sent> profiles;
};

Stub& S() {
    static Stub s;
    return s;
}

int Keep(int n, int N, const float* depth, const float* positions, const VxLayerPointList* layerPoints,
         int layerCount, const VxLayerInfo* layers) {
    Sent s;
    s.n = n;
    s.N = N;
    s.depth.assign(depth, depth + n);
    s.positions.assign(positions, positions + 3 * n);
    if (layerPoints)
        for (int i = 0; i < n; ++i)
            s.spans.emplace_back(layerPoints[i].points, layerPoints[i].points + layerPoints[i].count);
    if (layers)
        s.layers.assign(layers, layers + layerCount);
    const int id = S().nextId++;
    S().profiles[id] = std::move(s);
    return id;
}

} // namespace

extern "C" {

VX_API int vxInit() { return 1; }
VX_API void vxInitUserActionCallback(UserActionCallback callback) { S().callback = callback; }
VX_API int vxOpenVolumeWindow(VxWindowHandle, int) {
    S().open = true;
    return 1;
}
VX_API int vxIsWindowExist() { return S().open ? 1 : 0; }
VX_API int vxSetColorModel(int) { return 0; }
VX_API int vxAddProfileId(int n, int N, const float* depth, const float* positions, const uint32_t*,
                          const VxLayerPointList* layerPoints, int layerCount, const VxLayerInfo* layers,
                          const char16_t*, int) {
    return Keep(n, N, depth, positions, layerPoints, layerCount, layers);
}
VX_API int vxAddProfile(int n, int N, const float* depth, const float* positions, const uint32_t*,
                        const VxLayerPointList* layerPoints, int layerCount, const VxLayerInfo* layers, int) {
    return Keep(n, N, depth, positions, layerPoints, layerCount, layers);
}
VX_API void vxDeleteProfile(int id) { S().profiles.erase(id); }
VX_API void vxCalcLayersSurfaces() { ++S().surfaces; }
VX_API bool vxSetProfileParameters(int, const VxProfileParameters*) { return true; }
VX_API void vxSetSelectedProfileId(int) {}
VX_API int vxGetSelectedProfileId() { return -1; }
VX_API void vxAddTextLable(const float*, const char16_t*, int, int) {}
VX_API void vxDeleteTextLable(const float*, const char16_t*, int, int) {}

// A user action in the viewer, as its windows report one.
VX_API int stubAct(int action, int id, void* data) { return S().callback ? S().callback(action, id, data) : -1; }

// What the tests read back.
VX_API int stubObjectCount() { return int(S().profiles.size()); }
VX_API int stubSurfaceRuns() { return S().surfaces; }
// Trace i of object id: x, y, z, the per-trace value, the span count and
// span j's id, top and bottom; false when there is no such trace.
VX_API bool stubTrace(int id, int i, float* xyzv, int* spans, int j, VxLayerPoint* span) {
    auto it = S().profiles.find(id);
    if (it == S().profiles.end() || i < 0 || i >= it->second.n)
        return false;
    const Sent& s = it->second;
    for (int c = 0; c < 3; ++c)
        xyzv[c] = s.positions[size_t(3 * i + c)];
    xyzv[3] = s.depth[size_t(i)];
    *spans = s.spans.empty() ? 0 : int(s.spans[size_t(i)].size());
    if (j >= 0 && j < *spans)
        *span = s.spans[size_t(i)][size_t(j)];
    return true;
}
// Layer record k of object id; false without one.
VX_API bool stubLayer(int id, int k, VxLayerInfo* info) {
    auto it = S().profiles.find(id);
    if (it == S().profiles.end() || k < 0 || k >= int(it->second.layers.size()))
        return false;
    *info = it->second.layers[size_t(k)];
    return true;
}

} // extern "C"
