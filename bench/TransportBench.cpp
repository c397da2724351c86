// Throughput of the two service links without hardware: bytes per second
// through the D2XX calls (the loop stand-in, 4096-byte packets written and
// read back), and the processing unit's copy rate (one 1 MiB file in
// 512-byte blocks over the transport stand-in from the unit emulator)
// beside a plain file copy of the same bytes.
#include "CPUDev.h"
#include "Ftd2xx.h"
#include "Paths.h"
#include "PortChooser.h"
#include "PuEmulator.h"
#include "PuTransfer.h"
#include "Settings.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <dlfcn.h>

using namespace dlv;
namespace fs = std::filesystem;

namespace {

// Runs three independent measurements: a write and read-back through functions looked up at run
// time in the loop library, a download from an emulated unit through the real transfer classes,
// and a file copy as the yardstick. The last two share one temporary folder and the same file
// size, so their byte rates compare directly. The download needs its settings written before the
// device is opened, and a listing fetched before the first transfer.
constexpr std::size_t kFileBytes = 1 << 20;

const std::string &Dir() {
    // The static initialiser runs once, on the first call, so later callers get the same folder
    // and the environment is set a single time. Call this before anything that reads settings or
    // looks for the transport library.
    static std::string dir = [] {
        char tmpl[] = "/tmp/transportbenchXXXXXX";
        std::string d = ::mkdtemp(tmpl);
        ::setenv("XDG_CONFIG_HOME", d.c_str(), 1);
        ::setenv("DELVORA_PROGRAM_DIR", d.c_str(), 1);
        fs::copy_file(FERRYLIB, d + "/libFerrylib.so", fs::copy_options::overwrite_existing);
        return d;
    }();
    return dir;
}

void BM_D2xxLoop(benchmark::State &state) {
    void *lib = ::dlopen(FTD2XX_LOOP, RTLD_NOW | RTLD_LOCAL);
    auto open = reinterpret_cast<FT_OpenFn>(::dlsym(lib, "FT_Open"));
    auto write = reinterpret_cast<FT_WriteFn>(::dlsym(lib, "FT_Write"));
    auto read = reinterpret_cast<FT_ReadFn>(::dlsym(lib, "FT_Read"));
    auto close = reinterpret_cast<FT_CloseFn>(::dlsym(lib, "FT_Close"));
    FT_HANDLE h = nullptr;
    if (open(0, &h) != FT_OK) {
        state.SkipWithError("the loop stand-in does not open");
        return;
    }
    std::vector<uint8_t> out(4096, 1), in(4096);
    for (auto _ : state) {
        uint32_t n = 0;
        write(h, out.data(), uint32_t(out.size()), &n);
        read(h, in.data(), uint32_t(in.size()), &n);
        benchmark::DoNotOptimize(in.data());
    }
    // Both directions count: 4096 bytes out and 4096 back make 8192 per iteration.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 4096);
    // The handle is closed while the library is still loaded, because the close function's code
    // lives in it.
    close(h);
    ::dlclose(lib);
}
BENCHMARK(BM_D2xxLoop);

void BM_UnitCopy(benchmark::State &state) {
    // Comes first because it redirects the settings folder that the WriteProfileInt calls below
    // depend on.
    const std::string dir = Dir();
    test::FerryPeer peer;
    test::PuEmulator unit(peer);
    unit.Put(test::PuEmulator::Field("BIG.BIN"), std::vector<uint8_t>(kFileBytes, 7));
    WriteProfileInt(kCommSection, "SerialPortNumber", 3);
    WriteProfileInt(kCommSection, "RadarUDPPort", peer.Port());
    WriteProfileInt(kCommSection, "ProgramUDPPort", 0);
    CPUDev dev;
    if (dev.Open() != kLinkEthernet) {
        state.SkipWithError("the transport does not open");
        return;
    }
    std::vector<uint8_t> listing;
    dev.ListFiles(listing);
    CPuTransfer t(dev);
    // Each iteration downloads the same file into the same folder, so from the second one on the
    // target already exists.
    t.m_bOverwriteAll = true;
    test::NullProgress progress;
    for (auto _ : state)
        if (t.DownloadFile(listing.data(), dir, progress).empty())
            state.SkipWithError("the copy failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
// Wall-clock time includes the waits for the unit's answers, which the CPU time of this thread
// would leave out.
BENCHMARK(BM_UnitCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainCopy(benchmark::State &state) {
    const std::string from = Dir() + "/plain.bin", to = Dir() + "/plain-copy.bin";
    std::ofstream(from, std::ios::binary) << std::string(kFileBytes, '\7');
    for (auto _ : state)
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
