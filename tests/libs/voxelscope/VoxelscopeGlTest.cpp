// The 3D window on a real X server: curtains, the volume cube, picking and
// the window's life cycle, checked on the window's image.
#include "Camera.h"
#include "Render.h"
#include "ShaderObject.h"
#include "TextureBank.h"
#include "ViewerWindow.h"
#include "VolumeMatrix.h"
#include "Voxelscope.h"
#include "VxTestSupport.h"
#include "cVoxelscope.h"

#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

using namespace vxtest;

namespace {

} // namespace

TEST(VxWindow, CurtainCarriesTheProfileColoursAlongItsTrack) {
    Open();
    // Along the host's y (scene z) at x = 0: the first camera looks at it
    // face on.
    Track line(61, 30, 0, -3, 0, 3, ThreeBands);
    ASSERT_EQ(line.Send(), 0);
    const QImage img = GrabViewer();
    ASSERT_FALSE(img.isNull());
    const double bottom[3] = {0, -1 + 2.0 * 5 / 30, 1.5}, middle[3] = {0, 0, -1}, top[3] = {0, -1 + 2.0 * 25 / 30, 0.5};
    EXPECT_LE(ColourDistance(At(img, bottom), qRgb(255, 0, 0)), 8);
    EXPECT_LE(ColourDistance(At(img, middle), qRgb(0, 255, 0)), 8);
    EXPECT_LE(ColourDistance(At(img, top), qRgb(0, 0, 255)), 8);
    // Above the curtain: the background (no picture file: white).
    const double off[3] = {0, 1.5, 0};
    EXPECT_LE(ColourDistance(At(img, off), qRgb(255, 255, 255)), 8);
    // The top edge carries the yellow trajectory line.
    const double edge[3] = {0, 1, 0};
    QPoint px;
    ASSERT_TRUE(Project(CurrentView(), edge, px));
    bool yellow = false;
    for (int dy = -2; dy <= 2; ++dy)
        yellow = yellow || ColourDistance(img.pixel(px + QPoint(0, dy)), qRgb(255, 255, 0)) < 40;
    EXPECT_TRUE(yellow);
    vxCloseWindow();
}

TEST(VxWindow, RightDragTurnsTheViewAndTheCurtainFollows) {
    Open();
    // East-west at y = 0, its first trace in the west: the first camera
    // looks at it from the south, so the line runs left to right. A right
    // drag of 1800 pixels turns the azimuth by 180 degrees, to the north.
    Track line(61, 30, -3, 0, 3, 0, ThreeBands);
    ASSERT_EQ(line.Send(), 0);
    vx::Camera& c = *vx::Viewer()->render->camera;
    EXPECT_FLOAT_EQ(c.azimuth, 270);
    EXPECT_NEAR(c.target[1], 0, 1e-5); // the curtain's middle: tops at 1 m, 2 m deep
    QWindow* w = vx::Viewer()->mainWindow;
    // A plain move first: the drag then starts where the pointer is.
    QMouseEvent start(QEvent::MouseMove, QPointF(100, 300), QPointF(100, 300), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &start);
    QMouseEvent turn(QEvent::MouseMove, QPointF(1900, 300), QPointF(1900, 300), Qt::NoButton, Qt::RightButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &turn);
    EXPECT_FLOAT_EQ(c.azimuth, 90);
    const QImage img = GrabViewer();
    const double bottom[3] = {1.5, -1 + 2.0 * 5 / 30, 0}, top[3] = {-1.5, -1 + 2.0 * 25 / 30, 0};
    EXPECT_LE(ColourDistance(At(img, bottom), qRgb(255, 0, 0)), 8);
    EXPECT_LE(ColourDistance(At(img, top), qRgb(0, 0, 255)), 8);
    vxCloseWindow();
}

