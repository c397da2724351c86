/*
 * Checks the 3D window by its pixels: synthetic profiles go in through the vx calls, the window's
 * image is grabbed back, and a projection worked out here says where a scene point should appear
 * in it. A test opens the window, sends a Track, grabs the image and compares the colour at chosen
 * points. The camera is read when a pixel is looked up, not when the image is taken, so it must
 * not move between the two.
 */
#include "TestEnv.h"
#include "VxTestSupport.h"

#include "Voxelscope.h"

#include "Camera.h"
#include "Render.h"
#include "cVoxelscope.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>

namespace vxtest {

namespace {
// A zero vector would give NaN, so a view needs eye apart from target and up not parallel to the
// line of sight.
void Normalize(double v[3]) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
}
void Cross(const double a[3], const double b[3], double o[3]) {
    o[0] = a[1] * b[2] - a[2] * b[1];
    o[1] = a[2] * b[0] - a[0] * b[2];
    o[2] = a[0] * b[1] - a[1] * b[0];
}
} // namespace

bool Project(const View& v, const double p[3], QPoint& out) {
    double f[3] = {v.target[0] - v.eye[0], v.target[1] - v.eye[1], v.target[2] - v.eye[2]};
    Normalize(f);
    double s[3], u[3];
    Cross(f, v.up, s);
    Normalize(s);
    // s and f are perpendicular unit vectors, so u already has length 1.
    Cross(s, f, u);
    const double d[3] = {p[0] - v.eye[0], p[1] - v.eye[1], p[2] - v.eye[2]};
    const double xe = s[0] * d[0] + s[1] * d[1] + s[2] * d[2];
    const double ye = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    const double ze = -(f[0] * d[0] + f[1] * d[1] + f[2] * d[2]);
    // The eye looks along negative z. Stopping at 0 also keeps the divisions below defined; out is
    // then left untouched.
    if (ze >= 0)
        return false;
    // fovy is the full vertical angle in degrees, so pi/360 gives half of it in radians: 45
    // becomes 22.5 degrees and t about 2.414.
    const double t = 1 / std::tan(v.fovy * M_PI / 360);
    const double aspect = double(v.width) / v.height;
    const double xn = (t / aspect) * xe / -ze, yn = t * ye / -ze;
    // From -1..1 to pixels, y flipped: in 800 x 600 the centre gives (400, 300). Points outside
    // the window still return true.
    out = QPoint(int((xn + 1) / 2 * v.width), v.height - int((yn + 1) / 2 * v.height));
    return true;
}

QImage GrabViewer() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(20);
    }
    const WId id = WId(vxGet3DWindowHandle());
    return QGuiApplication::primaryScreen()->grabWindow(id).toImage().convertToFormat(QImage::Format_RGB32);
}

// The largest channel difference, alpha ignored, so kRed matches an opaque red pixel with 0.
int ColourDistance(QRgb a, QRgb b) {
    return std::max(
        {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Qt's pooled workers are left out: idle, they go only after the pool's
// thirty-second expiry, and the pools bound them; the viewer's own threads
// never run in a pool.
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            // Linux cuts thread names to 15 characters, which this one just fits.
            if (name != "Thread (pooled)")
                ++n;
        }
        closedir(d);
    }
    return n;
}

// Pooled workers are listed too, so there can be more names than ThreadCount reports.
std::string ThreadNames() {
    std::string names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names += (names.empty() ? "" : ", ") + name;
        }
        closedir(d);
    }
    return names;
}

// Needs at least two traces, since f divides by n - 1; the first and last then fall on the given
// ends.
Track::Track(int traces, int samples, float x0, float y0, float x1, float y1, uint32_t (*band)(int, int),
             float top, float span)
    : n(traces), m(samples) {
    for (int t = 0; t < n; ++t) {
        const float f = float(t) / float(n - 1);
        xyz.insert(xyz.end(), {x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, top});
        depth.push_back(span);
    }
    pixels.resize(size_t(n) * size_t(m));
    // Stored sample by sample: all traces of the bottom sample come first.
    for (int s = 0; s < m; ++s)
        for (int t = 0; t < n; ++t)
            pixels[size_t(s) * size_t(n) + size_t(t)] = band(s, m);
}
int Track::Send(bool recolour) {
    return recolour
               ? vxAddProfileId(n, m, depth.data(), xyz.data(), pixels.data(), nullptr, 0, nullptr, u"T", 0)
               : vxAddProfileFastId(n, m, depth.data(), xyz.data(), pixels.data(), nullptr, 0, nullptr, u"T",
                                    0);
}

// Integer thirds: for m = 10, samples 0-2 are red, 3-5 green and 6-9 blue.
uint32_t ThreeBands(int s, int m) {
    return s < m / 3 ? kRed : s < 2 * m / 3 ? kGreen : kBlue;
}

uint32_t Reflector(int s, int m) {
    return s >= 8 * m / 20 && s < 12 * m / 20 ? kRed : kGrey;
}

// Needs the open window, as the viewer's pointers are followed unchecked.
View CurrentView() {
    vx::cVoxelscope* v = vx::Viewer();
    const vx::Camera& c = *v->render->camera;
    View view;
    for (int i = 0; i < 3; ++i)
        view.eye[i] = c.eye[i], view.target[i] = c.target[i], view.up[i] = c.up[i];
    view.fovy = c.fieldOfView;
    view.width = v->render->width;
    view.height = v->render->height;
    return view;
}

QRgb At(const QImage& img, const double p[3]) {
    QPoint px;
    EXPECT_TRUE(Project(CurrentView(), p, px));
    EXPECT_TRUE(img.rect().contains(px)) << px.x() << "," << px.y();
    return img.pixel(px);
}

// A failed ASSERT leaves only this function; the calling test runs on unless it checks for fatal
// failures.
void Open() {
    ASSERT_EQ(vxIsWindowExist(), 0);
    ASSERT_EQ(vxInit(), 1);
    ASSERT_EQ(vxOpenVolumeWindow(0, 1049), 1);
    ASSERT_EQ(vxSetColorModel(1), 1);
    ASSERT_EQ(vxIsWindowExist(), 1);
    ASSERT_NE(vxGet3DWindowHandle(), 0u);
    ASSERT_TRUE(vx::Viewer()->render->HasContext());
    QTest::qWait(50);
}

} // namespace vxtest

int main(int argc, char** argv) {
    // The viewer keeps Save3D beside its code, here the test program: a
    // folder of this process's own.
    dlv::test::RunFromPrivateProgramFolder(argv);
    // QTest's mouse helpers take the widgets application when widgets are linked.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
