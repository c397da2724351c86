// The profile window's tools in the running program: the sight panel (Space,
// clicks, its editing menu), the fragment spectrum and its band filter, the
// trace properties editor and the wavelet window, each checked against the
// document.
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "FFT.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "SpektrDlg.h"
#include "TestEnv.h"
#include "ToolsFixture.h"
#include "TraceHeaderEditDlg.h"
#include "VisirkaDlg.h"
#include "WaveletsDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

using namespace dlv;
using namespace dlv::test;

namespace {

// Correlates samples 70..169 of one trace with a complex exponential of frequency f, in cycles per
// sample, and scales the sum to the amplitude of a cosine. The two tones used here make whole
// numbers of cycles in those 100 samples, 25 at 0.25 and 4 at 0.04, so neither leaks into the
// other's result. A frequency without that property would read slightly wrong.
double Tone(CF4Profile& p, int trace, double f) {
    std::complex<double> z;
    for (int s = 70; s < 170; ++s)
        z += double(p.GetSample(trace, s)) * std::polar(1.0, -2 * kPi * f * s);
    return 2 * std::abs(z) / 100;
}

} // namespace

TEST(SightPanel, SpaceOpensItAndAClickMovesItsCrossToTheDocumentsPoint) {
    Opened o(MakeTwoToneFile("sight.gpr2"));
    ASSERT_NE(o.view, nullptr);
    QAction* a = o.app.MainFrame()->Command(32804);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Space")));
    // Command states depend on the active subwindow, so the document's frame is made active before
    // UpdateCommands. The key click further down also needs an active main window, because Qt
    // delivers window shortcuts only there.
    o.app.MainFrame()->MdiArea()->setActiveSubWindow(o.app.Documents()[0]->frame);
    o.app.MainFrame()->UpdateCommands();
    o.app.MainFrame()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(o.app.MainFrame(), 60000));
    o.view->setFocus();
    QTest::keyClick(o.view, Qt::Key_Space);
    QApplication::processEvents();
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr) << "Space opens the panel";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    EXPECT_EQ(panel->windowTitle(), QString::fromStdString(o.doc->GetTitle()));
    o.app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(a->isChecked());

    // Two points, one on each side of the time zero at sample 20. Sample 150 gives (150 - 20) *
    // 100 / 256 = 50.78 and sample 12 gives -3.125; trace 17 lies at (50 * 17 + 3000) * 0.001 =
    // 3.85.
    for (auto [trace, sample] : {std::pair{17, 150}, std::pair{45, 12}}) {
        const QPoint pt = o.PointOn(trace, sample);
        QTest::mouseClick(o.view, Qt::LeftButton, {}, pt);
        QApplication::processEvents();
        CF4Profile& p = o.doc->m_profile;
        EXPECT_EQ(panel->TraceText(), QString::number(trace));
        EXPECT_EQ(panel->SampleText(), QString::number(sample));
        EXPECT_EQ(panel->ValueText(), QString::asprintf("%10.4f", double(p.GetSample(trace, sample))));
        EXPECT_EQ(panel->DistanceText(), QString::asprintf("%8.2f", (50.0 * trace + 3000) * 0.001));
        // (sample - time zero) x time range / stride, negative above the time zero.
        EXPECT_EQ(panel->TimeText(), QString::asprintf("%8.2f", (sample - 20) * 100.0 / 256) + QStringLiteral("нс"));
        // The panel and the view each hold their own copy of the cross position, so both are
        // checked after each click.
        EXPECT_EQ(o.view->m_nSightTrace, trace);
        EXPECT_EQ(o.view->m_nSightSample, sample);
    }
    // Keys move the cross; out-of-range typing is clamped.
    QTest::keyClick(panel->TraceField(), Qt::Key_Right);
    // The last click left the cross on trace 45, so one Right key gives 46.
    EXPECT_EQ(panel->m_nTrace, 46);
    // Setting the text is enough to move the cross here, with no Enter. A number past the end is
    // pulled back to the last trace.
    panel->TraceField()->setText(QStringLiteral("5000"));
    EXPECT_EQ(panel->m_nTrace, kTraces - 1);
    // Unlike the text field, SetPosition refuses an index out of range instead of clamping it;
    // kTraces is one past the last trace.
    EXPECT_FALSE(panel->SetPosition(kTraces, 3));
    // Ctrl+wheel down keeps the zoom at 1; the same command closes the panel.
    panel->OnCtrlWheel(-120);
    EXPECT_FLOAT_EQ(panel->m_fZoom, 1.0f);
    a->trigger();
    QApplication::processEvents();
    EXPECT_EQ(o.view->SightPanel(), nullptr);
    EXPECT_FALSE(o.view->m_bSight);
}

