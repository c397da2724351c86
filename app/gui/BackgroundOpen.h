#pragma once
// Opening a profile whose body is compressed: its window appears at once and
// shows the traces as they arrive, while the file loads on a thread of its
// own. The call returns when the load has ended, as a plain open does.
#include <functional>
#include <string>

namespace dlv {

class CDelvora32Doc;
class CMainFrame;
class CProfileLoadView;

// True when path names a profile file (.gpr, .gpr2) whose body is compressed.
bool IsCompressedProfileFile(const std::string& path);

// Loads path into doc as CDelvora32Doc::OnOpenDocument does, with the load
// window in frame until the load ends; what the load says is shown on the
// GUI thread. While it runs the user can look about the load window only.
bool OpenProfileBehindWindow(CMainFrame& frame, CDelvora32Doc& doc, const std::string& path);

// Test seams: the load window once made (GUI thread), and each arrival of
// traces after the window was told (loading thread).
struct BackgroundOpenHooks {
    std::function<void(CProfileLoadView&)> windowMade;
    std::function<void()> afterArrival;
};
BackgroundOpenHooks& BackgroundOpenTestHooks();

} // namespace dlv
