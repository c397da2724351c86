// The block window in the running program, offscreen: a new block from a
// grid of twelve parallel lines with one point reflector under the middle
// lines, assembled through its command; the plan and both sections show the
// reflector where it was put; the mouse and the keys move the slices; the
// block is saved, closed, reopened equal, and refused when crafted.
#include "BlockProgram.h"

TEST(BlockWindow, AGridBecomesABlockWhoseSlicesShowTheReflectorAndFollowMouseAndKeys) {
    const std::vector<std::string> paths = Grid();
    CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
    Program prog;
    prog.Run(57600); // File > New: the one kind that asks for profiles
    CDelvora32View3d* view = prog.View();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(prog.app.MainFrame()->CurrentMenuId(), 130u);
    CDelvora32Doc3d* doc = view->Doc();
    ASSERT_TRUE(doc->m_bCollecting);
    ASSERT_EQ(doc->m_sources.size(), size_t(kLines));

    // Source mode: the plan holds the twelve lines; the arrows move nothing.
    QImage img = Grab(view);
    const QRectF plan = view->DeviceRect(view->m_rcPlan);
    int greenRows = 0;
    for (int y = int(plan.top()); y <= int(plan.bottom()); ++y)
        if (img.pixel(int(plan.center().x()), y) == qRgb(0, 255, 0))
            ++greenRows;
    EXPECT_GE(greenRows, kLines);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(view->m_nSliceY, 0);

    prog.Run(207); // Assemble
    ASSERT_FALSE(doc->m_bCollecting);
    CF4Volume& v = doc->m_volume;
    ASSERT_EQ(v.S(), kLines);
    ASSERT_EQ(v.T(), kTraces);
    ASSERT_EQ(v.N(), kSamples);
    EXPECT_EQ(v.SourceList().substr(0, paths[0].size()), paths[0]);

    // Up arrows bring the X-Z section to the reflector's line.
    for (int i = 0; i < kRefLine; ++i)
        QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(view->m_nSliceY, kRefLine);
    // A click in the X-Z section at the reflector puts the horizontal slice at
    // its depth and the Y-Z section at its trace.
    Grab(view); // the scales come from a drawing
    const PanelRect& xz = view->m_rcSecXZ;
    const double xAt = xz.x + (kRefTrace * kStep + 5) * view->m_fScaleX;
    const double zAt = xz.y + (kSamples - 1 - kRefDepth + 0.5) * view->m_fScaleZ;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, Device(view, xAt, zAt));
    EXPECT_EQ(view->m_nSliceZ, kRefDepth);
    EXPECT_EQ(view->m_nSliceX, kRefTrace);

    img = Grab(view);
    const double sx = kStep * view->m_fScaleX, sy = kSpacing * view->m_fScaleY, sz = view->m_fScaleZ;
    const PanelRect& pl = view->m_rcPlan;
    const PanelRect& yz = view->m_rcSecYZ;
    const double tol = 6; // pixels
    ExpectNear(DarkCentre(img, view->DeviceRect(pl)), Device(view, pl.x + kRefTrace * sx, pl.y + kRefLine * sy), tol,
               "plan");
    ExpectNear(DarkCentre(img, view->DeviceRect(xz)),
               Device(view, xz.x + kRefTrace * sx, xz.y + (kSamples - 1 - kRefDepth) * sz), tol, "X-Z section");
    ExpectNear(DarkCentre(img, view->DeviceRect(yz)),
               Device(view, yz.x + kRefLine * sy, yz.y + (kSamples - 1 - kRefDepth) * sz), tol, "Y-Z section");

    // Keys: left and right move the Y-Z section by a trace, + and - the
    // horizontal slice by a sample; at the edges the slices stay.
    const QImage yzBefore = view->m_bmpYZ;
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_EQ(view->m_nSliceX, kRefTrace - 1);
    EXPECT_NE(view->m_bmpYZ, yzBefore);
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(view->m_bmpYZ, yzBefore);
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_EQ(view->m_nSliceZ, kRefDepth + 1);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_EQ(view->m_nSliceZ, kRefDepth);
    for (int i = 0; i < kLines + 2; ++i)
        QTest::keyClick(view, Qt::Key_Up);
    EXPECT_EQ(view->m_nSliceY, kLines - 1);
    // A click in the plan moves both sections to the point under it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      Device(view, pl.x + (3 * kStep + 5) * view->m_fScaleX, pl.y + (2 * kSpacing + 5) * view->m_fScaleY));
    EXPECT_EQ(view->m_nSliceX, 3);
    EXPECT_EQ(view->m_nSliceY, 2);
    // A plain drag in the 3D panel turns the picture by half a degree a pixel.
    const QPoint c = view->DeviceRect(view->m_rc3D).center().toPoint();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, c);
    QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(20, 0)), QPointF(c + QPoint(20, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, c + QPoint(20, 0));
    EXPECT_FLOAT_EQ(view->m_fAzimuth, 10.0f);
}

