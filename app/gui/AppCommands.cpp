// The application's own commands: File (print and page setup), Options
// (iron seek, compression, language, storage, factory settings), Service
// (the windows of the device and test parts) and Help (change list, memory
// report, measurement-library check, About). A view or document that
// carries the same id comes first.
#include "Delvora32App.h"

#include "AppOptions.h"
#include "CDX9TestDlg.h"
#include "CScanSkvaDlg.h"
#include "CUnLineDlg.h"
#include "CVideoScreen.h"
#include "Bzip2Stream.h"
#include "Delvora32Doc.h"
#include "EventDlg.h"
#include "QtStringTable.h"
#include "ScanCommand.h"
#include "FileUtil.h"
#include "HyperLink.h"
#include "InterfaceLanguage.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "SlideToolBar.h"
#include "MessageSink.h"
#include "Paths.h"
#include "ProfileViewCore.h"
#include "ProgramLibrary.h"
#include "SeException.h"
#include "Settings.h"
#include "SharedServices.h"
#include "ShellRegistration.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "ViewDialogs.h"
#include "AppDialogs.h"
#include "ProezdDlg.h"
#include "SerialFilesPosition.h"
#include "ProcessingDialogs.h"
#include "MeasureLibrary.h"
#include "Delvora32View.h"
#include "CDevTesting.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QUrl>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPageSetupDialog>
#include <QPrinter>
#include <QPlainTextEdit>
#include <QFileInfo>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <sstream>

namespace dlv {

namespace {

// /proc/meminfo values in KB.
std::map<std::string, long long> MemInfo() {
    // Reads lines such as "MemTotal: 16314020 kB" into the map under "MemTotal". If the file
    // cannot be read the map is empty, and looking up a missing key with [] then gives 0.
    std::map<std::string, long long> m;
    std::ifstream in("/proc/meminfo");
    std::string key;
    long long value = 0;
    std::string unit;
    while (in >> key >> value) {
        // Takes the rest of the line, so entries with and without a unit are read alike.
        std::getline(in, unit);
        if (!key.empty() && key.back() == ':')
            key.pop_back();
        m[key] = value;
    }
    return m;
}

} // namespace

// ---- the change list ----

CHistory::CHistory(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(LoadString(70020)));
    auto* v = new QVBoxLayout(this);
    m_editText = new QPlainTextEdit(this);
    m_editText->setObjectName("1413");
    m_editText->setReadOnly(true);
    v->addWidget(m_editText);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    v->addWidget(ok);
    resize(600, 400);
    // Called last, because it fills m_editText, which must exist by then.
    OnInitDialog();
}

// Loads the text from the program folder. On failure the message appears and the dialog stays
// usable with an empty field.
void CHistory::OnInitDialog() {
    const std::string path = CDelvora32App::GetExeDir() + "history.txt";
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) {
        ShowMessage(StrFormat("%s\n%s", path.c_str(), std::strerror(errno)), LoadString(128), MsgIcon::Error);
        return;
    }
    const QByteArray bytes = f.readAll();
    // UTF-16LE as it is; a last odd byte is no character.
    const auto n = bytes.size() / 2;
    m_editText->setPlainText(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), n));
}

