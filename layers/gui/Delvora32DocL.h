#pragma once
// CDelvora32DocL: the document of a layers window. Owns one layer set (the
// profile embedded in it), keeps 20 undo steps of it, reads and writes layer
// files, starts a layer set from a profile file, steps through a numbered
// file series and carries its own event log. Views borrow it.
#include "CommandTarget.h"
#include "Document.h"
#include "EventLog.h"
#include "LayersProf.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace dlv {

inline constexpr unsigned kLayersTemplateId = 131;

// What the layer properties dialog edits: one id's look and medium.
struct LayerProps {
    int id = 0;
    double epsilon = 1, velocity = 300;
    uint32_t colour = 0; // 0x00BBGGRR
    int fill = 0;        // hatch pattern 0..19
    std::string name;
    // The layer set (its thickness at trace, renumbering); may be null.
    CLayersProf* layers = nullptr;
    int trace = 0;
};

class CDelvora32DocL : public CDocument, public CmdTargetOf<CDelvora32DocL> {
public:
    CDelvora32DocL();
    ~CDelvora32DocL() override;
    CDelvora32DocL(const CDelvora32DocL&) = delete;
    CDelvora32DocL& operator=(const CDelvora32DocL&) = delete;
    static const CommandTable<CDelvora32DocL>& Commands();

    // A new layer file beside the profile the layer set names.
    bool OnNewDocument();
    // A profile path starts a new layer set; anything else is read as a layer file.
    bool OnOpenDocument(const std::string& path);
    // Reads or writes path by its extension (.ldt, .gprx); false when refused or failed.
    bool Serialize(const std::string& path, bool storing);
    bool DoFileSave() override;
    bool DoSaveAs();

    // ---- undo ----
    bool SaveUndo(unsigned nameId);
    // Gives back the step the last SaveUndo took, for a command that then
    // changed nothing; the modified flag returns to wasModified.
    void WithdrawUndo(bool wasModified);
    void OnEditUndo();
    void OnEditRedo();
    unsigned GetUndoNameId() const;
    unsigned GetRedoNameId() const;
    bool CanUndo() const { return m_bCanUndo; }
    bool CanRedo() const { return m_nUndoTop < m_nRedoTop; }

    // ---- layer operations on every trace ----
    void SelectLayer(int trace, int index);
    void DeselectLayer(int trace, int index);
    bool DeleteLayer(int trace, int index);
    // The properties dialog for one boundary, applied to every boundary of its
    // id; the dialog's result when it was accepted, else 0.
    int EditBoundaryProperties(int trace, int index);

    // ---- file series ----
    // The neighbouring file of the series (+1 next, -1 previous), empty when none.
    static std::string SeriesNeighbour(const std::string& path, int dir);
    // Place in the series (from 1) and the number of files in it.
    static void SeriesPlace(const std::string& path, int* place, int* total);
    bool OpenNeighbour(int dir);

    // Refreshes the counts and the kind from the layer set.
    void RefreshCounts();

    // Windows installed by the application; tests replace them.
    // The properties dialog: true when accepted with the edited values.
    static std::function<bool(LayerProps&)> s_editProps;
    // The path to save under (proposal), empty on cancel.
    static std::function<std::string(const std::string& proposal)> s_askSavePath;
    // Shows or hides the event log window of a document.
    std::function<void(bool show)> onEventLogShown;
    // Status pane 1 text: the file's place in its series.
    std::function<void(const std::string&)> onSeriesText;

    CLayersProf m_layers;
    int m_nRedoTop = 0, m_nUndoTop = 0;
    std::array<unsigned, 21> m_undoNames{}; // 1..20
    unsigned m_nNameCarry = 0;
    bool m_b555 = false;
    int m_nSubWin = 0, m_nWinMed = 3, m_nTrend = 1;
    int m_nSamples = 0, m_nTraces = 0;
    std::array<std::unique_ptr<CLayersProf>, 21> m_undoSlots; // 1..20
    bool m_bCanUndo = false;
    int m_nKind = 1;
    bool m_bEventLogShown = false;
    std::unique_ptr<CEventLog> m_pEventLog;

private:
    void ResetUndo();
    void Changed();
    // Every boundary with the id of boundary index on trace takes state.
    void SetLayerSelection(int trace, int index, int state);
    // Every row, every boundary but the last: f(row, index).
    template <class F>
    void ForEachBoundary(F&& f);

    // Commands.
    void OnUndo() { OnEditUndo(); }
    void OnRedo() { OnEditRedo(); }
    void OnUpdateUndo(CCmdUI& ui) { ui.Enable(CanUndo()); }
    void OnUpdateRedo(CCmdUI& ui) { ui.Enable(CanRedo()); }
    void OnSave() { DoFileSave(); }
    void OnSaveAs() { DoSaveAs(); }
    void OnRemoveSelected();
    void OnClearMarkers();
    void OnUpdateClearMarkers(CCmdUI& ui) { ui.Enable(!m_layers.m_pEditPoints.empty()); }
    void OnSelectAll();
    void OnDeselectAll();
    void OnRemoveAll();
    void On555();
    void OnUpdate555(CCmdUI& ui) { ui.SetCheck(m_b555); }
    void OnEventLog();
    void OnUpdateEventLog(CCmdUI& ui) { ui.SetCheck(m_bEventLogShown); }
    void OnNext() { OpenNeighbour(1); }
    void OnPrevious() { OpenNeighbour(-1); }
    void OnUpdateNext(CCmdUI& ui) { ui.Enable(!SeriesNeighbour(GetPathName(), 1).empty()); }
    void OnUpdatePrevious(CCmdUI& ui) { ui.Enable(!SeriesNeighbour(GetPathName(), -1).empty()); }
    void OnExportGpx();
    void OnUpdateExportGpx(CCmdUI& ui) { ui.Enable(m_nKind == 1 && (m_layers.m_profile.m_header.dwFlags & 0x4000)); }
};

} // namespace dlv
