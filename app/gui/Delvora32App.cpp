/*
 * Runs the application from command line to shutdown and keeps the list of open documents.
 * InitInstance sets up messages, the single instance, language, main frame, commands and templates
 * in that order, then acts on the command line. OpenDocument sends a path to a matching template
 * or to the profile loader; AddDocument and AddProfileDocument then join document, view, frame and
 * event log in one DocEntry. Closing comes back through OnFrameClosing, which removes the entry.
 * The destructor undoes the global hooks that point into this object.
 */
#include "Delvora32App.h"

#include "AtomicFile.h"
#include "CStartDlg.h"

#include "FaultGuard.h"

#include "AppOptions.h"
#include "BackgroundOpen.h"
#include "Block3dTemplate.h"
#include "GpsCommand.h"
#include "MetrologyCommand.h"
#include "PuCommand.h"
#include "AntennaCommand.h"
#include "Bzip2Stream.h"
#include "Codepage.h"
#include "InterfaceLanguage.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "EventDlg.h"
#include "FileFilter.h"
#include "FileUtil.h"
#include "MainFrame.h"
#include "MessageSink.h"
#include "Paths.h"
#include "ProgramLibrary.h"
#include "ProgressPane.h"
#include "QtImageCodec.h"
#include "ProfileFileIo.h"
#include "QtMessageSink.h"
#include "QtProgressSink.h"
#include "RecentFileList.h"
#include "SeException.h"
#include "ShowScriptDlg.h"
#include "ToolBarWithCombo.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "SliderValueTips.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "WorkFolder.h"

#include <filesystem>
#include <QApplication>
#include <QGuiApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QTranslator>
#include <QLocalSocket>
#include <QMdiArea>
#include <QPrintDialog>
#include <QLabel>
#include <QStatusBar>
#include <QPrinter>
#include <QPrinterInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>

