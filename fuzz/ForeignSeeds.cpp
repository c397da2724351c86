// Seeds of the other makers' survey readers, built from their layouts.
#include "ForeignSeeds.h"

#include <hdf5.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A file that cannot be opened is skipped silently, so the folder must exist beforehand.
void Write(const std::filesystem::path& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The four bytes of the float in the host's own byte order.
std::string F32(float v) {
    char b[4];
    std::memcpy(b, &v, 4);
    return std::string(b, 4);
}

const char* kGga = "$GPGGA,101500.00,5545.00000,N,03730.00000,E,1,08,0.9,150.00,M,0.0,M,,*";

std::string Gga() {
    std::string s = kGga;
    unsigned sum = 0;
    // The NMEA checksum is the XOR of the characters between '$' and '*': index 0 and the last
    // character stay out. The result fits two hex digits.
    for (size_t i = 1; i + 1 < s.size(); ++i)
        sum ^= static_cast<unsigned char>(s[i]);
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    return s + hex;
}

} // namespace

void ForeignSeeds(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    // The folders come first because fopen creates none.
    for (const char* d : {"dt1", "mala", "dzg", "gprmax"})
        fs::create_directories(root / d);
    for (int pts : {4, 16})
        for (int bytes : {2, 4}) {
            std::string s = "1234\r\nseed\r\n2017-04-11\r\nNUMBER OF TRACES = 3\r\nNUMBER OF PTS/TRC = " + std::to_string(pts) +
                            "\r\nTOTAL TIME WINDOW = 50\r\nSTEP SIZE USED = 0.1\r\nPOSITION UNITS = m\r\n"
                            "NOMINAL FREQUENCY = 250\r\nTrace #1 at position 0\r\n" +
                            Gga() + "\r\n";
            // The dt1 target splits its input at the first NUL: text before it, trace bytes after.
            s.push_back('\0');
            for (int t = 0; t < 3; ++t) {
                std::string h = F32(float(t + 1)) + F32(float(t) * 0.1f) + F32(float(pts)) + F32(0) + F32(0) +
                                F32(float(bytes)) + F32(50);
                // Seven floats fill 28 bytes; zeros pad the trace header to 128. With 4 points of
                // 2 bytes a trace takes 136 bytes, and the three take 408.
                h.resize(128, '\0');
                s += h;
                // The samples differ from trace to trace: byte 2 is 26 in the first and 27 in the
                // second.
                for (int k = 0; k < pts * bytes; ++k)
                    s.push_back(char(k * 13 + t));
            }
            Write(root / "dt1" / ("d" + std::to_string(pts) + "_" + std::to_string(bytes)), s);
        }
    for (int bytes : {2, 4}) {
        std::string s = "SAMPLES:8\r\nTIMEWINDOW:20.5\r\nDISTANCE FLAG:1\r\nDISTANCE INTERVAL:0.05\r\nLAST TRACE:3\r\n"
                        "ANTENNAS:500\r\n1\t2020-01-01\t10:00:00\t55.75\tN\t37.5\tE\t150.0\tM\t1\r\n";
        s.push_back('\0');
        // After the NUL comes one flag byte, 1 for 4-byte samples and 0 for 2-byte ones, then 3
        // traces of 8 samples: 48 or 96 bytes.
        s.push_back(char(bytes == 4));
        for (int k = 0; k < 3 * 8 * bytes; ++k)
            s.push_back(char(k * 7));
        Write(root / "mala" / ("m" + std::to_string(bytes)), s);
    }
    // The dzg target also takes its settings from the first byte: '$' is 36, which gives one
    // channel and undated times.
    Write(root / "dzg" / "z1", "$GSSIS,0,1565099402.58\r\n" + Gga() + "\r\n\r\n$GSSIS,5,1565099403.58\r\n" +
                                   "$GPRMC,101501.00,A,5545.00300,N,03730.00000,E,0.5,0.0,010120,,,A\r\n"
                                   "$GSSIS,5,1565099404.58\r\n" +
                                   Gga() + "\r\n$GSSIS,9,1565099405.58\r\n" + Gga() + "\r\n");
    // A merged gprMax B-scan of 3 runs of 16 iterations at two receivers.
    const std::string out = (root / "gprmax" / "g1.out").string();
    const hid_t f = H5Fcreate(out.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (f < 0)
        return;
    const hid_t scalar = H5Screate(H5S_SCALAR);
    const double dt = 1.18e-11;
    const hid_t a = H5Acreate2(f, "dt", H5T_NATIVE_DOUBLE, scalar, H5P_DEFAULT, H5P_DEFAULT);
    H5Awrite(a, H5T_NATIVE_DOUBLE, &dt);
    H5Aclose(a);
    H5Sclose(scalar);
    const hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    // Without this, creating "/rxs/rx1/Ez" would fail, as the groups above the dataset do not
    // exist yet.
    H5Pset_create_intermediate_group(lcpl, 1);
    // Rows are iterations and columns are runs, stored row by row: v[4], 2.0, is iteration 1 of
    // run 1, both counted from 0.
    const hsize_t dims[2] = {16, 3};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    float v[48];
    for (int i = 0; i < 48; ++i)
        v[i] = float(i) * 0.5f;
    for (const char* name : {"/rxs/rx1/Ez", "/rxs/rx1/Hx", "/rxs/rx2/Ez"}) {
        const hid_t d = H5Dcreate2(f, name, H5T_NATIVE_FLOAT, space, lcpl, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, v);
        H5Dclose(d);
    }
    H5Sclose(space);
    H5Pclose(lcpl);
    H5Fclose(f);
}
