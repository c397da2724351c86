// The whole program in Chinese as a user meets it: the language command, the
// program started again with 936 and its menus and dialogs read back from
// the widgets (each dialog opened through its command), its settings keys,
// its acquisition window over the radar model, the way back to Russian, the
// program without the library, and Chinese texts in the files it writes.
#include "ScanWindowFixture.h"

#include "Codepage.h"
#include "DemoProfile.h"
#include "Delvora32Doc.h"
#include "F4Profile.h"
#include "Delvora32Doc3d.h"
#include "Delvora32DocL.h"
#include "MenuTables.h"
#include "Paths.h"
#include "StringTable.h"
#include "QtTestMain.h"
#include "TestEnv.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using namespace dlv;
using namespace dlv::test;

namespace {

bool HasCyrillic(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x400 && c.unicode() <= 0x52F)
            return true;
    return false;
}

// The texts of the kept ids (antenna designations, file names): data the
// program shows as it is in every language.
const std::set<QString>& KeptTexts() {
    static const std::set<QString> texts = [] {
        std::set<QString> t;
        std::ifstream in(std::string(DLV_SOURCE_DIR) + "/resources/kept-strings.txt");
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#')
                if (const unsigned id = unsigned(std::strtoul(line.c_str(), nullptr, 10)); HasString(id))
                    t.insert(QString::fromStdString(LoadString(id)).trimmed());
        return t;
    }();
    return texts;
}

// Russian a Chinese user would read: Cyrillic outside the kept data.
bool RussianText(const QString& s) { return HasCyrillic(s) && !KeptTexts().count(s.trimmed()); }

void InstallChinese() {
    const QString to = QString::fromStdString(JoinPath(ProgramDir(), "libDelvora32chs.so"));
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(QStringLiteral(DLV_CHS_LIB), to));
}

CDelvora32App::Options Quiet() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// Every text a user reads in a window: title, labels, buttons, group boxes,
// combo items, tabs, table and tree heads, tool tips.
QStringList WidgetTexts(QWidget* top) {
    QStringList t;
    auto add = [&](const QString& s) {
        if (!s.trimmed().isEmpty())
            t << s;
    };
    add(top->windowTitle());
    QList<QWidget*> all = top->findChildren<QWidget*>();
    all.prepend(top);
    for (QWidget* w : all) {
        add(w->toolTip());
        if (auto* l = qobject_cast<QLabel*>(w))
            add(l->text());
        else if (auto* b = qobject_cast<QAbstractButton*>(w))
            add(b->text());
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            add(g->title());
        else if (auto* c = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < c->count(); ++i)
                add(c->itemText(i));
        } else if (auto* tab = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tab->count(); ++i)
                add(tab->tabText(i));
        } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
            if (QAbstractItemModel* m = h->model()) {
                const int n = h->orientation() == Qt::Horizontal ? m->columnCount() : m->rowCount();
                for (int i = 0; i < n; ++i)
                    add(m->headerData(i, h->orientation(), Qt::DisplayRole).toString());
            }
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            add(e->placeholderText());
        }
    }
    for (QAction* a : top->findChildren<QAction*>())
        add(a->text());
    return t;
}

struct Opened {
    QString kind; // the window's class
    QString title;
    QStringList texts;
    bool modal = false; // opened and closed within the command
};

