/*
 * Owns the scene behind the exported interface: profiles, layers, labels, tubes and the colour
 * volumes. Host coordinates (x, y, height) are checked on entry and stored as (-x, height, y).
 * Adding a profile builds its curtain and widens the shared bounds, while the colour grids are
 * filled later on request. A watcher thread starts one worker at a time; it copies what it needs
 * under sceneLock, fills private grids without the lock and queues the result to the GUI thread,
 * which installs it. Clear ends both threads before it takes sceneLock, and its epoch count makes
 * late results void.
 */
#include <GL/glew.h>

#include "cVoxelscope.h"

#include "Camera.h"
#include "LayerShape.h"
#include "ProfileCurtain.h"
#include "Render.h"
#include "TextureBank.h"
#include "ProfileControlPanel.h"
#include "ToolWindow.h"
#include "VecMath.h"
#include "ViewerWindow.h"
#include "VolumeMatrix.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QThread>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vx {

namespace {
// The static is built on first use and destroyed at process exit, which is when the viewer's
// destructor runs.
std::unique_ptr<cVoxelscope>& Instance() {
    static std::unique_ptr<cVoxelscope> viewer;
    return viewer;
}

// Sizes the host may hand over; beyond them the profile is refused before
// any buffer is sized.
constexpr int64_t kMaxProfileCells = int64_t(1) << 28;
// At this depth the cell limit still allows 4096 traces, since 65536 * 4096 is 2^28.
constexpr int kMaxSamples = 1 << 16;

// One NaN or infinity would spoil the bounds and everything derived from them, so a single bad
// value refuses the whole array.
bool Finite(const float* v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A flat axis gets a size of 0.005 instead of zero, so later divisions and tick steps have
// something to work with. The minimum and maximum themselves are not moved.
void SetSize(float& mn, float& mx, float& size) {
    size = mx - mn > 0.005f ? mx - mn : 0.005f;
}

// Climbs 0.01, 0.05, 0.1, 0.5, 1, 5 and so on until the step reaches the size, then returns a
// tenth of it. Size 3 stops at 5 and gives 0.5; size 7 stops at 10 and gives 1. The first test is
// written so that a NaN ends the loop too.
float TickStep(float size) {
    float s = 0.01f;
    for (;;) {
        if (!(s < size))
            break;
        s = s * 5;
        if (s > size)
            break;
        s = s * 2;
    }
    return s / 10;
}

// Takes scene coordinates, not the host's. The bounds can only grow here; deleting a profile does
// not shrink them.
void Widen(VolumeMatrix& v, float x, float y, float z) {
    v.minX = std::min(v.minX, x), v.maxX = std::max(v.maxX, x);
    v.minY = std::min(v.minY, y), v.maxY = std::max(v.maxY, y);
    v.minZ = std::min(v.minZ, z), v.maxZ = std::max(v.maxZ, z);
}
} // namespace

// Null until CreateViewer has succeeded. The pointer is borrowed; Instance keeps the ownership.
cVoxelscope* Viewer() {
    return Instance().get();
}

// The nothrow allocation leaves the holder empty on failure, so the caller gets null instead of an
// exception crossing the C interface. Options are loaded once, with the creation.
cVoxelscope* CreateViewer() {
    if (!Instance()) {
        Instance().reset(new (std::nothrow) cVoxelscope);
        if (Instance())
            Instance()->LoadCommonOptions();
    }
    return Instance().get();
}

cVoxelscope::cVoxelscope() = default;

// The threads are joined first because they use the members freed below, and destroying a joinable
// std::thread would end the process.
cVoxelscope::~cVoxelscope() {
    StopColourThreads();
    // The process is ending: the scene's memory goes; its GL objects went
    // with their context, so the matrices forget their buffers.
    for (auto& [id, curtain] : curtains)
        delete curtain;
    for (LayerRecord* r : layers) {
        if (r->surface)
            r->surface->ForgetBuffers();
        delete r;
    }
    for (VolumeTool* t : tools)
        delete t;
    for (auto& m : volumeMatrices)
        m->buffers[0] = m->buffers[1] = m->buffers[2] = 0;
}

// ---------------------------------------------------------------- options

std::string cVoxelscope::LibraryFolder() {
    // The address of a function in this library makes dladdr report the library's own path rather
    // than that of the host program.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CreateViewer), &info) || !info.dli_fname)
        return ".";
    std::string path = info.dli_fname;
    if (path.size() > 2048)
        path.resize(2048);
    const size_t slash = path.rfind('/');
    // A path without a slash means the current directory.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Fills in defaults first and then lays the saved file over them, so a missing file leaves usable
// values.
void cVoxelscope::LoadCommonOptions() {
    commonOptions = CommonOptions{};
    placementStored = false;
    // A host without a Qt application, or with a plain QCoreApplication, gives null here; asking
    // for a screen needs a QGuiApplication.
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen()
                                : nullptr;
    if (screen) {
        commonOptions.windowWidth = screen->size().width();
        commonOptions.windowHeight = screen->size().height();
    } else {
        commonOptions.windowWidth = 400, commonOptions.windowHeight = 300;
        commonOptions.windowX = 100, commonOptions.windowY = 100;
    }
    const std::string path = LibraryFolder() + "/Save3D/CommonOptions.sav";
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        // A short file fills the record from its start, the rest stays.
        CommonOptions read = commonOptions;
        // The element size is 1 so that the return value is a count of bytes, which shows how much
        // of the record a short file held.
        const size_t got = std::fread(&read, 1, sizeof read, f);
        std::memcpy(&commonOptions, &read, got);
        std::fclose(f);
        placementStored = got >= 16;
    }
}

// The record is written as raw bytes, so changing the field order or sizes of CommonOptions
// changes what existing files mean. If the file cannot be opened the options stay in memory only.
void cVoxelscope::SaveCommonOptions() {
    placementStored = true; // the next opening in this run comes back where this one was
    const std::string path = LibraryFolder() + "/Save3D/CommonOptions.sav";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(&commonOptions, sizeof commonOptions, 1, f);
        std::fclose(f);
    }
}

