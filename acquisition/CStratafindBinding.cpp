/*
 * Binds a layer-detection library at run time and passes radar traces to its single detector,
 * giving back two layer positions per trace. Load must succeed before Feed can work; settings may
 * come earlier or later, since they are stored as well as passed on. Status codes from the setting
 * and feeding calls go through Check, which latches the first failure, and feeding then stays off
 * until Load runs again. A mutex covers the library handle, the detector and the stored settings,
 * while the operator's corrections travel through atomics.
 */
#include "CStratafindBinding.h"

#include "Paths.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "Stratafind.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dlv {

namespace {

constexpr unsigned IDS_STRATAFIND_FAULT = 62700;
constexpr unsigned IDS_STRATAFIND_OUT_OF_RANGE = 62701;
constexpr unsigned IDS_STRATAFIND_NO_MEMORY = 62702;
constexpr unsigned IDS_STRATAFIND_FAILED = 62703;

// The function type is deduced from the table field passed in, so the cast matches that field.
// False means the library does not export the name.
template <class F> bool Bind(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(::dlsym(lib, name));
    return f != nullptr;
}

} // namespace

// Field types come from the library header through decltype, which is unevaluated and so creates
// no link-time dependency on the functions.
struct CStratafindBinding::Api {
    decltype(&stratafindCreate) create = nullptr;
    decltype(&stratafindDestroy) destroy = nullptr;
    decltype(&stratafindSetOnlyMin) setOnlyMin = nullptr;
    decltype(&stratafindSetOnlyMax) setOnlyMax = nullptr;
    decltype(&stratafindSetWorkingAreas) setWorkingAreas = nullptr;
    decltype(&stratafindSetModeLayer) setModeLayer = nullptr;
    decltype(&stratafindAddTraceAndGetLastPointsLayers) add = nullptr;
};

CStratafindBinding& CStratafindBinding::Instance()
{
    static CStratafindBinding binding;
    return binding;
}

CStratafindBinding::~CStratafindBinding()
{
    Unload();
}

