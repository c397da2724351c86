#pragma once
// CVoxelscopeLink: the application's side of the volume viewer library. Loads
// it by name on first use, opens its window, converts a profile into its
// input, remembers what was sent, and takes the viewer's user actions back
// into the document.
#include "Voxelscope.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QWidget;

namespace dlv {

class CF4Profile;
class CView;
class CDelvora32View;

// What goes to the viewer for one profile (kind 1) or block (kind 3): n
// traces of N samples, the depth of each trace, x, y, z of each trace in
// metres, and the colour image.
struct VoxelscopeInput {
    int n = 0, N = 0;
    std::vector<float> depth, xyz;
    std::vector<uint32_t> image;
    // A layer set (kind 2): per trace the spans between its boundaries
    // (id, top, bottom in metres), and one record per layer name.
    std::vector<std::vector<VxLayerPoint>> spans;
    std::vector<VxLayerPointList> traceLayers;
    std::vector<VxLayerInfo> layerInfo;
};

// A view other than the profile view whose object the viewer shows (the
// layers view): what the viewer's actions need of it.
class IVoxelscopeSource {
public:
    virtual ~IVoxelscopeSource() = default;
    virtual CF4Profile* VoxelscopeProfile() = 0;
    // The sample at a label's z (metres, up positive) on a trace.
    virtual int VoxelscopeSample(int trace, float z) = 0;
    // Draws anew and sends the object again in place of oldId.
    virtual void VoxelscopeResend(int oldId) = 0;
    virtual void VoxelscopeRedraw() = 0;
};

struct VoxelscopeSlot {
    int id = -1;                    // viewer profile id, -1 free
    CView* view = nullptr; // the view that sent it
    int kind = 0;                   // 1 profile view, 2 layer view, 3 3D view
};

class CVoxelscopeLink {
public:
    static constexpr int kSlots = 50;
    CVoxelscopeLink() = default;
    // The one link of the process.
    static CVoxelscopeLink& Instance();

    bool BindLibrary();
    void UnbindLibrary();
    bool IsBound() const { return m_hModule != nullptr; }
    // -1 when the library is missing or its window is already open; else
    // the viewer's answer to vxInit (the window was opened now).
    int OpenWindow(QWidget* parent);
    // The viewer profile id, or -1 (-2 from the colour image without a
    // profile, -3 for a layer set without boundaries: nothing is sent).
    int AddProfile(void* object, CView* view, int kind, bool withLabels);
    void DeleteProfile(int id);
    // A view going away leaves no entry behind, even when the viewer's window
    // is closed and its profile was not deleted there.
    void ForgetView(const CView* view);
    bool WindowExists() const;
    // 0, or -1 for another kind, sizes out of range or no memory, -3 for a
    // layer set without boundaries; the colour image's own answer when it fails.
    int BuildInput(void* object, int kind, VoxelscopeInput& in);
    // n traces x N samples of palette colours, the deepest sample first.
    int MakeColorImage(CF4Profile* profile, uint32_t* image);
    bool SendProfileParameters(CF4Profile* profile, int id);
    static int OnUserAction(int action, int profileId, void* data);

    const VoxelscopeSlot& Slot(int i) const { return m_slots[i]; }
    // Shows new colour levels on the main frame's slider bar (shift, white,
    // black); set by the application.
    std::function<void(int, int, int)> showLevels;

private:
    int UserAction(int action, int profileId, void* data);
    void Resend(CDelvora32View* view, int profileId);

    void* m_hModule = nullptr;
    VoxelscopeSlot m_slots[kSlots];
    // The second strip sent with a layer set: {set id, strip id}.
    std::vector<std::pair<int, int>> m_companions;

    decltype(&::vxInit) vxInit = nullptr;
    decltype(&::vxOpenVolumeWindow) vxOpenVolumeWindow = nullptr;
    decltype(&::vxAddProfile) vxAddProfile = nullptr;
    decltype(&::vxAddProfileId) vxAddProfileId = nullptr;
    decltype(&::vxAddTextLable) vxAddTextLable = nullptr;
    decltype(&::vxDeleteTextLable) vxDeleteTextLable = nullptr;
    decltype(&::vxAddLayer) vxAddLayer = nullptr;
    decltype(&::vxClear) vxClear = nullptr;
    decltype(&::vxCloseWindow) vxCloseWindow = nullptr;
    decltype(&::vxCalcLayersSurfaces) vxCalcLayersSurfaces = nullptr;
    decltype(&::vxIsWindowExist) vxIsWindowExist = nullptr;
    decltype(&::vxSetColorModel) vxSetColorModel = nullptr;
    decltype(&::vxGetSelectedProfileId) vxGetSelectedProfileId = nullptr;
    decltype(&::vxSetSelectedProfileId) vxSetSelectedProfileId = nullptr;
    decltype(&::vxInitUserActionCallback) vxInitUserActionCallback = nullptr;
    decltype(&::vxSetProfileParameters) vxSetProfileParameters = nullptr;
    decltype(&::vxDeleteProfile) vxDeleteProfile = nullptr;
    decltype(&::vxAddTube) vxAddTube = nullptr;
    decltype(&::vxDeleteTube) vxDeleteTube = nullptr;
    decltype(&::vxCalcVolumeColors) vxCalcVolumeColors = nullptr;
    decltype(&::vxGet3DWindowHandle) vxGet3DWindowHandle = nullptr;
};

} // namespace dlv
