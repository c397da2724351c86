// The antenna table with its stored overrides, and the two outside
// libraries the radar side loads by name.
#include "Paths.h"
#include "RadarLine.h"
#include "SpoolbankLink.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

// Takes the library from the running test executable's own folder, found through /proc/self/exe,
// and throws if it is not there. Overwriting lets the copy be repeated when the target already
// exists.
void CopyBesideProgram(const char *lib) {
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / lib;
    fs::copy_file(built, JoinPath(ProgramDir(), lib), fs::copy_options::overwrite_existing);
}

} // namespace

TEST(AntennaTable, StoredSettingsOverrideOnlyWithTheMasterFile) {
    struct Case {
        const char *name;
        std::string master; // empty: no file
        bool enabled;
    };
    const std::string key = "aohqppsfugjooyojot=gvhxkd";
    std::string utf16;
    // Each character gets a zero byte after it, which is little-endian UTF-16 for ASCII text; the
    // case adds the FF FE mark. The leading "x" line keeps the key off the first line of the file.
    for (char c : "x\r\n" + key)
        utf16 += std::string{c, '\0'};
    const Case cases[] = {
        {"no file", "", false},
        {"8-bit, any letter case", "[a]\nAOHQPPSFUGJOOYOJOT=GVHXKD\n", true},
        {"UTF-16", "\xFF\xFE" + utf16, true},
        {"another text", "aohqppsfugjooyojot=nothing\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(JoinPath(ProgramDir(), "Master.ini"));
        if (!c.master.empty())
            WriteBytes(JoinPath(ProgramDir(), "Master.ini"), c.master);
        // Written again in every pass, because the save at the end of the first one replaces 33
        // with the built-in 28.
        WriteProfileInt("ANT05", "Fa", 33);
        CRadarDev dev;
        EXPECT_EQ(CRadarDev::IsParamChangingEnabled(), c.enabled);
        dev.LoadAllAntennas();
        EXPECT_EQ(dev.m_Antenna.Ant_Kod, 37) << "loading ends at the last entry";
        // Loading leaves m_Antenna at entry 37, so entry 5 has to be selected before its Fa can be
        // compared.
        ASSERT_TRUE(dev.SelectAntennaParams(5));
        EXPECT_EQ(dev.m_Antenna.Fa, c.enabled ? 33 : 28);
        if (!c.enabled && c.master.empty()) {
            // Saving writes the table whatever the switch says.
            dev.SaveAllAntennas();
            EXPECT_EQ(GetProfileInt("ANT05", "Fa", -1), 28);
            EXPECT_EQ(GetProfileString("ANT05", "AntName", ""), dev.m_AntennaTable[5].AntName);
        }
    }
    // The key is a setting: the built-in one no longer unlocks once it changes.
    WriteBytes(JoinPath(ProgramDir(), "Master.ini"), key);
    WriteProfileString("VedIzevo Init", "MasterKey", "other=key");
    EXPECT_FALSE(CRadarDev::IsParamChangingEnabled());
}

TEST(AntennaTable, SelectionKeepsTheUnitsOwnSlots) {
    CRadarDev dev;
    dev.LoadAllAntennas();
    // These two belong to the connected unit and not to the table entry, so choosing entry 19 must
    // leave them as set here.
    dev.m_Antenna.nModule = 4;
    dev.m_Antenna.nMemoryKind = 1;
    ASSERT_TRUE(dev.SelectAntennaParams(19));
    EXPECT_EQ(dev.m_Antenna.Ant_Kod, 19);
    EXPECT_EQ(dev.m_Antenna.nModule, 4);
    EXPECT_EQ(dev.m_Antenna.nMemoryKind, 1);
    // The last index is 37, so 38 is the first one refused. GetDefaultAntenna does not refuse: 99
    // is brought down to 37.
    EXPECT_FALSE(dev.SelectAntennaParams(38));
    EXPECT_FALSE(dev.StoreAntennaParams(38));
    EXPECT_EQ(CRadarDev::AntennaKey(7), "ANT07");
    CAntennaRecord a;
    EXPECT_EQ(CRadarDev::GetDefaultAntenna(99, &a), 37);
    EXPECT_EQ(a.Ant_Kod, 37);
}

TEST_F(RadarLine, OdometerCountsAsThePositionOfSensorType10) {
    Program(512);
    dev.m_nSensorType = 10;
    // Without the library every trace counts 0.
    ASSERT_TRUE(dev.ReceiveTracesK9(9, nullptr));
    EXPECT_EQ(dev.m_nPosition, 0);
    EXPECT_EQ(OfLast9(), 14) << "the odometer's mode byte";

    CRadarDev withLib;
    CopyBesideProgram("libOdometra.so");
    const std::string counter = TestPath("odometer");
    WriteBytes(counter, "1234\n");
    ::setenv("DLV_ODOMETER", counter.c_str(), 1);
    EXPECT_EQ(withLib.GetOdometraCount(), 1234);
    // The same device must see the new number, so the count is fetched at each call and not kept
    // from the first.
    WriteBytes(counter, "1240\n");
    EXPECT_EQ(withLib.GetOdometraCount(), 1240);
    ::unsetenv("DLV_ODOMETER");
    EXPECT_EQ(withLib.GetOdometraCount(), 0) << "no device: the library reports 1 and counts 0";
}

TEST(Spoolbank, LoadedByNameFromTheProgramFolder) {
    CSpoolbankLink link;
    EXPECT_FALSE(link.Load());
    ASSERT_FALSE(Messages().messages.empty());
    EXPECT_EQ(Messages().messages[0].caption, "DLL loading error");
    EXPECT_FALSE(link.SetCell("abc", 3));

    CopyBesideProgram("libSpoolbank.so");
    // The link that failed above is used again: a failed load does not stop a later one.
    ASSERT_TRUE(link.Load());
    link.ClearDataBuf();
    EXPECT_TRUE(link.SetCell("abcd", 4));
}
