#pragma once
// The exported C interface of the volume viewer library and the records that
// cross it. The host owns every argument; the library copies what it keeps.
// Texts are UTF-16 (char16_t: wchar_t is 32-bit here). Records holding
// pointers take the natural 64-bit layout; the others are byte-exact.
#include <cstddef>
#include <cstdint>

#if defined(VOXELSCOPE_BUILD)
#define VX_API __attribute__((visibility("default")))
#else
#define VX_API
#endif

extern "C" {

// (action, selected profile id, data); data is valid only during the call.
typedef int (*UserActionCallback)(int action, int selectedProfileId, void* data);

struct VxLayerPoint {
    int32_t layerId;
    float depth; // below the trace top, metres
    float value; // carried, not used
};

struct VxLayerPointList {
    int32_t count;
    VxLayerPoint* points;
};

#pragma pack(push, 1)
struct VxLayerInfo {
    int32_t layerId;     // 0
    uint32_t colour;     // 4: 0x00BBGGRR
    char16_t name[256];  // 8: up to 255 characters and terminator
    int32_t hostByte;    // 520: host data, copied and not interpreted
    float hostValue;     // 524
    uint8_t unused[24];  // 528
};
#pragma pack(pop)
static_assert(sizeof(VxLayerInfo) == 552);
static_assert(offsetof(VxLayerInfo, hostByte) == 520);

struct VxProfileParameters {
    float* meanTrace; // sampleCount values
    float level1;
    float level2;
    float* gainCurve; // sampleCount values
};

#pragma pack(push, 1)
struct VxLabelAction {
    float x, y, z;
    int32_t colour;
    char16_t text[256];
};
struct VxPaletteAction {
    int32_t profileId;
    uint32_t colours[256];
    int32_t nameLength;
    char name[4];
};
#pragma pack(pop)
static_assert(sizeof(VxLabelAction) == 528);
static_assert(sizeof(VxPaletteAction) == 1036);

// Window handles are the windowing system's ids (QWindow::winId()).
typedef uintptr_t VxWindowHandle;

VX_API int vxInit();
VX_API void vxInitUserActionCallback(UserActionCallback callback);
VX_API int vxOpenVolumeWindow(VxWindowHandle parent, int languageId);
VX_API int vxIsWindowExist();
VX_API VxWindowHandle vxGet3DWindowHandle();
VX_API int vxSetColorModel(int model);
VX_API void vxCloseWindow();

VX_API int vxAddProfileId(int traceCount, int sampleCount, const float* depth, const float* positions,
                          const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                          const VxLayerInfo* layers, const char16_t* name, int volumeKey);
VX_API int vxAddProfileFastId(int traceCount, int sampleCount, const float* depth, const float* positions,
                              const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                              const VxLayerInfo* layers, const char16_t* name, int volumeKey);
VX_API int vxAddProfile(int traceCount, int sampleCount, const float* depth, const float* positions,
                        const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                        const VxLayerInfo* layers, int volumeKey);
VX_API int vxAddProfileFast(int traceCount, int sampleCount, const float* depth, const float* positions,
                            const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                            const VxLayerInfo* layers, int volumeKey);
VX_API void vxDeleteProfile(int id);
VX_API void vxClear();
VX_API void vxCalcVolumeColors();
VX_API void vxCalcLayersSurfaces();
VX_API bool vxSetProfileParameters(int id, const VxProfileParameters* parameters);
VX_API int vxGetSelectedProfileId();
VX_API void vxSetSelectedProfileId(int id);
VX_API void vxAddTextLable(const float* position, const char16_t* text, int textLength, int colour);
VX_API void vxDeleteTextLable(const float* position, const char16_t* text, int textLength, int colour);
VX_API int vxAddTube(int pointCount, const float* points, const char16_t* text, int textLength, int colour);
VX_API int vxDeleteTube(int id);
VX_API void vxAddLayer(int, float*, float*, char16_t*, int, int);

} // extern "C"
