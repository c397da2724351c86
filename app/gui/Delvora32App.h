#pragma once
// CDelvora32App: the one application object. Decides at start-up whether
// this process runs at all (a running instance takes over the file), reads
// the settings, chooses the interface language, creates the main frame,
// opens the named file and holds the shared work folder's guard.
#include "AppSettings.h"
#include "InstanceBlock.h"
#include "ProcScript.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QComboBox;

class QLocalServer;
class QPrinter;

namespace dlv {

class CDocument;
class CDelvora32Doc;
struct ForeignFormat;
class CEventDlg;
class CEventLog;
class CMainFrame;
class CSizeFrame;
class CView;
class QtMessageSink;
class QtProgressSink;

// One open document and its windows.
struct DocEntry {
    DocEntry() = default;
    DocEntry(const DocEntry&) = delete;
    DocEntry& operator=(const DocEntry&) = delete;
    // The event log window reads the document's log: it goes first.
    ~DocEntry();
    std::unique_ptr<CDelvora32Doc> doc;   // a profile document (template 129)
    std::unique_ptr<CDocument> otherDoc;  // a document of another template
    unsigned templateId = 129;
    CDocument* Document() const;
    CSizeFrame* frame = nullptr;
    CView* view = nullptr; // owned by the frame
    CEventDlg* eventDlg = nullptr;
};

// A document and its window, as a template makes them.
struct OpenedDocument {
    std::unique_ptr<CDocument> doc;
    QWidget* view = nullptr; // becomes the frame's widget; borrows doc
    CView* cview = nullptr;  // the same view as the document's view, when it is one
    CEventLog* eventLog = nullptr; // the document's event log, shown in a window of its own
};

// A document template other than the profile's (129): 130 the 3D block, 131
// the layers. Its id is its menu resource and the id of its strings.
struct DocTemplate {
    unsigned id = 0;
    std::vector<std::string> extensions; // lower case with the dot: ".ldt"
    // Opens path; an empty doc when it failed (the document has told the user).
    std::function<OpenedDocument(const std::string& path)> open;
    // Makes a new document (File > New); an empty doc when none was made.
    std::function<OpenedDocument()> create;
    std::string name;   // shown when File > New asks for the kind
    std::string filter; // of the open dialog: "Delvora32 3D Files (*.prd)"
    // Gives a document just opened its further windows (optional).
    std::function<void(DocEntry& entry)> attach;
};

// Part n (from 0) of a document template's string, parts split by newlines.
std::string DocStringPart(const std::string& docString, int n);

class CDelvora32App : public QObject {
    Q_OBJECT
public:
    CDelvora32App();
    ~CDelvora32App() override;
    static CDelvora32App* Instance();

    struct Options {
        // Off in tests that start several application objects side by side.
        bool singleInstance = true;
        // Off in tests that record the messages themselves.
        bool installMessageSink = true;
        // The start window "Начало работы": the program's own start shows
        // it; tests that start the application leave it off.
        bool startDialog = false;
    };
    // Start-up with the arguments after the program name; false ends the process.
    bool InitInstance(const QStringList& args, Options options);
    bool InitInstance(const QStringList& args) { return InitInstance(args, Options{}); }
    int ExitInstance();
    // The process's exit status when InitInstance ended start-up ("/Split").
    int ExitCode() const { return m_nExitCode; }

    // Opens an existing regular file as a document of the template its
    // extension names (or activates it when open).
    CDocument* OpenDocument(const std::string& path);
    // The same for a profile file: the profile document, nullptr otherwise.
    CDelvora32Doc* OpenDocumentFile(const std::string& path);
    void RegisterTemplate(DocTemplate t);
    // Opens path (a profile or a layer file) as a layers document (template 131).
    CDocument* OpenAsLayers(const std::string& path);
    // Gives a profile document its window, view and event log and makes it active.
    DocEntry* AddProfileDocument(std::unique_ptr<CDelvora32Doc> doc);
    // The import commands of the File menu (AppImportCommands.cpp), one for
    // each foreign format: each makes its format the pending import of a new
    // profile document.
    void RegisterImportCommands();
    CDelvora32Doc* OnImportCommand(const ForeignFormat& format);
    // Several files chosen at once: each imported and saved as .gpr2 beside
    // its source (or in a chosen folder), one progress window, one summary.
    void RunBatchImport(const ForeignFormat& format, const std::vector<std::string>& files);
    // Files of the import formats known by their extension (the table's
    // extensions: DZT, DT1, MALA, gprMax, SEG-Y) as profiles for the 3D block: imported as a batch, a
    // profile already made from a file taken as it is. The profiles, in the
    // files' order; empty when the user cancelled.
    std::vector<std::string> ImportForBlock(const std::vector<std::string>& files);
    const std::vector<DocTemplate>& Templates() const { return m_templates; }

private:
    struct BatchFile {
        std::string path;
        const ForeignFormat* format; // nullptr: no format takes its name
    };
    std::vector<std::string> ImportBatch(const std::vector<BatchFile>& files, bool takeMade);

public:
    // Gives a made document its window (menu templateId) and makes it active.
    DocEntry* AddDocument(OpenedDocument opened, unsigned templateId);
    // The entry of the active window, of any kind.
    DocEntry* ActiveEntry() const;
    bool SaveDocument(CDelvora32Doc* doc, bool saveAs);
    // Closes the document's window; asks to save a modified document.
    bool CloseDocument(CDocument* doc);
    // The window of the document is closing: asks to save, then forgets the document.
    bool OnFrameClosing(CDocument* doc);
    bool CloseAllDocuments();
    CDelvora32Doc* ActiveDocument() const;
    DocEntry* Entry(const CDocument* doc);
    const std::vector<std::unique_ptr<DocEntry>>& Documents() const { return m_docs; }
    void ToggleEventLog(CDelvora32Doc* doc);
    void ShowSerializeTime(const CDelvora32Doc* doc);

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    QtProgressSink* Progress() const { return m_pProgress.get(); }
    InstanceBlock* Block() const { return m_pBlock.get(); }

