// Measurement and layout functions, command rules, and the widget driven
// offscreen: mouse tools and printing.
#include "Delvora32View.h"
#include "Settings.h"
#include "TestEnv.h"
#include "ViewFixture.h"

#include <QApplication>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cmath>
#include <functional>
#include <optional>

using namespace dlv;
using namespace dlv::test;

namespace {
// Sample source taking trace and sample, zero everywhere, for tests that look at geometry, headers
// and commands and need no signal.
auto Flat = [](int, int) { return 0.0f; };
}

// The step is rewritten in place to a rounder value: 3 becomes 5 and 15 becomes 20. A step of 1,
// 5, 20 or 50 still moves on to the next one, while 10 and 100 stay.
TEST(ViewMeasure, RoundTickStep) {
    const struct {
        int step, length, expected;
    } cases[] = {
        {7, 100, 10}, {10, 15, 10}, // 15 < 100: two ticks, step 7 first
        {1, 1000, 2}, {3, 1000, 5}, {5, 1000, 10}, {10, 1000, 10},
        {15, 1000, 20}, {20, 1000, 50}, {50, 1000, 100}, {100, 1000, 100},
    };
    // The cases are const and the function writes through its pointer, so each runs on a copy;
    // c.step stays available for the failure message.
    for (const auto& c : cases) {
        int s = c.step;
        CProfileViewCore::RoundTickStep(&s, c.length);
        EXPECT_EQ(s, c.expected) << c.step << " over " << c.length;
    }
}

// The semi-axes are 2 along y and 4 along x, and the third argument is the slope of the ray. Slope
// 0 meets the ellipse at (4, 0); slope 1 gives x = y = sqrt(16 / 5), about 1.79. With both axes
// zero there is no point and the call returns false.
TEST(ViewMeasure, EllipseRayAndToolCurves) {
    double x = 0, y = 0;
    ASSERT_TRUE(CProfileViewCore::EllipseRayPoint(2, 4, 0, &y, &x));
    EXPECT_DOUBLE_EQ(x, 4);
    EXPECT_DOUBLE_EQ(y, 0);
    ASSERT_TRUE(CProfileViewCore::EllipseRayPoint(2, 4, 1, &y, &x));
    EXPECT_NEAR(x * x / 16 + y * y / 4, 1, 1e-12);
    EXPECT_DOUBLE_EQ(x, y);
    EXPECT_FALSE(CProfileViewCore::EllipseRayPoint(0, 0, 1, &y, &x));

    // Apex at 1000 mm, 20 ns; 600 mm aside with eps 9: sqrt(400 + 9 x 16).
    const double t = CProfileViewCore::HyperbolaTime(9, 20, 1000, 1600);
    // The 16 is (600 / 150) squared, with 150 mm/ns being half the speed of light because the path
    // runs there and back.
    EXPECT_DOUBLE_EQ(t, std::sqrt(544.0));
    // The inverse of the line above: (544 - 400) / 16 gives back 9.
    EXPECT_NEAR(CProfileViewCore::HyperbolaEpsilon(20, t, 1000, 1600), 9, 1e-9);

    auto doc = MakeDoc(2, 4, Flat);
    CProfileViewCore view(doc.get());
    // The hodograph takes its permittivity from this field, while the two hyperbola functions
    // above get it as an argument. Its root, 3, is the factor in the first time below.
    view.m_dToolEps = 9;
    EXPECT_DOUBLE_EQ(view.HodographTime(0, 1500), 15);  // 1500 x 3 / 300
    // At zero distance only the first argument counts, and it enters twice: 2 x 4.
    EXPECT_DOUBLE_EQ(view.HodographTime(4, 0), 8);
}

