// The C entry points: each turns the container's exceptions into a status.
#include "Stratafind.h"

#include <new>
#include <stdexcept>

namespace {

// A null detector is answered before f runs. f is finished before this returns, so the lambdas
// below may capture their arguments by reference. The catch-all must stay last.
template <class F> int guarded(GPR_LinesContainer* d, F&& f)
{
    if (!d)
        return STRATAFIND_NO_DETECTOR;
    try {
        f(*d);
        return STRATAFIND_OK;
    } catch (const std::out_of_range&) {
        return STRATAFIND_OUT_OF_RANGE;
    } catch (const std::bad_alloc&) {
        return STRATAFIND_NO_MEMORY;
    } catch (...) {
        return STRATAFIND_FAILED;
    }
}

} // namespace

extern "C" {

GPR_LinesContainer* stratafindCreate(int realTime, int debug)
{
    try {
        return new GPR_LinesContainer(realTime != 0, debug != 0);
    } catch (...) {
        return nullptr;
    }
}

void stratafindDestroy(GPR_LinesContainer* detector)
{
    // Deleting a null pointer does nothing, so a failed create needs no check by the host.
    delete detector;
}

int stratafindSetOnlyMin(GPR_LinesContainer* d)
{
    return guarded(d, [](GPR_LinesContainer& c) { c.setOnlyMin(); });
}

int stratafindSetOnlyMax(GPR_LinesContainer* d)
{
    return guarded(d, [](GPR_LinesContainer& c) { c.setOnlyMax(); });
}

int stratafindSetWorkingAreas(GPR_LinesContainer* d, const int* startY, const int* endY, int n)
{
    return guarded(d, [&](GPR_LinesContainer& c) { c.setWorkingAreas(startY, endY, n); });
}

int stratafindSetModeLayer(GPR_LinesContainer* d, int mode)
{
    return guarded(d, [&](GPR_LinesContainer& c) { c.setModeLayer(mode); });
}

int stratafindAddTraceAndGetLastPointsLayers(GPR_LinesContainer* d, const short* trace, int nSamples,
                                             const int* user, int* ret)
{
    // With several areas, a failure in a later one comes after earlier areas have taken the trace
    // and filled their entries of ret.
    return guarded(d, [&](GPR_LinesContainer& c) { c.addTraceAndGetLastPointsLayers(trace, nSamples, user, ret); });
}
}
