// The profile window's "Volume Viewer" command in the running program: the
// library is loaded by name from the program folder, the profile appears as
// a curtain along its track, and the command toggles it.
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "TestEnv.h"
#include "Voxelscope.h"
#include "VoxelscopeLink.h"

#include <QAction>
#include <QApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <dlfcn.h>

#include <cmath>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kTraces = 61, kSamples = 30;
constexpr unsigned kVoxelscope = 33163;

// 61 traces from x = -3 m to 3 m at height 1 m, 0.1 m apart. Shallow third
// strongly positive, middle zero, deep third strongly negative; palette:
// red at 0, blue at 255, green between.
std::string MakeLine() {
    CF4Profile p(false);
    EXPECT_TRUE(p.AllocTraces(kTraces, kSamples, true));
    F4ProfileHeader& h = p.m_header;
    h.nTimeRange = 40;
    h.fEpsilon = 9;
    h.nStepX = 100;
    for (int t = 0; t < kTraces; ++t) {
        for (int s = 0; s < kSamples; ++s)
            p.SetSample(t, s, s < 10 ? 30000.0f : s < 20 ? 0.0f : -30000.0f);
        F4TraceHeader& th = p.m_pTraceHeaders[size_t(t)];
        th.nPosition = 100 * t;
        th.nX = -3000 + 100 * t;
        th.nHeight = 1000;
    }
    for (int i = 0; i < 256; ++i)
        p.m_palette[i] = i == 0 ? 0xff0000u : i == 255 ? 0x0000ffu : 0x00ff00u;
    const std::string path = TestPath("line.gpr2");
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

template <class F>
F Fn(const char* name) {
    void* lib = dlopen(VOXELSCOPE_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

QWindow* ViewerWindow() {
    auto handle = Fn<VxWindowHandle (*)()>("vxGet3DWindowHandle");
    const WId id = handle ? WId(handle()) : 0;
    for (QWindow* w : QGuiApplication::allWindows())
        if (id && w->handle() && w->winId() == id)
            return w;
    return nullptr;
}

QImage Grab(QWindow* w) {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    return QGuiApplication::primaryScreen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The start camera turned by 90 degrees: from the north (scene +z) down
// at 31 degrees onto the origin; the curtain lies in the plane z = 0.
QPoint Project(QWindow* w, double x, double y, double z) {
    const double e = 31 * M_PI / 180;
    const double eye[3] = {0, 10 * std::sin(e), 10 * std::cos(e)};
    // Camera axes: right = -x... the view looks along -z, tilted down.
    const double f[3] = {0, -std::sin(e), -std::cos(e)};
    const double s[3] = {1, 0, 0};
    const double u[3] = {0, std::cos(e), -std::sin(e)};
    const double d[3] = {x - eye[0], y - eye[1], z - eye[2]};
    const double xe = s[0] * d[0] + s[1] * d[1] + s[2] * d[2];
    const double ye = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    const double ze = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
    const double t = 1 / std::tan(22.5 * M_PI / 180);
    const double W = w->width(), H = w->height();
    const double xn = t / (W / H) * xe / ze, yn = t * ye / ze;
    return QPoint(int((xn + 1) / 2 * W), int(H - (yn + 1) / 2 * H));
}

int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

void Turn(QWindow* w) {
    QMouseEvent start(QEvent::MouseMove, QPointF(100, 300), QPointF(100, 300), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &start);
    QMouseEvent turn(QEvent::MouseMove, QPointF(1000, 300), QPointF(1000, 300), Qt::NoButton, Qt::RightButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &turn);
}

} // namespace

TEST(VoxelscopeApp, VolumeViewerCommandShowsTheProfileAsACurtainAndToggles) {
    std::filesystem::create_symlink(VOXELSCOPE_LIBRARY, TestPath("program/libVoxelscope.so"));
    const std::string path = MakeLine();
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Options()));
    app.MainFrame()->show();
    ASSERT_TRUE(app.OpenDocumentFile(path));
    ASSERT_EQ(app.Documents().size(), 1u);
    auto* view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
    ASSERT_NE(view, nullptr);
    const CF4Profile& p = view->Doc()->m_profile;
    // The depth of the last sample when the profile is sent is the
    // curtain's height; the view renews its depth table as it draws.
    double v = 0;

    app.MainFrame()->UpdateCommands();
    QAction* command = app.MainFrame()->Command(kVoxelscope);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());
    command->trigger();
    v = p.m_depth[kSamples - 1] * 0.01;
    ASSERT_GT(v, 0.1);
    EXPECT_EQ(view->m_nVoxelId, 0);
    QWindow* w = ViewerWindow();
    ASSERT_NE(w, nullptr);
    QTest::qWait(50);
    Turn(w);
    QImage img = Grab(w);
    // Scene x is the host's x negated: the track runs from x = 3 to -3.
    const QRgb shallow = img.pixel(Project(w, 1.5, 1 - v / 6, 0));
    const QRgb middle = img.pixel(Project(w, 0, 1 - v / 2, 0));
    const QRgb deep = img.pixel(Project(w, -1.5, 1 - 5 * v / 6, 0));
    EXPECT_LE(Distance(shallow, qRgb(0, 0, 255)), 8) << std::hex << shallow;
    EXPECT_LE(Distance(middle, qRgb(0, 255, 0)), 8) << std::hex << middle;
    EXPECT_LE(Distance(deep, qRgb(255, 0, 0)), 8) << std::hex << deep;
    const QPoint beyond = Project(w, 4.5, 1 - v / 2, 0);
    EXPECT_LE(Distance(img.pixel(beyond), qRgb(255, 255, 255)), 8);

    // The command again takes the profile out; once more puts it back.
    command->trigger();
    EXPECT_EQ(view->m_nVoxelId, -1);
    img = Grab(w);
    EXPECT_LE(Distance(img.pixel(Project(w, 0, 1 - v / 2, 0)), qRgb(255, 255, 255)), 8);
    command->trigger();
    v = p.m_depth[kSamples - 1] * 0.01;
    EXPECT_EQ(view->m_nVoxelId, 1);
    img = Grab(w);
    EXPECT_LE(Distance(img.pixel(Project(w, 0, 1 - v / 2, 0)), qRgb(0, 255, 0)), 8)
        << std::hex << img.pixel(Project(w, 0, 1 - v / 2, 0));

    // The user closes the 3D window: the next command opens a new one and
    // sends the profile afresh, with ids from 0 again.
    w->close();
    QTest::qWaitFor([&] { return ViewerWindow() == nullptr; }, 60000);
    EXPECT_EQ(ViewerWindow(), nullptr);
    command->trigger();
    EXPECT_EQ(view->m_nVoxelId, 0);
    ASSERT_NE(ViewerWindow(), nullptr);
    // The stale entry of the closed window stays; the new id takes the next slot.
    EXPECT_EQ(CVoxelscopeLink::Instance().Slot(0).id, 1);
    EXPECT_EQ(CVoxelscopeLink::Instance().Slot(1).id, 0);
    EXPECT_EQ(CVoxelscopeLink::Instance().Slot(1).view, view);

    // Closing the document withdraws its profile and leaves no slot
    // pointing at the view.
    w = ViewerWindow();
    app.Documents()[0]->frame->close();
    QTest::qWait(50);
    for (int i = 0; i < CVoxelscopeLink::kSlots; ++i)
        EXPECT_EQ(CVoxelscopeLink::Instance().Slot(i).view, nullptr) << i;
    auto selected = Fn<int (*)()>("vxGetSelectedProfileId");
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected(), -1); // the profile left the viewer with its view
}

