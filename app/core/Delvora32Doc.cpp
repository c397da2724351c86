/*
 * Keeps a document's data in one of two profile objects, with m_nLiveProfile telling which is
 * live, and moves that data between files, a recorder and the undo places. Loading, saving and
 * snapshots branch on this switch, so the cached counts must be refreshed when it changes. A
 * command takes a snapshot before it alters the data; undo and redo then exchange the live state
 * with a stored one. Snapshots lie in places 1 to kUndoPlaces, m_nUndoPos is the current place and
 * m_nUndoTop the highest one redo can reach.
 */
#include "Delvora32Doc.h"

#include "DocImportUtil.h"

#include "FileUtil.h"
#include "GprxProject.h"
#include "MessageSink.h"
#include "ProfileFileIo.h"
#include "RecentFileList.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <new>

namespace dlv {

// Each constructor reads this once, so a later change reaches only documents made afterwards.
int CDelvora32Doc::s_nProfFormat = 1;
std::function<bool(CDelvora32Doc&)> CDelvora32Doc::s_recordFromRadar;

namespace {

constexpr unsigned kIdsUndoSnapshotFailed = 64110;

void RefuseExtension(const std::string& path) {
    ShowMessage(StrFormat(LoadString(105).c_str(), CDelvora32Doc::Extension(path).c_str()), LoadString(128),
                MsgIcon::Warning, MsgButtons::Ok);
}

// The horizontal gain window that covers any profile, until a file says otherwise.
void ApplyAmpWinRule(const CF4Profile& p) {
    // A window equal to the trace count is not written, so the INT_MAX that Serialize stores
    // before a load stays in force for it.
    if (p.m_header.nAmpWinSizeHor != p.m_header.nTraces)
        WriteProfileInt("Header Init", "AmpWinSizeHor", p.m_header.nAmpWinSizeHor);
}
void ApplyAmpWinRule(const CGPRProf& p) {
    if (p.m_nAmpWinHor != p.GetTraceCount())
        WriteProfileInt("Header Init", "AmpWinSizeHor", p.m_nAmpWinHor);
}

// Snapshots: profiles always in memory, older profiles by their copy. A copy
// that could not get its storage is no snapshot: nullptr or false.
bool CopyInto(CF4Profile& dst, const CF4Profile& src) { return dst.CopyFrom(src); }
bool CopyInto(CGPRProf& dst, const CGPRProf& src) {
    // The assignment returns no status, so a differing trace count is the sign that the copy did
    // not get its storage.
    dst = src;
    return dst.GetTraceCount() == src.GetTraceCount();
}
// A snapshot for a command about to write every sample anew from the old
// ones: the live block itself goes to the snapshot and the block the snapshot
// had to the live profile, so no sample is copied. Both must be in memory.
bool HandOverInto(CF4Profile& dst, CF4Profile& live) {
    // The order of the tests matters: the blocks are exchanged only after CopyFrom has succeeded,
    // so a failure there leaves the live samples where they were.
    return !live.m_bInFile && dst.CopyFrom(live, false) && dst.ExchangeSamples(live);
}
// This kind has no block exchange. Handing over is a plain copy, and the live profile keeps its
// samples.
bool HandOverInto(CGPRProf& dst, const CGPRProf& live) { return CopyInto(dst, live); }
template <class P> bool FillSnapshot(P& dst, P& live, bool handOver) {
    return handOver ? HandOverInto(dst, live) : CopyInto(dst, live);
}
std::unique_ptr<CF4Profile> NewSnapshot(CF4Profile& src, bool handOver) {
    auto p = std::make_unique<CF4Profile>(false);
    return FillSnapshot(*p, src, handOver) ? std::move(p) : nullptr;
}
// The flag is ignored, since a fresh copy is made either way.
std::unique_ptr<CGPRProf> NewSnapshot(const CGPRProf& src, bool) {
    auto p = std::make_unique<CGPRProf>(src);
    return p->GetTraceCount() == src.GetTraceCount() ? std::move(p) : nullptr;
}

// A copy of live in the spare's storage when one is kept: a block the process
// already holds is written at the speed of a copy, while fresh pages cost many
// copies on first touch. A spare that cannot take the copy is let go.
template <class P>
std::unique_ptr<P> SnapshotOf(P& live, std::unique_ptr<P>& spare, bool handOver = false) {
    if (!spare)
        return NewSnapshot(live, handOver);
    std::unique_ptr<P> copy = std::move(spare);
    return FillSnapshot(*copy, live, handOver) ? std::move(copy) : nullptr;
}

// Step 2 and 3 of a snapshot for the array of the live kind. The places change
// only once the copy is whole, so a failed snapshot keeps every older one.
// The place that falls off the end becomes the spare.
enum class Snap { Failed, Taken, TakenAndMoved };
template <class P>
Snap TakeSnapshot(std::array<std::unique_ptr<P>, kUndoPlaces + 1>& places, int& pos, P& live,
                  std::unique_ptr<P>& spare, bool handOver) {
    // Below the limit the snapshot goes one place up: from position 2 it fills place 3. At the
    // limit the whole row slides down instead.
    if (pos < kUndoPlaces) {
        auto& slot = places[size_t(pos + 1)];
        // The slot above the position only holds a redo state, which a new snapshot ends anyway.
        if (slot ? !FillSnapshot(*slot, live, handOver) : !(slot = SnapshotOf(live, spare, handOver))) {
            // The slot may be half written after a failed fill, so it cannot serve as a redo state
            // any more. TakeUndo lowers the top to match.
            slot.reset();
            spare.reset(); // short of memory: nothing idle is kept
            return Snap::Failed;
        }
        ++pos;
        return Snap::Taken;
    }
    auto copy = SnapshotOf(live, spare, handOver);
    if (!copy)
        return Snap::Failed;
    // Place 1 holds the oldest state and must be moved out before the loop overwrites it. With
    // three places, 2 goes to 1, 3 goes to 2 and the new copy lands in 3. The position stays, and
    // the return value tells the caller to shift the names too.
    spare = std::move(places[1]);
    for (int i = 1; i < kUndoPlaces; ++i)
        places[size_t(i)] = std::move(places[size_t(i + 1)]);
    places[kUndoPlaces] = std::move(copy);
    return Snap::TakenAndMoved;
}

// Undo and Redo both exchange the live state with the state kept at place;
// false, with both left as they were, when the live state could not be copied.
// The state given back leaves its storage as the spare.
template <class P>
bool ExchangeWithPlace(std::unique_ptr<P>& slot, P& live, std::unique_ptr<P>& spare) {
    // The live state is copied aside before anything overwrites it, and the pointers below move
    // only after both copies have succeeded.
    auto copy = SnapshotOf(live, spare);
    if (!copy)
        return false;
    if (slot && !CopyInto(live, *slot))
        return false;
    // The same place now holds what the opposite command needs. An undo at position 3 leaves the
    // newer state in place 3, which redo finds from position 2.
    spare = std::move(slot);
    slot = std::move(copy);
    return true;
}

} // namespace

// Reads the settings that the destructor writes back under the same keys. An SE_Exception is
// reported and goes no further, so the document then exists with the members set up to that point.
CDelvora32Doc::CDelvora32Doc() {
    try {
        RunGuardedCall([this] {
            m_nTrendOrder = GetProfileInt(kDocSection, "NTrend", 1);
            m_profile.m_bNormalize = GetProfileInt(kDocSection, "SpektrNormolize", 1) != 0;
            m_oldProfile.m_bNormalize = m_profile.m_bNormalize;
            m_nMedianWindow = GetProfileInt(kDocSection, "WinMed", 3);
            m_nSubtractWindow = GetProfileInt(kDocSection, "SubWin", 0);
            m_bSplitChannels = GetProfileInt(kDocSection, "SplitMultiChanalFile", 0) != 0;
            m_b15BitColor = GetProfileInt(kDocSection, "15bitColor", 0) != 0;
            m_strSegyFolder = GetProfileString(kDocSection, "SEGYfolder", "");
            m_strSrsFolder = GetProfileString(kDocSection, "SRSfolder", "");
            m_profile.LoadHeaderDefaults();
            m_oldProfile.LoadHeaderDefaults();
            m_profile.ClearData();
            m_oldProfile.ClearTraces();
            // Format 0 starts with m_oldProfile live, any other value with m_profile.
            m_nLiveProfile = s_nProfFormat == 0 ? 0 : 1;
            RefreshCounts();
            CreateEventLog();
        });
    } catch (SE_Exception e) {
        e.Report();
    }
}

// The normalize flag and the header defaults are taken from the live profile alone; values in the
// idle one are not stored.
CDelvora32Doc::~CDelvora32Doc() {
    GprxRelease(*this);
    WriteProfileInt(kDocSection, "NTrend", m_nTrendOrder);
    WriteProfileInt(kDocSection, "SpektrNormolize",
                    (m_nLiveProfile ? m_profile.m_bNormalize : m_oldProfile.m_bNormalize) ? 1 : 0);
    WriteProfileInt(kDocSection, "WinMed", m_nMedianWindow);
    WriteProfileInt(kDocSection, "SubWin", m_nSubtractWindow);
    WriteProfileInt(kDocSection, "SplitMultiChanalFile", m_bSplitChannels ? 1 : 0);
    WriteProfileInt(kDocSection, "15bitColor", m_b15BitColor ? 1 : 0);
    WriteProfileString(kDocSection, "SEGYfolder", m_strSegyFolder);
    WriteProfileString(kDocSection, "SRSfolder", m_strSrsFolder);
    if (m_nLiveProfile)
        m_profile.SaveHeaderDefaults();
    else
        m_oldProfile.SaveHeaderDefaults();
}

std::string CDelvora32Doc::Extension(const std::string& path) {
    // The search covers the file name alone, so a dot in a folder name does not count. "a.b.GPR"
    // gives ".GPR": the dot stays and the case is kept, which is why comparisons lower it first.
    const std::string name = FileNamePart(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The results match m_nLiveProfile: 0 goes with m_oldProfile and 1 with m_profile. -1 makes
// Serialize refuse the file.
int CDelvora32Doc::FileKind(const std::string& path) {
    const std::string ext = Lower(Extension(path));
    if (ext == ".dat")
        return 0;
    if (ext == ".gpr" || ext == ".gpr2" || ext == ".gprx")
        return 1;
    return -1;
}

// The counts are copies. Without this call after a change of live kind or content they keep the
// former size.
void CDelvora32Doc::RefreshCounts() {
    if (m_nLiveProfile) {
        m_nTraceCount = m_profile.m_header.nTraces;
        m_nSampleCount = m_profile.m_header.nSamples;
    } else {
        m_nTraceCount = m_oldProfile.GetTraceCount();
        m_nSampleCount = m_oldProfile.GetSampleCount();
    }
}

// To be called once m_profile holds the converted data. Undo picks its array by the live kind, so
// the snapshots of the older kind could no longer be reached and would only hold memory.
void CDelvora32Doc::AfterConversion() {
    m_nLiveProfile = 1;
    m_oldProfile.Allocate(20, 255);
    ResetUndo();
    for (auto& p : m_undoOldProfiles)
        p.reset();
    m_spareOldProfile.reset();
    RefreshCounts();
}

// Only the counters change. The snapshots stay in their places, and TakeSnapshot later writes over
// them in their own storage.
void CDelvora32Doc::ResetUndo() {
    m_nUndoPos = 0;
    m_nUndoTop = 0;
    m_bCanUndo = false;
}

// Path and modified flag are touched only on success, so a failed open leaves the document under
// its former name.
bool CDelvora32Doc::OnOpenDocument(const std::string& path) {
    const bool ok = Serialize(false, path);
    if (ok) {
        SetPathName(path);
        SetModifiedFlag(false);
    }
    return ok;
}

bool CDelvora32Doc::OnNewDocument() {
    try {
        bool ok = false;
        RunGuardedCall([&] {
            // Keeps a failed import apart from no import at all. Once asked is true the import's
            // result is final, and the recorder is not tried even when that result is false.
            bool asked = false;
            const bool imported = RunPendingImport(&asked);
            if (asked) {
                ok = imported;
                return;
            }
            if (!s_recordFromRadar || !s_recordFromRadar(*this)) {
                ResetUndo();
                return;
            }
            RefreshCounts();
            if (m_nLiveProfile)
                ApplyAmpWinRule(m_profile);
            else
                ApplyAmpWinRule(m_oldProfile);
            ok = true;
        });
        return ok;
    } catch (SE_Exception e) {
        e.Report();
        return false;
    }
}

// profile wins when both are given, and passing neither fails. A failed CopyFrom returns before
// the live kind, the undo counters or the modified flag change.
bool CDelvora32Doc::TakeRecording(const CF4Profile* profile, const CGPRProf* old) {
    if (profile) {
        if (!m_profile.CopyFrom(*profile))
            return false;
        m_nLiveProfile = 1;
        ApplyAmpWinRule(m_profile);
    } else if (old) {
        m_oldProfile = *old;
        m_nLiveProfile = 0;
        ApplyAmpWinRule(m_oldProfile);
    } else {
        return false;
    }
    ResetUndo();
    RefreshCounts();
    SetModifiedFlag(true);
    return true;
}

bool CDelvora32Doc::Serialize(bool storing, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    // Whatever goes wrong below is said of this file.
    MessageFileScope scope(path);
    const int kind = FileKind(path);
    const std::string ext = Lower(Extension(path));
    bool ok = false;
    if (kind < 0) {
        RefuseExtension(path);
        return false;
    }
    if (storing) {
        // The data of m_profile are not written as .dat. OnSaveDocument avoids this refusal by
        // changing .dat to .gpr2 before it calls.
        if (m_nLiveProfile == 1 && kind == 0) {
            ShowMessage(LoadString(106), LoadString(128), MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        if (kind == 1) {
            const bool convert = m_nLiveProfile == 0;
            // Both writers of this branch work with m_profile, so older data are converted first.
            // If that fails, m_nLiveProfile still points to the older profile.
            if (convert && !m_profile.LoadFromGprProf(m_oldProfile))
                return false;
            m_profile.m_bSplitChannels = m_bSplitChannels;
            ok = ext == ".gprx" ? GprxSave(*this, path) : SaveProfileFile(m_profile, path);
            // Runs whatever the writer returned: from here on m_profile is live and the earlier
            // undo steps are gone.
            if (convert)
                AfterConversion();
        } else {
            m_oldProfile.m_bSplitChannels = m_bSplitChannels;
            ok = m_oldProfile.Save(path);
        }
    } else {
        // Must come before the load, or the window of the file opened earlier would remain when
        // the new file sets none.
        WriteProfileInt("Header Init", "AmpWinSizeHor", INT_MAX);
        if (kind == 1) {
            ok = ext == ".gprx" ? GprxOpen(*this, path) : LoadProfileFile(m_profile, path);
            if (ok) {
                m_nLiveProfile = 1;
                ApplyAmpWinRule(m_profile);
            }
        } else {
            // Where the data end up depends on the kind that was live before. At 0 they stay in
            // m_oldProfile; after a .gpr was opened the kind is 1, so a later .dat is converted.
            ok = m_oldProfile.Load(path);
            if (ok) {
                ApplyAmpWinRule(m_oldProfile);
                // A .dat file opens as a profile while new data are stored as floats.
                if (m_nLiveProfile == 1) {
                    ok = m_profile.LoadFromGprProf(m_oldProfile);
                    m_oldProfile.Allocate(20, 255);
                }
            }
        }
        // Also done after a failed load. The snapshots belong to the data held before, and undo
        // must not bring them back into another file's document.
        RefreshCounts();
        ResetUndo();
        if (ok && m_b15BitColor) {
            m_profile.SetPalette555(true);
            m_oldProfile.SetPalette555(true);
        }
    }
    // Whole seconds, cut off: 2.9 s gives 2. The early returns above leave the previous value in
    // place.
    m_nLastSerializeSeconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
    if (ok)
        RecentFiles().Add(path);
    return ok;
}

bool CDelvora32Doc::OnSaveDocument(const std::string& pathIn) {
    std::string path = pathIn;
    const std::string ext = Lower(Extension(path));
    if (ext == ".dat") {
        // "line.DAT" becomes "line.gpr2". Lowering changes the case but not the length, so the
        // size of ext fits the original path.
        path = path.substr(0, path.size() - ext.size()) + ".gpr2";
    } else if (ext != ".gpr" && ext != ".gpr2" && ext != ".gprx") {
        RefuseExtension(path);
        return false;
    }
    if (!Serialize(true, path))
        return false;
    SetModifiedFlag(false);
    // Records the path really written, which can differ from the one passed in; DoSave takes the
    // document's new name from it.
    m_strSavedPath = path;
    return true;
}

// An empty pathIn means the user is asked, and a missing asker or an empty answer ends the save
// with false. With replace the document takes the new path; without it the file is a copy and the
// document keeps its name. The modified flag is cleared either way.
bool CDelvora32Doc::DoSave(const std::string& pathIn, bool replace, const PathAsker& ask) {
    std::string path = pathIn;
    if (path.empty()) {
        std::string proposal;
        if (!replace && !GetPathName().empty()) {
            std::string folder = FolderPart(GetPathName());
            if (!folder.empty() && folder.back() != '/')
                folder += '/';
            proposal = folder + LoadString(70041) + FileNamePart(GetPathName());
        } else if (!GetPathName().empty()) {
            proposal = GetPathName();
        } else {
            std::string t = GetTitle();
            // A title such as "Line:2" is cut to "Line" and proposes "Line.gpr2". With none of
            // these characters find_first_of gives npos and the whole title stays.
            t = t.substr(0, t.find_first_of(":/\\"));
            proposal = t + ".gpr2";
        }
        if (!ask)
            return false;
        path = ask(replace ? 1055 : 33065, proposal);
        if (path.empty())
            return false;
    }
    // The profile writer replaces the target only when the new file is whole,
    // so a failed save leaves whatever file was there.
    if (!OnSaveDocument(path))
        return false;
    if (replace)
        SetPathName(m_strSavedPath);
    return true;
}

// A .dat path counts only while the older profile is live. A document without a path has no
// extension and answers false.
bool CDelvora32Doc::CanSave() const {
    const std::string ext = Lower(Extension(GetPathName()));
    if (ext == ".dat")
        return m_nLiveProfile == 0;
    return ext == ".gpr" || ext == ".gpr2" || ext == ".gprx";
}

// ---- undo snapshots ----

bool CDelvora32Doc::SaveUndo(unsigned nameId) { return TakeUndo(nameId, false); }

// For commands that write every sample. On true with *from set, the old samples lie in the
// snapshot and the live block must be filled completely, as its content is left over from
// elsewhere. On true with *from null, an ordinary copy was taken and the old samples are still in
// the live block. The pointer is borrowed from the undo place and must not be freed or kept past
// the command.
bool CDelvora32Doc::SaveUndoHandingOver(unsigned nameId, const float** from) {
    const bool handOver = m_nLiveProfile && !m_profile.m_bInFile && m_profile.SampleBlock();
    *from = nullptr;
    if (!TakeUndo(nameId, handOver))
        return false;
    // TakeUndo has already set the position to the new snapshot, also when the row was full and
    // slid down.
    if (handOver)
        *from = m_undoProfiles[size_t(m_nUndoPos)]->SampleBlock();
    return true;
}

// The snapshot is taken before the log, names and flags are touched, so a failed one leaves no
// entry for a command that will not run.
bool CDelvora32Doc::TakeUndo(unsigned nameId, bool handOver) {
    bool taken = false;
    try {
        RunGuardedCall([&] {
            Snap snap = Snap::Failed;
            // Caught here rather than outside, so that running out of memory takes the same path
            // as a refused copy and shows the same message.
            try {
                snap = m_nLiveProfile
                           ? TakeSnapshot(m_undoProfiles, m_nUndoPos, m_profile, m_spareProfile, handOver)
                           : TakeSnapshot(m_undoOldProfiles, m_nUndoPos, m_oldProfile, m_spareOldProfile, false);
            } catch (const std::bad_alloc&) {
                snap = Snap::Failed;
            }
            // The failed attempt may have dropped the state redo would have used, so the top comes
            // down to the position and redo is closed.
            if (snap == Snap::Failed) {
                // Running the command now would leave an undo that restores
                // something else: the command is not run.
                m_nUndoTop = m_nUndoPos;
                ShowMessageId(kIdsUndoSnapshotFailed, MsgIcon::Error);
                return;
            }
            if (m_pEventDlg)
                m_pEventDlg->AddEvent(nameId);
            m_nPendingNameId = nameId;
            if (nameId != 0) {
                // Names slide down with the snapshots, so that place p and name p go on describing
                // the same command.
                if (snap == Snap::TakenAndMoved) {
                    for (int p = 1; p < kUndoPlaces; ++p)
                        m_undoNameIds[static_cast<size_t>(p)] = m_undoNameIds[static_cast<size_t>(p + 1)];
                    m_undoNameIds[kUndoPlaces] = 0;
                }
                m_undoNameIds[static_cast<size_t>(m_nUndoPos)] = nameId;
            }
            m_bCanUndo = true;
            m_nUndoTop = m_nUndoPos;
            SetModifiedFlag(true);
            taken = true;
        });
        return taken;
    } catch (SE_Exception e) {
        e.Report();
        return false;
    }
}

// Takes back the last snapshot for a command that changed nothing after all. Only counters and the
// flag are reset, the live data are not restored, so the caller must have left them as they were.
// wasModified is the flag's value from before the snapshot.
void CDelvora32Doc::WithdrawUndo(bool wasModified) {
    if (m_nUndoPos < 1)
        return;
    --m_nUndoPos;
    m_nUndoTop = m_nUndoPos;
    m_bCanUndo = m_nUndoPos > 0;
    SetModifiedFlag(wasModified);
}

void CDelvora32Doc::OnEditUndo() {
    if (m_nUndoPos < 1)
        return;
    try {
        RunGuardedCall([&] {
            for (CView* v : Views())
                v->m_bUndoPending = true;
            const size_t p = static_cast<size_t>(m_nUndoPos);
            if (!(m_nLiveProfile ? ExchangeWithPlace(m_undoProfiles[p], m_profile, m_spareProfile)
                                 : ExchangeWithPlace(m_undoOldProfiles[p], m_oldProfile, m_spareOldProfile))) {
                ShowMessageId(kIdsUndoSnapshotFailed, MsgIcon::Error);
                return;
            }
            // Comes before UpdateAllViews, since the restored state may have another size than the
            // one on screen.
            RefreshCounts();
            // Has to happen before the position drops, as the index must be the place just
            // exchanged. GetRedoNameId relies on this swap.
            std::swap(m_nPendingNameId, m_undoNameIds[static_cast<size_t>(m_nUndoPos)]);
            // Tested before the decrement: at position 2 one more undo remains, at 1 none.
            m_bCanUndo = m_nUndoPos > 1;
            --m_nUndoPos;
            UpdateAllViews();
            if (m_pEventDlg)
                m_pEventDlg->MarkUndone();
        });
    } catch (SE_Exception e) {
        e.Report();
    }
}

// After three snapshots and one undo the position is 2 and the top 3. Redo exchanges place 3 and
// ends at position 3, where a further call returns at once.
void CDelvora32Doc::OnEditRedo() {
    if (m_nUndoPos >= m_nUndoTop)
        return;
    try {
        RunGuardedCall([&] {
            const size_t p = static_cast<size_t>(m_nUndoPos + 1);
            if (!(m_nLiveProfile ? ExchangeWithPlace(m_undoProfiles[p], m_profile, m_spareProfile)
                                 : ExchangeWithPlace(m_undoOldProfiles[p], m_oldProfile, m_spareOldProfile))) {
                ShowMessageId(kIdsUndoSnapshotFailed, MsgIcon::Error);
                return;
            }
            RefreshCounts();
            std::swap(m_nPendingNameId, m_undoNameIds[p]);
            ++m_nUndoPos;
            UpdateAllViews();
            m_bCanUndo = true;
            if (m_pEventDlg)
                m_pEventDlg->MarkRedone();
        });
    } catch (SE_Exception e) {
        e.Report();
    }
}

// Place 0 is never filled, so at position 0 there is nothing to undo and the answer is 0, the id
// for no name.
unsigned CDelvora32Doc::GetUndoNameId() const {
    if (m_nUndoPos >= 1 && m_nUndoPos <= kUndoPlaces)
        return m_undoNameIds[static_cast<size_t>(m_nUndoPos)];
    return 0;
}

unsigned CDelvora32Doc::GetRedoNameId() const {
    // After commands A, B, C and two undos the position is 1 and the top 3. The swaps have left B
    // in m_nPendingNameId and C in place 2, so the pending name is the one redo brings back. After
    // a single undo the position is 2, and the next test finds C in place 3.
    if (m_nUndoPos < m_nUndoTop - 1)
        return m_nPendingNameId;
    if (m_nUndoPos >= 0 && m_nUndoPos < m_nUndoTop)
        return m_undoNameIds[static_cast<size_t>(m_nUndoPos + 1)];
    return 0;
}

// The callbacks hold this, so the log must not outlive the document, which owns it. The result is
// the visibility flag and says nothing about success.
bool CDelvora32Doc::CreateEventLog() {
    CEventLog::Owner owner;
    owner.kind = 1;
    owner.undo = [this] { OnEditUndo(); };
    owner.redo = [this] { OnEditRedo(); };
    m_pEventDlg = std::make_unique<CEventLog>(std::move(owner));
    return m_bEventLogVisible;
}

// Only the flag flips; the log object and its entries stay while it is hidden.
void CDelvora32Doc::OnViewEventLog() {
    if (!m_pEventDlg)
        CreateEventLog();
    m_bEventLogVisible = !m_bEventLogVisible;
}

} // namespace dlv
