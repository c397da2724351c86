#pragma once
// CDelvora32Doc: the document of a profile window. Owns the profile, its undo
// snapshots (20 places) and its event log; reads and writes profile files by
// their extension.
#include "CommandTarget.h"
#include "Document.h"
#include "EventLog.h"
#include "F4Profile.h"
#include "GPRProf.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>
#include <functional>
#include <memory>
#include <string>

namespace dlv {

struct ForeignFormat;
struct ForeignSurvey;

inline constexpr int kUndoPlaces = 20;

class CDelvora32Doc : public CDocument, public CmdTargetOf<CDelvora32Doc> {
public:
    // The document's own commands (Delvora32DocCommands.cpp).
    static const CommandTable<CDelvora32Doc>& Commands();

    CDelvora32Doc();
    ~CDelvora32Doc() override;
    CDelvora32Doc(const CDelvora32Doc&) = delete;
    CDelvora32Doc& operator=(const CDelvora32Doc&) = delete;

    // 0 older profile (.dat), 1 profile (.gpr, .gpr2, .gprx), -1 refused.
    static int FileKind(const std::string& path);
    // The part of path from its last '.' on ("" without one).
    static std::string Extension(const std::string& path);

    // Opening a file: the framework's open, then Serialize.
    bool OnOpenDocument(const std::string& path);
    // A new profile: from the radar (acquisition) when that is available.
    bool OnNewDocument();
    // A new document on the acquisition window's live profile (one of the two); false when it cannot be copied.
    bool TakeRecording(const CF4Profile* profile, const CGPRProf* old);
    bool Serialize(bool storing, const std::string& path);
    bool OnSaveDocument(const std::string& path);
    // Asks for a path: (title string id, proposal) -> chosen path, empty on cancel.
    using PathAsker = std::function<std::string(unsigned titleId, const std::string& proposal)>;
    bool DoSave(const std::string& path, bool replace, const PathAsker& ask);
    // Whether "Save" is enabled.
    bool CanSave() const;

    // ---- undo snapshots and the event log ----
    // False, with the user told, when the copy could not be made: the command
    // that asked must not run, or its undo would restore something else.
    bool SaveUndo(unsigned nameId);
    // SaveUndo for a command that next writes every sample of the live profile
    // anew from the old ones. In memory the snapshot takes the live samples'
    // block itself and *from points at it, and the live profile gets a block
    // of the same layout whose contents the command must overwrite; otherwise
    // the samples are copied and *from is nullptr.
    bool SaveUndoHandingOver(unsigned nameId, const float** from);
    // Gives back the step the last SaveUndo took, for a command that then
    // changed nothing; the modified flag returns to wasModified.
    void WithdrawUndo(bool wasModified);
    void OnEditUndo();
    void OnEditRedo();
    bool CanUndo() const { return m_bCanUndo; }
    bool CanRedo() const { return m_nUndoPos < m_nUndoTop; }
    unsigned GetUndoNameId() const;
    unsigned GetRedoNameId() const;
    bool CreateEventLog();
    // Command 32945: toggles the event log's visibility.
    void OnViewEventLog();

    // ---- other makers' files (Delvora32DocImport.cpp; the formats' table in ForeignFormats.cpp) ----
    // The format a new document imports: OnNewDocument runs its import while
    // this is set; the application sets it around the making.
    static const ForeignFormat* s_pendingImport;
    // Runs the pending import; false in *asked when none is pending.
    bool RunPendingImport(bool* asked);
    // The readers of the table's rows, on the file the user chose.
    bool ImportSegyFile(const std::string& path);
    void OnExportSegy();
    bool ImportDztFile(const std::string& path);
    void OnExportDzt();
    bool ImportDtFile(const std::string& path);
    bool ImportSrsFile(const std::string& path);
    bool ImportTxtFile(const std::string& path);
    bool ImportScanFile(const std::string& path);
    // Other makers' surveys (Delvora32DocImportForeign.cpp).
    bool ImportDt1File(const std::string& path);
    bool ImportMalaFile(const std::string& path);
    bool ImportGprMaxFile(const std::string& path);
    void OnExportSegyStandard();
    // Asks the user to pick one of items (index, -1 on cancel); the GUI sets
    // it, without it the first is taken.
    static std::function<int(const std::string& title, const std::vector<std::string>& items)> s_chooseItem;
    // The .DZG log beside a DZT onto the imported traces; false without one.
    bool ApplyDzgBeside(const std::string& dztPath, int channels);
    // The map window's track beside the imported file, when it has coordinates.
    void WriteTrackBeside(const std::string& source);
    // A survey read by one of the readers above into the live profile.
    bool TakeForeignSurvey(const std::string& path, const ForeignSurvey& survey,
                           const std::function<bool(int, float*)>& read);
    // The first p in start..end-2 where data[p], data[p+1] are the tag's two characters, or -1.
    static int FindBytePair(const char* tag, const uint8_t* data, int start, int end);
    // What every importer does on success: the new path, no undo, counts, gain, range
    // (taken from seen {lo, hi} when the importer met the unit-gain extremes itself).
    void FinishImport(const std::string& path, const float* seen = nullptr);

