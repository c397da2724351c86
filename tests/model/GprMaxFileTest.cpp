// The gprMax reader on small HDF5 files written here through libhdf5: the
// time step, the receivers in their numbers' order, the components' order,
// vector and matrix datasets, values that are no numbers, and refusals.
#include "GprMaxFile.h"
#include "StringTable.h"
#include "StrFormat.h"
#include "TestEnv.h"

#include <hdf5.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace dlv;
using dlv::test::TestPath;
using dlv::test::WriteBytes;

namespace {

// The length of dims is the dataset's rank, and values must hold as many numbers as the extents
// multiply to, because WriteHdf5 writes the whole extent from it.
struct Dataset {
    std::string name;           // under the root, e.g. "rxs/rx1/Ez"
    std::vector<hsize_t> dims;  // samples, or samples x traces
    std::vector<double> values; // row by row
};

// An HDF5 file with a root attribute dt (none when dt < 0) and the datasets.
void WriteHdf5(const std::string& path, double dt, const std::vector<Dataset>& sets) {
    // H5F_ACC_TRUNC replaces a file left by an earlier run.
    const hid_t f = H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_GE(f, 0);
    if (dt >= 0) {
        const hid_t scalar = H5Screate(H5S_SCALAR);
        const hid_t a = H5Acreate2(f, "dt", H5T_NATIVE_DOUBLE, scalar, H5P_DEFAULT, H5P_DEFAULT);
        H5Awrite(a, H5T_NATIVE_DOUBLE, &dt);
        H5Aclose(a);
        H5Sclose(scalar);
    }
    // The names are paths such as "rxs/rx1/Ez". This property list makes HDF5 create the groups on
    // the way; without it H5Dcreate2 would fail because "rxs/rx1" does not exist yet.
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    for (const Dataset& d : sets) {
        const hid_t space = H5Screate_simple(int(d.dims.size()), d.dims.data(), nullptr);
        const hid_t set = H5Dcreate2(f, d.name.c_str(), H5T_NATIVE_DOUBLE, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
        // H5S_ALL twice means the full extent in memory and in the file, so too few values would
        // be read past the end of the vector.
        H5Dwrite(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, d.values.data());
        H5Dclose(set);
        H5Sclose(space);
    }
    // Every id is closed before the reader opens the file, since HDF5 keeps a file open as long as
    // an object in it is.
    H5Pclose(lcpl);
    H5Fclose(f);
}

// samples x traces of base + k * 10 + t.
Dataset Matrix(const std::string& name, hsize_t samples, hsize_t traces, double base) {
    Dataset d{name, {samples, traces}, {}};
    // The trace index runs fastest, so sample k of trace t lies at k * traces + t. With base 1000,
    // sample 3 of trace 1 is 1031.
    for (hsize_t k = 0; k < samples; ++k)
        for (hsize_t t = 0; t < traces; ++t)
            d.values.push_back(base + double(k) * 10 + double(t));
    return d;
}

} // namespace

TEST(GprMaxFile, AMergedBScanReadsAsTracesOfItsTimeStep) {
    const std::string path = TestPath("merged.out");
    Dataset ez = Matrix("rxs/rx1/Ez", 4, 3, 1000);
    ez.values[2 * 3 + 1] = std::nan(""); // sample 2 of trace 1
    // The datasets are written out of the expected order, and each has its own base, so a reader
    // that picks the wrong component shows up in the values.
    WriteHdf5(path, 2.5e-11, {Matrix("rxs/rx1/Hx", 4, 3, 2000), ez, Matrix("rxs/rx1/Ex", 4, 3, 3000),
                              Matrix("rxs/rx1/Vrx", 4, 3, 4000)});
    CGprMaxFile f;
    ASSERT_TRUE(f.Open(path)) << f.Error();
    EXPECT_DOUBLE_EQ(f.m_dt, 2.5e-11);
    // Open alone already selects a receiver; ChooseReceiver is not called here.
    EXPECT_EQ(f.Receiver(), "rx1");
    // The known components in their own order, then the others.
    EXPECT_EQ(f.Fields(), (std::vector<std::string>{"Ex", "Ez", "Hx", "Vrx"}));
    ASSERT_TRUE(f.Choose("Ez")) << f.Error();
    EXPECT_EQ(f.m_survey.traces, 3);
    EXPECT_EQ(f.m_survey.samples, 4);
    // 4 samples of 2.5e-11 s are 1e-10 s, or 0.1 ns. The window counts samples, not the 3
    // intervals between them.
    EXPECT_DOUBLE_EQ(f.m_survey.timeWindowNs, 0.1);
    // With a single receiver the antenna text leaves out its name; the next test, with several,
    // expects "gprMax rx2 Hy".
    EXPECT_EQ(f.m_survey.antenna, "gprMax Ez");
    std::vector<float> out(4);
    ASSERT_TRUE(f.ReadTrace(1, out.data()));
    // Trace 1 is the second column of the matrix. Its third value would be 1021, but was replaced
    // by the NaN.
    EXPECT_EQ(out, (std::vector<float>{1001, 1011, 0, 1031})) << "a value that is no number reads as 0";
    ASSERT_TRUE(f.ReadTrace(2, out.data()));
    EXPECT_EQ(out[3], 1032);
    // The traces are 0 to 2, so 3 is the first index past the end.
    EXPECT_FALSE(f.ReadTrace(3, out.data()));
    EXPECT_FALSE(f.Choose("Ey"));
    EXPECT_EQ(f.Error(), StrFormat(LoadString(64628).c_str(), "Ey"));
}

TEST(GprMaxFile, ReceiversGoByTheirNumbersAndOneRunIsOneTrace) {
    const std::string path = TestPath("receivers.out");
    WriteHdf5(path, 1e-11,
              {Dataset{"rxs/rx10/Ez", {3}, {10, 11, 12}}, Dataset{"rxs/rx2/Ez", {3}, {20, 21, 22}},
               Dataset{"rxs/rx2/Hy", {3}, {30, 31, 32}}, Dataset{"rxs/rx1/Ez", {3}, {1, 2, 3}}});
    CGprMaxFile f;
    ASSERT_TRUE(f.Open(path)) << f.Error();
    // rx10 was written first, and sorting as text would put it before rx2. Only a comparison of
    // the numbers gives this order.
    EXPECT_EQ(f.Receivers(), (std::vector<std::string>{"rx1", "rx2", "rx10"}));
    // The receiver is chosen before its fields are asked for. Only rx2 has an Hy, so the list
    // proves the switch took place.
    ASSERT_TRUE(f.ChooseReceiver("rx2"));
    EXPECT_EQ(f.Fields(), (std::vector<std::string>{"Ez", "Hy"}));
    ASSERT_TRUE(f.Choose("Hy")) << f.Error();
    // A dataset with one extent holds samples only, which makes it a single trace of 3 samples.
    EXPECT_EQ(f.m_survey.traces, 1);
    EXPECT_EQ(f.m_survey.antenna, "gprMax rx2 Hy");
    std::vector<float> out(3);
    ASSERT_TRUE(f.ReadTrace(0, out.data()));
    EXPECT_EQ(out, (std::vector<float>{30, 31, 32}));
    EXPECT_FALSE(f.ChooseReceiver("rx3"));
    EXPECT_EQ(f.Error(), StrFormat(LoadString(64627).c_str(), "rx3"));
}

TEST(GprMaxFile, RefusalsSayWhy) {
    WriteBytes(TestPath("text.out"), "gprMax text output\n");
    WriteHdf5(TestPath("nodt.out"), -1, {Dataset{"rxs/rx1/Ez", {2}, {1, 2}}});
    WriteHdf5(TestPath("norx.out"), 1e-11, {Dataset{"other/Ez", {2}, {1, 2}}});
    WriteHdf5(TestPath("cube.out"), 1e-11, {Dataset{"rxs/rx1/Ez", {2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}}});
    struct Case {
        const char* name;
        std::string error;
    };
    // "missing.out" is never written and shares its message with "text.out", which exists but is
    // not HDF5. The other two are valid HDF5 files, one without dt and one without the rxs group.
    for (const Case& c : {Case{"text.out", LoadString(64622)}, Case{"nodt.out", LoadString(64623)},
                          Case{"norx.out", LoadString(64626)}, Case{"missing.out", LoadString(64622)}}) {
        // A new reader for each case, so no error text can be left over from the one before.
        CGprMaxFile f;
        EXPECT_FALSE(f.Open(TestPath(c.name))) << c.name;
        EXPECT_EQ(f.Error(), c.error) << c.name;
    }
    // Three extents: opened, but the component is refused.
    CGprMaxFile cube;
    ASSERT_TRUE(cube.Open(TestPath("cube.out"))) << cube.Error();
    // The number of extents is checked when the component is chosen, not when the file is opened.
    EXPECT_FALSE(cube.Choose("Ez"));
    EXPECT_EQ(cube.Error(), StrFormat(LoadString(64629).c_str(), "Ez"));
}
