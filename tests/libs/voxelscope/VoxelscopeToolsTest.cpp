// Work inside the volume on a real X server: the tool window's switches, the
// crossing planes and their slices, scales and the depth ruler, layer
// surfaces, labels and tubes, the profile control panel and the label
// manager, each driven the way the operator does and checked on the image.
#include "Camera.h"
#include "LablesManager.h"
#include "LayerShape.h"
#include "ProfileControlPanel.h"
#include "Render.h"
#include "ToolWindow.h"
#include "ViewerWindow.h"
#include "VolumeMatrix.h"
#include "Voxelscope.h"
#include "VxTestSupport.h"
#include "cVoxelscope.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace vxtest;
namespace fs = std::filesystem;

namespace {

// A red reflector 0.4 m thick centred 1.5 m below the tops, grey ground.
uint32_t DeepReflector(int s, int m) {
    return s >= 3 * m / 20 && s < 7 * m / 20 ? kRed : kGrey;
}

vx::cVoxelscope* V() {
    return vx::Viewer();
}

template <class W> W* Control(int tab, const char* id) {
    W* w = V()->toolWindow->Page(tab)->findChild<W*>(QString::fromLatin1(id));
    EXPECT_NE(w, nullptr) << "page " << tab << " control " << id;
    return w;
}

void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
}

void SetCamera(float azimuth, float elevation, float distance, float tx, float ty, float tz) {
    vx::Camera& c = *V()->render->camera;
    c.azimuth = azimuth;
    c.elevation = elevation;
    c.distance = distance;
    c.target[0] = tx, c.target[1] = ty, c.target[2] = tz;
    c.Rotate(0, 0);
    c.changed = true;
    V()->Invalidate();
}

QPoint Pixel(const double p[3]) {
    QPoint px;
    EXPECT_TRUE(Project(CurrentView(), p, px));
    return px;
}

void MouseTo(QWindow* w, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(p), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Whether any pixel within r of p matches.
template <class F> bool Near(const QImage& img, QPoint p, int r, F match) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (img.rect().contains(p + QPoint(dx, dy)) && match(img.pixel(p + QPoint(dx, dy))))
                return true;
    return false;
}

std::string Save3D() {
    return vx::cVoxelscope::LibraryFolder() + "/Save3D";
}

// The host's side of the callback: every action recorded.
struct Action {
    int action, profile;
    std::vector<uint8_t> data;
};
std::vector<Action> g_actions;
int Record(int action, int profile, void* data) {
    size_t n = 0;
    switch (action) {
    case 1:
    case 2:
        n = 4;
        break;
    case 4:
    case 5:
        n = sizeof(VxLabelAction);
        break;
    case 6:
        n = 1028 + 4 + size_t(static_cast<const VxPaletteAction*>(data)->nameLength) + 1;
        break;
    default:
        n = 0;
    }
    const auto* b = static_cast<const uint8_t*>(data);
    g_actions.push_back({action, profile, std::vector<uint8_t>(b, b + n)});
    // The host answers a new label by adding it.
    if (action == 4) {
        VxLabelAction a;
        std::memcpy(&a, data, sizeof a);
        const float p[3] = {a.x, a.y, a.z};
        vxAddTextLable(p, a.text, int(std::u16string(a.text).size()), a.colour);
    }
    return 0;
}

// The window with two east-west lines 6 m apart (scene z 0 and 6, x from 0
// to -6), both carrying the deep reflector.
void OpenWithTwoLines() {
    fs::remove_all(Save3D());
    Open();
    Track a(61, 20, 0, 0, 6, 0, DeepReflector), b(61, 20, 0, 6, 6, 6, DeepReflector);
    EXPECT_EQ(a.Send(), 0);
    EXPECT_EQ(b.Send(), 1);
}

// The window with one north-south line, the host's callback recording.
void OpenAsHost() {
    Open();
    g_actions.clear();
    vxInitUserActionCallback(&Record);
    Track a(61, 20, 0, -3, 0, 3, DeepReflector);
    EXPECT_EQ(a.Send(), 0);
}

} // namespace