// Sends a mouse move with the left button held.
void DragTo(CDelvora32View3d* v, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(to), Qt::NoButton, Qt::LeftButton, mods);
    QApplication::sendEvent(v->viewport(), &move);
}

TEST(BlockWindow, BeforeAssemblyAClickChoosesALineAndTheLimitsFollowTheMouse) {
    const std::vector<std::string> paths = Grid();
    CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
    Program prog;
    prog.Run(57600);
    CDelvora32View3d* view = prog.View();
    ASSERT_NE(view, nullptr);
    CDelvora32Doc3d* doc = view->Doc();
    Grab(view);
    const PanelRect& pl = view->m_rcPlan;
    // A click on line 3 of the plan shows that line in the section below.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      Device(view, pl.x + pl.w / 2, pl.y + 3 * kSpacing * view->m_fScaleY + 3));
    ASSERT_EQ(view->m_nSelProfile, 3);
    EXPECT_FALSE(view->m_bmpProfile.isNull());
    EXPECT_NEAR(view->m_rcSecXZ.w, (kTraces - 1) * kStep * view->m_fScaleX, 1);
    // The clicks in the section move no slice before assembly.
    Grab(view);
    const QRectF xz = view->DeviceRect(view->m_rcSecXZ);
    // The bottom limit dragged up by a quarter of the section.
    const QPoint bottom(int(xz.center().x()), view->m_nLimitLineY[0]);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, bottom);
    DragTo(view, bottom - QPoint(0, int(xz.height() / 4)));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, bottom - QPoint(0, int(xz.height() / 4)));
    EXPECT_NEAR(doc->m_nLastSample, kSamples * 3 / 4, 2);
    EXPECT_EQ(view->m_nSliceZ, 0);
    // The end of the part along the lines dragged left by a quarter of the plan.
    Grab(view);
    const QPoint end(view->m_nLimitLineX[1], int(view->DeviceRect(pl).center().y()));
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, end);
    DragTo(view, end - QPoint(int(view->DeviceRect(pl).width() / 4), 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, end);
    EXPECT_NEAR(double(doc->m_nEndPos), (kTraces - 1) * kStep * 0.75, kStep);
    const int64_t endPos = doc->m_nEndPos;
    const int last = doc->m_nLastSample;
    prog.Run(207);
    EXPECT_EQ(doc->m_volume.N(), last);
    EXPECT_EQ(doc->m_volume.T(), int(endPos / kStep) + 1);
}

