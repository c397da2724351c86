/*
 * Takes a block from source files to a saved volume. LoadProfiles fills m_sources and
 * m_sourceNames in step and works out the range of positions and samples to cut from the sources.
 * Either assembly resamples them into m_volume slice by slice, then Finish builds the label
 * groups, drops the sources and ends collecting, which disables the commands for adding and
 * assembling. From then on a change has to call SaveUndo first, because undo and redo exchange
 * m_volume with the copies in m_pUndo. Opening and saving move the same m_volume from and to disk.
 */
#include "Delvora32Doc3d.h"

#include "Codepage.h"
#include "File.h"
#include "FileTime.h"
#include "ProgressSink.h"
#include "SeException.h"
#include "Settings.h"
#include "StringTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace dlv {
namespace {

constexpr unsigned IDS_3D_TITLE = 33096;
constexpr unsigned IDS_ASSEMBLING = 52964;
constexpr unsigned IDS_SAVE_AS = 61441;
constexpr unsigned IDS_SAVE_COPY_AS = 61444;
constexpr const char* kFolderSection = "Doc3dRadarSection";
constexpr const char* kFolderKey = "CurStorFolder";

// Keeps the trailing slash, so FolderOf(p) + NameOf(p) gives p again: "/a/b.prd" splits into "/a/"
// and "b.prd". A path without a slash has an empty folder and is all name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Fills row[0..n-1] with source x's display values at position pos (mm along
// its line) from sample first on. last is where the search for the bracketing
// trace starts and receives the trace found; -1 when pos is outside the line.
int SampleAtPosition(CF4Profile& x, int64_t pos, int first, int n, int& last, float* row) {
    // hint[1] hands the search its starting trace and hint[0] brings back the trace found. The
    // first sample alone decides whether pos is on the line; if not, the row becomes zeros and
    // last keeps its old value for the next search.
    int hint[2] = {-1, last};
    row[0] = x.GetDisplayValueAtPosition(int(pos), first, hint, 0.0, nullptr);
    if (hint[0] < 0) {
        std::fill(row, row + n, 0.0f);
        return -1;
    }
    last = hint[0];
    for (int k = 1; k < n; ++k)
        row[k] = x.GetDisplayValueAtPosition(int(pos), first + k, hint, 0.0, nullptr);
    return hint[0];
}

} // namespace

CDelvora32Doc3d::ProfilesAsker CDelvora32Doc3d::s_askProfiles;
CDelvora32Doc3d::PathAsker CDelvora32Doc3d::s_askSavePath;

const CommandTable<CDelvora32Doc3d>& CDelvora32Doc3d::Commands() {
    using D = CDelvora32Doc3d;
    // Built on the first call and shared by all documents. Save and Save As use one updater, so
    // they are enabled together.
    static const CommandTable<D> table = {
        {206, &D::OnAddProfiles, &D::UpdateAddProfiles},
        {207, &D::OnAssemble, &D::UpdateAssemble},
        {57643, &D::OnEditUndo, &D::UpdateUndo},
        {57644, &D::OnEditRedo, &D::UpdateRedo},
        {32945, &D::OnEventLog, &D::UpdateEventLog},
        {57603, &D::OnFileSave, &D::UpdateSave},
        {57604, &D::OnFileSaveAs, &D::UpdateSave},
    };
    return table;
}

CDelvora32Doc3d::CDelvora32Doc3d() { CreateEventLog(); }

CDelvora32Doc3d::~CDelvora32Doc3d() { ClearSources(); }

// The callbacks hold this, which works because the document owns the log. The result tells whether
// the log's window is shown, not whether the log was created.
bool CDelvora32Doc3d::CreateEventLog() {
    CEventLog::Owner owner;
    owner.kind = 3;
    owner.undo = [this] { OnEditUndo(); };
    owner.redo = [this] { OnEditRedo(); };
    m_pEventLog = std::make_unique<CEventLog>(std::move(owner));
    return m_bEventLogShown;
}