// GetProfileExtent gives the length in cm and the depth of the last sample. It can also change the
// view: true-position mode is switched off when the positions span nothing, so the order of the
// calls below matters.
TEST(ViewMeasure, ProfileExtentAndTruePositionFallback) {
    auto doc = MakeDoc(11, 8, Flat);
    CF4Profile& p = doc->m_profile;
    for (int i = 0; i < 8; ++i)
        p.m_depth[i] = 2.5f * i;
    CProfileViewCore view(doc.get());
    view.RefreshCounts();
    auto e = view.GetProfileExtent();
    EXPECT_EQ(e.cx, 100); // 10 steps of 100 mm in cm
    EXPECT_EQ(e.cy, 17);  // 17.5 cm truncated
    // Positions spanning 0 mm: true-position mode is left, the step measures.
    view.m_bTruePositions = true;
    // The flag is checked after the call because the call itself clears it. The length then comes
    // from the step, as before.
    e = view.GetProfileExtent();
    EXPECT_FALSE(view.m_bTruePositions);
    EXPECT_EQ(e.cx, 100);
    for (int t = 0; t < 11; ++t)
        p.m_pTraceHeaders[size_t(t)].nPosition = 5000 + 300 * t;
    // The call above cleared the mode, so it has to be set again. Positions now run from 5000 to
    // 8000 mm; the 5000 offset drops out and 3000 mm give 300 cm.
    view.m_bTruePositions = true;
    view.Update(); // the document changed: measured again
    EXPECT_EQ(view.GetProfileExtent().cx, 300);
    EXPECT_TRUE(view.m_bTruePositions);
}

TEST(ViewMeasure, LevelAmplitudes) {
    // Trace 1 holds -10, 0, 10 and 20, so its minimum and maximum differ in size and a mix-up of
    // the two would show. Traces 0 and 2 are all zero.
    auto doc = MakeDoc(3, 4, [](int t, int s) { return t == 1 ? float(s * 10 - 10) : 0.0f; });
    CF4Profile& p = doc->m_profile;
    p.m_header.nWhitePercent = 500;
    p.m_header.nBlackPercent = 300;
    // The shift is taken off both percentages before they are used: 500 - 100 = 400 for white and
    // 300 - 100 = 200 for black.
    p.m_header.nShiftPercent = 100;
    // The all-zero trace 0 is reckoned with -100 in place of its own minimum, which gives -40;
    // trace 1 gives -4.
    EXPECT_FLOAT_EQ(CProfileViewCore::WhiteLevelAmplitude(&p, 0), -100 * 400 * 0.001f);
    EXPECT_FLOAT_EQ(CProfileViewCore::WhiteLevelAmplitude(&p, 1), -10 * 400 * 0.001f); // its raw minimum
    EXPECT_FLOAT_EQ(CProfileViewCore::BlackLevelAmplitude(&p, 1), 20 * 200 * 0.001f);
    // Trace 7 lies beyond the three traces, and the level falls back to an amplitude of 100,
    // giving 20.
    EXPECT_FLOAT_EQ(CProfileViewCore::BlackLevelAmplitude(&p, 7), 100 * 200 * 0.001f);
    // With this flag the percentage becomes an exponent: 400 x 0.005 - 5 = -3, a factor of a
    // thousandth.
    p.m_header.dwFlags |= F4F_LOG_LEVELS;
    EXPECT_NEAR(CProfileViewCore::WhiteLevelAmplitude(&p, 0), -100 * 1e-3, 1e-6); // 10^(400 x 0.005 - 5)
}

// At scale 1 the 1999 steps would need about 75 million pixels. The width is held at 50000, the
// horizontal scale is rewritten to the one that fits, and the call returns false.
TEST(ViewMeasure, ScaledImageSizeCapsAndRewritesTheScale) {
    auto doc = MakeDoc(2000, 4, Flat);
    CF4Profile& p = doc->m_profile;
    p.m_header.nStepX = 10000;
    p.m_depth[3] = 50.7f;
    CProfileViewCore view(doc.get());
    view.m_nScreenPixelsX = 1920;
    view.m_nScreenSizeX = 5080;
    view.m_nScreenPixelsY = 1080;
    view.m_nScreenSizeY = 2858;
    int size[2] = {0, 0};
    EXPECT_TRUE(view.CalcScaledImageSize(size)); // scale mode off: untouched
    EXPECT_EQ(size[0], 0);
    view.m_bScaleMode = true;
    view.m_nHorScale = 1;
    view.m_nVertScale = 1;
    EXPECT_FALSE(view.CalcScaledImageSize(size));
    EXPECT_EQ(size[0], 50000);
    // The length 199900000 is 1999 steps x 10000 x 10. The product with 1920 exceeds 32 bits, so
    // the calculation needs a wider type. The quotient 1511.05 is truncated.
    EXPECT_EQ(view.m_nHorScale, 1511); // 1920 x 199900000 / (5080 x 50000)
    // 5000 x 1080 / 2858 is 1889.4, truncated to 1889; the vertical scale of 1 needs no cap.
    EXPECT_EQ(size[1], int(int64_t(50) * 10 * 10 * 1080 / 2858)); // depth truncated, then x 10 twice
    EXPECT_FALSE(view.CalcScaledImageSize(nullptr));
}

