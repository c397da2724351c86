// A whole-process yardstick for the bzip2 body of a 100,000 x 512 profile,
// to be timed beside lbzip2 on the same bytes:
//   bench_profile_io make DIR [TRACES]  writes DIR/plain.gpr2, DIR/bz.gpr2 and
//                               the bodies DIR/body.raw and DIR/body.bz2
//                               (fewer traces: for instruction counts)
//   bench_profile_io load FILE  loads FILE
//   bench_profile_io save IN OUT loads IN, saves it compressed to OUT
// All on every processor (the file threads set to the processor count);
// save-team saves with the program's own thread rule.
#include "F4Profile.h"

#include "AppOptions.h"
#include "File.h"

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

using namespace dlv;

namespace {

constexpr int kTraces = 100000;
constexpr int kSamples = 512;

bool Save(CF4Profile& p, const std::string& path, bool compressed) {
    if (compressed)
        p.m_header.dwFlags |= F4F_BZIP2;
    else
        p.m_header.dwFlags &= ~uint32_t(F4F_BZIP2);
    return p.SaveFile(path);
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

int Make(const std::string& dir, int traces) {
    CF4Profile p(false);
    p.AllocTraces(traces, kSamples, true);
    float* block = p.SampleBlock();
    uint32_t x = 1;
    for (int t = 0; t < traces; ++t) {
        float* row = block + size_t(t) * size_t(p.m_nStride);
        for (int s = 0; s < kSamples; ++s) {
            x = x * 1664525u + 1013904223u;
            const double wave = std::sin(s * 0.21 + t * 0.002) * 20000.0 * std::exp(-s / 150.0);
            row[s] = float(std::round(wave + double(x >> 22) - 512.0));
        }
        p.m_pTraceHeaders[size_t(t)].nPosition = t * 5;
    }
    if (!Save(p, dir + "/plain.gpr2", false) || !Save(p, dir + "/bz.gpr2", true))
        return 1;
    const std::string plain = Bytes(dir + "/plain.gpr2"), bz = Bytes(dir + "/bz.gpr2");
    Put(dir + "/body.raw", plain.substr(512));
    // Without the plain picture count behind the last stream.
    Put(dir + "/body.bz2", bz.substr(512, bz.size() - 512 - 4));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string cmd = argc > 1 ? argv[1] : "";
    // The -team commands keep the program's own thread rule.
    if (cmd != "save-team" && cmd != "load-team")
        AppOptions::Instance().fileThreads = omp_get_num_procs();
    if (cmd == "make" && (argc == 3 || argc == 4))
        return Make(argv[2], argc == 4 ? std::atoi(argv[3]) : kTraces);
    if ((cmd == "load" || cmd == "load-team") && argc == 3) {
        CF4Profile p(false);
        return p.LoadFile(argv[2]) ? 0 : 1;
    }
    if ((cmd == "save" || cmd == "save-team") && argc == 4) {
        CF4Profile p(false);
        return p.LoadFile(argv[2]) && Save(p, argv[3], true) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: bench_profile_io make DIR [TRACES] | load[-team] FILE | save[-team] IN OUT\n");
    return 2;
}