TEST(SightPanel, ATypedTraceAndEnterMoveTheCrossAndEscapeClosesThePanel) {
    Opened o(MakeTwoToneFile("typed.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    const QPoint at = o.PointOn(33, 0);
    // Taken with the panel already open, so the later comparison shows the cross moving to the
    // column and not the effect of opening the panel. Only the x of the point is used, hence
    // sample 0.
    const QImage before = o.view->grab().toImage();
    QLineEdit* field = panel->TraceField();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("33"));
    QTest::keyClick(field, Qt::Key_Return);
    QApplication::processEvents();
    // Qt dialogs can treat Enter as a press of their default button. The same panel pointer must
    // still be there, which rules out both a close and a reopen.
    ASSERT_EQ(o.view->SightPanel(), panel) << "Enter in the field keeps the panel open";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->m_nTrace, 33);
    EXPECT_EQ(panel->TraceText(), QStringLiteral("33"));
    EXPECT_EQ(o.view->m_nSightTrace, 33);
    // The view draws the cross's line down the column of trace 33.
    const QImage after = o.view->grab().toImage();
    int changed = 0;
    // Counts the rows where the pixel in column at.x() differs between the two pictures. A quarter
    // of the height is enough to tell a long vertical line from a small mark, and leaves room for
    // rows where the line's colour matches what was beneath it.
    for (int y = 0; y < after.height(); ++y)
        changed += before.pixel(at.x(), y) != after.pixel(at.x(), y);
    EXPECT_GT(changed, after.height() / 4);
    // A number past the end goes to the last trace.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("900"));
    QTest::keyClick(field, Qt::Key_Enter);
    EXPECT_EQ(o.view->m_nSightTrace, kTraces - 1);
    EXPECT_EQ(panel->TraceText(), QString::number(kTraces - 1));

    QTest::keyClick(field, Qt::Key_Escape);
    // Polls while events run, because the view may let go of the panel only after the key click
    // has returned.
    QTRY_VERIFY(o.view->SightPanel() == nullptr);
    EXPECT_FALSE(o.view->m_bSight);
}

TEST(SightPanel, TheIntervalAverageOpensItOnTheNewMeanTrace) {
    Opened o(MakeTwoToneFile("mean.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(32902); // mouse tool 7
    // Choosing the tool must not open the panel by itself; otherwise the check after the drag
    // would prove nothing.
    ASSERT_EQ(o.view->SightPanel(), nullptr);
    // Averages traces 10..20 and appends the result, so the new trace has index kTraces, the old
    // count. The cross takes its sample from the lower end of the drag, 140.
    o.Drag(o.PointOn(10, 40), o.PointOn(20, 140));
    ASSERT_EQ(o.doc->m_profile.m_header.nTraces, kTraces + 1);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr) << "the panel opens";
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->m_nTrace, kTraces);
    EXPECT_EQ(panel->m_nSample, 140);
    EXPECT_EQ(o.view->m_nSightTrace, kTraces);
    // A second mean moves the open panel to the next new trace.
    o.Drag(o.PointOn(30, 40), o.PointOn(35, 100));
    ASSERT_EQ(o.doc->m_profile.m_header.nTraces, kTraces + 2);
    EXPECT_EQ(o.view->SightPanel(), panel);
    EXPECT_EQ(panel->m_nTrace, kTraces + 1);
    EXPECT_EQ(panel->m_nSample, 100);
}