// ---------------------------------------------------------------- profiles

int cVoxelscope::AddProfile(int traceCount, int sampleCount, const float* depth, const float* positions,
                            const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCountIn,
                            const VxLayerInfo* layerInfo, const char16_t* name, int volumeKey) {
    // Outside data: sizes and coordinates first.
    if (traceCount <= 0 || sampleCount <= 0 || sampleCount > kMaxSamples ||
        int64_t(traceCount) * sampleCount > kMaxProfileCells || !depth || !positions || !pixels ||
        layerCountIn < 0 || (layerCountIn > 0 && !layerInfo))
        return -1;
    // Checked before anything changes, so a refused profile leaves the scene as it was. The size
    // test above has already bounded both lengths.
    if (!Finite(positions, size_t(traceCount) * 3) || !Finite(depth, size_t(traceCount)))
        return -1;
    // The point lists may be null although layers are given; the profile then has its layers but
    // no points on them.
    if (layerCountIn > 0 && layerPoints)
        for (int i = 0; i < traceCount; ++i)
            if (layerPoints[i].count < 0 || (layerPoints[i].count > 0 && !layerPoints[i].points) ||
                layerPoints[i].count > 100000)
                return -1;

    // The watcher starts with the first profile, and again with the first one after Clear has
    // joined it.
    if (!m_watcher.joinable()) {
        m_stopWatcher = false;
        m_watcher = std::thread(&cVoxelscope::ColourWatcher, this);
    }
    // The colour worker reads the same containers under this lock while it takes its copy.
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    for (int axis = 0; axis < 3; ++axis)
        RemoveCrossingPlane(axis);
    cubeMode = false;
    if (toolWindow)
        toolWindow->UncheckSlices();
    // The id is taken only for now: the counter moves on at the end, so a failure in between does
    // not use it up.
    const int id = nextProfileId;

    // Shared, because a colour worker may still be reading the samples when the profile is
    // deleted. The curtain below is held by a unique_ptr until the end so that an early return
    // frees it.
    auto data = std::make_shared<ProfileData>();
    auto curtain = std::make_unique<ProfileCurtain>();
    try {
        if (!volumeGroups.count(volumeKey)) {
            volumeMatrices.push_back(std::make_unique<VolumeMatrix>());
            ++volumeMatrixCount;
            // The stored number is one-based: the first key gets 1 and means volumeMatrices[0].
            // RecalculateVolumeColours takes the 1 off again.
            volumeGroups[volumeKey] = volumeMatrixCount;
        }
        // The host keeps its arrays, so the samples are copied here for the worker to read long
        // after this call.
        data->depth.assign(depth, depth + traceCount);
        data->positions.assign(positions, positions + size_t(traceCount) * 3);
        data->pixels.assign(pixels, pixels + size_t(traceCount) * size_t(sampleCount));
    } catch (const std::bad_alloc&) {
        QMessageBox::warning(nullptr, QStringLiteral("Warning"), QStringLiteral("Low memory!"));
        return -1;
    }
    // The first matrix carries the bounds of the whole scene, whatever volume key this profile
    // has. It exists by now, since the first key created it.
    VolumeMatrix& bounds = *volumeMatrices[0];
    auto P = [&](int t, int c) { return positions[size_t(3 * t + c)]; };
    // With no curtain left the bounds start afresh from the first trace; otherwise a box at the
    // origin would be included.
    if (curtains.empty()) {
        bounds.minX = bounds.maxX = -P(0, 0);
        bounds.minY = bounds.maxY = P(0, 2);
        bounds.minZ = bounds.maxZ = P(0, 1);
    }

    for (int i = 0; name && name[i] && i < 254; ++i)
        curtain->name[i] = name[i];

    // Stand-by values until SetProfileParameters brings the host's own: a sine of amplitude 100 as
    // mean trace and a gain of 1 throughout.
    StoredParameters params;
    params.meanTrace.resize(size_t(sampleCount));
    params.gainCurve.assign(size_t(sampleCount), 1.0f);
    for (int i = 0; i < sampleCount; ++i)
        params.meanTrace[size_t(i)] = float(std::sin(i / 5.0) * 100);

    // Key traces: where the track turns, and both ends.
    std::vector<int> keys{0};
    // The remainder turns index 1 into 0 for a single trace, so nothing is read past the end.
    float ref[3] = {P(1 % traceCount, 0) - P(0, 0), P(1 % traceCount, 1) - P(0, 1), P(1 % traceCount, 2) - P(0, 2)};
    // A first step shorter than 0.1 gives no dependable direction, so the x axis serves as the
    // reference instead.
    if (traceCount < 2 || NewtonSqrt(VecDot(ref, ref), 3) < 0.1f)
        ref[0] = 1, ref[1] = 0, ref[2] = 0;
    // Holds the cosine at the last key, not at the last trace; zero keeps the sign tests quiet
    // until the first turn.
    float prevCos = 0;
    for (int i = 1; i < traceCount; ++i) {
        float d[3] = {P(i, 0) - P(i - 1, 0), P(i, 1) - P(i - 1, 1), P(i, 2) - P(i - 1, 2)};
        // Repeated positions give a zero step and no angle; they count as straight on, which also
        // avoids dividing by zero.
        const float den = NewtonSqrt(VecDot(ref, ref), 3) * NewtonSqrt(VecDot(d, d), 3);
        const float c = den > 0 ? VecDot(ref, d) / den : 1.0f;
        // A cosine below 0.999, a turn of about 2.6 degrees, makes a corner. The comparison is
        // with the direction set at the last corner, so a slow bend adds up until it is noticed.
        if (1 - c > 0.001f || (c > 0 && prevCos < 0) || (c < 0 && prevCos > 0)) {
            // The corner is the trace before the step that turned. For positions (0,0), (1,0),
            // (2,0), (2,1) the turn shows at i = 3 and the keys become 0, 2, 3.
            keys.push_back(i - 1);
            std::memcpy(ref, d, sizeof ref);
            prevCos = c;
        }
    }
    // Closes the strip at the last trace. A single trace already has it as key 0 and is not added
    // twice.
    if (keys.back() != traceCount - 1)
        keys.push_back(traceCount - 1);

    // Each key gives two vertices of three floats and two texture points of two.
    curtain->vertices.reserve(keys.size() * 6);
    curtain->texCoords.reserve(keys.size() * 4);
    for (int t : keys) {
        const float x = P(t, 0), y = P(t, 1), z = P(t, 2), h = depth[t];
        // Follows the trace number rather than the distance: trace 50 of 100 lies at 0.5, however
        // far apart the traces are.
        const float u = float(t) / float(traceCount);
        // Top vertex first, then the one h below it. The renderer's strip and the texture points,
        // 1 at the top and 0 at the bottom, rely on this order.
        curtain->vertices.insert(curtain->vertices.end(), {-x, z, y, -x, z - h, y});
        curtain->texCoords.insert(curtain->texCoords.end(), {u, 1.0f, u, 0.0f});
        Widen(bounds, -x, z, y);
        Widen(bounds, -x, z - h, y);
    }
    curtain->keyCount = int(keys.size());
    if (render && render->camera && !render->framed) {
        // The window's first curtain is shown from its front, not edge-on;
        // later ones keep the camera the user chose.
        render->framed = true;
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (size_t i = 0; i + 2 < curtain->vertices.size(); i += 3)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], curtain->vertices[i + size_t(c)]);
                hi[c] = std::max(hi[c], curtain->vertices[i + size_t(c)]);
            }
        const float centre[3] = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
        // Direction from the first to the last trace in scene axes, hence the negated x and the
        // host's y as z.
        const float dx = -(P(traceCount - 1, 0) - P(0, 0)), dz = P(traceCount - 1, 1) - P(0, 1);
        // The diagonal of the ground plan; the floor keeps a single trace from having no length.
        const float length = std::max(std::hypot(hi[0] - lo[0], hi[2] - lo[2]), 0.01f);
        const float aspect = render->height > 0 ? float(render->width) / float(render->height) : 1.0f;
        render->camera->LookAtFront(centre, dx, dz, length, std::max(hi[1] - lo[1], 0.01f), aspect);
    }

    // Without a usable context the texture is not made, but the profile is still added and can
    // take part in the colouring.
    if (render && render->MakeCurrent()) {
        char16_t texName[32];
        char ascii[32];
        std::snprintf(ascii, sizeof ascii, "Profile%d", id);
        for (int i = 0; i < 32; ++i)
            texName[i] = char16_t(ascii[i]);
        render->textures->CreateFromPixels(&curtain->texture, pixels, traceCount, sampleCount, texName);
        render->ReleaseContext();
    }

    // Sizes come after all widening and before the tick steps, which are derived from them.
    SetSize(bounds.minX, bounds.maxX, bounds.sizeX);
    SetSize(bounds.minY, bounds.maxY, bounds.sizeY);
    SetSize(bounds.minZ, bounds.maxZ, bounds.sizeZ);
    bounds.tickX = TickStep(bounds.sizeX);
    bounds.tickY = TickStep(bounds.sizeY);
    bounds.tickZ = TickStep(bounds.sizeZ);

    data->traceCount = traceCount;
    data->sampleCount = sampleCount;
    data->volumeKey = volumeKey;
    data->layerCount = layerCountIn;
    // One list per trace even when the profile has no points, so RebuildLayerSurface can index it
    // by trace number.
    data->layerPoints.resize(size_t(traceCount));
    if (layerCountIn > 0) {
        data->layers.assign(layerInfo, layerInfo + layerCountIn);
        // Layer records are shared by all profiles through the layer id, and the first profile to
        // bring an id settles the name.
        for (const VxLayerInfo& info : data->layers) {
            bool known = false;
            for (const LayerRecord* r : layers)
                known = known || r->id == info.layerId;
            if (known)
                continue;
            auto* r = new LayerRecord;
            r->id = info.layerId;
            for (int i = 0; i < 255 && info.name[i]; ++i)
                r->name[i] = info.name[i];
            layers.push_back(r);
            ++layerCount;
        }
        if (layerPoints)
            for (int i = 0; i < traceCount; ++i)
                if (layerPoints[i].count > 0)
                    data->layerPoints[size_t(i)].assign(layerPoints[i].points,
                                                        layerPoints[i].points + layerPoints[i].count);
    }
    // From here the map owns the curtain as a raw pointer; RemoveProfileData, Clear or the
    // destructor deletes it.
    curtains[id] = curtain.release();
    profileParameters[id] = std::move(params);
    profileData[id] = std::move(data);
    ++nextProfileId;
    lastAddedProfileId = id;
    // No volume is passed here; the colour worker passes the main one when it starts.
    if (render)
        render->SetScene(curtains, nullptr);
    Invalidate();
    if (toolWindow)
        toolWindow->FillProfileList(3);
    return id;
}

