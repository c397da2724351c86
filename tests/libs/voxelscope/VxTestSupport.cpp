#include "VxTestSupport.h"

#include "Voxelscope.h"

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

namespace vxtest {

namespace {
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
    Cross(s, f, u);
    const double d[3] = {p[0] - v.eye[0], p[1] - v.eye[1], p[2] - v.eye[2]};
    const double xe = s[0] * d[0] + s[1] * d[1] + s[2] * d[2];
    const double ye = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    const double ze = -(f[0] * d[0] + f[1] * d[1] + f[2] * d[2]);
    if (ze >= 0)
        return false;
    const double t = 1 / std::tan(v.fovy * M_PI / 360);
    const double aspect = double(v.width) / v.height;
    const double xn = (t / aspect) * xe / -ze, yn = t * ye / -ze;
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

int ColourDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

} // namespace vxtest

int main(int argc, char** argv) {
    // QTest's mouse helpers take the widgets application when widgets are linked.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