namespace dlv {
namespace {

constexpr unsigned IDS_NOT_SPLIT = 64357;

// The messages of the "/Split" switch: shown as boxes where there is a
// screen, and gathered for the one line a script reads on standard error.
class SplitMessages final : public IMessageSink {
public:
    // Without boxes Show gives the first answer of the button set at once, so a script is not left
    // waiting.
    explicit SplitMessages(IMessageSink* boxes) : m_pBoxes(boxes) {}
    MsgAnswer Show(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) override {
        std::string line = text;
        // Line breaks become spaces and messages are joined by a space, so that "a\nb" followed by
        // "c" is read as "a b c".
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        if (!m_line.empty())
            m_line += ' ';
        m_line += line;
        return m_pBoxes ? m_pBoxes->Show(text, caption, icon, buttons) : FirstAnswer(buttons);
    }
    const std::string& Line() const { return m_line; }

private:
    IMessageSink* m_pBoxes;
    std::string m_line;
};

bool HaveScreen() {
    const QString p = QGuiApplication::platformName();
    return qApp && p != "offscreen" && p != "minimal";
}

} // namespace

// Splits the file by channel; 0 only when every channel file was written.
int CDelvora32App::RunSplitSwitch(const std::string& path) {
    // The global sink points at a local object during the split, so the earlier one must be put
    // back before this function returns.
    IMessageSink* before = &MessageSink();
    SplitMessages messages(HaveScreen() ? before : nullptr);
    SetMessageSink(&messages);
    MessageFileScope named(path);
    // Starts as a failure, so an exception thrown by the split also gives a non-zero exit code.
    int rc = 1;
    try {
        rc = CF4Profile::SplitProfileFile(path);
    } catch (const std::exception& e) {
        messages.Show(e.what(), {}, MsgIcon::Error, MsgButtons::Ok);
    }
    SetMessageSink(before);
    if (rc != 0) {
        // A failure that showed no message still gets a line, built from the general text and the
        // path.
        const std::string why = messages.Line().empty() ? StrFormat(LoadString(IDS_NOT_SPLIT).c_str(), path.c_str())
                                                        : messages.Line();
        std::fprintf(stderr, "Delvora32 /Split: %s\n", why.c_str());
        std::fflush(stderr);
    }
    return rc;
}

namespace {

// Set by the constructor and cleared by the destructor, so static callbacks can find the
// application or learn that there is none.
CDelvora32App* g_app = nullptr;

// Part n of the document string of the profile template.
std::string DocStringPart(int n) { return dlv::DocStringPart(LoadString(129), n); }

} // namespace

// Parts are counted from 0 and divided by newlines. For "a\nbc\nd" and n = 1, start moves to 2,
// the next newline is at 4, and "bc" is returned. In the last part find gives npos, so the length
// runs past the end and substr stops at the end of the string. A part that does not exist gives an
// empty string.
std::string DocStringPart(const std::string& s, int n) {
    size_t start = 0;
    for (int i = 0; i < n; ++i) {
        start = s.find('\n', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    return s.substr(start, s.find('\n', start) - start);
}

// The entry owns the event log window, although that window is made with the main frame; so
// entries must go before the frame does.
DocEntry::~DocEntry() { delete eventDlg; }

// Exactly one of the two is filled: doc by AddProfileDocument, otherDoc by AddDocument. Code that
// serves both kinds must come through here.
CDocument* DocEntry::Document() const {
    if (doc)
        return doc.get();
    return otherDoc.get();
}

CDelvora32App::CDelvora32App() {
    g_app = this;
    SetApplicationScript(&m_script);
    m_script.m_makeWindow = [this]() -> ScriptWindow* {
        auto* w = new CShowScriptDlg(&m_script);
        w->show();
        return w;
    };
}

// Rebuilds the list of script paths and, when a combo is given, its items. Each item carries an
// index into m_scriptPaths, so an item filled before a new scan must not be used after it.
// Start-up passes null to build the paths alone.
void CDelvora32App::ScanScriptFiles(QComboBox* combo) {
    m_scriptPaths.clear();
    if (combo) {
        combo->clear();
        combo->addItem("No Script", kNoScriptData);
    }
    std::vector<std::string> names;
    if (DIR* d = ::opendir(ProgramDir().c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // The length test leaves out a file named just ".script", whose title would be empty.
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".script") == 0)
                names.push_back(name);
        }
        ::closedir(d);
    }
    // readdir gives no fixed order. Since items go in at the top, the sorted names "a" and "b" end
    // up in the combo as "b", "a", "No Script".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = GetExeDir() + name;
        struct stat st {};
        // Folders and broken links are dropped before the path is stored, so they take up no
        // index.
        if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            continue;
        m_scriptPaths.push_back(path);
        if (!combo)
            continue;
        // Each new entry goes first; one of the same text (any case) goes.
        const QString title = QString::fromStdString(name.substr(0, name.size() - 7));
        // MatchFixedString ignores case: with "Run.script" and "run.script" the later one in sort
        // order stays in the combo. Both paths stay in m_scriptPaths, so the other indexes still
        // hold.
        const int same = combo->findText(title, Qt::MatchFixedString);
        if (same >= 0)
            combo->removeItem(same);
        combo->insertItem(0, title, int(m_scriptPaths.size() - 1));
    }
}

// The order matters: ExitInstance needs a started program, documents close while the main frame
// still exists, and settings are written after the documents have stored theirs.
CDelvora32App::~CDelvora32App() {
    if (m_bStarted)
        ExitInstance();
    m_script.CloseWindow();
    if (ApplicationScript() == &m_script)
        SetApplicationScript(nullptr);
    CDelvora32View::s_fillScriptCombo = nullptr;
    CDelvora32View::s_selectScriptCombo = nullptr;
    m_docs.clear();
    m_pMainFrame.reset();
    // What the documents and profiles stored as they closed.
    FlushAppSettings();
    // Another application object may have taken the place since; its pointer is left alone.
    if (g_app == this)
        g_app = nullptr;
    // Both sinks are members that die right after this body, so the global pointers to them are
    // cleared first.
    SetMessageSink(nullptr);
    SetProgressSink(nullptr);
    CDelvora32Doc::s_pendingImport = nullptr;
}

CDelvora32App* CDelvora32App::Instance() { return g_app; }

// Made on first use and then kept, so choices made in the print dialog carry over to later calls.
// Returns null when the system has no default printer; the next call looks again.
QPrinter* CDelvora32App::GetPrinterDefaults() {
    if (!m_pPrinter) {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            return nullptr;
        m_pPrinter = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        m_pPrinter->setPageOrientation(QPageLayout::Landscape);
    }
    return m_pPrinter.get();
}