// Triggers a command's QAction and reads back every window it opens: each
// modal dialog (then closed as Cancel would) and each new top-level window
// (then closed).
std::vector<Opened> OpenThrough(QAction* action) {
    std::vector<Opened> seen;
    std::set<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            before.insert(w);
    auto read = [&](QWidget* w, bool modal) {
        seen.push_back({QString::fromLatin1(w->metaObject()->className()), w->windowTitle(), WidgetTexts(w), modal});
    };
    QPointer<QWidget> last;
    int stuck = 0;
    QTimer t;
    t.setInterval(0);
    QObject::connect(&t, &QTimer::timeout, [&] {
        QWidget* m = QApplication::activeModalWidget();
        if (!m)
            return;
        if (m != last) {
            last = m;
            stuck = 0;
            read(m, true);
        } else if (++stuck > 50) {
            m->hide(); // a dialog that ignores Cancel
            return;
        }
        if (auto* d = qobject_cast<QDialog*>(m))
            d->reject();
        else
            m->close();
    });
    t.start();
    if (action && action->isEnabled())
        action->trigger();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    t.stop();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !before.count(w) && !qobject_cast<QMenu*>(w)) {
            read(w, false);
            w->close();
        }
    QApplication::processEvents();
    return seen;
}

// The block template's askers are static and hold the application that made
// them: each application of a test forgets them when it has gone.
struct BlockAskersReset {
    ~BlockAskersReset() {
        CDelvora32Doc3d::s_askProfiles = nullptr;
        CDelvora32Doc3d::s_askSavePath = nullptr;
    }
};

// Commands of the menus left out of the dialog table, and why.
const std::map<unsigned, const char*> kLeftOut = {
    {57665, "leaves the program"},
    {57600, "a new document, opened by the tests themselves"},
    {32867, "the acquisition window, opened over the radar model below"},
    {260, "changes the language and restarts"},
    {261, "changes the language and restarts"},
    {40026, "changes the language and restarts"},
    {1288, "deletes the settings"},
    {32798, "Ampcurve keeps its Russian texts"},
    {32802, "Huedial keeps its Russian texts"},
    {33163, "Voxelscope keeps its Russian texts"},
    {33167, "Cartolo keeps its Russian texts"},
    {33211, "opens the next file of the folder"},
    {33212, "opens the previous file of the folder"},
};

// The program with a profile open, then the same profile opened as layers:
// every command of the three menus run, what each opens read back.
struct Session {
    BlockAskersReset reset; // after the application
    CDelvora32App app;
    std::map<unsigned, std::vector<Opened>> opened; // by command
    std::map<unsigned, QStringList> menuTexts;      // QAction texts by menu
    std::map<unsigned, std::map<unsigned, QString>> itemTexts; // by menu, then command
    int restarts = 0;

    explicit Session(bool runDialogs = true) {
        EXPECT_TRUE(app.InitInstance({}, Quiet()));
        app.m_restart = [this] { ++restarts; };
        app.MainFrame()->resize(1000, 800);
        app.MainFrame()->show();
        Menu(128);
        CF4Profile p;
        EXPECT_TRUE(MakeDemoProfile(p, 60, 256));
        EXPECT_TRUE(p.SaveFile(TestPath("zh.gpr2")));
        EXPECT_NE(app.OpenDocumentFile(TestPath("zh.gpr2")), nullptr);
        QApplication::processEvents();
        Menu(129);
        if (runDialogs)
            RunMenu(129);
        // The layers window of the same profile.
        if (auto* d = app.ActiveDocument()) {
            d->SetModifiedFlag(false);
            app.MainFrame()->UpdateCommands();
            if (QAction* a = app.MainFrame()->Command(33015))
                a->trigger();
            QApplication::processEvents();
        }
        if (app.MainFrame()->CurrentMenuId() == 131) {
            Menu(131);
            if (runDialogs)
                RunMenu(131);
        }
        // A 3D block of three profiles: File > New asks for them.
        std::vector<std::string> lines;
        for (int i = 0; i < 3; ++i) {
            lines.push_back(TestPath("line" + std::to_string(i) + ".gpr2"));
            EXPECT_TRUE(p.SaveFile(lines.back()));
        }
        CDelvora32Doc3d::s_askProfiles = [lines](const std::string&) { return lines; };
        app.MainFrame()->UpdateCommands();
        if (QAction* a = app.MainFrame()->Command(57600))
            a->trigger();
        QApplication::processEvents();
        CDelvora32Doc3d::s_askProfiles = nullptr;
        if (app.MainFrame()->CurrentMenuId() == 130) {
            Menu(130);
            if (runDialogs)
                RunMenu(130);
        }
    }
    ~Session() {
        for (auto& e : app.Documents())
            e->Document()->SetModifiedFlag(false);
    }
    void Menu(unsigned id) {
        app.MainFrame()->UpdateCommands();
        for (const menu::Row& r : menu::Table(id))
            if (r.kind == menu::RowKind::Item)
                if (QAction* a = app.MainFrame()->Command(r.id)) {
                    menuTexts[id] << a->text();
                    itemTexts[id][r.id] = a->text();
                }
        for (QAction* a : app.MainFrame()->menuBar()->actions())
            menuTexts[id] << a->text();
    }
    void RunMenu(unsigned id) {
        for (const menu::Row& r : menu::Table(id)) {
            if (r.kind != menu::RowKind::Item || kLeftOut.count(r.id) || opened.count(r.id))
                continue;
            if (r.id >= 57616 && r.id <= 57631)
                continue; // recent files and windows
            // Which command a crash or a hang happened in.
            std::fprintf(stderr, "[ command ] %u/%u\n", id, r.id);
            app.MainFrame()->UpdateCommands();
            auto got = OpenThrough(app.MainFrame()->Command(r.id));
            if (!got.empty())
                opened[r.id] = std::move(got);
        }
    }
};

