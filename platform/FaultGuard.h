#pragma once
// Processor faults inside engine code that has no command boundary of its
// own (recording, appending a profile): the application installs a guard
// that turns a fault into its report; the engine then returns its failure
// value. With no guard installed the code just runs.
#include <type_traits>

namespace dlv {

// Runs fn(ctx); false after a fault that the guard has reported.
using FaultGuardFn = bool (*)(void (*fn)(void*), void* ctx);
void SetFaultGuard(FaultGuardFn guard);
bool RunReportingFaults(void (*fn)(void*), void* ctx);

template <class F>
bool ReportFaults(F&& f) {
    using Fn = std::remove_reference_t<F>;
    return RunReportingFaults([](void* p) { (*static_cast<Fn*>(p))(); },
                              const_cast<void*>(static_cast<const void*>(&f)));
}

} // namespace dlv