    // Refreshes m_nTraceCount and m_nSampleCount from the live profile.
    void RefreshCounts();

    // The application's storage option for new profiles (1 float profile).
    static int s_nProfFormat;
    // Records a new profile from the radar; set by the acquisition subsystem.
    static std::function<bool(CDelvora32Doc&)> s_recordFromRadar;

    CF4Profile m_profile;
    int m_nLiveProfile = 1;
    int m_nUndoTop = 0, m_nUndoPos = 0;
    std::string m_strSegyFolder;
    bool m_b15BitColor = false;
    int m_nSubtractWindow = 0;
    // Set by the distance measurement window's background subtraction.
    bool m_bBackgroundSubtracted = false;
    int m_nMedianWindow = 3;
    int m_nTrendOrder = 1;
    CGPRProf m_oldProfile;
    int m_nSampleCount = 0, m_nTraceCount = 0;
    std::array<std::unique_ptr<CF4Profile>, kUndoPlaces + 1> m_undoProfiles; // places 1..20
    std::array<std::unique_ptr<CGPRProf>, kUndoPlaces + 1> m_undoOldProfiles;
    // The storage of the last snapshot let go, for the next one to reuse.
    std::unique_ptr<CF4Profile> m_spareProfile;
    std::unique_ptr<CGPRProf> m_spareOldProfile;
    bool m_bCanUndo = false;
    std::array<unsigned, kUndoPlaces + 1> m_undoNameIds{};
    unsigned m_nPendingNameId = 0;
    bool m_bSplitChannels = false;
    bool m_bRecordScript = false;
    bool m_bEventLogVisible = false;
    std::unique_ptr<CEventLog> m_pEventDlg;
    std::string m_strSrsFolder;
    bool m_bLinkFailed = false;

    // ---- project containers (GprxProject.cpp) ----
    std::string m_strUnpackFolder;     // with a trailing '/'; empty for plain files
    std::string m_strPrevUnpackFolder;
    std::string m_strInnerProfile;     // the profile file inside the unpack folder
    FILE* m_pFolderLock = nullptr;     // the unpack folder's guard

    // ---- file series (Delvora32DocSeries.cpp) ----
    struct SeriesViewSettings {
        std::vector<float> gain;
        float displayMin = 0, displayMax = 0, fGain = 0;
        int nAmpWinSize = 0, nAmpWinSizeHor = 0, nWhitePercent = 0, nBlackPercent = 0, nShiftPercent = 0;
        std::vector<uint32_t> palette;
    } m_seriesView;
    // The neighbouring file of the series, or "" (start: the document's file).
    std::string FindSeriesNeighbour(bool forward, const std::string* start = nullptr) const;
    void GetSeriesPosition(int& index, int& count) const;
    void OnNextFile();
    void OnPreviousFile();
    void OnUpdateNextFile(CCmdUI& ui);
    void OnUpdatePreviousFile(CCmdUI& ui);
    void SaveSeriesView();
    void RestoreSeriesView();
    // Tells the window what a series step carried over (the slider toolbar).
    static std::function<void(CDelvora32Doc&)> s_seriesViewRestored;

    // ---- the document's own commands (Delvora32DocCommands.cpp) ----
    void OnAntennaParams();
    void OnProcessingOptions();
    void OnToggle15BitColor();
    void OnUpdate15BitColor(CCmdUI& ui);
    void OnReverse();
    void OnLoadColourLevels();
    void OnCorrectPhase();
    void OnCreateHeightTable();
    // What the document asks of the application and windows; set by the GUI.
    struct Services {
        // Runs the processing options dialog on the values; false on Cancel.
        std::function<bool(int& trend, int& median, int& subtract, int traces, int& threshold, bool& normalize)>
            processingOptions;
        // The antenna parameter table of the radar; false when there is none here.
        std::function<bool(CDelvora32Doc&)> antennaParams;
        // Opens path with the desktop's viewer.
        std::function<void(const std::string&)> openWithShell;
    };
    static Services s_services;

    // Whole seconds the last Serialize took (the status bar shows them).
    int m_nLastSerializeSeconds = 0;
    // The path the last successful OnSaveDocument wrote.
    std::string m_strSavedPath;

private:
    bool TakeUndo(unsigned nameId, bool handOver);
    void ResetUndo();
    // The older profile became the profile: it shrinks and its snapshots go.
    void AfterConversion();
};

} // namespace dlv
