// The profile window's editing commands through their actions: appending a
// profile, thinning out, alignment to a reference trace, the repeated
// deconvolution and the inverse filter's picking panel; and the sight
// panel's and properties editor's own edits.
#include "DialogDriver.h"
#include "Codepage.h"
#include "FileAsk.h"
#include "MessageSink.h"
#include "SpektrDlg.h"
#include "StringTable.h"
#include "ToolsFixture.h"
#include "TraceHeaderEditDlg.h"
#include "VisirkaDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace dlv;
using namespace dlv::test;

namespace {

// Stands in for the file dialog: it hands back a fixed path and keeps the request it was given, so
// a test can check the filter and the proposed name afterwards. SetFileAsker is given the address
// of a test's local, so the tests set it back to nullptr as soon as the command has run.
struct OneAnswer : IFileAsker {
    std::string path;
    FileAsk last;
    std::string Ask(const FileAsk& a) override {
        last = a;
        return path;
    }
};

// Accepts the next modal sight panel once its cross stands at (trace, sample).
void PickOnNextPanel(int trace, int sample) {
    // The panel is modal and holds up the command that opens it, so this has to be armed before
    // that command runs. The lambda takes trace and sample by value because it is called after
    // this function has returned.
    dlv::test::OnNextModalOf<CVisirkaDlg>([trace, sample](CVisirkaDlg* d) {
        EXPECT_TRUE(d->SetPosition(trace, sample));
        d->accept();
    });
}

} // namespace

TEST(EditCommands, AppendTakesAFileNamedWithoutExtensionAndOneUndoRemovesIt) {
    const std::string other = MakeTwoToneFile("second.gpr2");
    Opened o(MakeTwoToneFile("first.gpr2"));
    ASSERT_NE(o.view, nullptr);
    OneAnswer ask;
    ask.path = other.substr(0, other.size() - 5); // ".gpr2" left off
    SetFileAsker(&ask);
    // Read before the command, since the number of visible traces is expected to grow by exactly
    // the appended ones.
    const int visible = o.view->m_nVisibleTraces;
    o.Run(266);
    SetFileAsker(nullptr);
    EXPECT_EQ(ask.last.filter, LoadString(51724));
    EXPECT_EQ(ask.last.proposal, "first.gpr2");
    CF4Profile& p = o.doc->m_profile;
    // The header, the document and the view each hold a trace count of their own; an append that
    // updated just one of them would be caught here.
    EXPECT_EQ(p.m_header.nTraces, 2 * kTraces);
    EXPECT_EQ(o.doc->m_nTraceCount, 2 * kTraces);
    EXPECT_EQ(o.view->m_nTraces, 2 * kTraces);
    EXPECT_EQ(o.view->m_nVisibleTraces, visible + kTraces);
    // Both files come from the same maker with the same contents, so trace 3 of the appended part
    // has to equal trace 3 of the first part.
    EXPECT_EQ(p.GetSample(kTraces + 3, 17), p.GetSample(3, 17));
    EXPECT_EQ(o.doc->GetUndoNameId(), 51922u);
    o.Run(57643);
    // One undo step takes back the whole append and leaves the first file's traces.
    EXPECT_EQ(p.m_header.nTraces, kTraces);

    // A file that does not load leaves the profile and the undo as they were.
    ask.path = TestPath("missing.gpr2");
    SetFileAsker(&ask);
    o.Run(266);
    SetFileAsker(nullptr);
    EXPECT_EQ(p.m_header.nTraces, kTraces);
}

