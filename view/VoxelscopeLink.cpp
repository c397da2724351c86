/*
 * Shows profiles, layer sets and blocks in the 3D window of a library loaded at run time and
 * brings the operator's actions there back into the document. AddProfile has BuildInput turn the
 * object into arrays of coordinates, depths and colours, passes them on and notes the returned id
 * with its view in a slot. OnUserAction uses that id to find the slot, edits the profile and,
 * where colours or gain changed, replaces the strip under a fresh id. The entry points are
 * function pointers filled by BindLibrary, which OpenWindow calls first.
 */
#include "VoxelscopeLink.h"

#include "AppSettings.h"
#include "Codepage.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "F4Volume.h"
#include "LayersProf.h"
#include "ProgramLibrary.h"
#include "SeException.h"

#include <QString>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace dlv {

namespace {

// Profiles larger than this are not converted (the image alone would need
// more than half a gigabyte).
constexpr int64_t kMaxImageCells = int64_t(1) << 27;

// Copies eight bytes from a byte offset of the header; memcpy avoids an unaligned or aliased read.
// The offset plus eight must stay inside the header.
int64_t HeaderInt64(const F4ProfileHeader& h, size_t offset) {
    int64_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&h) + offset, sizeof v);
    return v;
}

// Empty when the profile has no mark with this id. fromStdString reads its argument as UTF-8, so
// the field must be converted from its ANSI form first.
std::u16string MarkText(const CF4Profile& p, uint32_t id) {
    const int i = p.FindMark(id);
    if (i < 0)
        return {};
    const F4MarkRecord& r = p.m_pMarks[size_t(i)];
    return QString::fromStdString(FromAnsiField(r.szText, sizeof r.szText)).toStdU16String();
}

// The fallback of 255 is also the colour AddProfile gives a mark without a record.
uint32_t MarkValue(const CF4Profile& p, uint32_t id) {
    const int i = p.FindMark(id);
    return i < 0 ? 255u : p.m_pMarks[size_t(i)].dwValue;
}

} // namespace

// The callback handed to the library carries no object pointer, so OnUserAction reaches the link
// through this single instance.
CVoxelscopeLink& CVoxelscopeLink::Instance() {
    static CVoxelscopeLink link;
    return link;
}

// Loads the library once but looks the names up again on each call. True means only that the
// library is loaded: single entry points are not checked here, so callers test each pointer before
// using it.
bool CVoxelscopeLink::BindLibrary() {
    if (!m_hModule) {
        m_hModule = LoadProgramLibrary("Voxelscope.dll");
        for (VoxelscopeSlot& s : m_slots)
            s = VoxelscopeSlot{};
        if (!m_hModule)
            return false;
    }
    // Casts each address to the type of the pointer it fills; nothing verifies the signature, so
    // the declarations must match the library's.
    auto bind = [this](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(LibrarySymbol(m_hModule, name));
    };
    bind(vxInit, "vxInit");
    bind(vxOpenVolumeWindow, "vxOpenVolumeWindow");
    bind(vxAddProfile, "vxAddProfile");
    bind(vxAddProfileId, "vxAddProfileId");
    bind(vxAddTextLable, "vxAddTextLable");
    bind(vxDeleteTextLable, "vxDeleteTextLable");
    bind(vxAddLayer, "vxAddLayer");
    bind(vxClear, "vxClear");
    bind(vxCloseWindow, "vxCloseWindow");
    bind(vxCalcLayersSurfaces, "vxCalcLayersSurfaces");
    bind(vxIsWindowExist, "vxIsWindowExist");
    bind(vxSetColorModel, "vxSetColorModel");
    bind(vxGetSelectedProfileId, "vxGetSelectedProfileId");
    bind(vxSetSelectedProfileId, "vxSetSelectedProfileId");
    bind(vxInitUserActionCallback, "vxInitUserActionCallback");
    bind(vxSetProfileParameters, "vxSetProfileParameters");
    bind(vxDeleteProfile, "vxDeleteProfile");
    bind(vxAddTube, "vxAddTube");
    bind(vxDeleteTube, "vxDeleteTube");
    bind(vxCalcVolumeColors, "vxCalcVolumeColors");
    bind(vxGet3DWindowHandle, "vxGet3DWindowHandle");
    return true;
}

