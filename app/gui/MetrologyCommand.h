#pragma once
// Command 33203 of the main frame: opens the equipment test window on the
// active profile document, or closes it when it is open. The tests of other
// equipment on a recorded profile (33217, 33218, 33210) do the same with their own windows.
class QDialog;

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
// The open window of the recorded-profile test of command id, or null.
QDialog* OpenEquipmentTest(unsigned id);

} // namespace dlv
