// The camera without a window: the feed the acquisition worker reads (the
// newest frame copied out whole under one lock, frames of other formats or
// a wrong size refused), the OpenCV back end on a test video, and the V4L2
// back end against v4l2loopback where that module is loaded.
#include "CameraBackend.h"
#include "CameraFeed.h"
#include "CameraVideo.h"
#include "ImageCodec.h"
#include "Settings.h"
#include "TestEnv.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

constexpr int kHangMs = 60000;

CameraFrame Uniform(int w, int h, unsigned char value) {
    CameraFrame f;
    f.width = w;
    f.height = h;
    f.data.assign(size_t(w) * size_t(h) * 3, value);
    return f;
}

} // namespace

// A frame is outside input: only 24-bit frames whose bytes match their size
// become pictures; the picture's pixels are the frame's in RGB order.
TEST(CameraFeed, OnlyWholeTwentyFourBitFramesBecomePictures) {
    struct Case {
        const char *what;
        int w, h, bpp;
        size_t bytes;
        bool picture;
    } cases[] = {
        {"24-bit", 4, 2, 3, 24, true},
        {"16-bit", 4, 2, 2, 16, false},
        {"32-bit", 4, 2, 4, 32, false},
        {"short of bytes", 4, 2, 3, 23, false},
        {"more bytes than the size", 4, 2, 3, 25, false},
        {"no size", 0, 2, 3, 0, false},
        {"a size past any camera's", 1 << 20, 1 << 20, 3, 24, false},
    };
    for (const Case &c : cases) {
        CCameraFeed feed;
        feed.SetOpen(true);
        feed.SetConnected(true);
        CameraFrame f;
        f.width = c.w;
        f.height = c.h;
        f.bytesPerPixel = c.bpp;
        for (size_t i = 0; i < c.bytes; ++i)
            f.data.push_back((unsigned char)(i));
        feed.Replace(f);
        CImage img;
        ASSERT_EQ(feed.Grab(img), c.picture) << c.what;
        if (c.picture) {
            ASSERT_EQ(img.width, 4);
            ASSERT_EQ(img.height, 2);
            EXPECT_EQ(img.pixels[0], 0xFF000102u);
            EXPECT_EQ(img.pixels[7], 0xFF151617u);
        }
    }
}

// Disconnected or closed, the feed gives no frame and no automatic frames.
TEST(CameraFeed, ClosedOrDisconnectedGivesNothing) {
    CCameraFeed feed;
    CameraFrame f = Uniform(2, 2, 7);
    feed.SetOpen(true);
    feed.SetAutoFrames(true, -5);
    feed.Replace(f);
    CImage img;
    int step = 0;
    EXPECT_FALSE(feed.Grab(img)) << "not connected";
    EXPECT_FALSE(feed.AutoFrames(&step));
    feed.SetConnected(true);
    EXPECT_TRUE(feed.Grab(img));
    ASSERT_TRUE(feed.AutoFrames(&step));
    EXPECT_EQ(step, -5);
    EXPECT_TRUE(feed.Marking());
    feed.SetOpen(false);
    EXPECT_FALSE(feed.Open());
    EXPECT_FALSE(feed.Grab(img));
    EXPECT_FALSE(feed.AutoFrames(&step));
}

// The worker grabs while the panel's timer replaces the newest frame, of
// changing sizes: every picture is one whole frame, never two half ones.
TEST(CameraFeed, GrabbingWhileTheFrameIsReplacedGivesWholeFrames) {
    CCameraFeed feed;
    feed.SetOpen(true);
    feed.SetConnected(true);
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        CameraFrame f;
        for (int i = 0; !stop; ++i) {
            f = Uniform(16 + i % 3 * 8, 12 + i % 3 * 4, (unsigned char)(i));
            feed.Replace(f);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (!feed.HasFrame())
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the replacing thread never ran";
    int whole = 0;
    for (int n = 0; n < 5000; ++n) {
        CImage img;
        ASSERT_TRUE(feed.Grab(img)) << "a frame once there stays there";
        const uint32_t first = img.pixels[0];
        bool same = true;
        for (uint32_t p : img.pixels)
            same &= p == first;
        ASSERT_TRUE(same) << "a torn frame at grab " << n;
        ASSERT_EQ(img.pixels.size(), size_t(img.width) * size_t(img.height));
        ++whole;
    }
    stop = true;
    timer.join();
    EXPECT_EQ(whole, 5000);
}

// The OpenCV back end on the test video named by the test-only setting:
// one device, its size, the size asked for read back, and the frames in
// order, starting again at the end.
TEST(OpenCvCamera, PlaysTheTestVideoOverAndOver) {
    const std::string video = TestPath("road.avi");
    ASSERT_TRUE(WriteTestVideo(video, 5));
    WriteProfileString("Scanner Init", "VideoTestFile", video);
    InstallCameraLibrary();
    std::unique_ptr<ICameraBackend> cam = MakeCameraBackend(kVideoOpenCv);
    const std::vector<CameraDevice> list = cam->ListDevices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "road.avi");
    const std::vector<std::pair<int, int>> sizes = cam->ListSizes(0);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], std::make_pair(kVideoW, kVideoH));
    int w = 640, h = 480;
    ASSERT_TRUE(cam->Open(0, w, h));
    EXPECT_EQ(w, kVideoW) << "the file's own size is the one in force";
    EXPECT_EQ(h, kVideoH);
    CameraFrame f;
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(cam->Read(f)) << i;
        ASSERT_EQ(f.width, kVideoW);
        ASSERT_EQ(f.bytesPerPixel, 3);
        const int n = FrameNumber([&](int x, int y) {
            const unsigned char *p = f.data.data() + (size_t(y) * size_t(f.width) + size_t(x)) * 3;
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        });
        EXPECT_EQ(n, i % 5) << i;
        // RGB order: red grows to the right, blue is the frame's own.
        const unsigned char *right = f.data.data() + (size_t(120) * size_t(f.width) + 310) * 3;
        EXPECT_GT(right[0], 230);
        EXPECT_NEAR(right[2], 40 + 20 * (i % 5), 12);
    }
    cam->Close();
    EXPECT_FALSE(cam->IsOpen());
    EXPECT_FALSE(cam->Read(f));
    WriteProfileString("Scanner Init", "VideoTestFile", "");
}

