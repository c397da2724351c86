// The processing commands of the profile view, free functions in one table:
// each takes a wait cursor, progress where it is long, one undo snapshot, its
// script step while recording, the operation on the live profile, the new
// display range and a fresh image. A script step whose row in the step table
// gives a command is such a command by that row alone.
#include "Delvora32View.h"
#include "ProcessingCommands.h"

#include "CommandShare.h"
#include "Delvora32Doc.h"
#include "FileAsk.h"
#include "FileFilter.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "ParallelTeam.h"
#include "ProcScript.h"
#include "ProcessingDialogs.h"
#include "ProgramLibrary.h"
#include "ProgressSink.h"
#include "ScriptSteps.h"
#include "QtStringTable.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"


#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <optional>
#include <vector>

namespace dlv {

namespace {

// The commands here change the live profile in place, either the older CGPRProf or the CF4Profile,
// and then rebuild what the view shows. SaveUndo is called before the samples are touched, because
// the snapshot has to hold the state to go back to. Loops over traces or rows go through TeamFor,
// held to one thread when the profile lies in a file. The view's m_nTraces and m_nSamples hold
// what RefreshCounts last read, so it runs before a loop relies on them and after a step that may
// change them. ProcessingCommands ties command ids to these functions and their enabling rules,
// and adds rows from the script step table.
std::string ProgressText() { return {}; }

// Progress moved by thread 0 of a parallel loop at every 11th index.
void StepFromThread0(ProgressScope* bar, int index) {
    // Thread 0 alone moves the bar, so the other threads of a loop leave it untouched. It moves at
    // index 0, 11, 22 and so on. A null bar is allowed and means no progress is shown.
    if (bar && omp_get_thread_num() == 0 && index % 11 == 0)
        bar->Step(index);
}

// The user applets' entry points.
using UserAppletFn = int (*)(int samples, float* trace, uint32_t timeLow, uint32_t timeHigh, int channel);
using UserApplet2Fn = int (*)(float* samples, int traces, int sampleCount, int currentTrace, int currentSample);

// A missing library or entry point: the loader's text, titled "Error".
void ReportMissingApplet() {
    // dlerror holds the text of the latest loader failure. Callers therefore report first and free
    // the library afterwards, since another loader call could replace the text. If the loader has
    // no text, the system message for ENOENT is used.
    const char* why = dlerror();
    ShowMessage(why ? why : std::strerror(ENOENT), "Error", MsgIcon::Information, MsgButtons::Ok);
}

void AnyProfile(CDelvora32View&, CCmdUI& ui) { ui.Enable(true); }
// Lift, Dewow and MovingAverage work on m_profile without testing which profile is live. This rule
// is what keeps them off while the older profile is shown, so a new row for one of them needs it
// too.
void NativeProfile(CDelvora32View& v, CCmdUI& ui) { ui.Enable(v.Doc()->m_nLiveProfile == 1); }
void OtherCommand(CDelvora32View& v, CCmdUI& ui) { v.OnUpdateOtherCommand(ui); }
// The command needs a way to ask for two samples, so it is enabled only when the CF4Profile is
// live, a picking function has been installed and the view has a sight panel. An empty
// std::function converts to false here.
void TopAndBottomRule(CDelvora32View& v, CCmdUI& ui) {
    ui.Enable(v.Doc()->m_nLiveProfile == 1 && CDelvora32View::s_pickSightSample && v.SightPanel());
}
void CircularRule(CDelvora32View& v, CCmdUI& ui) { v.OnUpdateCircularProfile(ui); }
void UserAppletRule(CDelvora32View& v, CCmdUI& ui) { v.OnUpdateUserApplet(ui); }
void UserApplet2Rule(CDelvora32View& v, CCmdUI& ui) { v.OnUpdateUserApplet2(ui); }

// The common ending of a command: ranges and counts are brought up to date first, because the
// image is built from the changed profile afterwards. update() only schedules the repaint, so the
// image must be ready by then.
void AfterProcessing(CDelvora32View& v) {
    v.RefreshRanges();
    v.RefreshCounts();
    v.MakeImage();
    v.update();
}

// Calls perTrace once for each trace index, then offers the index to the progress bar. perTrace
// may run on several threads at once, so it must touch nothing but its own trace. The call returns
// after the loop, so a caller may capture locals by reference.
void RunTraceLoop(CDelvora32View& v, const std::function<void(int)>& perTrace, ProgressScope* bar) {
    const int traces = v.m_nTraces;
    // File-mode traces share one cache: one after another there.
    const bool parallel = v.m_nProfileKind == 0 || !v.Doc()->m_profile.m_bInFile;
    TeamFor(
        traces,
        [&](int t) {
            perTrace(t);
            StepFromThread0(bar, t);
        },
        parallel ? 0 : 1);
}

// The menu command of a script step, as its row in the step table gives it:
// the parameter it records, its undo line and its progress bar.
void RunStepCommand(CDelvora32View& v, unsigned id) {
    // A step without a replay function has nothing to run here; such steps are handled by the view
    // itself during a script run. Returning now leaves no snapshot and no recorded step behind.
    const ScriptStep* step = FindScriptStep(int(id));
    if (!step || !step->replay)
        return;
    const StepCommand& c = step->command;
    CDelvora32Doc* doc = v.Doc();
    WaitCursor wait;
    v.RefreshCounts();
    // Steps with neither option run and are recorded with an empty parameter list. The same vector
    // feeds RecordStep and the replay call below, so the script holds exactly the values this run
    // used.
    std::vector<double> params;
    if (c.option == StepOption::MedianWindow)
        params = {double(doc->m_nMedianWindow)};
    else if (c.option == StepOption::TrendOrder)
        params = {double(doc->m_nTrendOrder)};
    const int threads = omp_get_max_threads();
    int range = 0;
    // The per-thread ranges fit a bar that thread 0 alone moves, as it sees only its share of the
    // traces. With 1000 traces and 8 threads, TracesPerThread gives 125 and TracesPerThreadPlusOne
    // gives 126.
    switch (c.progress) {
    case StepProgress::None:
        break;
    case StepProgress::Traces:
        range = v.m_nTraces;
        break;
    case StepProgress::TracesPerThread:
        range = v.m_nTraces / threads;
        break;
    case StepProgress::TracesPerThreadPlusOne:
        range = v.m_nTraces / threads + 1;
        break;
    }
    // Left empty until it is wanted: barFirst decides whether the bar appears before the snapshot
    // or after it. It is declared ahead of the target because the progress callback keeps a
    // reference to it.
    std::optional<ProgressScope> bar;
    if (c.progress != StepProgress::None && c.barFirst)
        bar.emplace(ProgressText(), 0, range);
    if (!doc->SaveUndo(c.undo))
        return;
    // Recorded after the snapshot succeeded, so a run refused at that point does not enter the
    // script.
    v.RecordStep(int(id), params);
    if (c.progress != StepProgress::None && !bar)
        bar.emplace(ProgressText(), 0, range);
    // Only the pointer of the shown profile is set, and the step's function gets its traces and
    // samples from the view's counts, refreshed at the top.
    ScriptStepTarget target;
    if (v.m_nProfileKind == 0)
        target.old = &doc->m_oldProfile;
    else
        target.native = &doc->m_profile;
    target.traces = v.m_nTraces;
    target.samples = v.m_nSamples;
    // File-mode traces share one cache: one after another there.
    target.parallel = v.m_nProfileKind == 0 || !doc->m_profile.m_bInFile;
    if (bar)
        target.progress = [&](int t) { StepFromThread0(&*bar, t); };
    // A refusal is only reported. The display is still refreshed and the bar still filled, as
    // after a successful step.
    if (step->replay(target, params.data(), int(params.size())) == ScriptStepResult::Refused)
        ShowMessageId(51833, MsgIcon::Warning, MsgButtons::Ok);
    AfterProcessing(v);
    if (bar)
        bar->Step(range);
}

void SubtractMean(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    WaitCursor wait;
    // Recorded before anything else, so a failing run still shows in the script.
    v.RecordStep(32806, {double(doc->m_nSubtractWindow)});
    ProgressScope bar(ProgressText(), 0, 3);
    if (!doc->SaveUndo(51904))
        return;
    bar.Step(1);
    bool ok = true;
    if (v.m_nProfileKind == 0) {
        doc->m_oldProfile.SubtractMean(doc->m_nSubtractWindow);
    } else {
        // The window counts as a percentage when m_nSubPercent is not zero. The profile keeps its
        // own flag, so it has to be set before RemoveBackground reads the window.
        doc->m_profile.m_bWindowPercent = v.m_nSubPercent != 0;
        ok = doc->m_profile.RemoveBackground(doc->m_nSubtractWindow, v.m_fAverSubScale, false);
    }
    // Only the CF4Profile branch can report a failure; ok stays true for the older profile. On
    // failure the image is left as it was.
    if (!ok)
        return;
    bar.Step(2);
    AfterProcessing(v);
    bar.Step(3);
}

void ApertureSynthesis(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    v.RefreshCounts();
    // Only ordinary time samples; spectra and other data are left alone silently.
    const bool timeData = v.m_nProfileKind == 0 ? !doc->m_oldProfile.m_bSpectrum : doc->m_profile.GetDataMode() == 0;
    if (!timeData)
        return;
    WaitCursor wait;
    ProgressScope bar(ProgressText(), 0, v.m_nTraces);
    if (!doc->SaveUndo(51916))
        return;
    v.RecordStep(32813, {});
    // Three ways to the result: the older profile has its own method, a CF4Profile marked circular
    // is smoothed by position, and any other CF4Profile gets the ordinary aperture method.
    // CircularProfile below is the command that toggles that mark.
    if (v.m_nProfileKind == 0)
        doc->m_oldProfile.SyntheticAperture(0);
    else if (doc->m_profile.m_header.dwFlags & F4F_CIRCULAR)
        doc->m_profile.SmoothByPosition();
    else
        doc->m_profile.SyntheticAperture(0);
    AfterProcessing(v);
    bar.Step(v.m_nTraces);
}

void SpectrumField(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    WaitCursor wait;
    v.RefreshCounts();
    // The bar spans one thread's share of the traces: 1000 traces on 8 threads give 125. The final
    // Step(range) fills it whatever thread 0 reached.
    const int range = v.m_nTraces / omp_get_max_threads();
    ProgressScope bar(ProgressText(), 0, range);
    if (!doc->SaveUndo(51919))
        return;
    if (v.m_nProfileKind == 0) {
        CGPRProf& o = doc->m_oldProfile;
        RunTraceLoop(v, [&](int t) { o.SpectrumEnergy(t); }, &bar);
        // The profile is marked as a spectrum once the loop has converted its traces.
        // ApertureSynthesis tests this mark and then leaves the data alone.
        o.m_bSpectrum = 1;
        o.m_header.FirstArrivalState = 0;
        o.m_header.ShiftActive = 1;
        o.SetGain(0, 0);
        o.UpdateAmplitudeRange();
        o.m_nWhite = 999;
        o.m_nBlack = o.m_bNormalize ? 999 : 500;
    } else {
        CF4Profile& p = doc->m_profile;
        RunTraceLoop(v, [&](int t) { p.SpectrumEnergy(t); }, &bar);
        // Sets bits 0x100 and 0x8, clears 0x4 and 0x200 and keeps the rest. For example 0x205
        // becomes 0x109. Setting comes first, but the two masks share no bit, so the order does
        // not matter.
        p.m_header.dwFlags = (p.m_header.dwFlags | 0x100 | 0x8) & ~uint32_t(0x4 | 0x200);
        p.SetGain(0, 0.0f);
        // The range is taken after the gain has been reset and the traces converted, so it
        // describes the new values. The percentages follow, with black at 999 for normalized
        // spectra and 500 otherwise.
        p.UpdateRange();
        p.m_header.nWhitePercent = 999;
        p.m_header.nBlackPercent = p.m_bNormalize ? 999 : 500;
    }
    AfterProcessing(v);
    bar.Step(range);
}

void SubtractFile(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    const std::string stored = GetProfileString("VedIzevo Init", "BaseFile", "");
    FileAsk ask;
    ask.title = LoadString(51645);
    ask.filter = LoadString(51724);
    ask.folder = FolderPart(stored);
    ask.proposal = FileNamePart(stored);
    const std::string path = AskFilePath(ask);
    if (path.empty())
        return;
    // Stored as soon as a file is chosen, before its type or content is checked, so the next
    // dialog proposes it again even if loading fails below.
    WriteProfileString("VedIzevo Init", "BaseFile", path);
    WaitCursor wait;
    if (v.m_nProfileKind == 0) {
        AfterProcessing(v);
        return;
    }
    // Lower case lets names such as LINE.DAT match the comparisons below. A .dat file is read as
    // an older profile and converted; .gpr and .gpr2 are read directly. Any other extension ends
    // the command without a message.
    std::string ext = CDelvora32Doc::Extension(path);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto other = std::make_unique<CF4Profile>(true);
    if (ext == ".dat") {
        CGPRProf old(false);
        if (!old.Load(path) || !other->LoadFromGprProf(old))
            return;
    } else if (ext == ".gpr" || ext == ".gpr2") {
        if (!other->LoadFile(path))
            return;
    } else {
        return;
    }
    // The second profile is fully loaded before the snapshot, so an unreadable file costs no undo
    // step.
    if (!doc->SaveUndo(51924))
        return;
    doc->m_profile.SubtractProfile(*other);
    // Frees the second profile before the image is built; it is no longer needed after the
    // subtraction.
    other.reset();
    AfterProcessing(v);
}

// Lengthens every trace by b - a samples and fills the new tail with the differences between
// samples starting at b and samples starting at a. It needs 0 <= a < b < sample count; anything
// else returns false before a snapshot is taken. With 512 samples, a = 100 and b = 140, the traces
// grow to 552, sample 512 becomes row[140] - row[100] and sample 551 becomes row[179] - row[139].
bool TopAndBottom(CDelvora32View& v, int a, int b) {
    CDelvora32Doc* doc = v.Doc();
    if (a >= b || doc->m_nLiveProfile != 1)
        return false;
    CF4Profile& p = doc->m_profile;
    const int c = p.m_header.nSamples, traces = p.m_header.nTraces;
    if (b >= c || a < 0)
        return false;
    if (!doc->SaveUndo(0))
        return false;
    if (!p.AllocTraces(traces, c + (b - a), false))
        return false;
    // The count is read back from the header after the allocation, and the buffer takes its size
    // from the stride after it as well, so both belong to the lengthened traces.
    const int s = p.m_header.nSamples;
    // Whole traces through a buffer: with the samples on disk a sample read
    // alone comes from whatever trace the cache holds.
    std::vector<float> row(size_t(p.m_nStride), 0.0f);
    // With 512 samples, a = 400 and b = 500, the tail runs to sample 611. Sample 524 then reads
    // row[512], which this loop wrote twelve steps earlier, so the inner loop cannot be reversed
    // or split among threads.
    for (int t = 0; t < traces; ++t) {
        if (!p.ReadTrace(row.data(), t))
            return false;
        // In this order: later values may read samples written earlier.
        for (int j = c; j < s; ++j)
            row[size_t(j)] = row[size_t(b + j - c)] - row[size_t(a + j - c)];
        if (!p.WriteTrace(row.data(), t))
            return false;
    }
    p.SetGain(0, 1.0f);
    p.UpdateRange();
    p.CalcDepthScale();
    v.RefreshCounts();
    v.MakeImage();
    v.update();
    return true;
}

void PickTopAndBottom(CDelvora32View& v) {
    if (!CDelvora32View::s_pickSightSample)
        return;
    // The sight is switched on for the two picks and put back afterwards, whether or not they
    // succeed.
    const bool sight = v.m_bSight;
    v.m_bSight = true;
    int a = 0, b = 0;
    // The && stops after a cancelled first pick, so the second question is not asked. The order of
    // the two samples matters: TopAndBottom rejects a first sample that is not above the second.
    const bool ok = CDelvora32View::s_pickSightSample(v, LoadQString(71347), &a) &&
                    CDelvora32View::s_pickSightSample(v, LoadQString(71348), &b);
    v.m_bSight = sight;
    if (ok)
        TopAndBottom(v, a, b);
}

void LiftToFirstArrival(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    CF4Profile& p = doc->m_profile;
    // A first arrival of zero or less counts as not yet found and is computed now.
    if (p.m_header.nFirstArrival <= 0)
        p.CalcFirstArrival();
    // Keeps 25 samples above the first arrival. An arrival at sample 80 crops 55 samples; at
    // sample 25 or earlier nothing is cropped and no snapshot is taken.
    const int s = p.m_header.nFirstArrival - 25;
    if (s <= 0)
        return;
    if (!doc->SaveUndo(0))
        return;
    p.CropAbove(s);
    v.RefreshCounts();
    v.MakeImage();
    v.update();
}

void Lift(CDelvora32View& v) { LiftToFirstArrival(v); }

void Dewow(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    CF4Profile& p = doc->m_profile;
    std::string stored = GetProfileString("SectView", "WinDewow", "0.00");
    if (stored.empty())
        stored = StrFormat("%.2f", 0.0);
    CInputParametr dlg(&v);
    dlg.m_strCaption = QString::fromStdString(LoadString(40103));
    dlg.m_strLabel1 = QString::fromStdString(LoadString(40104));
    dlg.m_strValue1 = QString::fromStdString(stored);
    if (dlg.exec() != QDialog::Accepted)
        return;
    WaitCursor wait;
    // The filter reads each trace from the snapshot into the live profile:
    // no copy of the whole profile for the undo step.
    const float* from = nullptr;
    if (!doc->SaveUndoHandingOver(0, &from))
        return;
    // The text is stored as typed, and only once the snapshot has succeeded. Text that is not a
    // number reads as 0 ns and so gives a window of 0.
    WriteProfileString("SectView", "WinDewow", dlg.m_strValue1.toStdString());
    const float ns = dlg.m_strValue1.trimmed().toFloat();
    // ns per sample of the stored trace.
    const double nsPerSample = double(p.m_header.nTimeRange) / CF4Profile::CalcStride(p.m_header.nSamples);
    // The entered time becomes a whole number of samples, rounded down. With a time range of 100
    // and a stride of 400, a sample is 0.25 ns, so 5.1 ns gives 20.4 and a window of 20. A time
    // range of 0 gives a window of 0 instead of a division by zero.
    const int window = nsPerSample > 0 ? int(ns / nsPerSample) : 0;
    v.RefreshCounts();
    p.DewowAll(window, from);
    doc->UpdateAllViews(); // this view among them: one image, one repaint
}

void MovingAverage(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    CF4Profile& p = doc->m_profile;
    CInputParametr dlg(&v);
    dlg.m_strCaption = QString::fromStdString(LoadString(40105));
    dlg.m_strLabel1 = QString::fromStdString(LoadString(40106));
    dlg.m_strValue1 = QString::asprintf("%d", GetProfileInt("SectView", "WinRunningAverage", 3));
    if (dlg.exec() != QDialog::Accepted)
        return;
    WaitCursor wait;
    if (!doc->SaveUndo(0))
        return;
    // toInt accepts whole numbers only: "3" gives 3, while "3.5" or empty text gives 0, which is
    // then stored and passed on.
    const int n = dlg.m_strValue1.trimmed().toInt();
    WriteProfileInt("SectView", "WinRunningAverage", n);
    p.MovingAverage(n);
    p.UpdateRange();
    doc->UpdateAllViews(); // this view among them: one image, one repaint
}

void HorizontalMedian(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    WaitCursor wait;
    v.RefreshCounts();
    // This filter works along a row, one sample index across the traces, so both the loop and the
    // bar count samples, not traces.
    const int range = v.m_nSamples / omp_get_max_threads();
    ProgressScope bar(ProgressText(), 0, range);
    if (!doc->SaveUndo(51914))
        return;
    if (v.m_nProfileKind == 1) {
        CF4Profile& p = doc->m_profile;
        const int w = doc->m_nMedianWindow, rows = v.m_nSamples;
        TeamFor(
            rows,
            [&](int s) {
                p.HorizontalMedianFilter(w, s);
                StepFromThread0(&bar, s);
            },
            p.m_bInFile ? 1 : 0);
        p.UpdateRange();
    }
    v.MakeImage();
    v.update();
    bar.Step(range);
}

void CorrectInversion(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    WaitCursor wait;
    v.RefreshCounts();
    const int range = v.m_nTraces / omp_get_max_threads();
    ProgressScope bar(ProgressText(), 0, range);
    if (!doc->SaveUndo(51914))
        return;
    if (v.m_nProfileKind == 1) {
        CF4Profile& p = doc->m_profile;
        RunTraceLoop(v, [&](int t) { p.CorrectInversion(t); }, &bar);
        // The first arrival is recomputed after the whole loop, when the traces have their final
        // values, and the range and depth scale follow it.
        p.CalcFirstArrival();
        p.UpdateRange();
        p.CalcDepthScale();
    }
    v.MakeImage();
    v.update();
    bar.Step(range);
}

void CircularProfile(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    if (doc->m_nLiveProfile != 1)
        return;
    if (!doc->SaveUndo(52050))
        return;
    // Exclusive or toggles the mark, so running the command twice restores it. The view's flag is
    // read back from the header, which keeps the two in agreement.
    doc->m_profile.m_header.dwFlags ^= F4F_CIRCULAR;
    v.m_bCircular = (doc->m_profile.m_header.dwFlags & F4F_CIRCULAR) != 0;
    v.MakeImage();
    v.update();
}

} // namespace

// Hands each trace to the user's function as floats, then writes back what the function left in
// the buffer. It serves both the menu and a script run: while m_bReplaying is set it takes no
// snapshot and draws nothing, since RunScript does both once for the whole run. Every return after
// a successful load must free the library.
void RunUserApplet(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    void* lib = LoadProgramLibrary("Delvora32app.dll");
    auto fn = lib ? reinterpret_cast<UserAppletFn>(LibrarySymbol(lib, "UserApplet")) : nullptr;
    if (!fn) {
        ReportMissingApplet();
        if (lib)
            FreeProgramLibrary(lib);
        return;
    }
    // Reached only with the entry point in hand, so a missing library adds nothing to the script.
    v.RecordStep(269, {});
    std::unique_ptr<WaitCursor> wait;
    std::unique_ptr<ProgressScope> bar;
    v.RefreshCounts();
    if (!v.m_bReplaying) {
        wait = std::make_unique<WaitCursor>();
        bar = std::make_unique<ProgressScope>(ProgressText(), 0, v.m_nTraces / omp_get_max_threads());
        // A snapshot is taken only while m_bUndoPending is set, and the flag is cleared
        // afterwards. Further runs share that undo step until the flag is set again.
        if (v.m_bUndoPending && !doc->SaveUndo(51955)) {
            FreeProgramLibrary(lib);
            return;
        }
        v.m_bUndoPending = false;
    }
    int result = 0;
    // One buffer of the largest trace length serves the traces in turn. They are processed one
    // after another, so the user's function is not called from several threads.
    std::vector<float> buf(kMaxSamples + 1);
    if (v.m_nProfileKind == 1) {
        CF4Profile& p = doc->m_profile;
        const int n = p.m_header.nSamples;
        for (int t = 0; t < p.m_header.nTraces; ++t) {
            p.ReadTrace(buf.data(), t);
            const F4TraceHeader& h = p.m_pTraceHeaders[size_t(t)];
            result = fn(n, buf.data(), h.ftTime.dwLowDateTime, h.ftTime.dwHighDateTime, h.nChannel);
            p.WriteTrace(buf.data(), t);
            if (bar)
                StepFromThread0(bar.get(), t);
        }
    } else {
        CGPRProf& o = doc->m_oldProfile;
        const int n = o.GetSampleCount();
        // The older profile keeps no time or channel: those of the other profile's trace.
        const CF4Profile& other = doc->m_profile;
        const F4TraceHeader* first = other.m_pTraceHeaders.empty() ? nullptr : &other.m_pTraceHeaders[0];
        for (int t = 0; t < o.GetTraceCount(); ++t) {
            std::vector<short> tr(size_t(std::max(n, 1)) + 1);
            o.ReadTrace(tr.data(), t, n);
            for (int i = 0; i < n; ++i)
                buf[size_t(i)] = tr[size_t(i)];
            // The other profile may have fewer trace headers than this one has traces; channel 0
            // is used past its end. The time comes from its first header for all traces, or is 0
            // when it has none.
            const int channel = size_t(t) < other.m_pTraceHeaders.size() ? other.m_pTraceHeaders[size_t(t)].nChannel : 0;
            result = fn(n, buf.data(), first ? first->ftTime.dwLowDateTime : 0, first ? first->ftTime.dwHighDateTime : 0, channel);
            // The older profile stores 16-bit samples, so fractions are cut off toward zero: 3.9
            // becomes 3 and -3.9 becomes -3.
            for (int i = 0; i < n; ++i)
                tr[size_t(i)] = short(int(buf[size_t(i)]));
            o.WriteTrace(tr.data(), t, n);
        }
    }
    if (result < 0)
        ShowMessage(StrFormat(LoadString(51956).c_str(), result), {}, MsgIcon::Warning, MsgButtons::Ok);
    if (v.m_nProfileKind == 1)
        doc->m_profile.UpdateRange();
    if (!v.m_bReplaying) {
        v.MakeImage();
        v.update();
    }
    FreeProgramLibrary(lib);
}

namespace {

// Unlike RunUserApplet, this passes the whole sample block in a single call, together with the
// trace and sample under the sight.
void UserProcessing2(CDelvora32View& v) {
    CDelvora32Doc* doc = v.Doc();
    void* lib = LoadProgramLibrary("Delvora32app2.dll");
    auto fn = lib ? reinterpret_cast<UserApplet2Fn>(LibrarySymbol(lib, "UserApplet2")) : nullptr;
    if (!fn) {
        ReportMissingApplet();
        if (lib)
            FreeProgramLibrary(lib);
        return;
    }
    std::unique_ptr<WaitCursor> wait;
    if (!v.m_bReplaying) {
        wait = std::make_unique<WaitCursor>();
        if (v.m_bUndoPending) {
            doc->SaveUndo(51955);
            v.m_bUndoPending = false;
        }
    }
    if (doc->m_nLiveProfile == 1) {
        CF4Profile& p = doc->m_profile;
        // A profile kept in its temporary file has no sample block to hand over.
        if (float* block = p.SampleBlock()) {
            const int r = fn(block, p.m_header.nTraces, p.m_header.nSamples, v.m_nSightTrace, v.m_nSightSample);
            if (r < 0)
                ShowMessage(StrFormat(LoadString(51956).c_str(), r), {}, MsgIcon::Warning, MsgButtons::Ok);
            // The user's function may have changed samples behind the cached trace, so the cache
            // is marked empty and the next read fetches the trace anew.
            p.m_nCachedTrace = -1;
        }
        p.UpdateRange();
    }
    if (!v.m_bReplaying) {
        v.MakeImage();
        v.update();
    }
    FreeProgramLibrary(lib);
}


} // namespace

const CDelvora32View::Table& CDelvora32View::ProcessingCommands() {
    // Built once, on the first call. Steps whose command has an undo text are appended as one-id
    // ranges, all handled by RunStepCommand, which finds its step again by id. A new step of that
    // kind needs no row here.
    static const Table table = [] {
        std::vector<Table::Row> rows = {
            {32806, &SubtractMean, &AnyProfile},
            {32813, &ApertureSynthesis, &OtherCommand},
            {32871, &SpectrumField, &OtherCommand},
            {32880, &SubtractFile, &OtherCommand},
            {40048, &PickTopAndBottom, &TopAndBottomRule},
            {40053, &Lift, &NativeProfile},
            {40100, &Dewow, &NativeProfile},
            {40101, &MovingAverage, &NativeProfile},
            {33055, &UserProcessing2, &UserApplet2Rule},
            {270, &HorizontalMedian, &OtherCommand},
            {271, &CorrectInversion, &OtherCommand},
            {275, &CircularProfile, &CircularRule},
            {269, &RunUserApplet, &UserAppletRule},
        };
        for (const ScriptStep& step : ScriptSteps())
            if (step.command.undo != 0)
                rows.emplace_back(Table::Range{unsigned(step.id), unsigned(step.id)}, &RunStepCommand, &AnyProfile);
        return Table(std::move(rows));
    }();
    return table;
}

std::function<bool(CDelvora32View&, const QString& title, int* sample)> CDelvora32View::s_pickSightSample;
int CDelvora32View::s_nOpenSightPanels = 0;

// Adds a step to the application's script while this view records. False means that the view is
// not recording, there is no script or the script did not take the step; the commands above ignore
// the result.
bool CDelvora32View::RecordStep(int id, const std::vector<double>& params) {
    if (!m_bRecording)
        return false;
    CProcScript* s = ApplicationScript();
    return s && s->AddStep(id, int(params.size()), params.data());
}

// The same for callers that have a document but no view. It goes by the document's flag, which
// RecordScript sets together with the view's.
bool CDelvora32View::RecordDocStep(const CDelvora32Doc* doc, int id, const std::vector<double>& params) {
    if (!doc || !doc->m_bRecordScript)
        return false;
    CProcScript* s = ApplicationScript();
    return s && s->AddStep(id, int(params.size()), params.data());
}

bool CDelvora32View::SubtractIntervalMean(TS start, TS end, bool allSamples) {
    CDelvora32Doc* doc = Doc();
    CF4Profile& p = doc->m_profile;
    // The older profile has no interval background.
    if (doc->m_nLiveProfile != 1 || p.m_header.nTraces < 1 || !doc->SaveUndo(0))
        return false;
    const int traces = p.m_header.nTraces, samples = p.m_header.nSamples;
    // The interval may be given in either direction and may reach past the data. Traces 30 to 10
    // become 10 to 30, 21 traces with both ends included.
    const int t0 = std::clamp(std::min(start.trace, end.trace), 0, traces - 1);
    const int t1 = std::clamp(std::max(start.trace, end.trace), 0, traces - 1);
    int s0 = 0, s1 = samples - 1;
    if (!allSamples) {
        s0 = std::clamp(std::min(start.sample, end.sample), 0, samples - 1);
        s1 = std::clamp(std::max(start.sample, end.sample), 0, samples - 1);
    }
    // The mean is complete before the loop below changes a trace, as the interval's own traces are
    // changed too. It is averaged over t0 to t1 but subtracted from every trace, within samples s0
    // to s1.
    std::vector<float> mean(size_t(p.m_nStride), 0.0f), buf(size_t(p.m_nStride));
    for (int t = t0; t <= t1; ++t) {
        p.ReadTrace(buf.data(), t);
        for (int s = 0; s < samples; ++s)
            mean[size_t(s)] += buf[size_t(s)];
    }
    const float n = float(t1 - t0 + 1);
    for (float& m : mean)
        m /= n;
    // In memory each trace is changed where it lies, on the team.
    TeamFor(
        traces,
        [&](int t) {
            // Each thread reuses its own buffer between traces. It outlives this call, so it is
            // resized each time in case the stride has changed since.
            thread_local std::vector<float> row;
            row.resize(size_t(p.m_nStride));
            p.ReadTrace(row.data(), t);
            for (int s = s0; s <= s1; ++s)
                row[size_t(s)] -= mean[size_t(s)];
            p.WriteTrace(row.data(), t);
        },
        p.m_bInFile ? 1 : 0);
    p.UpdateRange();
    doc->UpdateAllViews(); // this view among them: one image, one repaint
    return true;
}

bool CDelvora32View::AppendIntervalMean() {
    CDelvora32Doc* doc = Doc();
    if (doc->m_nLiveProfile != 1)
        return false;
    CF4Profile& p = doc->m_profile;
    const int traces = p.m_header.nTraces;
    const int t0 = std::clamp(std::min(m_ptSelStart.trace, m_ptSelEnd.trace), 0, traces - 1);
    const int t1 = std::clamp(std::max(m_ptSelStart.trace, m_ptSelEnd.trace), 0, traces - 1);
    // The selection must cover at least two traces and its ends must lie more than 4 samples
    // apart: samples 100 and 104 are rejected, 100 and 105 accepted.
    if (t0 == t1 || std::abs(m_ptSelStart.sample - m_ptSelEnd.sample) <= 4)
        return false;
    if (!doc->SaveUndo(52055))
        return false;
    // The old count is kept so that the visible and last trace move by what was really added. A
    // count going from 200 to 201 moves both by 1; an unchanged count moves neither.
    const int before = m_nTraces;
    const bool ok = p.AppendMeanTrace(t0, t1);
    RefreshCounts();
    m_nVisibleTraces += m_nTraces - before;
    m_nLastTrace += m_nTraces - before;
    MakeImage();
    update();
    return ok;
}

} // namespace dlv