void CDelvora32Doc3d::OnEventLog() {
    GuardCommand([&] {
        if (!m_pEventLog)
            CreateEventLog();
        m_bEventLogShown = !m_bEventLogShown;
        if (onEventLogToggled)
            onEventLogToggled(m_bEventLogShown);
    });
}

void CDelvora32Doc3d::OnFileSave() { DoFileSave(); }

// The empty path makes DoSave ask even when the document already has one.
void CDelvora32Doc3d::OnFileSaveAs() {
    if (DoSave("", true, s_askSavePath) && onSaved)
        onSaved();
}

bool CDelvora32Doc3d::DoFileSave() {
    const bool ok = DoSave(GetPathName(), true, s_askSavePath);
    if (ok && onSaved)
        onSaved();
    return ok;
}

void CDelvora32Doc3d::ClearSources() {
    m_sources.clear();
    m_sourceNames.clear();
}

// ---------------------------------------------------------------- sources

bool CDelvora32Doc3d::OnNewDocument() {
    AddProfiles();
    SetTitle(LoadString(IDS_3D_TITLE));
    if (m_sources.empty()) {
        m_bCollecting = false;
        return false;
    }
    // The block starts as the first source's header, palette, depth and gain.
    const CF4Profile& first = *m_sources.front();
    // The source's header is copied whole, so the fields that describe the block itself (identity,
    // trace, sample and mark counts, slice step and slices) are kept in own and put back
    // afterwards. A field missing from that list takes the source's value.
    F4ProfileHeader& h = m_volume.m_header;
    const F4ProfileHeader own = h;
    h = first.m_header;
    h.dwMagic = own.dwMagic;
    h.nProfileNumber = own.nProfileNumber;
    h.nSeriesIndex = own.nSeriesIndex;
    h.nTraces = own.nTraces;
    h.nSamples = own.nSamples;
    h.nMarks = own.nMarks;
    SetHeaderSliceStep(h, HeaderSliceStep(own));
    SetHeaderSlices(h, HeaderSlices(own));
    std::memcpy(m_volume.m_palette16, first.m_palette16, sizeof first.m_palette16);
    std::memcpy(m_volume.m_palette, first.m_palette, sizeof first.m_palette);
    std::memcpy(m_volume.m_depth, first.m_depth, sizeof first.m_depth);
    std::memcpy(m_volume.m_gain, first.m_gain, sizeof first.m_gain);
    h.fGain = 1.0f;
    m_volume.SetGain(1.0f, 0);
    return true;
}

// Returns 0 both on cancel and when no asker is installed. The folder of the first chosen path is
// remembered even if none of the files could be loaded.
int CDelvora32Doc3d::AddProfiles() {
    if (!s_askProfiles)
        return 0;
    const std::vector<std::string> paths = s_askProfiles(GetProfileString(kFolderSection, kFolderKey, ""));
    if (paths.empty())
        return 0;
    const int n = LoadProfiles(paths);
    WriteProfileString(kFolderSection, kFolderKey, FolderOf(paths.front()));
    return n;
}

