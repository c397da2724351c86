// The profile window's "Volume Viewer" command in the running program: the
// library is loaded by name from the program folder, the profile appears as
// a curtain along its track, and the command toggles it.
#include "CommandIds.h"
#include "Delvora32App.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "Delvora32View3d.h"
#include "F4Volume.h"
#include "LayersAppUtil.h"
#include "F4Profile.h"
#include "MainFrame.h"
#include "Settings.h"
#include "SizeFrame.h"
#include "TestEnv.h"
#include "Voxelscope.h"
#include "VoxelscopeLink.h"

#include <QAction>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <dlfcn.h>

#include <cmath>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;
using dlv::test::Trigger;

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
    h.nTimeRange = 400; // about 2 m deep: a curtain as a survey gives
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

// The first camera looks at the middle of the curtain: the window's centre.
QPoint Centre(QWindow* w) { return QPoint(w->width() / 2, w->height() / 2); }

int Distance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

CDelvora32App::Options Options() {
    CDelvora32App::Options o;
    o.singleInstance = false;
    o.installMessageSink = false;
    return o;
}

// Pixels that are not the white background.
int Covered(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += Distance(img.pixel(x, y), qRgb(255, 255, 255)) > 24;
    return n;
}

// A right drag of 900 pixels, which turns the camera by 90 degrees.
void Turn(QWindow* w) {
    QMouseEvent start(QEvent::MouseMove, QPointF(100, 300), QPointF(100, 300), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &start);
    QMouseEvent turn(QEvent::MouseMove, QPointF(1000, 300), QPointF(1000, 300), Qt::NoButton, Qt::RightButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &turn);
}

// Pixels that differ between two grabs of one size.
int Changed(const QImage& a, const QImage& b) {
    int n = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            n += Distance(a.pixel(x, y), b.pixel(x, y)) > 24;
    return n;
}

// The tool window's layers page: the page that holds "Перерасчёт слоёв"
// (the profile panel's gain button has that id too).
QWidget* LayersPage() {
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<QPushButton*>(w) && w->objectName() == QLatin1String("1007") &&
            w->parentWidget()->findChild<QListWidget*>(QStringLiteral("1023")))
            return w->parentWidget();
    return nullptr;
}

// After a view went: no slot points at it and its object left the viewer.
// Closing a window lets go of the view on a later turn of the event loop.
bool ViewGoneFromTheViewer() {
    for (int i = 0; i < CVoxelscopeLink::kSlots; ++i)
        if (CVoxelscopeLink::Instance().Slot(i).view)
            return false;
    auto selected = Fn<int (*)()>("vxGetSelectedProfileId");
    return selected && selected() == -1;
}

void ExpectViewGoneFromTheViewer() {
    (void)QTest::qWaitFor(ViewGoneFromTheViewer, 60000);
    for (int i = 0; i < CVoxelscopeLink::kSlots; ++i)
        EXPECT_EQ(CVoxelscopeLink::Instance().Slot(i).view, nullptr) << i;
    auto selected = Fn<int (*)()>("vxGetSelectedProfileId");
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected(), -1);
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
    // A window of its own beside the profile, not one over the whole screen.
    EXPECT_EQ(w->transientParent(), app.MainFrame()->windowHandle());
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_LE(w->width(), screen.width() * 3 / 4);
    EXPECT_GE(w->width(), 400);
    EXPECT_GE(w->height(), 300);
    EXPECT_TRUE(screen.intersects(w->geometry()));
    QTest::qWait(50);
    // The first frame shows the curtain face on from above its front: it
    // covers much of the window, shallow samples (blue) over deep (red).
    QImage img = Grab(w);
    EXPECT_GT(Covered(img), img.width() * img.height() / 4);
    const int cx = img.width() / 2;
    int top = -1, bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        if (Distance(img.pixel(cx, y), qRgb(255, 255, 255)) > 24) {
            top = top < 0 ? y : top;
            bottom = y;
        }
    ASSERT_GT(bottom - top, img.height() / 4);
    const int span = bottom - top;
    const QRgb shallow = img.pixel(cx, top + span / 6 + 2), middle = img.pixel(Centre(w)),
               deep = img.pixel(cx, bottom - span / 6);
    EXPECT_LE(Distance(shallow, qRgb(0, 0, 255)), 8) << std::hex << shallow;
    EXPECT_LE(Distance(middle, qRgb(0, 255, 0)), 8) << std::hex << middle;
    EXPECT_LE(Distance(deep, qRgb(255, 0, 0)), 8) << std::hex << deep;
    EXPECT_LE(Distance(img.pixel(2, img.height() / 2), qRgb(255, 255, 255)), 8);
    // A right drag turns the view: a quarter turn shows the curtain edge on.
    Turn(w);
    const QImage turned = Grab(w);
    EXPECT_LT(Covered(turned), Covered(img) / 4);
    Turn(w);
    Turn(w);
    Turn(w);
    img = Grab(w);
    EXPECT_LE(Distance(img.pixel(Centre(w)), qRgb(0, 255, 0)), 8);

    // The command again takes the profile out; once more puts it back.
    command->trigger();
    EXPECT_EQ(view->m_nVoxelId, -1);
    img = Grab(w);
    EXPECT_LE(Distance(img.pixel(Centre(w)), qRgb(255, 255, 255)), 8);
    command->trigger();
    v = p.m_depth[kSamples - 1] * 0.01;
    EXPECT_EQ(view->m_nVoxelId, 1);
    img = Grab(w);
    EXPECT_LE(Distance(img.pixel(Centre(w)), qRgb(0, 255, 0)), 8) << std::hex << img.pixel(Centre(w));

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
    ExpectViewGoneFromTheViewer(); // the profile left the viewer with its view
}

