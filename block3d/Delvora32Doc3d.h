#pragma once
// CDelvora32Doc3d: the document of a 3D block. Collects the source profiles,
// assembles them into the block (equally spaced, or at their positions across
// the lines), keeps 20 undo copies of the block in temporary files and the
// event log of the changes; reads and writes the block file.
#include "CommandTarget.h"
#include "Document.h"
#include "EventLog.h"
#include "F4Volume.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dlv {

inline constexpr int kBlockUndoPlaces = 20;

class CDelvora32Doc3d : public CDocument, public CmdTargetOf<CDelvora32Doc3d> {
public:
    static const CommandTable<CDelvora32Doc3d>& Commands();
    CDelvora32Doc3d();
    ~CDelvora32Doc3d() override;
    CDelvora32Doc3d(const CDelvora32Doc3d&) = delete;
    CDelvora32Doc3d& operator=(const CDelvora32Doc3d&) = delete;

    // Asks for the source profiles, starting in folder: the chosen paths
    // (empty on cancel). The GUI installs the file dialog; tests their list.
    using ProfilesAsker = std::function<std::vector<std::string>(const std::string& folder)>;
    static ProfilesAsker s_askProfiles;
    // Asks for a path to save to: (title string id, proposal) -> path, empty on cancel.
    using PathAsker = std::function<std::string(unsigned titleId, const std::string& proposal)>;
    static PathAsker s_askSavePath;

    // A new block: asks for profiles; false when none was loaded (the
    // document is then discarded).
    bool OnNewDocument();
    // Asks for profiles and loads them; the number loaded.
    int AddProfiles();
    // Loads the files (sorted by path) as sources; the number loaded. A file
    // that cannot be opened ends the adding (reported).
    int LoadProfiles(std::vector<std::string> paths);
    void SortSourcesByPosition();

    // ---- commands ----
    void OnAddProfiles();                 // 206
    bool CanAddProfiles() const { return m_bCollecting; }
    void OnAssemble();                    // 207
    bool CanAssemble() const { return m_bCollecting && m_sources.size() > 1; }
    void OnEditUndo();                    // 57643
    void OnEditRedo();                    // 57644
    bool CanUndo() const { return m_bCanUndo; }
    bool CanRedo() const { return m_nUndoPos < m_nUndoCount; }
    void OnEventLog();                    // 32945
    void OnFileSave();                    // 57603
    void OnFileSaveAs();                  // 57604
    bool DoFileSave() override;
    void UpdateAddProfiles(CCmdUI& ui) { ui.Enable(CanAddProfiles()); }
    void UpdateAssemble(CCmdUI& ui) { ui.Enable(CanAssemble()); }
    void UpdateUndo(CCmdUI& ui) { ui.Enable(CanUndo()); }
    void UpdateRedo(CCmdUI& ui) { ui.Enable(CanRedo()); }
    void UpdateEventLog(CCmdUI& ui) { ui.SetCheck(m_bEventLogShown); }
    void UpdateSave(CCmdUI& ui) { ui.Enable(!m_bCollecting || !m_sources.empty()); }
    // Shows or hides the event log's window (set by the window's owner).
    std::function<void(bool shown)> onEventLogToggled;
    // Called after a save under a new path (the window's title follows).
    std::function<void()> onSaved;

    bool AssembleEqualSpacing();
    bool AssembleByPosition();

    // Records the block before a change named by string nameId.
    bool SaveUndo(unsigned nameId);
    unsigned GetUndoNameId() const;
    unsigned GetRedoNameId() const;

    // ---- files ----
    // A foreign or damaged block file is refused (reported): no document.
    bool OnOpenDocument(const std::string& path);
    bool OnSaveDocument(const std::string& path);
    bool DoSave(const std::string& path, bool replace, const PathAsker& ask);

    bool CreateEventLog();
    void ClearSources();

    CF4Volume m_volume;
    bool m_bCanUndo = false;
    std::array<std::unique_ptr<CF4Volume>, kBlockUndoPlaces + 1> m_pUndo; // places 1..20
    std::array<unsigned, kBlockUndoPlaces + 1> m_undoNameId{};
    unsigned m_nPendingNameId = 0;
    int m_nUndoCount = 0;
    int m_nUndoPos = 0;

    std::vector<std::unique_ptr<CF4Profile>> m_sources;
    std::vector<std::string> m_sourceNames;
    bool m_bCollecting = false;

    int64_t m_nStartPos = 0, m_nEndPos = 0;
    int m_nFirstSample = 0, m_nLastSample = 0;
    int m_nAssembleMode = 0; // 0 equal spacing, 1 by header positions

    bool m_bEventLogShown = false;
    std::unique_ptr<CEventLog> m_pEventLog;
    // Whole seconds the last read took (the status bar shows them).
    int m_nLastSerializeSeconds = 0;

private:
    struct Source;
    bool Assemble(int mode);
    // The first-arrival fix-up for a block that starts at sample F of its sources.
    void AdjustFirstArrival();
    // Takes source X's marks into slice s.
    void CopyMarks(int x, int slice, int traces);
    void Finish();
    int64_t Offset(const CF4Profile& x) const;
};

} // namespace dlv