int CDelvora32Doc3d::LoadProfiles(std::vector<std::string> paths) {
    // This order becomes the slice order in equal spacing. It compares characters, not numbers, so
    // "line10" comes before "line2". Only the new paths are sorted; they follow the sources
    // already present.
    std::sort(paths.begin(), paths.end());
    const size_t firstNew = m_sources.size();
    int loaded = 0;
    {
        ProgressScope progress(LoadString(IDS_ASSEMBLING), 0, int(paths.size()));
        for (size_t i = 0; i < paths.size(); ++i) {
            CFile file;
            int err = 0;
            if (!file.Open(paths[i], CFile::modeRead, &err)) {
                ReportFileError(paths[i], err);
                return loaded;
            }
            auto p = std::make_unique<CF4Profile>();
            try {
                // A file that Load refuses is skipped and the rest still load, whereas a failed
                // open or a file exception ends the loop.
                if (!p->Load(&file))
                    continue;
            } catch (const CFileException& e) {
                e.ReportError();
                return loaded;
            }
            p->SetGain(0, 1.0f);
            p->UpdateRange();
            // The sample range is [m_nFirstSample, m_nLastSample), and its end shrinks to the
            // shortest source, so no source is read past its last sample: sources of 512 and 400
            // samples give 400. The first sample is then pulled back if needed to leave at least
            // one sample.
            if (m_nLastSample == 0 || m_nLastSample > p->m_header.nSamples)
                m_nLastSample = p->m_header.nSamples;
            if (m_nFirstSample >= m_nLastSample)
                m_nFirstSample = std::max(m_nLastSample - 1, 0);
            m_sources.push_back(std::move(p));
            m_sourceNames.push_back(paths[i]);
            m_bCollecting = true;
            ++loaded;
            progress.Step(int(i + 1));
        }
    }
    // Positions of the new sources start at 0 along their lines.
    std::vector<int64_t> spans(m_sources.size());
    for (size_t i = 0; i < m_sources.size(); ++i) {
        CF4Profile& x = *m_sources[i];
        int span = x.NormalizePositions(i >= firstNew);
        // A new source whose traces all share one position has no usable positions. They are
        // rebuilt from the trace number and the header's step, so with a step of 50 trace 3 lies
        // at 150, and the span is taken again.
        if (i >= firstNew && span == 0) {
            for (int t = 0; t < x.m_header.nTraces; ++t)
                x.m_pTraceHeaders[size_t(t)].nPosition = t * x.m_header.nStepX;
            span = x.NormalizePositions(false);
        }
        spans[i] = span;
    }
    // The part along the lines that every source covers.
    if (!m_sources.empty()) {
        int64_t start = 0, end = 0;
        // The first source decides for all. Georeferenced sources are treated as starting together
        // at 0, so the common part ends with the shortest span.
        if (m_sources.front()->m_header.dwFlags & F4F_GEOREF) {
            for (auto& x : m_sources) {
                SetHeaderStartLinear(x->m_header, 0);
                SetHeaderStartX(x->m_header, 0);
            }
            end = *std::min_element(spans.begin(), spans.end());
        } else {
            // Otherwise the common part is the intersection of the lines: one from 0 with span
            // 1000 and one from 200 with span 900 give start 200 and end 1000.
            start = INT64_MIN;
            end = INT64_MAX;
            for (size_t i = 0; i < m_sources.size(); ++i) {
                const int64_t s = HeaderStartLinear(m_sources[i]->m_header);
                start = std::max(start, s);
                end = std::min(end, s + spans[i]);
            }
        }
        if (start >= end)
            start = std::max<int64_t>(end - 2, 0);
        m_nStartPos = start;
        m_nEndPos = end;
    }
    if (m_nAssembleMode == 1)
        SortSourcesByPosition();
    return loaded;
}

void CDelvora32Doc3d::SortSourcesByPosition() {
    if ((m_volume.m_header.dwFlags & F4F_GEOREF) || m_sources.size() < 2)
        return;
    // A selection sort by hand, because each swap has to move the source and its name together;
    // m_sourceNames[i] must go on naming m_sources[i].
    for (size_t i = 0; i + 1 < m_sources.size(); ++i) {
        size_t best = i;
        for (size_t j = i + 1; j < m_sources.size(); ++j)
            if (HeaderStartX(m_sources[j]->m_header) < HeaderStartX(m_sources[best]->m_header))
                best = j;
        std::swap(m_sources[i], m_sources[best]);
        std::swap(m_sourceNames[i], m_sourceNames[best]);
    }
}

void CDelvora32Doc3d::OnAddProfiles() {
    GuardCommand([&] {
        AddProfiles();
        UpdateAllViews();
    });
}

// ---------------------------------------------------------------- assembly