int cVoxelscope::AddProfileAndRecolour(int traceCount, int sampleCount, const float* depth, const float* positions,
                                       const uint32_t* pixels, const VxLayerPointList* layerPoints, int layerCountIn,
                                       const VxLayerInfo* layerInfo, const char16_t* name, int volumeKey) {
    const int id = AddProfile(traceCount, sampleCount, depth, positions, pixels, layerPoints, layerCountIn,
                              layerInfo, name, volumeKey);
    // This only leaves a request; WaitForColours is the way to wait for its result.
    RequestVolumeColours();
    return id;
}

// The context is made current first because the removal deletes a texture. The colour volume and
// the bounds are not touched, so the deleted profile's colours stay until the next recolouring.
void cVoxelscope::DeleteProfile(int id) {
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    const bool current = render && render->MakeCurrent();
    RemoveProfileData(id);
    if (current)
        render->ReleaseContext();
    if (toolWindow)
        toolWindow->FillProfileList(3);
}

// The caller holds sceneLock and, where there is a window, the GL context. An unknown id changes
// no data but still refreshes the scene.
void cVoxelscope::RemoveProfileData(int id) {
    auto it = curtains.find(id);
    if (it != curtains.end()) {
        // The worker holds its own reference to data it is still reading.
        profileData.erase(id);
        profileParameters.erase(id);
        if (render && render->textures && it->second->texture)
            render->textures->Delete(it->second->texture);
        // The curtain is freed before its map entry goes, since the map holds a bare pointer.
        // SetScene further down then gives the renderer the map without it.
        delete it->second;
        curtains.erase(it);
        if (selectedProfileId == id)
            selectedProfileId = -1;
    }
    if (render)
        render->SetScene(curtains, MainVolume());
    Invalidate();
}

