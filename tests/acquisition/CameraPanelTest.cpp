// The camera panel in the running program, on the test video through the
// OpenCV back end and the radar model on a pseudo-terminal: button 1254
// opens it, automatic frames and photo marks go into the saved profile as
// JPEG pictures at their traces, the picture window shows them, snapshots
// take the first free number, 33031 closes the panel while the recording
// goes on; the camera test command shows the test video. Runs under Xvfb.
#include "CameraVideo.h"
#include "CVideoScreen.h"
#include "Delvora32Doc.h"
#include "Delvora32View.h"
#include "F4Profile.h"
#include "HeldSpin.h"
#include "ScanWindowFixture.h"
#include "ShowPictureDlg.h"
#include "SizeFrame.h"
#include "StringTable.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPointer>
#include <QSlider>
#include <QSpinBox>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

constexpr unsigned kVideoButton = 1254, kVideoPanel = 33031, kCameraTest = 33013;
constexpr int kFrames = 40;

class CameraPanel : public ScanWindow {
protected:
    void SetUp() override {
        video = TestPath("road.avi");
        ASSERT_TRUE(WriteTestVideo(video, kFrames));
        ScanSet("Videointerface", kVideoOpenCv);
        WriteProfileString("Scanner Init", "VideoTestFile", video);
        ScanSet("VideoStep", 3);
        ScanSet("VideoStepping", 0);
        InstallCameraLibrary();
        ScanWindow::SetUp();
    }
    // Runs a command of the acquisition window through its action.
    void Command(CScanDlg *w, unsigned id) {
        QAction *a = w->Command(id);
        ASSERT_NE(a, nullptr) << id;
        a->trigger();
        QApplication::processEvents();
    }
    CVideoScreen *OpenPanel(CScanDlg *w) {
        Command(w, kVideoButton);
        CVideoScreen *v = w->VideoPanel();
        EXPECT_NE(v, nullptr) << "1254 opened no panel";
        if (!v)
            return nullptr;
        EXPECT_TRUE(v->isVisible());
        EXPECT_TRUE(v->IsConnected());
        EXPECT_TRUE(Pump([&] { return !v->Shown().isNull(); })) << "no frame in the preview";
        return v;
    }
    // Opens the panel where no camera is to be had: the list and the
    // message say so, and the panel stays disconnected.
    CVideoScreen *OpenPanelWithoutCamera(CScanDlg *w) {
        Messages().Clear();
        Command(w, kVideoButton);
        CVideoScreen *v = w->VideoPanel();
        EXPECT_NE(v, nullptr) << "1254 opened no panel";
        if (!v)
            return nullptr;
        EXPECT_FALSE(v->IsConnected());
        EXPECT_FALSE(v->m_pConnect->isChecked());
        EXPECT_EQ(v->m_pDeviceList->currentText().toStdString(), LoadString(33069));
        EXPECT_TRUE(Messages().Contains(LoadString(33083)));
        return v;
    }
    std::string video;
};

bool In(int t, std::pair<int, int> r) { return t >= r.first && t <= r.second; }

// The number the frame of a picture carries, and how far its pixels are
// from that frame as OpenCV decodes it (mean of |difference| per channel).
double FrameDistance(const CImage &img, const std::vector<std::vector<uint32_t>> &frames, int *number) {
    *number = FrameNumber([&](int x, int y) { return img.pixels[size_t(y) * size_t(img.width) + size_t(x)] & 0xFFFFFF; });
    if (*number < 0 || *number >= int(frames.size()) || img.width != kVideoW || img.height != kVideoH)
        return 1e9;
    const std::vector<uint32_t> &f = frames[size_t(*number)];
    double sum = 0;
    for (size_t i = 0; i < f.size(); ++i)
        for (int s : {0, 8, 16})
            sum += std::abs(int(img.pixels[i] >> s & 0xFF) - int(f[i] >> s & 0xFF));
    return sum / (3.0 * double(f.size()));
}

} // namespace

