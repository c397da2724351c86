#pragma once
// The one viewer object of the library: the 3D window, its renderer and the
// scene (profiles, volume matrices, layers, crossing planes, labels, tubes),
// plus the colour watcher and worker that fill the volume matrices.
#include "Voxelscope.h"

#include <GL/glew.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx {

class Render;
class ViewerWindow;
class VolumeMatrix;
class ProfileCurtain;
class LayerShape;
class ToolWindow;

#pragma pack(push, 1)
struct CommonOptions {
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    int32_t windowX = 0;
    int32_t windowY = 0;
    int32_t maximised = 0;
    int32_t toolWindowX = 0;
    int32_t toolWindowY = 0;
};
#pragma pack(pop)
static_assert(sizeof(CommonOptions) == 28);

// The tool window's display switches, in the order of their file.
#pragma pack(push, 1)
struct UserOptions {
    int32_t grid = 0;
    int32_t compass = 1;
    int32_t radargram = 1;
    int32_t trajectory = 1;
    int32_t compassCorner = 2;
    int32_t boundingCube = 0;
    int32_t gradientBackground = 1;
    int32_t textLabels = 1;
    int32_t specialShapes = 1;
    int32_t volume = 0;
    float cutoff = 0.5f;
    float layerOpacity = 0.5f;
    int32_t scales = 0;
    int32_t timeDepthScale = 0;
    int32_t clickScale = 0;
};
#pragma pack(pop)
static_assert(sizeof(UserOptions) == 60);

// The host's data of one profile, owned copies.
struct ProfileData {
    int32_t traceCount = 0;
    int32_t sampleCount = 0;
    std::vector<float> depth;
    std::vector<float> positions;
    std::vector<uint32_t> pixels;
    std::vector<std::vector<VxLayerPoint>> layerPoints;
    int32_t layerCount = 0;
    std::vector<VxLayerInfo> layers;
    int32_t volumeKey = 0;
};

struct StoredParameters {
    std::vector<float> meanTrace;
    float level1 = 0.9f;
    float level2 = 0.5f;
    std::vector<float> gainCurve;
};

struct LayerRecord {
    LayerRecord() = default;
    ~LayerRecord();
    LayerRecord(const LayerRecord&) = delete;
    LayerRecord& operator=(const LayerRecord&) = delete;
    int32_t id = 0;
    LayerShape* surface = nullptr; // owned; none until the first rebuild
    int32_t visible = 1;
    char16_t name[256] = {};
};

// A tool in the volume; the crossing planes (type 1) are the only kind.
class VolumeTool {
public:
    virtual ~VolumeTool() = default;
    void SetAzimuthSource(const float* azimuth) { azimuthSource = azimuth; }
    // The mouse point of the press, window pixels (y down).
    void BeginDrag(float x, float y, float z) {
        active = true;
        lastMouse[0] = x, lastMouse[1] = y, lastMouse[2] = z;
    }
    void EndDrag() { active = false; }
    virtual void Drag(int x, int y, const VolumeMatrix* volume) {}
    float position[3] = {0, 0, 0};
    float lastMouse[3] = {0, 0, 0};
    bool active = false;
    const float* azimuthSource = nullptr; // degrees
    int type = 0;
    bool moved = false;
    int axis = 0;
};

// A plane across one axis: 0 x, 1 y (height), 2 z. Every 100 pixels of mouse
// travel move it by a tenth of the block, in the screen's directions.
class CrossingPlane : public VolumeTool {
public:
    explicit CrossingPlane(int planeAxis) {
        type = 1;
        axis = planeAxis;
    }
    void Drag(int x, int y, const VolumeMatrix* volume) override;
};

struct TextLabel {
    float position[3]; // scene axes
    std::u16string text;
    int colour;
    int windowX = 0, windowY = 0;
    float eyeDistance = 0;
    float brightness = 0;
};

struct Tube {
    int id;
    std::vector<float> points;
    std::u16string text;
    int colour;
};

class cVoxelscope {
public:
    cVoxelscope();
    ~cVoxelscope();

    // ---- profile store ----
    int AddProfile(int traceCount, int sampleCount, const float* depth, const float* positions,
                   const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                   const VxLayerInfo* layers, const char16_t* name, int volumeKey);
    int AddProfileAndRecolour(int traceCount, int sampleCount, const float* depth, const float* positions,
                              const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCount,
                              const VxLayerInfo* layers, const char16_t* name, int volumeKey);
    void DeleteProfile(int id);
    void RemoveProfileData(int id); // scene lock held
    void Clear();
    void RemoveCrossingPlane(int axis);
    bool SetProfileParameters(int id, const VxProfileParameters* p);
    void SetSelectedProfileId(int id);
    void SetUserActionCallback(UserActionCallback cb) { userActionCallback = cb; }
    void FireUserAction(int action, void* data);
    void RequestVolumeColours();
    // Blocks until the colour request made so far has been served (tests and
    // benchmarks; the window never waits).
    void WaitForColours();
    // The tool window's switches: cube mode and profile picking.
    void SetCubeMode(bool on);
    void SetProfilePickingEnabled(bool on) { profilePickingEnabled = on ? 1 : 0; }
    void RebuildLayerSurface(int layerId);
    // Every record's surface, ids taken first: each rebuild reorders the list.
    void RebuildAllLayerSurfaces();
    void SetLayerOpacity(float alpha);
    int SurfaceCount() const;

    // ---- crossing planes ----
    void AddCrossingPlane(int axis);
    void BuildPlaneTexture(const VolumeTool& plane);
    void DrawCrossingPlane(const VolumeTool& plane);
    void UpdatePlaneSummary();
    // The plane read-out of an axis as last written ("%.2f"), for the slice page.
    std::string planeReadout[3];
    GLuint planeTextures[3] = {0, 0, 0};

