// The About box's links, the change list read from the program folder when
// the program starts elsewhere on a file, and the opacity of the event and
// script windows.
#include "AppDialogs.h"
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "DemoProfile.h"
#include "DialogDriver.h"
#include "EventDlg.h"
#include "F4Profile.h"
#include "HyperLink.h"
#include "MainFrame.h"
#include "Paths.h"
#include "ShowScriptDlg.h"
#include "SizeFrame.h"
#include "TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <filesystem>
#include <unistd.h>

using namespace dlv;
using namespace dlv::test;

namespace {

CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// Each code unit goes out low byte first and no byte order mark is put in front, whatever the
// machine's own order: U+0412 becomes the bytes 12 04. A character beyond U+FFFF goes out as its
// two surrogates.
std::string Utf16(const std::u16string& s) {
    std::string b;
    for (char16_t c : s)
        b += std::string{char(c & 0xff), char(c >> 8)};
    return b;
}

// The states are refreshed first because trigger() does nothing on a disabled action. The slots
// run inside trigger(), so the dialog handler registered beforehand has done its work when this
// returns. A failed assertion leaves only this helper; the calling test goes on.
void RunCommand(CDelvora32App& app, unsigned id) {
    app.MainFrame()->UpdateCommands();
    QAction* a = app.MainFrame()->Command(id);
    ASSERT_NE(a, nullptr) << id;
    a->trigger();
}

} // namespace

TEST(HelpWindows, AboutLinksGoToTheOpenerAndAFailureIsExplained) {
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Options()));
    std::vector<QUrl> opened;
    // The opener's answer: 42 counts as success and 2 as failure, so of the four clicks only the
    // last leaves a message.
    int result = 42;
    auto saved = CHyperLink::s_opener;
    // The opener is static and this lambda refers to locals of the test, so the saved one must be
    // put back before they go. The assertions up to that point sit in the handler and in
    // RunCommand and cannot skip it.
    CHyperLink::s_opener = [&](const QUrl& u) {
        opened.push_back(u);
        return result;
    };
    OnNextDialog<CAboutDlg>([&](CAboutDlg* d) {
        ASSERT_EQ(d->m_links.size(), 3u);
        EXPECT_EQ(d->m_links[0]->text(), "info@quarrimet.example");
        for (CHyperLink* l : d->m_links) {
            EXPECT_EQ(l->UnderlineMode(), 1);
            EXPECT_TRUE(l->font().underline());
            QTest::mouseClick(l, Qt::LeftButton, {}, l->rect().center());
        }
        result = 2;
        QTest::mouseClick(d->m_links[1], Qt::LeftButton, {}, d->m_links[1]->rect().center());
    });
    RunCommand(app, 57664);
    CHyperLink::s_opener = saved;
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0], QUrl("mailto:info@quarrimet.example"));
    EXPECT_EQ(opened[1], QUrl("https://quarrimet.example/"));
    EXPECT_EQ(opened[2], QUrl("https://quarrimet.example/delvora32/"));
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Unable to open hyperlink:\n\nThe specified file was not found.");
}

TEST(HelpWindows, ChangeListComesFromTheProgramFolderWhenStartedElsewhereOnAFile) {
    WriteBytes(JoinPath(ProgramDir(), "history.txt"), Utf16(u"Версия 2.1"));
    // The folder the program is started from holds a file of the same name.
    const std::string elsewhere = TestPath("survey");
    std::filesystem::create_directories(elsewhere);
    WriteBytes(JoinPath(elsewhere, "history.txt"), Utf16(u"not this one"));
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, 40, 128));
    ASSERT_TRUE(p.SaveFile(JoinPath(elsewhere, "line1.gpr2")));
    // The current folder belongs to the whole process. It is put back after the inner block, when
    // the app is already destroyed.
    const auto home = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere);
    {
        CDelvora32App app;
        // As the desktop starts it on a file: the file's full path.
        ASSERT_TRUE(app.InitInstance({QString::fromStdString(JoinPath(elsewhere, "line1.gpr2"))}, Options()));
        EXPECT_EQ(app.Documents().size(), 1u);
        // Stays empty if no change list appears, and the comparison below then fails.
        QString shown;
        OnNextDialog<CHistory>([&](CHistory* d) { shown = d->m_editText->toPlainText(); });
        RunCommand(app, 32988);
        EXPECT_EQ(shown, QString::fromUtf8("Версия 2.1"));
        EXPECT_TRUE(app.CloseAllDocuments());
    }
    std::filesystem::current_path(home);
}

TEST(HelpWindows, EventAndScriptWindowsAreSeventyPercentOpaque) {
    const std::string path = TestPath("events.gpr2");
    CF4Profile p;
    ASSERT_TRUE(MakeDemoProfile(p, 40, 128));
    ASSERT_TRUE(p.SaveFile(path));
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Options()));
    ASSERT_NE(app.OpenDocumentFile(path), nullptr);
    app.MainFrame()->RunCommand(cmd::kViewEventLog);
    CEventDlg* events = app.Documents()[0]->eventDlg;
    ASSERT_NE(events, nullptr);
    // QWidget keeps opacity in whole 255ths: 0.7 x 255 = 178.5 is held as 178 and reads back as
    // about 0.698.
    EXPECT_DOUBLE_EQ(events->windowOpacity(), 178 / 255.0);
    // The maker hands out a base pointer, and the test owns the window: it is deleted below
    // through the derived type.
    ScriptWindow* script = app.m_script.m_makeWindow();
    auto* w = dynamic_cast<CShowScriptDlg*>(script);
    ASSERT_NE(w, nullptr);
    EXPECT_DOUBLE_EQ(w->windowOpacity(), 178 / 255.0);
    delete w;
    EXPECT_TRUE(app.CloseAllDocuments());
}