TEST(VxTools, HorizontalSliceShowsTheReflectorAndFollowsTheDrag) {
    fs::remove_all(Save3D());
    Open();
    vx::cVoxelscope* v = V();
    ASSERT_NE(v->toolWindow, nullptr);
    EXPECT_TRUE(v->toolWindow->isVisible());
    // Without a profile the box clears itself.
    QCheckBox* horizontal = Control<QCheckBox>(0, "1015");
    Click(horizontal);
    EXPECT_FALSE(horizontal->isChecked());
    EXPECT_TRUE(v->tools.empty());

    Track a(61, 20, 0, 0, 6, 0, DeepReflector), b(61, 20, 0, 6, 6, 6, DeepReflector);
    ASSERT_EQ(a.Send(true), 0);
    ASSERT_EQ(b.Send(true), 1);
    v->WaitForColours();
    ASSERT_TRUE(v->MainVolume()->ready);
    SetCamera(0, 50, 12, -3, -0.5f, 3);
    Click(horizontal);
    Click(horizontal); // a second plane on the same axis is not made
    EXPECT_FALSE(horizontal->isChecked());
    Click(horizontal);
    ASSERT_TRUE(horizontal->isChecked());
    ASSERT_EQ(v->tools.size(), 1u);
    EXPECT_EQ(v->crossingPlaneMask, 2);
    GrabViewer();
    QLineEdit* depth = Control<QLineEdit>(0, "1011");
    EXPECT_EQ(depth->text(), QStringLiteral("0.00"));

    // A press on the plane between the lines grabs it; 250 pixels down move
    // it by 2.5 tenths of the 2 m block: to the reflector 0.5 m below 0.
    const double onPlane[3] = {-3, 0, 3};
    const QPoint press = Pixel(onPlane);
    QTest::mousePress(v->mainWindow, Qt::LeftButton, Qt::NoModifier, press);
    ASSERT_TRUE(v->tools.front()->active);
    MouseTo(v->mainWindow, press + QPoint(0, 250), Qt::LeftButton);
    QTest::mouseRelease(v->mainWindow, Qt::LeftButton, Qt::NoModifier, press + QPoint(0, 250));
    EXPECT_NEAR(v->tools.front()->position[1], -0.5f, 1e-4);
    EXPECT_NEAR(v->crossingPlanePos[1], -0.5f, 1e-4);
    const QImage img = GrabViewer();
    EXPECT_EQ(depth->text(), QStringLiteral("0.50"));
    auto reddish = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 60 && qBlue(c) < 60; };
    for (double z : {1.5, 3.0, 4.5}) {
        const double p[3] = {-3, -0.5, z};
        EXPECT_TRUE(reddish(At(img, p))) << z << ": " << std::hex << At(img, p);
    }
    // The keys move the plane too: "-" lowers it by 0.2 % of the block.
    QTest::keyClick(v->mainWindow, Qt::Key_Minus);
    EXPECT_NEAR(v->tools.front()->position[1], -0.504f, 1e-4);
    GrabViewer();
    EXPECT_EQ(depth->text(), QStringLiteral("0.50"));
    // Unchecked: the plane goes, the middle is background again.
    Click(horizontal);
    EXPECT_TRUE(v->tools.empty());
    const double mid[3] = {-3, -0.5, 3};
    EXPECT_LE(ColourDistance(At(GrabViewer(), mid), qRgb(255, 255, 255)), 8);
    // Clearing the scene clears the page's boxes.
    Click(horizontal);
    ASSERT_TRUE(horizontal->isChecked());
    vxClear();
    EXPECT_FALSE(horizontal->isChecked());
    vxCloseWindow();
}

