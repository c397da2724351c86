#include "GpsCommand.h"

#include "CGPSDlg.h"
#include "Delvora32App.h"
#include "MainFrame.h"

namespace dlv {

namespace {
constexpr unsigned kGps = 280;
} // namespace

void RegisterGpsCommand(CDelvora32App& app, CMainFrame& frame) {
    app.RegisterServiceWindow(kGps, [&frame] {
        // One GPS window: while it is open the command does nothing.
        if (CGPSDlg::Instance())
            return;
        auto* w = new CGPSDlg(&frame);
        if (!w->Create())
            delete w;
    });
}

} // namespace dlv