void CDelvora32Doc3d::OnAssemble() {
    GuardCommand([&] {
        if (m_nAssembleMode != 0 && m_nAssembleMode != 1)
            return;
        if (Assemble(m_nAssembleMode)) {
            m_volume.TouchModified();
            SetModifiedFlag(true);
        }
        UpdateAllViews();
    });
}

bool CDelvora32Doc3d::Assemble(int mode) { return mode == 0 ? AssembleEqualSpacing() : AssembleByPosition(); }

// What to add to a position in the block to get the position along source x. With m_nStartPos 200,
// a line starting at 0 has offset 200 and one starting at 200 has offset 0. Georeferenced lines
// had their starts set to 0, so m_nStartPos alone serves.
int64_t CDelvora32Doc3d::Offset(const CF4Profile& x) const {
    return (m_volume.m_header.dwFlags & F4F_GEOREF) ? m_nStartPos : m_nStartPos - HeaderStartLinear(x.m_header);
}

// Keeps the first arrival in place when the top f samples are cut off. With f = 30, an arrival at
// 100 moves to 70. An arrival at 20 lies in the removed part: it becomes 0, the remaining 10 go to
// nCutSamples and the flag is set. When the flag is already set, the cut simply grows by f.
void CDelvora32Doc3d::AdjustFirstArrival() {
    F4ProfileHeader& h = m_volume.m_header;
    const int f = m_nFirstSample;
    if (f <= 0)
        return;
    if (h.dwFlags & F4F_IGNORE_FIRST_ARRIVAL) {
        h.nCutSamples += f;
    } else if (f < h.nFirstArrival) {
        h.nFirstArrival -= f;
    } else {
        h.nCutSamples = f - h.nFirstArrival;
        h.nFirstArrival = 0;
        h.dwFlags |= F4F_IGNORE_FIRST_ARRIVAL;
    }
}

void CDelvora32Doc3d::CopyMarks(int xi, int slice, int traces) {
    CF4Profile& x = *m_sources[size_t(xi)];
    CF4Volume& v = m_volume;
    const int step = v.TraceStep();
    const int64_t off = Offset(x);
    const int xstep = x.m_header.nStepX;
    // Starts at the source trace where the block begins: offset 200 with a step of 50 gives trace
    // 4. A negative offset starts at trace 0, and a step of 0 must not reach the division.
    const int64_t j0 = xstep > 0 ? std::max<int64_t>(0, off / xstep) : 0;
    const int64_t jEnd = std::min<int64_t>(x.m_header.nTraces, j0 + traces);
    for (int64_t j = j0; j < jEnd; ++j) {
        const F4TraceHeader& th = x.m_pTraceHeaders[size_t(j)];
        const uint32_t m = th.nMarkId;
        if (m == 0)
            continue;
        // Mark id 0 means no mark, 1 a mark without a record, and m from 2 up refers to m_pMarks[m
        // - 2]. With three records the ids 2 to 4 are valid; a higher one falls back to 1.
        uint32_t g = 1;
        if (m > 1 && int64_t(m) < int64_t(x.m_pMarks.size()) + 2) {
            const F4MarkRecord& rec = x.m_pMarks[m - 2];
            // Ids differ between source and block, so marks are matched by text. A text the block
            // already has reuses that mark's id; a new one gets the next free id, 5 when the block
            // has three marks.
            g = uint32_t(v.m_header.nMarks + 2);
            for (const F4MarkRecord& own : v.m_pMarks)
                if (std::strncmp(own.szText, rec.szText, sizeof rec.szText) == 0) {
                    g = own.nId;
                    break;
                }
            v.SetMark(g, FromAnsiField(rec.szText, sizeof rec.szText), rec.dwValue);
        }
        // Converts the source position to a block trace and clamps it, so a mark just outside the
        // block lands on its edge trace. If two marks fall on the same trace, the later one stays.
        const int64_t u = std::clamp<int64_t>((th.nPosition - off) / std::max(step, 1), 0, traces - 1);
        F4TraceHeader& out = v.m_pTraceHeaders[size_t(slice) * size_t(traces) + size_t(u)];
        out.nMarkId = g;
        // Mark values count from the source's first sample, so they shift up with the cut; those
        // above it stop at 0.
        out.nMarkValue = std::max(0, th.nMarkValue - m_nFirstSample);
    }
}

