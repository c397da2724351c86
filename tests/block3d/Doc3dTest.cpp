// The block document: collecting profiles, both assemblies, marks, undo and
// the block file through the document.
#include "Codepage.h"
#include "Delvora32Doc3d.h"
#include "GridProfiles.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstring>

namespace dlv {
namespace {

using test::GridLine;
using test::TestDir;
using test::TestPath;

// A document whose file dialog answers with paths.
struct DocWithSources {
    // The hook is static, so it is set just for OnNewDocument and cleared straight after;
    // otherwise later documents would get these paths too. The lambda holds its own copy of the
    // list.
    explicit DocWithSources(std::vector<std::string> paths) {
        CDelvora32Doc3d::s_askProfiles = [paths](const std::string&) { return paths; };
        created = doc.OnNewDocument();
        CDelvora32Doc3d::s_askProfiles = nullptr;
    }
    CDelvora32Doc3d doc;
    bool created = false;
};

// The value tells where a sample came from: Linear(2, 4, 22) is 2062. Samples from 10 up run into
// the trace digit, but the same sample on neighbouring lines differs by 1000.
float Linear(int line, int trace, int sample) { return float(line * 1000 + trace * 10 + sample); }

// An empty list stands for the cancelled dialog; OnNewDocument must then return false and not
// leave the document collecting.
TEST(Doc3d, CancellingTheDialogMakesNoDocument) {
    DocWithSources d({});
    EXPECT_FALSE(d.created);
    EXPECT_FALSE(d.doc.m_bCollecting);
}

// Eleven traces at the default step of 50 cover 0 to 500. m_nLastSample is exclusive: with
// m_nFirstSample at 5 the block has 40 - 5 = 35 samples, and its sample k is source sample k + 5.
TEST(Doc3d, EqualSpacingMakesOneSlicePerSourceInPathOrder) {
    GridLine g;
    g.traces = 11;
    g.samples = 40;
    // Written out of order: the document sorts the paths.
    std::vector<std::string> paths = test::WriteGrid(TestDir(), 3, g, 700, Linear);
    std::swap(paths[0], paths[2]);
    DocWithSources d(paths);
    ASSERT_TRUE(d.created);
    CDelvora32Doc3d& doc = d.doc;
    EXPECT_EQ(doc.GetTitle(), "3D вид");
    EXPECT_TRUE(doc.m_bCollecting);
    EXPECT_TRUE(doc.CanAssemble());
    EXPECT_EQ(doc.m_nStartPos, 0);
    EXPECT_EQ(doc.m_nEndPos, 500);
    EXPECT_EQ(doc.m_nLastSample, 40);
    doc.m_nFirstSample = 5;
    doc.OnAssemble();
    const CF4Volume& v = doc.m_volume;
    EXPECT_FALSE(doc.m_bCollecting);
    EXPECT_TRUE(doc.m_sources.empty());
    ASSERT_EQ(v.S(), 3);
    ASSERT_EQ(v.T(), 11);
    ASSERT_EQ(v.N(), 35);
    EXPECT_EQ(v.m_header.nVersion, 2u);
    EXPECT_EQ(v.m_header.dwMagic, kVolumeMagic);
    CF4Volume& b = doc.m_volume;
    for (int s = 0; s < 3; ++s)
        for (int t : {0, 4, 10})
            for (int k : {0, 17, 34})
                EXPECT_FLOAT_EQ(b.GetSample(s, t, k), Linear(s, t, k + 5)) << s << " " << t << " " << k;
    // Trace headers lie slice after slice, so trace 4 of slice 2 is entry 2 * 11 + 4 = 26. Its
    // position is 4 * 50 = 200, and WriteGridLine gave it the low time word 1000 + 4.
    EXPECT_EQ(b.m_pTraceHeaders[size_t(2 * 11 + 4)].nPosition, 200);
    EXPECT_EQ(b.m_pTraceHeaders[size_t(2 * 11 + 4)].ftTime.dwLowDateTime, 1004u);
    std::string list;
    for (const std::string& p : {TestPath("line_00.gpr2"), TestPath("line_01.gpr2"), TestPath("line_02.gpr2")})
        list += (list.empty() ? "" : "\r\n") + Utf8ToAnsi(p);
    EXPECT_EQ(v.SourceList(), list);
    // Starting below sample 0 cuts the first arrival away.
    EXPECT_TRUE(v.m_header.dwFlags & F4F_IGNORE_FIRST_ARRIVAL);
}

TEST(Doc3d, ByPositionInterpolatesBetweenTheNearestSources) {
    GridLine g;
    g.traces = 5;
    g.samples = 16;
    std::vector<std::string> paths;
    const int64_t across[3] = {0, 1000, 3000};
    for (int i = 0; i < 3; ++i) {
        g.across = across[i];
        paths.push_back(test::WriteGridLine(TestDir(), i, g, Linear));
    }
    DocWithSources d(paths);
    ASSERT_TRUE(d.created);
    CDelvora32Doc3d& doc = d.doc;
    // Mode and slice step must be set before OnAssemble, which builds the slices from them.
    doc.m_nAssembleMode = 1;
    doc.m_volume.SetSliceStep(500);
    doc.OnAssemble();
    CF4Volume& v = doc.m_volume;
    ASSERT_EQ(v.S(), 7);
    for (int t : {0, 3})
        for (int k : {0, 9}) {
            EXPECT_FLOAT_EQ(v.GetSample(0, t, k), Linear(0, t, k));
            EXPECT_FLOAT_EQ(v.GetSample(1, t, k), 0.5f * (Linear(0, t, k) + Linear(1, t, k)));
            EXPECT_FLOAT_EQ(v.GetSample(2, t, k), Linear(1, t, k));
            EXPECT_FLOAT_EQ(v.GetSample(3, t, k), 0.75f * Linear(1, t, k) + 0.25f * Linear(2, t, k));
            EXPECT_FLOAT_EQ(v.GetSample(6, t, k), Linear(2, t, k));
        }
}

// Line a runs from 0 to 19 * 50 = 950 and line b begins at 5000. The end stays at 950 and the
// start is put at 948; that stretch of 2 is shorter than one step of 50, so a single trace fits.
TEST(Doc3d, CommonRangeAndSampleCount) {
    // 512 and 400 samples: the block takes 400. Lines that do not overlap
    // along their length leave one trace.
    GridLine a, b;
    a.samples = 512;
    b.samples = 400;
    b.across = 100;
    b.startAlong = 5000;
    const std::vector<std::string> paths = {test::WriteGridLine(TestDir(), 0, a, Linear),
                                            test::WriteGridLine(TestDir(), 1, b, Linear)};
    DocWithSources d(paths);
    ASSERT_TRUE(d.created);
    EXPECT_EQ(d.doc.m_nLastSample, 400);
    EXPECT_EQ(d.doc.m_nEndPos, 950);
    EXPECT_EQ(d.doc.m_nStartPos, 948);
    d.doc.OnAssemble();
    EXPECT_EQ(d.doc.m_volume.N(), 400);
    EXPECT_EQ(d.doc.m_volume.T(), 1);
}

// Marks are matched by text, not by id: the first file shows "Труба" as id 2, the second as id 3,
// and the block has one mark with id 2 for both. "Кабель" is on no trace and is not carried over.
TEST(Doc3d, MarksOfTheSourcesBecomeLabelGroups) {
    GridLine g;
    g.traces = 6;
    g.samples = 20;
    std::vector<std::string> paths;
    for (int i = 0; i < 2; ++i) {
        CF4Profile p(false);
        p.AllocTraces(g.traces, g.samples, true);
        p.m_header.nStepX = 50;
        p.m_header.nTimeRange = 20;
        for (int t = 0; t < g.traces; ++t)
            p.m_pTraceHeaders[size_t(t)].nPosition = t * 50;
        p.SetMark(2, i == 0 ? "Труба" : "Кабель", 0x0000FF);
        p.SetMark(3, "Труба", 0x00FF00);
        p.m_pTraceHeaders[2].nMarkId = i == 0 ? 2 : 3; // both show "Труба"
        p.m_pTraceHeaders[2].nMarkValue = 12;
        p.m_pTraceHeaders[4].nMarkId = 1;
        paths.push_back(TestPath(i == 0 ? "a.gpr2" : "b.gpr2"));
        ASSERT_TRUE(p.SaveFile(paths.back()));
    }
    DocWithSources d(paths);
    ASSERT_TRUE(d.created);
    // Cutting two samples from the top moves the mark value 12 to 10.
    d.doc.m_nFirstSample = 2;
    d.doc.OnAssemble();
    const CF4Volume& v = d.doc.m_volume;
    ASSERT_EQ(v.m_header.nMarks, 1);
    EXPECT_EQ(v.m_pMarks[0].nId, 2u);
    EXPECT_EQ(v.m_pTraceHeaders[2].nMarkId, 2u);
    EXPECT_EQ(v.m_pTraceHeaders[2].nMarkValue, 10);
    EXPECT_EQ(v.m_pTraceHeaders[6 + 2].nMarkId, 2u);
    ASSERT_GE(v.LabelGroups().size(), 3u);
    // Members are trace indices over the whole block. With six traces a slice, trace 2 of slice 1
    // is 6 + 2 = 8 and trace 4 is 10.
    EXPECT_EQ(v.LabelGroups()[2].m_members, (std::vector<uint32_t>{2, 8}));
    EXPECT_EQ(v.LabelGroups()[1].m_members, (std::vector<uint32_t>{4, 10}));
    EXPECT_EQ(FromAnsiField(v.GroupMark(2)->szText, 40), "Труба");
}

// A small assembled block to change.
struct AssembledDoc : DocWithSources {
    // Grid is static because it runs to build the base's argument, before this object exists.
    AssembledDoc() : DocWithSources(Grid()) { doc.OnAssemble(); }
    static std::vector<std::string> Grid() {
        GridLine g;
        g.traces = 8;
        g.samples = 32;
        return test::WriteGrid(TestDir(), 3, g, 500, Linear);
    }
    // Change n: sample (1, 1, 1) becomes n.
    void Change(unsigned id, float n) {
        // SaveUndo must come before the edit, since it records the state to return to. A failed
        // ASSERT leaves just this function, not the calling test.
        ASSERT_TRUE(doc.SaveUndo(id));
        doc.m_volume.SetSample(1, 1, 1, n);
    }
};

// Reads up to m_nStride, not N(), so the comparison also takes in what a trace stores beyond its
// counted samples.
std::vector<float> AllSamples(CF4Volume& v) {
    std::vector<float> all;
    for (int s = 0; s < v.S(); ++s)
        for (int t = 0; t < v.T(); ++t)
            for (int k = 0; k < v.m_nStride; ++k)
                all.push_back(v.GetSample(s, t, k));
    return all;
}

TEST(Doc3d, UndoGivesBackTheBlockBitForBitAndRedoTheChange) {
    AssembledDoc d;
    CDelvora32Doc3d& doc = d.doc;
    const std::vector<float> before = AllSamples(doc.m_volume);
    const F4ProfileHeader header = doc.m_volume.m_header;
    ASSERT_TRUE(doc.SaveUndo(51913));
    doc.m_volume.EnvelopeTrace(2, 5);
    // The header is changed as well as the samples, so undo has to restore both.
    doc.m_volume.m_header.nWhitePercent = 3;
    const std::vector<float> after = AllSamples(doc.m_volume);
    ASSERT_NE(after, before);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.GetUndoNameId(), 51913u);
    doc.OnEditUndo();
    EXPECT_EQ(AllSamples(doc.m_volume), before);
    EXPECT_EQ(0, std::memcmp(&header, &doc.m_volume.m_header, sizeof header));
    EXPECT_FALSE(doc.CanUndo());
    EXPECT_TRUE(doc.CanRedo());
    EXPECT_EQ(doc.GetRedoNameId(), 51913u);
    EXPECT_EQ(doc.GetUndoNameId(), 0u);
    doc.OnEditRedo();
    EXPECT_EQ(AllSamples(doc.m_volume), after);
    EXPECT_EQ(doc.GetUndoNameId(), 51913u);
    EXPECT_EQ(doc.GetRedoNameId(), 0u);
    // The event log has the step, done again.
    ASSERT_FALSE(doc.m_pEventLog->Lines().empty());
}

// Ids run from 51901 to 51921. With 20 steps kept, the oldest left is the second, which was saved
// while the sample was 1. After 20 undos that step is the next to redo, hence id 51902.
TEST(Doc3d, TheTwentyFirstStepDropsTheOldest) {
    AssembledDoc d;
    CDelvora32Doc3d& doc = d.doc;
    for (int i = 1; i <= 21; ++i)
        d.Change(51900 + unsigned(i), float(i));
    EXPECT_EQ(doc.m_nUndoPos, 20);
    EXPECT_EQ(doc.GetUndoNameId(), 51921u);
    for (int i = 0; i < 20; ++i)
        doc.OnEditUndo();
    EXPECT_FALSE(doc.CanUndo());
    // Back at the state after the first change, not before it.
    EXPECT_EQ(doc.m_volume.GetSample(1, 1, 1), 1.0f);
    doc.OnEditUndo(); // nothing left
    EXPECT_EQ(doc.m_volume.GetSample(1, 1, 1), 1.0f);
    EXPECT_EQ(doc.GetRedoNameId(), 51902u);
}

TEST(Doc3d, SavedBlockReopensEqual) {
    AssembledDoc d;
    CDelvora32Doc3d& doc = d.doc;
    ASSERT_TRUE(doc.IsModified());
    std::string asked;
    // With no path given, DoSave asks the callback for one, offering the title plus .prd. Here the
    // answer becomes the document's path and the modified flag is cleared.
    ASSERT_TRUE(doc.DoSave("", true, [&](unsigned id, const std::string& proposal) {
        asked = proposal;
        EXPECT_EQ(id, 61441u);
        return TestPath("grid.prd");
    }));
    EXPECT_EQ(asked, "3D вид.prd");
    EXPECT_EQ(doc.GetPathName(), TestPath("grid.prd"));
    EXPECT_FALSE(doc.IsModified());
    // A copy is proposed beside it.
    ASSERT_TRUE(doc.DoSave("", false, [&](unsigned id, const std::string& proposal) {
        EXPECT_EQ(id, 61444u);
        EXPECT_EQ(proposal, TestPath("Copygrid.prd"));
        // An empty answer counts as cancel, and DoSave returns false.
        return std::string();
    }) == false);
    CDelvora32Doc3d reopened;
    ASSERT_TRUE(reopened.OnOpenDocument(TestPath("grid.prd")));
    EXPECT_EQ(AllSamples(reopened.m_volume), AllSamples(doc.m_volume));
    EXPECT_EQ(reopened.m_volume.SourceList(), doc.m_volume.SourceList());
    // A foreign file opens no document.
    CDelvora32Doc3d foreign;
    // AssembledDoc has written this profile to the test folder, so the refusal is not due to a
    // missing file.
    EXPECT_FALSE(foreign.OnOpenDocument(TestPath("line_00.gpr2")));
}

// A block file cut after 15 of its 20 traces opens with those 15 and says so.
TEST(Doc3d, ABlockFileCutInsideItsTracesOpensWithTheTracesThatArrived) {
    constexpr int kTraces = 20, kSamples = 30;
    CF4Volume block(false);
    ASSERT_TRUE(block.Allocate(1, kTraces, kSamples));
    block.ClearData();
    for (int t = 0; t < kTraces; ++t)
        for (int k = 0; k < kSamples; ++k)
            block.SetSample(0, t, k, Linear(0, t, k));
    const std::string path = TestPath("cut.prd");
    ASSERT_TRUE(block.SaveFile(path));
    std::string bytes = test::ReadBytes(path);
    // A trace takes 44 + 30 * 4 = 164 bytes, after the first 1656. The cut leaves 15 whole traces
    // and 100 bytes of the sixteenth, 4216 bytes in all; the partial trace must not count.
    bytes.resize(512 + 1024 + kSamples * 4 + 15 * (44 + kSamples * 4) + 100);
    test::WriteBytes(path, bytes);
    // Emptied first, so that the one message counted below comes from this open.
    test::Messages().Clear();
    CDelvora32Doc3d doc;
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetPathName(), path);
    ASSERT_EQ(test::Messages().messages.size(), 1u);
    EXPECT_EQ(test::Messages().messages[0].text,
              "Файл блока " + path + " обрывается: прочитано трасс 15 из 20, остальные потеряны.");
    const CF4Volume& v = doc.m_volume;
    ASSERT_EQ(v.S(), 1);
    ASSERT_EQ(v.T(), 15);
    ASSERT_EQ(v.N(), kSamples);
    for (int t : {0, 7, 14})
        for (int k : {0, 29})
            EXPECT_FLOAT_EQ(doc.m_volume.GetSample(0, t, k), Linear(0, t, k)) << t << " " << k;
}

} // namespace
} // namespace dlv
