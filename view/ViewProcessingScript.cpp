// Recording, opening and replaying the processing script in the profile
// view, the processing options and the HTML export.
#include "Delvora32View.h"

#include "CommandShare.h"
#include "Delvora32Doc.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "Paths.h"
#include "ProcScript.h"
#include "ProcessingDialogs.h"
#include "ProgressSink.h"
#include "ScriptSteps.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"


#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace dlv {

namespace {

constexpr const char* kScriptFilter = "Scripting files (*.script)|*.script|All files|*.*||";

std::string WithExtension(std::string path, const char* ext) {
    if (CDelvora32Doc::Extension(path).empty())
        path += ext;
    return path;
}

std::string TitleOf(const std::string& path) {
    std::string name = FileNamePart(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

std::function<void()> CDelvora32View::s_fillScriptCombo;
std::function<void(const std::string&)> CDelvora32View::s_selectScriptCombo;

bool OpenScriptFromDialog(CProcScript& script) {
    FileAsk ask;
    ask.filter = kScriptFilter;
    const std::string last = GetProfileString("SectView", "FileScriptName", "Script1.script");
    ask.folder = FolderPart(last);
    ask.proposal = FileNamePart(last);
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return false;
    std::string why;
    if (!script.Load(path, &why)) {
        ShowMessage(StrFormat("The script %s cannot be used: %s.", path.c_str(), why.c_str()), {},
                    MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    WriteProfileString("SectView", "FileScriptName", path);
    if (CDelvora32View::s_selectScriptCombo)
        CDelvora32View::s_selectScriptCombo(TitleOf(path));
    return true;
}

void CDelvora32View::OnUpdateRecordScript(CCmdUI& ui) { ui.SetCheck(m_bRecording); }

void CDelvora32View::OnUpdateRunScript(CCmdUI& ui) {
    const CProcScript* s = ApplicationScript();
    ui.Enable(s && s->IsLoaded());
}

void CDelvora32View::OnRecordScript() {
    CProcScript* script = ApplicationScript();
    m_bRecording = !m_bRecording;
    Doc()->m_bRecordScript = m_bRecording;
    if (!script)
        return;
    if (m_bRecording) {
        script->Clear();
        script->CloseWindow();
        return;
    }
    FileAsk ask;
    ask.save = true;
    ask.filter = kScriptFilter;
    ask.defExt = "script";
    ask.folder = ProgramDir();
    const std::string chosen = AskFilePath(ask);
    if (!chosen.empty()) {
        script->Save(WithExtension(chosen, ".script"));
        script->SeekStep(0);
    }
    if (s_fillScriptCombo)
        s_fillScriptCombo();
}

void CDelvora32View::OnOpenScript() {
    if (m_bRecording)
        return;
    if (CProcScript* s = ApplicationScript())
        OpenScriptFromDialog(*s);
}

void CDelvora32View::OnExportHtml() {
    if (!Doc()->m_nLiveProfile)
        return;
    FileAsk ask;
    ask.save = true;
    ask.title = "Save data to HTML-file";
    ask.filter = "HTML-files (*.html)|*.html|All Files (*.*)|*.*||";
    ask.defExt = "html";
    ask.folder = ChosenFolder(Doc()->GetPathName());
    ask.proposal = Doc()->GetPathName() + ".html";
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    WaitCursor wait;
    Doc()->m_profile.ExportXls(WithExtension(path, ".html"));
}

void CDelvora32View::OnProcessingOptions() {
    CDelvora32Doc* doc = Doc();
    RefreshCounts();
    CPredObrOpt dlg(this);
    dlg.m_nTrendOrder = doc->m_nTrendOrder;
    dlg.m_nMedianWindow = doc->m_nMedianWindow;
    dlg.m_nSubtractWindow = doc->m_nSubtractWindow;
    dlg.m_nSubtractWindowMax = m_nTraces;
    if (m_nProfileKind == 0) {
        // The older profile: the document's own options.
        CGPRProf& o = doc->m_oldProfile;
        dlg.m_nThreshold = o.m_nThreshold;
        dlg.m_bNormalizeSpectra = o.m_bNormalize;
        if (dlg.exec() != QDialog::Accepted)
            return;
        WaitCursor wait;
        doc->m_nTrendOrder = dlg.m_nTrendOrder;
        doc->m_nMedianWindow = dlg.m_nMedianWindow;
        doc->m_nSubtractWindow = dlg.m_nSubtractWindow;
        o.m_bNormalize = dlg.m_bNormalizeSpectra;
        if (dlg.m_nThreshold != o.m_nThreshold) {
            if (!doc->SaveUndo(52051))
                return;
            o.m_nThreshold = dlg.m_nThreshold;
            o.m_header.FirstArrivalState = 0;
            o.m_header.ShiftActive = 0;
            o.FindDirectWave();
            o.BuildDepthTable();
        }
        doc->UpdateAllViews();
        return;
    }
    CF4Profile& p = doc->m_profile;
    dlg.m_nThreshold = int(p.m_header.fThreshold);
    dlg.m_bNormalizeSpectra = p.m_bNormalize;
    dlg.m_bAlignedCsv = m_bCsvGain;
    dlg.m_fSubtractPrecision = m_fAverSubScale;
    dlg.m_nGainCurveSet = m_nKrazType;
    dlg.m_bSubtractPercent = m_nSubPercent != 0;
    if (dlg.exec() != QDialog::Accepted)
        return;
    m_nSubPercent = dlg.m_bSubtractPercent ? 1 : 0;
    if (dlg.m_nGainCurveSet != m_nKrazType) {
        m_nKrazType = dlg.m_nGainCurveSet;
        WriteProfileInt("Ampcurve", "KrazType", m_nKrazType);
        TakeGainCurveFile();
    }
    m_fAverSubScale = dlg.m_fSubtractPrecision;
    m_bCsvGain = dlg.m_bAlignedCsv;
    if (!doc->SaveUndo(52051))
        return;
    WaitCursor wait;
    doc->m_nTrendOrder = dlg.m_nTrendOrder;
    doc->m_nMedianWindow = dlg.m_nMedianWindow;
    doc->m_nSubtractWindow = dlg.m_nSubtractWindow <= 1 ? 0 : dlg.m_nSubtractWindow;
    p.m_bNormalize = dlg.m_bNormalizeSpectra;
    if (float(dlg.m_nThreshold) != p.m_header.fThreshold) {
        p.m_header.fThreshold = float(dlg.m_nThreshold);
        p.m_header.dwFlags &= ~uint32_t(0x204 | 0x8);
        p.CalcFirstArrival();
        p.CalcDepthScale();
    }
    if (dlg.m_nDecimation > 1) {
        const int step = dlg.m_nDecimation, traces = p.m_header.nTraces;
        const int range = traces / omp_get_max_threads();
        ProgressScope bar({}, 0, range);
        const bool parallel = !p.m_bInFile;
#pragma omp parallel for schedule(static) if (parallel)
        for (int t = 0; t < traces; ++t) {
            p.ResampleTraceFFT(t, step);
            if (omp_get_thread_num() == 0 && t % 11 == 0)
                bar.Step(t);
        }
        bar.Step(range);
    }
    p.UpdateRange();
    MakeImage();
    update();
}

// ---- replay ----

bool CDelvora32View::ReplayGainStep(const double* p, int n) {
    CDelvora32Doc* doc = Doc();
    RefreshCounts();
    const int samples = m_nSamples;
    if (n < samples + 4) {
        ShowMessage("Illegal parameter number", {}, MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    const bool inversion = p[0] != 0;
    if (m_nProfileKind == 0) {
        CGPRProf& o = doc->m_oldProfile;
        // Kept as the gain dialog keeps it: the sign rides on the factor.
        const int sign = inversion ? -1 : 1;
        o.m_header.Kraz = int16_t(std::clamp(sign * int(p[1]), -32768, 32767));
        o.m_nAmpWin = int(p[2]);
        o.m_nAmpWinHor = int(p[3]);
        for (int i = 0; i < 512; ++i) {
            const float mag = i < samples ? float(std::fabs(p[4 + i])) : std::fabs(o.m_gain[i]);
            o.m_gain[i] = mag * float(sign);
        }
        o.UpdateAmplitudeRange();
    } else {
        CF4Profile& f = doc->m_profile;
        f.m_header.dwFlags = inversion ? f.m_header.dwFlags | 0x2 : f.m_header.dwFlags & ~uint32_t(0x2);
        f.m_header.dwFlags = int(p[1]) == 0 ? f.m_header.dwFlags | 0x1 : f.m_header.dwFlags & ~uint32_t(0x1);
        f.m_header.fGain = float(int(p[1]));
        f.m_header.nAmpWinSize = int(p[2]);
        f.m_header.nAmpWinSizeHor = int(p[3]);
        for (int i = 0; i < samples && i < kMaxSamples; ++i) {
            const float mag = float(std::fabs(p[4 + i]));
            f.m_gain[i] = inversion ? -mag : mag;
        }
        // Automatic gain recomputes the curve for the trace that is drawn.
        f.m_nCachedTrace = -1;
        f.UpdateRange();
    }
    doc->UpdateAllViews();
    if (m_bRecording) {
        if (CProcScript* s = ApplicationScript()) {
            std::vector<double> again(p, p + samples + 4);
            again[0] = inversion ? 1 : 0;
            s->AddStep(32798, int(again.size()), again.data());
        }
    }
    return true;
}

void CDelvora32View::ReplayStep(int id, int n, const double* p) {
    CDelvora32Doc* doc = Doc();
    const bool native = m_nProfileKind == 1;
    CF4Profile& f = doc->m_profile;
    const ScriptStep* step = FindScriptStep(id);
    if (!step) {
        ShowMessageId(51834, MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    if (n < step->minParams) {
        ShowMessageId(51833, MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    if (step->replay) {
        ScriptStepTarget target;
        if (native)
            target.native = &f;
        else
            target.old = &doc->m_oldProfile;
        target.traces = m_nTraces;
        target.samples = m_nSamples;
        target.parallel = !native || !f.m_bInFile;
        switch (step->replay(target, p, n)) {
        case ScriptStepResult::Done:
            break;
        case ScriptStepResult::Resized:
            RefreshCounts();
            break;
        case ScriptStepResult::Refused:
            ShowMessageId(51833, MsgIcon::Warning, MsgButtons::Ok);
            break;
        }
        return;
    }
    // The steps that set the view's own state.
    switch (id) {
    case 263:
        if (!native)
            return;
        // Replayed in the order it was recorded: white, black, dead zone.
        m_bShowProfile = true;
        f.m_header.nWhitePercent = int(p[0]);
        f.m_header.nBlackPercent = int(p[1]);
        f.m_header.nDeadZone = int(p[2]);
        f.m_header.nShiftPercent = 0;
        return;
    case 269:
        OnUserApplet();
        return;
    case 32798:
        ReplayGainStep(p, n);
        return;
    case 32806:
        if (native) {
            f.m_bWindowPercent = m_nSubPercent != 0;
            f.RemoveBackground(int(p[0]), 1.0f, false);
        } else {
            doc->m_oldProfile.SubtractMean(int(p[0]));
        }
        return;
    case 32877: {
        m_nImageHeight = int(p[0]);
        m_nImageWidth = int(p[1]);
        m_bScaleMode = p[2] != 0;
        m_nVertScale = int(p[3]);
        m_nHorScale = int(p[4]);
        const int size[2] = {int(p[1]), int(p[0])};
        SetImageSizeAndScroll(size);
        return;
    }
    default:
        ShowMessageId(51834, MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
}

void CDelvora32View::OnRunScript() {
    CProcScript* script = ApplicationScript();
    if (!script || !script->IsLoaded()) {
        ShowMessage("Illegal Script", {}, MsgIcon::None, MsgButtons::Ok);
        return;
    }
    int start = script->GetListSel();
    if (start < 0 || start > script->GetListCount() - 1)
        start = 0;
    script->SeekStep(start);
    m_bReplaying = true;
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{m_bReplaying};
    if (!Doc()->SaveUndo(51920))
        return;
    RefreshCounts();
    do {
        // The parameters are copied: a step replayed while recording may grow the script.
        const std::vector<double> params(script->CurParams(), script->CurParams() + script->CurCount());
        ReplayStep(script->CurId(), int(params.size()), params.data());
        RefreshCounts();
    } while (script->SeekStep(-1));
    RefreshRanges();
    RefreshCounts();
    MakeImage();
    update();
}

} // namespace dlv