TEST(ViewMeasure, CollectMarks) {
    auto doc = MakeDoc(5, 8, Flat);
    CF4Profile& p = doc->m_profile;
    // The table is filled far beyond the 8 samples of the document because the mark on trace 3
    // reads entry 511.
    for (int i = 0; i < 512; ++i)
        p.m_depth[i] = float(i);
    p.m_pTraceHeaders[1].nMarkId = 1;
    p.m_pTraceHeaders[1].nMarkValue = 3;
    p.m_pTraceHeaders[3].nMarkId = 2;
    p.m_pTraceHeaders[3].nMarkValue = -1; // taken unsigned: sample 511
    F4MarkRecord r{};
    r.nId = 2;
    std::snprintf(r.szText, sizeof r.szText, "pipe");
    p.m_pMarks.push_back(r);
    // The record was pushed into the vector directly, so the header's count is set by hand to
    // agree with it.
    p.m_header.nMarks = 1;
    CProfileViewCore view(doc.get());
    CProfileViewCore::MarkPoint pts[4];
    QStringList texts;
    // Points come in trace order, x as trace x 100 and y as depth x 10. Texts are matched by mark
    // id: id 2 finds "pipe", while id 1 has no record and yields an empty string, which keeps both
    // lists in step.
    ASSERT_EQ(view.CollectMarks(pts, nullptr, 4, &texts), 2);
    EXPECT_EQ(pts[0].x, 100);
    EXPECT_EQ(pts[0].y, 30);
    EXPECT_EQ(pts[1].x, 300);
    EXPECT_EQ(pts[1].y, 5110);
    EXPECT_EQ(texts, QStringList({QString(), QStringLiteral("pipe")}));
    // The capacity stops the collection at one point although two marks exist, and a null text
    // list is accepted.
    EXPECT_EQ(view.CollectMarks(pts, nullptr, 1, nullptr), 1);
}

TEST(ViewMeasure, SpeedReadoutOfADirectWave) {
    // 256 samples over 256 ns: one sample per ns. Points at 100 cm / 10 ns
    // and 200 cm / 20 ns lie on a wave of 10 cm/ns: eps 900 / 100.
    auto doc = MakeDoc(4, 256, Flat);
    CProfileViewCore view(doc.get());
    view.RefreshCounts();
    view.m_dDownPos = 100;
    view.m_ptSelStart = {1, 10};
    view.m_dCurPos = 200;
    view.m_ptSecond = {2, 20};
    QString text;
    ASSERT_TRUE(view.FormatSpeedReadout(text));
    // The result is left in the view's tool and in the profile header as well as in the text, so a
    // mere readout changes the document's permittivity.
    EXPECT_NEAR(view.m_dToolEps, 9, 1e-9);
    EXPECT_FLOAT_EQ(doc->m_profile.m_header.fEpsilon, 9);
    EXPECT_EQ(text, QString::fromUtf8("V=  10.0см/нс ; Eps=   9.0"));
    // Equal positions or equal times give no speed. The call then returns false and clears the
    // text, so an earlier reading is not left standing.
    view.m_dCurPos = 100; // same position
    EXPECT_FALSE(view.FormatSpeedReadout(text));
    EXPECT_TRUE(text.isEmpty());
    view.m_dCurPos = 200;
    view.m_ptSecond.sample = 10; // same time
    EXPECT_FALSE(view.FormatSpeedReadout(text));
}