// Must not be called with sceneLock held: the worker takes that lock, and joining it would then
// wait for ever.
void cVoxelscope::StopColourThreads() {
    // A worker still filling gives up: its scene is going.
    m_cancelColours = true;
    {
        // Set under the mutex the watcher waits on; otherwise the change could fall between its
        // test and its sleep, and the wake-up would be lost.
        std::lock_guard<std::mutex> g(m_colourMutex);
        m_stopWatcher = true;
        m_colourRequest = false;
    }
    m_colourWake.notify_all();
    // The watcher goes first, as it is the one that starts workers; after that no new one can
    // appear in m_worker.
    if (m_watcher.joinable())
        m_watcher.join();
    if (m_worker.joinable())
        m_worker.join();
    std::lock_guard<std::mutex> g(m_colourMutex);
    // The flags return to their resting state so that the next AddProfile can start a new watcher.
    m_workerRunning = false;
    m_requestsServed = m_requestsMade;
    m_stopWatcher = false;
    m_cancelColours = false;
}

void cVoxelscope::Clear() {
    // The threads end first: the worker takes the scene lock.
    StopColourThreads();
    // A finished result may still sit in the GUI queue; with the epoch moved on, InstallColours
    // drops it instead of filling the new scene.
    ++m_epoch;
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    const bool current = render && render->MakeCurrent();
    for (auto& [id, curtain] : curtains) {
        if (render && curtain->texture)
            render->textures->Delete(curtain->texture);
        delete curtain;
    }
    curtains.clear();
    profileData.clear();
    profileParameters.clear();
    selectedProfileId = -1;
    // Ids start again from 0, so one kept from before may name a different profile afterwards.
    nextProfileId = 0;
    for (LayerRecord* r : layers) {
        // Deleting GL buffers needs the context; without it the surface just gives up their ids.
        if (r->surface) {
            if (current)
                r->surface->ReleaseBuffers();
            else
                r->surface->ForgetBuffers();
        }
        delete r;
    }
    layers.clear();
    layerCount = 0;
    labels.clear();
    labelDrawOrder.clear();
    pickedPointValid = false;
    for (int axis = 0; axis < 3; ++axis)
        RemoveCrossingPlane(axis);
    cubeMode = false;
    if (toolWindow)
        toolWindow->UncheckSlices();
    tubes.clear();
    nextTubeId = 1;
    // Buffers and face textures go while the context is current.
    if (current) {
        volumeMatrices.clear();
        for (GLuint& t : faceTextures)
            if (t) {
                glDeleteTextures(1, &t);
                t = 0;
            }
        for (GLuint& t : planeTextures)
            if (t) {
                glDeleteTextures(1, &t);
                t = 0;
            }
    } else {
        // No GL call can be made here, so the buffer ids are dropped before the matrices are
        // destroyed.
        for (auto& m : volumeMatrices)
            m->buffers[0] = m->buffers[1] = m->buffers[2] = 0;
        volumeMatrices.clear();
        faceTextures[0] = faceTextures[1] = faceTextures[2] = 0;
        planeTextures[0] = planeTextures[1] = planeTextures[2] = 0;
    }
    faceCode = -1;
    // Has to go together with the matrices: the numbers in it would point at ones that are gone,
    // and AddProfile creates the first matrix only when it finds the key missing.
    volumeGroups.clear();
    volumeMatrixCount = 0;
    if (render)
        render->SetScene(curtains, nullptr);
    if (current)
        render->ReleaseContext();
}

