// The processing script: its byte layout as a file, the cursor, the list
// window it drives, and refusal of files that are not whole known steps.
#include "ProcScript.h"
#include "ScriptSteps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace dlv;

namespace {

std::string TempName(const char* name) {
    return (std::string(::testing::TempDir()) + "/") + name;
}

std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Truncation matters because a later case may be shorter than the one before it in the same file.
// The stream closes on return, so the bytes are in the file before Load opens the path.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The value goes through uint32_t so that shifting a negative count is a plain bit shift: -1 gives
// FF FF FF FF, and 32811 (0x802B) gives 2B 80 00 00.
void PutI32(std::vector<uint8_t>& b, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}
// memcpy takes the bit pattern without an aliasing cast. 5.0 is 0x4014000000000000, so six zero
// bytes come first, then 14 40.
void PutF64(std::vector<uint8_t>& b, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(uint8_t(u >> (8 * i)));
}

// A window that records what the script asks of it.
struct FakeWindow : ScriptWindow {
    std::vector<unsigned> lines;
    int sel = -1;
    bool cont = true;
    std::string title;
    bool closed = false;
    bool AddCommand(unsigned id) override {
        lines.push_back(id);
        sel = int(lines.size()) - 1;
        return true;
    }
    bool Clear() override {
        lines.clear();
        sel = -1;
        return true;
    }
    // An index of -1 means the line after the current one. Running off the list drops the
    // selection: with two lines and sel 1, want is 2, sel becomes -1 and the result is false.
    bool SelectItem(int index) override {
        const int want = index == -1 ? sel + 1 : index;
        sel = want < int(lines.size()) ? want : -1;
        return sel == want;
    }
    // The index stays put after the erase, so the next line moves under the selection. Deleting
    // the bottom line leaves none: from two lines with sel 1, one line remains, sel becomes -1 and
    // the result is false.
    bool DeleteSelected() override {
        if (sel < 0)
            return false;
        lines.erase(lines.begin() + sel);
        if (sel >= int(lines.size()))
            sel = -1;
        return sel >= 0;
    }
    int Count() const override { return int(lines.size()); }
    int Selected() const override { return sel; }
    void SetTitle(const std::string& t) override { title = t; }
    // A stop request is used up by reading it: the flag goes back to true, so one press ends one
    // advance and not the following ones.
    bool TakeContinue() override {
        const bool c = cont;
        cont = true;
        return c;
    }
    void Close() override { closed = true; }
};

} // namespace

TEST(ProcScript, BytesFollowTheStepTableAndRoundTrip) {
    CProcScript s;
    const double median[] = {5};
    const double bands[] = {0, 1.5, -2.25, 1, 7, 8};
    s.AddStep(32811, 1, median);
    s.AddStep(32807, 0, nullptr);
    s.AddStep(32808, 6, bands);
    // Hand-built: id, count, then the doubles, little-endian, no padding.
    std::vector<uint8_t> want;
    PutI32(want, 32811), PutI32(want, 1), PutF64(want, 5);
    PutI32(want, 32807), PutI32(want, 0);
    PutI32(want, 32808), PutI32(want, 6);
    for (double d : bands)
        PutF64(want, d);
    EXPECT_EQ(s.Bytes(), want);
    // A step with one parameter takes 4 + 4 + 8 = 16 bytes, one with none takes 8, and one with
    // six takes 8 + 48 = 56.
    EXPECT_EQ(want.size(), size_t(16 + 8 + 56));
    EXPECT_EQ(s.StepCount(), 3);

    const std::string path = TempName("chain.script");
    ASSERT_TRUE(s.Save(path));
    EXPECT_EQ(ReadAll(path), want);
    EXPECT_EQ(s.Name(), "chain");

    CProcScript t;
    ASSERT_TRUE(t.Load(path));
    EXPECT_EQ(t.Bytes(), want);
    EXPECT_EQ(t.Name(), "chain");
    EXPECT_EQ(t.CurId(), 32811);
    ASSERT_TRUE(t.Save(TempName("again.script")));
    EXPECT_EQ(ReadAll(TempName("again.script")), want);
}

TEST(ProcScript, CursorWalksStepsAndRewindsAtTheEnd) {
    CProcScript s;
    const double p[] = {1, 2, 3};
    s.AddStep(32806, 1, p);
    s.AddStep(32863, 0, nullptr);
    s.AddStep(32812, 3, p);
    ASSERT_TRUE(s.SeekStep(0));
    EXPECT_EQ(s.CurId(), 32806);
    EXPECT_EQ(s.CurCount(), 1);
    ASSERT_TRUE(s.SeekStep(-1));
    EXPECT_EQ(s.CurId(), 32863);
    EXPECT_EQ(s.CurCount(), 0);
    ASSERT_TRUE(s.SeekStep(-1));
    EXPECT_EQ(s.CurId(), 32812);
    EXPECT_EQ(s.CurParams()[2], 3);
    // Past the end: first step again, false.
    EXPECT_FALSE(s.SeekStep(-1));
    EXPECT_EQ(s.CurId(), 32806);
    // Beyond the last step by index: first step, false; below -1: false.
    ASSERT_TRUE(s.SeekStep(2));
    EXPECT_FALSE(s.SeekStep(3));
    EXPECT_EQ(s.CurId(), 32806);
    EXPECT_FALSE(s.SeekStep(-2));
    CProcScript empty;
    EXPECT_FALSE(empty.SeekStep(0));
    EXPECT_FALSE(empty.IsLoaded());
}