// The commands that opened a modal dialog.
std::set<unsigned> ModalCommands(const std::map<unsigned, std::vector<Opened>>& opened) {
    std::set<unsigned> ids;
    for (const auto& [id, list] : opened)
        if (std::any_of(list.begin(), list.end(), [](const Opened& o) { return o.modal; }))
            ids.insert(id);
    return ids;
}

// The Russian texts of the windows, one line each.
std::string Report(const std::map<unsigned, std::vector<Opened>>& opened) {
    std::string r;
    for (const auto& [id, list] : opened)
        for (const Opened& o : list)
            for (const QString& s : o.texts)
                if (RussianText(s))
                    r += std::to_string(id) + " " + o.kind.toStdString() + ": " + s.toStdString() + "\n";
    return r;
}

std::set<std::string> SettingsKeys() {
    FlushAppSettings();
    std::set<std::string> keys;
    std::ifstream in(AppSettingsPath());
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > 1 && line[0] == '[')
            section = line;
        else if (const size_t eq = line.find('='); eq != std::string::npos)
            keys.insert(section + line.substr(0, eq));
    }
    return keys;
}

} // namespace

TEST(ChineseInterface, TheLanguageCommandStores936AndRestarts) {
    InstallChinese();
    BlockAskersReset reset;
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Quiet()));
    int restarts = 0;
    app.m_restart = [&] { ++restarts; };
    CMainFrame* f = app.MainFrame();
    f->UpdateCommands();
    QAction* zh = f->Command(40026);
    ASSERT_NE(zh, nullptr);
    ASSERT_TRUE(zh->isEnabled()) << "the library is in the program folder";
    EXPECT_TRUE(f->Command(260)->isChecked());
    zh->trigger();
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(GetProfileInt("SectView", "CurLang", 0), 936);
    f->UpdateCommands();
    EXPECT_TRUE(f->Command(40026)->isChecked());
}

TEST(ChineseInterface, WithoutTheLibraryTheProgramStartsInRussianAndChineseIsDisabled) {
    WriteProfileInt("SectView", "CurLang", 936);
    Session s(false);
    s.app.MainFrame()->UpdateCommands();
    EXPECT_FALSE(s.app.MainFrame()->Command(40026)->isEnabled());
    EXPECT_TRUE(s.app.MainFrame()->Command(260)->isChecked());
    EXPECT_EQ(s.app.MainFrame()->Command(57601)->text().toStdString().substr(0, 7), LoadString(57601).substr(0, 7));
    EXPECT_EQ(AnsiCodePage(), 1251);
    EXPECT_FALSE(QApplication::font().families().contains(QStringLiteral("Noto Sans CJK SC")));
}

