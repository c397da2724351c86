#include "Delvora32Doc.h"

#include "FileUtil.h"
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

namespace dlv {

int CDelvora32Doc::s_nProfFormat = 1;
std::function<bool(CDelvora32Doc&)> CDelvora32Doc::s_recordFromRadar;

namespace {

const char* kSection = "VedIzevo Init";

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void RefuseExtension(const std::string& path) {
    ShowMessage(StrFormat(LoadString(105).c_str(), CDelvora32Doc::Extension(path).c_str()), LoadString(128),
                MsgIcon::Warning, MsgButtons::Ok);
}

// The horizontal gain window that covers any profile, until a file says otherwise.
void ApplyAmpWinRule(const CF4Profile& p) {
    if (p.m_header.nAmpWinSizeHor != p.m_header.nTraces)
        WriteProfileInt("Header Init", "AmpWinSizeHor", p.m_header.nAmpWinSizeHor);
}

} // namespace

CDelvora32Doc::CDelvora32Doc() {
    try {
        RunGuardedCall([this] {
            m_nTrendOrder = GetProfileInt(kSection, "NTrend", 1);
            m_profile.m_bNormalize = GetProfileInt(kSection, "SpektrNormolize", 1) != 0;
            m_nMedianWindow = GetProfileInt(kSection, "WinMed", 3);
            m_nSubtractWindow = GetProfileInt(kSection, "SubWin", 0);
            m_bSplitChannels = GetProfileInt(kSection, "SplitMultiChanalFile", 0) != 0;
            m_b15BitColor = GetProfileInt(kSection, "15bitColor", 0) != 0;
            m_strSegyFolder = GetProfileString(kSection, "SEGYfolder", "");
            m_strSrsFolder = GetProfileString(kSection, "SRSfolder", "");
            m_profile.LoadHeaderDefaults();
            m_profile.ClearData();
            // The older 16-bit profile is not part of this build: the float profile is live.
            m_nLiveProfile = 1;
            RefreshCounts();
            CreateEventLog();
        });
    } catch (SE_Exception e) {
        e.Report();
    }
}

CDelvora32Doc::~CDelvora32Doc() {
    WriteProfileInt(kSection, "NTrend", m_nTrendOrder);
    WriteProfileInt(kSection, "SpektrNormolize", m_profile.m_bNormalize ? 1 : 0);
    WriteProfileInt(kSection, "WinMed", m_nMedianWindow);
    WriteProfileInt(kSection, "SubWin", m_nSubtractWindow);
    WriteProfileInt(kSection, "SplitMultiChanalFile", m_bSplitChannels ? 1 : 0);
    WriteProfileInt(kSection, "15bitColor", m_b15BitColor ? 1 : 0);
    WriteProfileString(kSection, "SEGYfolder", m_strSegyFolder);
    WriteProfileString(kSection, "SRSfolder", m_strSrsFolder);
    m_profile.SaveHeaderDefaults();
}

std::string CDelvora32Doc::Extension(const std::string& path) {
    const std::string name = FileNamePart(path);
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

int CDelvora32Doc::FileKind(const std::string& path) {
    const std::string ext = Lower(Extension(path));
    if (ext == ".dat")
        return 0;
    if (ext == ".gpr" || ext == ".gpr2" || ext == ".gprx")
        return 1;
    return -1;
}

void CDelvora32Doc::RefreshCounts() {
    m_nTraceCount = m_profile.m_header.nTraces;
    m_nSampleCount = m_profile.m_header.nSamples;
}

void CDelvora32Doc::ResetUndo() {
    m_nUndoPos = 0;
    m_nUndoTop = 0;
    m_bCanUndo = false;
}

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
            if (!s_recordFromRadar || !s_recordFromRadar(*this)) {
                ResetUndo();
                return;
            }
            RefreshCounts();
            ApplyAmpWinRule(m_profile);
            ok = true;
        });
        return ok;
    } catch (SE_Exception e) {
        e.Report();
        return false;
    }
}

