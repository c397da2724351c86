#pragma once
// Command 33203 of the main frame: opens the equipment test window on the
// active profile document, or closes it when it is open.
namespace dlv {

class CDelvora32App;
class CMainFrame;
class CTestMetrology;
class CJitterDlg;

void RegisterMetrologyCommand(CDelvora32App& app, CMainFrame& frame);
// The open equipment test window of the main frame, or null.
CTestMetrology* OpenTestMetrology();
// The main frame's open jitter window (command 1359), or null.
CJitterDlg* OpenJitterDlg();

} // namespace dlv