TEST(ViewMeasure, SlopeReadout) {
    auto doc = MakeDoc(4, 256, Flat);
    CProfileViewCore view(doc.get());
    view.RefreshCounts();
    view.m_dDownPos = 100;
    view.m_ptSelStart = {1, 10};
    view.m_dCurPos = 110;
    // The slope tool takes its second point from m_ptSelEnd, whereas the speed readout takes it
    // from m_ptSecond.
    view.m_ptSelEnd = {2, 20};
    QString text;
    ASSERT_TRUE(view.FormatSlopeResult(text)); // v = 10 / 10 x 1.7: eps 900 / 2.89
    EXPECT_EQ(text, QString::asprintf("Eps=%5.2f     ", 900 / (1.7 * 1.7)));
    // 1000 / 10 x 1.7 = 170 cm/ns is above the 30 cm/ns of light, where no permittivity of 1 or
    // more fits, so the text switches to speed and position.
    view.m_dCurPos = 1100; // v = 170: position of the point source
    ASSERT_TRUE(view.FormatSlopeResult(text));
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("V= 170.0см/нс X=")));
    view.m_ptSelEnd.sample = 10;
    EXPECT_FALSE(view.FormatSlopeResult(text));
    EXPECT_TRUE(text.isEmpty());
}

// The measuring tools reckon time from the first arrival alike for an older
// profile and for the same data converted to a profile.
TEST(ViewMeasure, ToolsTakeTheSameFirstArrivalOnBothProfileKinds) {
    auto older = MakeDoc(2, 4, Flat);
    // Zero makes the older profile the live one, so the tools read m_oldProfile and not the one
    // MakeDoc filled.
    older->m_nLiveProfile = 0;
    CGPRProf& o = older->m_oldProfile;
    ASSERT_TRUE(o.Allocate(5, 300));
    for (int t = 0; t < 5; ++t)
        for (int s = 0; s < 300; ++s)
            o.SetSample(t, s, short(s >= 20 ? 5000 : 0)); // the direct wave at sample 20
    // The threshold lies between the 0 and 5000 of the samples, so the search stops exactly at
    // sample 20. It has to be set before FindDirectWave.
    o.m_nThreshold = 1000;
    o.m_header.TimeRange = 100;
    o.m_header.Ddx = 50;
    o.m_header.La = 0;
    o.m_header.Er10 = 90;
    o.FindDirectWave();
    ASSERT_EQ(o.m_header.FirstArrival, 20);
    auto converted = MakeDoc(2, 4, Flat);
    // Conversion comes after the direct wave is found, because the first arrival is carried over
    // with the rest of the data.
    ASSERT_TRUE(converted->m_profile.LoadFromGprProf(o));
    ASSERT_EQ(converted->m_profile.m_header.nFirstArrival, 20);
    older->RefreshCounts();
    converted->RefreshCounts();

    struct Tool {
        const char* name;
        std::function<bool(CProfileViewCore&, QString&)> run;
    };
    // Each tool is wrapped to the same signature so that one loop can compare them. The hyperbola
    // fit makes no text, so its permittivity, printed to ten digits, stands in for one.
    const Tool tools[] = {
        {"slope", [](CProfileViewCore& v, QString& out) { return v.FormatSlopeResult(out); }},
        {"speed", [](CProfileViewCore& v, QString& out) { return v.FormatSpeedReadout(out); }},
        {"hyperbola", [](CProfileViewCore& v, QString& out) {
             const bool ok = v.FitHyperbola();
             out = QString::number(v.m_dToolEps, 'g', 10);
             return ok;
         }},
    };
    for (const Tool& tool : tools) {
        SCOPED_TRACE(tool.name);
        QString result[2];
        bool ok[2];
        int k = 0;
        // Index 0 is the older profile and index 1 the converted one. Each run gets a new view, so
        // nothing a tool leaves in a view reaches the next.
        for (CDelvora32Doc* doc : {older.get(), converted.get()}) {
            CProfileViewCore view(doc);
            view.RefreshCounts();
            // The points for all three tools are set at once. Samples 40 and 70 both lie after the
            // first arrival at 20, so times counted from it stay positive.
            view.m_dDownPos = 100;
            view.m_ptSelStart = {1, 40};
            view.m_dCurPos = 150;
            view.m_ptSelEnd = {2, 70};
            view.m_ptSecond = {3, 70};
            view.m_nApexTrace = 1;
            view.m_nApexSample = 40;
            ok[k] = tool.run(view, result[k]);
            ++k;
        }
        // Success is required of one side first; otherwise two failures with equal texts would
        // pass the comparisons below.
        EXPECT_TRUE(ok[1]);
        EXPECT_EQ(ok[0], ok[1]);
        EXPECT_EQ(result[0].toStdString(), result[1].toStdString());
    }
}