int CDelvora32App::DoPrintDialog(QWidget* parent) {
    QPrinter* printer = GetPrinterDefaults();
    if (!printer)
        return QDialog::Rejected;
    QPrintDialog dlg(printer, parent);
    dlg.setOption(QAbstractPrintDialog::PrintSelection, false);
    dlg.setOption(QAbstractPrintDialog::PrintToFile, false);
    return dlg.exec();
}

std::string CDelvora32App::GetExeDir() {
    std::string d = ProgramDir();
    // The slash lets callers append a file name directly. An empty folder stays empty, as adding a
    // slash would turn it into the root folder.
    if (!d.empty() && d.back() != '/')
        d += '/';
    return d;
}

std::string CDelvora32App::GetAppDataDir() {
    std::string d = UserDataDir();
    if (!d.empty() && d.back() != '/')
        d += '/';
    return d;
}

std::string CDelvora32App::GetTempDir() { return dlv::GetTempDir(); }

// False tells the caller not to go on: the file went to a running instance, the split is done, the
// processor lacks SSE2 or the named file did not open. After a split m_nExitCode holds the result.
bool CDelvora32App::InitInstance(const QStringList& args, Options options) {
    std::vector<std::string> argStore;
    for (const QString& a : args)
        argStore.push_back(a.toStdString());
    // These pointers lead into the strings of argStore, so they are taken only after it is full; a
    // later push_back could move the strings.
    std::vector<const char*> argv;
    for (const std::string& a : argStore)
        argv.push_back(a.c_str());
    CommandLine cl = ScanCommandLine(static_cast<int>(argv.size()), argv.data());
    // A file named from a shell is relative to the folder the program was started in;
    // start-up moves to the profile folder, and a running instance has a folder of its own.
    if (!cl.fileToOpen.empty() && cl.fileToOpen[0] != '/') {
        std::error_code ec;
        const std::string full = std::filesystem::absolute(cl.fileToOpen, ec).string();
        if (!ec) {
            // firstArg is what the running instance and the split receive, so it needs the full
            // path as well when it names the same file.
            if (cl.firstArg == cl.fileToOpen)
                cl.firstArg = full;
            cl.fileToOpen = full;
        }
    }

    m_pMessages = std::make_unique<QtMessageSink>();
    if (options.installMessageSink)
        SetMessageSink(m_pMessages.get());

    // 1. One running instance takes over files opened from the shell.
    if (options.singleInstance) {
        m_pBlock = std::make_unique<InstanceBlock>();
        // If the block cannot be made, start-up goes on without the single-instance check; only a
        // bad or overlong name is reported.
        if (!m_pBlock->Create()) {
            if (m_pBlock->LastError() == EINVAL || m_pBlock->LastError() == ENAMETOOLONG)
                ShowMessage("Error CreateFileMapping name <Delvora32MappingFile-1>", "ERROR_INVALID_HANDLE",
                            MsgIcon::None, MsgButtons::Ok);
        } else if (HandOverToRunningInstance(*m_pBlock, cl.firstArg)) {
            return false;
        }
    }

    // 2. Start-up proper. Saves a crash cut short leave temporaries beside
    // their targets: those of processes that are gone go now.
    CAtomicFile::RemoveInterruptedSaves();
    SE_Translator_Install();
    // Engine code without a command boundary of its own reports faults the same way.
    SetFaultGuard([](void (*fn)(void*), void* ctx) {
        SE_Translator_Install(); // once per thread: workers record too
        try {
            RunGuarded(fn, ctx);
            // True means that fn ran to its end; false means that it faulted and the fault was
            // already reported.
            return true;
        } catch (SE_Exception e) {
            e.Report();
            return false;
        }
    });
#if defined(__x86_64__) || defined(__i386__)
    if (!__builtin_cpu_supports("sse2")) {
        ShowMessageId(32968, MsgIcon::Error);
        return false;
    }
#endif
    // This mode leaves out the block and layer templates below and makes ProcessShellCommand start
    // with a new profile.
    if (cl.bDataOut)
        m_bDataOutOnly = true;
    if (cl.bSplit) {
        // Splitting needs neither language nor windows, so it runs and ends the start-up before
        // they are made.
        m_nExitCode = RunSplitSwitch(cl.firstArg);
        return false;
    }
    // Language: a resource library replaces the texts; Russian when it is missing.
    const StartupSettings s = ReadStartupSettings();
    // Comes before the filters, the main frame and the commands, because texts already read would
    // stay in the former language. The library loaded here is held until ExitInstance.
    m_nCurLang = ChooseLanguage(s.nCurLang, m_hLangLib);
    InstallQtTranslations(m_nCurLang);
    UseInterfaceLanguage(m_nCurLang);
    // The filter is a child of qApp, so a second application object in the same process finds it
    // and does not add another.
    if (qApp && !qApp->findChild<SliderValueTips*>())
        qApp->installEventFilter(new SliderValueTips(qApp));
    RecentFiles().ReadList();
    if (!s.strGprFolder.empty())
        (void)::chdir(s.strGprFolder.c_str());

    // Part 4 is the extension. Part 3, despite the name of its field, is the filter string that
    // the open and save dialogs pass to DialogFilter.
    m_strFilterExt = DocStringPart(4);
    m_strFilterName = DocStringPart(3);

    m_pProgress = std::make_unique<QtProgressSink>();
    SetProgressSink(m_pProgress.get());
    // Pictures of profiles are read and written through Qt's image classes.
    QtImageCodec::Install();

    ScanScriptFiles(nullptr);
    // The commands registered below attach to the main frame, so it has to exist first.
    m_pMainFrame = std::make_unique<CMainFrame>(this, m_pBlock.get());
    RegisterImportCommands();
    RegisterAppCommands();
    RegisterMetrologyCommand(*this, *m_pMainFrame);
    RegisterProcessingUnitCommand(*this, *m_pMainFrame);
    RegisterAntennaCommand(*m_pMainFrame);
    RegisterGpsCommand(*this, *m_pMainFrame);
    if (m_pBlock && m_pBlock->IsOpen()) {
        m_pServer = new QLocalServer(this);
        const QString name = QString::fromStdString(InstanceBlock::SocketPath());
        // A crashed instance leaves its socket file behind, and listen would then fail because the
        // name is taken. The next option limits the socket to the same user. If listen still
        // fails, the program runs on without taking files from later starts.
        QLocalServer::removeServer(name);
        m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
        if (m_pServer->listen(name))
            connect(m_pServer, &QLocalServer::newConnection, this, &CDelvora32App::OnHandOverConnection);
    }
    if (!m_bDataOutOnly)
        RegisterBlockTemplate(*this);
    RegisterShell();
    m_pMainFrame->showNormal();

    m_nMarginBottom = s.nMarginBottom;
    m_nMarginRight = s.nMarginRight;
    m_nMarginLeft = s.nMarginLeft;
    m_nMarginTop = s.nMarginTop;
    m_bIronSeek = s.bIronSeek;
    // Settings held in statics and shared objects are copied before ProcessShellCommand, so that a
    // document opened from the command line already uses them.
    CProfileViewCore::s_bRebarSearch = m_bIronSeek;
    m_bPrintTable = s.bPrintTable;
    m_bPrintScale = s.bPrintScale;
    m_bPrintFlipDib = s.bPrintFlipDib;
    m_nPrintHeader = m_nPrintFooter = 20;
    m_bDataOnDisk = s.bDataOnDisk;
    m_nProfFormat = s.nProfFormat;
    m_nCompressorType = s.nCompressorType;
    AppOptions::Instance().dataOnDisk = m_bDataOnDisk;
    AppOptions::Instance().writerStamp = m_dwWriterStamp;
    // Only mode 1 makes the profile writer compress; the default 3 writes plain files.
    AppBzip2Stream().SetCompressed(m_nCompressorType);
    CDelvora32Doc::s_nProfFormat = m_nProfFormat;
    m_bEmbedded = false;
    // From here on the destructor runs ExitInstance, also when the command line fails below and
    // this function returns false.
    m_bStarted = true;
    if (!m_bDataOutOnly)
        RegisterLayersTemplate();

    // Shown before the command line is acted on, so that a document opened by it can close the
    // start window.
    if (options.startDialog)
        m_pMainFrame->ShowStartDialog();
    if (!ProcessShellCommand(cl))
        return false;

    // The shared work folder: cleared unless another instance holds its guard, then held.
    const std::string work = GetTempDir();
    ClearFolder(work);
    m_pGuardFile = OpenLockFile(work);
    return true;
}