// Runs each editing command from a set cross position, checks the sizes, the cross and one telling
// sample, then undoes it. Every case therefore starts from the same profile, and the expected
// numbers don't depend on the order of the table.
TEST(SightPanel, EditingCommandsChangeTheProfileAndOneUndoRestoresIt) {
    Opened o(MakeTwoToneFile("edit.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    CF4Profile& p = o.doc->m_profile;
    struct Case {
        unsigned id;
        int trace, sample;
        int traces, samples; // afterwards
        int cross;           // the cross trace afterwards
    };
    // In table order: 186 drops the samples above the cross, 187 those below it (cross at 99
    // leaves 100), 188 the traces before it, 189 the traces after it (cross at 40 leaves 41), 190
    // removes the cross trace, 191 adds one, and 192 replaces it with the mean of its neighbours,
    // leaving the sizes alone.
    for (const Case c : {Case{186, 10, 30, kTraces, kSamples - 30, 10}, Case{187, 10, 99, kTraces, 100, 10},
                         Case{188, 7, 0, kTraces - 7, kSamples, 0}, Case{189, 40, 0, 41, kSamples, 40},
                         Case{190, 12, 0, kTraces - 1, kSamples, 11}, Case{191, 12, 0, kTraces + 1, kSamples, 13},
                         Case{192, 12, 0, kTraces, kSamples, 12}}) {
        SCOPED_TRACE(c.id);
        const Snapshot before(p);
        // Read before the command runs, because p refers to the live profile, which the command
        // edits in place.
        const float t11 = p.GetSample(11, 40), t12 = p.GetSample(12, 40), t13 = p.GetSample(13, 40);
        ASSERT_TRUE(panel->SetPosition(c.trace, c.sample));
        QAction* cmd = panel->Command(c.id);
        ASSERT_NE(cmd, nullptr);
        ASSERT_TRUE(cmd->isEnabled());
        cmd->trigger();
        QApplication::processEvents();
        EXPECT_EQ(p.m_header.nTraces, c.traces);
        EXPECT_EQ(p.m_header.nSamples, c.samples);
        // The trace count is kept in the profile header, the document, the panel and the view. All
        // four must agree after an edit, or one of them would index with an old size.
        EXPECT_EQ(o.doc->m_nTraceCount, c.traces);
        EXPECT_EQ(panel->m_nTraces, c.traces);
        EXPECT_EQ(panel->m_nTrace, c.id == 189 ? c.traces - 1 : c.cross);
        EXPECT_EQ(o.view->m_nTraces, c.traces);
        if (c.id == 186) {
            // The snapshot is one flat array with kSamples values per trace, so trace 3, sample 30
            // sits at 3 * kSamples + 30. After the crop that value must be sample 0.
            EXPECT_EQ(p.GetSample(3, 0), before.samples[size_t(3 * kSamples + 30)]);
        }
        if (c.id == 188) {
            // With seven traces gone from the front, old trace 7 becomes trace 0 while its samples
            // keep their places.
            EXPECT_EQ(p.GetSample(0, 50), before.samples[size_t(7 * kSamples + 50)]);
        }
        if (c.id == 190) {
            // Removing trace 12 shifts the later traces down by one, so old trace 13 is now found
            // at 12.
            EXPECT_EQ(p.GetSample(12, 40), t13);
        }
        if (c.id == 191) {
            // After the insertion index 13 holds the data of old trace 12, and the cross has moved
            // there with it.
            EXPECT_EQ(p.GetSample(13, 40), t12);
        }
        if (c.id == 192) {
            EXPECT_FLOAT_EQ(p.GetSample(12, 40), (t11 + t13) / 2);
        }
        o.Run(57643); // Undo
        EXPECT_TRUE(Snapshot(p) == before) << "undo gives the profile back bit for bit";
        // The pointer is taken from the view again after the undo, and the next pass of the loop
        // uses this one.
        panel = o.view->SightPanel();
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->m_nTraces, kTraces) << "the panel follows the undo";
    }
    // Crop below is greyed on the last sample.
    ASSERT_TRUE(panel->SetPosition(3, kSamples - 1));
    // On the last sample a crop below would keep kSamples samples, that is, remove nothing.
    EXPECT_FALSE(panel->Command(187)->isEnabled());
}

// Rebuilds the dialog's spectrum independently from the displayed samples and compares it bin by
// bin, then applies a band filter and measures both tones in the document.
TEST(SpectrumDialog, DraggedFragmentGivesItsMeanSpectrumAndTheBandPassKeepsOneTone) {
    Opened o(MakeTwoToneFile("spectrum.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    // Traces 10..29, samples 40..167 (128 samples).
    o.Drag(o.PointOn(10, 40), o.PointOn(29, 167));
    CSpektrDlg* dlg = o.view->LastSpectrum();
    ASSERT_NE(dlg, nullptr) << "releasing the drag opens the spectrum";
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->m_nFirstTrace, 10);
    EXPECT_EQ(dlg->m_nLastTrace, 29);
    EXPECT_EQ(dlg->m_nFirstSample, 40);
    EXPECT_EQ(dlg->m_nLastSample, 167);
    EXPECT_FALSE(dlg->m_bHorizontal);
    EXPECT_EQ(dlg->windowTitle(), QString::asprintf("%s; 1", o.doc->GetTitle().c_str()));
    const int N = 256;
    // The 128 samples are padded with zeros to a transform of 512 points, of which the first 256
    // bins are kept. The samples are 100 / 256 ns apart, so a bin is 1 / (512 * 100 / 256) = 0.005
    // GHz wide.
    ASSERT_EQ(dlg->m_nBins, N);
    std::vector<double> P(N, 0.0);
    // Each trace loses its own mean over the fragment before the transform, which keeps a constant
    // offset out of the low bins. Powers, not amplitudes, are summed over the 20 traces; phases
    // would otherwise cancel.
    for (int t = 10; t <= 29; ++t) {
        std::vector<std::complex<float>> x(2 * N);
        double mean = 0;
        for (int s = 40; s <= 167; ++s)
            mean += p.GetDisplayValue(t, s);
        mean /= 128;
        for (int s = 40; s <= 167; ++s)
            x[size_t(s - 40)] = float(p.GetDisplayValue(t, s) - mean);
        g_fft.Transform(2 * N, false, x.data());
        for (int k = 0; k < N; ++k)
            P[size_t(k)] += std::norm(x[size_t(k)]);
    }
    // The root is taken after dividing the summed power by 512 * 19 + 1 = 9729, where 19 is the
    // last trace minus the first, not the number of traces. The tolerance grows with the value, to
    // allow for float rounding.
    for (int k = 0; k < N; ++k)
        ASSERT_NEAR(dlg->m_pSpectrum[size_t(k)], std::sqrt(P[size_t(k)] / (2.0 * N * 19 + 1)),
                    1e-3 * (1 + dlg->m_pSpectrum[size_t(k)]))
            << k;
    EXPECT_DOUBLE_EQ(dlg->m_dFreqStep, 0.005);

    // The band 0.4 .. 0.9 GHz on a linear axis, 129 taps, through the controls.
    dlg->findChild<QCheckBox*>(QStringLiteral("logAxis"))->click();
    dlg->findChild<QRadioButton*>(QStringLiteral("taps129"))->click();
    // Enter commits each edge. At 0.005 GHz a bin, 0.400 becomes bin 80 and 0.900 becomes bin 180.
    for (auto [name, text] : {std::pair{"f1", "0.400"}, std::pair{"f2", "0.900"}}) {
        auto* e = dlg->findChild<QLineEdit*>(QString::fromLatin1(name));
        e->setText(QString::fromLatin1(text));
        QTest::keyClick(e, Qt::Key_Return);
    }
    EXPECT_EQ(dlg->m_nF1, 80);
    EXPECT_EQ(dlg->m_nF2, 180);
    EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("bandType"))->text(), QStringLiteral("Полоса пропускания"));
    // Trace 30 lies just outside the dragged traces 10..29, so this also shows that the filter
    // works on the whole profile and not only on the fragment.
    const double keptBefore = Tone(p, 30, 0.25);
    dlg->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    QApplication::processEvents();
    // At 100 ns over 256 samples, 0.25 cycles per sample is 0.64 GHz, inside the band, and 0.04 is
    // about 0.10 GHz, outside it.
    const double kept = Tone(p, 30, 0.25), gone = Tone(p, 30, 0.04);
    EXPECT_NEAR(kept, keptBefore, 0.05 * keptBefore);
    // Below the Hamming window's side lobes (about -53 dB) with a margin.
    EXPECT_LT(gone / kept, 0.003);
    // Must be read before the undo below, which takes this step off.
    EXPECT_EQ(o.doc->GetUndoNameId(), 51909u);
    o.Run(57643);
    // The low tone is back at its amplitude of 1000, so the undo restored what the filter had
    // removed.
    EXPECT_NEAR(Tone(p, 30, 0.04), 1000, 20);
    dlg->close();
}