// Modes 5 and 6 are toggles: the first call enters the mode and remembers the tool, the second
// returns to it.
TEST(ViewCommands, AreaZoomModesReturnToThePreviousTool) {
    auto doc = MakeDoc(4, 8, Flat);
    CProfileViewCore view(doc.get());
    view.m_nMouseMode = 3;
    view.OnZoomInArea();
    EXPECT_EQ(view.m_nMouseMode, 5);
    view.OnZoomInArea();
    EXPECT_EQ(view.m_nMouseMode, 3);
    view.OnZoomInArea();
    // Going from zoom-in straight to zoom-out must keep the remembered tool 3 and not store mode 5
    // in its place.
    view.OnZoomOutArea();
    EXPECT_EQ(view.m_nMouseMode, 6);
    view.OnZoomOutArea();
    EXPECT_EQ(view.m_nMouseMode, 3); // not back to zoom-in
    // If the remembered mode is itself a zoom mode there is no tool to return to, and mode 1 is
    // taken.
    view.m_nPrevMouseMode = 6;
    view.m_nMouseMode = 5;
    view.OnZoomInArea();
    EXPECT_EQ(view.m_nMouseMode, 1);
}

TEST(ViewCommands, FirstUpdateFollowsTheProfileFlags) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool positions, z, graph;
        int mode;
    };
    // Settings ask for positions, Z and graph drawing and the hyperbola tool.
    const Case cases[] = {
        {"radial", F4F_CIRCULAR, true, false, false, 1},
        {"positions kept", F4F_KEEP_POSITIONS, false, true, true, 1},
        {"plain", 0, true, true, true, 1},
    };
    // The stored settings are the same in each case, so any difference in the outcome comes from
    // the profile flags. They are written before InitialUpdate runs.
    for (const Case& c : cases) {
        WriteProfileInt("SectView", "bTrueTracePosition", 1);
        WriteProfileInt("SectView", "TrueTraceZ", 1);
        WriteProfileInt("SectView", "GraphTraceEn", 1);
        WriteProfileInt("SectView", "MoMode", 2);
        auto doc = MakeDoc(6, 8, Flat);
        // The positions must span some distance, here 500 mm, or true-position mode would be
        // dropped for that reason and hide the effect of the flags.
        for (int t = 0; t < 6; ++t)
            doc->m_profile.m_pTraceHeaders[size_t(t)].nPosition = 100 * t;
        doc->m_profile.m_header.dwFlags |= c.flags;
        CProfileViewCore view(doc.get());
        view.InitialUpdate();
        EXPECT_EQ(view.m_nVisibleTraces, 6) << c.name;
        // Graph drawing leaves positions off at every layout.
        EXPECT_EQ(view.m_bTruePositions, c.positions && !view.m_bGraphMode) << c.name;
        EXPECT_EQ(view.m_bTrueTraceZ, c.z) << c.name;
        EXPECT_EQ(view.m_bGraphMode, c.graph) << c.name;
        EXPECT_EQ(view.m_nMouseMode, c.mode) << c.name;
    }
}