TEST(ChineseInterface, MenusAndDialogsShowNoRussianAndTheSettingsKeepTheirKeys) {
    const std::string root = TestDir();
    auto session = [&](const char* name, int lang) {
        const std::string cfg = root + "/" + name;
        std::filesystem::create_directories(cfg);
        ::setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        WriteProfileInt("SectView", "CurLang", lang);
    };
    InstallChinese();

    // Chosen through the language command; the restart is a fresh application with the same settings.
    session("zh", 1049);
    {
        BlockAskersReset reset;
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({}, Quiet()));
        int restarts = 0;
        app.m_restart = [&] { ++restarts; };
        app.MainFrame()->UpdateCommands();
        app.MainFrame()->Command(40026)->trigger();
        ASSERT_EQ(restarts, 1);
    }
    ASSERT_EQ(GetProfileInt("SectView", "CurLang", 0), 936);
    std::map<unsigned, std::vector<Opened>> zhOpened;
    std::set<std::string> zhKeys;
    {
        Session s;
        // The files' code page is the system's, not the interface's.
        ASSERT_EQ(AnsiCodePage(), SystemCodePage());
        s.app.MainFrame()->UpdateCommands();
        EXPECT_TRUE(s.app.MainFrame()->Command(40026)->isChecked());
        std::string russian;
        for (const auto& [menu, texts] : s.menuTexts)
            for (const QString& t : texts)
                if (RussianText(t))
                    russian += "menu " + std::to_string(menu) + ": " + t.toStdString() + "\n";
        if (!russian.empty())
            ADD_FAILURE() << "Russian menu texts under the Chinese interface:\n" << russian;
        EXPECT_EQ(s.menuTexts.count(131), 1u) << "the layers window opened";
        EXPECT_EQ(s.menuTexts.count(130), 1u) << "the 3D block window opened";
        zhOpened = s.opened;
        EXPECT_GT(zhOpened.size(), 20u) << "the commands open their dialogs";
        if (const std::string r = Report(zhOpened); !r.empty())
            ADD_FAILURE() << "Russian texts in the dialogs under the Chinese interface:\n" << r;
        for (const auto& [id, list] : zhOpened)
            for (const Opened& o : list)
                std::printf("[ dialog ] %u %s \"%s\"\n", id, o.kind.toUtf8().constData(), o.title.toUtf8().constData());
        std::string messages;
        for (const auto& m : Messages().messages)
            if (HasCyrillic(QString::fromStdString(m.text + m.caption)))
                messages += m.caption + ": " + m.text + "\n";
        if (!messages.empty())
            ADD_FAILURE() << "Russian messages under the Chinese interface:\n" << messages;
        Messages().Clear();
    }
    zhKeys = SettingsKeys();

    session("ru", 1049);
    {
        Session s;
        ASSERT_EQ(AnsiCodePage(), 1251);
        // The same dialogs, in Russian; their titles are the table's texts.
        size_t russian = 0;
        for (const auto& [id, list] : s.opened)
            for (const Opened& o : list)
                if (std::any_of(o.texts.begin(), o.texts.end(), HasCyrillic))
                    ++russian;
        EXPECT_GT(russian, 20u);
        // The modal dialogs open within their commands: the same ones in both languages.
        EXPECT_EQ(ModalCommands(s.opened), ModalCommands(zhOpened));
        std::set<QString> titles;
        for (const auto& [id, list] : s.opened)
            for (const Opened& o : list)
                titles.insert(o.title);
        size_t fromTable = 0;
        for (unsigned id : StringIds())
            if (titles.count(QString::fromStdString(LoadString(id))))
                ++fromTable;
        EXPECT_GT(fromTable, 5u) << "dialog titles are the string table's texts";
    }
    const std::set<std::string> ruKeys = SettingsKeys();
    std::string onlyOne;
    for (const std::string& k : zhKeys)
        if (!ruKeys.count(k))
            onlyOne += "zh only: " + k + "\n";
    for (const std::string& k : ruKeys)
        if (!zhKeys.count(k))
            onlyOne += "ru only: " + k + "\n";
    if (!onlyOne.empty())
        ADD_FAILURE() << "the settings differ in keys:\n" << onlyOne;
    EXPECT_GT(zhKeys.size(), 5u);
}

