// The dialogs' steps of the processing script: recorded while the view
// records, through the dialogs' own widgets, listed in the script window and
// replayed on a second copy of the profile to the same samples and header.
#include "ColorLevelsDlg.h"
#include "DialogDriver.h"
#include "FileAsk.h"
#include "FileTime.h"
#include "HeaderDlg.h"
#include "ProcScript.h"
#include "ShowScriptDlg.h"
#include "SpektrDlg.h"
#include "ToolsFixture.h"
#include "ViewDialogs.h"
#include "VisirkaDlg.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

using namespace dlv;
using namespace dlv::test;

namespace {

// Every file dialog cancelled: a script stays in memory when recording ends.
struct NoFile : IFileAsker {
    std::string Ask(const FileAsk&) override { return {}; }
    NoFile() { SetFileAsker(this); }
    ~NoFile() override { SetFileAsker(nullptr); }
};

// Accepts the next modal sight panel once its cross stands at (trace, sample).
void PickOnNextPanelScriptSteps(int trace, int sample) {
    dlv::test::OnNextModalOf<CVisirkaDlg>([trace, sample](CVisirkaDlg* d) {
        EXPECT_TRUE(d->SetPosition(trace, sample));
        d->accept();
    });
}

// The header without its modification time, which each change stamps anew.
std::vector<uint8_t> HeaderBytes(const CF4Profile& p) {
    F4ProfileHeader h = p.m_header;
    h.ftModified = {};
    const auto* b = reinterpret_cast<const uint8_t*>(&h);
    return std::vector<uint8_t>(b, b + sizeof h);
}

} // namespace

TEST(ScriptSteps, DialogStepsRecordedByWidgetsReplayOnACopyBitForBit) {
    // A creation time of whole minutes: the header dialog writes its date text back.
    std::string path = MakeTwoToneFile("steps.gpr2");
    {
        CF4Profile p(false);
        ASSERT_TRUE(p.LoadFile(path));
        p.m_header.ftCreated = Split(FileTime(133000000200000000LL));
        ASSERT_TRUE(p.SaveFile(path));
    }
    const std::string copy = TestPath("copy.gpr2");
    std::filesystem::copy_file(path, copy);
    Opened o(path);
    ASSERT_NE(o.view, nullptr);
    NoFile noFile;
    CF4Profile& p = o.doc->m_profile;
    o.Run(1286);
    ASSERT_TRUE(o.view->m_bRecording);

    // Colour levels: Apply.
    o.Run(CDelvora32View::kCmdPalette);
    CColorLevelsDlg* levels = o.view->LevelsDialog();
    ASSERT_NE(levels, nullptr);
    levels->findChild<QSpinBox*>(QStringLiteral("white"))->setValue(420);
    levels->findChild<QSpinBox*>(QStringLiteral("black"))->setValue(610);
    levels->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    ASSERT_EQ(p.m_header.nWhitePercent, 420);
    o.Run(CDelvora32View::kCmdPalette); // closes it

    // The band filter along traces, then along sample rows.
    for (unsigned id : {32808u, 273u}) {
        o.Run(id);
        CSpektrDlg* d = o.view->LastSpectrum();
        ASSERT_NE(d, nullptr) << id;
        d->findChild<QPushButton*>(QStringLiteral("apply"))->click();
        QApplication::processEvents();
        d->close();
    }
    // The inverse filter of a picked pulse.
    PickOnNextPanelScriptSteps(12, 100);
    o.Run(32809);
    CSpektrDlg* inv = o.view->LastSpectrum();
    ASSERT_NE(inv, nullptr);
    ASSERT_TRUE(inv->m_bInverse);
    inv->findChild<QPushButton*>(QStringLiteral("inverse"))->click();
    QApplication::processEvents();
    inv->close();

    // Crops above and below from the sight panel.
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->SetPosition(10, 12));
    panel->Command(186)->trigger();
    QApplication::processEvents();
    ASSERT_EQ(p.m_header.nSamples, kSamples - 12);
    ASSERT_TRUE(panel->SetPosition(10, 200));
    panel->Command(187)->trigger();
    QApplication::processEvents();
    ASSERT_EQ(p.m_header.nSamples, 201);
    panel->close();
    QApplication::processEvents();

    // The header: permittivity and threshold.
    OnNextDialog<CHeaderDlg>([](CHeaderDlg* d) {
        for (auto [id, text] : {std::pair{1278, "6.25"}, std::pair{1099, "1500"}}) {
            auto* e = qobject_cast<QLineEdit*>(d->Control(id));
            ASSERT_NE(e, nullptr) << id;
            e->setText(QString::fromLatin1(text));
            Q_EMIT e->editingFinished();
        }
    });
    o.Run(32797);
    ASSERT_FLOAT_EQ(p.m_header.fEpsilon, 6.25f);
    // The image size.
    OnNextDialog<CBitmapSizeDlg>([](CBitmapSizeDlg* d) {
        d->m_pWidth->setValue(610);
        d->m_pHeight->setValue(270);
    });
    o.Run(viewcmd::kImageSize);
    ASSERT_EQ(o.view->m_nImageWidth, 610);

    o.Run(1286); // recording ends; the save is cancelled
    CProcScript& script = o.app.m_script;
    ASSERT_TRUE(script.IsLoaded());
    const int ids[] = {263, 32808, 273, 32809, 186, 187, 32797, 32877};
    ASSERT_EQ(script.StepCount(), 8);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(script.SeekStep(i));
        EXPECT_EQ(script.CurId(), ids[i]) << i;
    }
    auto* window = dynamic_cast<CShowScriptDlg*>(script.Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->m_pList->count(), 8);
    // "Начало": the replay starts at the first step.
    window->findChild<QPushButton*>(QStringLiteral("button1382"))->click();
    EXPECT_EQ(window->m_pList->currentRow(), 0);

    // The copy, replayed.
    CDelvora32Doc* doc2 = o.app.OpenDocumentFile(copy);
    ASSERT_NE(doc2, nullptr);
    auto* frame = o.app.Documents().back()->frame;
    auto* view2 = qobject_cast<CDelvora32View*>(frame->widget());
    ASSERT_NE(view2, nullptr);
    o.app.MainFrame()->MdiArea()->setActiveSubWindow(frame);
    QAction* run = o.app.MainFrame()->Command(215);
    o.app.MainFrame()->UpdateCommands();
    ASSERT_TRUE(run->isEnabled());
    run->trigger();
    QApplication::processEvents();
    CF4Profile& q = doc2->m_profile;
    EXPECT_TRUE(Snapshot(q) == Snapshot(p)) << "the samples and trace headers";
    EXPECT_TRUE(HeaderBytes(q) == HeaderBytes(p)) << "the profile header";
    EXPECT_EQ(view2->m_nImageWidth, 610);
    EXPECT_EQ(view2->m_nImageHeight, 270);
}
