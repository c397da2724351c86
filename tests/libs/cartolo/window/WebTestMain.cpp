// The main of the web view tests: a QApplication on the X server the test
// runs under (xvfb-run). Chromium's sandbox refuses to start as root, so a
// root test run, and only that, switches it off.
#include <QApplication>

#include <gtest/gtest.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