// A named file comes first, even in data-out mode, and failing to open it makes start-up fail.
// With neither a file nor that mode there is nothing to do and the result is true.
bool CDelvora32App::ProcessShellCommand(const CommandLine& cl) {
    if (!cl.fileToOpen.empty())
        return OpenDocument(cl.fileToOpen) != nullptr;
    if (m_bDataOutOnly) {
        // A new profile recorded from the radar, in a window of its own.
        // With nothing recorded the new profile starts empty: the program
        // stays up for the operator, who records in the acquisition window.
        auto doc = std::make_unique<CDelvora32Doc>();
        if (!doc->OnNewDocument())
            doc = std::make_unique<CDelvora32Doc>();
        AddProfileDocument(std::move(doc));
    }
    return true;
}

int CDelvora32App::ExitInstance() {
    if (!m_bStarted)
        return 0;
    // Cleared before the work starts, so a second call, such as the one from the destructor,
    // returns at once even if the clean-up faulted.
    m_bStarted = false;
    try {
        RunGuardedCall([&] {
            if (m_hLangLib) {
                // The lookup is removed before the library it may read from is unloaded; a text
                // asked for in between must not reach into freed memory.
                SetStringLookup(nullptr);
                FreeProgramLibrary(m_hLangLib);
                m_hLangLib = nullptr;
            }
            m_scriptPaths.clear();
            if (m_pServer)
                m_pServer->close();
            AppBzip2Stream().Unload();
            if (m_pGuardFile) {
                // Our own guard is released first, since a held guard keeps the folder from being
                // cleared.
                std::fclose(m_pGuardFile);
                m_pGuardFile = nullptr;
                ClearFolder(GetTempDir());
            }
        });
    } catch (SE_Exception e) {
        // A fault while cleaning up is reported and shutdown goes on; the result is 0 either way.
        e.Report();
    }
    return 0;
}