// The system's locale for one test: a Chinese system's files hold GBK.
struct SystemLocale {
    explicit SystemLocale(const char* name) { ::setenv("LC_ALL", name, 1); }
    ~SystemLocale() { ::unsetenv("LC_ALL"); }
};

// The layers window names its exports as its own commands do, and no two
// commands of one menu read alike in either language.
TEST(ChineseInterface, EachMenuCommandHasItsOwnText) {
    InstallChinese();
    const std::string root = TestDir();
    const struct {
        const char* name;
        int lang;
        const char *html, *table;
    } cases[] = {{"ru-texts", 1049, "Экспорт в .htm", "Экспорт таблицы в .txt"},
                 {"zh-texts", 936, "导出为 .htm", "将表格导出为 .txt"}};
    for (const auto& c : cases) {
        const std::string cfg = root + "/" + c.name;
        std::filesystem::create_directories(cfg);
        ::setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
        WriteProfileInt("SectView", "CurLang", c.lang);
        Session s(false);
        ASSERT_EQ(s.itemTexts.count(131), 1u) << "the layers window opened";
        EXPECT_EQ(s.itemTexts[131][233], QString::fromUtf8(c.html));
        EXPECT_EQ(s.itemTexts[131][265], QString::fromUtf8(c.table));
        for (const auto& [menu, items] : s.itemTexts) {
            std::map<QString, unsigned> seen;
            for (const auto& [id, text] : items) {
                const QString bare = QString(text).remove('&');
                if (bare.isEmpty())
                    continue;
                const auto [at, fresh] = seen.emplace(bare, id);
                EXPECT_TRUE(fresh) << c.lang << " menu " << menu << ": " << at->second << " and " << id << " both read \""
                                   << bare.toStdString() << "\"";
            }
        }
    }
}