TEST(EditCommands, ThinOutKeepsEveryOtherTraceAndTheMarksBetween) {
    Opened o(MakeTwoToneFile("thin.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    // Five traces: 0, 2 (as 1); the mark of the dropped trace 1 moves to the
    // new trace 1 when trace 2's mark identifier is smaller.
    ASSERT_TRUE(p.DeleteTraces(5, kTraces - 5));
    // The traces were deleted in the profile directly, past the document, so the counts held
    // outside the profile have to be brought up to date before the command uses them.
    o.doc->RefreshCounts();
    // Trace 1 is one of those thinned out. Its mark must not be lost with it, and is looked for
    // below on the new trace 1, which was trace 2.
    p.m_pTraceHeaders[1].nMarkId = 4;
    p.m_pTraceHeaders[1].nMarkValue = 77;
    const float t2 = p.GetSample(2, 9), t0 = p.GetSample(0, 9);
    const int step = p.m_header.nStepX;
    o.Run(32997);
    // Five traces give 5 / 2 = 2: old traces 0 and 2 stay, while the unpaired trace 4 goes along
    // with 1 and 3.
    EXPECT_EQ(p.m_header.nTraces, 2);
    EXPECT_EQ(o.view->m_nTraces, 2);
    // The last trace is an exclusive end: with traces 0 and 1 left it reads 2.
    EXPECT_EQ(o.view->m_nLastTrace, 2);
    EXPECT_EQ(p.GetSample(0, 9), t0);
    EXPECT_EQ(p.GetSample(1, 9), t2);
    EXPECT_EQ(p.m_pTraceHeaders[1].nMarkId, 4u);
    EXPECT_EQ(p.m_pTraceHeaders[1].nMarkValue, 77);
    // With half the traces gone the spacing doubles, so the kept traces still stand at their old
    // distances.
    EXPECT_EQ(p.m_header.nStepX, 2 * step);
    o.Run(57643);
    EXPECT_EQ(p.m_header.nTraces, 5);
}

TEST(EditCommands, AlignPicksTheReferenceOnAModalPanel) {
    Opened o(MakeTwoToneFile("align.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    PickOnNextPanel(25, 30);
    o.Run(32879);
    // The reference is the position the panel had when it was accepted, stored in the view; its
    // sample also becomes the profile's first arrival.
    EXPECT_EQ(o.view->m_nRefTrace, 25);
    EXPECT_EQ(o.view->m_nRefSample, 30);
    EXPECT_TRUE(p.m_header.dwFlags & F4F_FIRST_ARRIVAL_DONE);
    EXPECT_EQ(p.m_header.nFirstArrival, 30);
    EXPECT_EQ(o.doc->GetUndoNameId(), 52052u);
    EXPECT_FALSE(o.view->m_bSight) << "the sight flag is back as it was";
    EXPECT_EQ(o.view->SightPanel(), nullptr);
}

TEST(EditCommands, InverseFilterPicksThePulseAndOpensTheInverseSpectrum) {
    Opened o(MakeTwoToneFile("inverse.gpr2"));
    ASSERT_NE(o.view, nullptr);
    PickOnNextPanel(12, 100);
    o.Run(32809);
    CSpektrDlg* d = o.view->LastSpectrum();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->m_bInverse);
    EXPECT_EQ(d->m_nFirstTrace, 12);
    // The window reaches a twentieth of the trace's length to either side of the picked sample
    // 100, and it starts on the picked trace.
    EXPECT_EQ(d->m_nFirstSample, 100 - kSamples / 20);
    EXPECT_EQ(d->m_nLastSample, 100 + kSamples / 20);
    auto* inv = d->findChild<QPushButton*>(QStringLiteral("inverse"));
    ASSERT_TRUE(inv->isVisible());
    // Taken after the spectrum window is open, so that a difference found below comes from the
    // click on the inverse button.
    const Snapshot before(o.doc->m_profile);
    inv->click();
    EXPECT_EQ(o.doc->GetUndoNameId(), 51911u);
    EXPECT_FALSE(Snapshot(o.doc->m_profile) == before);
    // A filter that divides by a spectrum can leave NaN or infinity where the spectrum is close to
    // zero. Every 17th sample of trace 7 is looked at for that.
    for (int s = 0; s < kSamples; s += 17)
        ASSERT_TRUE(std::isfinite(o.doc->m_profile.GetSample(7, s)));
    d->close();
}

TEST(EditCommands, DeconvolutionRepeatsTheStoredSettings) {
    Opened o(MakeTwoToneFile("deconv.gpr2"));
    ASSERT_NE(o.view, nullptr);
    // The command takes mode, length and lag from the view and opens no dialog, so the fields are
    // set here by hand.
    o.view->m_nDeconvMode = 1;
    o.view->m_nDeconvLength = 400; // longer than a trace: clamped
    o.view->m_nDeconvLag = 12;
    const Snapshot before(o.doc->m_profile);
    o.Run(264);
    // The clamped length is written back to the view, so a later run starts from the value that
    // was really used.
    EXPECT_EQ(o.view->m_nDeconvLength, kSamples);
    EXPECT_EQ(o.doc->GetUndoNameId(), 51912u);
    EXPECT_FALSE(Snapshot(o.doc->m_profile) == before);
    o.Run(57643);
    EXPECT_TRUE(Snapshot(o.doc->m_profile) == before);
}

TEST(SightPanel, ZeroShiftDirectWaveAndStyles) {
    Opened o(MakeTwoToneFile("zero.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    p.m_header.dwFlags &= ~F4F_IGNORE_FIRST_ARRIVAL;
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->SetPosition(4, 50));
    // Both values are read before the shift. The picked sample's value is subtracted from the
    // whole profile, not from its own trace alone, so a sample of trace 9 shows it too.
    const float v = p.GetSample(4, 50), other = p.GetSample(9, 3);
    panel->findChild<QPushButton*>(QStringLiteral("shiftZero"))->click();
    EXPECT_NEAR(p.GetSample(9, 3), other - v, 1e-2);
    EXPECT_EQ(o.doc->GetUndoNameId(), 51931u);
    // The value is now 0: another shift takes no snapshot.
    const int pos = o.doc->m_nUndoPos;
    ASSERT_TRUE(panel->SetPosition(4, 50));
    panel->OnShiftZero();
    EXPECT_EQ(o.doc->m_nUndoPos, pos);
    // "пп": the sample becomes the direct-wave sample.
    ASSERT_TRUE(panel->SetPosition(4, 33));
    panel->findChild<QPushButton*>(QStringLiteral("directWave"))->click();
    EXPECT_EQ(p.m_header.nFirstArrival, 33);
    EXPECT_TRUE(p.m_header.dwFlags & F4F_FIRST_ARRIVAL_DONE);
    EXPECT_EQ(o.doc->GetUndoNameId(), 51932u);
    // Keys choose the cross style, also when a field has the focus.
    QTest::keyClick(panel->TraceField(), Qt::Key_W);
    // The keys are sent to the trace field itself, so they have to be caught before the field
    // takes them as text.
    EXPECT_EQ(o.view->m_nRop, 16);
    QTest::keyClick(panel->TraceField(), Qt::Key_I);
    EXPECT_EQ(o.view->m_nRop, 6);
    EXPECT_TRUE(panel->Command(32816)->isChecked());
    // Double click on the oscillogram: depth instead of time.
    QTest::mouseDClick(panel->Oscillogram(), Qt::LeftButton);
    // The cross still stands on sample 33. Its depth is held in centimetres, hence the factor 0.01
    // for metres.
    EXPECT_EQ(panel->TimeText(), QString::asprintf("%0.2fм", double(p.m_depth[33]) * 0.01));
}

TEST(SightPanel, CloseInRebarSearchMarksTheTraceInstead) {
    Opened o(MakeTwoToneFile("rebar.gpr2"));
    ASSERT_NE(o.view, nullptr);
    // Set before the panel opens; in this mode the closing command marks the trace under the
    // cross.
    o.view->m_bRebarMode = true;
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->SetPosition(14, 70));
    panel->Command(32818)->trigger();
    // Lets a delayed close take effect, so that a panel that does go away is noticed by the next
    // check.
    QApplication::processEvents();
    EXPECT_EQ(o.view->SightPanel(), panel) << "the panel stays";
    // Identifier 1 is a plain mark without a name, and the mark's value is the sample under the
    // cross.
    EXPECT_EQ(o.doc->m_profile.m_pTraceHeaders[14].nMarkId, 1u);
    EXPECT_EQ(o.doc->m_profile.m_pTraceHeaders[14].nMarkValue, 70);
}

TEST(TraceProperties, FirstTracesPositionMovesTheOriginAndKeepsTheOthersShown) {
    Opened o(MakeTwoToneFile("origin.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    // Positions are stored relative to this origin: trace 7 with 300 is shown as 1300, trace 4
    // with 250 as 1250.
    p.m_header.llStartCoordinate = 1000;
    p.m_pTraceHeaders[7].nPosition = 300;
    p.m_pTraceHeaders[4].nPosition = 250;
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    panel->findChild<QPushButton*>(QStringLiteral("properties"))->click();
    CTraceHeaderEditDlg* ed = panel->m_pEditor.data();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(panel->SetPosition(0, 5));
    ed->m_pPosition->setText(QStringLiteral("5000"));
    ed->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    EXPECT_EQ(p.m_header.llStartCoordinate, 5000);
    EXPECT_EQ(p.m_pTraceHeaders[0].nPosition, 0);
    // The origin moves from 1000 to 5000, so the stored 300 drops by 4000 to -3700, and 5000 -
    // 3700 still shows 1300.
    EXPECT_EQ(p.m_pTraceHeaders[7].nPosition, -3700);
    EXPECT_EQ(ed->Shown(0, 7), 1300);
    // 0 clears a trace's position and leaves the origin.
    ASSERT_TRUE(panel->SetPosition(4, 5));
    ed->m_pPosition->setText(QStringLiteral("0"));
    ed->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    EXPECT_EQ(p.m_pTraceHeaders[4].nPosition, 0);
    EXPECT_EQ(p.m_header.llStartCoordinate, 5000);

    // A new mark name on trace 9: identifier = its index in the box + 2.
    const int names = ed->m_pMarkName->count();
    ASSERT_TRUE(panel->SetPosition(9, 44));
    ed->m_pMark->setChecked(true);
    ed->m_pMarkName->setEditText(QStringLiteral("Труба"));
    ed->findChild<QPushButton*>(QStringLiteral("ok"))->click();
    QApplication::processEvents();
    EXPECT_EQ(p.m_pTraceHeaders[9].nMarkId, uint32_t(names + 2));
    EXPECT_EQ(p.m_pTraceHeaders[9].nMarkValue, 44);
    const int k = p.FindMark(uint32_t(names + 2));
    ASSERT_GE(k, 0);
    // The name lies in a fixed-size field in the legacy code page, so it is converted back before
    // it is compared with the source's text.
    EXPECT_EQ(FromAnsiField(p.m_pMarks[size_t(k)].szText, sizeof p.m_pMarks[size_t(k)].szText), "Труба");
    EXPECT_EQ(panel->m_pEditor.data(), nullptr) << "OK closes the editor";
}

TEST(TraceProperties, MissingMarkRecordAndGeographicReference) {
    Opened o(MakeTwoToneFile("georef.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    p.m_pTraceHeaders[6].nMarkId = 5; // no record 5
    p.m_header.dwFlags |= F4F_GEOREF;
    p.m_header.llStartCoordinate = 700;
    // Without the geographic reference this would be shown as 700 + 40 = 740; with it the field
    // below reads 40.
    p.m_pTraceHeaders[0].nPosition = 40;
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    panel->findChild<QPushButton*>(QStringLiteral("properties"))->click();
    CTraceHeaderEditDlg* ed = panel->m_pEditor.data();
    ASSERT_NE(ed, nullptr);
    ASSERT_TRUE(panel->SetPosition(6, 5));
    EXPECT_TRUE(ed->m_pMark->isChecked());
    EXPECT_TRUE(ed->m_pMarkName->currentText().isEmpty());
    // Moving the panel to the trace is enough to replace the identifier that has no record;
    // nothing was applied.
    EXPECT_EQ(p.m_pTraceHeaders[6].nMarkId, 1u) << "shown once, it is a plain mark";
    // Geographic reference: stored values shown and written, the origin untouched.
    ASSERT_TRUE(panel->SetPosition(0, 5));
    EXPECT_EQ(ed->m_pPosition->text(), QStringLiteral("40"));
    ed->m_pPosition->setText(QStringLiteral("900"));
    ed->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    EXPECT_EQ(p.m_pTraceHeaders[0].nPosition, 900);
    EXPECT_EQ(p.m_header.llStartCoordinate, 700);
}
