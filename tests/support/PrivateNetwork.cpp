// Linked into a test program that binds fixed ports (the radar's, the
// link's default program port): before main, while the process has one
// thread, it moves into a network namespace of its own, so that another copy
// of the suite or a running Delvora32 holding those ports changes nothing.
// Where the kernel forbids it, every test of the program is skipped, saying why.
#include "NetNamespace.h"

#include <gtest/gtest.h>

namespace dlv::test {
namespace {

struct Entered {
    bool ok = false;
    std::string why;
    Entered() { ok = EnterNetNamespace(&why); }
};

const Entered& State() {
    static const Entered e;
    return e;
}
const Entered& g_entered = State();

class NoNamespaceSkip final : public ::testing::Environment {
    void SetUp() override {
        if (!State().ok)
            GTEST_SKIP() << "no network namespace of its own may be made here (" << State().why
                         << "): these tests bind fixed ports";
    }
};
::testing::Environment* const g_skip = ::testing::AddGlobalTestEnvironment(new NoNamespaceSkip);

} // namespace

bool InPrivateNetwork() { return State().ok; }

} // namespace dlv::test