TEST(ProcScript, WindowListsStepsAndItsStopEndsAnAdvance) {
    CProcScript s;
    FakeWindow* w = nullptr;
    // The factory hands its window out through w as well, which lets the test inspect what the
    // script drives. It must be set before the first AddStep, since that call opens the window.
    s.m_makeWindow = [&] { return w = new FakeWindow; };
    s.AddStep(32807, 0, nullptr); // opens the window
    ASSERT_NE(w, nullptr);
    const double p[] = {3};
    s.AddStep(32811, 1, p);
    EXPECT_EQ(w->lines, (std::vector<unsigned>{32807, 32811}));
    EXPECT_EQ(w->title, "New script");
    EXPECT_EQ(w->sel, 1);
    EXPECT_TRUE(s.SeekStep(0));
    EXPECT_EQ(w->sel, 0);
    w->cont = false; // "Стоп"
    // The advance still moves to the second step and selects its line; the false result alone
    // tells a runner to stop there.
    EXPECT_FALSE(s.SeekStep(-1));
    EXPECT_EQ(s.CurId(), 32811);
    EXPECT_EQ(w->sel, 1);
    EXPECT_TRUE(w->cont);

    // Deleting the last step empties the selection and rewinds.
    EXPECT_FALSE(s.DeleteCurrentStep());
    EXPECT_EQ(s.CurId(), 32807);
    EXPECT_EQ(w->lines, (std::vector<unsigned>{32807}));
    EXPECT_EQ(s.StepCount(), 1);
    // Deleting the one left empties the script.
    s.SeekStep(0);
    s.DeleteCurrentStep();
    EXPECT_FALSE(s.IsLoaded());

    // The script must let go of its pointer before the delete below, because s outlives the window
    // and is destroyed at the end of the test.
    s.CloseWindow();
    EXPECT_TRUE(w->closed);
    EXPECT_EQ(s.Window(), nullptr);
    delete w;
}

TEST(ProcScript, FilesThatAreNotWholeKnownStepsAreRefused) {
    std::vector<uint8_t> good;
    PutI32(good, 32811), PutI32(good, 1), PutF64(good, 3);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> cut = good;
    // 16 bytes become 13, so the announced double has only 5 of its 8 bytes.
    cut.resize(cut.size() - 3);
    std::vector<uint8_t> bigCount;
    // A million parameters would need 8,000,000 bytes, while 8 follow the step header.
    PutI32(bigCount, 32811), PutI32(bigCount, 1000000), PutF64(bigCount, 3);
    std::vector<uint8_t> negative;
    PutI32(negative, 32807), PutI32(negative, -1);
    std::vector<uint8_t> unknown = good;
    // The bad step follows a valid one, so a loader that accepts the readable beginning of a file
    // fails this case.
    PutI32(unknown, 4242), PutI32(unknown, 0);
    std::vector<uint8_t> halfHead = good;
    halfHead.insert(halfHead.end(), {1, 2, 3});
    const Case cases[] = {
        {"truncated parameters", cut, "announces 1 parameters"},
        {"count larger than the bytes", bigCount, "announces 1000000"},
        {"negative count", negative, "negative"},
        {"unknown command", unknown, "unknown command 4242"},
        {"half a step header", halfHead, "cut off"},
        {"empty file", {}, "no step"},
    };
    const double p[] = {9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProcScript s;
        // The script starts with a step of its own, so the comparison after Load shows that a
        // refused file leaves the old contents untouched.
        s.AddStep(32812, 1, p);
        const std::vector<uint8_t> before = s.Bytes();
        const std::string path = TempName("bad.script");
        WriteAll(path, c.bytes);
        std::string why;
        EXPECT_FALSE(s.Load(path, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(s.Bytes(), before);
    }
    CProcScript s;
    std::string why;
    EXPECT_FALSE(s.Load(TempName("missing.script"), &why));
    EXPECT_FALSE(why.empty());
}

// A script of every step the table holds, each with the parameters it asks
// for, saves and loads again byte for byte; the table names each id once.
TEST(ProcScript, ScriptOfEveryTableStepLoads) {
    CProcScript s;
    std::vector<int> ids;
    for (const ScriptStep& step : ScriptSteps()) {
        EXPECT_TRUE(CProcScript::IsKnownCommand(step.id)) << step.id;
        EXPECT_EQ(std::count(ids.begin(), ids.end(), step.id), 0) << step.id;
        ids.push_back(step.id);
        // The larger of the two counts satisfies both demands of the table. With zero parameters
        // the vector is empty and its data pointer may be null, which goes with a count of 0.
        const std::vector<double> params(size_t(std::max(step.minParams, step.liveParams)), 0.5);
        s.AddStep(step.id, int(params.size()), params.data());
    }
    ASSERT_EQ(s.StepCount(), int(ids.size()));
    const std::string path = TempName("every.script");
    ASSERT_TRUE(s.Save(path));
    CProcScript t;
    std::string error;
    ASSERT_TRUE(t.Load(path, &error)) << error;
    EXPECT_EQ(t.Bytes(), s.Bytes());
    EXPECT_EQ(t.StepCount(), int(ids.size()));
    // A number lying among the known ids, here between 32808 and 32811, is still unknown when the
    // table lacks it.
    EXPECT_FALSE(CProcScript::IsKnownCommand(32810));
}