TEST(SpectrumDialog, FilterCommandsOpenTheWholeProfilesSpectrum) {
    Opened o(MakeTwoToneFile("whole.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(32808);
    CSpektrDlg* v = o.view->LastSpectrum();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_nLastTrace, kTraces - 1);
    EXPECT_EQ(v->m_nLastSample, kSamples - 1);
    EXPECT_FALSE(v->m_bHorizontal);
    EXPECT_FALSE(v->findChild<QPushButton*>(QStringLiteral("inverse"))->isVisible());
    o.Run(273);
    CSpektrDlg* h = o.view->LastSpectrum();
    // The second command opens a dialog of its own and doesn't reuse the first, which is why the
    // title number checked below is 2.
    ASSERT_NE(h, v);
    EXPECT_TRUE(h->m_bHorizontal);
    EXPECT_EQ(h->m_nBins, 256) << "the stride already covers the 60 traces";
    // Along the profile the step follows from the trace spacing of 50, not from time: 500 / (50 *
    // 256) = 0.0390625.
    EXPECT_DOUBLE_EQ(h->m_dFreqStep, 500.0 / (50 * 256));
    EXPECT_TRUE(h->windowTitle().endsWith(QStringLiteral("; 2")));
}

TEST(TraceProperties, SplineCoordinatesPassThroughTheReferenceTraces) {
    Opened o(MakeTwoToneFile("props.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    panel->findChild<QPushButton*>(QStringLiteral("properties"))->click();
    QApplication::processEvents();
    CTraceHeaderEditDlg* ed = panel->m_pEditor.data();
    ASSERT_NE(ed, nullptr);
    EXPECT_EQ(ed->windowTitle(), QStringLiteral("Свойства трассы"));
    CF4Profile& p = o.doc->m_profile;
    // X and Y at four reference traces, typed and applied one by one; the
    // panel leads the editor to each trace.
    const int refs[4] = {0, 20, 35, kTraces - 1};
    const int xs[4] = {100, 900, 1500, 4000}, ys[4] = {10, 300, -200, 50};
    for (int i = 0; i < 4; ++i) {
        // The cross has to move first, because Apply writes to the trace the editor is on. Filling
        // the fields before the move would aim them at the previous trace.
        ASSERT_TRUE(panel->SetPosition(refs[i], 10));
        EXPECT_EQ(ed->m_nTrace, refs[i]);
        ed->m_pX->setText(QString::number(xs[i]));
        ed->m_pY->setText(QString::number(ys[i]));
        ed->findChild<QPushButton*>(QStringLiteral("apply"))->click();
        EXPECT_EQ(p.m_pTraceHeaders[size_t(refs[i])].nX, xs[i]);
    }
    EXPECT_EQ(o.doc->GetUndoNameId(), 51926u);
    ed->findChild<QPushButton*>(QStringLiteral("spline"))->click();
    QApplication::processEvents();
    EXPECT_EQ(o.doc->GetUndoNameId(), 51930u);
    // The spline rewrites the coordinates between the references but must leave the four typed
    // points exactly as they were, in both X and Y.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.m_pTraceHeaders[size_t(refs[i])].nX, xs[i]);
        EXPECT_EQ(p.m_pTraceHeaders[size_t(refs[i])].nY, ys[i]);
    }
    // Between references the curve is filled in and stays smooth.
    for (int t : {5, 27, 50}) {
        EXPECT_NE(p.m_pTraceHeaders[size_t(t)].nX, 0) << t;
        EXPECT_GT(p.m_pTraceHeaders[size_t(t)].nX, 0) << t;
    }
    // Trace 5 lies between the references with X 100 and 900, trace 27 between those with 900 and
    // 1500, so X must rise from one to the other.
    EXPECT_LT(p.m_pTraceHeaders[5].nX, p.m_pTraceHeaders[27].nX);

    // Positions from marks: traces 3, 10 and 20 marked, step 1000.
    for (int t : {3, 10, 20})
        p.m_pTraceHeaders[size_t(t)].nMarkId = 1;
    ed->m_pStep->setText(QStringLiteral("1000"));
    ed->findChild<QPushButton*>(QStringLiteral("positionsByLabels"))->click();
    // The first mark gets 1 and the following ones multiples of the step, 1000 and 2000. The last
    // trace ends at 2001, so the traces after the last mark don't carry on at the spacing found
    // between marks.
    EXPECT_EQ(p.m_pTraceHeaders[3].nPosition, 1);
    EXPECT_EQ(p.m_pTraceHeaders[10].nPosition, 1000);
    EXPECT_EQ(p.m_pTraceHeaders[20].nPosition, 2000);
    EXPECT_EQ(p.m_pTraceHeaders[kTraces - 1].nPosition, 2001);
    // Stepping between marks moves the panel too.
    ASSERT_TRUE(panel->SetPosition(12, 5));
    ed->findChild<QPushButton*>(QStringLiteral("prevLabel"))->click();
    EXPECT_EQ(ed->m_nTrace, 10);
    EXPECT_EQ(panel->m_nTrace, 10);
    ed->findChild<QPushButton*>(QStringLiteral("nextLabel"))->click();
    EXPECT_EQ(panel->m_nTrace, 20);
    ed->findChild<QPushButton*>(QStringLiteral("nextLabel"))->click();
    EXPECT_EQ(panel->m_nTrace, 20) << "no mark after the last one: nothing moves";
}

TEST(WaveletsDialog, ReachedByItsIdHaarDecompositionAndReconstructionGiveTheProfileBack) {
    Opened o(MakeTwoToneFile("wave.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.app.MainFrame()->MdiArea()->setActiveSubWindow(o.app.Documents()[0]->frame);
    // The command is run by its number directly through the main frame, and the same call further
    // down closes the window again.
    o.app.MainFrame()->RunCommand(32984);
    QApplication::processEvents();
    CWaveletsDlg* d = o.view->WaveletsDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Wavelets testing"));
    CF4Profile& p = o.doc->m_profile;
    const Snapshot before(p);
    d->m_pType->setCurrentIndex(0);
    // Asks for one level too many on purpose. Each Haar level halves the length, and 256 = 2^8
    // allows 8, so Apply lowers the field to 8.
    d->m_pLevels->setValue(9);
    d->m_pDecomposition->click();
    d->findChild<QPushButton*>(QStringLiteral("applay"))->click();
    EXPECT_EQ(d->m_pLevels->value(), 8) << "256 samples allow 8 Haar levels";
    // Without this check the round trip would also pass if neither step did anything.
    EXPECT_FALSE(Snapshot(p) == before);
    // Reconstruction works on the coefficients that decomposition left in the profile, so the type
    // and level count must stay as they were between the two steps.
    d->m_pReconstruction->click();
    d->findChild<QPushButton*>(QStringLiteral("applay"))->click();
    const Snapshot after(p);
    for (size_t i = 0; i < before.samples.size(); ++i)
        ASSERT_NEAR(after.samples[i], before.samples[i], 1e-3f * (1 + std::abs(before.samples[i]))) << i;
    // The same id closes the window.
    o.app.MainFrame()->RunCommand(32984);
    QApplication::processEvents();
    EXPECT_EQ(o.view->WaveletsDialog(), nullptr);
}

TEST(SpectrumDialog, MarkersDragWithTheMouseAndSwappedEdgesStopTheBand) {
    Opened o(MakeTwoToneFile("markers.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(32808);
    CSpektrDlg* d = o.view->LastSpectrum();
    ASSERT_NE(d, nullptr);
    // Opening: f1 below the peak at half its height, the log axis on.
    EXPECT_TRUE(d->findChild<QCheckBox*>(QStringLiteral("logAxis"))->isChecked());
    // Switches to the linear axis before any marker position is asked for; MarkerX values taken
    // earlier would belong to the other axis.
    d->findChild<QCheckBox*>(QStringLiteral("logAxis"))->click();
    QWidget* plot = d->Plot();
    // f2 dragged 30 bins to the right: released nearer to f2, f2 moves there.
    const int f1 = d->m_nF1, target = d->m_nF2 + 30;
    // The press lands 2 pixels beside the marker and the release 1 pixel beside the target, so the
    // drag must work without an exact hit.
    const int from = d->MarkerX(d->m_nF2), to = d->MarkerX(target) + 1;
    const int y = d->PlotRect().center().y();
    QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(from + 2, y));
    // Built by hand to show the left button as held during the move. Qt wants NoButton as the
    // button that caused a move event and the held ones in the next argument.
    QMouseEvent move(QEvent::MouseMove, QPoint(to, y), plot->mapToGlobal(QPoint(to, y)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(plot, &move);
    auto* readout = plot->findChild<QLineEdit*>(QStringLiteral("dragReadout"));
    ASSERT_NE(readout, nullptr);
    EXPECT_TRUE(readout->isVisible());
    EXPECT_EQ(readout->text(), QString::asprintf("%5.3fГГц %5.1f", target * 0.005, d->m_pSpectrum[size_t(target)]));
    QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(to, y));
    EXPECT_FALSE(readout->isVisible());
    EXPECT_EQ(d->m_nF2, target);
    // Only the nearer marker may move; f1 keeps the bin it had before the drag.
    EXPECT_EQ(d->m_nF1, f1);
    EXPECT_EQ(d->findChild<QLineEdit*>(QStringLiteral("f2"))->text(), QString::asprintf("%5.3f", target * 0.005));
    // Edges typed: stop 0.4 .. 0.9 GHz, Butterworth, 257 taps.
    for (auto [name, text] : {std::pair{"f1", "0.900"}, std::pair{"f2", "0.400"}}) {
        auto* e = d->findChild<QLineEdit*>(QString::fromLatin1(name));
        e->setText(QString::fromLatin1(text));
        QTest::keyClick(e, Qt::Key_Return);
    }
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("bandType"))->text(), QStringLiteral("Полоса подавления"));
    d->findChild<QRadioButton*>(QStringLiteral("taps257"))->click();
    d->findChild<QRadioButton*>(QStringLiteral("butterworth"))->click();
    CF4Profile& p = o.doc->m_profile;
    d->findChild<QPushButton*>(QStringLiteral("apply"))->click();
    // The tone has amplitude 1000 before filtering, so at most 3 percent of it may remain.
    EXPECT_LT(Tone(p, 20, 0.25), 0.03 * 1000) << "the 0.64 GHz tone is stopped";
    EXPECT_NEAR(Tone(p, 20, 0.04), 1000, 60) << "the 0.1 GHz tone passes";
    d->close();
}

// Builds the dialog without a document and fills its spectrum by hand. With every bin at 40 there
// is no point at half the peak's height for f1 to settle on, so the fixed bins 5 and 20 are
// expected.
TEST(SpectrumDialog, FlatSpectrumOpensWithTheDefaultBand) {
    QWidget owner;
    auto* d = new CSpektrDlg(&owner);
    d->m_nBins = 128;
    ASSERT_TRUE(d->AllocSpectrum());
    std::fill(d->m_pSpectrum.begin(), d->m_pSpectrum.end(), 40.0);
    d->m_dFreqStep = 0.01;
    // Create comes after the bins, the frequency step and the values are set, since the opening
    // band and the peak are worked out from them.
    ASSERT_TRUE(d->Create());
    d->findChild<QCheckBox*>(QStringLiteral("logAxis"))->click(); // back to bins
    EXPECT_EQ(d->m_nF1, 5);
    EXPECT_EQ(d->m_nF2, 20);
    EXPECT_DOUBLE_EQ(d->m_dPeak, 40.0);
    d->close();
}

TEST(SightPanel, CtrlWheelOnTheOscillogramZoomsTheAmplitude) {
    Opened o(MakeTwoToneFile("zoom.gpr2"));
    ASSERT_NE(o.view, nullptr);
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    QWidget* osc = panel->Oscillogram();
    // Sends a real wheel event to the middle of the oscillogram with Ctrl held, so the widget's
    // own event handling is covered too. A delta of 120 is one notch in Qt.
    auto wheel = [osc](int delta) {
        const QPointF at(osc->width() / 2.0, osc->height() / 2.0);
        QWheelEvent e(at, osc->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(osc, &e);
    };
    wheel(-120);
    EXPECT_FLOAT_EQ(panel->m_fZoom, 1.0f) << "not above 1";
    for (int i = 0; i < 10; ++i)
        wheel(120);
    // Each notch up multiplies the zoom by 0.9, so ten give about 0.349. A smaller value means a
    // larger picture, which is why 1 is the upper limit.
    EXPECT_NEAR(panel->m_fZoom, std::pow(0.9f, 10.0f), 1e-5);
}

TEST(SightPanel, TimeCountsFromTheTimeZeroOverTheStoredStride) {
    // 500 samples stored 512 to a trace, 100 ns, time zero at sample 20.
    Opened o(MakeTwoToneFile("stride.gpr2", 500));
    ASSERT_NE(o.view, nullptr);
    ASSERT_EQ(o.doc->m_profile.m_nStride, 512);
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->SetPosition(3, 276));
    // (276 - 20) * 100 / 512 = 50.00. Dividing by the 500 real samples would give 51.20, so the
    // check tells the two apart.
    EXPECT_EQ(panel->TimeText(), QStringLiteral("   50.00нс"));
    ASSERT_TRUE(panel->SetPosition(3, 10));
    // Above the time zero the result is negative: (10 - 20) * 100 / 512 = -1.95.
    EXPECT_EQ(panel->TimeText(), QStringLiteral("   -1.95нс"));
    // Samples 500..511 exist only as padding up to the stride, so the cross may not be placed
    // there.
    EXPECT_FALSE(panel->SetPosition(3, 500));
}
