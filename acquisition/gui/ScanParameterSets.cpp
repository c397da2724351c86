// The parameter sets of the acquisition window: the set chooser (command
// 32772 and button 1244), saving the window's values as a set (32875), and
// the window following a set the worker has put in force.
//
// No lock is held while a chooser is open: the fast display goes on
// drawing and the worker on recording behind it.
#include "CDX9TraceDisplay.h"
#include "CScanDlg.h"
#include "CSelectMediaDlg.h"
#include "FileUtil.h"
#include "IniFile.h"
#include "MessageSink.h"
#include "Settings.h"
#include "StringTable.h"

#include <QAction>
#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

namespace dlv {

using namespace scanpar;

void CScanDlg::BuildSetControls(QBoxLayout *buttons) {
    m_pSetButton = new QPushButton(QString::fromStdString(LoadString(66006)), this);
    m_pSetButton->setObjectName("1244");
    m_pSetButton->setToolTip(QString::fromStdString(LoadString(1244)));
    m_pSetButton->hide();
    buttons->addWidget(m_pSetButton);
    connect(m_pSetButton, &QPushButton::clicked, this, &CScanDlg::OnParameterSetButton);
}

void CScanDlg::OnParameterSetButton() { OnParameterSets(); }

void CScanDlg::OnParameterSets() {
    CAcqEngine &e = *m_pEngine;
    CSelectMediaDlg d(this);
    d.m_strSetName = e.m_strSetName;
    d.m_bApply = GetProfileIntScan("ApplaySetting", 0) != 0;
    if (ExecBusy(d) != QDialog::Accepted || d.m_nSel < 0) {
        WriteProfileInt("Scanner Init", "ApplaySetting", 0);
        WriteProfileInt("SectView", "IronSeek", 0);
        ShowSetLayout();
        return;
    }
    WriteProfileInt("Scanner Init", "ApplaySetting", d.m_bApply);
    const ParameterSet set = ReadParameterSet(IniFile(CSelectMediaDlg::GetSetFilePath()), d.m_nSel);
    e.m_strSetName = set.name;
    const bool ironSeek = GetProfileInt("SectView", "IronSeek", 0) != 0;
    // What was recorded in the old parameters is kept: a continuous file
    // is finished by the worker, a recording in memory is saved first.
    const bool recording = e.Recording();
    bool contStor;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        contStor = e.m_bContStor;
    }
    if (recording && !contStor) {
        e.StopRecording();
        int recorded;
        {
            std::lock_guard<std::mutex> lk(e.m_csData);
            recorded = e.m_nRecordedTraces;
        }
        if (recorded >= 2)
            e.SaveProfile();
    }
    e.LoadParameterSet(set, ironSeek, recording);
    ShowSetLayout();
}

void CScanDlg::OnWriteParameterSet() {
    CAcqEngine &e = *m_pEngine;
    CSelectMediaDlg d(this);
    d.m_bEditMode = true;
    d.m_strSetName = e.m_strSetName;
    if (ExecBusy(d) != QDialog::Accepted || d.m_nSel < 0)
        return;
    ParameterSet set;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        set = e.CurrentParameterSetLocked();
    }
    const std::string path = CSelectMediaDlg::GetSetFilePath();
    // Every key or none: the first failure is the one told.
    if (const int err = WriteParameterSet(path, d.m_nSel, set))
        ShowMessage(path + " " + ErrnoText(err), LoadString(66005), MsgIcon::Information);
    else if (!d.m_strChosenName.empty()) {
        std::lock_guard<std::mutex> lk(e.m_csData);
        e.m_strSetName = d.m_strChosenName; // the set in force is the one just saved
    }
}

void CScanDlg::ParameterSetLoaded() {
    QMetaObject::invokeMethod(this, [this] { ShowLoadedSet(); }, Qt::QueuedConnection);
}

void CScanDlg::ShowLoadedSet() {
    CAcqEngine &e = *m_pEngine;
    int samples;
    {
        std::lock_guard<std::mutex> lk(e.m_csData);
        samples = e.m_ScanPar[kNSample];
    }
    // The display is fed by the worker: it waits between two steps while the rows change.
    HoldWorker([&] {
        m_fRefMax = 0;
        m_pDisplay->Resize(unsigned(samples), 0, DisplayBlocks());
    });
    ShowScanValues();
    ShowModeText();
    ShowChannelControls();
    ShowMarkControls();
    ShowSetLayout();
    UpdateButtons();
}

void CScanDlg::ShowScanValues() {
    CAcqEngine &e = *m_pEngine;
    const QSignalBlocker b1(m_pStack), b2(m_pSweep), b3(m_pGain), b4(m_pFine), b5(m_pCoarse), b6(m_pGainSlider);
    std::lock_guard<std::mutex> lk(e.m_csData);
    m_pStack->setValue(e.m_ScanPar[kNSum]);
    m_pStackText->setText(QString::number(e.m_ScanPar[kNSum]));
    ShowSweepSpinLocked();
    m_pGain->setValue(e.m_ScanPar[kKraz]);
    m_pGainSlider->setValue(e.m_ScanPar[kKraz]);
    m_pFine->setValue(e.m_ScanPar[kFine + e.m_nChannel]);
    m_pCoarse->setValue(e.m_ScanPar[kCoarse + e.m_nChannel]);
}

} // namespace dlv