TEST(VoxelscopeApp, UserActionsWriteBackIntoTheDocumentAndResend) {
    std::filesystem::create_symlink(VOXELSCOPE_LIBRARY, TestPath("program/libVoxelscope.so"));
    const std::string path = MakeLine();
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Options()));
    app.MainFrame()->show();
    ASSERT_TRUE(app.OpenDocumentFile(path));
    auto* view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
    CDelvora32Doc* doc = view->Doc();
    app.MainFrame()->UpdateCommands();
    app.MainFrame()->Command(kVoxelscope)->trigger();
    ASSERT_EQ(view->m_nVoxelId, 0);
    QWindow* w = ViewerWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(doc->IsModified());

    // The viewer calls back as (action, its selected profile, data).
    float contrast = 1.2f, brightness = 1.5f;
    CVoxelscopeLink::OnUserAction(2, 0, &contrast);
    EXPECT_EQ(doc->m_profile.m_header.nShiftPercent, 500);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(view->m_nVoxelId, 1); // sent again under a new id
    CVoxelscopeLink::OnUserAction(1, 1, &brightness);
    EXPECT_EQ(doc->m_profile.m_header.nWhitePercent, 1);
    EXPECT_EQ(view->m_nVoxelId, 2);
    // An id that no view sent changes nothing.
    CVoxelscopeLink::OnUserAction(1, 0, &contrast);
    EXPECT_EQ(doc->m_profile.m_header.nWhitePercent, 1);

    VxPaletteAction palette{};
    palette.profileId = 2;
    for (uint32_t& c : palette.colours)
        c = 0xff00ffu;
    CVoxelscopeLink::OnUserAction(6, 2, &palette);
    EXPECT_EQ(doc->m_profile.m_palette[128], 0xff00ffu);
    EXPECT_EQ(view->m_nVoxelId, 3);
    const double v = doc->m_profile.m_depth[kSamples - 1] * 0.01;
    Turn(w);
    const QImage img = Grab(w);
    EXPECT_LE(Distance(img.pixel(Project(w, 0, 1 - v / 2, 0)), qRgb(255, 0, 255)), 8);
}

TEST(VoxelscopeApp, MissingLibraryOpensNothing) {
    const std::string path = MakeLine();
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Options()));
    app.MainFrame()->show();
    ASSERT_TRUE(app.OpenDocumentFile(path));
    auto* view = qobject_cast<CDelvora32View*>(app.Documents()[0]->frame->widget());
    app.MainFrame()->UpdateCommands();
    app.MainFrame()->Command(kVoxelscope)->trigger();
    EXPECT_EQ(view->m_nVoxelId, -1);
    EXPECT_FALSE(CVoxelscopeLink::Instance().IsBound());
    EXPECT_TRUE(Messages().messages.empty());
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