// Common end of both assemblies. It must run after all slices are written, since the label groups
// are gathered from the marks in the trace headers and the sources are freed here.
void CDelvora32Doc3d::Finish() {
    CF4Volume& v = m_volume;
    const int t = v.T();
    for (size_t g = 0; g < v.m_pTraceHeaders.size(); ++g)
        if (const uint32_t id = v.m_pTraceHeaders[g].nMarkId; id != 0 && t > 0)
            v.AddToLabelGroup(uint32_t(g), int(id));
    v.LinkLabelGroupsToMarks();
    v.m_header.ftCreated = Split(FileTimeNow());
    // The undo copies date from before the assembly, so undo and redo start empty. The copy
    // objects stay in m_pUndo for SaveUndo to reuse.
    m_bCanUndo = false;
    m_nUndoPos = 0;
    m_nUndoCount = 0;
    m_bCollecting = false;
    ClearSources();
    v.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
    v.SetGain(1.0f, 0);
    v.UpdateRange();
}

// The common sizes of an assembly; false when nothing can be assembled.
struct AssemblySizes {
    int step = 0, traces = 0, first = 0, samples = 0;
};

static bool Sizes(const CDelvora32Doc3d& d, AssemblySizes& z) {
    z.step = d.m_volume.TraceStep();
    if (z.step <= 0 || d.m_sources.empty())
        return false;
    const int64_t t = (d.m_nEndPos - d.m_nStartPos) / z.step;
    // Both ends count as traces: 200 to 1000 with step 10 gives 80 + 1 = 81. The quotient is
    // capped at INT32_MAX - 1 so that adding 1 cannot overflow.
    z.traces = int(std::min<int64_t>(t < 0 ? -t : t, INT32_MAX - 1)) + 1;
    z.first = d.m_nFirstSample;
    z.samples = d.m_nLastSample - d.m_nFirstSample;
    return z.samples >= 1 && z.samples <= kMaxTraceSamples && z.first >= 0;
}

// Makes one slice per source in list order, whatever the distances between the lines; each slice
// is resampled to the block's trace step.
bool CDelvora32Doc3d::AssembleEqualSpacing() {
    AssemblySizes z;
    if (m_sources.size() < 2 || !Sizes(*this, z))
        return false;
    CF4Volume& v = m_volume;
    const int slices = int(m_sources.size());
    if (!v.Allocate(slices, z.traces, z.samples))
        return false;
    v.ClearData();
    AdjustFirstArrival();
    v.m_header.nVersion = 2;
    // The time range shrinks with the stored trace length, both taken as strides: half the stride
    // gives half the range. CalcDepthScale follows because the header has to hold the new range by
    // then.
    v.m_header.nTimeRange = int32_t(int64_t(CF4Profile::CalcStride(z.samples)) * v.m_header.nTimeRange /
                                    CF4Profile::CalcStride(m_sources.front()->m_header.nSamples));
    v.CalcDepthScale();
    v.ClearLabelGroups();
    // The buffer is a whole stride long, and SampleAtPosition fills only the first z.samples
    // values, so anything beyond them stays 0.
    std::vector<float> row(static_cast<size_t>(v.m_nStride), 0.0f);
    ProgressScope progress(LoadString(IDS_ASSEMBLING), 0, slices);
    for (int i = 0; i < slices; ++i) {
        CF4Profile& x = *m_sources[size_t(i)];
        x.m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
        x.SetGain(0, 1.0f);
        const int64_t off = Offset(x);
        // Carried from trace to trace: positions rise with t, so each search can begin at the
        // trace found before.
        int last = 0;
        for (int t = 0; t < z.traces; ++t) {
            const int found = SampleAtPosition(x, int64_t(t) * z.step + off, z.first, z.samples, last, row.data());
            v.WriteSliceTrace(i, row.data(), t);
            F4TraceHeader& th = v.m_pTraceHeaders[size_t(i) * size_t(z.traces) + size_t(t)];
            th.nPosition = th.nX = t * z.step;
            if (found >= 0)
                th.ftTime = x.m_pTraceHeaders[size_t(found)].ftTime;
        }
        CopyMarks(i, i, z.traces);
        v.AppendSourceName(m_sourceNames[size_t(i)]);
        progress.Step(i + 1);
    }
    Finish();
    return true;
}