    // ---- scales ----
    void DrawScaleFrame();
    void DrawScaleLabels(bool timeScale);
    void DrawClickScale();
    // The value texts of the last frame's scales, by axis (x, y, z).
    std::vector<std::string> scaleTexts[3];

    // ---- labels and tubes ----
    void AddTextLabel(const float* position, const char16_t* text, int length, int colour);
    void DeleteTextLabel(const float* position, const char16_t* text, int colour);
    int AddTube(int count, const float* points, const char16_t* text, int length, int colour);
    int DeleteTube(int id);
    void ShowPickMarker() { pickMarkerVisible = true; }
    void HidePickMarker() { pickMarkerVisible = false; }
    void PrepareLabels();
    void DrawLabelStems();
    void DrawLabelTexts();
    void DrawTubes();
    // Height of the captions: a fifth of the block above its top.
    float CaptionHeight() const;
    std::vector<size_t> labelDrawOrder; // indices into labels, farthest first
    // Called after the label store changed (the label manager's list).
    std::function<void()> onLabelsChanged;
    bool pickMarkerVisible = false;
    float pickMarkerPos[3] = {0, 0, 0};

    // ---- options ----
    void LoadCommonOptions();
    void SaveCommonOptions();
    static std::string LibraryFolder();

    // ---- window ----
    int OpenVolumeWindow(VxWindowHandle parent, int language);
    void CloseWindow();
    // The window's destruction: geometry saved, scene cleared, renderer gone.
    void OnWindowDestroyed();
    void Invalidate();

    // ---- picking ----
    void UnprojectWindowPoint(float point[3], const int window[2]);
    void ProjectScenePoint(const float point[3], int window[2]);
    void HitTestCrossingPlanes(int x, int y);
    void PickProfileAtWindowPoint(int x, int y);
    void PickProfileAt(const float point[3]);
    void DrawCrossingLines();

    // ---- cube ----
    void UpdateCubeFaces(const float eye[3]);
    void DrawCube(const float eye[3], int planeCount, int axisMask, const float cutPoint[3]);

    VolumeMatrix* MainVolume() const { return volumeMatrices.empty() ? nullptr : volumeMatrices[0].get(); }

    ViewerWindow* mainWindow = nullptr;
    ToolWindow* toolWindow = nullptr;
    CommonOptions commonOptions;
    // The placement came from the options file (a first start has none).
    bool placementStored = false;
    UserOptions userOptions;
    int32_t nextProfileId = 0;
    Render* render = nullptr;
    int32_t lastAddedProfileId = -1;
    int32_t selectedProfileId = -1;
    int32_t profilePickingEnabled = 0;
    std::map<int, ProfileCurtain*> curtains;
    std::vector<std::unique_ptr<VolumeMatrix>> volumeMatrices;
    std::map<int, int> volumeGroups; // 1-based index into volumeMatrices
    int32_t volumeMatrixCount = 0;
    std::list<VolumeTool*> tools;
    float toolPickDistance = 0;
    int32_t crossingPlaneCount = 0;
    int32_t crossingPlaneMask = 0;
    float crossingPlanePos[3] = {0, 0, 0};
    float lastPressPoint[3] = {0, 0, 0};
    int32_t clickX = 0, clickY = 0;
    bool leftButtonHeld = false;
    std::map<int, std::shared_ptr<const ProfileData>> profileData;
    std::map<int, StoredParameters> profileParameters;
    UserActionCallback userActionCallback = nullptr;
    std::vector<LayerRecord*> layers;
    int32_t layerCount = 0;
    std::vector<TextLabel> labels;
    std::vector<Tube> tubes;
    int nextTubeId = 1;
    int32_t faceCode = -1;
    GLuint faceTextures[3] = {0, 0, 0};
    float facePositions[3] = {0, 0, 0};
    float scaleFrame[9][3] = {};
    uint8_t markColour[4] = {255, 0, 0, 255};
    bool cubeMode = false;
    int32_t languageId = 1033;
    void* languageLibrary = nullptr;
    std::recursive_mutex sceneLock;
    float pickedPoint[3] = {0, 0, 0};
    bool pickedPointValid = false;
    bool clickScaleAllowed = true;
    float markerPhase = 0, markerStep = 0.05f;

private:
    void ColourWatcher();
    // False when there was nothing to colour.
    bool RecalculateVolumeColours(uint64_t epoch, uint64_t upTo);
    // On the GUI thread: the finished grids go live and get their buffers.
    void InstallColours(uint64_t epoch, uint64_t upTo, std::vector<std::unique_ptr<VolumeMatrix>>& grids);
    void StopColourThreads();

    std::thread m_watcher;
    std::thread m_worker;
    std::mutex m_colourMutex;
    std::condition_variable m_colourWake;
    bool m_colourRequest = false;
    bool m_workerRunning = false;
    bool m_stopWatcher = false;
    uint64_t m_requestsServed = 0, m_requestsMade = 0;
    std::atomic<uint64_t> m_epoch{0};
    std::atomic<uint64_t> m_installedUpTo{0};
    std::atomic<bool> m_cancelColours{false};
};

// The colours of the main matrix across one axis at p, blending the two cell
// layers around it: W x H texels of RGBA, the first row at the far end.
std::vector<uint8_t> SliceImage(const VolumeMatrix& m, int axis, float p, int& W, int& H);

// The process's viewer; null until vxInit.
cVoxelscope* Viewer();
cVoxelscope* CreateViewer();

} // namespace vx