    // File > New: a new document of a template that makes them (asking for
    // the kind when several do).
    void OnFileNew();
    // File > Open: asks for a file in "GPRFolder" and opens it.
    void OnFileOpen();
    // Asks for a path to save to; replaced by tests.
    std::function<std::string(unsigned titleId, const std::string& proposal)> m_savePathAsker;

    // Printer defaults: the default printer in landscape, made on first need;
    // afterwards what the operator chose. nullptr without a printer.
    QPrinter* GetPrinterDefaults();
    // The print dialog on the defaults; QDialog::Accepted or Rejected.
    int DoPrintDialog(QWidget* parent);

    // Qt's own texts (file dialogs, standard buttons) in the interface
    // language: 1049 Russian, 936 Chinese, English otherwise. Called again
    // whenever the language changes.
    static void InstallQtTranslations(int language);

    // ---- the application's commands (AppCommands.cpp) ----
    void RegisterAppCommands();
    // A window of another part of the program behind a Service command; a
    // command without one opens nothing. Registering again replaces it; a
    // handler added later with CMainFrame::AddCommand replaces the command.
    void RegisterServiceWindow(unsigned id, std::function<void()> open);
    void OpenServiceWindow(unsigned id);
    void OnLanguage(int language);
    // Whether the resource library of language loads now (loaded and freed).
    bool LanguageAvailable(int language);
    void OnFactorySettings();
    void OnMemoryReport();
    void OnCheckMeasureLibrary();
    void OnFormLibrary();
    // Starts the program again (language change); tests replace it.
    void RestartInstance();
    std::function<void()> m_restart;
    // The MIME types, the desktop entry and its split action; silent.
    void RegisterShell();
    // The series position of the document, as the status bar shows it ("2/4").
    void ShowSeriesPosition(const CDelvora32Doc* doc);

    static std::string GetExeDir();
    // The measurement library answers with the digest and size kept by the program.
    static bool CheckMeasureLibrary();
    static std::string GetAppDataDir();
    static std::string GetTempDir();

    int m_nPrintHeader = 20, m_nPrintFooter = 20;
    int m_nMarginBottom = 0, m_nMarginTop = 0, m_nMarginRight = 0, m_nMarginLeft = 0;
    bool m_bPrintTable = true, m_bPrintScale = true, m_bPrintFlipDib = false;
    bool m_bDataOnDisk = false;
    std::string m_strFilterName, m_strFilterExt;
    bool m_bEmbedded = false;
    void* m_hLangLib = nullptr;
    int m_nCurLang = 1049;
    int m_nProfFormat = 1;
    uint32_t m_dwWriterStamp = 0x44563332; // "DV32"
    std::vector<std::string> m_scriptPaths;
    // The processing script of the program, one for all views.
    CProcScript m_script;
    // The "*.script" files of the program folder into m_scriptPaths and,
    // when given, the combo ("No Script" last, item data the path's index).
    void ScanScriptFiles(QComboBox* combo);
    bool m_bIronSeek = false;
    bool m_bDataOutOnly = false;
    int m_nExitCode = 0;
    int m_nCompressorType = 3;
    void* m_hFormLib = nullptr;
    bool m_bFormShown = false;
    std::map<unsigned, std::function<void()>> m_serviceWindows;

private:
    void OnHandOverConnection();
    bool ProcessShellCommand(const CommandLine& cl);
    int RunSplitSwitch(const std::string& path);
    void RegisterLayersTemplate();

    std::unique_ptr<QtMessageSink> m_pMessages;
    std::unique_ptr<QtProgressSink> m_pProgress;
    std::unique_ptr<InstanceBlock> m_pBlock;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    std::vector<std::unique_ptr<DocEntry>> m_docs;
    std::vector<DocTemplate> m_templates;
    QLocalServer* m_pServer = nullptr;
    std::unique_ptr<QPrinter> m_pPrinter;
    FILE* m_pGuardFile = nullptr;
    bool m_bStarted = false;
};

} // namespace dlv
