// The shared library exports its class and the C entry points, nothing else.
#include "Stratafind.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <filesystem>

namespace {

// Takes the library from the directory of the running test binary, so the working directory does
// not matter. RTLD_NOW makes an unresolved function fail here and not at a later call. The result
// is null on failure, which callers check.
void* OpenLibrary()
{
    const auto path = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "libStratafind.so";
    return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

} // namespace

// The C++ names are given in mangled form because dlsym knows no other; the first list ends with
// the container's constructor taking two bools.
TEST(StratafindExports, OnlyTheInterfaceIsVisible)
{
    void* lib = OpenLibrary();
    ASSERT_TRUE(lib) << ::dlerror();
    for (const char* name : {"stratafindCreate", "stratafindDestroy", "stratafindSetOnlyMin", "stratafindSetOnlyMax",
                             "stratafindSetWorkingAreas", "stratafindSetModeLayer",
                             "stratafindAddTraceAndGetLastPointsLayers", "_ZN18GPR_LinesContainerC1Ebb"})
        EXPECT_TRUE(::dlsym(lib, name)) << name;
    // The working area and the line stay inside.
    for (const char* name : {"_ZN11WorkingArea8addTraceEPKsi", "_ZN8GPR_Line8addPointEifi"})
        EXPECT_FALSE(::dlsym(lib, name)) << name;
    ::dlclose(lib);
}

TEST(StratafindExports, FaultsComeBackAsStatus)
{
    void* lib = OpenLibrary();
    ASSERT_TRUE(lib) << ::dlerror();
    // The types come from the header through decltype, while the addresses come from the opened
    // library, so the calls run through its exports.
    auto create = reinterpret_cast<decltype(&stratafindCreate)>(::dlsym(lib, "stratafindCreate"));
    auto destroy = reinterpret_cast<decltype(&stratafindDestroy)>(::dlsym(lib, "stratafindDestroy"));
    auto add = reinterpret_cast<decltype(&stratafindAddTraceAndGetLastPointsLayers)>(
        ::dlsym(lib, "stratafindAddTraceAndGetLastPointsLayers"));
    GPR_LinesContainer* d = create(1, 0);
    ASSERT_TRUE(d);
    short trace[64] = {};
    int user[2] = {-1, -1}, ret[2];
    // The first trace fixes the length at 64, which is why 32 samples are refused next.
    EXPECT_EQ(add(d, trace, 64, user, ret), STRATAFIND_OK);
    EXPECT_EQ(add(d, trace, 32, user, ret), STRATAFIND_OUT_OF_RANGE) << "a trace of another length";
    EXPECT_EQ(add(nullptr, trace, 64, user, ret), STRATAFIND_NO_DETECTOR);
    destroy(d);
    ::dlclose(lib);
}