TEST_F(CameraPanel, AutomaticFramesAndPhotoMarksGoWithTheirTraces) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CVideoScreen *v = OpenPanel(w);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_pDeviceList->currentText().toStdString(), "road.avi");
    // Every 5 traces, set on the panel: the unit box off, the step, "Автометки".
    ASSERT_TRUE(v->m_pMetres->isChecked()) << "a stored step of 3 is in metres";
    int interval = 0;
    EXPECT_FALSE(w->CameraAutoFrames(&interval)) << "automatic frames are off at first";
    v->m_pAuto->click();
    ASSERT_TRUE(w->CameraAutoFrames(&interval));
    EXPECT_EQ(interval, 3) << "3 metres";
    v->m_pMetres->click();
    v->m_pStep->setValue(5);
    ASSERT_TRUE(w->CameraAutoFrames(&interval));
    EXPECT_EQ(interval, -5) << "5 traces";
    Shot("camera-panel");

    PaceRadar(w);
    Key(w, Qt::Key_R);
    if (!w->Engine().Recording()) {
        for (const auto &m : Messages().messages)
            ADD_FAILURE() << m.caption << ": " << m.text;
        for (const auto &l : w->EventLines())
            std::cout << l << "\n";
        std::cout << "radar on " << w->Engine().RadarOn() << " record enabled " << w->m_pRecord->isEnabled() << "\n";
    }
    ASSERT_TRUE(w->Engine().Recording());
    // Two photo marks; each goes with a trace between the press's two counts.
    std::vector<std::pair<int, int>> photos;
    for (int at : {150, 300}) {
        ASSERT_TRUE(PumpStored(w, at));
        const int before = Stored(w);
        QTest::mouseClick(v->m_pPhoto, Qt::LeftButton);
        photos.emplace_back(before - 1, Stored(w));
    }
    ASSERT_TRUE(PumpStored(w, 520));
    Shot("camera-recording");
    // The button again, with the panel open: the current frame with the current trace.
    int before = Stored(w);
    Command(w, kVideoButton);
    const std::pair<int, int> pressed{before - 1, Stored(w)};
    ASSERT_NE(w->VideoPanel(), nullptr) << "1254 keeps the panel open";
    // The automatic frame of the press's trace comes first.
    ASSERT_TRUE(PumpStored(w, pressed.second + 10));
    // 33031 closes the panel; the recording goes on without frames.
    QPointer<CVideoScreen> gone = v;
    Command(w, kVideoPanel);
    ASSERT_TRUE(gone.isNull());
    EXPECT_EQ(w->VideoPanel(), nullptr);
    const int closedAt = Stored(w);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(PumpStored(w, closedAt + 100)) << "the recording stopped with the panel";
    Key(w, Qt::Key_R);
    FreeRadar();
    // Every frame became a picture record of the live profile: the
    // automatic ones (a press on the same trace shares it) and the three presses.
    size_t records = 0;
    int automaticLive = 0;
    {
        std::lock_guard<std::mutex> lk(w->Engine().m_csData);
        const CF4Profile &live = w->Engine().m_Profile;
        records = live.m_pPictures.size();
        for (int t = 4; t < int(live.m_pTraceHeaders.size()); t += 5)
            automaticLive += live.m_pTraceHeaders[size_t(t)].nPictureId != 0 ? 1 : 0;
    }
    EXPECT_EQ(records, size_t(automaticLive + 3));
    Key(w, Qt::Key_S);
    const std::string path = w->Engine().m_strFileName;
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(GetProfileInt("Scanner Init", "VideoStep", 0), -5) << "the panel keeps its step";
    EXPECT_EQ(GetProfileInt("Scanner Init", "VideoStepping", 0), 1);

    CF4Profile p(false);
    ASSERT_TRUE(p.LoadFile(path));
    ASSERT_GT(p.m_header.nTraces, closedAt + 50);
    std::set<int> with;
    for (int t = 0; t < p.m_header.nTraces; ++t)
        if (p.m_pTraceHeaders[size_t(t)].nPictureId != 0)
            with.insert(t);
    // Automatic frames: the trace before each fifth stored one, from the first recorded.
    int automatic = 0;
    for (int t = 4; t < 500; t += 5, ++automatic)
        EXPECT_TRUE(with.count(t)) << "no automatic frame at trace " << t;
    EXPECT_EQ(automatic, 100);
    const auto within = [&](std::pair<int, int> r) {
        return std::any_of(with.begin(), with.end(), [&](int t) { return In(t, r); });
    };
    for (const auto &r : photos)
        EXPECT_TRUE(within(r)) << "no photo mark between traces " << r.first << " and " << r.second;
    EXPECT_TRUE(within(pressed)) << "no frame of the second 1254";
    EXPECT_LT(*with.rbegin(), closedAt + 10) << "a frame after the panel closed";
    // Every other trace with a picture is a press's; the file keeps every
    // picture record.
    for (int t : with)
        if (t % 5 != 4)
            EXPECT_TRUE(In(t, photos[0]) || In(t, photos[1]) || In(t, pressed)) << "a stray picture at " << t;
    EXPECT_EQ(p.m_pPictures.size(), records);
    // The photo marks do not set marks: the panel's automatic frames are on.
    for (const auto &r : photos)
        for (int t = r.first; t <= r.second; ++t)
            EXPECT_EQ(p.m_pTraceHeaders[size_t(t)].nMarkId, 0u) << t;
    // Stored as JPEG.
    for (const F4PictureRecord &r : p.m_pPictures)
        ASSERT_TRUE(r.guidFormat == ImageEncoder::Jpeg);

    // The picture window of the profile view shows the frame at trace 250:
    // the video's own frame as OpenCV decodes it, within JPEG's error.
    CDelvora32Doc *doc = app.OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    QApplication::processEvents();
    auto *view = qobject_cast<CDelvora32View *>(app.Documents().back()->frame->widget());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->ShowPicture(250));
    CShowPictureDlg *d = view->PictureDialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_nTrace, 249);
    ASSERT_NE(d->Image(), nullptr);
    const std::vector<std::vector<uint32_t>> frames = DecodeTestVideo(video);
    ASSERT_EQ(int(frames.size()), kFrames);
    int number = -1;
    const double dist = FrameDistance(*d->Image(), frames, &number);
    EXPECT_LT(dist, 4.0) << "frame " << number;
    Shot("camera-picture");
}