void cVoxelscope::RemoveCrossingPlane(int axis) {
    for (auto it = tools.begin(); it != tools.end(); ++it)
        if ((*it)->type == 1 && (*it)->axis == axis) {
            delete *it;
            // Erasing invalidates the iterator, so the loop has to end here. One plane per axis is
            // removed.
            tools.erase(it);
            break;
        }
    UpdatePlaneSummary();
    Invalidate();
}

// The array lengths are not passed: both must hold the profile's own sample count. A null array
// keeps the values already stored, while the two levels are replaced each time.
bool cVoxelscope::SetProfileParameters(int id, const VxProfileParameters* p) {
    auto it = profileParameters.find(id);
    auto data = profileData.find(id);
    if (it == profileParameters.end() || data == profileData.end() || !p)
        return false;
    it->second.level2 = p->level2;
    it->second.level1 = p->level1;
    const size_t n = size_t(data->second->sampleCount);
    if (p->meanTrace)
        it->second.meanTrace.assign(p->meanTrace, p->meanTrace + n);
    if (p->gainCurve)
        it->second.gainCurve.assign(p->gainCurve, p->gainCurve + n);
    return true;
}

// -1 clears the selection; an id without a curtain is ignored.
void cVoxelscope::SetSelectedProfileId(int id) {
    if (id == -1 || curtains.count(id)) {
        selectedProfileId = id;
        if (toolWindow && toolWindow->panel)
            toolWindow->panel->OnProfileSelected(id);
    }
    Invalidate();
}