void CVoxelscopeLink::UnbindLibrary() {
    if (m_hModule) {
        // The window has to close while the library's code is still loaded. The fresh object
        // assigned afterwards drops the handle, entry points, slots and companions together, so
        // none refers to the freed library.
        if (vxCloseWindow)
            vxCloseWindow();
        FreeProgramLibrary(m_hModule);
    }
    *this = CVoxelscopeLink{};
}

bool CVoxelscopeLink::WindowExists() const {
    return vxIsWindowExist && vxIsWindowExist();
}

// Returns -1 when a window already exists or the library cannot tell, otherwise the result of
// vxInit. A result of 0 leaves the window unopened.
int CVoxelscopeLink::OpenWindow(QWidget* parent) {
    BindLibrary();
    if (!vxIsWindowExist || vxIsWindowExist())
        return -1;
    const int result = vxInit ? vxInit() : -1;
    // A new window holds none of the strips sent to an old one.
    m_companions.clear();
    // Registered before the window opens, so that the operator's first action already has a
    // receiver.
    if (vxInitUserActionCallback)
        vxInitUserActionCallback(&CVoxelscopeLink::OnUserAction);
    if (result != 0 && vxOpenVolumeWindow) {
        const int lang = ReadStartupSettings().nCurLang;
        const int language = lang == 1033 ? 1033 : lang == 936 ? 2052 : 1049;
        VxWindowHandle owner = 0;
        // The owner is the top-level window, not the child widget passed in; asking for winId
        // makes Qt create the native handle if there is none yet.
        if (parent && parent->window())
            owner = VxWindowHandle(parent->window()->winId());
        vxOpenVolumeWindow(owner, language);
    }
    if (vxSetColorModel)
        vxSetColorModel(1);
    return result;
}

// Removes a strip, frees its slot and takes the companion strips recorded under the same id with
// it. Negative ids are ignored, so a failed AddProfile result can be passed in unchecked.
void CVoxelscopeLink::DeleteProfile(int id) {
    if (id < 0 || !vxDeleteProfile)
        return;
    vxDeleteProfile(id);
    for (VoxelscopeSlot& s : m_slots)
        if (s.id == id)
            s = VoxelscopeSlot{};
    // erase already returns the next element, so the iterator advances only when nothing was
    // removed.
    for (auto it = m_companions.begin(); it != m_companions.end();)
        if (it->first == id) {
            vxDeleteProfile(it->second);
            it = m_companions.erase(it);
        } else {
            ++it;
        }
}

// Must run before a view is destroyed, because UserAction dereferences the view kept in the slot.
// The strip itself stays in the window, and later actions on it find no slot.
void CVoxelscopeLink::ForgetView(const CView* view) {
    for (VoxelscopeSlot& s : m_slots)
        if (s.view == view)
            s = VoxelscopeSlot{};
}