// Without its OpenCV library in the program folder, or with a file there
// that is no library, the OpenCV back end has no driver: no device, no
// size, nothing opens, no frame, and nothing breaks.
TEST(OpenCvCamera, WithoutItsLibraryThereIsNoDriver) {
    const std::string video = TestPath("road.avi");
    ASSERT_TRUE(WriteTestVideo(video, 2));
    WriteProfileString("Scanner Init", "VideoTestFile", video);
    for (const char *what : {"missing", "not a library"}) {
        if (std::string(what) == "not a library")
            WriteBytes(JoinPath(ProgramDir(), kCvCaptureLibrary), "\x7f" "ELF but nothing more");
        std::unique_ptr<ICameraBackend> cam = MakeCameraBackend(kVideoOpenCv);
        EXPECT_TRUE(cam->ListDevices().empty()) << what;
        EXPECT_TRUE(cam->ListSizes(0).empty()) << what;
        int w = 640, h = 480;
        EXPECT_FALSE(cam->Open(0, w, h)) << what;
        EXPECT_FALSE(cam->IsOpen()) << what;
        CameraFrame f;
        EXPECT_FALSE(cam->Read(f)) << what;
        cam->Close();
    }
}

// V4L2 directly, against a v4l2loopback device fed from its output side.
TEST(V4l2Camera, CapturesFromTheLoopbackDevice) {
    std::string path;
    for (int i = 0; i < 64 && path.empty(); ++i) {
        const std::string p = "/dev/video" + std::to_string(i);
        const int fd = ::open(p.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 && std::strstr(reinterpret_cast<char *>(cap.driver), "loopback"))
            path = p;
        ::close(fd);
    }
    if (path.empty())
        GTEST_SKIP() << "no v4l2loopback device (modprobe v4l2loopback) — the V4L2 back end is not run here";
    const int out = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(out, 0);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    fmt.fmt.pix.width = kVideoW;
    fmt.fmt.pix.height = kVideoH;
    fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    fmt.fmt.pix.bytesperline = kVideoW * 3;
    fmt.fmt.pix.sizeimage = kVideoW * kVideoH * 3;
    ASSERT_EQ(::ioctl(out, VIDIOC_S_FMT, &fmt), 0) << std::strerror(errno);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<unsigned char> rgb(size_t(kVideoW) * kVideoH * 3);
        for (int i = 0; !stop; ++i) {
            cv::Mat bgr = VideoFrame(i % 5), m;
            cv::cvtColor(bgr, m, cv::COLOR_BGR2RGB);
            std::memcpy(rgb.data(), m.data, rgb.size());
            if (::write(out, rgb.data(), rgb.size()) < 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a camera's pace, not a wait of the test
        }
    });
    std::unique_ptr<ICameraBackend> cam = MakeCameraBackend(kVideoV4l2);
    int device = -1;
    const std::vector<CameraDevice> list = cam->ListDevices();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].path == path)
            device = int(i);
    ASSERT_GE(device, 0) << "the loopback device is not listed as a capture device";
    int w = kVideoW, h = kVideoH;
    ASSERT_TRUE(cam->Open(device, w, h));
    EXPECT_EQ(w, kVideoW);
    CameraFrame f;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    bool got = false;
    while (!got && std::chrono::steady_clock::now() < deadline) {
        got = cam->Read(f);
        if (!got)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    writer.join();
    ::close(out);
    ASSERT_TRUE(got) << "no frame from the loopback device";
    const int n = FrameNumber([&](int x, int y) {
        const unsigned char *p = f.data.data() + (size_t(y) * size_t(f.width) + size_t(x)) * 3;
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    });
    EXPECT_GE(n, 0);
    EXPECT_LT(n, 5);
}