TEST(ChineseInterface, ChineseMarkTextAndLayerNameAreSavedInGbkAndReadBackEqual) {
    InstallChinese();
    WriteProfileInt("SectView", "CurLang", 936);
    SystemLocale system("zh_CN.UTF-8");
    BlockAskersReset reset;
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Quiet()));
    ASSERT_EQ(AnsiCodePage(), 936);
    // The interface font draws Chinese itself, not through a box of a missing glyph.
    EXPECT_EQ(QApplication::font().families().value(0), QStringLiteral("Noto Sans CJK SC"));
    EXPECT_TRUE(QFontMetrics(QApplication::font()).inFontUcs4(0x6D4B)); // 测
    const std::string mark = "测线起点";
    // 21 two-byte characters: a 40-byte field holds 19 of them, never half of one.
    const std::string longMark = "一二三四五六七八九十一二三四五六七八九十一";
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, 60, 256));
    ASSERT_TRUE(p.SetMark(2, mark, 0xFF));
    ASSERT_TRUE(p.SetMark(3, longMark, 0xFF));
    const std::string path = TestPath("marks.gpr2");
    ASSERT_TRUE(p.SaveFile(path));
    const std::string bytes = ReadBytes(path);
    EXPECT_NE(bytes.find("\xB2\xE2\xCF\xDF\xC6\xF0\xB5\xE3"), std::string::npos) << "the mark text in GBK";

    CDelvora32Doc* d = app.OpenDocumentFile(path);
    ASSERT_NE(d, nullptr);
    const CF4Profile& back = d->m_profile;
    ASSERT_EQ(back.m_pMarks.size(), 2u);
    EXPECT_EQ(FromAnsiField(back.m_pMarks[0].szText, sizeof back.m_pMarks[0].szText), mark);
    const std::string cut = FromAnsiField(back.m_pMarks[1].szText, sizeof back.m_pMarks[1].szText);
    EXPECT_EQ(cut, longMark.substr(0, 19 * 3)) << "cut on a character boundary";

    // A layer name typed in Chinese, in the layer file and back.
    app.MainFrame()->UpdateCommands();
    app.MainFrame()->Command(33015)->trigger();
    QApplication::processEvents();
    CDelvora32DocL* layers = nullptr;
    for (auto& e : app.Documents())
        if (auto* l = dynamic_cast<CDelvora32DocL*>(e->Document()))
            layers = l;
    ASSERT_NE(layers, nullptr);
    // A new layer takes the name typed for it.
    const int id = layers->m_layers.m_nLastNameId + 1;
    ASSERT_TRUE(layers->m_layers.AddLayerPoint(5, 40, id, 0xFF0000, "沥青层"));
    const std::string ldt = TestPath("marks.ldt");
    ASSERT_TRUE(layers->m_layers.Serialize(ldt, true));
    EXPECT_NE(ReadBytes(ldt).find("\xC1\xA4\xC7\xE0\xB2\xE3"), std::string::npos) << "the layer name in GBK";
    CLayersProf again;
    ASSERT_TRUE(again.ReadLdt(ldt));
    bool found = false;
    for (const LayerName& n : again.m_pNames)
        found = found || n.name == "沥青层";
    EXPECT_TRUE(found);
    for (auto& e : app.Documents())
        e->Document()->SetModifiedFlag(false);
}

// The acquisition window in Chinese over the radar model: its port chooser,
// its own texts and its menu.
class ChineseScanWindow : public ScanWindow {
protected:
    void SetUp() override {
        InstallChinese();
        WriteProfileInt("SectView", "CurLang", 936);
        ScanWindow::SetUp();
    }
};

TEST_F(ChineseScanWindow, TheAcquisitionWindowAndItsMenuShowNoRussian) {
    QStringList chooser;
    OnNextDialog<CSetPortDlg>([&](CSetPortDlg* d) {
        chooser = WidgetTexts(d);
        d->Radio(1)->click();
    });
    Run(kScanCommand);
    CScanDlg* w = Window();
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w->m_pLink, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return w->Engine().TraceNumber() > 5; })) << "no traces";
    EXPECT_FALSE(chooser.isEmpty());
    Shot("zh-acquisition");
    QStringList texts = chooser + WidgetTexts(w);
    QMenu* menu = w->BuildContextMenu();
    for (QAction* a : menu->actions())
        texts << a->text();
    menu->deleteLater();
    // What its commands open; the ones that switch the radar, record or leave stay out.
    const std::set<unsigned> leftOut = {32774, 32775, 32776, 32778, 32779, 32878, 204};
    for (const menu::Row& r : menu::Table(135)) {
        if (r.kind != menu::RowKind::Item || leftOut.count(r.id))
            continue;
        for (const Opened& o : OpenThrough(w->Command(r.id))) {
            std::printf("[ dialog ] 135/%u %s \"%s\"\n", r.id, o.kind.toUtf8().constData(), o.title.toUtf8().constData());
            for (const QString& t : o.texts)
                texts << QString::number(r.id) + " " + o.kind + ": " + t;
        }
        ASSERT_EQ(Window(), w) << "the window stays open after " << r.id;
    }
    Shot("zh-acquisition-after-commands");
    EXPECT_GT(texts.size(), 20);
    std::string russian;
    for (const QString& t : texts)
        if (RussianText(t))
            russian += t.toStdString() + "\n";
    if (!russian.empty())
        ADD_FAILURE() << "Russian texts in the acquisition window:\n" << russian;
}

int main(int argc, char** argv) { return dlv::test::RunGuiTests(argc, argv); }
