// The radar device and the processing unit's link keep the thread that made
// them to the second processor while they exist, and give it back after;
// a thread kept off that processor stays where it was allowed.
#include "CPUDev.h"
#include "RadarDev.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>

using namespace dlv;

namespace {

std::vector<int> Processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    pthread_getaffinity_np(pthread_self(), sizeof set, &set);
    std::vector<int> out;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            out.push_back(i);
    return out;
}

bool KeepTo(const std::vector<int> &cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        CPU_SET(c, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

struct Case {
    const char *device;
    std::vector<int> allowed, whileItExists;
};

template <class Device> void Check(const Case &c) {
    std::thread([&] {
        ASSERT_TRUE(KeepTo(c.allowed));
        {
            const auto dev = std::make_unique<Device>();
            EXPECT_EQ(Processors(), c.whileItExists) << c.device;
        }
        EXPECT_EQ(Processors(), c.allowed) << c.device << " gone";
    }).join();
}

} // namespace

TEST(SecondProcessor, OnlyWhereTheThreadMayRunAndGivenBackAfter) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    pthread_getaffinity_np(pthread_self(), sizeof mine, &mine);
    for (int c : {0, 1, 2})
        if (!CPU_ISSET(c, &mine))
            GTEST_SKIP() << "needs processors 0, 1 and 2 to leave the second one out";
    const Case cases[] = {
        {"radar", {0, 1, 2}, {1}},
        {"radar", {0, 2}, {0, 2}},
        {"processing unit", {0, 1, 2}, {1}},
        {"processing unit", {0, 2}, {0, 2}},
    };
    for (const Case &c : cases) {
        if (std::string(c.device) == "radar")
            Check<CRadarDev>(c);
        else
            Check<CPUDev>(c);
    }
}