// "Сохранить" saves the newest frame under the first free snapshot name of
// the pictures folder, as a JPEG; "Размер" disconnects and offers the test
// video's size, and its quality is taken for the snapshots.
// The frame step, held down: 1 a step, 10 once held 10 s; the step goes to the panel.
TEST_F(CameraPanel, TheHeldStepSpinStepsTenAfterTenSeconds) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CVideoScreen *v = OpenPanel(w);
    ASSERT_NE(v, nullptr);
    auto *spin = qobject_cast<CAccelSpinBox *>(v->m_pStep);
    ASSERT_NE(spin, nullptr) << "the step does not go by the time held";
    const std::vector<int> steps{1, 1, 1, 10, 10};
    const Held h = HeldSteps(spin, {1000, 9999, 10000, 11000}, steps);
    EXPECT_EQ(h.taken, h.expected);
    EXPECT_EQ(h.expected, steps);
    ASSERT_TRUE(v->m_pMetres->isChecked());
    EXPECT_EQ(v->m_nVideoStep, spin->value());
}

TEST_F(CameraPanel, SnapshotsTakeTheFirstFreeNumberAndSizeDisconnects) {
    const std::string folder = TestPath("shots");
    fs::create_directories(folder);
    for (const char *n : {"Snapshot 0001.jpg", "Snapshot 0002.jpg"})
        std::ofstream(folder + "/" + n) << "taken";
    WriteProfileString("ProfSection", "PicturesFolder", folder);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CVideoScreen *v = OpenPanel(w);
    ASSERT_NE(v, nullptr);

    QTest::mouseClick(v->m_pSave, Qt::LeftButton);
    const std::string shot = folder + "/Snapshot 0003.jpg";
    ASSERT_TRUE(fs::exists(shot));
    EXPECT_EQ(v->windowTitle().toStdString(), shot);
    QImage saved(QString::fromStdString(shot));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(kVideoW, kVideoH));
    EXPECT_EQ(ReadBytes(folder + "/Snapshot 0001.jpg"), "taken");

    OnNextDialog<CSelectFrameFormat>([](CSelectFrameFormat *d) {
        ASSERT_EQ(d->m_pList->count(), 1);
        EXPECT_EQ(d->m_pList->item(0)->text().toStdString(), "Size 320x240");
        EXPECT_EQ(d->m_pList->currentRow(), 0) << "the size in force is selected";
        EXPECT_EQ(d->m_pQuality->value(), 50);
        d->m_pQuality->setValue(80);
    });
    QTest::mouseClick(v->m_pSize, Qt::LeftButton);
    EXPECT_FALSE(v->IsConnected());
    EXPECT_FALSE(v->m_pConnect->isChecked());
    EXPECT_EQ(v->m_nJpegQuality, 80);
    EXPECT_EQ(v->m_nFrameWidth, kVideoW);
    QTest::mouseClick(v->m_pConnect, Qt::LeftButton);
    EXPECT_TRUE(v->IsConnected());
    EXPECT_TRUE(v->m_pConnect->isChecked());
}

