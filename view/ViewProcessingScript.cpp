// Recording, opening and replaying the processing script in the profile
// view, the processing options and the HTML export.
#include "Delvora32View.h"
#include "ProcessingCommands.h"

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

// Keeps one application-wide script that is filled while a view records, loaded from a file, or
// replayed on the shown profile. RecordScript starts with an empty script and offers to save it
// when recording stops. RunScript takes one undo snapshot, walks the steps and passes each to
// ReplayStep, which uses either the function in the step table or a view function from
// kViewReplays. The image is built once at the end, so a replayed step must leave drawing to the
// run where it can. The processing options and the HTML export share only the command table with
// this.
constexpr const char* kScriptFilter = "Scripting files (*.script)|*.script|All files|*.*||";

// Adds ext only to a name that has no extension: "run" becomes "run.script", while "run.txt" stays
// as it is.
std::string WithExtension(std::string path, const char* ext) {
    if (CDelvora32Doc::Extension(path).empty())
        path += ext;
    return path;
}

// Cuts the folder and the last extension: "a.b.script" gives "a.b". A name whose only dot comes
// first, such as ".script", is kept whole, so the title does not become empty.
std::string TitleOf(const std::string& path) {
    std::string name = FileNamePart(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void AnyProfileRule(CDelvora32View&, CCmdUI& ui) { ui.Enable(true); }
void OtherCommandRule(CDelvora32View& v, CCmdUI& ui) { v.OnUpdateOtherCommand(ui); }

} // namespace

// Optional hooks for a script list elsewhere in the interface. Either may be empty, so test it
// before calling.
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
    // Stored only after the script has loaded, so the next dialog proposes the last file that
    // worked and not one that failed.
    WriteProfileString("SectView", "FileScriptName", path);
    if (CDelvora32View::s_selectScriptCombo)
        CDelvora32View::s_selectScriptCombo(TitleOf(path));
    return true;
}

