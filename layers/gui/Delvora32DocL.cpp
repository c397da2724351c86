/*
 * Holds one layer set as a document: it loads and saves it, edits it by boundary and layer id, and
 * steps between numbered files on disk. Editing commands call SaveUndo before they touch m_layers,
 * then refresh the depth range and end in Changed, which sets the modified flag and redraws the
 * views. Undo and redo swap the live layer set with a snapshot slot, so m_undoSlots, m_undoNames
 * and the two tops must move together. Opening a profile goes through OnNewDocument, which makes a
 * layer file beside it, while a layer file goes through Serialize, which resets the undo history.
 * Display settings are read in the constructor and written back in the destructor.
 */
#include "Delvora32DocL.h"

#include "LayersStringIds.h"
#include "MessageSink.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dlv {

std::function<bool(LayerProps&)> CDelvora32DocL::s_editProps;
std::function<std::string(const std::string&)> CDelvora32DocL::s_askSavePath;

namespace {

const char* const kProcSection = "VedIzevo Init";
const char* const kHeaderSection = "Header Init";

std::string Lower(std::string s) {
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// Only s is lowered, so tail must be given in lower case: ".LDT" as tail would match nothing.
bool EndsWithNoCase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && Lower(s.substr(s.size() - n)) == tail;
}
// The result keeps its dot. A dot in a directory name does not count: "/a.b/line" gives an empty
// extension and "/a.b/line.gpr" gives ".gpr".
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return path.substr(dot);
}
bool FileExists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}
// A series member counts when it opens and holds more than a header.
bool SeriesFileUsable(const std::string& path) {
    struct stat st{};
    // A file of 512 bytes or less is passed over as if it were not there, and so is a directory
    // with a fitting name.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 512)
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

const CommandTable<CDelvora32DocL>& CDelvora32DocL::Commands() {
    using D = CDelvora32DocL;
    static const CommandTable<D> table = {
        {lcmd::kUndo, &D::OnUndo, &D::OnUpdateUndo},
        {lcmd::kRedo, &D::OnRedo, &D::OnUpdateRedo},
        {lcmd::kFileSave, &D::OnSave},
        {lcmd::kFileSaveAs, &D::OnSaveAs},
        {lcmd::kRemoveSelected, &D::OnRemoveSelected},
        {lcmd::kClearMarkers, &D::OnClearMarkers, &D::OnUpdateClearMarkers},
        {lcmd::kSelectAll, &D::OnSelectAll},
        {lcmd::kDeselectAll, &D::OnDeselectAll},
        {lcmd::kRemoveAll, &D::OnRemoveAll},
        {lcmd::k555, &D::On555, &D::OnUpdate555},
        {lcmd::kEventLog, &D::OnEventLog, &D::OnUpdateEventLog},
        {lcmd::kNextFile, &D::OnNext, &D::OnUpdateNext},
        {lcmd::kPrevFile, &D::OnPrevious, &D::OnUpdatePrevious},
        {lcmd::kExportGpx, &D::OnExportGpx, &D::OnUpdateExportGpx},
    };
    return table;
}

CDelvora32DocL::CDelvora32DocL() {
    m_nKind = m_layers.m_nKind;
    m_nSubWin = GetProfileInt(kProcSection, "SubWin", 0);
    m_nWinMed = GetProfileInt(kProcSection, "WinMed", 3);
    m_nTrend = GetProfileInt(kProcSection, "NTrend", 1);
    F4ProfileHeader& h = m_layers.m_profile.m_header;
    h.nWhitePercent = GetProfileInt(kHeaderSection, "WhiteProcent", 30);
    h.nBlackPercent = GetProfileInt(kHeaderSection, "BlackProcent", 80);
    h.nAmpWinSize = GetProfileInt(kHeaderSection, "AmpWinSize", 25);
    h.nAmpWinSizeHor = GetProfileInt(kHeaderSection, "AmpWinSizeHor", 1);
    // The stored width is used up by this read: the setting goes back to INT_MAX at once, and a
    // real width is written again by a later load or by the destructor.
    WriteProfileInt(kHeaderSection, "AmpWinSizeHor", INT_MAX);
    CEventLog::Owner owner;
    owner.kind = 2;
    // The callbacks hold this, which stays valid because the document owns the log.
    owner.undo = [this] { OnEditUndo(); };
    owner.redo = [this] { OnEditRedo(); };
    m_pEventLog = std::make_unique<CEventLog>(owner);
}

CDelvora32DocL::~CDelvora32DocL() {
    WriteProfileInt(kProcSection, "NTrend", m_nTrend);
    WriteProfileInt(kProcSection, "WinMed", m_nWinMed);
    WriteProfileInt(kProcSection, "SubWin", m_nSubWin);
    const F4ProfileHeader& h = m_layers.m_profile.m_header;
    WriteProfileInt(kHeaderSection, "WhiteProcent", h.nWhitePercent);
    WriteProfileInt(kHeaderSection, "BlackProcent", h.nBlackPercent);
    WriteProfileInt(kHeaderSection, "AmpWinSize", h.nAmpWinSize);
    // A window as wide as the profile is stored as INT_MAX rather than as this file's trace count,
    // which would be a narrower window in a longer file.
    WriteProfileInt(kHeaderSection, "AmpWinSizeHor", h.nAmpWinSizeHor == h.nTraces ? INT_MAX : h.nAmpWinSizeHor);
}

void CDelvora32DocL::RefreshCounts() {
    m_nKind = m_layers.m_nKind;
    m_nTraces = m_layers.GetTraceCount();
    m_nSamples = m_layers.GetSampleCount();
}

void CDelvora32DocL::ResetUndo() {
    // Snapshots, names and both tops go together. A slot left behind would let undo bring back the
    // layers of another file.
    for (auto& s : m_undoSlots)
        s.reset();
    m_undoNames.fill(0);
    m_nUndoTop = m_nRedoTop = 0;
    m_nNameCarry = 0;
    m_bCanUndo = false;
}

void CDelvora32DocL::Changed() {
    SetModifiedFlag(true);
    UpdateAllViews();
}

// Makes the layer file for the profile named in m_layers.m_strProfilePath and takes the new file's
// path as the document's own. False means the profile did not load, the user cancelled or the file
// could not be made.
bool CDelvora32DocL::OnNewDocument() {
    if (!m_layers.NewFromProfileFile())
        return false;
    RefreshCounts();
    const std::string profile = m_layers.m_strProfilePath;
    const std::string ext = Extension(profile);
    const std::string stem = profile.substr(0, profile.size() - ext.size());
    std::string ldt = stem + ".ldt";
    if (FileExists(ldt)) {
        const MsgAnswer a =
            ShowMessage(LoadString(ids::kRewriteLdt), LoadString(ids::kWarning), MsgIcon::Warning, MsgButtons::YesNoCancel);
        if (a == MsgAnswer::Cancel)
            return false;
        // No keeps the existing file and takes the first free number: for "line.gpr" with
        // "line.ldt" and "line_1.ldt" present, the new file is "line_2.ldt". Yes falls through and
        // writes over "line.ldt".
        if (a == MsgAnswer::No)
            for (int n = 1; FileExists(ldt); ++n)
                ldt = StrFormat("%s_%d%s", stem.c_str(), n, ".ldt");
    }
    // The profile stays as it is: only the layer file is made.
    m_layers.m_bSaveProfile = false;
    bool ok = true;
    if (m_nTraces > 1)
        ok = m_layers.Serialize(ldt, true);
    // Set back before the result is tested, so the failure return does not leave profile saving
    // switched off.
    m_layers.m_bSaveProfile = true;
    // The file is looked for on disk as well, since ok alone is also true when the write was
    // skipped.
    if (!ok || !FileExists(ldt)) {
        ShowMessage(ldt + " " + std::strerror(errno ? errno : EACCES), LoadString(ids::kLdtCreateError),
                    MsgIcon::Information, MsgButtons::Ok);
        return false;
    }
    SetPathName(ldt);
    F4ProfileHeader& h = m_layers.m_profile.m_header;
    if (h.nAmpWinSizeHor != h.nTraces)
        WriteProfileInt(kHeaderSection, "AmpWinSizeHor", h.nAmpWinSizeHor);
    // The snapshots belong to the layer set that was just replaced.
    ResetUndo();
    SetModifiedFlag(false);
    return true;
}

bool CDelvora32DocL::OnOpenDocument(const std::string& path) {
    // The path name is not set on this branch: OnNewDocument sets it to the .ldt file, so a later
    // save does not go to the profile.
    if (EndsWithNoCase(path, ".gpr") || EndsWithNoCase(path, ".gpr2")) {
        m_layers.m_strProfilePath = path;
        return OnNewDocument();
    }
    if (!Serialize(path, false))
        return false;
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

bool CDelvora32DocL::Serialize(const std::string& path, bool storing) {
    if (!EndsWithNoCase(path, ".ldt") && !EndsWithNoCase(path, ".gprx")) {
        ShowMessage(StrFormat(LoadString(105).c_str(), Extension(path).c_str()), LoadString(128), MsgIcon::Warning,
                    MsgButtons::Ok);
        return false;
    }
    // Starts false, so a guarded body that ends before it gets its result counts as a failure.
    bool ok = false;
    GuardCommand([&] {
        if (storing) {
            ok = m_layers.Serialize(path, true);
            return;
        }
        // The setting is cleared before the read and filled again below only when the loaded
        // window is narrower or wider than the profile. A full-width window therefore stays
        // INT_MAX.
        WriteProfileInt(kHeaderSection, "AmpWinSizeHor", INT_MAX);
        ok = m_layers.ReadLdt(path);
        // Counts and undo are brought in line whatever ReadLdt returned, because the read works on
        // m_layers in place.
        RefreshCounts();
        ResetUndo();
        const F4ProfileHeader& h = m_layers.m_profile.m_header;
        if (h.nAmpWinSizeHor != h.nTraces)
            WriteProfileInt(kHeaderSection, "AmpWinSizeHor", h.nAmpWinSizeHor);
        if (ok && m_nKind == 1 && onSeriesText) {
            int place = 1, total = 1;
            SeriesPlace(path, &place, &total);
            onSeriesText(StrFormat("%d/%d", place, total));
        }
        UpdateAllViews();
    });
    return ok;
}

bool CDelvora32DocL::DoFileSave() {
    if (GetPathName().empty())
        return DoSaveAs();
    // The modified flag is cleared only after a successful write, so a failed save still counts as
    // unsaved.
    if (!Serialize(GetPathName(), true))
        return false;
    SetModifiedFlag(false);
    return true;
}

bool CDelvora32DocL::DoSaveAs() {
    if (!s_askSavePath)
        return false;
    const std::string path = s_askSavePath(GetPathName());
    // On cancel or a failed write the document keeps its old path and its modified flag.
    if (path.empty() || !Serialize(path, true))
        return false;
    SetPathName(path);
    SetModifiedFlag(false);
    return true;
}

// ---- undo ----

bool CDelvora32DocL::SaveUndo(unsigned nameId) {
    // Must run before the command changes m_layers, as the snapshot is the state that undo returns
    // to. The log gets its event even when the name id is 0.
    if (m_pEventLog)
        m_pEventLog->AddEvent(nameId);
    // Slots 1 to 20 are used and m_nUndoTop is the newest. When they are full the oldest goes:
    // slot 2 moves to 1 and so on up to 20 to 19, which leaves slot 20 null for the allocation
    // below.
    if (m_nUndoTop < 20) {
        ++m_nUndoTop;
    } else {
        for (int i = 1; i < 20; ++i) {
            m_undoSlots[size_t(i)] = std::move(m_undoSlots[size_t(i) + 1]);
            m_undoNames[size_t(i)] = m_undoNames[size_t(i) + 1];
        }
        m_undoNames[20] = 0;
    }
    auto& slot = m_undoSlots[size_t(m_nUndoTop)];
    // A slot left over from an undone step is reused and overwritten, which spares an allocation.
    if (!slot)
        slot = std::make_unique<CLayersProf>(true);
    slot->Copy(m_layers);
    m_nNameCarry = nameId;
    if (nameId != 0)
        m_undoNames[size_t(m_nUndoTop)] = nameId;
    m_bCanUndo = true;
    // A new step ends the redo chain: snapshots above this slot can no longer be reached.
    m_nRedoTop = m_nUndoTop;
    SetModifiedFlag(true);
    return true;
}

// Takes back the count only and does not restore the snapshot, so it is right only when m_layers
// is unchanged since SaveUndo. Redo steps dropped by that SaveUndo do not come back.
void CDelvora32DocL::WithdrawUndo(bool wasModified) {
    if (m_nUndoTop < 1)
        return;
    --m_nUndoTop;
    m_nRedoTop = m_nUndoTop;
    m_bCanUndo = m_nUndoTop > 0;
    SetModifiedFlag(wasModified);
}

void CDelvora32DocL::OnEditUndo() {
    if (!m_bCanUndo || m_nUndoTop < 1 || !m_undoSlots[size_t(m_nUndoTop)])
        return;
    // Undo swaps: the slot gets the state being left, and redo finds it there. With three steps,
    // undo loads slot 3, stores the newer state in slot 3 and sets the top to 2; redo then reads
    // slot 2 + 1.
    auto copy = std::make_unique<CLayersProf>(true);
    copy->Copy(m_layers);
    m_layers.Copy(*m_undoSlots[size_t(m_nUndoTop)]);
    m_undoSlots[size_t(m_nUndoTop)] = std::move(copy);
    // The names rotate through m_nNameCarry. After steps A, B, C two undos leave B in the carry
    // and C in slot 2, which is how GetRedoNameId finds B for the next redo.
    std::swap(m_nNameCarry, m_undoNames[size_t(m_nUndoTop)]);
    m_bCanUndo = m_nUndoTop > 1;
    --m_nUndoTop;
    RefreshCounts();
    Changed();
    // While the log itself is stepping through the history it is not told about each undo.
    if (m_pEventLog && !m_pEventLog->m_bJumping)
        m_pEventLog->MarkUndone();
}

void CDelvora32DocL::OnEditRedo() {
    // The mirror of OnEditUndo: it swaps with the slot above the top and then raises the top. The
    // slot check covers a snapshot that is not there.
    if (m_nUndoTop >= m_nRedoTop || !m_undoSlots[size_t(m_nUndoTop) + 1])
        return;
    const size_t slot = size_t(m_nUndoTop) + 1;
    auto copy = std::make_unique<CLayersProf>(true);
    copy->Copy(m_layers);
    m_layers.Copy(*m_undoSlots[slot]);
    m_undoSlots[slot] = std::move(copy);
    std::swap(m_nNameCarry, m_undoNames[slot]);
    ++m_nUndoTop;
    RefreshCounts();
    m_bCanUndo = true;
    Changed();
}

unsigned CDelvora32DocL::GetUndoNameId() const {
    return m_nUndoTop >= 1 && m_nUndoTop <= 20 ? m_undoNames[size_t(m_nUndoTop)] : 0;
}

unsigned CDelvora32DocL::GetRedoNameId() const {
    // Two or more steps undone: the next redo's name is in the carry. After exactly one undo it is
    // still in the slot above the top, which the second test reads.
    if (m_nUndoTop < m_nRedoTop - 1)
        return m_nNameCarry;
    if (m_nUndoTop >= 0 && m_nUndoTop < m_nRedoTop)
        return m_undoNames[size_t(m_nUndoTop) + 1];
    return 0;
}

// ---- layer operations ----

template <class F>
void CDelvora32DocL::ForEachBoundary(F&& f) {
    // Each row is changed by its own iteration only.
    const int rows = m_layers.m_nRows;
#pragma omp parallel for schedule(static)
    // Rows run in parallel, so f may change row t and nothing shared between rows; depth range and
    // redraw are left to the caller after the loop.
    for (int t = 0; t < rows; ++t) {
        LayerRow& r = m_layers.m_pRows[size_t(t)];
        // Goes from the bottom up because f may remove boundary k, which shifts only the indices
        // already visited. Starting at nCount - 2 leaves the row's last boundary alone.
        for (int k = r.nCount - 2; k >= 0; --k)
            f(t, k);
    }
}

void CDelvora32DocL::SetLayerSelection(int trace, int index, int state) {
    if (trace < 0 || trace >= m_layers.m_nRows || index < 0 || index >= m_layers.m_pRows[size_t(trace)].nCount)
        return;
    // The id is looked up once and then matched in every row, since the same layer can have a
    // different index in each trace. Selection takes no undo step and does not set the modified
    // flag.
    const int id = m_layers.m_pRows[size_t(trace)].b[index].nId;
    for (LayerRow& r : m_layers.m_pRows)
        for (int k = 0; k < r.nCount; ++k)
            if (r.b[k].nId == id)
                r.b[k].bSelected = state;
    UpdateAllViews();
}

void CDelvora32DocL::SelectLayer(int trace, int index) { SetLayerSelection(trace, index, 1); }

void CDelvora32DocL::DeselectLayer(int trace, int index) { SetLayerSelection(trace, index, 0); }

bool CDelvora32DocL::DeleteLayer(int trace, int index) {
    if (trace < 0 || trace >= m_layers.m_nRows || index < 0 || index >= m_layers.m_pRows[size_t(trace)].nCount)
        return false;
    SaveUndo(ids::kUndoDeleteLayer);
    // Copied before the walk, because the row it comes from changes during it. Only boundaries
    // that have this id and are selected go, so a part of a layer can be deleted.
    const int id = m_layers.m_pRows[size_t(trace)].b[index].nId;
    ForEachBoundary([&](int t, int k) {
        const LayerBoundary& b = m_layers.m_pRows[size_t(t)].b[k];
        if (b.nId == id && b.bSelected)
            m_layers.RemoveBoundary(t, k);
    });
    m_layers.UpdateDepthRange();
    Changed();
    return true;
}

// Takes no undo step itself; the caller must call SaveUndo first. A 0 means a bad index, no dialog
// installed or a dialog that was not accepted.
int CDelvora32DocL::EditBoundaryProperties(int trace, int index) {
    if (trace < 0 || trace >= m_layers.m_nRows || index < 0 || index >= m_layers.m_pRows[size_t(trace)].nCount ||
        !s_editProps)
        return 0;
    // Everything needed is copied into p before the dialog opens. The dialog can change the rows
    // through p.layers, so b is not read after it.
    const LayerBoundary& b = m_layers.m_pRows[size_t(trace)].b[index];
    LayerProps p;
    p.id = b.nId;
    p.epsilon = b.dEpsilon;
    p.velocity = b.dVelocity;
    p.colour = b.crColor & 0xFFFFFF;
    p.fill = int(b.crColor >> 24);
    if (b.nId >= 0 && b.nId <= m_layers.m_nLastNameId)
        p.name = m_layers.m_pNames[size_t(b.nId)].name;
    p.layers = &m_layers;
    p.trace = trace;
    if (!s_editProps(p))
        return 0;
    // The dialog may have chosen another layer or renumbered this one.
    const int id = p.id;
    // The colour takes the low 24 bits and the hatch number the top 8: fill 3 with colour 0x0000FF
    // gives 0x030000FF.
    const uint32_t colour = (p.colour & 0xFFFFFF) | (p.fill != 0 ? uint32_t(p.fill) << 24 : 0);
    for (int t = 0; t < m_layers.m_nRows; ++t) {
        LayerRow& r = m_layers.m_pRows[size_t(t)];
        for (int k = 0; k + 1 < r.nCount; ++k) {
            LayerBoundary& x = r.b[k];
            if (x.nId != id)
                continue;
            const double oldEps = x.dEpsilon;
            x.crColor = colour;
            x.dEpsilon = p.epsilon;
            x.dVelocity = p.velocity;
            x.bSelected = 0;
            // Thickness follows only a change of epsilon. The first boundary scales by the root of
            // the ratio: 1000 at epsilon 4 becomes int(1000 * sqrt(4 / 9)) = 666 at 9. Deeper ones
            // are computed from samples: a span of 100, time range 200, velocity 100 and 500
            // samples per trace give 100 * 200 * 100 / 1000 = 2000.
            if (oldEps != p.epsilon && x.nThickness >= 1) {
                const int old = x.nThickness;
                if (k == 0)
                    x.nThickness = int(old * std::sqrt(oldEps / p.epsilon));
                else
                    x.nThickness = int((int64_t(r.b[k + 1].nSample) - x.nSample) * m_layers.m_nTimeRange * x.dVelocity /
                                       (2.0 * std::max(m_layers.m_nSamplesPerTrace, 1)));
                const int d = x.nThickness - old;
                // Everything below moves by the same amount, so the layers under this one keep
                // their own thickness.
                for (int j = k + 1; j < r.nCount; ++j)
                    r.b[j].nDepth += d;
            }
        }
    }
    if (id >= 0) {
        // The name table must reach id before it is indexed, and m_nLastNameId has to stay its
        // last valid index.
        if (id > m_layers.m_nLastNameId) {
            m_layers.m_pNames.resize(size_t(id) + 1);
            m_layers.m_nLastNameId = id;
        }
        m_layers.m_pNames[size_t(id)].name = p.name;
    }
    m_layers.UpdateDepthRange();
    Changed();
    return 1;
}

// ---- commands ----

void CDelvora32DocL::OnRemoveSelected() {
    SaveUndo(ids::kUndoDeleteLayer);
    ForEachBoundary([&](int t, int k) {
        if (m_layers.m_pRows[size_t(t)].b[k].bSelected)
            m_layers.RemoveBoundary(t, k);
    });
    m_layers.UpdateDepthRange();
    Changed();
}

void CDelvora32DocL::OnClearMarkers() {
    if (m_layers.ClearEditPoints())
        UpdateAllViews();
}

void CDelvora32DocL::OnSelectAll() {
    ForEachBoundary([&](int t, int k) { m_layers.m_pRows[size_t(t)].b[k].bSelected = 1; });
    UpdateAllViews();
}

void CDelvora32DocL::OnDeselectAll() {
    ForEachBoundary([&](int t, int k) { m_layers.m_pRows[size_t(t)].b[k].bSelected = 0; });
    UpdateAllViews();
}

void CDelvora32DocL::OnRemoveAll() {
    SaveUndo(ids::kUndoDeleteAll);
    // Boundary 0 and the last one stay. In a row of five, indices 3, 2 and 1 are removed.
    ForEachBoundary([&](int t, int k) {
        if (k > 0)
            m_layers.RemoveBoundary(t, k);
    });
    m_layers.UpdateDepthRange();
    Changed();
}

void CDelvora32DocL::On555() {
    m_b555 = !m_b555;
    m_layers.SetPalette555(m_b555);
    UpdateAllViews();
}

void CDelvora32DocL::OnEventLog() {
    m_bEventLogShown = !m_bEventLogShown;
    if (onEventLogShown)
        onEventLogShown(m_bEventLogShown);
}

void CDelvora32DocL::OnExportGpx() {
    // The same conditions as in OnUpdateExportGpx, tested again here for calls that do not pass
    // through the menu state.
    if (m_nKind != 1 || !(m_layers.m_profile.m_header.dwFlags & 0x4000) || !s_askSavePath)
        return;
    std::string path = s_askSavePath(GetPathName() + ".gpx");
    if (path.empty())
        return;
    if (Extension(path).empty())
        path += ".gpx";
    m_layers.m_profile.ExportGpx(path, GetTitle());
}

// ---- file series ----

std::string CDelvora32DocL::SeriesNeighbour(const std::string& path, int dir) {
    // The number is the four characters right before the last dot, so "line0007.ldt" belongs to a
    // series while "line07.ldt" does not.
    const size_t dot = path.find_last_of('.');
    if (path.empty() || dot == std::string::npos || dot < 4)
        return {};
    const std::string digits = path.substr(dot - 4, 4);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return {};
    const std::string prefix = path.substr(0, dot - 4), suffix = path.substr(dot);
    int number = std::stoi(digits);
    // Two numbers are tried, so one missing file is bridged: from 0007 with dir 1 it looks for
    // 0008 and then 0009. Numbers outside 0 to 9999 end the search.
    for (int tries = 0; tries < 2; ++tries) {
        number += dir;
        if (number < 0 || number > 9999)
            break;
        const std::string candidate = prefix + StrFormat(LoadString(ids::kSeriesNumber).c_str(), number) + suffix;
        if (SeriesFileUsable(candidate))
            return candidate;
    }
    return {};
}

void CDelvora32DocL::SeriesPlace(const std::string& path, int* place, int* total) {
    // Counts by walking file by file in both directions. With 0001, 0002 and 0004 present, 0002
    // has one before and one after it and gives place 2 of 3; a path outside a series gives 1 of
    // 1. The cap of 10000 bounds the walk.
    int before = 0, after = 0;
    for (std::string p = SeriesNeighbour(path, -1); !p.empty() && before < 10000; p = SeriesNeighbour(p, -1))
        ++before;
    for (std::string p = SeriesNeighbour(path, 1); !p.empty() && after < 10000; p = SeriesNeighbour(p, 1))
        ++after;
    *place = before + 1;
    *total = before + 1 + after;
}

bool CDelvora32DocL::OpenNeighbour(int dir) {
    const std::string next = SeriesNeighbour(GetPathName(), dir);
    if (next.empty())
        return false;
    // The display settings carry over to the next file of the series.
    const F4ProfileHeader keep = m_layers.m_profile.m_header;
    // Header, gain and palette have to be copied out before Serialize, which loads the next file
    // over them.
    std::vector<float> gain(m_layers.m_profile.m_gain, m_layers.m_profile.m_gain + kMaxSamples);
    uint32_t palette[256];
    std::memcpy(palette, m_layers.m_profile.m_palette, sizeof palette);
    if (!Serialize(next, false)) {
        ShowMessage(LoadString(dir > 0 ? ids::kCannotOpenNext : ids::kCannotOpenPrev) + next, LoadString(128),
                    MsgIcon::Error, MsgButtons::Ok);
        return false;
    }
    SetPathName(next);
    F4ProfileHeader& h = m_layers.m_profile.m_header;
    h.fGain = keep.fGain;
    h.nWhitePercent = keep.nWhitePercent;
    h.nBlackPercent = keep.nBlackPercent;
    h.nAmpWinSize = keep.nAmpWinSize;
    h.nAmpWinSizeHor = keep.nAmpWinSizeHor;
    std::copy(gain.begin(), gain.end(), m_layers.m_profile.m_gain);
    std::memcpy(m_layers.m_profile.m_palette, palette, sizeof palette);
    SetModifiedFlag(false);
    // Serialize has already updated the views, but with the loaded file's settings; this pass
    // shows the ones carried over.
    UpdateAllViews();
    return true;
}

} // namespace dlv
