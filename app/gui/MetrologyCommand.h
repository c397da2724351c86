#pragma once
// Command 33203 of the main frame: opens the equipment test window on the
// active profile document, or closes it when it is open.
namespace dlv {

class CDelvora32App;
class CMainFrame;
class CTestMetrology;

void RegisterMetrologyCommand(CDelvora32App& app, CMainFrame& frame);
// The open equipment test window of the main frame, or null.
CTestMetrology* OpenTestMetrology();

} // namespace dlv