// Places slices at a fixed step across the lines and blends the two sources around each one. The
// walk only moves forward, so the sources must be in ascending order of HeaderStartX, as
// SortSourcesByPosition leaves them.
bool CDelvora32Doc3d::AssembleByPosition() {
    AssemblySizes z;
    if (!Sizes(*this, z))
        return false;
    CF4Volume& v = m_volume;
    const int64_t delta = v.SliceStep();
    if (delta <= 0)
        return false;
    const size_t count = m_sources.size();
    std::vector<int64_t> y(count);
    for (size_t i = 0; i < count; ++i)
        y[i] = HeaderStartX(m_sources[i]->m_header);
    // Sources at 0, 500 and 1000 with a slice step of 100 give 1000 / 100 + 1 = 11 slices. If the
    // first and last are less than one step apart, only one slice would result and the assembly is
    // refused.
    const int64_t c64 = (y.back() - y.front()) / delta;
    const int64_t slices64 = (c64 < 0 ? -c64 : c64) + 1;
    if (slices64 <= 1 || slices64 > INT32_MAX)
        return false;
    const int slices = int(slices64);
    if (!v.Allocate(slices, z.traces, z.samples))
        return false;
    v.ClearData();
    AdjustFirstArrival();
    v.m_header.nVersion = 2;
    v.ClearLabelGroups();
    for (auto& x : m_sources) {
        x->m_header.dwFlags &= ~uint32_t(F4F_AUTOGAIN);
        x->SetGain(0, 1.0f);
    }
    std::vector<float> upper(static_cast<size_t>(v.m_nStride), 0.0f), lower(upper.size(), 0.0f);
    // One search start per source, because each slice may read two sources in turn and their trace
    // numbers are unrelated.
    std::vector<int> last(count, 0);
    const size_t lastSource = count - 1;
    size_t h = 0;
    long lowerIdx = -1;
    bool upperPending = true, lowerPending = false;
    ProgressScope progress(LoadString(IDS_ASSEMBLING), 0, slices);
    for (int j = 0; j < slices; ++j) {
        const int64_t at = int64_t(j) * delta;
        // h is the source at or above the slice, kept between slices. The search resumes there and
        // stops at the first source not below at, or at the last one.
        size_t i = h;
        while (y[i] < at && i != lastSource)
            ++i;
        // Beyond the last source its position is moved to the slice, so the slice takes that
        // source alone and nothing is extrapolated.
        if (i == lastSource && y[i] < at)
            y[i] = at;
        if (y[i] == at) {
            lowerIdx = -1;
            lowerPending = false;
        } else {
            // If the walk advanced by one, the lower source is the previous upper one, so it still
            // owes its marks only if they were not taken then. If it jumped further, the source
            // just below was never an upper one and its marks are due now.
            if (i == h + 1)
                lowerPending = upperPending;
            else if (i > h + 1)
                lowerPending = true;
            lowerIdx = long(i) - 1;
        }
        if (i != h) {
            h = i;
            upperPending = true;
        }
        CF4Profile& k = *m_sources[h];
        const int64_t offK = Offset(k);
        double wK = 1.0, wG = 0.0;
        if (lowerIdx >= 0) {
            const int64_t yg = y[size_t(lowerIdx)], yk = y[h];
            // Linear weights, the nearer source counting more: a slice at 100 between lines at 0
            // and 500 takes 0.2 of the upper and 0.8 of the lower. The lower line is strictly
            // below the slice and the upper strictly above, so the divisor is positive.
            wK = double(at - yg) / double(yk - yg);
            wG = double(yk - at) / double(yk - yg);
        }
        for (int t = 0; t < z.traces; ++t) {
            const int found =
                SampleAtPosition(k, int64_t(t) * z.step + offK, z.first, z.samples, last[h], upper.data());
            if (lowerIdx >= 0) {
                CF4Profile& g = *m_sources[size_t(lowerIdx)];
                SampleAtPosition(g, int64_t(t) * z.step + Offset(g), z.first, z.samples, last[size_t(lowerIdx)],
                                 lower.data());
                for (int s = 0; s < z.samples; ++s)
                    upper[size_t(s)] = float(wK * upper[size_t(s)] + wG * lower[size_t(s)]);
            }
            v.WriteSliceTrace(j, upper.data(), t);
            F4TraceHeader& th = v.m_pTraceHeaders[size_t(j) * size_t(z.traces) + size_t(t)];
            th.nPosition = th.nX = t * z.step;
            if (found >= 0)
                th.ftTime = k.m_pTraceHeaders[size_t(found)].ftTime;
        }
        // The flags let a source give its marks and name to the block once, at the first slice
        // that uses it, though it may contribute to many. The lower source goes first, so on a
        // shared trace the upper one's mark stays.
        if (lowerPending && lowerIdx >= 0) {
            CopyMarks(int(lowerIdx), j, z.traces);
            v.AppendSourceName(m_sourceNames[size_t(lowerIdx)]);
            lowerPending = false;
        }
        if (upperPending) {
            CopyMarks(int(h), j, z.traces);
            v.AppendSourceName(m_sourceNames[h]);
            upperPending = false;
        }
        progress.Step(j + 1);
    }
    Finish();
    return true;
}

