// Writes the starting corpus of every fuzz target into <dir>/<target>/,
// through the program's own writers, so the seeds follow the formats.
#include "ColorSet.h"
#include "F4Profile.h"
#include "FileSEGY.h"
#include "F4Volume.h"
#include "ForeignSeeds.h"
#include "FuzzSupport.h"
#include "GPRProf.h"
#include "LayersProf.h"
#include "ProcScript.h"
#include "RadarFrame.h"
#include "ZipLayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <vector>

using namespace dlv;
namespace fs = std::filesystem;

namespace {

void Bytes(const fs::path& path, const std::vector<uint8_t>& b) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

void Fill(CF4Profile& p, int traces, int samples) {
    p.AllocTraces(traces, samples, true);
    p.m_header.nTimeRange = 64;
    p.m_header.fEpsilon = 4.0f;
    for (int t = 0; t < traces; ++t) {
        p.m_pTraceHeaders[size_t(t)].nPosition = t * 50;
        for (int s = 0; s < samples; ++s)
            p.SetSample(t, s, float((s * 37 + t * 11) % 200) - 100.0f);
    }
}

void Profiles(const fs::path& dir) {
    for (uint32_t flags : {0u, uint32_t(F4F_BZIP2), uint32_t(F4F_AUTOGAIN)})
        for (const char* ext : {".gpr", ".gpr2"}) {
            CF4Profile p(false);
            Fill(p, 3, 24);
            p.m_header.dwFlags |= flags;
            p.SaveFile((dir / ("p" + std::to_string(flags) + ext)).string());
        }
}

void OldProfiles(const fs::path& dir) {
    for (int samples : {16, 255}) {
        CGPRProf p(false);
        p.Allocate(3, samples);
        for (int t = 0; t < 3; ++t)
            for (int s = 0; s < samples; ++s)
                p.SetSample(t, s, short((s * 101 + t) % 4000 - 2000));
        p.Save((dir / ("o" + std::to_string(samples) + ".dat")).string());
    }
}

void Segy(const fs::path& dir) {
    for (int format : {1, 2, 3, 5})
        for (bool swap : {false, true}) {
            CFileSEGY s;
            s.Create(3, 10, 500, 200, 50, format, "C 1 seed");
            s.m_bSwap = swap;
            for (int t = 0; t < 3; ++t)
                for (int j = 0; j < 10; ++j)
                    s.SetSample(t, j, float(t * 10 + j));
            s.Write((dir / ("s" + std::to_string(format) + (swap ? "be" : "le") + ".sgy")).string());
        }
}

void Layers(const fs::path& dir) {
    const fs::path prof = dir / "layers-profile.gpr2";
    {
        CF4Profile p(false);
        Fill(p, 4, 64);
        p.SaveFile(prof.string());
    }
    CLayersProf l;
    l.m_strProfilePath = prof.string();
    l.NewFromProfileFile();
    l.AddLayerPoint(1, 20, 2, 0xFF0000, "Слой");
    l.AddLayerPoint(2, 30, 2, 0xFF0000);
    l.SetEditPoint(1, 500);
    l.m_bSaveProfile = false;
    l.Serialize((dir / "l.ldt").string(), true);
    fs::remove(prof);
}

void AcFiles(const fs::path& dir) {
    auto put = [](std::vector<uint8_t>& b, const void* v, size_t n) {
        const auto* p = static_cast<const uint8_t*>(v);
        b.insert(b.end(), p, p + n);
    };
    for (int8_t mode : {int8_t(0), int8_t(1)}) {
        std::vector<uint8_t> b;
        put(b, &mode, 1);
        const int32_t db = 70;
        put(b, &db, 4);
        const double pts[][2] = {{0.1, 0.0}, {0.5, 0.4}, {0.9, 1.0}};
        if (mode)
            for (const auto& pt : pts)
                put(b, pt, sizeof pt);
        Bytes(dir / ("g" + std::to_string(mode) + ".ac"), b);
    }
}

void Frames(const fs::path& dir) {
    const uint8_t payload[] = {1, 2, 3, 4, 5, 6, 7, 8};
    int n = 0;
    for (RadarFrameTag tag : {RadarFrameTag::Answer, RadarFrameTag::Request}) {
        std::vector<uint8_t> f = BuildRadarFrame(tag, radarframe::kRadarUnit, 35, payload, sizeof payload);
        f.insert(f.end(), radarframe::kAnswerTrailer, 0);
        Bytes(dir / ("f" + std::to_string(n++)), f);
        f.insert(f.begin(), {0, 0, 9, 9, 9});
        Bytes(dir / ("f" + std::to_string(n++)), f);
    }
}

} // namespace

void Blocks(const fs::path& dir) {
    for (bool bzip : {false, true}) {
        CF4Volume v;
        v.Allocate(2, 3, 16);
        for (int z = 0; z < 2; ++z)
            for (int t = 0; t < 3; ++t)
                for (int s = 0; s < 16; ++s)
                    v.SetSample(z, t, s, float((s * 7 + t * 3 + z) % 50) - 25.0f);
        if (bzip)
            v.m_header.dwFlags |= F4F_BZIP2;
        v.SaveFile((dir / (bzip ? "b1.prd" : "b0.prd")).string());
    }
}

