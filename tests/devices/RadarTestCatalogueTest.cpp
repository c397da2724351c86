// The radar test checks without a window: a check on a worker thread is
// stopped from another thread and joined at once, and a rate measurement
// stopped before its first second shows no rate. Runs under ThreadSanitizer
// too (label tsan).
#include "RadarLine.h"
#include "RadarTestCatalogue.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace dlv;
using namespace dlv::test;

namespace {

struct LineRecorder : IRadarTestView {
    std::mutex lock;
    std::vector<std::string> lines;
    void AddLine(const std::string &t, bool) override {
        std::lock_guard<std::mutex> lk(lock);
        lines.push_back(t);
    }
    void AppendCaption(int, const std::string &) override {}
    void BusyStart(const std::string &, int, int) override {}
    void BusyStop() override {}
    void Message(const std::string &) override {}
    std::size_t Count() {
        std::lock_guard<std::mutex> lk(lock);
        return lines.size();
    }
};

class Catalogue : public RadarLine {};

} // namespace

// A 20 s rate check stopped from another thread ends at its next poll.
TEST_F(Catalogue, StopFromAnotherThreadEndsARateCheck) {
    LineRecorder view;
    CRadarTestCatalogue checks(view);
    checks.SetDevice(&dev);
    CRadarTestCatalogue::SetRateSeconds(20);
    checks.ClearStop();
    std::thread worker([&] { checks.RunRateCheck(); });
    ASSERT_TRUE(WaitUntil([&] { return model.TracesSent() > 5; })) << "measuring";
    checks.RequestStop();
    worker.join();
    CRadarTestCatalogue::SetRateSeconds(20);
    std::lock_guard<std::mutex> lk(view.lock);
    ASSERT_GE(view.lines.size(), 3u);
    EXPECT_NE(view.lines[view.lines.size() - 3].find("трасс/сек"), std::string::npos);
    for (const std::string &l : view.lines)
        EXPECT_EQ(l.find("по команде 10"), std::string::npos) << "went on after the stop";
}

// Stopped before it began: no time to divide by, so the line has no rate.
TEST_F(Catalogue, RateStoppedInItsFirstSecondShowsNoRate) {
    LineRecorder view;
    CRadarTestCatalogue checks(view);
    checks.SetDevice(&dev);
    checks.RequestStop();
    EXPECT_FALSE(checks.RateTest(9));
    ASSERT_EQ(view.lines.size(), 3u);
    EXPECT_EQ(view.lines[2], "   ---   трасс/сек 100.0000% ошибок, размах     0.0     0.0");
}

TEST(CatalogueTexts, StatusLinesNumberTheKindAndStage) {
    LineRecorder view;
    CRadarTestCatalogue checks(view);
    const struct {
        int word;
        const char *line;
    } cases[] = {{0x00, nullptr},
                 {0x81, "1 Ошибка CRC  Запрос ант.27"},
                 {0xC9, "2 Нет связи Ошибка выбора приемика"},
                 {0x06, "3 Неизвестная ошибка Неизвестная ошибка"},
                 {0xF2, "4 Нет заголовка Неизвестная ошибка"}};
    for (const auto &c : cases) {
        const std::size_t before = view.lines.size();
        checks.DecodeStatus(c.word);
        if (!c.line) {
            EXPECT_EQ(view.lines.size(), before);
            continue;
        }
        ASSERT_EQ(view.lines.size(), before + 1);
        EXPECT_EQ(view.lines.back(), c.line);
    }
    EXPECT_EQ(CRadarTestCatalogue::SubnetTest("10.0.0.153", "255.255.255.0", 0x0A0000C8), 1);
    EXPECT_EQ(CRadarTestCatalogue::SubnetTest("10.0.1.153", "255.255.255.0", 0x0A0000C8), 0);
    EXPECT_EQ(CRadarTestCatalogue::SubnetTest("10.0.0.200", "255.255.255.0", 0x0A0000C8), 0) << "the radar's own";
    EXPECT_EQ(CRadarTestCatalogue::SubnetTest("0.0.0.0", "255.255.255.0", 0x0A0000C8), -1) << "no cable";
    EXPECT_EQ(CRadarTestCatalogue::SubnetTest("", "255.255.255.0", 0x0A0000C8), 0);
    EXPECT_EQ(CRadarTestCatalogue::TimeText(133541076300000000LL), "2024.03.05\t10:20:30");
}