TEST(VxTools, AtAzimuthZeroAnXPlaneFollowsOnlyTheVerticalMouseMovement) {
    OpenWithTwoLines();
    vx::cVoxelscope* v = V();
    SetCamera(0, 20, 12, -3, 0, 3);
    Click(Control<QCheckBox>(0, "1016"));
    ASSERT_EQ(v->tools.size(), 1u);
    GrabViewer();
    // The new plane lies at x = 0, the block's east end, facing the eye.
    const double onPlane[3] = {0, 0, 3};
    const QPoint press = Pixel(onPlane);
    QTest::mousePress(v->mainWindow, Qt::LeftButton, Qt::NoModifier, press);
    ASSERT_TRUE(v->tools.front()->active);
    // Sideways: only the margin of 6 mm inside the block applies.
    MouseTo(v->mainWindow, press + QPoint(150, 0), Qt::LeftButton);
    EXPECT_NEAR(v->tools.front()->position[0], -0.006f, 1e-5);
    // Up by 100 pixels: a tenth of the 6 m block towards the west.
    MouseTo(v->mainWindow, press + QPoint(150, -100), Qt::LeftButton);
    EXPECT_NEAR(v->tools.front()->position[0], -0.606f, 1e-4);
    QTest::mouseRelease(v->mainWindow, Qt::LeftButton, Qt::NoModifier, press + QPoint(150, -100));
    EXPECT_FALSE(v->tools.front()->active);
    GrabViewer();
    EXPECT_EQ(Control<QLineEdit>(0, "1013")->text(), QStringLiteral("-0.61"));
    vxCloseWindow();
}

TEST(VxTools, ScaleFrameTicksAndTheRulerAtTheClick) {
    fs::remove_all(Save3D());
    Open();
    vx::cVoxelscope* v = V();
    // A block from y = -7 to 0.
    Track a(61, 20, 0, 0, 6, 0, DeepReflector, 0.0f, 7.0f), b(61, 20, 0, 6, 6, 6, DeepReflector, 0.0f, 7.0f);
    ASSERT_EQ(a.Send(), 0);
    ASSERT_EQ(b.Send(), 1);
    SetCamera(30, 30, 25, -3, -3.5f, 3);
    QCheckBox* scales = Control<QCheckBox>(4, "1020");
    QCheckBox* timeScale = Control<QCheckBox>(4, "1021");
    EXPECT_FALSE(timeScale->isEnabled());
    Click(scales);
    EXPECT_EQ(v->userOptions.scales, 1);
    EXPECT_TRUE(timeScale->isEnabled());
    const QImage img = GrabViewer();
    ASSERT_GE(v->scaleTexts[1].size(), 7u);
    EXPECT_EQ(v->scaleTexts[1][0], "7");
    EXPECT_EQ(v->scaleTexts[1][1], "6");
    EXPECT_EQ(v->scaleTexts[1][2], "5");
    // The floor edge at the near x, in grey 0.8 over the white background.
    const double floorMid[3] = {v->scaleFrame[4][0], v->scaleFrame[4][1], 3};
    EXPECT_TRUE(
        Near(img, Pixel(floorMid), 2, [](QRgb c) { return ColourDistance(c, qRgb(204, 204, 204)) < 12; }));
    const double off[3] = {v->scaleFrame[4][0] + 3, v->scaleFrame[4][1], 3};
    EXPECT_FALSE(
        Near(img, Pixel(off), 2, [](QRgb c) { return ColourDistance(c, qRgb(204, 204, 204)) < 12; }));

    // From -3 to 0: steps of 0.5, two decimals.
    vxClear();
    Track c(61, 20, 0, 0, 6, 0, DeepReflector, 0.0f, 3.0f), d(61, 20, 0, 6, 6, 6, DeepReflector, 0.0f, 3.0f);
    ASSERT_EQ(c.Send(), 0);
    ASSERT_EQ(d.Send(), 1);
    SetCamera(30, 30, 15, -3, -1.5f, 3);
    GrabViewer();
    EXPECT_EQ(v->scaleTexts[1], (std::vector<std::string>{"3.00", "2.50", "2.00", "1.50", "1.00", "0.50"}));

    // The ruler stands where the operator clicks a curtain.
    Click(Control<QCheckBox>(4, "1025"));
    const double onCurtain[3] = {-3, -1.5, 0};
    QTest::mouseClick(v->mainWindow, Qt::LeftButton, Qt::NoModifier, Pixel(onCurtain));
    ASSERT_TRUE(v->pickedPointValid);
    EXPECT_NEAR(v->pickedPoint[0], -3, 0.1);
    EXPECT_NEAR(v->pickedPoint[2], 0, 0.1);
    const QImage ruler = GrabViewer();
    // Its vertical, moved 1 m towards the eye, in the light set's green.
    const float* e = v->render->camera->eye;
    const float* cp = v->pickedPoint;
    double q[3] = {cp[0], -0.75, cp[2]};
    const double dl = std::sqrt((e[0] - q[0]) * (e[0] - q[0]) + (e[1] - q[1]) * (e[1] - q[1]) +
                                (e[2] - q[2]) * (e[2] - q[2]));
    for (int i = 0; i < 3; ++i)
        q[i] += (e[i] - q[i]) / dl;
    auto rulerColour = [](QRgb c) {
        return ColourDistance(c, qRgb(51, 204, 77)) < 30 || ColourDistance(c, qRgb(204, 255, 0)) < 30;
    };
    EXPECT_TRUE(Near(ruler, Pixel(q), 3, rulerColour));
    // While a label dialog is open the ruler is not drawn.
    v->clickScaleAllowed = false;
    v->Invalidate();
    EXPECT_FALSE(Near(GrabViewer(), Pixel(q), 3, rulerColour));
    v->clickScaleAllowed = true;
    vxCloseWindow();
}