// The callback runs on the calling thread, and data has to stay valid only until it returns.
void cVoxelscope::FireUserAction(int action, void* data) {
    if (userActionCallback)
        userActionCallback(action, selectedProfileId, data);
}

void cVoxelscope::SetCubeMode(bool on) {
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    const bool was = cubeMode;
    cubeMode = on;
    // The faces are brought up to date only on the change from off to on.
    if (on && !was && render && render->MakeCurrent()) {
        UpdateCubeFaces(render->camera->eye);
        render->ReleaseContext();
    }
    Invalidate();
}

// Goes over the layer's points twice, first for their extent and colour, then to collect them, and
// replaces the old surface with a new mesh. If no point is found the old surface stays.
void cVoxelscope::RebuildLayerSurface(int layerId) {
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    const bool current = render && render->MakeCurrent();
    uint32_t colour = 0;
    bool used = false, first = true;
    // Minimum, maximum and size for x in slots 0 to 2 and for z in 6 to 8. The height slots 3 to 5
    // stay zero.
    float b[9] = {};
    // Calls visit with each point of this layer in scene coordinates. Profiles that do not list
    // the layer are skipped, even if their points carry its id.
    auto forPoints = [&](const auto& visit) {
        for (const auto& [id, data] : profileData) {
            bool has = false;
            for (const VxLayerInfo& info : data->layers)
                if (info.layerId == layerId)
                    has = true;
            if (!has)
                continue;
            for (int t = 0; t < data->traceCount && size_t(t) < data->layerPoints.size(); ++t)
                for (const VxLayerPoint& pt : data->layerPoints[size_t(t)])
                    if (pt.layerId == layerId) {
                        const float* xyz = &data->positions[size_t(3 * t)];
                        // The depth counts down from the trace top: height 10 and depth 2.5 give
                        // 7.5.
                        visit(-xyz[0], xyz[2] - pt.depth, xyz[1]);
                    }
        }
    };
    for (const auto& [id, data] : profileData)
        for (const VxLayerInfo& info : data->layers)
            if (info.layerId == layerId) {
                // If profiles disagree about the colour, the last one in the map's order wins.
                colour = info.colour;
                used = true;
            }
    forPoints([&](float x, float, float z) {
        // The first point seeds the extent, as starting from zero would pull the origin in. The
        // flag also tells afterwards whether there was any point.
        if (first) {
            b[0] = b[1] = x, b[6] = b[7] = z;
            first = false;
        }
        b[0] = std::min(b[0], x), b[1] = std::max(b[1], x);
        b[6] = std::min(b[6], z), b[7] = std::max(b[7], z);
    });
    LayerRecord* record = nullptr;
    for (LayerRecord* r : layers)
        if (r->id == layerId) {
            record = r;
            break;
        }
    if (used && !first && record) {
        b[2] = b[1] - b[0], b[8] = b[7] - b[6];
        std::vector<float> points;
        points.reserve(1500);
        forPoints([&](float x, float y, float z) { points.insert(points.end(), {x, y, z}); });
        auto* shape = new LayerShape;
        if (current) {
            shape->Build(int(points.size() / 3), points.data(), 0, colour, b);
        } else {
            // Without a window the mesh is kept for its first upload-free reading.
            shape->MakeMesh(int(points.size() / 3), points.data(), b);
            shape->SetColour(colour);
        }
        // Set after the mesh has its layer colour, so that the user's opacity is the one that
        // counts.
        shape->colour[3] = userOptions.layerOpacity;
        if (record->surface) {
            if (current)
                record->surface->ReleaseBuffers();
            delete record->surface;
        }
        record->surface = shape;
        // Deepest first; records without a surface keep their places.
        std::vector<size_t> places;
        std::vector<LayerRecord*> built;
        for (size_t i = 0; i < layers.size(); ++i)
            if (layers[i]->surface)
                places.push_back(i), built.push_back(layers[i]);
        // With A and C built and B not, places is 0 and 2. If C is deeper, the order A, B, C
        // becomes C, B, A; equal ones keep their order.
        std::stable_sort(built.begin(), built.end(), LayerRecordLess);
        for (size_t k = 0; k < places.size(); ++k)
            layers[places[k]] = built[k];
    }
    if (current)
        render->ReleaseContext();
    Invalidate();
}

// The ids are copied first because each rebuild may reorder the layers while the loop would be
// walking over them.
void cVoxelscope::RebuildAllLayerSurfaces() {
    std::vector<int> ids;
    for (const LayerRecord* r : layers)
        ids.push_back(r->id);
    for (int id : ids)
        RebuildLayerSurface(id);
}

// The value is also kept in the options, where later rebuilds pick it up.
void cVoxelscope::SetLayerOpacity(float alpha) {
    userOptions.layerOpacity = alpha;
    for (LayerRecord* r : layers)
        if (r->surface && r->surface->kind == 0)
            r->surface->colour[3] = alpha;
    Invalidate();
}