// ---------------------------------------------------------------- undo

bool CDelvora32Doc3d::SaveUndo(unsigned nameId) {
    return GuardCommand([&] {
        SetModifiedFlag(true);
        if (m_pEventLog)
            m_pEventLog->AddEvent(nameId);
        const bool full = m_nUndoPos == kBlockUndoPlaces;
        if (full) {
            // The oldest copy goes; its object is reused for the newest.
            std::rotate(m_pUndo.begin() + 1, m_pUndo.begin() + 2, m_pUndo.end());
        } else {
            ++m_nUndoPos;
        }
        auto& slot = m_pUndo[size_t(m_nUndoPos)];
        if (!slot)
            slot = std::make_unique<CF4Volume>(true);
        slot->CopyFrom(m_volume);
        m_nPendingNameId = nameId;
        if (nameId != 0) {
            if (full) {
                std::copy(m_undoNameId.begin() + 2, m_undoNameId.end(), m_undoNameId.begin() + 1);
                m_undoNameId[kBlockUndoPlaces] = 0;
            }
            m_undoNameId[size_t(m_nUndoPos)] = nameId;
        }
        m_bCanUndo = true;
        // A new change ends the redo chain: copies above the current position no longer count.
        m_nUndoCount = m_nUndoPos;
    });
}

void CDelvora32Doc3d::OnEditUndo() {
    if (m_nUndoPos <= 0)
        return;
    GuardCommand([&] {
        // The present block is copied before it is overwritten and then takes the place of the
        // copy just restored, so the same place serves redo. With states S0, S1, S2, place 2 holds
        // S1; after one undo the block is S1 and place 2 holds S2.
        auto fresh = std::make_unique<CF4Volume>(true);
        fresh->CopyFrom(m_volume);
        auto& slot = m_pUndo[size_t(m_nUndoPos)];
        if (slot)
            m_volume.CopyFrom(*slot);
        slot = std::move(fresh);
        // The names move along with the copies, the one in hand waiting in m_nPendingNameId;
        // GetRedoNameId relies on this exchange.
        std::swap(m_nPendingNameId, m_undoNameId[size_t(m_nUndoPos)]);
        m_bCanUndo = m_nUndoPos > 1;
        --m_nUndoPos;
        SetModifiedFlag(true);
        UpdateAllViews();
        if (m_pEventLog)
            m_pEventLog->MarkUndone();
    });
}

