// The FTDI kind against the D2XX stand-in: traces from the radar model over
// a pseudo-terminal, the device that is not there, a library lacking a
// name, and the libftdi1 layer on a real device when one is attached.
#include "DeviceTestSupport.h"
#include "Ftd2xx.h"
#include "ModelTraces.h"
#include "Paths.h"
#include "RadarDev.h"
#include "RadarModel.h"
#include "Settings.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <dlfcn.h>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

void InstallD2xx(const std::string &built) {
    fs::create_directories(ProgramDir());
    fs::copy_file(built, JoinPath(ProgramDir(), "libFtd2xx.so"), fs::copy_options::overwrite_existing);
    WriteProfileInt(kCommSection, "SerialPortNumber", 5);
}

// An environment variable for the test's length.
struct Env {
    Env(const char *name, const std::string &value) : m_name(name) { ::setenv(name, value.c_str(), 1); }
    ~Env() { ::unsetenv(m_name); }
    const char *m_name;
};

bool Shown(const std::string &text) {
    for (auto &m : Messages().messages)
        if (m.text == text)
            return true;
    return false;
}

} // namespace

TEST(D2xx, TracesComeThroughEqualToTheRadars) {
    RadarEmulator emu;
    if (!emu.Ok())
        FAIL() << "no pseudo-terminal: this machine gives the test no serial line to play on";
    RadarModel model{emu};
    model.padEven = true;
    InstallD2xx(FTD2XX_LOOP);
    Env pty("DLV_D2XX_PTY", emu.SlavePath());
    CRadarDev::SetRequestSpacing(0);
    CRadarDev dev;
    ASSERT_EQ(dev.Open(), kLinkD2xx);
    EXPECT_EQ(dev.PortName(), "DirectDrv:");
    ProgramModelScan(dev, 512);
    ExpectModelTraces(dev, 300);
    dev.Close();
    CRadarDev::SetRequestSpacing(CRadarDev::kMinRequestGap);
}

TEST(D2xx, DeviceNotThereAsksTheChooserAgain) {
    InstallD2xx(FTD2XX_LOOP);
    Env absent("DLV_D2XX_ABSENT", "1");
    ScriptedChooser chooser;
    CSerPort port;
    EXPECT_EQ(port.Open(), kLinkSimulation);
    EXPECT_EQ(chooser.calls, 1u);
    EXPECT_TRUE(Shown("FTDI_Device not found"));
}

TEST(D2xx, MissingLibraryOrNameIsSaid) {
    {
        ScriptedChooser chooser;
        CSerPort port;
        EXPECT_FALSE(port.LoadD2xx());
        EXPECT_TRUE(Shown("Error FTD2XX: Can't Load Ftd2xx.dll"));
    }
    InstallD2xx(FTD2XX_NOPURGE);
    CSerPort port;
    EXPECT_FALSE(port.LoadD2xx());
    EXPECT_TRUE(Shown("Error FTD2XX: Can't Find FT_Purge"));
    // A call site whose name is missing says so and goes on.
    EXPECT_EQ(port.PurgeD2xx(FT_PURGE_RX), 1u);
    EXPECT_TRUE(Shown("Error FTD2XX: FT_Purge is not valid!"));
}

// The library shipped: ours over libftdi1, on a device when one is attached.
TEST(D2xxFtdi, RealDeviceOpensAtFiveMegabaud) {
#ifndef FTD2XX_FTDI
    GTEST_SKIP() << "built without libftdi1";
#else
    void *lib = ::dlopen(FTD2XX_FTDI, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto list = reinterpret_cast<FT_ListDevicesFn>(::dlsym(lib, "FT_ListDevices"));
    ASSERT_NE(list, nullptr);
    uint32_t count = 0;
    ASSERT_EQ(list(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    ::dlclose(lib);
    if (count == 0)
        GTEST_SKIP() << "no FTDI device attached (or libftdi1 cannot reach USB)";
    InstallD2xx(FTD2XX_FTDI);
    CSerPort port;
    EXPECT_EQ(port.Open(), kLinkD2xx) << "a UM232H-B described device";
#endif
}