// Asking for a rule can change the view, and the state set here builds up from step to step, so
// the checks depend on their order.
TEST(ViewCommands, UpdateRules) {
    auto doc = MakeDoc(4, 8, Flat);
    CDelvora32View view(doc.get());
    // The rule of id, or nullopt when the view reports none.
    auto rule = [&](unsigned id) -> std::optional<CCmdUI> {
        CCmdUI ui;
        ui.id = id;
        if (!view.OnUpdateCmdUI(ui))
            return std::nullopt;
        return ui;
    };
    view.m_nMouseMode = 2;
    view.m_bTrueTraceZ = true;
    EXPECT_FALSE(rule(viewcmd::kHyperbola).value().enabled);
    EXPECT_EQ(view.m_nMouseMode, 1); // the hyperbola tool is left under relief
    view.m_bRebarMode = true;
    view.m_bLabelSheet = true;
    EXPECT_FALSE(rule(viewcmd::kLabelSheet).value().enabled);
    view.m_bUndoPending = false;
    ASSERT_TRUE(rule(viewcmd::kCircularProfile));
    // Merely asking for this rule sets the flag, which is why it was cleared just before.
    EXPECT_TRUE(view.m_bUndoPending);
    doc->m_profile.m_header.dwFlags |= F4F_KEEP_POSITIONS;
    EXPECT_FALSE(rule(viewcmd::kTruePositions).value().enabled);
    view.m_bTruePositions = true;
    // The export is disabled here by true-position mode, which the line above switched on.
    EXPECT_FALSE(rule(231).value().enabled); // CSV export
    EXPECT_TRUE(rule(265).value().enabled);  // label table export stays in rebar mode
    doc->m_profile.m_header.dwFlags |= F4F_SPECTRA;
    EXPECT_FALSE(rule(32808).value().enabled); // band-pass filter needs amplitudes
    doc->m_nLiveProfile = 0;
    // True-position mode is cleared so that the disabled 231 in the loop below is due to the older
    // profile alone.
    view.m_bTruePositions = false;
    EXPECT_FALSE(rule(viewcmd::kIntervalAverage).value().enabled);
    for (unsigned id : {268u, 231u, 273u})
        EXPECT_FALSE(rule(id).value().enabled) << id;
    // The spectra flag is still set in m_profile, but it no longer counts once the older profile
    // is live.
    EXPECT_TRUE(rule(32808).value().enabled);
    // No user applet beside the program: 269 disabled, 33055 left as it was.
    EXPECT_FALSE(rule(viewcmd::kUserApplet).value().enabled);
    EXPECT_FALSE(rule(viewcmd::kUserApplet2));
    // Rules alone do not carry a command: it goes on down the chain.
    EXPECT_TRUE(view.HasCommand(57680)); // next window: the view only enables it
    EXPECT_FALSE(view.OnCmdMsg(57680));
    // An id for which the view has neither a handler nor a rule.
    EXPECT_FALSE(view.HasCommand(57603));
}

namespace {

// A view laid out at 200 x 100 pixels (the size the settings hold), on a
// screen that maps one pixel to one logical unit.
std::unique_ptr<CDelvora32View> MakeView(CDelvora32Doc* doc) {
    // The size settings have to be stored before OnInitialUpdate, which lays the view out from
    // them.
    WriteProfileInt("SectView", "WidthProf", 200);
    WriteProfileInt("SectView", "HeightProf", 100);
    auto v = std::make_unique<CDelvora32View>(doc);
    v->OnInitialUpdate();
    // Pixels and size are made equal for a 1:1 scale. This comes after OnInitialUpdate, so the
    // layout is calculated again below with the new screen and text measures.
    v->m_nScreenPixelsX = v->m_nScreenSizeX = 1000;
    v->m_nScreenPixelsY = v->m_nScreenSizeY = 1000;
    v->m_nTextHeight = 20;
    v->m_nTextWidth5 = 50;
    v->SetImageSizeAndScroll();
    v->resize(400, 300);
    return v;
}

// Goes from logical coordinates to a widget pixel, the way opposite to PointToProfile. The result
// is rounded to whole pixels, so callers aim inside a trace's column and not at its edge.
QPoint DevicePoint(CDelvora32View& v, double lx, double ly) {
    return v.ScreenMapping().ToDevice(lx, ly).toPoint();
}

} // namespace