int cVoxelscope::SurfaceCount() const {
    int n = 0;
    for (const LayerRecord* r : layers)
        n += r->surface != nullptr;
    return n;
}

// ---------------------------------------------------------------- colours

void cVoxelscope::RequestVolumeColours() {
    {
        // Requests run together: three made during one run set the same flag and cause a single
        // further run. The counter is what WaitForColours measures against.
        std::lock_guard<std::mutex> g(m_colourMutex);
        m_colourRequest = true;
        ++m_requestsMade;
    }
    m_colourWake.notify_all();
}

// Holds the mutex except while waiting, so the request flags and m_worker change in one consistent
// step.
void cVoxelscope::ColourWatcher() {
    std::unique_lock<std::mutex> g(m_colourMutex);
    for (;;) {
        m_colourWake.wait(g, [this] { return m_stopWatcher || (m_colourRequest && !m_workerRunning); });
        if (m_stopWatcher)
            return;
        m_colourRequest = false;
        m_workerRunning = true;
        // The run covers requests up to this number; a later one raises the flag again and gets
        // its own run.
        const uint64_t upTo = m_requestsMade;
        // The last worker has cleared its flag and released the mutex, so this join is short and
        // cannot block on the lock held here. Assigning over a joinable thread would end the
        // process.
        if (m_worker.joinable())
            m_worker.join();
        const uint64_t epoch = m_epoch;
        m_worker = std::thread([this, upTo, epoch] {
            // A run that hands nothing over reports its requests as dealt with here, or a waiter
            // would go on waiting. After a success InstallColours does this.
            if (!RecalculateVolumeColours(epoch, upTo))
                m_installedUpTo = std::max(m_installedUpTo.load(), upTo);
            std::lock_guard<std::mutex> done(m_colourMutex);
            m_workerRunning = false;
            m_requestsServed = std::max(m_requestsServed, upTo);
            m_colourWake.notify_all();
        });
    }
}

bool cVoxelscope::RecalculateVolumeColours(uint64_t epoch, uint64_t upTo) {
    // Shared, so that the queued hand-over keeps the grids alive after this thread has returned.
    auto grids = std::make_shared<std::vector<std::unique_ptr<VolumeMatrix>>>();
    std::vector<std::pair<int, std::shared_ptr<const ProfileData>>> work; // matrix index, data
    {
        // Held for the copying of bounds and references only; the long filling below runs without
        // it, and the window stays usable.
        std::lock_guard<std::recursive_mutex> lock(sceneLock);
        VolumeMatrix* main = MainVolume();
        if (!main)
            return false;
        // The worker fills copies: the window keeps drawing the last
        // finished grid until the new one is handed over.
        for (size_t i = 0; i < volumeMatrices.size(); ++i) {
            auto g = std::make_unique<VolumeMatrix>();
            // All grids get the main volume's bounds, so they cover the same box when they are
            // merged.
            g->CopyBounds(*main);
            g->cancel = &m_cancelColours;
            g->spriteSize = volumeMatrices[i]->spriteSize;
            g->AllocateGrid();
            grids->push_back(std::move(g));
        }
        if (render)
            render->SetScene(curtains, main);
        for (const auto& [id, data] : profileData) {
            // The entry keeps a reference to the samples, which lets DeleteProfile go ahead during
            // the filling.
            auto g = volumeGroups.find(data->volumeKey);
            if (g != volumeGroups.end())
                work.emplace_back(g->second - 1, data);
        }
    }
    for (const auto& [index, d] : work)
        (*grids)[size_t(index)]->FillFromProfile(d->traceCount, d->sampleCount, d->depth.data(),
                                                  d->positions.data(),
                                                  reinterpret_cast<const uint8_t*>(d->pixels.data()));
    // Gaps are filled once all profiles are in, and before the merge. Colours therefore spread
    // between profiles of one volume key but not from one key to another.
    for (auto& g : *grids)
        g->CalcColorsMatrix();
    // The result gathers in the first grid; with a single key there is nothing to merge.
    for (size_t i = 1; i < grids->size(); ++i)
        (*grids)[0]->MergeFrom(*(*grids)[i]);
    if (m_cancelColours)
        return false;
    // GL work belongs to the thread that owns the window's context.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [this, epoch, upTo, grids] { InstallColours(epoch, upTo, *grids); }, Qt::QueuedConnection);
    return true;
}

