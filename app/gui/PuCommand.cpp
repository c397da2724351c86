/*
 * Hooks two modal service dialogs to their command numbers. The copy dialog starts from stored
 * settings, works on a device opened for that call, and has its folder and flag written back only
 * when accepted.
 */
#include "PuCommand.h"

#include "CPUDev.h"
#include "Delvora32App.h"
#include "MainFrame.h"
#include "ProcessingUnitFilesCopyDlg.h"
#include "Settings.h"
#include "TestHIDDlg.h"

namespace dlv {

namespace {
constexpr unsigned kProcessingUnit = 239;
constexpr unsigned kUsbTest = 193;
const char* const kSection = "VedIzevo Init";
} // namespace

void RegisterProcessingUnitCommand(CDelvora32App& app, CMainFrame& frame) {
    app.RegisterServiceWindow(kProcessingUnit, [&frame] {
        // Declared before the dialog, which is given a raw pointer to it, so it is destroyed after
        // the dialog.
        CPUDev dev;
        dev.m_nIPSetupWord = 2;
        dev.Open();
        CProcessingUnitFilesCopyDlg dlg(&frame);
        dlg.m_pDev = &dev;
        dlg.m_strPath = GetProfileString(kSection, "PUFolderUsed", "");
        dlg.m_bDeleteAfterCopy = GetProfileInt(kSection, "CopyFileDelete", 0) != 0;
        if (dlg.exec() == QDialog::Accepted) {
            WriteProfileString(kSection, "PUFolderUsed", dlg.GetPath());
            WriteProfileInt(kSection, "CopyFileDelete", dlg.m_bDeleteAfterCopy ? 1 : 0);
        }
    });
    app.RegisterServiceWindow(kUsbTest, [&frame] {
        CTestHIDDlg dlg(&frame);
        dlg.exec();
    });
}

} // namespace dlv