// Without a capture device (V4L2) the list says so, the panel tells what is
// needed and stays disconnected, and the recording goes on without frames.
TEST_F(CameraPanel, NoCaptureDeviceIsToldAndRecordingGoesOn) {
    if (!ListV4l2Devices().empty())
        GTEST_SKIP() << "this machine has a capture device";
    ScanSet("Videointerface", kVideoV4l2);
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    CVideoScreen *v = OpenPanelWithoutCamera(w);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->m_pSource->isEnabled());
    Key(w, Qt::Key_R);
    ASSERT_TRUE(w->Engine().Recording());
    ASSERT_TRUE(Pump([&] { return Stored(w) >= 100; }));
    Command(w, kVideoButton); // no frame to attach
    Key(w, Qt::Key_R);
    std::lock_guard<std::mutex> lk(w->Engine().m_csData);
    EXPECT_EQ(w->Engine().m_Profile.m_pPictures.size(), 0u);
}

// A capture driver as the capture window sees it: one device whose frames
// are one colour, 24-bit or, when asked, 32-bit.
struct DriverState {
    bool present = true;
    int bytesPerPixel = 3;
    int reads = 0;
    int opens = 0;
};

class FakeDriver final : public ICameraBackend {
public:
    explicit FakeDriver(DriverState *s) : m_s(s) {}
    std::vector<CameraDevice> ListDevices() override {
        if (!m_s->present)
            return {};
        return {CameraDevice{"Дорожная камера", "/dev/video7", " 6.1.0"}};
    }
    std::vector<std::pair<int, int>> ListSizes(int) override { return {{160, 120}}; }
    bool Open(int device, int &width, int &height) override {
        if (!m_s->present || device != 0)
            return false;
        ++m_s->opens;
        width = 160, height = 120; // the device's own size
        m_open = true;
        return true;
    }
    bool IsOpen() const override { return m_open; }
    bool Read(CameraFrame &f) override {
        if (!m_open)
            return false;
        ++m_s->reads;
        f.width = 160, f.height = 120, f.bytesPerPixel = m_s->bytesPerPixel;
        f.data.assign(size_t(160 * 120 * f.bytesPerPixel), 0);
        for (size_t i = 0; i + 2 < f.data.size(); i += size_t(f.bytesPerPixel))
            f.data[i] = 200, f.data[i + 1] = 40, f.data[i + 2] = 30;
        return true;
    }
    void Close() override { m_open = false; }

private:
    DriverState *m_s;
    bool m_open = false;
};

class CaptureWindow : public CameraPanel {
protected:
    void SetUp() override {
        SetCameraBackendFactory([this](int) { return std::make_unique<FakeDriver>(&driver); });
        docs = TestPath("docs");
        fs::create_directories(docs);
        qputenv("XDG_DOCUMENTS_DIR", QByteArray::fromStdString(docs));
        CameraPanel::SetUp();
        ScanSet("Videointerface", kVideoVfw);
    }
    void TearDown() override {
        CameraPanel::TearDown();
        SetCameraBackendFactory({});
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    DriverState driver;
    std::string docs;
};

bool Reddish(QRgb c) { return qRed(c) > 150 && qGreen(c) < 90 && qBlue(c) < 90; }

// "Videointerface" 1: the driver list names each driver with its version,
// the child window "Камера" previews the driver over the preview area,
// "Сохранить" has the next 24-bit frame saved as picture.jpg in the documents
// folder (a 32-bit frame is not saved), and the driver's own source, format
// and compression dialogs ("Source", "Размер", "Ф-метка") are said to be
// missing while the capture goes on.
TEST_F(CaptureWindow, PreviewsItsDriverAndSavesTheNextFrame) {
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    Messages().Clear();
    Command(w, kVideoButton);
    CVideoScreen *v = w->VideoPanel();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->IsConnected());
    EXPECT_TRUE(v->m_pConnect->isChecked());
    EXPECT_EQ(v->m_pDeviceList->currentText().toStdString(), "Дорожная камера 6.1.0");
    auto *cam = v->findChild<QWidget *>(QStringLiteral("Камера"));
    ASSERT_NE(cam, nullptr) << "no capture window";
    EXPECT_EQ(cam->geometry(), QRect(QPoint(4, 4), v->m_pPreview->size()));
    ASSERT_TRUE(Pump([&] {
        const QImage g = cam->grab().toImage();
        return Reddish(g.pixel(g.width() / 2, g.height() / 2)) && Reddish(g.pixel(g.width() - 3, g.height() - 3));
    })) << "the capture window shows no frame stretched over it";
    EXPECT_TRUE(Messages().messages.empty());