void ColorSets(const fs::path& dir) {
    ColorSetKeys grey;
    for (int k = 0; k < kColorSetKeys; ++k)
        grey.key[k] = uint32_t(std::min(255, 16 * k)) * 0x010101u;
    WriteColorSet((dir / "grey.cs").string(), grey);
    ColorSetKeys hot;
    for (int k = 0; k < kColorSetKeys; ++k)
        hot.key[k] = uint32_t(k * 15) | uint32_t(255 - k * 15) << 16;
    WriteColorSet((dir / "hot.cs").string(), hot);
}

// Containers packed by the program's own zip layer: a profile and a side file.
void Containers(const fs::path& dir) {
    const fs::path src = dir / "src";
    fs::create_directories(src);
    CF4Profile p(false);
    p.AllocTraces(3, 16, true);
    p.SaveFile((src / "p.gpr2").string());
    std::FILE* f = std::fopen((src / "p.ldt").string().c_str(), "wb");
    if (f) {
        std::fputs("side file", f);
        std::fclose(f);
    }
    const int fd = ::open((dir / "c.gprx").string().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ZipFolderToFile(fd, src.string());
        ::close(fd);
    }
    fs::remove_all(src);
}

// Trace answers as the radar sends them, behind the byte that picks the receive command.
void Answers(const fs::path& dir) {
    auto put16 = [](std::vector<uint8_t>& p, unsigned v) {
        p.push_back(uint8_t(v));
        p.push_back(uint8_t(v >> 8));
    };
    const struct {
        uint8_t pick;
        int samples, sampleBytes, lead, tail;
    } kinds[] = {{0x08, 512, 2, 4, 4}, {0x09, 512, 2, 4, 4}, {0x0A, 512, 2, 4, 6}, {0x03, 136, 4, 7, 5}};
    int n = 0;
    for (const auto& k : kinds) {
        std::vector<uint8_t> payload(size_t(k.lead), 0);
        for (int i = 0; i < k.samples; ++i)
            for (int b = 0; b < k.sampleBytes; ++b)
                payload.push_back(uint8_t((i * 37 + b) & 0xFF));
        for (int i = 0; i < k.tail; i += 2)
            put16(payload, 1);
        std::vector<uint8_t> f = BuildRadarFrame(RadarFrameTag::Answer, radarframe::kRadarUnit, 0xF0, payload.data(),
                                                 payload.size());
        f.insert(f.end(), radarframe::kAnswerTrailer, 0);
        f.insert(f.begin(), k.pick);
        Bytes(dir / ("a" + std::to_string(n++)), f);
    }
}

void Scripts(const fs::path& dir) {
    CProcScript s;
    const double median[] = {5}, bands[] = {0, 0, 0, 1, 0.25, 0.5, 0.25};
    s.AddStep(32811, 1, median);
    s.AddStep(32807, 0, nullptr);
    s.AddStep(273, 7, bands);
    s.Save((dir / "chain.script").string());
}

// Track files of the map window: GPX, GPS log and controller records.
void Tracks(const fs::path& dir) {
    const std::pair<const char*, const char*> files[] = {
        {"t.gpx", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"><wpt lat=\"55.1\" "
                  "lon=\"37.1\"><name>w</name></wpt><trk><trkseg><trkpt lat=\"55.2\" lon=\"37.2\"><ele>10</ele>"
                  "<time>2024-05-06T07:08:09.250Z</time></trkpt></trkseg></trk></gpx>\n"},
        {"t.gps", "2024:05:06\t07:08:09.000\t55.1000000\tN\t37.2000000\tE\t100.00\n"
                  "M\t2024:05:06\t07:08:09.000\t255\tmark\n"
                  "2024:05:06 07:08:10.000 55.2 S 37.3 W 101\n"},
        {"t.gpc", "##2024/05/06,07:08:09.000,a,b,c,123.5,55.25,-37.5,x,y,z,w\n"},
    };
    for (const auto& [name, text] : files) {
        std::FILE* f = std::fopen((dir / name).string().c_str(), "wb");
        if (f) {
            std::fputs(text, f);
            std::fclose(f);
        }
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    fuzz::Quiet();
    const fs::path root = argv[1];
    const std::pair<const char*, void (*)(const fs::path&)> makers[] = {
        {"profile", Profiles}, {"oldprofile", OldProfiles}, {"segy", Segy},
        {"ldt", Layers},       {"acfile", AcFiles},         {"radarframe", Frames},
        {"block", Blocks},     {"colorset", ColorSets},     {"radaranswer", Answers},
        {"gprx", Containers},
        {"script", Scripts},
        {"tracks", Tracks},
    };
    for (const auto& [name, make] : makers) {
        fs::create_directories(root / name);
        make(root / name);
    }
    ForeignSeeds(root);
    return 0;
}