// Keeps at most one translator installed. The former one is removed before the new one is looked
// for, so a language without a translation, or one whose file does not load, leaves Qt's English
// texts rather than those of the previous language.
void CDelvora32App::InstallQtTranslations(int language) {
    static QTranslator* current = nullptr;
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
        current = nullptr;
    }
    const char* name = language == 1049 ? "qtbase_ru" : language == 936 ? "qtbase_zh_CN" : nullptr;
    if (!name)
        return; // Qt's own texts are English
    auto* t = new QTranslator;
    if (!t->load(QString::fromLatin1(name), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return;
    }
    QCoreApplication::installTranslator(t);
    current = t;
}

void CDelvora32App::OnHandOverConnection() {
    while (QLocalSocket* s = m_pServer->nextPendingConnection()) {
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            // A message can arrive in pieces. Until 12 bytes are there they stay in the socket's
            // buffer, and the next readyRead tests again.
            if (s->bytesAvailable() < 12)
                return;
            const QByteArray msg = s->readAll();
            uint32_t id = 0;
            // Only the first four bytes are used, as a number in the machine's own byte order.
            // They tell that something was handed over; the path is not read from the socket.
            std::memcpy(&id, msg.constData(), 4);
            s->disconnectFromServer();
            // Deletion is put off because this code runs inside a signal of the same socket.
            s->deleteLater();
            if (id == kMsgHandOver && m_pMainFrame)
                m_pMainFrame->OnHandOver();
        });
    }
}

// Gives null also when the file did open but its document is not a CDelvora32Doc; the document
// stays open then.
CDelvora32Doc* CDelvora32App::OpenDocumentFile(const std::string& path) {
    return dynamic_cast<CDelvora32Doc*>(OpenDocument(path));
}

// OpenDocument goes through the templates in the order they were registered, and the first one
// with a matching extension takes the file.
void CDelvora32App::RegisterTemplate(DocTemplate t) { m_templates.push_back(std::move(t)); }

// Takes over the document and, with a main frame, hands the view to a new frame. The returned
// pointer stays good while the list grows, because the list holds pointers to entries, not the
// entries themselves. It ends when the document closes.
DocEntry* CDelvora32App::AddDocument(OpenedDocument opened, unsigned templateId) {
    if (!opened.doc)
        return nullptr;
    auto entry = std::make_unique<DocEntry>();
    entry->otherDoc = std::move(opened.doc);
    entry->templateId = templateId;
    entry->view = opened.cview;
    CDocument* doc = entry->otherDoc.get();
    if (m_pMainFrame && opened.view) {
        // A window of any kind on screen: the start window has done its work.
        if (m_pMainFrame->m_pStartDlg)
            m_pMainFrame->m_pStartDlg->close();
        entry->frame = m_pMainFrame->AddFrame(opened.view, QString::fromStdString(doc->GetTitle()), templateId);
        // The frame asks this before it closes; a true answer means that the entry has already
        // left the list.
        entry->frame->canClose = [this, doc] { return OnFrameClosing(doc); };
        if (opened.eventLog) {
            entry->eventDlg = new CEventDlg(opened.eventLog, m_pMainFrame.get());
            entry->eventDlg->AppendDocTitle(doc->GetTitle());
        }
    } else {
        // No frame will own the view, so it is freed here, and the entry must not keep its
        // pointer.
        delete opened.view;
        entry->view = nullptr;
    }
    m_docs.push_back(std::move(entry));
    return m_docs.back().get();
}

