// Marks of a profile written under the Russian interface, opened, edited in
// the marks table and saved under the Chinese one: the files' text follows
// the system's code page, never the interface language.
#include "MarksTableDriver.h"
#include "ToolsFixture.h"

#include "Paths.h"
#include "Settings.h"

#include <QFile>
#include <QMdiArea>

#include <cstdlib>

using namespace dlv;
using namespace dlv::test;

namespace {

// The system's locale for one test.
struct SystemLocale {
    explicit SystemLocale(const char* name) { ::setenv("LC_ALL", name, 1); }
    ~SystemLocale() { ::unsetenv("LC_ALL"); }
};

void InstallChinese() {
    const QString to = QString::fromStdString(ProgramDir() + "/libDelvora32chs.so");
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(QStringLiteral(DLV_CHS_LIB), to));
}

} // namespace

// A mark written under the Russian interface, opened, edited in the marks
// table and saved under the Chinese one on the same system, reads back the
// same: the text of a file never follows the interface language.
TEST(MarksCodePage, RussianMarksEditedAndSavedUnderChineseReadBackUnchanged) {
    SystemLocale system("ru_RU.UTF-8");
    InstallChinese();
    const std::string path = TestPath("truba.gpr2");
    WriteProfileInt("SectView", "CurLang", 1049);
    {
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({}, Options()));
        CF4Profile p(false);
        ASSERT_TRUE(p.AllocTraces(60, 256, true));
        p.m_header.nTimeRange = 64;
        p.m_header.nStepX = 100;
        for (int t = 0; t < 60; ++t)
            p.m_pTraceHeaders[size_t(t)].nPosition = 100 * t;
        ASSERT_TRUE(p.SetMark(2, "Труба", 0xFF));
        ASSERT_TRUE(p.SetMark(3, "Опора", 0xFF00));
        p.m_pTraceHeaders[10].nMarkId = 2;
        p.m_pTraceHeaders[30].nMarkId = 3;
        ASSERT_TRUE(p.SaveFile(path));
    }
    ASSERT_NE(ReadBytes(path).find("\xD2\xF0\xF3\xE1\xE0"), std::string::npos) << "CP1251 on disk";

    WriteProfileInt("SectView", "CurLang", 936);
    {
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({}, Options()));
        app.MainFrame()->resize(1000, 800);
        app.MainFrame()->show();
        CDelvora32Doc* d = app.OpenDocumentFile(path);
        ASSERT_NE(d, nullptr);
        QStringList shown;
        OnNextMarksTable(
            [&](MarksTable& t) {
                shown = t.Column(4);
                t.Edit(t.RowOf(30), 4);
                t.Type(QString::fromUtf8("Колодец"));
            },
            "1");
        app.MainFrame()->MdiArea()->setActiveSubWindow(app.Documents()[0]->frame);
        app.MainFrame()->UpdateCommands();
        QAction* table = app.MainFrame()->Command(248);
        ASSERT_NE(table, nullptr);
        ASSERT_TRUE(table->isEnabled());
        table->trigger();
        QApplication::processEvents();
        EXPECT_EQ(shown, (QStringList{QString::fromUtf8("Труба"), QString::fromUtf8("Опора")}));
        ASSERT_TRUE(d->IsModified());
        ASSERT_TRUE(d->OnSaveDocument(path));
        d->SetModifiedFlag(false);
    }
    WriteProfileInt("SectView", "CurLang", 1049);
    {
        CDelvora32App app;
        ASSERT_TRUE(app.InitInstance({}, Options()));
        CDelvora32Doc* d = app.OpenDocumentFile(path);
        ASSERT_NE(d, nullptr);
        const MarkState back(d->m_profile);
        ASSERT_EQ(back.rows.size(), 2u);
        EXPECT_EQ(back.rows[0].text, "Труба");
        EXPECT_EQ(back.rows[1].text, "Колодец");
    }
}