TEST(ViewMouse, DoubleClickPlacesAMarkOnTheTraceUnderThePointer) {
    auto doc = MakeDoc(100, 50, Flat);
    auto v = MakeView(doc.get());
    const LRect r = v->m_rcImage;
    ASSERT_EQ(r.right - r.left, 200);
    // trace = first + int(100 x dx / 200) + 1; sample = int(50 x dy / 100).
    const QPoint pt = DevicePoint(*v, r.left + 2 * 41 + 1, r.top - 40);
    int t, pos, s, val;
    ASSERT_TRUE(v->PointToProfile(pt, &t, &pos, &s, &val));
    EXPECT_EQ(t, 42);
    EXPECT_EQ(s, 20);
    QTest::mouseDClick(v.get(), Qt::LeftButton, {}, pt);
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[42].nMarkId, 1u);
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[42].nMarkValue, 20);
    EXPECT_TRUE(doc->IsModified());

    // Again on it: asked, Cancel leaves it and sets a new one on the trace.
    Messages().answers = {MsgAnswer::Cancel};
    QTest::mouseDClick(v.get(), Qt::LeftButton, {}, pt);
    // A single message shows that the first double click, on an unmarked trace, asked nothing.
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, "Удалить метку на трассе 42 ?");
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[42].nMarkId, 1u);
    Messages().answers = {MsgAnswer::Ok};
    QTest::mouseDClick(v.get(), Qt::LeftButton, {}, pt);
    // Mark id 0 means the trace carries no mark.
    EXPECT_EQ(doc->m_profile.m_pTraceHeaders[42].nMarkId, 0u);

    // The left edge maps to the first trace + 1, below the image to the last sample.
    ASSERT_TRUE(v->PointToProfile(DevicePoint(*v, r.left, r.bottom - 30), &t, &pos, &s, &val));
    // dx = 0 still gets the + 1, and a point 30 units below the image is held at sample 49 of 50.
    EXPECT_EQ(t, 1);
    EXPECT_EQ(s, 49);
}

TEST(ViewMouse, HyperbolaThroughThreePointsGivesItsPermittivity) {
    // A point reflector at trace 50 (5000 mm), 40 ns, in a medium of eps 6.25:
    // t(x) = sqrt(40² + 6.25 ((x - 5000) / 150)²). 512 samples over 512 ns.
    const double eps = 6.25, t0 = 40;
    auto doc = MakeDoc(100, 512, Flat);
    // One sample per ns makes sample numbers and times in ns the same number, so the apex at 40 ns
    // is sample 40.
    doc->m_profile.m_header.nTimeRange = 512;
    // Starting from 1 makes sure that a header value near 6.25 can only come from the tool.
    doc->m_profile.m_header.fEpsilon = 1;
    auto v = MakeView(doc.get());
    const int size[2] = {200, 512};
    v->SetImageSizeAndScroll(size);
    v->OnCmdMsg(viewcmd::kHyperbola);
    ASSERT_EQ(v->m_nMouseMode, 2);
    const LRect r = v->m_rcImage;
    // Device point of (trace, sample) by the mapping the tools read back.
    auto at = [&](int trace, double sample) {
        // trace - 1 cancels the + 1 of the mapping: trace 50 gives dx = 99 and int(49.5) + 1 = 50.
        // The quarter sample keeps truncation from falling back to the sample before.
        return DevicePoint(*v, r.left + 2 * (trace - 1) + 1, r.top - (sample + 0.25) * (r.top - r.bottom) / 512);
    };
    auto sampleAt = [&](int trace) { return CProfileViewCore::HyperbolaTime(eps, t0, 5000, trace * 100.0); };
    // Apex: the left button release fixes it.
    QTest::mousePress(v.get(), Qt::LeftButton, {}, at(50, t0));
    QTest::mouseRelease(v.get(), Qt::LeftButton, {}, at(50, t0));
    ASSERT_EQ(v->m_nApexTrace, 50);
    ASSERT_EQ(v->m_nApexSample, 40);
    // The two points lie 20 traces to either side of the apex, so both branches of the curve are
    // tried.
    for (int trace : {70, 30}) {
        const QPoint q = at(trace, sampleAt(trace));
        // The left button fixed the apex; dragging with the right one fits the curve through the
        // pointer.
        QTest::mousePress(v.get(), Qt::RightButton, {}, at(50, t0));
        QTest::mouseMove(v.get(), q);
        QTest::mouseRelease(v.get(), Qt::RightButton, {}, q);
        // The pointer hits whole samples only. At trace 70 the time is 52.07 ns; sample 52 gives
        // (2704 - 1600) / 177.8 = 6.21, well within the 2 percent.
        EXPECT_NEAR(v->m_dToolEps, eps, eps * 0.02) << trace;
        EXPECT_NEAR(doc->m_profile.m_header.fEpsilon, eps, eps * 0.02);
    }
    EXPECT_TRUE(v->m_strStatus[1].startsWith("Eps="));
}

