#pragma once
// Service command 280 "GPS": opens the GPS receiver window modeless over the
// main frame; with the window open the command closes it.
namespace dlv {

class CDelvora32App;
class CMainFrame;

void RegisterGpsCommand(CDelvora32App& app, CMainFrame& frame);

} // namespace dlv
