// The gain dialog in the running program: Ctrl+K on an open profile, a drag
// of the curve, Apply into the profile's image, and undo.
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "DemoProfile.h"
#include "F4Profile.h"
#include "KrazDlg.h"
#include "MainFrame.h"
#include "ProfileGain.h"
#include "SizeFrame.h"
#include "TestEnv.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace dlv;

namespace {

CDelvora32App::Options TestOptions() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// flat: every sample row of the same small amplitude, so that any change of
// contrast between rows comes from the gain.
std::string MakeProfileFile(const std::string& name, int traces, int samples, bool flat = false) {
    CF4Profile p(false);
    EXPECT_TRUE(MakeDemoProfile(p, traces, samples));
    std::vector<float> row(static_cast<size_t>(std::max(samples, p.m_nStride)));
    for (int t = 0; flat && t < traces; ++t) {
        for (int i = 0; i < samples; ++i)
            row[size_t(i)] = 200.0f * float(std::sin(i * 0.9 + t * 0.37));
        p.WriteTrace(row.data(), t);
    }
    const std::string path = dlv::test::TestPath(name);
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

// Mean distance of a band of image rows from their own mean grey: how much
// contrast the signal shows there.
double Contrast(const QImage& img, double from, double to) {
    const int y0 = int(from * img.height()), y1 = int(to * img.height());
    double sum = 0, sum2 = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < img.width(); ++x) {
            const double g = qGray(img.pixel(x, y));
            sum += g;
            sum2 += g * g;
            ++n;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(sum2 / n - mean * mean, 0.0));
}

void Drag(QWidget* area, QPoint from, QPoint to) {
    QTest::mousePress(area, Qt::LeftButton, {}, from);
    for (int k = 1; k <= 5; ++k) {
        const QPoint at = from + (to - from) * k / 5;
        QMouseEvent move(QEvent::MouseMove, at, area->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(area, &move);
    }
    QTest::mouseRelease(area, Qt::LeftButton, {}, to);
}

struct Fixture {
    CDelvora32App app;
    CDelvora32View* view = nullptr;
    CDelvora32Doc* doc = nullptr;

    void Open(int traces, int samples, bool flat = false) {
        const std::string path = MakeProfileFile("gain.gpr2", traces, samples, flat);
        ASSERT_TRUE(app.InitInstance({QString::fromStdString(path)}, TestOptions()));
        ASSERT_EQ(app.Documents().size(), 1u);
        doc = app.Documents()[0]->doc.get();
        view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
        ASSERT_NE(view, nullptr);
        app.MainFrame()->MdiArea()->setActiveSubWindow(app.Documents()[0]->frame);
    }
    QAction* GainAction() { return app.MainFrame()->Command(kCmdGainCurve); }
    CKrazDlg* Dialog() { return view->GainOwner()->Dialog(); }
    QPushButton* Button(const char* name) { return Dialog()->findChild<QPushButton*>(QString::fromLatin1(name)); }
};

} // namespace

TEST(GainDialog, CtrlKOpensItAndTheSameCommandClosesIt) {
    Fixture f;
    f.Open(60, 128);
    QAction* a = f.GainAction();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_EQ(a->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Профиль усиления"));
    a->trigger();
    ASSERT_NE(f.Dialog(), nullptr);
    EXPECT_EQ(f.Dialog()->windowTitle(), QStringLiteral("Изменение усиления"));
    EXPECT_FALSE(f.Dialog()->isModal());
    EXPECT_EQ(f.Dialog()->m_nSamples, 128);
    EXPECT_EQ(f.Dialog()->m_nMaxHorWindow, 60);
    EXPECT_EQ(f.Dialog()->PointCount(), f.Dialog()->CurveArea()->height() / 3);
    f.app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(a->isChecked());
    a->trigger();
    QApplication::processEvents();
    EXPECT_EQ(f.Dialog(), nullptr);
}

TEST(GainDialog, DraggedCurveBrightensTheRowsBelowAndOneUndoRestores) {
    Fixture f;
    f.Open(80, 256, true);
    const QImage before = f.view->m_image.copy();
    std::vector<float> gainBefore(f.doc->m_profile.m_gain, f.doc->m_profile.m_gain + 256);
    f.GainAction()->trigger();
    CKrazDlg* dlg = f.Dialog();
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QSpinBox*>(QStringLiteral("gainFactor"))->setValue(9);
    dlg->findChild<QSlider*>(QStringLiteral("influence"))->setValue(0);

    // Every point of the lower half to the right edge, one drag per point.
    QWidget* area = dlg->CurveArea();
    const int n = dlg->PointCount(), W = area->width();
    for (int j = n / 2; j < n; ++j)
        Drag(area, QPoint(dlg->Points()[size_t(j)].x(), 3 * j), QPoint(W + 20, 3 * j));
    EXPECT_EQ(dlg->Points()[size_t(n - 1)].x(), W - 1) << "x never leaves the area";
    EXPECT_EQ(dlg->Points()[size_t(n / 2 - 2)].x(), dlg->Points()[0].x()) << "width 0 moves only the dragged point";
    f.Button("apply")->click();

    // The factor: 1 + F * shape / 30000, the shape 30000 at the right edge.
    const CF4Profile& p = f.doc->m_profile;
    EXPECT_NEAR(p.m_gain[255], 10.0f, 1e-3f);
    EXPECT_NEAR(p.m_gain[0], gainBefore[0], 1e-3f);
    EXPECT_FLOAT_EQ(p.m_header.fGain, 9.0f);
    const QImage after = f.view->m_image;
    ASSERT_EQ(after.size(), before.size());
    // Before, both halves look alike; after, the rows below the raised half
    // show more contrast than those above.
    const double ratioBefore = Contrast(before, 0.6, 1.0) / Contrast(before, 0.0, 0.4);
    const double ratioAfter = Contrast(after, 0.6, 1.0) / Contrast(after, 0.0, 0.4);
    EXPECT_NEAR(ratioBefore, 1.0, 0.2);
    EXPECT_GT(ratioAfter, 1.3 * ratioBefore) << ratioAfter;
    // The whole profile's range grew, so the rows above look flatter.
    EXPECT_LT(Contrast(after, 0.0, 0.4), Contrast(before, 0.0, 0.4));

    // Apply twice hands out the same gain; the dialog stays open.
    f.Button("apply")->click();
    EXPECT_NEAR(p.m_gain[255], 10.0f, 1e-3f);
    ASSERT_NE(f.Dialog(), nullptr);

    // One undo (one snapshot per opening) restores the profile and its image.
    f.app.MainFrame()->UpdateCommands();
    f.app.MainFrame()->Command(cmd::kEditUndo)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(std::vector<float>(f.doc->m_profile.m_gain, f.doc->m_profile.m_gain + 256), gainBefore);
    EXPECT_EQ(f.view->m_image, before);
}

TEST(GainDialog, LinearLawAutomaticGainAndOk) {
    Fixture f;
    f.Open(40, 100);
    f.GainAction()->trigger();
    CKrazDlg* dlg = f.Dialog();
    ASSERT_NE(dlg, nullptr);
    auto* spin = dlg->findChild<QSpinBox*>(QStringLiteral("gainFactor"));
    spin->setValue(30000);
    f.Button("linear")->click();
    f.Button("apply")->click();
    const CF4Profile& p = f.doc->m_profile;
    // A shape of 1 at the left edge: 1 + F / 30000.
    EXPECT_NEAR(p.m_gain[0], 2.0f, 1e-3f);
    EXPECT_NEAR(p.m_gain[99], 30001.0f, 1.0f);
    EXPECT_NEAR(p.m_gain[50], 1 + 30000.0f * 50 / 99, 400.0f);

    // Automatic gain: F 0, every factor 1, the profile marked automatic.
    f.Button("autoGain")->click();
    EXPECT_EQ(spin->value(), 0);
    EXPECT_TRUE(f.Button("maxWidth")->isEnabled());
    EXPECT_FALSE(f.Button("linear")->isEnabled());
    f.Button("maxWidth")->click();
    f.Button("apply")->click();
    EXPECT_TRUE(p.m_header.dwFlags & F4F_AUTOGAIN);
    EXPECT_EQ(p.m_header.nAmpWinSizeHor, 40);
    EXPECT_EQ(dlg->m_nGainFactor, 0);
    f.Button("autoGain")->click();
    EXPECT_EQ(spin->value(), 30000);
    EXPECT_FALSE(f.Button("maxWidth")->isEnabled());

    // OK applies and closes.
    f.Button("ok")->click();
    QApplication::processEvents();
    EXPECT_EQ(f.Dialog(), nullptr);
    EXPECT_FALSE(p.m_header.dwFlags & F4F_AUTOGAIN);
}

TEST(GainDialog, PhysicalLawFollowsTheDepthsAndGivesBackTheShape) {
    Fixture f;
    f.Open(30, 120);
    const CF4Profile& p = f.doc->m_profile;
    std::vector<int> depth;
    for (int i = 0; i < 120; ++i)
        depth.push_back(int(p.m_depth[i]));
    ASSERT_GT(depth.back(), 0) << "the fixture needs a depth scale";
    f.GainAction()->trigger();
    CKrazDlg* dlg = f.Dialog();
    ASSERT_NE(dlg, nullptr);
    const std::vector<QPoint> shape = dlg->Points();
    f.Button("physical")->click();
    EXPECT_TRUE(dlg->Physical());
    EXPECT_FALSE(f.Button("linear")->isEnabled());
    dlg->findChild<QSpinBox*>(QStringLiteral("attenuation"))->setValue(0);
    f.Button("apply")->click();
    // Attenuation 0: only the spreading term 1 + 0.02 d.
    for (int i : {0, 60, 119})
        EXPECT_NEAR(p.m_gain[i], std::min(1 + 0.02 * depth[size_t(i)], 30000.0), 1e-3) << i;
    f.Button("physical")->click();
    EXPECT_FALSE(dlg->Physical());
    EXPECT_TRUE(f.Button("linear")->isEnabled());
    EXPECT_EQ(dlg->Points(), shape);
}

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