// Runs on the GUI thread from its event queue. The count goes up even for a result that is then
// dropped, so a waiter is released either way.
void cVoxelscope::InstallColours(uint64_t epoch, uint64_t upTo, std::vector<std::unique_ptr<VolumeMatrix>>& grids) {
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    m_installedUpTo = std::max(m_installedUpTo.load(), upTo);
    // More matrices than grids is allowed: a key added during the run keeps its empty place until
    // the next one.
    if (epoch != m_epoch || grids.size() > volumeMatrices.size())
        return;
    for (size_t i = 0; i < grids.size(); ++i)
        volumeMatrices[i]->TakeGrid(*grids[i]);
    if (render && render->MakeCurrent()) {
        for (auto& m : volumeMatrices)
            m->CreateQuadBuffers();
        faceCode = -1;
        UpdateCubeFaces(render->camera->eye);
        render->DrawScene(mainWindow);
        render->ReleaseContext();
    }
}

// Meant for the GUI thread, and gives up after 300 seconds. Requests made after the target is read
// are not waited for.
void cVoxelscope::WaitForColours() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    uint64_t target;
    {
        std::lock_guard<std::mutex> g(m_colourMutex);
        target = m_requestsMade;
    }
    // The hand-over waits in the GUI thread's queue.
    while (m_installedUpTo < target && std::chrono::steady_clock::now() < until) {
        // The installing call sits in this thread's queue; sleeping without handling events would
        // keep it from ever running.
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// ---------------------------------------------------------------- labels, tubes

void cVoxelscope::AddTextLabel(const float* position, const char16_t* text, int length, int colour) {
    if (!position)
        return;
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    TextLabel l{{-position[0], position[2], position[1]}, {}, colour};
    // Ends at the given length, at 255 characters or at a zero, whichever comes first.
    for (int i = 0; text && i < length && i < 255 && text[i]; ++i)
        l.text.push_back(text[i]);
    const uint32_t c = uint32_t(colour);
    // Red is in the lowest byte, as in 0x00BBGGRR.
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    // Each channel adds up to 1, and a strong green one more: pure red gives 1, pure green 2 and
    // white 4.
    l.brightness = float(r) / 255 + float(g) / 255 + float(b) / 255 + (g > 150 ? 1.0f : 0.0f);
    labels.push_back(std::move(l));
    if (render)
        render->camera->changed = true;
    if (onLabelsChanged)
        onLabelsChanged();
    Invalidate();
}

void cVoxelscope::DeleteTextLabel(const float* position, const char16_t* text, int colour) {
    VolumeMatrix* m = MainVolume();
    if (!position || !m)
        return;
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    // One hundredth of the longest side: with 50 as the largest size a label within 0.5 matches.
    const float tolerance = std::max({m->sizeX, m->sizeY, m->sizeZ}) / 100;
    const float p[3] = {-position[0], position[2], position[1]};
    std::u16string t;
    // Cut at 255 characters like the stored text, so a longer one still compares equal.
    for (int i = 0; text && text[i] && i < 255; ++i)
        t.push_back(text[i]);
    // Of several matching labels the last is taken, and one call removes one label.
    int match = -1;
    for (size_t i = 0; i < labels.size(); ++i) {
        const TextLabel& l = labels[i];
        const float d[3] = {p[0] - l.position[0], p[1] - l.position[1], p[2] - l.position[2]};
        if (std::sqrt(VecDot(d, d)) < tolerance && l.colour == colour && l.text == t)
            match = int(i);
    }
    if (match >= 0) {
        labels.erase(labels.begin() + match);
        labelDrawOrder.clear();
        if (render)
            render->camera->changed = true;
        if (onLabelsChanged)
            onLabelsChanged();
    }
    if (render && mainWindow && render->MakeCurrent()) {
        render->DrawScene(mainWindow);
        render->ReleaseContext();
    }
}

int cVoxelscope::AddTube(int count, const float* points, const char16_t* text, int length, int colour) {
    // AddTextLabel takes this lock again further down, which works because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    Tube t{nextTubeId++, {}, {}, colour};
    // Null points or a count out of range still give a tube with an id, but one without points.
    if (points && count > 0 && count <= 1000000)
        for (int i = 0; i < count; ++i)
            t.points.insert(t.points.end(), {-points[3 * i], points[3 * i + 2], points[3 * i + 1]});
    for (int i = 0; text && i < length && i < 255 && text[i]; ++i)
        t.text.push_back(text[i]);
    tubes.push_back(std::move(t));
    const int id = tubes.back().id;
    // The tube's caption stands at its first point.
    if (points && count > 0)
        AddTextLabel(points, text, length, colour);
    Invalidate();
    return id;
}

// The caption is a label of its own and stays; DeleteTextLabel removes it, given the first point,
// the text and the colour.
int cVoxelscope::DeleteTube(int id) {
    std::lock_guard<std::recursive_mutex> lock(sceneLock);
    for (auto it = tubes.begin(); it != tubes.end(); ++it)
        if (it->id == id) {
            tubes.erase(it);
            break;
        }
    Invalidate();
    return 0;
}

} // namespace vx