CDocument* CDelvora32App::OpenDocument(const std::string& path) {
    CDocument* result = nullptr;
    // The early returns below leave only this lambda; result then stays null unless it was set
    // before.
    GuardCommand([&] {
        // Only an existing regular file opens, whoever names it.
        struct stat st{};
        if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            const std::string why = path.empty() || errno == ENOENT || errno == 0 ? ErrnoText(ENOENT) : ErrnoText(errno);
            ShowMessage(StrFormat(LoadString(63507).c_str(), path.c_str(), why.c_str()), LoadString(128),
                        MsgIcon::Error, MsgButtons::Ok);
            return;
        }
        // Open documents are compared by full path, so a relative name finds them too. A file
        // already open is brought to the front instead of being loaded twice.
        const std::string full = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
        for (auto& e : m_docs)
            if (e->Document()->GetPathName() == full) {
                if (e->frame && m_pMainFrame)
                    m_pMainFrame->MdiArea()->setActiveSubWindow(e->frame);
                result = e->Document();
                return;
            }
        // Another template's file opens through that template.
        const std::string ext = QString::fromStdString(CDelvora32Doc::Extension(full)).toLower().toStdString();
        for (const DocTemplate& t : m_templates)
            for (const std::string& x : t.extensions)
                if (x == ext && t.open) {
                    ProgressWindowScope scope(m_pProgress.get(), m_pMainFrame.get());
                    // A failed open gives an empty document and so a null entry: the file is not
                    // added to the recent list. The return below still ends the search, so the
                    // file is not tried as a profile.
                    if (DocEntry* e = AddDocument(t.open(full), t.id)) {
                        if (t.attach)
                            t.attach(*e);
                        RecentFiles().Add(full);
                        result = e->Document();
                    }
                    return;
                }
        // A file that no template claims is read as a profile, whatever its extension.
        auto opened = std::make_unique<CDelvora32Doc>();
        {
            ProgressWindowScope scope(m_pProgress.get(), m_pMainFrame.get());
            // A compressed profile shows its window and its first traces while it loads.
            const bool behind = m_pMainFrame && IsCompressedProfileFile(full);
            // Both ways fill the same document. When loading fails it is freed here, before a
            // frame or an entry has been made for it.
            if (!(behind ? OpenProfileBehindWindow(*m_pMainFrame, *opened, full) : opened->OnOpenDocument(full)))
                return;
        }
        result = AddProfileDocument(std::move(opened))->doc.get();
    });
    return result;
}

// Does for profiles what AddDocument does for other documents, but makes the view itself. Without
// a main frame the entry holds the document alone, with null view, frame and event log.
DocEntry* CDelvora32App::AddProfileDocument(std::unique_ptr<CDelvora32Doc> opened) {
    auto entry = std::make_unique<DocEntry>();
    entry->doc = std::move(opened);
    CDelvora32Doc* doc = entry->doc.get();
    // A profile on screen: the start window has done its work.
    if (m_pMainFrame && m_pMainFrame->m_pStartDlg)
        m_pMainFrame->m_pStartDlg->close();
    if (m_pMainFrame) {
        auto* view = CDelvora32View::CreateObject(doc);
        entry->view = view;
        entry->frame = m_pMainFrame->AddFrame(view, QString::fromStdString(doc->GetTitle()));
        QObject::connect(view, &CDelvora32View::statusTextChanged, m_pMainFrame.get(),
                         [this](int pane, const QString& text) {
                             if (pane == 0)
                                 m_pMainFrame->statusBar()->showMessage(text);
                             // The permittivity readout stands over the second pane.
                             else if (pane == 1 && m_pMainFrame->Pane(1))
                                 m_pMainFrame->Pane(1)->setText(text.isEmpty() ? QStringLiteral("CAP") : text);
                         });
        view->m_nextPrevWindows = [this] { return int(m_pMainFrame->MdiArea()->subWindowList().size()); };
        // Runs after the connections above, so status texts sent during the first update already
        // reach the panes.
        view->OnInitialUpdate();
        entry->frame->canClose = [this, doc] { return OnFrameClosing(doc); };
        entry->eventDlg = new CEventDlg(doc->m_pEventDlg.get(), m_pMainFrame.get());
        entry->eventDlg->AppendDocTitle(doc->GetTitle());
        // When the user hides the log window itself, the document's flag follows; otherwise the
        // next ToggleEventLog would switch the wrong way.
        entry->eventDlg->onHidden = [doc] { doc->m_bEventLogVisible = false; };
    }
    m_docs.push_back(std::move(entry));
    ShowSerializeTime(doc);
    return m_docs.back().get();
}