TEST(VxWindow, CubeFaceShowsTheReflectorBetweenTwoProfiles) {
    Open();
    // Two east-west lines 6 m apart (scene z 0 and 6), x from 0 to -6.
    Track a(61, 20, 0, 0, 6, 0, Reflector), b(61, 20, 0, 6, 6, 6, Reflector);
    ASSERT_EQ(a.Send(true), 0);
    ASSERT_EQ(b.Send(true), 1);
    vx::cVoxelscope* v = vx::Viewer();
    v->WaitForColours();
    ASSERT_TRUE(v->MainVolume()->ready);
    // Seen as the camera starts, from the +x side onto the origin.
    vx::Camera& c = *v->render->camera;
    c.azimuth = 0;
    c.elevation = 31;
    c.distance = 10;
    c.target[0] = c.target[1] = c.target[2] = 0;
    c.Rotate(0, 0);
    c.changed = true;
    v->SetCubeMode(true);
    const QImage img = GrabViewer();
    // The face toward the eye (+x side) lies 6 mm inside the block; halfway
    // between the lines the reflector row is red, the ground above it grey.
    const double reflector[3] = {-0.006, 0, 3}, ground[3] = {-0.006, 0.6, 3}, deep[3] = {-0.006, -0.6, 3};
    // Each spreading step truncates its weighted sum, so colours darken a
    // little on their way from the profiles.
    auto reddish = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 40 && qBlue(c) < 40; };
    auto greyish = [](QRgb c) {
        return qRed(c) > 70 && qRed(c) <= 130 && std::abs(qRed(c) - qGreen(c)) < 8 && std::abs(qGreen(c) - qBlue(c)) < 8;
    };
    const QRgb r = At(img, reflector), g = At(img, ground), d = At(img, deep);
    EXPECT_TRUE(reddish(r)) << std::hex << r;
    EXPECT_TRUE(greyish(g)) << std::hex << g;
    EXPECT_TRUE(greyish(d)) << std::hex << d;
    // Back to curtains: the middle of the block is empty again.
    v->SetCubeMode(false);
    const QImage curtains = GrabViewer();
    EXPECT_LE(ColourDistance(At(curtains, reflector), qRgb(255, 255, 255)), 8);
    vxCloseWindow();
}

TEST(VxWindow, ClickPicksTheNearestTraceOfTheCurtain) {
    Open();
    Track line(61, 30, 0, -3, 0, 3, ThreeBands);
    Track other(61, 30, 20, -3, 20, 3, ThreeBands); // 20 m away, behind
    ASSERT_EQ(line.Send(), 0);
    ASSERT_EQ(other.Send(), 1);
    vx::cVoxelscope* v = vx::Viewer();
    v->SetProfilePickingEnabled(true);
    GrabViewer();
    // The trace at host y = 1.5 (trace 45), half way down the curtain.
    const double p[3] = {0, 0, 1.5};
    QPoint px;
    ASSERT_TRUE(Project(CurrentView(), p, px));
    QTest::mouseClick(v->mainWindow, Qt::LeftButton, Qt::NoModifier, px);
    ASSERT_TRUE(v->pickedPointValid);
    EXPECT_NEAR(v->pickedPoint[0], 0, 0.05);
    EXPECT_NEAR(v->pickedPoint[2], 1.5, 0.05);
    EXPECT_EQ(vxGetSelectedProfileId(), 0);
    // The sky: no trace within 10 m, the selection stays.
    QTest::mouseClick(v->mainWindow, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_FALSE(v->pickedPointValid);
    EXPECT_EQ(vxGetSelectedProfileId(), 0);
    vxCloseWindow();
}

TEST(VxWindow, ReopeningLeavesNoThreadAndTheSecondOpenKeepsTheScene) {
    ASSERT_EQ(vxInit(), 1);
    // Qt's own threads start with the first window.
    int baseline = -1;
    Track line(61, 30, 0, -3, 0, 3, ThreeBands);
    for (int i = 0; i < 11; ++i) {
        Open();
        ASSERT_EQ(line.Send(true), 0) << i; // ids start again after the close
        vx::cVoxelscope* v = vx::Viewer();
        EXPECT_EQ(v->render->textures->Count(), 1);
        ASSERT_EQ(vxOpenVolumeWindow(0, 1049), 1);
        EXPECT_EQ(v->curtains.size(), 1u);
        QTest::qWait(10);
        vxCloseWindow();
        EXPECT_EQ(vxIsWindowExist(), 0);
        EXPECT_EQ(vx::Viewer()->render, nullptr);
        EXPECT_EQ(vxGetSelectedProfileId(), -1);
        if (baseline < 0)
            baseline = ThreadCount();
        // A helper thread of Qt's may still be on its way out: a leak is a count
        // that stays above the first round's.
        EXPECT_TRUE(QTest::qWaitFor([&] { return ThreadCount() <= baseline; }, 60000))
            << "after round " << i << ": " << ThreadCount() << " threads, " << baseline << " after the first ("
            << ThreadNames() << ")";
    }
    // The user closing the window tears it down the same way.
    Open();
    ASSERT_EQ(line.Send(true), 0);
    vx::Viewer()->mainWindow->close();
    // Qt's pooled threads of the first round may have expired meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return vxIsWindowExist() == 0 && ThreadCount() <= baseline; }, 60000));
    EXPECT_EQ(vxIsWindowExist(), 0);
    EXPECT_TRUE(vx::Viewer()->curtains.empty());
    EXPECT_LE(ThreadCount(), baseline);
}

TEST(VxWindow, GeometryIsSavedAndReadBack) {
    ASSERT_EQ(vxInit(), 1);
    const std::string dir = vx::cVoxelscope::LibraryFolder() + "/Save3D";
    std::filesystem::create_directories(dir);
    Open();
    // The X server's answers to the opening size come in their own time: let
    // them arrive before the new geometry, then wait for the server's answer to it.
    QWindow* mw = vx::Viewer()->mainWindow;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(mw, 60000));
    QTest::qWait(200);
    mw->setGeometry(30, 40, 500, 400);
    QTest::qWait(200);
    // The window's own record follows the server's notifications, which come
    // in order: once it holds the new geometry, no answer to the opening is left.
    const vx::CommonOptions& live = vx::Viewer()->commonOptions;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return live.windowWidth == 500 && live.windowHeight == 400 && live.windowX == 30 && live.windowY == 40;
    }, 60000));
    vxCloseWindow();
    vx::CommonOptions saved{};
    FILE* f = std::fopen((dir + "/CommonOptions.sav").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(&saved, 1, 64, f), 28u);
    std::fclose(f);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(saved.windowWidth, 500);
    EXPECT_EQ(saved.windowHeight, 400);
    EXPECT_EQ(saved.windowX, 30);
    EXPECT_EQ(saved.maximised, 0);
    vx::Viewer()->LoadCommonOptions();
    EXPECT_EQ(vx::Viewer()->commonOptions.windowWidth, 1280); // no file: the screen's size
}

