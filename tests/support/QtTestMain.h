#pragma once
// main() of a GUI test that may run under ThreadSanitizer with the GL
// driver loaded.
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

namespace dlv::test {

inline int RunGuiTests(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const int failed = RUN_ALL_TESTS();
#if defined(__SANITIZE_THREAD__)
    // The race detector stops the process when a library it was told to
    // pass over (the GL driver) is unloaded, or Qt's event-queue thread is
    // torn down, on the way out: the process leaves without that (its
    // folder removed first).
    LeaveProcessFolder();
    std::_Exit(failed);
#endif
    return failed;
}

} // namespace dlv::test