void CDelvora32App::ShowSerializeTime(const CDelvora32Doc* doc) {
    if (m_pMainFrame && doc)
        m_pMainFrame->Pane(3)->setText(QString("%1s").arg(doc->m_nLastSerializeSeconds));
    ShowSeriesPosition(doc);
}

void CDelvora32App::ShowSeriesPosition(const CDelvora32Doc* doc) {
    if (!m_pMainFrame || !doc)
        return;
    int index = 0, count = 0;
    doc->GetSeriesPosition(index, count);
    // Shows, for example, "2/5". The same pane also carries the permittivity readout, so whichever
    // was written last is seen.
    m_pMainFrame->Pane(1)->setText(QString("%1/%2").arg(index).arg(count));
}

void CDelvora32App::OnFileNew() {
    // The pointers lead into m_templates, so no template may be registered while the choice is
    // open.
    std::vector<const DocTemplate*> makers;
    for (const DocTemplate& t : m_templates)
        if (t.create)
            makers.push_back(&t);
    if (makers.empty())
        return;
    const DocTemplate* chosen = makers.front();
    // With a single maker there is nothing to ask. Otherwise the picked name is turned back into
    // its position, so of two equal names the first is used.
    if (makers.size() > 1) {
        QStringList names;
        for (const DocTemplate* t : makers)
            names << QString::fromStdString(t->name);
        bool ok = false;
        const QString pick = QInputDialog::getItem(m_pMainFrame.get(), QString::fromStdString(LoadString(57600)),
                                                   QString(), names, 0, false, &ok);
        if (!ok)
            return;
        chosen = makers[size_t(names.indexOf(pick))];
    }
    GuardCommand([&] { AddDocument(chosen->create(), chosen->id); });
}

void CDelvora32App::OnFileOpen() {
    // The profiles, then the files of the other templates, then all files.
    std::string filters = DialogFilter(m_strFilterName);
    for (const DocTemplate& t : m_templates)
        if (!t.filter.empty())
            filters += ";;" + DialogFilter(t.filter);
    filters += ";;" + DialogFilter(LoadString(61442));
    const QString filter = QString::fromStdString(filters);
    const QString start = QString::fromStdString(ReadGprFolder());
    // The remembered folder is offered only if it still exists. It is replaced below only after a
    // file has opened, so a failed try does not change it.
    const QString path = QFileDialog::getOpenFileName(m_pMainFrame.get(), QString::fromStdString(LoadString(61440)),
                                                      QFileInfo(start).isDir() ? start : QString(), filter);
    if (path.isEmpty())
        return;
    if (OpenDocument(path.toStdString()))
        WriteGprFolder(QFileInfo(path).absolutePath().toStdString());
}

bool CDelvora32App::SaveDocument(CDelvora32Doc* doc, bool saveAs) {
    if (!doc)
        return false;
    // A function set in m_savePathAsker takes the place of the file dialog, so saving can run
    // without one.
    auto ask = m_savePathAsker ? m_savePathAsker : [this](unsigned titleId, const std::string& proposal) {
        return QFileDialog::getSaveFileName(m_pMainFrame.get(), QString::fromStdString(LoadString(titleId)),
                                            QString::fromStdString(proposal),
                                            QString::fromStdString(DialogFilter(m_strFilterName)))
            .toStdString();
    };
    bool ok = false;
    {
        ProgressWindowScope scope(m_pProgress.get(), m_pMainFrame.get());
        // Save As passes an empty path, just as a document without a path does on a plain save.
        ok = doc->DoSave(saveAs ? std::string() : doc->GetPathName(), true, ask);
    }
    if (ok) {
        ShowSerializeTime(doc);
        // Saving may have changed the name, so the frame title, the event log title and the views
        // are brought up to date. After a failed save they stay as they were.
        if (DocEntry* e = Entry(doc)) {
            if (e->frame)
                e->frame->setWindowTitle(QString::fromStdString(doc->GetTitle()));
            if (e->eventDlg)
                e->eventDlg->AppendDocTitle(doc->GetTitle());
            if (e->view)
                doc->UpdateAllViews();
        }
    }
    return ok;
}

