// A whole-process yardstick for the job users otherwise script in numpy:
// read a DZT, subtract the mean trace, dewow, save; timed beside
// bench/dzt_job.py on the same file by bench/dzt_job_pair.sh.
//   bench_dzt_job make FILE [SCANS [SAMPLES]]  writes a one-channel 16-bit DZT
//                                              (100,000 x 512 unless given)
//   bench_dzt_job run IN OUT [WINDOW]          imports IN as File > Import >
//                                              DZT does, subtracts the mean
//                                              trace, dewows with WINDOW
//                                              (samples, 31 unless given) and
//                                              saves OUT uncompressed; the
//                                              time of each step to stderr
#include "Delvora32Doc.h"
#include "ForeignFormats.h"
#include "DztFile.h"
#include "F4Profile.h"
#include "FileAsk.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace dlv;

namespace {

int Make(const std::string& path, int scans, int samples) {
    CDztFile dzt;
    dzt.Prepare(1);
    uint8_t* h = dzt.Header(0);
    DztSetU16(h, dzt::kTag, 0x00FF);
    DztSetU16(h, dzt::kDataOffset, uint16_t(kDztHeaderSize));
    DztSetU16(h, dzt::kChannels, 1);
    DztSetU16(h, dzt::kBits, 16);
    DztSetU16(h, dzt::kSamples, uint16_t(samples));
    DztSetF32(h, dzt::kScansPerMetre, 50.0f);
    DztSetF32(h, dzt::kRange, 100.0f);
    DztSetF32(h, dzt::kPermittivity, 9.0f);
    h[dzt::kChannelMask] = 1;
    h[dzt::kFlags] = 0x01;
    DztSetU16(h, dzt::kChecksum, DztHeaderChecksum(h));
    if (!dzt.Create(path))
        return 1;
    // A decaying wave with a slow offset (the wow), a hyperbola-like ridge and noise.
    std::vector<float> scan(static_cast<size_t>(samples));
    uint32_t x = 1;
    for (int s = 0; s < scans; ++s) {
        for (int k = 0; k < samples; ++k) {
            x = x * 1664525u + 1013904223u;
            const double wave = std::sin(k * 0.21 + s * 0.002) * 12000.0 * std::exp(-k / 150.0);
            const double wow = 3000.0 * std::exp(-k / 60.0) + 0.001 * s;
            scan[size_t(k)] = float(wave + wow + double(x >> 24) - 128.0 + (k == 100 + s % 300 ? 8000 : 0));
        }
        if (!dzt.WriteScan(0, s, scan.data(), samples))
            return 1;
    }
    return dzt.Commit() ? 0 : 1;
}

struct OneAnswer : IFileAsker {
    std::string path;
    std::string Ask(const FileAsk&) override { return path; }
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

int Run(const std::string& in, const std::string& out, int window) {
    const auto t0 = Clock::now();
    CDelvora32Doc::s_pendingImport = FindForeignFormat("dzt");
    OneAnswer asker;
    asker.path = in;
    SetFileAsker(&asker);
    CDelvora32Doc doc;
    const bool imported = doc.OnNewDocument();
    SetFileAsker(nullptr);
    CDelvora32Doc::s_pendingImport = nullptr;
    if (!imported)
        return 1;
    const auto t1 = Clock::now();
    CF4Profile& p = doc.m_profile;
    if (!p.RemoveBackground(0, 1.0f, false))
        return 1;
    const auto t2 = Clock::now();
    p.DewowAll(window);
    const auto t3 = Clock::now();
    p.m_header.dwFlags &= ~uint32_t(F4F_BZIP2);
    if (!doc.OnSaveDocument(out))
        return 1;
    const auto t4 = Clock::now();
    std::fprintf(stderr, "import %.3f s  mean trace %.3f s  dewow %.3f s  save %.3f s\n", Seconds(t0, t1),
                 Seconds(t1, t2), Seconds(t2, t3), Seconds(t3, t4));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "make" && argc >= 3)
        return Make(argv[2], argc > 3 ? std::atoi(argv[3]) : 100000, argc > 4 ? std::atoi(argv[4]) : 512);
    if (what == "run" && argc >= 4)
        return Run(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 31);
    std::fprintf(stderr, "usage: bench_dzt_job make FILE [SCANS [SAMPLES]] | run IN OUT [WINDOW]\n");
    return 2;
}