TEST(BlockWindow, SlabRectangleLabelAndTurnEdges) {
    const std::vector<std::string> paths = Grid();
    CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
    Program prog;
    prog.Run(57600);
    prog.Run(207);
    CDelvora32View3d* view = prog.View();
    ASSERT_NE(view, nullptr);
    CF4Volume& v = view->Doc()->m_volume;
    Grab(view);
    // Shift + wheel thickens the horizontal slice only as far as the block goes.
    const PanelRect& xz = view->m_rcSecXZ;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      Device(view, xz.x + 10, xz.y + (kSamples - 1 - (kSamples - 2) + 0.5) * view->m_fScaleZ));
    ASSERT_EQ(view->m_nSliceZ, kSamples - 2);
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::ShiftModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    };
    wheel(120);
    wheel(120);
    EXPECT_EQ(view->m_nSlab, 2);
    wheel(-120);
    wheel(-120);
    EXPECT_EQ(view->m_nSlab, 1);
    // A double click toggles a label where the sections cross, at the slice's depth.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    const size_t a = size_t(view->m_nSliceY) * size_t(v.T()) + size_t(view->m_nSliceX);
    EXPECT_EQ(v.m_pTraceHeaders[a].nMarkId, 1u);
    EXPECT_EQ(v.m_pTraceHeaders[a].nMarkValue, kSamples - 2);
    ASSERT_GE(v.LabelGroups().size(), 2u);
    EXPECT_EQ(v.LabelGroups()[1].m_members, std::vector<uint32_t>{uint32_t(a)});
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(v.m_pTraceHeaders[a].nMarkId, 0u);
    EXPECT_TRUE(v.LabelGroups()[1].m_members.empty());
    // A Shift-drag of 50 pixels changes nothing; a larger one becomes the plan.
    const PanelRect before = view->m_rcPlan;
    const QPoint from(300, 200);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, from);
    DragTo(view, from + QPoint(50, 50), Qt::ShiftModifier);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, from + QPoint(50, 50));
    EXPECT_EQ(view->m_rcPlan.w, before.w);
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, from);
    DragTo(view, from + QPoint(200, 120), Qt::ShiftModifier);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, from + QPoint(200, 120));
    EXPECT_NEAR(view->m_rcPlan.w, view->UnscaleXf(200, false), 1);
    EXPECT_NEAR(view->m_rcPlan.h, -view->UnscaleYf(120, false), 1);
    // Turning: past 360 degrees the azimuth wraps; a drag from the panel's
    // edge at device x = 0 would not turn it (the start counts as unset).
    Grab(view);
    const QPoint c = view->DeviceRect(view->m_rc3D).center().toPoint();
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, c);
    DragTo(view, c + QPoint(719, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, c + QPoint(719, 0));
    EXPECT_FLOAT_EQ(view->m_fAzimuth, 359.5f);
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, c);
    DragTo(view, c + QPoint(2, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, c + QPoint(2, 0));
    EXPECT_FLOAT_EQ(view->m_fAzimuth, 0.5f);
    // Up-down flattens, within 0.01..1.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, c);
    DragTo(view, c + QPoint(0, 500));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, c + QPoint(0, 500));
    EXPECT_FLOAT_EQ(view->m_fTilt, 1.0f);
}

TEST(BlockWindow, SavedBlockReopensEqualAndUndoGivesItBack) {
    const std::vector<std::string> paths = Grid();
    CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
    const std::string path = TestPath("grid.prd");
    CDelvora32Doc3d::s_askSavePath = [path](unsigned, const std::string&) { return path; };
    Program prog;
    prog.Run(57600);
    prog.Run(207);
    CDelvora32View3d* view = prog.View();
    ASSERT_NE(view, nullptr);
    CDelvora32Doc3d* doc = view->Doc();
    CF4Volume assembled(false);
    assembled.CopyFrom(doc->m_volume);

    // A change recorded for undo, then Edit > Undo through its command.
    ASSERT_TRUE(doc->SaveUndo(51913));
    for (int s = 0; s < doc->m_volume.S(); ++s)
        doc->m_volume.EnvelopeTrace(s, 3);
    prog.Run(57643);
    auto same = [](CF4Volume& a, CF4Volume& b) {
        if (a.S() != b.S() || a.T() != b.T() || a.N() != b.N())
            return false;
        std::vector<float> ra(static_cast<size_t>(a.m_nStride)), rb(ra.size());
        for (int s = 0; s < a.S(); ++s)
            for (int t = 0; t < a.T(); ++t)
                if (!a.ReadSliceTrace(s, ra.data(), t) || !b.ReadSliceTrace(s, rb.data(), t) ||
                    std::memcmp(ra.data(), rb.data(), ra.size() * sizeof(float)) != 0)
                    return false;
        return true;
    };
    EXPECT_TRUE(same(doc->m_volume, assembled));

    prog.Run(57604); // Save As
    EXPECT_EQ(doc->GetPathName(), path);
    EXPECT_FALSE(doc->IsModified());
    ASSERT_TRUE(prog.app.CloseDocument(doc));
    QApplication::processEvents();
    EXPECT_TRUE(prog.app.Documents().empty());

    CDocument* reopened = prog.app.OpenDocument(path);
    ASSERT_NE(reopened, nullptr);
    auto* d3 = dynamic_cast<CDelvora32Doc3d*>(reopened);
    ASSERT_NE(d3, nullptr);
    EXPECT_TRUE(same(d3->m_volume, assembled));
    EXPECT_EQ(d3->m_volume.SourceList(), assembled.SourceList());
    EXPECT_EQ(std::memcmp(d3->m_volume.m_pTraceHeaders.data(), assembled.m_pTraceHeaders.data(),
                          assembled.m_pTraceHeaders.size() * sizeof(F4TraceHeader)),
              0);
}