// Null for a null document or one no longer in the list. Callbacks rely on this to notice that
// their document has closed.
DocEntry* CDelvora32App::Entry(const CDocument* doc) {
    for (auto& e : m_docs)
        if (doc && e->Document() == doc)
            return e.get();
    return nullptr;
}

// Without a main frame the document added last counts as active.
DocEntry* CDelvora32App::ActiveEntry() const {
    if (!m_pMainFrame)
        return m_docs.empty() ? nullptr : m_docs.back().get();
    QMdiSubWindow* active = m_pMainFrame->MdiArea()->activeSubWindow();
    // Qt reports no active subwindow while the main window itself is inactive, for instance behind
    // a dialog; the current one still tells which document is meant.
    if (!active)
        active = m_pMainFrame->MdiArea()->currentSubWindow();
    for (auto& e : m_docs)
        if (e->frame && e->frame == active)
            return e.get();
    return nullptr;
}

CDelvora32Doc* CDelvora32App::ActiveDocument() const {
    DocEntry* e = ActiveEntry();
    // Null also when the active window belongs to another template, since only profile entries
    // fill doc.
    return e ? e->doc.get() : nullptr;
}

void CDelvora32App::ToggleEventLog(CDelvora32Doc* doc) {
    DocEntry* e = Entry(doc);
    if (!e)
        return;
    // The document switches its own flag first; the window is then made to match it.
    doc->OnViewEventLog();
    if (!e->eventDlg)
        return;
    if (doc->m_bEventLogVisible) {
        e->eventDlg->AppendDocTitle(doc->GetTitle());
        e->eventDlg->show();
    } else {
        e->eventDlg->hide();
    }
}

// Returns true when the frame may close. Cancel, or Yes with a save that fails, keeps the document
// open; No goes on and drops the changes. A document not in the list never holds up its frame.
bool CDelvora32App::OnFrameClosing(CDocument* doc) {
    for (size_t i = 0; i < m_docs.size(); ++i) {
        if (m_docs[i]->Document() != doc)
            continue;
        if (doc->IsModified()) {
            const MsgAnswer a = ShowMessage(StrFormat(LoadString(63508).c_str(), doc->GetTitle().c_str()),
                                            LoadString(128), MsgIcon::Question, MsgButtons::YesNoCancel);
            auto* profile = m_docs[i]->doc.get();
            // Profiles are saved through SaveDocument for its progress window and path dialog;
            // other documents save themselves.
            const auto save = [&] { return profile ? SaveDocument(profile, false) : doc->DoFileSave(); };
            if (a == MsgAnswer::Cancel || (a == MsgAnswer::Yes && !save()))
                return false;
        }
        // Moved out before the erase, so the document lives until this function returns while
        // Entry no longer finds it.
        std::unique_ptr<DocEntry> owned = std::move(m_docs[i]);
        m_docs.erase(m_docs.begin() + static_cast<long>(i));
        // The view goes with the frame; the document outlives it only until here.
        if (owned->view)
            doc->RemoveView(owned->view);
        return true;
    }
    return true;
}

bool CDelvora32App::CloseDocument(CDocument* doc) {
    DocEntry* e = Entry(doc);
    if (!e)
        return false;
    // Closing goes through the frame, whose canClose calls OnFrameClosing. Calling that directly
    // would remove the document and leave its window standing.
    if (e->frame)
        return e->frame->close();
    return OnFrameClosing(doc);
}

bool CDelvora32App::CloseAllDocuments() {
    // Goes from the newest to the oldest and stops at the first refusal; those closed before it
    // stay closed. The loop ends because a successful close takes its entry off the list.
    while (!m_docs.empty())
        if (!CloseDocument(m_docs.back()->Document()))
            return false;
    return true;
}

} // namespace dlv