// A layers window's boundaries in the 3D window: three layers of the line
// go as its layer set, the viewer builds their surfaces, and the layers
// page's "show layers" switch takes them off the picture and back.
TEST(VoxelscopeApp, LayerSetFromTheLayersWindowShowsItsSurfaces) {
    std::filesystem::create_symlink(VOXELSCOPE_LIBRARY, TestPath("program/libVoxelscope.so"));
    const std::string path = MakeLine();
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Options()));
    CMainFrame* f = app.MainFrame();
    f->show();
    ASSERT_TRUE(app.OpenDocumentFile(path));
    Trigger(f, 33015);
    const LayersWin lw = ActiveLayers(app);
    ASSERT_TRUE(lw.doc && lw.view);
    CLayersProf& L = lw.doc->m_layers;
    for (int depth : {300, 700, 1100}) {
        int id = -1;
        for (int t = 0; t < L.m_nRows; ++t)
            ASSERT_TRUE(L.InsertBoundary(t, depth, 0, &id));
    }
    const uint32_t colours[3] = {0x0000ffu, 0x00ff00u, 0xff0000u};
    for (LayerRow& r : L.m_pRows)
        for (int k = 1; k < r.nCount; ++k)
            r.b[k].crColor = colours[k % 3];
    L.UpdateDepthRange();

    Trigger(f, kVoxelscope);
    EXPECT_EQ(lw.view->m_nVxProfileId, 0);
    QWindow* w = ViewerWindow();
    ASSERT_NE(w, nullptr);
    QWidget* page = LayersPage();
    ASSERT_NE(page, nullptr) << "the tool window opens with the 3D window";
    auto* show = page->findChild<QCheckBox*>(QStringLiteral("1015"));
    ASSERT_NE(show, nullptr);
    ASSERT_TRUE(show->isChecked());
    // From above, the surfaces lie over the curtain's face.
    QMouseEvent start(QEvent::MouseMove, QPointF(300, 100), QPointF(300, 100), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &start);
    QMouseEvent tilt(QEvent::MouseMove, QPointF(300, 500), QPointF(300, 500), Qt::NoButton, Qt::RightButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &tilt);
    const QImage shown = Grab(w);
    QTest::mouseClick(show, Qt::LeftButton, Qt::NoModifier, QPoint(6, show->height() / 2));
    ASSERT_FALSE(show->isChecked());
    const QImage hidden = Grab(w);
    EXPECT_GT(Changed(shown, hidden), 200) << "the surfaces were drawn and leave with the switch";
    QTest::mouseClick(show, Qt::LeftButton, Qt::NoModifier, QPoint(6, show->height() / 2));
    EXPECT_LT(Changed(shown, Grab(w)), 50) << "and come back";

    // The command again takes the set out of the viewer.
    Trigger(f, kVoxelscope);
    EXPECT_EQ(lw.view->m_nVxProfileId, -1);
    EXPECT_TRUE(app.CloseAllDocuments());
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
    const QImage img = Grab(w);
    EXPECT_LE(Distance(img.pixel(Centre(w)), qRgb(255, 0, 255)), 8);
}

