// The library's exported functions: each checks for the viewer and hands
// over to it.
#include <GL/glew.h>

#include "Render.h"
#include "TextureBank.h"
#include "ViewerWindow.h"
#include "Voxelscope.h"
#include "cVoxelscope.h"

#include <cstdio>
#include <vector>

using vx::Viewer;

namespace {
// The name is plain ASCII, so widening each char gives valid UTF-16: 4 becomes Profile_4. The 32
// bytes have room for the prefix and any int.
std::u16string GeneratedName(int n) {
    char ascii[32];
    std::snprintf(ascii, sizeof ascii, "Profile_%d", n);
    std::u16string s;
    for (const char* p = ascii; *p; ++p)
        s.push_back(char16_t(*p));
    return s;
}
} // namespace

extern "C" {

// A second call finds the existing viewer and returns 1 again; 0 means it could not be allocated.
// Until this has succeeded the other exports do nothing or return their failure value.
int vxInit() {
    return vx::CreateViewer() ? 1 : 0;
}

// A callback given before vxInit is dropped, so vxInit has to come first.
void vxInitUserActionCallback(UserActionCallback callback) {
    if (auto* v = Viewer())
        v->SetUserActionCallback(callback);
}

// The 1 says that there was a viewer to take the request, not that a window appeared.
int vxOpenVolumeWindow(VxWindowHandle parent, int languageId) {
    auto* v = Viewer();
    if (!v)
        return 0;
    v->OpenVolumeWindow(parent, languageId);
    return 1;
}

int vxIsWindowExist() {
    auto* v = Viewer();
    return v && v->mainWindow ? 1 : 0;
}

// 0 stands for no viewer, no renderer or no window yet.
VxWindowHandle vxGet3DWindowHandle() {
    auto* v = Viewer();
    if (!v || !v->render || !v->render->window)
        return 0;
    return VxWindowHandle(v->render->window->winId());
}

// Needs the renderer and its texture bank, else -1. 0 selects RGBA and 1 BGRA; another value
// leaves the format as it was and still returns 1.
int vxSetColorModel(int model) {
    auto* v = Viewer();
    if (!v || !v->render || !v->render->textures)
        return -1;
    if (model == 0)
        v->render->textures->pixelFormat = GL_RGBA;
    else if (model == 1)
        v->render->textures->pixelFormat = GL_BGRA;
    return 1;
}

void vxCloseWindow() {
    if (auto* v = Viewer())
        v->CloseWindow();
}

// The recolouring is requested after the adding and runs in the background, so the id comes back
// before the colours are ready.
int vxAddProfileId(int traceCount, int sampleCount, const float* depth, const float* positions,
                   const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                   const VxLayerInfo* layers, const char16_t* name, int volumeKey) {
    auto* v = Viewer();
    return v ? v->AddProfileAndRecolour(traceCount, sampleCount, depth, positions, pixels, layerPoints, layerCount,
                                        layers, name, volumeKey)
             : -1;
}

// Adds without recolouring: for a batch, add each profile this way and call vxCalcVolumeColors
// once at the end.
int vxAddProfileFastId(int traceCount, int sampleCount, const float* depth, const float* positions,
                       const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                       const VxLayerInfo* layers, const char16_t* name, int volumeKey) {
    auto* v = Viewer();
    return v ? v->AddProfile(traceCount, sampleCount, depth, positions, pixels, layerPoints, layerCount, layers, name,
                             volumeKey)
             : -1;
}

int vxAddProfile(int traceCount, int sampleCount, const float* depth, const float* positions, const uint32_t* pixels,
                 const VxLayerPointList* layerPoints, int layerCount, const VxLayerInfo* layers, int volumeKey) {
    auto* v = Viewer();
    if (!v)
        return -1;
    // The string must live until the call returns; AddProfile copies the characters into the
    // curtain.
    const std::u16string name = GeneratedName(v->lastAddedProfileId + 2);
    return v->AddProfileAndRecolour(traceCount, sampleCount, depth, positions, pixels, layerPoints, layerCount,
                                    layers, name.c_str(), volumeKey);
}

int vxAddProfileFast(int traceCount, int sampleCount, const float* depth, const float* positions,
                     const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                     const VxLayerInfo* layers, int volumeKey) {
    auto* v = Viewer();
    if (!v)
        return -1;
    // After id 4 the generated name is Profile_5.
    const std::u16string name = GeneratedName(v->lastAddedProfileId + 1);
    return v->AddProfile(traceCount, sampleCount, depth, positions, pixels, layerPoints, layerCount, layers,
                         name.c_str(), volumeKey);
}

void vxDeleteProfile(int id) {
    if (auto* v = Viewer())
        v->DeleteProfile(id);
}

void vxClear() {
    if (auto* v = Viewer())
        v->Clear();
}

void vxCalcVolumeColors() {
    if (auto* v = Viewer())
        v->RequestVolumeColours();
}

void vxCalcLayersSurfaces() {
    if (auto* v = Viewer())
        v->RebuildAllLayerSurfaces();
}

// False for no viewer, an unknown id or a null record.
bool vxSetProfileParameters(int id, const VxProfileParameters* parameters) {
    auto* v = Viewer();
    return v && v->SetProfileParameters(id, parameters);
}

// -1 means either no viewer or nothing selected.
int vxGetSelectedProfileId() {
    auto* v = Viewer();
    return v ? v->selectedProfileId : -1;
}

void vxSetSelectedProfileId(int id) {
    if (auto* v = Viewer())
        v->SetSelectedProfileId(id);
}

void vxAddTextLable(const float* position, const char16_t* text, int textLength, int colour) {
    if (auto* v = Viewer())
        v->AddTextLabel(position, text, textLength, colour);
}

// The length is not used, so the text has to end with a zero. Position, text and colour together
// pick the label.
void vxDeleteTextLable(const float* position, const char16_t* text, int textLength, int colour) {
    (void)textLength;
    if (auto* v = Viewer())
        v->DeleteTextLabel(position, text, colour);
}

int vxAddTube(int pointCount, const float* points, const char16_t* text, int textLength, int colour) {
    auto* v = Viewer();
    return v ? v->AddTube(pointCount, points, text, textLength, colour) : -1;
}

// Returns 0 for known and unknown ids alike; -1 is kept for a missing viewer.
int vxDeleteTube(int id) {
    auto* v = Viewer();
    return v ? v->DeleteTube(id) : -1;
}

void vxAddLayer(int, float*, float*, char16_t*, int, int) {
    // Bound by the host, does nothing.
}

} // extern "C"
