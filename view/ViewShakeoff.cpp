// The jitter tool: the maker's library "Shakeoff" shows a form of its own and
// takes the live profile trace by trace. The view carries command 33108 ahead
// of the frame, whose entry of the same number opens the form library.
#include "Delvora32View.h"

#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "MessageSink.h"
#include "ProgramLibrary.h"
#include "ShakeoffApi.h"
#include "StringTable.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace dlv {

namespace {

constexpr unsigned kCmdShakeoff = 33108;
constexpr unsigned kStrLoadError = 67501;
constexpr int kTraceBuffer = 16384;

// Loaded once for the whole program and kept.
void*& JitterLibrary() {
    static void* handle = nullptr;
    return handle;
}

} // namespace

const CDelvora32View::Table& CDelvora32View::JitterCommands() {
    static const Table table = {
        {kCmdShakeoff, &CDelvora32View::OnShakeoff, &CDelvora32View::OnUpdateShakeoff},
    };
    return table;
}

void CDelvora32View::OnUpdateShakeoff(CCmdUI& ui) {
    if (!JitterLibrary())
        JitterLibrary() = LoadProgramLibrary("Shakeoff.dll");
    ui.Enable(JitterLibrary() != nullptr);
}

void CDelvora32View::OnShakeoff() {
    void*& lib = JitterLibrary();
    if (!lib) {
        lib = LoadProgramLibrary("Shakeoff.dll");
        if (!lib) {
            const char* why = dlerror();
            ShowMessage(why ? why : std::strerror(ENOENT), LoadString(kStrLoadError), MsgIcon::Information);
            return;
        }
    }
    auto show = reinterpret_cast<ShakeoffShowForm>(LibrarySymbol(lib, "showform"));
    if (!show) {
        // Not this library: the next use loads it anew.
        lib = nullptr;
        return;
    }
    show(static_cast<QWidget*>(this));
    auto add = reinterpret_cast<ShakeoffAddData>(LibrarySymbol(lib, "adddata"));
    if (!add || m_nProfileKind != 1)
        return;
    CF4Profile& p = Doc()->m_profile;
    const int n = p.m_header.nTraces;
    if (n < 1)
        return;
    std::vector<float> buf(size_t(std::max(kTraceBuffer, p.m_nStride)), 0.0f);
    for (int i = 0; i < n; ++i) {
        p.ReadTrace(buf.data(), i);
        if (add(buf.data(), std::min(m_nSamples, int(buf.size())), p.m_header.nTimeRange) != 1)
            break;
        // The tool takes its time over each trace.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace dlv