TEST(BlockWindow, ACraftedBlockFileOpensNoWindow) {
    Program prog;
    F4ProfileHeader h{};
    h.dwMagic = kVolumeMagic;
    h.nVersion = 2;
    h.nTraces = 0x10000;
    h.nSamples = 512;
    SetHeaderSlices(h, 0x10000); // 2^32 traces
    test::WriteBytes(TestPath("crafted.prd"), std::string(reinterpret_cast<const char*>(&h), sizeof h));
    Messages().Clear();
    EXPECT_EQ(prog.app.OpenDocument(TestPath("crafted.prd")), nullptr);
    EXPECT_TRUE(prog.app.Documents().empty());
    EXPECT_TRUE(Messages().Contains("слишком велик"));
}

// A block file cut after 15 of its 20 traces opens in a block window with
// those 15, and the program says how many arrived.
TEST(BlockWindow, ABlockFileCutInsideItsTracesOpensWithTheTracesThatArrived) {
    Program prog;
    CF4Volume block(false);
    ASSERT_TRUE(block.Allocate(1, 20, 30));
    block.ClearData();
    for (int t = 0; t < 20; ++t)
        for (int k = 0; k < 30; ++k)
            block.SetSample(0, t, k, float(t * 100 + k));
    const std::string path = TestPath("cut.prd");
    ASSERT_TRUE(block.SaveFile(path));
    std::string bytes = test::ReadBytes(path);
    bytes.resize(512 + 1024 + 30 * 4 + 15 * (44 + 30 * 4) + 60);
    test::WriteBytes(path, bytes);
    Messages().Clear();
    auto* doc = dynamic_cast<CDelvora32Doc3d*>(prog.app.OpenDocument(path));
    ASSERT_NE(doc, nullptr);
    ASSERT_NE(prog.View(), nullptr);
    EXPECT_TRUE(Messages().Contains("Файл блока " + path + " обрывается: прочитано трасс 15 из 20, остальные потеряны."));
    EXPECT_EQ(doc->m_volume.S(), 1);
    EXPECT_EQ(doc->m_volume.T(), 15);
    EXPECT_EQ(doc->m_volume.GetSample(0, 14, 29), 1429.0f);
}