// A block of five lines in the 3D window: the block window's command sends
// it as curtains side by side and takes it out again; after the user closed
// the 3D window the next command opens a new one and sends the block afresh.
TEST(VoxelscopeApp, BlockWindowCommandShowsTheBlockAndTogglesAfterTheWindowWasClosed) {
    std::filesystem::create_symlink(VOXELSCOPE_LIBRARY, TestPath("program/libVoxelscope.so"));
    constexpr int S = 5, T = 31, N = 30;
    CF4Volume block(false);
    ASSERT_TRUE(block.Allocate(S, T, N));
    block.ClearData();
    block.m_header.nTimeRange = 400;
    block.m_header.fEpsilon = 9;
    block.m_header.nStepX = 100;
    block.SetSliceStep(500);
    for (int s = 0; s < S; ++s)
        for (int t = 0; t < T; ++t) {
            block.m_pTraceHeaders[size_t(s * T + t)].nPosition = 100 * t;
            for (int k = 0; k < N; ++k)
                block.SetSample(s, t, k, k < 10 ? 30000.0f : k < 20 ? 0.0f : -30000.0f);
        }
    for (int i = 0; i < 256; ++i)
        block.m_palette[i] = i == 0 ? 0xff0000u : i == 255 ? 0x0000ffu : 0x00ff00u;
    const std::string path = TestPath("block.prd");
    ASSERT_TRUE(block.SaveFile(path));

    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Options()));
    CMainFrame* f = app.MainFrame();
    f->show();
    ASSERT_NE(app.OpenDocument(path), nullptr);
    auto* view = dynamic_cast<CDelvora32View3d*>(app.Documents()[0]->frame->widget());
    ASSERT_NE(view, nullptr);
    QCoreApplication::processEvents();
    f->UpdateCommands();
    QAction* command = f->Command(kVoxelscope);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->isEnabled());

    command->trigger();
    EXPECT_EQ(view->m_nViewerId, 0);
    QWindow* w = ViewerWindow();
    ASSERT_NE(w, nullptr);
    QImage img = Grab(w);
    const int shown = Covered(img);
    EXPECT_GT(shown, img.width() * img.height() / 10) << "the block's curtains fill the view";
    EXPECT_EQ(CVoxelscopeLink::Instance().Slot(0).view, view);
    EXPECT_EQ(CVoxelscopeLink::Instance().Slot(0).kind, 3);

    command->trigger();
    EXPECT_EQ(view->m_nViewerId, -1);
    EXPECT_LT(Covered(Grab(w)), shown / 20) << "withdrawn";

    command->trigger();
    EXPECT_EQ(view->m_nViewerId, 1);
    w->close();
    QTest::qWaitFor([&] { return ViewerWindow() == nullptr; }, 60000);
    ASSERT_EQ(ViewerWindow(), nullptr);
    // The stale id is dropped: the block goes to the new window, not out of it.
    command->trigger();
    EXPECT_EQ(view->m_nViewerId, 0);
    w = ViewerWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_GT(Covered(Grab(w)), shown / 2);

    // Closing the block's window withdraws it and leaves no slot pointing at the view.
    app.Documents()[0]->frame->close();
    ExpectViewGoneFromTheViewer();
}

// Under the Chinese interface the viewer is opened with 2052 and takes its
// texts from its Chinese resource library beside it.
TEST(VoxelscopeApp, UnderTheChineseInterfaceTheToolWindowSpeaksChinese) {
    namespace fs = std::filesystem;
    fs::create_symlink(VOXELSCOPE_LIBRARY, TestPath("program/libVoxelscope.so"));
    fs::create_symlink(VOXELSCOPE_CHI_LIBRARY, TestPath("program/libVoxelscope-Chi.so"));
    fs::create_symlink(DLV_CHS_LIB, TestPath("program/libDelvora32chs.so"));
    WriteProfileInt("SectView", "CurLang", 936);
    const std::string path = MakeLine();
    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, Options()));
    app.MainFrame()->show();
    ASSERT_TRUE(app.OpenDocumentFile(path));
    app.MainFrame()->UpdateCommands();
    app.MainFrame()->Command(kVoxelscope)->trigger();
    ASSERT_NE(ViewerWindow(), nullptr);
    QTabWidget* tabs = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (auto* t = qobject_cast<QTabWidget*>(w); t && t->count() > 0)
            tabs = t;
    ASSERT_NE(tabs, nullptr) << "no tool window";
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("截面"));
    app.MainFrame()->Command(kVoxelscope)->trigger();
    WriteProfileInt("SectView", "CurLang", 1049);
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