namespace {
// Three boundaries at 0.5, 1.0 and 1.5 m under the tops of each trace.
struct Layered {
    Track track;
    std::vector<std::vector<VxLayerPoint>> points;
    std::vector<VxLayerPointList> lists;
    VxLayerInfo infos[3] = {};
    Layered(float y) : track(61, 20, 0, y, 6, y, DeepReflector) {
        const uint32_t colours[3] = {0x000000ff, 0x0000ff00, 0x00ff0000}; // red, green, blue
        for (int i = 0; i < 3; ++i) {
            infos[i].layerId = i + 1;
            infos[i].colour = colours[i];
            infos[i].name[0] = char16_t(u'1' + i);
        }
        for (int t = 0; t < track.n; ++t)
            points.push_back({{1, 0.5f, 0}, {2, 1.0f, 0}, {3, 1.5f, 0}});
        for (auto& p : points)
            lists.push_back({3, p.data()});
    }
    int Send() {
        return vxAddProfileId(track.n, track.m, track.depth.data(), track.xyz.data(), track.pixels.data(),
                              lists.data(), 3, infos, u"L", 0);
    }
};
} // namespace

TEST(VxTools, LayerSurfacesAppearTintedBetweenTheProfiles) {
    fs::remove_all(Save3D());
    Open();
    vx::cVoxelscope* v = V();
    Layered a(0), b(6);
    ASSERT_EQ(a.Send(), 0);
    ASSERT_EQ(b.Send(), 1);
    v->WaitForColours();
    SetCamera(0, 50, 12, -3, 0, 3);
    const double between[3] = {-3, 0.5, 3}; // the shallowest boundary, half-way
    const QImage before = GrabViewer();
    EXPECT_LE(ColourDistance(At(before, between), qRgb(255, 255, 255)), 8);
    vxCalcLayersSurfaces();
    ASSERT_EQ(v->SurfaceCount(), 3);
    // Drawn deepest first: boundary 3 (blue), 2, then 1 (red) on top.
    EXPECT_EQ(v->layers[0]->id, 3);
    EXPECT_EQ(v->layers[2]->id, 1);
    const QImage after = GrabViewer();
    const QRgb c = At(after, between);
    EXPECT_GT(ColourDistance(c, qRgb(255, 255, 255)), 30) << std::hex << c;
    EXPECT_GT(qRed(c), qGreen(c) + 20) << std::hex << c;
    EXPECT_GT(qRed(c), qBlue(c) + 20) << std::hex << c;
    // The layers page: "Показывать слои" off hides them all.
    v->toolWindow->Tabs()->setCurrentIndex(1);
    QListWidget* list = Control<QListWidget>(1, "1023");
    EXPECT_EQ(list->count(), 3);
    Click(Control<QCheckBox>(1, "1015"));
    EXPECT_LE(ColourDistance(At(GrabViewer(), between), qRgb(255, 255, 255)), 8);
    // "Перерасчёт слоёв" builds them again.
    Click(Control<QPushButton>(1, "1007"));
    EXPECT_EQ(v->SurfaceCount(), 3);
    EXPECT_TRUE(Control<QCheckBox>(1, "1015")->isChecked()); // visibility itself unchanged
    EXPECT_EQ(v->layers[0]->visible, 0);
    Click(Control<QCheckBox>(1, "1015"));
    Click(Control<QCheckBox>(1, "1015"));
    EXPECT_EQ(list->selectedItems().size(), 3);
    // The opacity slider at its left end: every surface opaque, the top one
    // hides those below.
    QSlider* opacity = Control<QSlider>(1, "1006");
    EXPECT_EQ(opacity->sliderPosition(), 50);
    opacity->setSliderDown(true);
    opacity->setSliderPosition(0);
    opacity->setSliderDown(false);
    EXPECT_FLOAT_EQ(v->userOptions.layerOpacity, 1.0f);
    for (const vx::LayerRecord* r : v->layers)
        EXPECT_FLOAT_EQ(r->surface->colour[3], 1.0f);
    const QRgb opaque = At(GrabViewer(), between);
    EXPECT_GT(qRed(opaque), 60) << std::hex << opaque;
    EXPECT_LT(qGreen(opaque), 30) << std::hex << opaque;
    EXPECT_LT(qBlue(opaque), 30) << std::hex << opaque;
    vxCloseWindow();
}

