#pragma once
// The acquisition side of the layer detector: loads libStratafind.so by name
// from the program folder, owns the one detector of the process and feeds it
// traces. The detector's faults stop here: a failed call is reported once
// through the fault callback and the binding stops feeding until asphalt
// mode is opened again, so the acquisition worker records on.
//
// Threads: the worker feeds, the GUI thread applies settings and sets the
// operator's corrections; every call into the detector is made under one lock.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class GPR_LinesContainer;

namespace dlv {

class CStratafindBinding {
public:
    // The one binding of the process, shared by every acquisition window.
    static CStratafindBinding& Instance();

    CStratafindBinding() = default;
    ~CStratafindBinding();
    CStratafindBinding(const CStratafindBinding&) = delete;
    CStratafindBinding& operator=(const CStratafindBinding&) = delete;

    // Loads the library once and makes the detector once (real time, no log).
    // A missing library is not reported: false, and asphalt mode runs
    // without automatic layers. After a fault a fresh detector is made.
    bool Load();
    bool IsLoaded() const;
    bool HasDetector() const;
    // Destroys the detector and unloads the library.
    void Unload();

    // 0 maxima, 1 minima; the two windows as (top, bottom) sample pairs.
    void SetMinMax(int minMax);
    void SetWorkingAreas(const int tops[2], const int bottoms[2]);
    void SetModeLayer(bool global);

    // The operator's correction of a layer (0 upper, 1 lower) handed over
    // with the next trace: a sample, -2 next line above, -3 next below.
    void SetUserCoord(int layer, int value);
    int UserCoord(int layer) const { return m_user[layer & 1].load(); }

    // One trace rounded to 16 bits; out gets the two layers' samples or -1.
    // False when there is no working detector or the call failed.
    bool Feed(const float* trace, int n, int out[2]);

    // Called once per fault with the text shown to the operator, on the
    // thread that hit it.
    void SetFaultHandler(std::function<void(const std::string&)> handler);
    bool Faulted() const { return m_faulted.load(); }

private:
    bool Check(int status);
    void DestroyDetector();
    void ApplySettings();

    struct Api;
    mutable std::mutex m_lock;
    void* m_lib = nullptr;
    Api* m_api = nullptr;
    GPR_LinesContainer* m_detector = nullptr;
    std::atomic<bool> m_faulted{false};
    std::atomic<int> m_user[2] = {-1, -1};
    std::function<void(const std::string&)> m_onFault;
    // What was last handed over, so that a new detector gets it again; under m_lock.
    int m_nFedSamples = 0;
    int m_nMinMax = -1, m_nModeLayer = -1;
    bool m_bAreas = false;
    int m_tops[2] = {0, 0}, m_bottoms[2] = {0, 0};
};

} // namespace dlv