// ---- the About box ----

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(LoadString(70021)));
    auto* v = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    v->addWidget(icon);
    uint16_t a = 0, b = 0, c = 0, d = 0;
    GetAppFileVersion(&a, &b, &c, &d);
    m_version = new QLabel(QString("Delvora32 %1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d), this);
    v->addWidget(m_version);
    // The compiler fills these in when it compiles this source, so a build that does not recompile
    // it keeps the earlier time.
    m_buildTime = new QLineEdit(QString::fromLatin1(__TIME__ "  " __DATE__), this);
    m_buildTime->setReadOnly(true);
    v->addWidget(m_buildTime);
    // The maker's addresses are settings; these are their defaults.
    const std::string mail = GetProfileString("About", "Mail", "info@quarrimet.example");
    const std::string site = GetProfileString("About", "Site", "https://quarrimet.example/");
    const std::string page = GetProfileString("About", "Page", "https://quarrimet.example/delvora32/");
    for (const std::string& link : {"mailto:" + mail, site, page}) {
        const QString url = QString::fromStdString(link);
        // Shows a mail link without its 7-character prefix, while the link itself keeps it.
        const QString shown = url.startsWith("mailto:") ? url.mid(7) : url;
        auto* l = new CHyperLink(shown, url, this);
        l->SetUnderlineMode(1);
        l->setObjectName("link");
        m_links.push_back(l);
        v->addWidget(l, 0, Qt::AlignLeft);
    }
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    v->addWidget(ok);
}

// ---- the commands ----

void CDelvora32App::RegisterServiceWindow(unsigned id, std::function<void()> open) {
    // A second registration for the same id replaces the first. The menu commands look the id up
    // when they are used, so a window may be registered after its command.
    m_serviceWindows[id] = std::move(open);
}

void CDelvora32App::OpenServiceWindow(unsigned id) {
    // A window that is not part of this program yet opens nothing, silently,
    // as a window that cannot be created does.
    auto it = m_serviceWindows.find(id);
    if (it != m_serviceWindows.end() && it->second)
        it->second();
}

// Starts a second copy of the program and ends this one. A function in m_restart takes over the
// whole job when it is set. Settings are written out first, because the new process reads them
// while this one may still be running.
void CDelvora32App::RestartInstance() {
    if (m_restart) {
        m_restart();
        return;
    }
    FlushAppSettings();
    QStringList args;
    // The path is noted before the documents are closed, since there is no active document
    // afterwards. The new process gets it as its only argument.
    if (CDelvora32Doc* d = ActiveDocument())
        if (!d->GetPathName().empty())
            args << QString::fromStdString(d->GetPathName());
    // If a document refuses to close, the restart is given up and the program keeps running.
    if (m_pMainFrame && !CloseAllDocuments())
        return;
    // The program of the program folder; a start that fails is said, and the
    // operator restarts by hand: the language is stored already.
    QProcess next;
    next.setProgram(QString::fromStdString(
        JoinPath(ProgramDir(), QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString())));
    next.setArguments(args);
    // A detached process outlives this one. When it cannot be started the messages appear, but
    // this instance still closes.
    if (!next.startDetached()) {
        ShowMessage(next.errorString().toStdString(), "Error", MsgIcon::Error);
        ShowMessage(LoadString(51901), LoadString(128), MsgIcon::Information);
    }
    if (m_pMainFrame)
        m_pMainFrame->close();
    QCoreApplication::quit();
}

// Switches the interface language and restarts. 1049 needs no library; for the others one is
// loaded, and m_hLangLib keeps it for as long as its texts are in use.
void CDelvora32App::OnLanguage(int target) {
    if (m_nCurLang == target)
        return;
    if (m_hLangLib) {
        // The lookup goes before the library, so that no text is asked for from code that has been
        // unloaded.
        SetStringLookup(nullptr);
        FreeProgramLibrary(m_hLangLib);
        m_hLangLib = nullptr;
        if (m_pMainFrame)
            m_pMainFrame->update();
    }
    if (target != 1049) {
        void* lib = nullptr;
        // ChooseLanguage returns the language it really set. Anything but the target ends the
        // switch here, before CurLang is stored and before a restart.
        if (ChooseLanguage(target, lib) != target)
            return;
        m_hLangLib = lib;
    }
    m_nCurLang = target;
    // Stored before RestartInstance, which flushes the settings for the new process to read.
    WriteProfileInt("SectView", "CurLang", target);
    InstallQtTranslations(target);
    UseInterfaceLanguage(target);
    RestartInstance();
}

// Tries the library out: it is loaded, asked for its string function and released again. The
// built-in language and the current one need no trial. The language menu calls this whenever its
// entries are updated.
bool CDelvora32App::LanguageAvailable(int language) {
    if (language == 1049 || language == m_nCurLang)
        return true;
    void* lib = LoadProgramLibrary(LoadString(language == 936 ? 40027 : 51899));
    const bool ok = LibrarySymbol(lib, "DlvLoadString") != nullptr;
    FreeProgramLibrary(lib);
    return ok;
}

// Deletes the stored settings after a confirmation; any answer but Yes leaves them alone.
void CDelvora32App::OnFactorySettings() {
    if (ShowMessage(LoadString(52048), LoadString(128), MsgIcon::Error, MsgButtons::YesNo) != MsgAnswer::Yes)
        return;
    if (!DeleteAppSettings())
        ShowMessage(std::strerror(errno ? errno : EIO), "Error", MsgIcon::Information);
    // Written after the deletion, which would otherwise remove it again, so the next start uses
    // language 1049.
    WriteProfileInt("SectView", "CurLang", 1049);
}

// Estimates how many traces fit into memory and shows that with the system's figures. The values
// of MemInfo are in KB, hence the factor 1024.
void CDelvora32App::OnMemoryReport() {
    auto m = MemInfo();
    // Kernels without MemAvailable fall back to MemFree; count is used for the test because []
    // would add the key.
    const long long totalPhys = m["MemTotal"], freePhys = m.count("MemAvailable") ? m["MemAvailable"] : m["MemFree"];
    // The address space of this 64-bit process is no limit; what the system
    // will commit is.
    const long long totalVirt = m["CommitLimit"], freeVirt = std::max(0LL, m["CommitLimit"] - m["Committed_AS"]);
    const long long kTrace = 2092;
    // Takes a fixed 90 MiB off the physical memory and divides by the bytes per trace. With 1 GiB
    // this is (1073741824 - 94371840) / 2092 = 468150. The clamp below limits the result to
    // 10000..640000.
    long long a = (totalPhys * 1024 - 94371840LL) / kTrace;
    a = std::clamp(a, 10000LL, 640000LL);
    malloc_trim(0);
    const long long b = std::max(freeVirt, 0LL) * 1024 / kTrace;
    // The smaller estimate wins and is rounded down to whole thousands: 468150 becomes 468000.
    // Only the physical estimate has a lower limit, so little memory left to commit can bring the
    // result down to 0.
    const long long traces = std::min(a, b) / 1000 * 1000;
    // The format comes from the string table, so each translation must keep five long placeholders
    // in this order.
    ShowMessage(StrFormat(LoadString(33082).c_str(), long(totalPhys), long(freePhys), long(totalVirt), long(freeVirt),
                          long(traces)),
                LoadString(128), MsgIcon::Information);
}

namespace {

using GetVersionFn = int (*)(uint16_t*, uint16_t*, uint16_t*, uint16_t*);

// What the library check shows: the version from the library's own function, then the digest, size
// and comparison. md5Error is an errno value, and 0 means that the digest was obtained.
struct MeasureLibraryResult {
    bool loaded = false, versionOk = false;
    int v[4] = {};
    int md5Error = 0;
    std::string hex;
    int digestLength = 0;
    long size = 0;
    bool matches = false;
};

// Gathers the facts without showing anything; OnCheckMeasureLibrary turns them into messages.
MeasureLibraryResult QueryMeasureLibrary() {
    MeasureLibraryResult r;
    void* lib = LoadProgramLibrary("Gaugekit.dll");
    auto ver = reinterpret_cast<GetVersionFn>(LibrarySymbol(lib, "MU_GetFileVersion"));
    // Tells that the version function was found, so a library without that function counts as not
    // loaded here.
    r.loaded = ver != nullptr;
    if (ver) {
        uint16_t v[4] = {};
        r.versionOk = ver(&v[0], &v[1], &v[2], &v[3]) != 0;
        for (int i = 0; i < 4; ++i)
            r.v[i] = v[i];
    }
    FreeProgramLibrary(lib);
    // The digest, its size and the comparison with the kept values: one check for every caller.
    const metrology::MeasureLibraryReport m = metrology::ReadMeasureLibrary();
    // A library that could not be read has no error number of its own here and is reported as a
    // missing file.
    r.md5Error = m.loaded ? m.error : ENOENT;
    r.hex = m.digest;
    r.digestLength = m.length;
    r.size = long(m.size);
    r.matches = m.matches;
    return r;
}

} // namespace

void CDelvora32App::OnCheckMeasureLibrary() {
    const MeasureLibraryResult r = QueryMeasureLibrary();
    std::string text;
    // A version function that fails is told as an input/output error, a missing one as a missing
    // file. Neither stops the check.
    if (r.versionOk)
        text = StrFormat("Metrology library file version: %d.%d.%d.%d\n\r\n\r", r.v[0], r.v[1], r.v[2], r.v[3]);
    else
        text = std::string("Error file version\n\r") + std::strerror(r.loaded ? EIO : ENOENT) + "\n\r\n\r";
    // Without a digest there is nothing to compare, so this message replaces the whole report,
    // including the version text gathered above.
    if (r.md5Error != 0) {
        ShowMessage(std::strerror(r.md5Error), "Error MD5", MsgIcon::Error);
        return;
    }
    text += "Calculate hash MD5: ";
    // The system's own text for error 0, as the failing case has returned already.
    text += std::strerror(0);
    text += "\n\r" + r.hex + "\n\r" + std::to_string(r.digestLength) + " byte 128 bit MD5 hashing algorithm\n\r\n\r";
    text += " Metrology library file size: " + std::to_string(r.size) + "bytes\n\r\n\r";
    text += r.matches ? "Correct Metrology library file" : "Incorrect Metrology library file";
    text += "\n\r";
    ShowMessage(text, "Metrology library file version tested", MsgIcon::Information);
}

// Works as a toggle: the first call creates the form, the next destroys it. The library stays
// loaded while the form is shown, because the form's code lives in it.
void CDelvora32App::OnFormLibrary() {
    using CreateFn = void* (*)(void* parent);
    using DestroyFn = void (*)();
    if (!m_hFormLib) {
        m_hFormLib = LoadFormLibrary();
        if (!m_hFormLib)
            return;
    }
    auto create = reinterpret_cast<CreateFn>(LibrarySymbol(m_hFormLib, "_CreateForm"));
    auto destroy = reinterpret_cast<DestroyFn>(LibrarySymbol(m_hFormLib, "_DestroyForm"));
    if (m_bFormShown) {
        if (destroy)
            destroy();
        m_bFormShown = false;
    } else if (create) {
        void* form = create(m_pMainFrame.get());
        m_bFormShown = form != nullptr;
        // The pointer comes as void*, so no adjustment happens in the cast: the library must
        // return the address of the QWidget itself.
        if (auto* w = static_cast<QWidget*>(form)) {
            // Puts the form in the lower left corner of the screen: at a height of 1080 its top is
            // 650. Without a screen 768 is assumed, which gives 338.
            const int h = m_pMainFrame && m_pMainFrame->screen() ? m_pMainFrame->screen()->geometry().height() : 768;
            w->setGeometry(0, h - 430, 650, 430);
            w->show();
            if (m_pMainFrame)
                w->stackUnder(m_pMainFrame.get());
        }
    }
    // Reached after hiding and after a failed creation alike. The handle is cleared with the
    // release, so the next call loads the library again.
    if (!m_bFormShown) {
        FreeProgramLibrary(m_hFormLib);
        m_hFormLib = nullptr;
    }
}

// Fills the hooks of the document and the dialogs, then adds the commands to the main frame, which
// must exist by now. The functions keep this, so the application object has to outlive them.
void CDelvora32App::RegisterAppCommands() {
    CMainFrame* f = m_pMainFrame.get();

    // The acquisition window's protocol panel is an event log window of its own (owner kind 4).
    ProtocolHooks().make = [](QWidget* owner) -> QWidget* {
        // The dialog gets only a bare pointer to the log. The function connected to destroyed
        // holds the shared pointer, and so keeps the log alive until the dialog's own destructor
        // has run.
        auto log = std::make_shared<CEventLog>(CEventLog::Owner{4, {}, {}});
        auto* d = new CEventDlg(log.get(), owner);
        d->m_pOwnerWindow = owner;
        QObject::connect(d, &QObject::destroyed, [log] {}); // the log goes with the window
        return d;
    };
    ProtocolHooks().line = [](QWidget* panel, const std::string& line) {
        // Posting hands the event over to Qt, which deletes it after delivery, and lets a line
        // come from a thread other than the panel's.
        QCoreApplication::postEvent(panel, new EventTextEvent(line));
    };

    // What the profile document asks of the windows.
    CDelvora32Doc::s_services.openWithShell = [](const std::string& path) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
    // The parameters serve as input and output. They are written only after the dialog is
    // accepted; false tells the caller that nothing changed.
    CDelvora32Doc::s_services.processingOptions = [this](int& trend, int& median, int& subtract, int traces,
                                                         int& threshold, bool& normalize) {
        CPredObrOpt dlg(m_pMainFrame.get());
        dlg.m_nTrendOrder = trend;
        dlg.m_nMedianWindow = median;
        dlg.m_nSubtractWindow = subtract;
        dlg.m_nSubtractWindowMax = traces;
        dlg.m_bSubtractPercent = false; // the document's window is a count of traces
        dlg.m_nThreshold = threshold;
        dlg.m_bNormalizeSpectra = normalize;
        if (dlg.exec() != QDialog::Accepted)
            return false;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Queued, so it runs when control returns to the event loop. The wait cursor therefore
        // stays through the work the caller does right after this function returns.
        QMetaObject::invokeMethod(qApp, [] { QApplication::restoreOverrideCursor(); }, Qt::QueuedConnection);
        trend = dlg.m_nTrendOrder;
        median = dlg.m_nMedianWindow;
        subtract = dlg.m_nSubtractWindow;
        threshold = dlg.m_nThreshold;
        normalize = dlg.m_bNormalizeSpectra;
        return true;
    };
    // A step through a series carries the display settings to the slider toolbar.
    CDelvora32Doc::s_seriesViewRestored = [this](CDelvora32Doc& doc) {
        const auto& v = doc.m_seriesView;
        if (CSlideToolBar* bar = m_pMainFrame ? m_pMainFrame->SlideBar() : nullptr) {
            // The carried values are the profile's already: the views must not apply them again.
            std::vector<CDelvora32View*> loading;
            // Only views whose flag is still down are noted, so that a flag raised elsewhere is
            // not lowered at the end.
            for (const auto& d : m_docs)
                if (auto* view = dynamic_cast<CDelvora32View*>(d->view); view && !view->m_bLoadingBar) {
                    view->m_bLoadingBar = true;
                    loading.push_back(view);
                }
            // The toolbar holds whole numbers, so a gain of 2.7 is shown as 2. A gain of exactly 0
            // switches m_nGainMode to 1.
            bar->m_nGain = int(v.fGain);
            bar->m_nGainMode = v.fGain == 0 ? 1 : 0;
            bar->m_nBrightness = v.nBlackPercent;
            bar->m_nBrightnessCopy = v.nWhitePercent;
            bar->m_nContrast = v.nShiftPercent;
            bar->SetControls();
            bar->m_spinGain->setValue(int(v.fGain));
            // The brightness box counts the other way round: 300 in nBlackPercent is shown as 700.
            bar->m_spinBrightness->setValue(1000 - v.nBlackPercent);
            bar->m_spinContrast->setValue(v.nShiftPercent);
            for (CDelvora32View* view : loading)
                view->m_bLoadingBar = false;
        }
        // A document without an entry skips the title updates; an entry may also lack a frame or
        // an event window.
        if (DocEntry* e = Entry(&doc)) {
            if (e->frame)
                e->frame->setWindowTitle(QString::fromStdString(doc.GetTitle()));
            if (e->eventDlg)
                e->eventDlg->AppendDocTitle(doc.GetTitle());
        }
        ShowSeriesPosition(&doc);
    };
    // Next and previous file are on the slider toolbar too.
    if (CSlideToolBar* bar = f->SlideBar()) {
        bar->addSeparator();
        // An id the frame does not know yet is passed over, so these two commands must be added
        // before this function runs to appear on the bar.
        for (unsigned id : {33212u, 33211u})
            if (QAction* a = f->Command(id))
                bar->addAction(a);
    }
    // File
    f->AddCommand(57606, LoadQString(57606), [this] {
        // Without a printer the command does nothing.
        if (QPrinter* p = GetPrinterDefaults()) {
            QPageSetupDialog dlg(p, m_pMainFrame.get());
            dlg.exec();
        }
    });
    f->AddCommand(57605, LoadQString(57605), [this] {
        CPageSetupDlg dlg(m_pMainFrame.get());
        dlg.m_settings = PrintLayout::Load();
        if (dlg.exec() != QDialog::Accepted)
            return;
        // Saved for later starts and copied into the application's members, so the margins and
        // print options change for this session too.
        dlg.m_settings.Save();
        m_nMarginTop = dlg.m_settings.marginTop;
        m_nMarginBottom = dlg.m_settings.marginBottom;
        m_nMarginLeft = dlg.m_settings.marginLeft;
        m_nMarginRight = dlg.m_settings.marginRight;
        m_bPrintTable = dlg.m_settings.printTable;
        m_bPrintScale = dlg.m_settings.printScale;
        m_bPrintFlipDib = dlg.m_settings.flipImage;
    });

    // Options
    f->AddCommand(
        236, LoadQString(236),
        [this] {
            // Three places are kept in step: the member for the check mark, the static for new
            // views and the stored setting. Views already open are not touched here.
            m_bIronSeek = !m_bIronSeek;
            // Views opened from now on start in the rebar search.
            CProfileViewCore::s_bRebarSearch = m_bIronSeek;
            WriteProfileInt("SectView", "IronSeek", m_bIronSeek ? 1 : 0);
        },
        [this](QAction* a) {
            a->setEnabled(true);
            a->setCheckable(true);
            a->setChecked(m_bIronSeek);
        });
    f->AddCommand(
        245, LoadQString(245),
        [this] {
            CBzip2Stream& bz = AppBzip2Stream();
            // Switching off goes back to plain mode before the library is unloaded; switching on
            // changes the mode only if the library loads.
            if (bz.GetMode() == CBzip2Stream::kBzip2) {
                bz.SetCompressed(CBzip2Stream::kPlain);
                bz.Unload();
            } else if (bz.Load()) {
                bz.SetCompressed(CBzip2Stream::kBzip2);
            }
            // Read back from the stream, not assumed, so a failed load keeps the old mode in the
            // member and the setting.
            m_nCompressorType = bz.GetMode();
            WriteProfileInt("VedIzevo Init", "CompressorType", m_nCompressorType);
        },
        [](QAction* a) {
            a->setEnabled(true);
            a->setCheckable(true);
            a->setChecked(AppBzip2Stream().GetMode() == CBzip2Stream::kBzip2);
        });
    const struct {
        unsigned id;
        int lang;
    } langs[] = {{260, 1049}, {261, 1033}, {40026, 936}};
    // One handler serves the three languages, each with its own copy of the number. The check mark
    // follows m_nCurLang and the entry is enabled only if its library can be used.
    for (const auto& l : langs) {
        const int lang = l.lang;
        f->AddCommand(
            l.id, LoadQString(l.id), [this, lang] { OnLanguage(lang); },
            [this, lang](QAction* a) {
                a->setCheckable(true);
                a->setChecked(m_nCurLang == lang);
                a->setEnabled(LanguageAvailable(lang));
            });
    }
    f->AddCommand(1288, LoadQString(1288), [this] { OnFactorySettings(); });
    f->AddCommand(
        32840, LoadQString(32840),
        [this] {
            // The change reaches the running program through AppOptions and the next start through
            // the stored setting.
            m_bDataOnDisk = !m_bDataOnDisk;
            AppOptions::Instance().dataOnDisk = m_bDataOnDisk;
            WriteProfileInt("Header Init", "DataFileBuf", m_bDataOnDisk ? 1 : 0);
        },
        [this](QAction* a) {
            a->setEnabled(true);
            a->setCheckable(true);
            a->setChecked(m_bDataOnDisk);
        });
    // Two commands that exclude each other: 199 selects format 1 and 200 format 0. Both compare
    // with the same member, so choosing one takes the mark off the other.
    for (int format : {1, 0}) {
        f->AddCommand(
            format ? 199 : 200, LoadQString(format ? 199 : 200),
            [this, format] {
                m_nProfFormat = format;
                CDelvora32Doc::s_nProfFormat = format;
                WriteProfileInt("VedIzevo Init", "ProfFormat", format);
            },
            [this, format](QAction* a) {
                a->setEnabled(true);
                a->setCheckable(true);
                a->setChecked(m_nProfFormat == format);
            });
    }

    // The series window and the railway run window, modal and without a parent.
    RegisterServiceWindow(32999, [] {
        CSerialFilesPosition dlg(nullptr);
        dlg.exec();
    });
    RegisterServiceWindow(32950, [] {
        CProezdDlg dlg(nullptr);
        dlg.exec();
    });
    // Service: windows of the device, acquisition and test parts, opened
    // through RegisterServiceWindow; the ones always enabled say so.
    RegisterServiceWindow(33040, [] { CDX9TestDlg::Open(); });
    RegisterServiceWindow(1620, [] { CUnLineDlg::ToggleStandalone(); });
    RegisterServiceWindow(33013, [] {
        CCameraTest test(0);
        test.CaptureTest();
    });
    // The radar test dialog needs no document.
    CDevTesting::s_boreholePanel = [](QWidget *parent, CRadarDev *radar) {
        // The panel lives on the stack and exec returns when it is closed, so the radar pointer is
        // needed only for that long.
        CScanSkvaDlg panel(parent, radar, false);
        panel.m_bContinuousOn = true;
        panel.m_bStepOn = true;
        panel.UpdateMotorButtons();
        panel.exec();
    };
    // Unlike RegisterServiceWindow, emplace keeps a window that was registered for 282 earlier.
    m_serviceWindows.emplace(282, [] {
        CDevTesting dlg(nullptr);
        dlg.exec();
    });
    // 239, 280 and 193 get no window in this function. Their entries open something only when
    // another part has registered one.
    for (unsigned id : {32999u, 239u, 280u, 282u, 33013u, 193u, 32950u, 33040u, 1620u}) {
        const bool always = id == 239 || id == 282;
        // Whether a window is registered is asked at each update, so a late registration enables
        // its entry. 239 and 282 are enabled regardless, and without a window OpenServiceWindow
        // does nothing.
        f->AddCommand(
            id, LoadQString(id), [this, id] { OpenServiceWindow(id); },
            [this, id, always](QAction* a) { a->setEnabled(always || m_serviceWindows.count(id) != 0); });
    }
    // The update function loads the library ahead of the command and keeps the handle, which
    // OnFormLibrary then uses instead of loading it. After the form is hidden and the library
    // released, the next update loads it again.
    f->AddCommand(33108, LoadQString(33108), [this] { OnFormLibrary(); }, [this](QAction* a) {
        // Loaded quietly here; only the command itself reports a missing library.
        if (!m_hFormLib)
            m_hFormLib = LoadProgramLibrary("Auxmod.dll");
        a->setEnabled(true);
    });
    // These ids have no text and an empty handler, so choosing them has no effect.
    for (unsigned id : {32872u, 32873u, 32876u})
        f->AddCommand(id, QString(), [] {});

    // Help
    f->AddCommand(32988, LoadQString(32988), [this] {
        // Has no parent, so the window is independent of the main frame, while the About box below
        // belongs to it.
        CHistory dlg(nullptr);
        dlg.exec();
    });
    f->AddCommand(32996, LoadQString(32996), [this] { OnMemoryReport(); });
    f->AddCommand(33220, LoadQString(33220), [this] { OnCheckMeasureLibrary(); });
    f->AddCommand(57664, LoadQString(57664), [this] {
        CAboutDlg dlg(m_pMainFrame.get());
        dlg.exec();
    });
}

void CDelvora32App::RegisterShell() {
    // The full path of the running program goes into each registration, so they follow the program
    // when it is started from another folder.
    const std::string exe = QCoreApplication::applicationFilePath().toStdString();
    if (exe.empty())
        return;
    // Failures keep the old registration; nothing is shown.
    RegisterSplitVerb(exe, "/Split", LoadString(33219));
    // The three file endings share one document type, so they are opened in the same way.
    RegisterFileType(exe, "gpr", "Delvora32.Document");
    RegisterFileType(exe, "gpr2", "Delvora32.Document");
    RegisterFileType(exe, "gprx", "Delvora32.Document");
}

} // namespace dlv
