// The metrology parameters dialog and its parabola dialog, driven through
// their edits and buttons.
#include "MetrologyParameters.h"

#include "DialogDriver.h"
#include "TestEnv.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using namespace dlv;
using namespace dlv::test;

namespace {

// Buttons are found by object name, which holds the control id in decimal. ASSERT_NE returns from
// this helper alone, so after a missing button the calling test carries on.
void Click(QWidget* w, int id) {
    auto* b = w->findChild<QAbstractButton*>(QString::number(id));
    ASSERT_NE(b, nullptr) << id;
    // Near the left edge: a check box takes clicks on its box and text only.
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
}

// The points go in as text, x in edits 1558 to 1560 and y in 1561 to 1563; nothing is calculated
// until a button is clicked.
void Enter(CInterpolParabolDlg& d, const float x[3], const float y[3]) {
    for (int i = 0; i < 3; ++i) {
        d.Edit(1558 + i)->setText(QString::number(x[i]));
        d.Edit(1561 + i)->setText(QString::number(y[i]));
    }
}

} // namespace

// The expected figures are the parabola with x and y both taken in thousands: 0.01x² - 0.01x +
// 0.01 gives 0.01, 0.03 and 0.07 at x = 1, 2 and 3.
TEST(ParabolaDialog, CalculateShowsTheFit) {
    CInterpolParabolDlg d(nullptr);
    const float x[3] = {1000, 2000, 3000}, y[3] = {10, 30, 70};
    Enter(d, x, y);
    Messages().Clear();
    Click(&d, 1268);
    EXPECT_TRUE(Messages().messages.empty());
    EXPECT_EQ(d.Edit(1564)->text(), "0.0100");
    EXPECT_EQ(d.Edit(1565)->text(), "-0.0100");
    EXPECT_EQ(d.Edit(1566)->text(), "0.0100");
    // Enter typed "1000", so the trailing ".0" shows that the calculation also rewrites the point
    // edits in their own format.
    EXPECT_EQ(d.Edit(1558)->text(), "1000.0");
}

TEST(ParabolaDialog, EqualXSaysErrorParametersAndKeepsEverything) {
    CInterpolParabolDlg d(nullptr);
    // Distinct nonzero coefficients, so that a failed fit overwriting them would show.
    d.A = 1, d.B = 2, d.C = 3;
    // Two points share x = 1000 with different y, so no parabola passes through all three.
    const float x[3] = {1000, 1000, 3000}, y[3] = {10, 30, 70};
    Enter(d, x, y);
    Messages().Clear();
    Click(&d, 1268);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Error parameters");
    EXPECT_EQ(d.A, 1);
    EXPECT_EQ(d.C, 3);
    EXPECT_EQ(d.Edit(1559)->text(), "1000.0");
    EXPECT_EQ(d.Edit(1563)->text(), "70.0");
    EXPECT_EQ(d.Edit(1564)->text(), "1.0000");
    EXPECT_EQ(d.result(), 0); // "Посчитать" does not close it
}

TEST(ParametersDialog, InterpolationFillsP2ToP4AndOkTakesTheEditsBack) {
    MetrologyParams p;
    p.firstAmp = 2800;
    p.rost = 12;
    p.p[0] = 40;
    p.p[1] = 420;
    p.mode = 2;
    // Registered before the dialog runs, because RunMetrologyParametersDialog returns only once
    // the dialog is closed.
    OnNextDialog<CMetrologyParameters>([](CMetrologyParameters* d) {
        EXPECT_EQ(qobject_cast<QLineEdit*>(d->Control(1405))->text(), "2800");
        EXPECT_EQ(qobject_cast<QLineEdit*>(d->Control(1409))->text(), "40.0");
        EXPECT_EQ(qobject_cast<QLineEdit*>(d->Control(1411))->text(), "0.00000");
        EXPECT_TRUE(qobject_cast<QAbstractButton*>(d->Control(1261))->isChecked());
        EXPECT_TRUE(d->Control(1259)->isEnabled());
        // The parabola dialog from "Интерполяция", with the points typed in.
        dlv::test::OnNextModalOf<CInterpolParabolDlg>([](CInterpolParabolDlg* i) {
            const float x[3] = {1000, 2000, 3000}, y[3] = {10, 30, 70};
            Enter(*i, x, y);
            // Button 1268 is not clicked here, yet the coefficients are expected below: button 1
            // has to calculate the fit itself as well as accept.
            Click(i, 1);
        });
        d->OnInterpolation();
        EXPECT_EQ(qobject_cast<QLineEdit*>(d->Control(1412))->text(), "-0.01000");
        qobject_cast<QLineEdit*>(d->Control(1406))->setText("-350");
        // Replaces the 0.01 that the interpolation gave for the last coefficient, so the 0
        // expected in p[4] can come only from this text.
        qobject_cast<QLineEdit*>(d->Control(1414))->setText("abc");
        Click(d, 1260); // table correction
        // The box starts checked because mode is 2; unchecking it brings mode back as 1.
        Click(d, 1261); // horn units off
    });
    ASSERT_TRUE(RunMetrologyParametersDialog(nullptr, p, true));
    EXPECT_EQ(p.firstAmp, 2800);
    EXPECT_EQ(p.lastAmp, -350);
    EXPECT_EQ(p.rost, 12);
    EXPECT_NEAR(p.p[2], 0.01f, 1e-6);
    EXPECT_NEAR(p.p[3], -0.01f, 1e-6);
    EXPECT_FLOAT_EQ(p.p[4], 0); // "abc" counts as 0
    EXPECT_EQ(p.calibrationType, 0);
    EXPECT_EQ(p.mode, 1);
}

TEST(ParametersDialog, TypeChoiceDisabledForTheDeviceWriterAndCancelKeepsValues) {
    MetrologyParams p;
    p.firstAmp = 1234;
    OnNextDialog<CMetrologyParameters>(
        [](CMetrologyParameters* d) {
            EXPECT_FALSE(d->Control(1259)->isEnabled());
            EXPECT_FALSE(d->Control(1260)->isEnabled());
            // This edit must be dropped on cancel: firstAmp stays 1234, not 1.
            qobject_cast<QLineEdit*>(d->Control(1405))->setText("1");
        },
        false);
    EXPECT_FALSE(RunMetrologyParametersDialog(nullptr, p, false));
    EXPECT_EQ(p.firstAmp, 1234);
}