// Fills the image with palette colours and returns 0, -2 for a null argument or -1 when the
// conversion throws. The caller provides slices * traces * samples cells.
int CVoxelscopeLink::MakeColorImage(CF4Profile* profile, uint32_t* image) {
    if (!profile || !image)
        return -2;
    int result = 0;
    if (!GuardCommand([&] {
            const F4ProfileHeader& h = profile->m_header;
            const double W = h.nWhitePercent, B = h.nBlackPercent, S = h.nShiftPercent, Z = h.nDeadZone;
            const double mn = profile->m_fDisplayMin, mx = profile->m_fDisplayMax;
            double lo, hi;
            // White and black levels count in thousandths. With no shift, 1000 yields the full
            // display limit in both branches; 500 yields half of it in the linear one but 10^-2.5,
            // about 0.003 of it, in the logarithmic one.
            if (h.dwFlags & 0x2000) {
                lo = std::pow(10.0, (W - S) * 0.005 - 5) * mn;
                hi = std::pow(10.0, (B + S) * 0.005 - 5) * mx;
            } else {
                lo = (W - S) * mn * 0.001;
                hi = (B + S) * mx * 0.001;
            }
            // The range less the dead zone is spread over 254 steps, leaving index 0 for values
            // below lo and 255 for those above hi. An empty range would divide by zero, hence the
            // small substitute step.
            double g = std::fabs(hi - lo - Z) / 254;
            if (g == 0)
                g = 0.01;
            int z0 = 0;
            // Index of the value zero, used for everything inside the dead zone. With lo = -127,
            // hi = 137 and Z = 10 the step is 1 and z0 is 128; a value of 11 gets 129 and -11 gets
            // 127, so the colours join without a gap.
            if (lo < 0) {
                const double q = std::fabs(std::trunc(lo / g)) + 1;
                z0 = q > 255 ? 255 : int(q);
            }
            // A block is sent as its slices one after another.
            const bool block = IsVolumeMagic(h.dwMagic);
            auto* volume = block ? static_cast<CF4Volume*>(profile) : nullptr;
            const int T = h.nTraces, slices = block ? volume->S() : 1;
            const int n = slices * T, N = h.nSamples;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < N; ++j) {
                    const double u = block ? volume->GetDisplayValue(i / T, i % T, j) : profile->GetDisplayValue(i, j);
                    double index;
                    if (u < lo)
                        index = 0;
                    else if (u > hi)
                        index = 255;
                    else if (Z == 0)
                        index = std::trunc((u - lo) / g) + 1;
                    else if (u > Z)
                        index = std::trunc((u - Z - lo) / g) + 1;
                    else if (u < -Z)
                        index = std::trunc((u + Z - lo) / g) + 1;
                    else
                        index = z0;
                    // Taking off the dead zone can push the index out of the palette: lo = 5, hi =
                    // 30, Z = 10 and u = 11 give a negative index, which becomes 0.
                    const int k = int(std::clamp(index, 0.0, 255.0));
                    // Rows run bottom up: with n = 100 and N = 4, trace 7 puts its last sample in
                    // cell 7 and its first in cell 307.
                    image[size_t(i) + size_t(N - 1 - j) * size_t(n)] = profile->m_palette[k];
                }
            // Odd slices run backwards, as their coordinates do.
            for (int sl = 1; sl < slices; sl += 2)
                for (int r = 0; r < N; ++r) {
                    // Only the T pixels of this slice are reversed within the row. BuildInput
                    // mirrors the coordinates in the same way, so the two must change together.
                    uint32_t* row = image + size_t(r) * size_t(n) + size_t(sl) * size_t(T);
                    std::reverse(row, row + T);
                }
        }))
        result = -1;
    return result;
}

// Sends the mean trace, the levels and the gain curve. Having nothing to send counts as success;
// false means the work threw.
bool CVoxelscopeLink::SendProfileParameters(CF4Profile* profile, int id) {
    if (!profile || !vxSetProfileParameters)
        return true;
    return GuardCommand([&] {
        const int n = profile->m_header.nTraces, N = profile->m_header.nSamples;
        std::vector<float> mean(size_t(std::max(N, 1)), 0.0f);
        for (int k = 0; k < N; ++k) {
            double sum = 0;
            for (int t = 0; t < n; ++t)
                sum += profile->GetSample(t, k);
            mean[size_t(k)] = n > 0 ? float(sum / n) : 0.0f;
        }
        // White goes out inverted, 750 as 0.25, and action 1 in UserAction turns it back. The mean
        // array is local and lives only until the call has returned.
        VxProfileParameters p{mean.data(), float((1000 - profile->m_header.nWhitePercent) * 0.001),
                              float(profile->m_header.nShiftPercent * 0.01), profile->m_gain};
        vxSetProfileParameters(id, &p);
    });
}

