// The times of other makers' GPS logs: dates and clocks as the logs write
// them, and fixes dated across midnight.
#include "ForeignSurvey.h"

#include <gtest/gtest.h>

using namespace dlv;

namespace {

// 50 years of 365 days are 18250, plus the 12 leap days from 1972 to 2016.
constexpr int k2020Jan1 = 18262; // days since 1970-01-01

TEST(GpsTimes, DatesAndClocksAsTheLogsWriteThem) {
    struct Case {
        const char* text;
        int day;
    };
    // Day-first dates pass with dots or slashes but not with dashes, and blanks around a date are
    // ignored. 29 February 2020 is 31 + 28 = 59 days after 1 January; the same day in 2019 does
    // not exist and is refused.
    const Case dates[] = {
        {"2020-01-01", k2020Jan1},   {" 2020/01/02 ", k2020Jan1 + 1}, {"31.12.2019", k2020Jan1 - 1},
        {"29/02/2020", k2020Jan1 + 59}, {"2019-02-29", kNoDay},       {"2020-13-01", kNoDay},
        {"01-02-2020", kNoDay},      {"2011-00114-00", kNoDay},      {"1234", kNoDay},
        {"", kNoDay},
    };
    for (const Case& c : dates)
        EXPECT_EQ(ParseDate(c.text), c.day) << c.text;
    EXPECT_DOUBLE_EQ(ParseClock("10:00:03.25"), 36003.25);
    EXPECT_DOUBLE_EQ(ParseClock("23:59:59"), 86399);
    // A refused clock gives -1, which no time of day can be. The seconds are required, and
    // 24:00:00 is not taken as midnight.
    for (const char* bad : {"24:00:00", "10:60:00", "10:00", "noon", ""})
        EXPECT_EQ(ParseClock(bad), -1) << bad;
}

TEST(GpsTimes, NmeaSentencesGiveTheirTimeOfDayAndRmcItsDate) {
    GeoFix f;
    // The RMC date is day, month, year: 311219 is 31 December 2019, the day before k2020Jan1.
    ASSERT_TRUE(ParseNmeaFix("$GPRMC,235959.50,A,6000.0000,N,03000.0000,E,0.5,0.0,311219,,,A", f));
    EXPECT_DOUBLE_EQ(f.dayTime, 86399.5);
    EXPECT_EQ(f.day, k2020Jan1 - 1);
    // The same fix is passed again on purpose: the day left by the RMC sentence must be cleared,
    // not kept.
    ASSERT_TRUE(ParseNmeaFix("$GNGGA,000001.00,6000.0000,N,03000.0000,E,1,08,0.9,10.0,M,0.0,M,,", f));
    EXPECT_DOUBLE_EQ(f.dayTime, 1);
    EXPECT_EQ(f.day, kNoDay) << "GGA carries no date";
    // An empty time field does not make the sentence fail; the clock of 1 from the sentence before
    // becomes -1.
    ASSERT_TRUE(ParseNmeaFix("$GPGGA,,6000.0000,N,03000.0000,E,1,08,0.9,10.0,M,0.0,M,,", f));
    EXPECT_EQ(f.dayTime, -1) << "no clock";
}

TEST(GpsTimes, FixesAreDatedInTheLogsOrderAcrossMidnight) {
    auto fix = [](double dayTime, int day = kNoDay) {
        GeoFix f;
        f.dayTime = dayTime;
        f.day = day;
        return f;
    };
    struct Case {
        const char* name;
        std::vector<GeoFix> fixes;
        int fallback;
        std::vector<double> times; // seconds since k2020Jan1, -1 undated
    };
    const double d = 86400;
    // A new day starts on a large fall of the clock, as from 86398 to 2, while a fall from 500 to
    // 400 stays on the same day. A fix without a clock stays undated and does not disturb the one
    // after it: 200 remains on the first day.
    const Case cases[] = {
        {"the survey's date", {fix(86398), fix(2), fix(5)}, k2020Jan1, {86398, d + 2, d + 5}},
        {"the log's first date also before it",
         {fix(100), fix(200, k2020Jan1 + 3), fix(300)},
         k2020Jan1,
         {3 * d + 100, 3 * d + 200, 3 * d + 300}},
        {"a later date holds from it on", {fix(100, k2020Jan1), fix(50, k2020Jan1 + 5), fix(60)}, kNoDay,
         {100, 5 * d + 50, 5 * d + 60}},
        {"no date at all", {fix(100), fix(200)}, kNoDay, {-1, -1}},
        {"a fix without a clock", {fix(100), fix(-1), fix(200)}, k2020Jan1, {100, -1, 200}},
        {"a clock running back a little", {fix(500), fix(400)}, k2020Jan1, {500, 400}},
    };
    // Each case is copied because DateFixes writes the times into the fixes and the table is
    // const.
    for (Case c : cases) {
        DateFixes(c.fixes, c.fallback);
        for (size_t i = 0; i < c.fixes.size(); ++i) {
            // Dated fixes are compared in seconds since 1970, so the offset of 18262 days is
            // added; -1 marks an undated one and must not be shifted.
            const double want = c.times[i] < 0 ? -1 : c.times[i] + double(k2020Jan1) * d;
            EXPECT_DOUBLE_EQ(c.fixes[i].time, want) << c.name << " " << i;
        }
    }
}

} // namespace
