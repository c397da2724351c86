// The main of the web view tests. The web view needs an X server: the test
// runs itself again on a private one of its own (never on the display of
// the session that started the suite). Chromium's sandbox refuses
// to start as root, so a root test run, and only that, switches it off.
#include "TestEnv.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing |= std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;
    if (listing) {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    const char* own = std::getenv("DLV_PRIVATE_DISPLAY");
    const char* display = std::getenv("DISPLAY");
    if (!own || !display || std::strcmp(own, display) != 0) {
        std::vector<char*> args = {const_cast<char*>(DLV_PRIVATE_X)};
        args.insert(args.end(), argv, argv + argc);
        args.push_back(nullptr);
        dlv::test::LeaveProcessFolder();
        execv(DLV_PRIVATE_X, args.data());
        return 127;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // No GPU process under Xvfb: a loaded machine lets it fail its start now and then.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", geteuid() == 0 ? "--no-sandbox --disable-gpu" : "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