// Fills the arrays for kind 1 (profile), 2 (layer set) or 3 (block). The kind alone decides the
// cast, so it must match the object. Returns 0, -1 for unusable sizes or lack of memory, -3 for a
// layer set without boundaries, or the image's error code.
int CVoxelscopeLink::BuildInput(void* object, int kind, VoxelscopeInput& in) {
    if (!object || kind < 1 || kind > 3)
        return -1;
    CLayersProf* layers = kind == 2 ? static_cast<CLayersProf*>(object) : nullptr;
    auto* profile = layers ? &layers->m_profile : static_cast<CF4Profile*>(object);
    const F4ProfileHeader& h = profile->m_header;
    const int T = h.nTraces, N = h.nSamples;
    const int S = kind == 3 ? static_cast<CF4Volume*>(object)->S() : 1;
    // The product is formed in 64 bits and limited before S * T is computed as an int below, which
    // therefore cannot overflow.
    if (T <= 0 || N <= 0 || N > kMaxSamples || S <= 0 || int64_t(S) * T * N > kMaxImageCells)
        return -1;
    const int n = S * T;
    const auto& th = profile->m_pTraceHeaders;
    if (th.size() < size_t(n))
        return -1;
    // A layer set draws each trace from its first to its last boundary.
    if (layers) {
        const auto& rows = layers->m_pRows;
        if (int(rows.size()) < n ||
            std::none_of(rows.begin(), rows.begin() + n, [](const LayerRow& r) { return r.nCount >= 1; }))
            return -3;
    }
    // first and last dereference layers, so they may be called for a layer set only. A trace
    // without boundaries yields 0 from both and so gets no thickness.
    const auto first = [&](int i) {
        const LayerRow& r = layers->m_pRows[size_t(i)];
        return r.nCount >= 1 ? r.b[0].nDepth : 0;
    };
    const auto last = [&](int i) {
        const LayerRow& r = layers->m_pRows[size_t(i)];
        // The stored count may exceed the fixed array, so it is capped before indexing; the loops
        // over boundaries below do the same.
        return r.nCount >= 1 ? r.b[std::min(r.nCount, kMaxBoundaries) - 1].nDepth : 0;
    };
    try {
        in.n = n, in.N = N;
        // A profile or block has one depth for all traces, that of its last sample. For a layer
        // set it is the thickness: boundaries from 1000 to 3500 give 2.5.
        in.depth.assign(size_t(n), float(profile->m_depth[N - 1] * 0.01));
        if (layers)
            for (int i = 0; i < n; ++i)
                in.depth[size_t(i)] = float((last(i) - first(i)) * 0.001);
        in.xyz.resize(size_t(n) * 3);
        in.image.resize(size_t(n) * size_t(N));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::vector<float>& xyz = in.xyz;
    for (int i = 0; i < n; ++i) {
        xyz[size_t(3 * i)] = float(th[size_t(i)].nX * 0.001);
        xyz[size_t(3 * i + 1)] = float(th[size_t(i)].nY * 0.001);
        // A layer set hangs from its first boundary, so a first depth of 1000 puts the top of the
        // trace at -1.
        xyz[size_t(3 * i + 2)] = layers ? float(-first(i) * 0.001) : float(th[size_t(i)].nHeight * 0.001);
    }
    // Slices run back and forth, as a survey is driven.
    for (int sl = 1; sl < S; sl += 2)
        for (int a = 0, b = T - 1; a < b; ++a, --b)
            for (int c = 0; c < 3; ++c)
                std::swap(xyz[size_t(3 * (sl * T + a) + c)], xyz[size_t(3 * (sl * T + b) + c)]);
    // Line starts are added only when nonzero and below the last trace's position: with P = 10000
    // a start of 2000 adds 2.0, while 12000 is ignored. This precedes the check for missing
    // coordinates, where a raised y can prevent the replacement.
    if (!(h.dwFlags & 0x4000)) {
        const int64_t P = th[size_t(T - 1)].nPosition;
        const int64_t starts[3] = {HeaderInt64(h, 56), HeaderInt64(h, 64), HeaderInt64(h, 72)};
        for (int c = 0; c < 3; ++c)
            if (starts[c] != 0 && starts[c] < P)
                for (int i = 0; i < n; ++i)
                    xyz[size_t(3 * i + c)] += float(starts[c] * 0.001);
    }
    // A track without coordinates runs along its positions.
    bool xGrows = false, yGrows = false;
    // Growth is measured against the first trace, and one later trace with a larger value is
    // enough.
    for (int i = 1; i < n; ++i) {
        xGrows = xGrows || xyz[size_t(3 * i)] > xyz[0];
        yGrows = yGrows || xyz[size_t(3 * i + 1)] > xyz[1];
    }
    if (!xGrows)
        for (int i = 0; i < n; ++i)
            xyz[size_t(3 * i)] = float(th[size_t(i)].nPosition * 0.001);
    // Without a usable y, block slices are spread by their step, slice 3 at step 500 landing at
    // 1.5, and other traces by channel, where 11 channels make about 1.0.
    if (!yGrows && xyz[1] < 0.1f)
        for (int i = 0; i < n; ++i)
            xyz[size_t(3 * i + 1)] = kind == 3 ? float((i / T) * double(uint32_t(HeaderSliceStep(h))) * 0.001)
                                               : float(th[size_t(i)].nChannel * 0.09090909f);
    if (layers) {
        try {
            // traceLayers keeps raw pointers into the inner span vectors. The outer vector gets
            // its full size first, and neither may be resized before the library calls are done.
            in.spans.assign(size_t(n), {});
            in.traceLayers.assign(size_t(n), VxLayerPointList{0, nullptr});
            for (int i = 0; i < n; ++i) {
                const LayerRow& r = layers->m_pRows[size_t(i)];
                const float z = xyz[size_t(3 * i + 2)];
                std::vector<VxLayerPoint>& sp = in.spans[size_t(i)];
                // k boundaries make k - 1 spans, each named after its upper boundary. Depths 1000,
                // 2000 and 3500 with z = -1 give 0 to 1 and 1 to 2.5, measured from the top of the
                // trace.
                for (int j = 0; j + 1 < std::min(r.nCount, kMaxBoundaries); ++j)
                    sp.push_back(VxLayerPoint{r.b[j].nId, float(r.b[j].nDepth * 0.001 + z),
                                              float(r.b[j + 1].nDepth * 0.001 + z)});
                in.traceLayers[size_t(i)] = VxLayerPointList{int32_t(sp.size()), sp.empty() ? nullptr : sp.data()};
            }
            // The table is indexed by layer id and has one entry more than there are names: a last
            // id of 4 gives ids 0 to 5.
            const int names = std::max(layers->m_nLastNameId + 1, 0);
            in.layerInfo.assign(size_t(names) + 1, VxLayerInfo{});
            for (int k = 0; k <= names; ++k) {
                VxLayerInfo& info = in.layerInfo[size_t(k)];
                info.layerId = k;
                if (k < int(layers->m_pNames.size())) {
                    // The copy into the name array has no bound of its own, so the name is cut to
                    // 255 characters first; the rest stays zero from initialisation.
                    const std::u16string name =
                        QString::fromStdString(layers->m_pNames[size_t(k)].name).left(255).toStdU16String();
                    std::copy(name.begin(), name.end(), info.name);
                }
            }
            for (int i = 0; i < n; ++i) {
                const LayerRow& r = layers->m_pRows[size_t(i)];
                for (int j = 0; j < std::min(r.nCount, kMaxBoundaries); ++j) {
                    // Layer properties are taken from the boundaries, so for a repeated id the
                    // last boundary visited wins. Ids outside the table are skipped. The colour's
                    // top byte travels separately: 0x20FF8040 becomes colour 0xFF8040 and hostByte
                    // 0x20.
                    const LayerBoundary& b = r.b[j];
                    if (b.nId < 0 || b.nId >= int(in.layerInfo.size()))
                        continue;
                    VxLayerInfo& info = in.layerInfo[size_t(b.nId)];
                    info.hostValue = float(b.dEpsilon);
                    info.colour = b.crColor & 0xFFFFFF;
                    info.hostByte = int32_t(b.crColor >> 24);
                }
            }
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    return MakeColorImage(profile, in.image.data());
}

// Sends an object and returns the library's id, or a negative code from BuildInput or a failed
// guard. The view is kept as a plain pointer, so ForgetView has to be called before it goes away.
int CVoxelscopeLink::AddProfile(void* object, CView* view, int kind, bool withLabels) {
    if (!object || !view || kind < 1 || kind > 3)
        return -1;
    if (!vxAddProfileId)
        return -1;
    CLayersProf* layers = kind == 2 ? static_cast<CLayersProf*>(object) : nullptr;
    auto* profile = layers ? &layers->m_profile : static_cast<CF4Profile*>(object);
    int id = -1;
    const bool ok = GuardCommand([&] {
        VoxelscopeInput in;
        const int built = BuildInput(object, kind, in);
        if (built != 0) {
            id = built;
            return;
        }
        const int n = in.n, N = in.N;
        const std::vector<float>& v = in.depth;
        const std::vector<float>& xyz = in.xyz;
        const auto& th = profile->m_pTraceHeaders;
        const F4ProfileHeader& h = profile->m_header;
        const std::string title = view->GetDocument() ? view->GetDocument()->GetTitle() : std::string();
        const std::u16string name = QString::fromStdString(title).toStdU16String();
        const VxLayerPointList* traceLayers = layers ? in.traceLayers.data() : nullptr;
        const int infoCount = layers ? int(in.layerInfo.size()) : 0;
        const VxLayerInfo* info = layers ? in.layerInfo.data() : nullptr;
        // The pointers passed here lead into `in` and `name`, which end with this lambda; `in` is
        // used again for the second strip below.
        id = vxAddProfileId(n, N, v.data(), xyz.data(), in.image.data(), traceLayers, infoCount, info, name.c_str(), 0);
        if (id >= 0) {
            // Takes the first slot that is free or already holds this id. When there is none the
            // strip is still shown, but its actions are ignored.
            for (VoxelscopeSlot& s : m_slots)
                if (s.id == -1 || s.id == id) {
                    s = VoxelscopeSlot{id, view, kind};
                    break;
                }
            if (vxSetSelectedProfileId)
                vxSetSelectedProfileId(id);
        }
        SendProfileParameters(profile, id);
        // Marks of a profile become labels; a block's label groups are its view's.
        if (vxAddTextLable && withLabels && kind != 3)
            for (int i = 0; i < n; ++i) {
                const uint32_t m = th[size_t(i)].nMarkId;
                if (m == 0)
                    continue;
                int colour = 255;
                std::u16string text;
                // Id 0 means no mark, 1 a mark without a record, and records start at 2: with
                // three marks the ids are 2 to 4. The 64-bit comparison avoids mixing signed and
                // unsigned.
                if (m >= 2 && int64_t(m) < int64_t(h.nMarks) + 2) {
                    colour = int(MarkValue(*profile, m));
                    text = MarkText(*profile, m).substr(0, 40);
                }
                float point[3] = {xyz[size_t(3 * i)], xyz[size_t(3 * i + 1)], xyz[size_t(3 * i + 2)]};
                const int k = th[size_t(i)].nMarkValue;
                // The mark value is a sample number; 0 leaves the label at the top. For a profile,
                // sample 100 of 500 at depth 5 lowers it by 1, while a layer set converts the
                // sample through its own depths.
                if (k != 0)
                    point[2] = layers ? float(-layers->SampleToDepth(i, k) * 0.001)
                                      : point[2] - v[size_t(i)] * float(k) / float(N);
                // The same label is removed first, so that sending a profile again does not stack
                // a second one on it.
                if (vxDeleteTextLable)
                    vxDeleteTextLable(point, text.c_str(), int(text.size()), colour);
                vxAddTextLable(point, text.c_str(), int(text.size()), colour);
            }
        if (layers) {
            // With labels a second strip stands beside the first, flat, so that
            // the layers show against the profile.
            if (withLabels && vxAddProfile) {
                // The gap is 2 % of the line's length within 0.5 to 10: a last position of 100000
                // gives 2, and 10000 gives 0.5. This h hides the header reference of the same
                // name.
                const float h = std::clamp(float(th[size_t(n - 1)].nPosition * 0.001 * 0.02), 0.5f, 10.0f);
                std::vector<float> flat(size_t(n), 0.0f), shifted = xyz;
                for (int i = 0; i < n; ++i)
                    shifted[size_t(3 * i + 1)] -= h;
                // The second strip gets no slot, so actions on it are ignored; only the companion
                // entry allows its later removal.
                const int strip = vxAddProfile(n, N, flat.data(), shifted.data(), in.image.data(),
                                               in.traceLayers.data(), int(in.layerInfo.size()),
                                               in.layerInfo.data(), 0);
                // Kept beside the set's id so that removing the set takes it too.
                if (id >= 0 && strip >= 0)
                    m_companions.push_back({id, strip});
            }
            if (vxCalcLayersSurfaces)
                vxCalcLayersSurfaces();
        }
    });
    return ok ? id : -1;
}

// Entry point for the library. The guard keeps exceptions from passing through the library's
// frames and answers 0 instead.
int CVoxelscopeLink::OnUserAction(int action, int profileId, void* data) {
    int result = 0;
    if (!GuardCommand([&] { result = Instance().UserAction(action, profileId, data); }))
        return 0;
    return result;
}

// Replaces a strip after an edit. DeleteProfile frees the old slot and AddProfile may fill it
// again, so a slot pointer taken earlier must not be used afterwards. Labels are not sent again.
void CVoxelscopeLink::Resend(CDelvora32View* view, int profileId) {
    view->MakeImage();
    view->update();
    DeleteProfile(profileId);
    view->m_nVoxelId = AddProfile(&view->Doc()->m_profile, view, 1, false);
}

// Applies one action to the profile behind the strip. The action number alone decides what data
// points to; unknown strips, missing data and numbers outside 1 to 6 are answered with 0.
int CVoxelscopeLink::UserAction(int action, int profileId, void* data) {
    const VoxelscopeSlot* slot = nullptr;
    for (const VoxelscopeSlot& s : m_slots)
        if (s.id == profileId && s.id >= 0)
            slot = &s;
    // Profile views and layers views take their actions back here; blocks
    // through their own views.
    auto* view = slot && slot->kind == 1 ? dynamic_cast<CDelvora32View*>(slot->view) : nullptr;
    auto* source = slot && slot->kind == 2 ? dynamic_cast<IVoxelscopeSource*>(slot->view) : nullptr;
    if (!view && !source)
        return 0;
    CDocument* doc = slot->view->GetDocument();
    if (!doc)
        return 0;
    // Both branches give a reference into the live document, so the edits below take effect
    // directly.
    CF4Profile& p = view ? view->Doc()->m_profile : *source->VoxelscopeProfile();
    doc->SetModifiedFlag();
    const auto resend = [&] {
        if (view)
            Resend(view, profileId);
        else
            source->VoxelscopeResend(profileId);
    };
    if (action < 1 || action > 6 || !data)
        return 0;
    F4ProfileHeader& h = p.m_header;
    const int N = h.nSamples;
    switch (action) {
    case 1:
    case 2: {
        // A white value of 0.25 becomes 750 and a shift value of 0.75 becomes 250. Clamping keeps
        // white at 1 or more and the shift within 500 either way.
        const float value = *static_cast<const float*>(data);
        if (action == 1)
            h.nWhitePercent = std::clamp(int(std::trunc((1 - value) * 1000)), 1, 1000);
        else
            h.nShiftPercent = std::clamp(int(std::trunc((value - 0.5) * 1000)), -500, 500);
        if (showLevels)
            showLevels(h.nShiftPercent, h.nWhitePercent, h.nBlackPercent);
        resend();
        break;
    }
    case 3: {
        // The library must supply one gain per sample, up to kMaxSamples. The largest factor is
        // kept as the header's gain.
        const float* gain = static_cast<const float*>(data);
        float top = gain[0];
        for (int k = 0; k < N && k < kMaxSamples; ++k) {
            p.m_gain[k] = gain[k];
            top = std::max(top, gain[k]);
        }
        h.fGain = top;
        resend();
        break;
    }
    case 4:
    case 5: {
        const auto* label = static_cast<const VxLabelAction*>(data);
        // Searches at most 255 characters, so a text without a terminator is taken as 255 long.
        const size_t len = std::find(label->text, label->text + 255, u'\0') - label->text;
        const float pos[3] = {label->x, label->y, label->z};
        if (action == 4 && vxAddTextLable) {
            if (vxDeleteTextLable)
                vxDeleteTextLable(pos, label->text, int(len), label->colour);
            vxAddTextLable(pos, label->text, int(len), label->colour);
        } else if (action == 5 && vxDeleteTextLable) {
            vxDeleteTextLable(pos, label->text, int(len), label->colour);
        }
        // The first trace at or beyond the label along the line.
        int trace = -1;
        for (int t = 0; t < h.nTraces && size_t(t) < p.m_pTraceHeaders.size(); ++t) {
            const F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
            // Either coordinate reaching the label is enough, so a track whose nX stays 0 is still
            // found by position: label x 5.0 stops at position 5000. The negated form also stops
            // on a value that is not a number.
            if (!(th.nX * 0.001 < label->x) || !(th.nPosition * 0.001 < label->x)) {
                trace = t;
                break;
            }
        }
        if (trace < 0)
            return 0;
        F4TraceHeader& th = p.m_pTraceHeaders[size_t(trace)];
        if (action == 4) {
            // Turns the label's height back into a sample; z is negative downwards. With N = 501,
            // full depth 5 and z = -2.5 the result is 250. A zero depth gives 0 rather than a
            // division by zero.
            const double full = p.m_depth[N - 1] * 0.01;
            if (source)
                th.nMarkValue = source->VoxelscopeSample(trace, label->z);
            else
                th.nMarkValue = full != 0 ? int(std::trunc(-(N - 1) * label->z / full)) : 0;
            if (len > 0) {
                // Records occupy ids 2 to nMarks + 1, so this is the next free one. The trace
                // refers to it only once SetMark has succeeded; a label without text gets id 1 and
                // no record.
                const uint32_t id = uint32_t(h.nMarks + 2);
                const std::string text = QString::fromStdU16String(std::u16string(label->text, len)).toStdString();
                if (p.SetMark(id, text, uint32_t(label->colour)))
                    th.nMarkId = id;
            } else {
                th.nMarkId = 1;
            }
        } else {
            // Only the trace's reference is cleared; the mark's record stays in the table, so the
            // ids of other marks do not move.
            th.nMarkId = 0;
            th.nMarkValue = 0;
        }
        // The label was already changed in the 3D window above, so redrawing the section suffices
        // and the strip keeps its id.
        if (view) {
            view->MakeImage();
            view->update();
        } else {
            source->VoxelscopeRedraw();
        }
        break;
    }
    case 6: {
        const auto* palette = static_cast<const VxPaletteAction*>(data);
        // Copies as many bytes as the profile's palette has, so the sender's table must be at
        // least that large. The strip is sent again because its image holds finished colours, not
        // indices.
        std::memcpy(p.m_palette, palette->colours, sizeof p.m_palette);
        resend();
        break;
    }
    }
    return 0;
}

} // namespace dlv