namespace {

// Pixels of a device rectangle (inside its outline) that differ between two images.
int Changed(const QImage& a, const QImage& b, const QRectF& r) {
    int n = 0;
    const QRect area = r.toAlignedRect().intersected(a.rect()).adjusted(2, 2, -2, -2);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

int Colours(const QImage& img, const QRectF& r) {
    QSet<QRgb> seen;
    const QRect area = r.toAlignedRect().intersected(img.rect()).adjusted(3, 3, -3, -3);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            seen.insert(img.pixel(x, y));
    return int(seen.size());
}

// Black pixels of a rectangle that were not black before: the grid's lines.
int NewBlack(const QImage& before, const QImage& after, const QRectF& r) {
    int n = 0;
    const QRect area = r.toAlignedRect().intersected(after.rect()).adjusted(2, 2, -2, -2);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += after.pixel(x, y) == qRgb(0, 0, 0) && before.pixel(x, y) != qRgb(0, 0, 0);
    return n;
}

void ExpectTextsApart(CDelvora32View3d* v) {
    const auto& texts = v->m_drawnTexts;
    ASSERT_FALSE(texts.empty());
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j) {
            // A pixel of rounding either way is no overlap.
            const QRectF a = texts[i].second.adjusted(1, 1, -1, -1), b = texts[j].second.adjusted(1, 1, -1, -1);
            EXPECT_FALSE(a.intersects(b)) << texts[i].first.toStdString() << " and " << texts[j].first.toStdString();
        }
}

} // namespace

TEST(BlockWindow, OpensOnALivelyPlanAndTheGridLiesOverThePanels) {
    const std::vector<std::string> paths = Grid();
    CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
    Program prog;
    prog.Run(57600);
    prog.Run(207);
    CDelvora32View3d* view = prog.View();
    ASSERT_NE(view, nullptr);
    const QImage before = Grab(view);
    // Not the flat first sample: the plan shows the block's pattern.
    EXPECT_GT(view->m_nSliceZ, 0);
    const QRectF plan = view->DeviceRect(view->m_rcPlan), xz = view->DeviceRect(view->m_rcSecXZ),
                 yz = view->DeviceRect(view->m_rcSecYZ);
    EXPECT_GT(Colours(before, plan), 8);
    // The labels of every scale stand apart, and X and Y share one unit.
    ExpectTextsApart(view);
    QSet<QString> units;
    for (const auto& [text, box] : view->m_drawnTexts)
        if (text == QStringLiteral("см") || text == QStringLiteral("м"))
            units.insert(text);
    EXPECT_EQ(units.size(), 1);

    prog.Run(224); // Вид > Разлиновка
    prog.app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(prog.app.MainFrame()->Command(224)->isChecked());
    const QImage grid = Grab(view);
    for (const QRectF& r : {plan, xz, yz}) {
        const int area = int(r.width() * r.height());
        // The slice images stay; only the lines are new.
        EXPECT_LT(Changed(before, grid, r), area / 5);
        EXPECT_GT(NewBlack(before, grid, r), int(r.height()));
    }
    ExpectTextsApart(view);
    prog.Run(224);
    EXPECT_EQ(Changed(before, Grab(view), plan), 0);
}

TEST(BlockWindow, NamesOfCloseLinesDoNotCoverEachOtherAndUnspacedLinesSayWhy) {
    // Twelve lines on one across position, 60 mm apart when equally spaced.
    std::vector<std::string> paths;
    test::GridLine g;
    g.traces = kTraces;
    g.samples = kSamples;
    g.step = kStep;
    for (int i = 0; i < kLines; ++i)
        paths.push_back(test::WriteGridLine(TestDir(), i, g, test::PointReflector(kRefLine, kRefTrace, kRefDepth, 1)));
    CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
    Program prog;
    WriteProfileInt("ProfSection", "Ddy", 60);
    prog.Run(57600);
    CDelvora32View3d* view = prog.View();
    ASSERT_NE(view, nullptr);
    Grab(view);
    ExpectTextsApart(view);
    int names = 0;
    for (const auto& [text, box] : view->m_drawnTexts)
        names += text.startsWith(QStringLiteral("line_"));
    EXPECT_GT(names, 1);

    Messages().Clear();
    prog.Run(230); // Разноинтервальные
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_EQ(Messages().messages[0].text, LoadString(52987));
    EXPECT_EQ(view->Doc()->m_nAssembleMode, 0);
    prog.app.MainFrame()->UpdateCommands();
    EXPECT_TRUE(prog.app.MainFrame()->Command(229)->isChecked());
}