TEST(VxTools, LabelsAndTubesAreDrawnAndTheMarkerFollowsTheClick) {
    OpenWithTwoLines();
    vx::cVoxelscope* v = V();
    SetCamera(0, 20, 12, -3, 0, 3);
    // Host axes: x east, y north, z up; the scene has (-x, z, y).
    const float labelAt[3] = {3, 3, 0};
    vxAddTextLable(labelAt, u"Труба", 5, 0x0000ff); // red
    const float tube[6] = {1, 1, 0.5f, 5, 5, 0.5f};
    EXPECT_EQ(vxAddTube(2, tube, u"T", 1, 0x00ff00), 1); // green
    ASSERT_EQ(v->labels.size(), 2u);
    const QImage img = GrabViewer();
    // The red stem rises from the label's foot to the caption height.
    const float top = v->CaptionHeight();
    const double stem[3] = {-3, (0 + top) / 2, 3};
    EXPECT_TRUE(
        Near(img, Pixel(stem), 2, [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; }));
    // Its caption box, light grey for a dark colour.
    const vx::TextLabel& l = v->labels[0];
    EXPECT_LE(ColourDistance(img.pixel(l.windowX + 2, l.windowY - 3), qRgb(191, 191, 191)), 8);
    const double alongTube[3] = {-3, 0.5, 3};
    EXPECT_TRUE(Near(img, Pixel(alongTube), 2, [](QRgb c) { return qGreen(c) > 200 && qRed(c) < 60; }));

    // With the marker shown, a click on a curtain moves it there.
    v->SetProfilePickingEnabled(true);
    v->ShowPickMarker();
    const double onCurtain[3] = {-2, 0, 0};
    QTest::mouseClick(v->mainWindow, Qt::LeftButton, Qt::NoModifier, Pixel(onCurtain));
    ASSERT_TRUE(v->pickedPointValid);
    ASSERT_EQ(v->selectedProfileId, 0);
    const QImage marked = GrabViewer();
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(v->pickMarkerPos[i], v->pickedPoint[i]);
    const double markerStem[3] = {v->pickedPoint[0], (v->pickedPoint[1] + top) / 2, v->pickedPoint[2]};
    EXPECT_TRUE(Near(marked, Pixel(markerStem), 3, [](QRgb c) { return qRed(c) > 200 && qBlue(c) < 80; }));
    // A deleted tube leaves its label.
    EXPECT_EQ(vxDeleteTube(1), 0);
    EXPECT_TRUE(v->tubes.empty());
    EXPECT_EQ(v->labels.size(), 2u);
    vxCloseWindow();
}

