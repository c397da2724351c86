/*
 * Keeps one process-wide guard in an atomic pointer and runs callbacks through it, or directly
 * when none is set.
 */
#include "FaultGuard.h"

#include <atomic>

namespace dlv {
namespace {
std::atomic<FaultGuardFn> g_guard{nullptr};
} // namespace

void SetFaultGuard(FaultGuardFn guard) { g_guard.store(guard); }

bool RunReportingFaults(void (*fn)(void*), void* ctx) {
    // Loaded once, so the pointer tested is the pointer called.
    if (FaultGuardFn guard = g_guard.load())
        return guard(fn, ctx);
    fn(ctx);
    return true;
}

} // namespace dlv