TEST(ViewPrint, PageHoldsImageAndScales) {
    const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
    if (pdftoppm.isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    auto doc = MakeDoc(60, 64, [](int t, int s) { return float((t * 7 + s * 3) % 200 - 100); });
    // Red and blue add up to 255 and green is 0, so one channel is always 128 or more and no
    // palette colour can be counted as dark text below.
    for (int i = 0; i < 256; ++i)
        doc->m_profile.m_palette[i] = uint32_t(i << 16 | (255 - i));
    auto v = MakeView(doc.get());
    v->m_nScreenPixelsX = v->m_nScreenPixelsY = 100;
    v->m_nScreenSizeX = v->m_nScreenSizeY = 264; // 96 dpi
    // The image size depends on the screen numbers, so it is calculated again after they change.
    v->SetImageSize();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    const std::string pdf = TestPath("page.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    PrintLayout layout;
    layout.marginLeft = layout.marginTop = 10;
    EXPECT_EQ(v->Print(printer, layout), 1);
    // With -singlefile pdftoppm adds only .png to this base name, without a page number.
    const QString base = QString::fromStdString(TestPath("page"));
    ASSERT_EQ(QProcess::execute(pdftoppm, {"-r", "40", "-png", "-singlefile", QString::fromStdString(pdf), base}), 0);
    QImage img(base + ".png");
    ASSERT_FALSE(img.isNull());
    EXPECT_NEAR(double(img.width()) / img.height(), 210.0 / 297.0, 0.01);
    // About 84 x 42 = 3528 pixels belong to the image. The limit of 2000 leaves room for palette
    // entries near the middle, whose red and blue are too close to count.
    int coloured = 0, dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - c.blue()) > 60)
                ++coloured; // the profile's palette
            else if (c.red() < 100 && c.green() < 100 && c.blue() < 100)
                ++dark; // scale text and ticks
        }
    // The image: 200 x 100 pixels at 96 dpi is about 53 x 26 mm, 84 x 42 at 40 dpi.
    EXPECT_GT(coloured, 2000);
    EXPECT_GT(dark, 30);
}

// 3000 pixels at 100 per 26.4 mm make 792 mm. An A4 page is 210 mm wide, so four columns are
// needed, and the 26 mm of height fit in one row.
TEST(ViewPrint, PageRangeEndsTheJob) {
    auto doc = MakeDoc(60, 64, Flat);
    auto v = MakeView(doc.get());
    const int size[2] = {3000, 100}; // about 790 mm: four A4 columns
    v->m_nScreenPixelsX = v->m_nScreenPixelsY = 100;
    v->m_nScreenSizeX = v->m_nScreenSizeY = 264;
    v->SetImageSize(size);
    // Counts page objects in the raw file. The character after /Page is part of each pattern so
    // that the /Pages tree node is not counted, and Latin-1 keeps one character per byte in binary
    // streams.
    const auto pagesOf = [](const std::string& pdf) {
        const QString text = QString::fromLatin1(QByteArray::fromStdString(ReadBytes(pdf)));
        return int(text.count(QStringLiteral("/Type /Page\n")) + text.count(QStringLiteral("/Type /Page ")) +
                   text.count(QStringLiteral("/Type /Page/")) + text.count(QStringLiteral("/Type /Page>")));
    };
    auto print = [&](int from, int to, const std::string& name) {
        QPrinter printer(QPrinter::ScreenResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFileName(QString::fromStdString(TestPath(name)));
        // The page range is taken from the view's fields, not from the printer.
        v->m_nPrintFrom = from;
        v->m_nPrintTo = to;
        return v->Print(printer, PrintLayout{});
    };
    // An upper bound beyond the last page prints them all.
    const int pages = print(1, 0xFFFF, "all.pdf");
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(pagesOf(TestPath("all.pdf")), 4);
    print(2, 3, "part.pdf");
    EXPECT_EQ(pagesOf(TestPath("part.pdf")), 2);
}