TEST(VxTools, LabelManagerCreatesEditsAndListsThroughTheHost) {
    fs::remove_all(Save3D());
    OpenAsHost();
    vx::cVoxelscope* v = V();
    v->toolWindow->Tabs()->setCurrentIndex(3);
    vx::ProfileControlPanel* panel = v->toolWindow->panel;
    ASSERT_TRUE(panel->isVisible());
    // The creator: a label at the picked scene point (1, 2, 3).
    Click(panel->creatorButton);
    ASSERT_NE(panel->labelManager, nullptr);
    QDialog* creator = panel->labelManager->creator;
    ASSERT_NE(creator, nullptr);
    EXPECT_TRUE(v->pickMarkerVisible);
    EXPECT_FALSE(v->clickScaleAllowed);
    const float point[3] = {1, 2, 3};
    v->PickProfileAt(point);
    creator->findChild<QLineEdit*>(QStringLiteral("1011"))->setText(QStringLiteral("Колодец"));
    Click(creator->findChild<QPushButton*>(QStringLiteral("1")));
    ASSERT_EQ(g_actions.size(), 1u);
    VxLabelAction sent;
    std::memcpy(&sent, g_actions[0].data.data(), sizeof sent);
    EXPECT_EQ(g_actions[0].action, 4);
    EXPECT_FLOAT_EQ(sent.x, -1);
    EXPECT_FLOAT_EQ(sent.y, 3);
    EXPECT_FLOAT_EQ(sent.z, 2);
    EXPECT_EQ(sent.colour, 255);
    EXPECT_EQ(std::u16string(sent.text), u"Колодец");
    EXPECT_FALSE(panel->creatorButton->isChecked());
    EXPECT_TRUE(v->clickScaleAllowed);
    EXPECT_FALSE(v->pickMarkerVisible);
    ASSERT_EQ(v->labels.size(), 1u); // the host's answer

    // The list shows it; an edit sends 5 with the old label, then 4.
    const float second[3] = {0, 1, 0};
    vxAddTextLable(second, u"Б", 1, 0x00ff00);
    // The list button while the creator is open: the creator closes and
    // its button pops out.
    Click(panel->creatorButton);
    ASSERT_NE(panel->labelManager->creator, nullptr);
    Click(panel->listButton);
    EXPECT_FALSE(panel->creatorButton->isChecked());
    EXPECT_TRUE(panel->listButton->isChecked());
    EXPECT_EQ(panel->labelManager->creator, nullptr);
    QDialog* editor = panel->labelManager->editor;
    ASSERT_NE(editor, nullptr);
    QListWidget* list = editor->findChild<QListWidget*>(QStringLiteral("1008"));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("0). Колодец"));
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("1). Б"));
    QPushButton* apply = editor->findChild<QPushButton*>(QStringLiteral("1"));
    EXPECT_FALSE(apply->isEnabled());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(apply->isEnabled());
    QLineEdit* text = editor->findChild<QLineEdit*>(QStringLiteral("1021"));
    EXPECT_EQ(text->text(), QStringLiteral("Колодец"));
    text->setText(QStringLiteral("Люк"));
    g_actions.clear();
    Click(apply);
    ASSERT_EQ(g_actions.size(), 2u);
    EXPECT_EQ(g_actions[0].action, 5);
    EXPECT_EQ(g_actions[1].action, 4);
    VxLabelAction removed, created;
    std::memcpy(&removed, g_actions[0].data.data(), sizeof removed);
    std::memcpy(&created, g_actions[1].data.data(), sizeof created);
    EXPECT_EQ(std::u16string(removed.text), u"Колодец");
    EXPECT_NEAR(removed.x, -1, 1e-5);
    EXPECT_EQ(std::u16string(created.text), u"Люк");
    // The host answered the 4 with a new label: the list follows the scene.
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text(), QStringLiteral("2). Люк"));
    // The list button again closes the list and pops out.
    Click(panel->listButton);
    EXPECT_EQ(panel->labelManager, nullptr);
    vxInitUserActionCallback(nullptr);
    vxCloseWindow();
}