bool CStratafindBinding::Load()
{
    std::lock_guard lock(m_lock);
    if (!m_lib) {
        // RTLD_NOW makes unresolved symbols fail here, where false can be returned, instead of at
        // a later call from the worker.
        void* lib = ::dlopen(JoinPath(ProgramDir(), "libStratafind.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
        auto* api = new Api;
        if (!Bind(lib, "stratafindCreate", api->create) || !Bind(lib, "stratafindDestroy", api->destroy)
            || !Bind(lib, "stratafindSetOnlyMin", api->setOnlyMin) || !Bind(lib, "stratafindSetOnlyMax", api->setOnlyMax)
            || !Bind(lib, "stratafindSetWorkingAreas", api->setWorkingAreas)
            || !Bind(lib, "stratafindSetModeLayer", api->setModeLayer)
            || !Bind(lib, "stratafindAddTraceAndGetLastPointsLayers", api->add)) {
            delete api;
            ::dlclose(lib);
            return false;
        }
        // Handle and table are stored together only after every entry is bound, so a non-null
        // m_lib implies a complete m_api.
        m_lib = lib;
        m_api = api;
    }
    // A detector that failed may hold broken lines: start again with a new one.
    if (m_detector && m_faulted.load())
        DestroyDetector();
    if (!m_detector)
        m_detector = m_api->create(1, 0);
    m_faulted = false;
    return m_detector != nullptr;
}

bool CStratafindBinding::IsLoaded() const
{
    std::lock_guard lock(m_lock);
    return m_lib != nullptr;
}

bool CStratafindBinding::HasDetector() const
{
    std::lock_guard lock(m_lock);
    return m_detector != nullptr;
}

void CStratafindBinding::DestroyDetector()
{
    if (m_detector && m_api)
        m_api->destroy(m_detector);
    m_detector = nullptr;
    // Zero means no trace fed yet, so the next detector accepts any sample count.
    m_nFedSamples = 0;
}

// Called under the lock, on a detector just made.
void CStratafindBinding::ApplySettings()
{
    // A negative value means the setting was never given, and the detector keeps its own default.
    if (m_nMinMax >= 0)
        Check(m_nMinMax == 1 ? m_api->setOnlyMin(m_detector) : m_api->setOnlyMax(m_detector));
    if (m_bAreas)
        Check(m_api->setWorkingAreas(m_detector, m_tops, m_bottoms, 2));
    if (m_nModeLayer >= 0)
        Check(m_api->setModeLayer(m_detector, m_nModeLayer));
}

void CStratafindBinding::Unload()
{
    std::lock_guard lock(m_lock);
    m_user[0] = -1;
    // The order matters: destroying the detector needs the function table, and its code must still
    // be mapped, so dlclose comes last.
    DestroyDetector();
    delete m_api;
    m_api = nullptr;
    if (m_lib)
        ::dlclose(m_lib);
    m_lib = nullptr;
}

// Check calls the handler with m_lock held. The mutex is not recursive, so a handler that calls
// back into a locking method here would deadlock.
void CStratafindBinding::SetFaultHandler(std::function<void(const std::string&)> handler)
{
    std::lock_guard lock(m_lock);
    m_onFault = std::move(handler);
}

// Called under the lock.
bool CStratafindBinding::Check(int status)
{
    if (status == STRATAFIND_OK)
        return true;
    // The exchange lets only the first failure through to the handler; later ones return false
    // silently until Load clears the flag.
    if (!m_faulted.exchange(true)) {
        const unsigned what = status == STRATAFIND_OUT_OF_RANGE ? IDS_STRATAFIND_OUT_OF_RANGE
                              : status == STRATAFIND_NO_MEMORY  ? IDS_STRATAFIND_NO_MEMORY
                                                                : IDS_STRATAFIND_FAILED;
        const std::string text = StrFormat(LoadString(IDS_STRATAFIND_FAULT).c_str(), LoadString(what).c_str());
        if (m_onFault)
            m_onFault(text);
    }
    return false;
}

void CStratafindBinding::SetMinMax(int minMax)
{
    std::lock_guard lock(m_lock);
    m_nMinMax = minMax == 1 ? 1 : 0;
    if (m_detector && !m_faulted)
        Check(minMax == 1 ? m_api->setOnlyMin(m_detector) : m_api->setOnlyMax(m_detector));
}

void CStratafindBinding::SetWorkingAreas(const int tops[2], const int bottoms[2])
{
    std::lock_guard lock(m_lock);
    m_bAreas = true;
    std::copy(tops, tops + 2, m_tops);
    std::copy(bottoms, bottoms + 2, m_bottoms);
    if (m_detector && !m_faulted)
        Check(m_api->setWorkingAreas(m_detector, tops, bottoms, 2));
}

void CStratafindBinding::SetModeLayer(bool global)
{
    std::lock_guard lock(m_lock);
    m_nModeLayer = global ? 1 : 0;
    if (m_detector && !m_faulted)
        Check(m_api->setModeLayer(m_detector, global ? 1 : 0));
}

void CStratafindBinding::SetUserCoord(int layer, int value)
{
    // Takes no lock, so the caller never waits for a running detector call. A second correction
    // before the next trace replaces the first.
    m_user[layer & 1] = value;
}

bool CStratafindBinding::Feed(const float* trace, int n, int out[2])
{
    // Set before any early return, so a caller that ignores the result still reads "no layer".
    out[0] = out[1] = -1;
    std::lock_guard lock(m_lock);
    if (!m_detector || m_faulted || n <= 0)
        return false;
    // The detector's history holds traces of one length; a new sample count
    // (a new session or new scan parameters) starts a new detector.
    if (m_nFedSamples != 0 && n != m_nFedSamples) {
        // For example, 512 samples followed by 1024 discards the history and replays the stored
        // settings. If creation fails, feeding stays off until Load makes a detector.
        DestroyDetector();
        m_detector = m_api->create(1, 0);
        if (!m_detector)
            return false;
        ApplySettings();
        if (m_faulted)
            return false;
    }
    m_nFedSamples = n;
    std::vector<short> buf(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // NaN and infinities become 0, and clamping keeps the cast to short in range: 40000
        // becomes 32767, and 12.5 rounds to 13.
        const float v = std::isfinite(trace[i]) ? std::clamp(trace[i], -32768.0f, 32767.0f) : 0.0f;
        buf[i] = static_cast<short>(std::lround(v));
    }
    // Reading and resetting in one step hands each correction over once, even if the call below
    // fails.
    const int user[2] = {m_user[0].exchange(-1), m_user[1].exchange(-1)};
    int ret[2] = {-1, -1};
    if (!Check(m_api->add(m_detector, buf.data(), n, user, ret)))
        return false;
    out[0] = ret[0];
    out[1] = ret[1];
    return true;
}

} // namespace dlv