    const std::string shot = docs + "/picture.jpg";
    QTest::mouseClick(v->m_pSave, Qt::LeftButton);
    ASSERT_TRUE(Pump([&] { return fs::exists(shot); })) << "the next frame was not saved";
    EXPECT_TRUE(Pump([&] { return v->windowTitle().toStdString() == shot; }));
    const QImage saved(QString::fromStdString(shot));
    ASSERT_EQ(saved.size(), QSize(160, 120));
    EXPECT_TRUE(Reddish(saved.pixel(80, 60)));

    fs::remove(shot);
    driver.bytesPerPixel = 4;
    QTest::mouseClick(v->m_pSave, Qt::LeftButton);
    const int reads = driver.reads;
    ASSERT_TRUE(Pump([&] { return driver.reads >= reads + 5; }));
    EXPECT_FALSE(fs::exists(shot)) << "a 32-bit frame was saved";
    driver.bytesPerPixel = 3;
    ASSERT_TRUE(Pump([&] { return fs::exists(shot); })) << "the flag was lost with the 32-bit frames";

    EXPECT_TRUE(v->m_pSource->isEnabled());
    const struct {
        QPushButton *button;
        const char *text;
    } dialogs[] = {{v->m_pSource, "Device does not support video source dialog."},
                   {v->m_pSize, "Device does not support video format dialog."},
                   {v->m_pPhoto, "Device does not support video compression dialog."}};
    for (const auto &d : dialogs) {
        Messages().Clear();
        QTest::mouseClick(d.button, Qt::LeftButton);
        EXPECT_TRUE(Messages().Contains(d.text)) << d.text;
        EXPECT_TRUE(v->IsConnected()) << d.text;
    }
    EXPECT_EQ(driver.opens, 1);

    v->resize(v->width() + 40, v->height() + 30);
    QApplication::processEvents();
    EXPECT_EQ(cam->geometry(), QRect(QPoint(4, 4), v->m_pPreview->size()));
    Shot("camera-capture-window");
    QTest::mouseClick(v->m_pConnect, Qt::LeftButton);
    EXPECT_FALSE(v->IsConnected());
}

// No driver: the list says so and connecting tells the driver did not connect.
TEST_F(CaptureWindow, WithoutADriverTheConnectFailsWithItsReason) {
    driver.present = false;
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    Messages().Clear();
    Command(w, kVideoButton);
    CVideoScreen *v = w->VideoPanel();
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->IsConnected());
    EXPECT_FALSE(v->m_pConnect->isChecked());
    EXPECT_EQ(v->m_pDeviceList->currentText().toStdString(), LoadString(33069));
    EXPECT_TRUE(Messages().Contains(LoadString(40001)));
}

// OpenCV chosen but its library missing from the program folder: no driver,
// told as for a machine without a camera; the panel stays disconnected.
TEST_F(CameraPanel, OpenCvWithoutItsLibraryIsToldAsNoDriver) {
    fs::remove(JoinPath(ProgramDir(), kCvCaptureLibrary));
    CScanDlg *w = OpenAndSwitchOn();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(OpenPanelWithoutCamera(w), nullptr);
    Shot("camera-no-library");
}

// Command 33013 of the main window: the test device is named and its frames
// shown; Enter saves the frame in the current folder; Escape ends the test.
TEST_F(CameraPanel, CameraTestCommandShowsTheTestVideo) {
    const fs::path before = fs::current_path();
    fs::current_path(TestDir());
    bool shown = false;
    OnNextDialog<CCameraTest>(
        [&](CCameraTest *d) {
            EXPECT_EQ(d->DeviceText().toStdString(), "road.avi");
            ASSERT_TRUE(Pump([&] { return !d->Shown().isNull(); })) << "no frame";
            shown = true;
            EXPECT_EQ(d->Shown().size(), QSize(kVideoW, kVideoH));
            Shot("camera-test");
            QTest::keyClick(d, Qt::Key_Return);
            QTest::keyClick(d, Qt::Key_Escape);
        },
        false);
    Run(kCameraTest);
    fs::current_path(before);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(QImage(QString::fromStdString(TestPath("Image0.jpg"))).isNull());
}

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