TEST(VxTools, PanelLevelsAndTheGainWindowChosenByGainConfig) {
    fs::remove_all(Save3D());
    const std::string folder = vx::cVoxelscope::LibraryFolder();
    fs::remove(folder + "/GainConfig.ini");
    // The settings-window libraries beside the viewer, as the program keeps them.
    for (const fs::path& lib :
         {fs::path(AMPDIAL_LIBRARY), fs::path(AMPCURVE_LIBRARY), fs::path(HUEDIAL_LIBRARY)})
        if (!fs::exists(folder + "/" + lib.filename().string()))
            fs::create_symlink(lib, folder + "/" + lib.filename().string());
    OpenAsHost();
    vx::cVoxelscope* v = V();
    float mean[20] = {}, gain[20] = {};
    VxProfileParameters p{mean, 0.29f, 0.5f, gain};
    ASSERT_TRUE(vxSetProfileParameters(0, &p));
    // The profile page with one profile selects it and shows its levels.
    v->toolWindow->Tabs()->setCurrentIndex(3);
    vx::ProfileControlPanel* panel = v->toolWindow->panel;
    EXPECT_EQ(vxGetSelectedProfileId(), 0);
    EXPECT_EQ(panel->level1->value(), 29);
    ASSERT_TRUE(panel->level2->isEnabled());
    panel->level2->setSliderDown(true);
    panel->level2->setSliderPosition(37);
    panel->level2->setSliderDown(false);
    ASSERT_FALSE(g_actions.empty());
    EXPECT_EQ(g_actions.back().action, 2);
    float level;
    std::memcpy(&level, g_actions.back().data.data(), 4);
    EXPECT_FLOAT_EQ(level, 0.37f);

    // A second profile arrives while the page shows: its list follows, and
    // picking its line selects it.
    Track second(61, 20, 10, -3, 10, 3, DeepReflector);
    ASSERT_EQ(second.Send(), 1);
    QListWidget* profiles = Control<QListWidget>(3, "1023");
    ASSERT_EQ(profiles->count(), 2);
    QTest::mouseClick(profiles->viewport(), Qt::LeftButton, Qt::NoModifier,
                      profiles->visualItemRect(profiles->item(1)).center());
    EXPECT_EQ(vxGetSelectedProfileId(), 1);
    EXPECT_EQ(panel->level1->value(), 90); // the stored default 0.9
    vxSetSelectedProfileId(0);
    EXPECT_EQ(profiles->currentRow(), 0);

    // No "GainConfig.ini": the gain setup window.
    Click(panel->gainButton);
    EXPECT_EQ(panel->gainLibraryKind, 0);
    EXPECT_EQ(panel->gainLibrary, dlopen((folder + "/libAmpdial.so").c_str(), RTLD_NOW | RTLD_NOLOAD));
    bool shown = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        shown = shown || (w->isVisible() && QByteArray(w->metaObject()->className()).contains("AmpdialWindow"));
    EXPECT_TRUE(shown);
    // "Ampcurve" with a line break still names the setup window; without one,
    // the gain-profile window.
    std::ofstream(folder + "/GainConfig.ini") << "Ampcurve\n";
    Click(panel->gainButton);
    EXPECT_EQ(panel->gainLibraryKind, 0);
    std::ofstream(folder + "/GainConfig.ini") << "Ampcurve";
    Click(panel->gainButton);
    EXPECT_EQ(panel->gainLibraryKind, 1);
    void* curve = dlopen((folder + "/libAmpcurve.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(panel->gainLibrary, curve);
    auto state = reinterpret_cast<int (*)()>(dlsym(curve, "getWindowState"));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state(), 1);
    EXPECT_TRUE(panel->placementKnown);
    // A change in the gain-profile window keeps its placement and sends
    // its curve to the host as action 3.
    g_actions.clear();
    vx::ProfileControlPanel::OnGainCurveChanged();
    ASSERT_EQ(g_actions.size(), 1u);
    EXPECT_EQ(g_actions[0].action, 3);
    EXPECT_EQ(g_actions[0].profile, 0);
    auto gainAt = reinterpret_cast<double (*)(int, int)>(dlsym(curve, "acGetGainVal"));
    ASSERT_NE(gainAt, nullptr);
    EXPECT_FLOAT_EQ(v->profileParameters.at(0).gainCurve[10], float(gainAt(10, 20)));
    EXPECT_GT(panel->gainWindowPlacement[2], 0);
    fs::remove(folder + "/GainConfig.ini");

    // The palette button opens the palette window and pops out again; its
    // answer for all profiles reaches the host as action 6.
    Click(panel->paletteButton);
    EXPECT_FALSE(panel->paletteButton->isChecked());
    ASSERT_NE(panel->paletteLibrary, nullptr);
    uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = i * 0x010101u;
    const int length = 5;
    g_actions.clear();
    vx::ProfileControlPanel::OnPaletteApplied(palette, 1, &length, L"Серый");
    ASSERT_EQ(g_actions.size(), 1u);
    EXPECT_EQ(g_actions[0].action, 6);
    const std::vector<uint8_t>& d = g_actions[0].data;
    ASSERT_EQ(d.size(), 1038u);
    int32_t id, n;
    std::memcpy(&id, d.data(), 4);
    std::memcpy(&n, d.data() + 1028, 4);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(std::memcmp(d.data() + 4, palette, 1024), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data() + 1032), 5),
              "\xd1\xe5\xf0\xfb\xe9"); // cp1251
    EXPECT_EQ(d[1037], 0);

    // Another page: the selection goes, the panel hides; the tool window's
    // keys reach the 3D window.
    v->toolWindow->Tabs()->setCurrentIndex(4);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(vxGetSelectedProfileId(), -1);
    const float distance = v->render->camera->distance;
    QTest::keyClick(v->toolWindow, Qt::Key_Plus, Qt::ControlModifier);
    EXPECT_NEAR(v->render->camera->distance, distance * 1.02f, 1e-4);
    vxInitUserActionCallback(nullptr);
    vxCloseWindow();
}