TEST(VxWindow, WheelAndCtrlKeysMoveTheCamera) {
    ASSERT_EQ(vxInit(), 1);
    // English resources are asked for; without their library the window
    // opens with its own.
    ASSERT_EQ(vxOpenVolumeWindow(0, 1033), 1);
    ASSERT_EQ(vxIsWindowExist(), 1);
    vx::cVoxelscope* v = vx::Viewer();
    QWindow* w = v->mainWindow;
    vx::Camera& c = *v->render->camera;
    // Pixel order: RGBA until the host asks for BGRA; other models change nothing.
    EXPECT_EQ(v->render->textures->pixelFormat, GLenum(GL_RGBA));
    EXPECT_EQ(vxSetColorModel(1), 1);
    EXPECT_EQ(vxSetColorModel(2), 1);
    EXPECT_EQ(v->render->textures->pixelFormat, GLenum(GL_BGRA));
    QWheelEvent forward(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(w, &forward);
    EXPECT_NEAR(c.distance, 11.2f, 1e-4);
    QTest::keyClick(w, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_NEAR(c.distance, 11.2f * 1.02f, 1e-4);
    QTest::keyClick(w, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_NEAR(c.distance, 11.2f * 1.02f * 0.98f, 1e-4);
    // Ctrl+Right pans; without Ctrl and without planes a key changes nothing.
    QTest::keyClick(w, Qt::Key_Right, Qt::ControlModifier);
    const float tz = c.target[2];
    EXPECT_GT(tz, 0.0f); // azimuth 0: a pan to the right goes along +z
    QTest::keyClick(w, Qt::Key_Right);
    EXPECT_EQ(c.target[2], tz);
    vxCloseWindow();
}

TEST(VxWindow, VolumeSpritesDrawTheColouredBlock) {
    Open();
    vx::cVoxelscope* v = vx::Viewer();
    ASSERT_NE(v->render->shader, nullptr);
    EXPECT_STREQ(v->render->shader->Log(), "");
    // The block is longest along z, which sizes the sprites (20 cells of z).
    Track a(61, 20, 0, 0, 6, 0, Reflector), b(61, 20, 0, 10, 6, 10, Reflector);
    ASSERT_EQ(a.Send(true), 0);
    ASSERT_EQ(b.Send(true), 1);
    v->WaitForColours();
    EXPECT_NEAR(v->MainVolume()->spriteSize, 20 * 10.0f / v->MainVolume()->nz, 1e-4);
    // The tool window's switches: curtains off, volume on.
    v->userOptions.radargram = 0;
    v->userOptions.trajectory = 0;
    const double inside[3] = {-3, 0, 5};
    const QImage before = GrabViewer();
    EXPECT_LE(ColourDistance(At(before, inside), qRgb(255, 255, 255)), 8);
    v->userOptions.volume = 1;
    v->Invalidate();
    const QImage after = GrabViewer();
    // Host colours carry no alpha byte, so every sprite is the faint blue of
    // an empty cell: the block darkens and turns blue where the cloud lies.
    const QRgb c = At(after, inside);
    EXPECT_GT(ColourDistance(c, qRgb(255, 255, 255)), 3) << std::hex << c;
    EXPECT_GE(qBlue(c), qRed(c)) << std::hex << c;
    vxCloseWindow();
}
