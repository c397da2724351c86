// The picture window of the profile window: opened by a double click on the
// last sample row, following button releases, stepping with the arrow keys,
// closed by a click on the picture and saving the shown picture.
#include "DialogDriver.h"
#include "FileUtil.h"
#include "FileAsk.h"
#include "QtImageCodec.h"
#include "Settings.h"
#include "ShowPictureDlg.h"
#include "ToolsFixture.h"
#include "VisirkaDlg.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

// Traces 10, 30 and 50 carry a red, a green and a blue picture.
const std::pair<int, uint32_t> kPictures[] = {{10, 0xFFFF0000u}, {30, 0xFF00FF00u}, {50, 0xFF0000FFu}};

std::string MakePictureFile(const std::string& name) {
    QtImageCodec::Install();
    const std::string path = MakeTwoToneFile(name);
    CF4Profile p(false);
    EXPECT_TRUE(p.LoadFile(path));
    for (auto [trace, colour] : kPictures) {
        CImage pic;
        pic.width = 32;
        pic.height = 24;
        pic.pixels.assign(32 * 24, colour);
        EXPECT_NE(p.AddPicture(&pic, trace), 0u);
    }
    EXPECT_TRUE(p.SaveFile(path));
    return path;
}

// The strongest channel of the shown picture's middle: 0 red, 1 green, 2 blue.
int ShownColour(const CShowPictureDlg* d) {
    const CImage* img = d->Image();
    if (!img || img->IsNull())
        return -1;
    const uint32_t c = img->pixels[size_t(img->height / 2 * img->width + img->width / 2)];
    const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
    return r > g && r > b ? 0 : g > b ? 1 : 2;
}

// "Сохранить в ..." picked from the window's own menu.
void SaveFromMenu(CShowPictureDlg* d) {
    bool picked = false;
    const dlv::test::WaitScope scope(dlv::test::OnNextPopup([&picked](QMenu* menu) {
        menu->actions().first()->trigger();
        menu->close();
        picked = true;
    }));
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), d->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(d, &e);
    EXPECT_TRUE(QTest::qWaitFor([&] { return picked; }, 60000)) << "no menu";
}

// What ImageMagick's identify makes of a file: "FORMAT WxH", empty when it cannot read it.
std::string IdentifyFormat(const std::string& path) {
    const std::string cmd = "identify -format '%m %wx%h' '" + path + "' 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    return out;
}

// A folder that takes no new files while the guard lives: its write bits
// taken away, and for a user whom that does not stop (root) the immutable
// flag; ok is false when neither holds. expected: the error a create gets.
struct ReadOnlyFolder {
    explicit ReadOnlyFolder(std::string dir) : path(std::move(dir)) {
        ::chmod(path.c_str(), 0555);
        expected = EACCES;
        if (Refuses())
            return;
        if (int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
            int flags = 0;
            if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            ::close(fd);
        }
        expected = EPERM;
        ok = immutable && Refuses();
    }
    ~ReadOnlyFolder() { Release(); }
    void Release() {
        if (immutable)
            if (int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
                int flags = 0;
                if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                    flags &= ~FS_IMMUTABLE_FL;
                    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
                }
                ::close(fd);
            }
        immutable = false;
        ::chmod(path.c_str(), 0755);
    }
    bool Refuses() {
        const std::string probe = path + "/probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return ok = true;
        ::close(fd);
        ::unlink(probe.c_str());
        return false;
    }
    std::string path;
    bool ok = false, immutable = false;
    int expected = 0;
};

struct OneAnswerViewPictureWindow : IFileAsker {
    std::string path;
    FileAsk last;
    std::string Ask(const FileAsk& a) override {
        last = a;
        return path;
    }
};

} // namespace