void CDelvora32Doc3d::OnEditRedo() {
    if (m_nUndoPos >= m_nUndoCount)
        return;
    GuardCommand([&] {
        auto fresh = std::make_unique<CF4Volume>(true);
        fresh->CopyFrom(m_volume);
        // Mirror of undo, one place higher: the copy above the current position was left there by
        // OnEditUndo, and the present block replaces it for the next undo.
        auto& slot = m_pUndo[size_t(m_nUndoPos + 1)];
        if (slot)
            m_volume.CopyFrom(*slot);
        slot = std::move(fresh);
        std::swap(m_nPendingNameId, m_undoNameId[size_t(m_nUndoPos + 1)]);
        ++m_nUndoPos;
        m_bCanUndo = true;
        SetModifiedFlag(true);
        UpdateAllViews();
        if (m_pEventLog)
            m_pEventLog->MarkRedone();
    });
}

unsigned CDelvora32Doc3d::GetUndoNameId() const {
    return m_nUndoPos >= 1 && m_nUndoPos <= kBlockUndoPlaces ? m_undoNameId[size_t(m_nUndoPos)] : 0;
}

unsigned CDelvora32Doc3d::GetRedoNameId() const {
    // After changes A, B, C one undo leaves C in place 3, where the second test finds it. A second
    // undo swaps B into m_nPendingNameId, so with two or more steps undone the next name to redo
    // is the pending one.
    if (m_nUndoPos < m_nUndoCount - 1)
        return m_nPendingNameId;
    if (m_nUndoPos >= 0 && m_nUndoPos < m_nUndoCount)
        return m_undoNameId[size_t(m_nUndoPos + 1)];
    return 0;
}

// ---------------------------------------------------------------- files

bool CDelvora32Doc3d::OnOpenDocument(const std::string& path) {
    const auto t0 = std::chrono::steady_clock::now();
    bool ok = false;
    GuardCommand([&] { ok = m_volume.LoadFile(path); });
    // Whole seconds, rounded down, so a read of 0.9 s counts as 0. It is set even when the read
    // fails.
    m_nLastSerializeSeconds =
        int(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count());
    m_bCanUndo = false;
    m_nUndoCount = 0;
    m_nUndoPos = 0;
    if (!ok)
        return false;
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

bool CDelvora32Doc3d::OnSaveDocument(const std::string& path) {
    bool ok = false;
    GuardCommand([&] { ok = m_volume.SaveFile(path); });
    if (ok)
        SetModifiedFlag(false);
    return ok;
}

bool CDelvora32Doc3d::DoSave(const std::string& pathIn, bool replace, const PathAsker& ask) {
    std::string path = pathIn;
    if (path.empty()) {
        std::string proposal = GetPathName();
        if (!replace && !proposal.empty()) {
            // Saving a copy proposes "Copy" before the name in the same folder: "/a/b.prd" becomes
            // "/a/Copyb.prd". A document without a path proposes its title up to the first colon
            // or slash, so "Block:1" gives "Block.prd".
            proposal = FolderOf(proposal) + "Copy" + NameOf(proposal);
        } else if (proposal.empty()) {
            std::string t = GetTitle();
            proposal = t.substr(0, t.find_first_of(":/\\")) + ".prd";
        }
        if (!ask)
            return false;
        path = ask(replace ? IDS_SAVE_AS : IDS_SAVE_COPY_AS, proposal);
        if (path.empty())
            return false;
    }
    // The block file replaces the target only when it is whole.
    if (!OnSaveDocument(path))
        return false;
    // The document takes the new path only after a successful write; a saved copy leaves its path
    // as it was.
    if (replace)
        SetPathName(path);
    return true;
}

} // namespace dlv