namespace {

void UpdateRecordScript(CDelvora32View& v, CCmdUI& ui) { ui.SetCheck(v.m_bRecording); }

void UpdateRunScript(CDelvora32View& v, CCmdUI& ui) {
    const CProcScript* s = ApplicationScript();
    ui.Enable(s && s->IsLoaded());
}

void RecordScript(CDelvora32View& v) {
    CProcScript* script = ApplicationScript();
    // The view's and the document's flags must change together: RecordStep goes by the first and
    // RecordDocStep by the second.
    v.m_bRecording = !v.m_bRecording;
    v.Doc()->m_bRecordScript = v.m_bRecording;
    if (!script)
        return;
    if (v.m_bRecording) {
        // A new recording starts from an empty script, so whatever was loaded before is dropped
        // here.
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
    // Cancelling the dialog skips the save, but the recorded steps stay in the script object. The
    // list is refilled in either case.
    if (!chosen.empty()) {
        script->Save(WithExtension(chosen, ".script"));
        script->SeekStep(0);
    }
    if (CDelvora32View::s_fillScriptCombo)
        CDelvora32View::s_fillScriptCombo();
}

void OpenScript(CDelvora32View& v) {
    // Steps are being added to this same script object while recording, so loading a file into it
    // then would mix the two.
    if (v.m_bRecording)
        return;
    if (CProcScript* s = ApplicationScript())
        OpenScriptFromDialog(*s);
}

void ExportHtml(CDelvora32View& v) {
    if (!v.Doc()->m_nLiveProfile)
        return;
    FileAsk ask;
    ask.save = true;
    ask.title = "Save data to HTML-file";
    ask.filter = "HTML-files (*.html)|*.html|All Files (*.*)|*.*||";
    ask.defExt = "html";
    ask.folder = ChosenFolder(v.Doc()->GetPathName());
    // The extension is added to the full name, so "line.gpr" is proposed as "line.gpr.html" and
    // the export does not take the name of the data file.
    ask.proposal = v.Doc()->GetPathName() + ".html";
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    WaitCursor wait;
    v.Doc()->m_profile.ExportXls(WithExtension(path, ".html"));
}

void ProcessingOptions(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    v.RefreshCounts();
    CPredObrOpt dlg(&v);
    dlg.m_nTrendOrder = doc->m_nTrendOrder;
    dlg.m_nMedianWindow = doc->m_nMedianWindow;
    dlg.m_nSubtractWindow = doc->m_nSubtractWindow;
    dlg.m_nSubtractWindowMax = v.m_nTraces;
    if (v.m_nProfileKind == 0) {
        // The older profile: the document's own options.
        CGPRProf& o = doc->m_oldProfile;
        dlg.m_nThreshold = o.m_nThreshold;
        dlg.m_bNormalizeSpectra = o.m_bNormalize;
        if (dlg.exec() != QDialog::Accepted)
            return;
        WaitCursor wait;
        // These settings take effect without an undo step. Only a changed threshold alters the
        // profile's derived data, so only that asks for a snapshot.
        doc->m_nTrendOrder = dlg.m_nTrendOrder;
        doc->m_nMedianWindow = dlg.m_nMedianWindow;
        doc->m_nSubtractWindow = dlg.m_nSubtractWindow;
        o.m_bNormalize = dlg.m_bNormalizeSpectra;
        if (dlg.m_nThreshold != o.m_nThreshold) {
            if (!doc->SaveUndo(52051))
                return;
            o.m_nThreshold = dlg.m_nThreshold;
            // The old first arrival state is reset before the direct wave is searched again with
            // the new threshold. The depth table is built after the search.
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
    dlg.m_bAlignedCsv = v.m_bCsvGain;
    dlg.m_fSubtractPrecision = v.m_fAverSubScale;
    dlg.m_nGainCurveSet = v.m_nKrazType;
    dlg.m_bSubtractPercent = v.m_nSubPercent != 0;
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The view's own settings are taken over before the snapshot, so they stay changed even if it
    // is refused. The document's and profile's values are set only after it succeeds.
    v.m_nSubPercent = dlg.m_bSubtractPercent ? 1 : 0;
    if (dlg.m_nGainCurveSet != v.m_nKrazType) {
        v.m_nKrazType = dlg.m_nGainCurveSet;
        WriteProfileInt("Ampcurve", "KrazType", v.m_nKrazType);
        v.TakeGainCurveFile();
    }
    v.m_fAverSubScale = dlg.m_fSubtractPrecision;
    v.m_bCsvGain = dlg.m_bAlignedCsv;
    if (!doc->SaveUndo(52051))
        return;
    WaitCursor wait;
    doc->m_nTrendOrder = dlg.m_nTrendOrder;
    doc->m_nMedianWindow = dlg.m_nMedianWindow;
    // A window of 0 or 1 is stored as 0; 2 and above are kept as entered.
    doc->m_nSubtractWindow = dlg.m_nSubtractWindow <= 1 ? 0 : dlg.m_nSubtractWindow;
    p.m_bNormalize = dlg.m_bNormalizeSpectra;
    if (float(dlg.m_nThreshold) != p.m_header.fThreshold) {
        p.m_header.fThreshold = float(dlg.m_nThreshold);
        // Clears bits 0x200, 0x8 and 0x4 before the first arrival is recomputed; 0x20D becomes
        // 0x1, for example.
        p.m_header.dwFlags &= ~uint32_t(0x204 | 0x8);
        p.CalcFirstArrival();
        p.CalcDepthScale();
    }
    if (dlg.m_nDecimation > 1) {
        const int step = dlg.m_nDecimation, traces = p.m_header.nTraces;
        // With a static schedule thread 0 gets the first block of traces. For 1000 traces on 8
        // threads that is 0 to 124, so a range of 125 matches what it reports.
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
    v.MakeImage();
    v.update();
}

// ---- replay ----

bool ReplayGain(CDelvora32View& v, const double* p, int n) {
    CDelvora32Doc* doc = v.Doc();
    v.RefreshCounts();
    const int samples = v.m_nSamples;
    // The list holds four leading values, p[0] to p[3], and then one gain per sample. A profile of
    // 512 samples needs at least 516 parameters; surplus ones are ignored.
    if (n < samples + 4) {
        ShowMessage("Illegal parameter number", {}, MsgIcon::Warning, MsgButtons::Ok);
        return false;
    }
    const bool inversion = p[0] != 0;
    if (v.m_nProfileKind == 0) {
        CGPRProf& o = doc->m_oldProfile;
        // Kept as the gain dialog keeps it: the sign rides on the factor.
        const int sign = inversion ? -1 : 1;
        // The factor loses its fraction, takes the sign and is limited to 16 bits: 12.7 with
        // inversion gives -12, and 40000 with inversion gives -32768.
        o.m_header.Kraz = int16_t(std::clamp(sign * int(p[1]), -32768, 32767));
        o.m_nAmpWin = int(p[2]);
        o.m_nAmpWinHor = int(p[3]);
        // Entries past the sample count keep their size but take the new sign, so the whole curve
        // agrees on inversion.
        for (int i = 0; i < 512; ++i) {
            const float mag = i < samples ? float(std::fabs(p[4 + i])) : std::fabs(o.m_gain[i]);
            o.m_gain[i] = mag * float(sign);
        }
        o.UpdateAmplitudeRange();
    } else {
        CF4Profile& f = doc->m_profile;
        f.m_header.dwFlags = inversion ? f.m_header.dwFlags | 0x2 : f.m_header.dwFlags & ~uint32_t(0x2);
        // The factor is cut to a whole number before the test, so 0.4 counts as 0 and sets bit
        // 0x1.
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
    if (v.m_bRecording) {
        if (CProcScript* s = ApplicationScript()) {
            // Records exactly samples + 4 values, which the length test above guarantees are
            // there. The inversion value is written as plain 0 or 1, whatever nonzero number came
            // in.
            std::vector<double> again(p, p + samples + 4);
            again[0] = inversion ? 1 : 0;
            s->AddStep(32798, int(again.size()), again.data());
        }
    }
    return true;
}

// The step on the shown profile alone, by its function in the step table.
void ReplayOnProfile(CDelvora32View& v, const ScriptStep& step, int n, const double* p) {
    CDelvora32Doc* doc = v.Doc();
    const bool native = v.m_nProfileKind == 1;
    ScriptStepTarget target;
    if (native)
        target.native = &doc->m_profile;
    else
        target.old = &doc->m_oldProfile;
    target.traces = v.m_nTraces;
    target.samples = v.m_nSamples;
    target.parallel = !native || !doc->m_profile.m_bInFile;
    // A refused step shows a message and the run goes on with the next one, as nothing is returned
    // to the caller. After a resize the counts are read again.
    switch (step.replay(target, p, n)) {
    case ScriptStepResult::Done:
        break;
    case ScriptStepResult::Resized:
        v.RefreshCounts();
        break;
    case ScriptStepResult::Refused:
        ShowMessageId(51833, MsgIcon::Warning, MsgButtons::Ok);
        break;
    }
}

// The steps that set the view's own state; p holds at least the step's minimum.
void ReplayLevels(CDelvora32View& v, const double* p, int) {
    if (v.m_nProfileKind != 1)
        return;
    CF4Profile& f = v.Doc()->m_profile;
    // Replayed in the order it was recorded: white, black, dead zone.
    v.m_bShowProfile = true;
    f.m_header.nWhitePercent = int(p[0]);
    f.m_header.nBlackPercent = int(p[1]);
    f.m_header.nDeadZone = int(p[2]);
    f.m_header.nShiftPercent = 0;
}

// RunUserApplet sees m_bReplaying and leaves the snapshot and the drawing to the script run.
void ReplayUserApplet(CDelvora32View& v, const double*, int) { RunUserApplet(v); }

void ReplayGainCurve(CDelvora32View& v, const double* p, int n) { ReplayGain(v, p, n); }

// With a window of its own: the view's percentage setting, not its precision.
void ReplaySubtractMean(CDelvora32View& v, const double* p, int) {
    CDelvora32Doc* doc = v.Doc();
    if (v.m_nProfileKind == 1) {
        CF4Profile& f = doc->m_profile;
        f.m_bWindowPercent = v.m_nSubPercent != 0;
        f.RemoveBackground(int(p[0]), 1.0f, false);
    } else {
        doc->m_oldProfile.SubtractMean(int(p[0]));
    }
}

// Reads p[0] to p[4], so the step's minParams must be at least 5. The script holds height before
// width, while the size array wants width first: 600 and 1000 become {1000, 600}.
void ReplayImageSize(CDelvora32View& v, const double* p, int) {
    v.m_nImageHeight = int(p[0]);
    v.m_nImageWidth = int(p[1]);
    v.m_bScaleMode = p[2] != 0;
    v.m_nVertScale = int(p[3]);
    v.m_nHorScale = int(p[4]);
    const int size[2] = {int(p[1]), int(p[0])};
    v.SetImageSizeAndScroll(size);
}

// Pairs a step id with a function that needs the view. The function may rely on n being at least
// the step's minParams, which ReplayStep has tested.
struct ViewReplay {
    int id;
    void (*replay)(CDelvora32View& v, const double* p, int n);
};

// The steps of the table without a profile function.
constexpr ViewReplay kViewReplays[] = {
    {263, &ReplayLevels},        {269, &ReplayUserApplet}, {32798, &ReplayGainCurve},
    {32806, &ReplaySubtractMean}, {32877, &ReplayImageSize},
};

// One step of a script run, its parameters as recorded.
void ReplayStep(CDelvora32View& v, int id, int n, const double* p) {
    // An unknown id or a short parameter list gives a message and skips this step alone; the
    // script run carries on.
    const ScriptStep* step = FindScriptStep(id);
    if (!step) {
        ShowMessageId(51834, MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    if (n < step->minParams) {
        ShowMessageId(51833, MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    // The step table's own function comes first, so an entry in kViewReplays has an effect only
    // for a step without one.
    if (step->replay) {
        ReplayOnProfile(v, *step, n, p);
        return;
    }
    for (const ViewReplay& r : kViewReplays)
        if (r.id == id) {
            r.replay(v, p, n);
            return;
        }
    // Reached when the id has a row in the step table but neither kind of function.
    ShowMessageId(51834, MsgIcon::Warning, MsgButtons::Ok);
}

void RunScript(CDelvora32View& v) {
    CProcScript* script = ApplicationScript();
    if (!script || !script->IsLoaded()) {
        ShowMessage("Illegal Script", {}, MsgIcon::None, MsgButtons::Ok);
        return;
    }
    // Starts at the step selected in the script's list, or at the first one when nothing valid is
    // selected. With 10 steps, 0 to 9 are accepted and -1 or 10 becomes 0.
    int start = script->GetListSel();
    if (start < 0 || start > script->GetListCount() - 1)
        start = 0;
    script->SeekStep(start);
    v.m_bReplaying = true;
    // Clears the flag on every way out, including the refused snapshot below. If it stayed set,
    // later applet commands would take no snapshot and draw nothing.
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{v.m_bReplaying};
    // One snapshot covers the run, so a single undo takes back all of its steps.
    if (!v.Doc()->SaveUndo(51920))
        return;
    v.RefreshCounts();
    do {
        // The parameters are copied: a step replayed while recording may grow the script.
        const std::vector<double> params(script->CurParams(), script->CurParams() + script->CurCount());
        ReplayStep(v, script->CurId(), int(params.size()), params.data());
        // The next step takes its trace and sample counts from the view, so they must follow any
        // change of size made by this one.
        v.RefreshCounts();
    } while (script->SeekStep(-1));
    v.RefreshRanges();
    v.RefreshCounts();
    v.MakeImage();
    v.update();
}


} // namespace

const CDelvora32View::Table& CDelvora32View::ScriptCommands() {
    static const Table table = {
        {233, &ExportHtml, &OtherCommandRule},
        {32810, &ProcessingOptions, &AnyProfileRule},
        {1286, &RecordScript, &UpdateRecordScript},
        {1287, &OpenScript, &AnyProfileRule},
        {215, &RunScript, &UpdateRunScript},
    };
    return table;
}

} // namespace dlv