bool CDelvora32Doc::Serialize(bool storing, const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const int kind = FileKind(path);
    const std::string ext = Lower(Extension(path));
    bool ok = false;
    if (kind < 0) {
        RefuseExtension(path);
        return false;
    }
    if (storing) {
        if (m_nLiveProfile == 1 && kind == 0) {
            ShowMessage(LoadString(106), LoadString(128), MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        if (ext == ".gprx") {
            // Project containers are not part of this build.
            RefuseExtension(path);
            return false;
        }
        m_profile.m_bSplitChannels = m_bSplitChannels;
        ok = SaveProfileFile(m_profile, path);
    } else {
        if (kind == 0 || ext == ".gprx") {
            // Older profiles and project containers are not part of this build.
            RefuseExtension(path);
            return false;
        }
        WriteProfileInt("Header Init", "AmpWinSizeHor", INT_MAX);
        ok = LoadProfileFile(m_profile, path);
        RefreshCounts();
        if (ok) {
            ApplyAmpWinRule(m_profile);
            m_nLiveProfile = 1;
        }
        ResetUndo();
        if (ok && m_b15BitColor)
            m_profile.SetPalette555(true);
    }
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
        path = path.substr(0, path.size() - ext.size()) + ".gpr2";
    } else if (ext != ".gpr" && ext != ".gpr2" && ext != ".gprx") {
        RefuseExtension(path);
        return false;
    }
    if (!Serialize(true, path))
        return false;
    SetModifiedFlag(false);
    m_strSavedPath = path;
    return true;
}

bool CDelvora32Doc::DoSave(const std::string& pathIn, bool replace, const PathAsker& ask) {
    std::string path = pathIn;
    if (path.empty()) {
        std::string proposal;
        if (!replace && !GetPathName().empty()) {
            std::string folder = FolderPart(GetPathName());
            if (!folder.empty() && folder.back() != '/')
                folder += '/';
            proposal = folder + "Копия" + FileNamePart(GetPathName());
        } else if (!GetPathName().empty()) {
            proposal = GetPathName();
        } else {
            std::string t = GetTitle();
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

bool CDelvora32Doc::CanSave() const {
    const std::string ext = Lower(Extension(GetPathName()));
    if (ext == ".dat")
        return m_nLiveProfile == 0;
    return ext == ".gpr" || ext == ".gpr2";
}

// ---- undo snapshots ----

bool CDelvora32Doc::SaveUndo(unsigned nameId) {
    try {
        RunGuardedCall([&] {
            if (m_pEventDlg)
                m_pEventDlg->AddEvent(nameId);
            bool moved = false;
            if (m_nUndoPos < kUndoPlaces) {
                ++m_nUndoPos;
            } else {
                m_undoProfiles[1].reset();
                for (int p = 1; p < kUndoPlaces; ++p)
                    m_undoProfiles[static_cast<size_t>(p)] = std::move(m_undoProfiles[static_cast<size_t>(p + 1)]);
                m_undoProfiles[kUndoPlaces].reset();
                moved = true;
            }
            auto& slot = m_undoProfiles[static_cast<size_t>(m_nUndoPos)];
            if (!slot)
                slot = std::make_unique<CF4Profile>(false); // snapshots always live in memory
            slot->CopyFrom(m_profile);
            m_nPendingNameId = nameId;
            if (nameId != 0) {
                if (moved) {
                    for (int p = 1; p < kUndoPlaces; ++p)
                        m_undoNameIds[static_cast<size_t>(p)] = m_undoNameIds[static_cast<size_t>(p + 1)];
                    m_undoNameIds[kUndoPlaces] = 0;
                }
                m_undoNameIds[static_cast<size_t>(m_nUndoPos)] = nameId;
            }
            m_bCanUndo = true;
            m_nUndoTop = m_nUndoPos;
            SetModifiedFlag(true);
        });
        return true;
    } catch (SE_Exception e) {
        e.Report();
        return false;
    }
}

void CDelvora32Doc::OnEditUndo() {
    if (m_nUndoPos < 1)
        return;
    try {
        RunGuardedCall([&] {
            for (CView* v : Views())
                v->m_bUndoPending = true;
            auto copy = std::make_unique<CF4Profile>(false);
            copy->CopyFrom(m_profile);
            auto& slot = m_undoProfiles[static_cast<size_t>(m_nUndoPos)];
            if (slot)
                m_profile.CopyFrom(*slot);
            slot = std::move(copy);
            RefreshCounts();
            std::swap(m_nPendingNameId, m_undoNameIds[static_cast<size_t>(m_nUndoPos)]);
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

void CDelvora32Doc::OnEditRedo() {
    if (m_nUndoPos >= m_nUndoTop)
        return;
    try {
        RunGuardedCall([&] {
            const size_t p = static_cast<size_t>(m_nUndoPos + 1);
            auto copy = std::make_unique<CF4Profile>(false);
            copy->CopyFrom(m_profile);
            if (m_undoProfiles[p])
                m_profile.CopyFrom(*m_undoProfiles[p]);
            m_undoProfiles[p] = std::move(copy);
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

unsigned CDelvora32Doc::GetUndoNameId() const {
    if (m_nUndoPos >= 1 && m_nUndoPos <= kUndoPlaces)
        return m_undoNameIds[static_cast<size_t>(m_nUndoPos)];
    return 0;
}

unsigned CDelvora32Doc::GetRedoNameId() const {
    if (m_nUndoPos < m_nUndoTop - 1)
        return m_nPendingNameId;
    if (m_nUndoPos >= 0 && m_nUndoPos < m_nUndoTop)
        return m_undoNameIds[static_cast<size_t>(m_nUndoPos + 1)];
    return 0;
}

bool CDelvora32Doc::CreateEventLog() {
    CEventLog::Owner owner;
    owner.kind = 1;
    owner.undo = [this] { OnEditUndo(); };
    owner.redo = [this] { OnEditRedo(); };
    m_pEventDlg = std::make_unique<CEventLog>(std::move(owner));
    return m_bEventLogVisible;
}

void CDelvora32Doc::OnViewEventLog() {
    if (!m_pEventDlg)
        CreateEventLog();
    m_bEventLogVisible = !m_bEventLogVisible;
}

} // namespace dlv