TEST(PictureWindow, DoubleClickOnTheLastRowReleasesAndArrowsShowThePictureBefore) {
    Opened o(MakePictureFile("pictures.gpr2"));
    ASSERT_NE(o.view, nullptr);
    CF4Profile& p = o.doc->m_profile;
    ASSERT_EQ(p.m_nPictures, 3);

    // The last sample row of trace 20: the picture of trace 10, and no mark.
    const QPoint bottom = o.PointOn(20, kSamples - 1);
    QTest::mouseMove(o.view, bottom);
    QTest::mouseDClick(o.view, Qt::LeftButton, {}, bottom);
    QApplication::processEvents();
    CShowPictureDlg* d = o.view->PictureDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->m_nTrace, 10);
    EXPECT_EQ(ShownColour(d), 0);
    for (int t = 18; t <= 22; ++t)
        EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nMarkId, 0u) << t;

    // Elsewhere a double click still sets a mark.
    const QPoint middle = o.PointOn(40, 100);
    QTest::mouseMove(o.view, middle);
    QTest::mouseDClick(o.view, Qt::LeftButton, {}, middle);
    QApplication::processEvents();
    EXPECT_EQ(p.m_pTraceHeaders[40].nMarkId, 1u);

    // With the window open every release shows the picture at or before the point.
    o.Run(32881);
    o.Drag(o.PointOn(56, 80), o.PointOn(55, 90));
    EXPECT_EQ(d->m_nTrace, 50);
    EXPECT_EQ(ShownColour(d), 2);

    // Arrows step through the traces with pictures and stop at the ends.
    struct Step {
        Qt::Key key;
        int trace, colour;
    };
    for (const Step s : {Step{Qt::Key_Right, 50, 2}, Step{Qt::Key_Left, 30, 1}, Step{Qt::Key_Left, 10, 0},
                         Step{Qt::Key_Left, 10, 0}, Step{Qt::Key_Right, 30, 1}}) {
        QTest::keyClick(d, s.key);
        EXPECT_EQ(d->m_nTrace, s.trace);
        EXPECT_EQ(ShownColour(d), s.colour);
    }

    // The sight panel and the picture window follow each other's trace.
    o.Run(32804);
    CVisirkaDlg* panel = o.view->SightPanel();
    ASSERT_NE(panel, nullptr);
    panel->TraceField()->setText(QStringLiteral("52"));
    EXPECT_EQ(d->m_nTrace, 50);
    EXPECT_EQ(ShownColour(d), 2);
    QTest::keyClick(d, Qt::Key_Left);
    EXPECT_EQ(d->m_nTrace, 30);
    EXPECT_EQ(panel->TraceText(), QStringLiteral("30"));

    // A click on the picture keeps the placement and closes the window, which
    // turns the pictures back on.
    o.Run(33034);
    ASSERT_FALSE(CDelvora32View::s_bShowPictures);
    d->resize(300, 200);
    QTest::mouseClick(d->PictureButton(), Qt::LeftButton, {}, QPoint(20, 20));
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(o.view->PictureDialog(), nullptr);
    EXPECT_TRUE(CDelvora32View::s_bShowPictures);
    EXPECT_EQ(GetProfileInt("SectView", "WidthShowPictureDlg", 0), 300);
    EXPECT_EQ(GetProfileInt("SectView", "HeightShowPictureDlg", 0), 200);
}

