/*
 * Hands out the installed progress sink, or a silent one that ignores every call and answers true,
 * so work without a GUI is never told to stop.
 */
#include "ProgressSink.h"

#include <atomic>

namespace dlv {
namespace {

class SilentProgress final : public IProgressSink {
public:
    void Begin(const std::string&, int, int) override {}
    bool SetPos(int) override { return true; }
    void End() override {}
};

SilentProgress g_silent;
std::atomic<IProgressSink*> g_progress{nullptr};

} // namespace

void SetProgressSink(IProgressSink* sink) { g_progress.store(sink); }

IProgressSink& ProgressSink() {
    IProgressSink* p = g_progress.load();
    return p ? *p : g_silent;
}

} // namespace dlv
