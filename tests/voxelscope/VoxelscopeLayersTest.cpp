// "Volume Viewer" from a layers window: the layer set goes to the viewer as
// a curtain from its first to its last boundary with the spans between the
// boundaries, and the command takes it out again. The viewer here is a
// stand-in library in the program folder that keeps what it was sent.
#include "Delvora32App.h"
#include "Delvora32DocL.h"
#include "Delvora32ViewL.h"
#include "LayerTestUtil.h"
#include "LayersAppUtil.h"
#include "MainFrame.h"
#include "SizeFrame.h"
#include "TestEnv.h"
#include "Voxelscope.h"
#include "VoxelscopeLink.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>

using namespace dlv;
using dlv::test::Trigger;

namespace {

template <class F>
F Fn(const char* name) {
    void* lib = dlopen(VOXELSCOPE_STUB, RTLD_NOW | RTLD_NOLOAD);
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

} // namespace

TEST(VoxelscopeLayers, TheLayerSetGoesAsACurtainOfItsBoundariesAndTheCommandTogglesIt) {
    std::filesystem::create_symlink(VOXELSCOPE_STUB, dlv::test::TestPath("program/libVoxelscope.so"));
    dlv::test::ProfileSpec s;
    s.traces = 30;
    s.samples = 128;
    auto p = dlv::test::MakeProfile(s);
    for (int t = 0; t < s.traces; ++t)
        p->m_pTraceHeaders[size_t(t)].nX = 1000 * t;
    const std::string path = dlv::test::TestPath("curtain.gpr2");
    ASSERT_TRUE(p->SaveFile(path));

    CDelvora32App app;
    ASSERT_TRUE(app.InitInstance({}, dlv::test::TestOptions()));
    CMainFrame* f = app.MainFrame();
    ASSERT_NE(app.OpenDocumentFile(path), nullptr);
    Trigger(f, 33015);
    const dlv::test::LayersWin w = dlv::test::ActiveLayers(app);
    CDelvora32DocL* doc = w.doc;
    CDelvora32ViewL* view = w.view;
    ASSERT_TRUE(doc && view);
    CLayersProf& L = doc->m_layers;
    // Three layers; the surface 300 mm below the datum, every boundary with it.
    for (int depth : {600, 1200, 1800}) {
        int id = -1;
        for (int t = 0; t < L.m_nRows; ++t)
            ASSERT_TRUE(L.InsertBoundary(t, depth + 20 * t, 0, &id));
    }
    for (LayerRow& r : L.m_pRows)
        for (int k = 0; k < r.nCount; ++k)
            r.b[k].nDepth += 300;
    // The layer below boundary 2 blue with pattern 7, as its properties give it.
    for (LayerRow& r : L.m_pRows)
        r.b[2].crColor = 0x07FF0000;
    L.UpdateDepthRange();

    Trigger(f, 33163);
    auto count = Fn<int (*)()>("stubObjectCount");
    auto trace = Fn<bool (*)(int, int, float*, int*, int, VxLayerPoint*)>("stubTrace");
    auto layer = Fn<bool (*)(int, int, VxLayerInfo*)>("stubLayer");
    auto surfaces = Fn<int (*)()>("stubSurfaceRuns");
    ASSERT_TRUE(count && trace && layer && surfaces) << "the program loaded the viewer";
    EXPECT_EQ(view->m_nVxProfileId, 0);
    EXPECT_EQ(count(), 2) << "the layer set and the strip beside it";
    EXPECT_EQ(surfaces(), 1);
    for (int t : {0, 17, 29}) {
        const LayerRow& r = L.m_pRows[size_t(t)];
        ASSERT_EQ(r.nCount, 5);
        float xyzv[4] = {};
        int spans = 0;
        VxLayerPoint span{};
        ASSERT_TRUE(trace(0, t, xyzv, &spans, 1, &span));
        EXPECT_FLOAT_EQ(xyzv[0], t * 1.0f);
        EXPECT_FLOAT_EQ(xyzv[2], -r.b[0].nDepth * 0.001f) << "the curtain's top at the first boundary";
        EXPECT_FLOAT_EQ(xyzv[3], (r.b[4].nDepth - r.b[0].nDepth) * 0.001f);
        ASSERT_EQ(spans, 4);
        EXPECT_EQ(span.layerId, r.b[1].nId);
        EXPECT_FLOAT_EQ(span.depth, float(r.b[1].nDepth * 0.001 + xyzv[2]));
        EXPECT_FLOAT_EQ(span.value, float(r.b[2].nDepth * 0.001 + xyzv[2]));
    }
    VxLayerInfo info{};
    ASSERT_TRUE(layer(0, L.m_pRows[5].b[2].nId, &info));
    EXPECT_EQ(info.colour, 0xFF0000u);
    EXPECT_EQ(info.hostByte, 7);
    EXPECT_EQ(info.layerId, L.m_pRows[5].b[2].nId);

    // Brightness changed in the viewer: into the layer profile, and the set sent again.
    auto act = Fn<int (*)(int, int, void*)>("stubAct");
    ASSERT_NE(act, nullptr);
    float brightness = 0.4f;
    act(1, 0, &brightness);
    EXPECT_EQ(L.m_profile.m_header.nWhitePercent, 600);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(view->m_nVxProfileId, 2);
    EXPECT_EQ(count(), 1) << "sent again without the strip";

    Trigger(f, 33163);
    EXPECT_EQ(view->m_nVxProfileId, -1);
    EXPECT_EQ(count(), 0) << "the set and its strip both left the viewer";
    Trigger(f, 33163);
    EXPECT_EQ(count(), 2);
    EXPECT_TRUE(app.CloseAllDocuments());
    // The window goes with the next turn of the event loop.
    QTest::qWaitFor([&] { return count() == 0; }, 60000);
    EXPECT_EQ(count(), 0) << "closing the window takes its layer set out";
}

TEST(VoxelscopeLayers, ALayerSetWithoutBoundariesSendsNothing) {
    CLayersProf empty(false);
    ASSERT_TRUE(empty.m_profile.AllocTraces(3, 16, true));
    VoxelscopeInput in;
    EXPECT_EQ(CVoxelscopeLink().BuildInput(&empty, 2, in), -3);
}