// "Сохранить в ..." from the window's menu proposes the first free snapshot
// name of the pictures folder; a cancel saves nothing and keeps the folder;
// OK writes a JPEG and moves the folder to the chosen one.
TEST(PictureWindow, SaveToProposesTheFirstFreeSnapshotNameAndCancelSavesNothing) {
    Opened o(MakePictureFile("save.gpr2"));
    ASSERT_NE(o.view, nullptr);
    const std::string folder = TestPath("shots");
    fs::create_directories(folder);
    { std::ofstream(folder + "/Snapshot 0001.jpg") << "taken"; }
    WriteProfileString("ProfSection", "PicturesFolder", folder);
    ASSERT_TRUE(o.view->ShowPicture(35));
    CShowPictureDlg* d = o.view->PictureDialog();
    ASSERT_NE(d, nullptr);
    const QString title = d->windowTitle();

    OneAnswerViewPictureWindow ask;
    SetFileAsker(&ask);
    SaveFromMenu(d); // cancelled
    const std::string proposed = folder + "/Snapshot 0002.jpg";
    EXPECT_EQ(ask.last.proposal, proposed);
    EXPECT_EQ(ask.last.filter, "JPEG image|*.jpg||");
    EXPECT_FALSE(fs::exists(proposed));
    EXPECT_EQ(ListDir(folder), std::vector<std::string>{"Snapshot 0001.jpg"});
    EXPECT_EQ(GetProfileString("ProfSection", "PicturesFolder", ""), folder);
    EXPECT_EQ(d->windowTitle(), title);

    fs::create_directories(TestPath("elsewhere"));
    ask.path = TestPath("elsewhere") + "/bridge.jpg";
    SaveFromMenu(d);
    ASSERT_TRUE(fs::exists(ask.path));
    EXPECT_EQ(GetProfileString("ProfSection", "PicturesFolder", ""), TestPath("elsewhere") + "/");
    EXPECT_EQ(d->windowTitle().toStdString(), ask.path);
    EXPECT_EQ(IdentifyFormat(ask.path), "JPEG 32x24") << "another program reads the file";
    QImage saved(QString::fromStdString(ask.path));
    ASSERT_FALSE(saved.isNull());
    EXPECT_GT(qGreen(saved.pixel(16, 12)), 200) << "trace 30's green picture";
    EXPECT_EQ(Messages().messages.size(), 0u);
    SetFileAsker(nullptr);
}

// A save that fails tells the user, naming the file and the system's reason,
// and leaves nothing behind: a folder that takes no files, and a name that
// is a folder (the new file cannot be put in its place).
TEST(PictureWindow, FailedSaveNamesTheFileAndLeavesNothing) {
    Opened o(MakePictureFile("fail.gpr2"));
    ASSERT_NE(o.view, nullptr);
    ASSERT_TRUE(o.view->ShowPicture(12));
    CShowPictureDlg* d = o.view->PictureDialog();
    ASSERT_NE(d, nullptr);
    const QString title = d->windowTitle();
    OneAnswerViewPictureWindow ask;
    SetFileAsker(&ask);

    const std::string locked = TestPath("locked");
    fs::create_directories(locked);
    ReadOnlyFolder guard(locked);
    if (guard.ok) {
        ask.path = locked + "/Snapshot 0001.jpg";
        Messages().Clear();
        SaveFromMenu(d);
        ASSERT_EQ(Messages().messages.size(), 1u);
        EXPECT_TRUE(Messages().Contains(ask.path));
        EXPECT_TRUE(Messages().Contains(dlv::ErrnoText(guard.expected))) << Messages().messages[0].text;
        EXPECT_EQ(d->windowTitle(), title);
        guard.Release();
        EXPECT_TRUE(ListDir(locked).empty());
    } else {
        std::cout << "[  SKIPPED ] the read-only folder case: this user writes into any folder\n";
    }

    const std::string taken = TestPath("taken") + "/picture.jpg";
    fs::create_directories(taken + "/inside");
    ask.path = taken;
    Messages().Clear();
    SaveFromMenu(d);
    ASSERT_EQ(Messages().messages.size(), 1u);
    EXPECT_TRUE(Messages().Contains(taken + ": ")) << Messages().messages[0].text;
    EXPECT_EQ(d->windowTitle(), title);
    EXPECT_EQ(ListDir(TestPath("taken")), std::vector<std::string>{"picture.jpg"}) << "no temporary file beside it";
    EXPECT_TRUE(fs::is_directory(taken + "/inside"));
    SetFileAsker(nullptr);
}