TEST(VxTools, DisplaySwitchesSurviveClosingAndTheFileIsTheRecord) {
    fs::remove_all(Save3D());
    fs::create_directories(Save3D());
    Open();
    vx::cVoxelscope* v = V();
    // First start: the defaults.
    EXPECT_EQ(v->userOptions.compass, 1);
    EXPECT_EQ(v->userOptions.compassCorner, 2);
    EXPECT_FLOAT_EQ(v->userOptions.cutoff, 0.5f);
    EXPECT_EQ(Control<QSlider>(2, "1006")->sliderPosition(), 50);
    for (const char* id : {"1016", "1023", "1017", "1020", "1022", "1025"})
        Click(Control<QCheckBox>(4, id));
    Click(Control<QWidget>(4, "1011")); // compass bottom right
    QSlider* cutoff = Control<QSlider>(2, "1006");
    cutoff->setSliderDown(true);
    cutoff->setSliderPosition(41);
    cutoff->setSliderDown(false);
    EXPECT_FLOAT_EQ(v->userOptions.cutoff, 0.59f);
    const vx::UserOptions before = v->userOptions;
    vxCloseWindow();
    EXPECT_EQ(fs::file_size(Save3D() + "/UserOptions.sav"), 60u);
    Open();
    EXPECT_EQ(std::memcmp(&before, &V()->userOptions, 60), 0);
    for (const char* id : {"1016", "1023", "1017", "1020", "1022", "1025"})
        EXPECT_EQ(Control<QCheckBox>(4, id)->isChecked(),
                  id == std::string("1016") || id == std::string("1020") || id == std::string("1025"))
            << id;
    EXPECT_EQ(V()->userOptions.compassCorner, 3);
    // A slider left at 41 opens at 41.
    EXPECT_EQ(Control<QSlider>(2, "1006")->sliderPosition(), 41);
    vxCloseWindow();
    // A short file fills the record from its start; a level that is not a
    // number takes its default.
    vx::UserOptions odd;
    odd.grid = 1;
    odd.cutoff = std::nanf("");
    {
        std::ofstream f(Save3D() + "/UserOptions.sav", std::ios::binary);
        f.write(reinterpret_cast<const char*>(&odd), 44);
    }
    Open();
    EXPECT_EQ(V()->userOptions.grid, 1);
    EXPECT_FLOAT_EQ(V()->userOptions.cutoff, 0.5f);
    EXPECT_EQ(V()->userOptions.scales, 0);
    vxCloseWindow();
    fs::remove_all(Save3D());
}
