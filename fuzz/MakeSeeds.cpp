// Writes the starting corpus of every fuzz target into <dir>/<target>/,
// through the program's own writers, so the seeds follow the formats.
#include "AdGainFile.h"
#include "AsphaltCalibration.h"
#include "ColorSet.h"
#include "DztFile.h"
#include "EthernetSetup.h"
#include "F4Profile.h"
#include "FileSEGY.h"
#include "F4Volume.h"
#include "ForeignSeeds.h"
#include "GgaSeeds.h"
#include "FuzzSupport.h"
#include "GPRProf.h"
#include "GainCurveModel.h"
#include "GpsImportData.h"
#include "IniFile.h"
#include "LayersProf.h"
#include "ProcScript.h"
#include "RadarFrame.h"
#include "TestTemplate.h"
#if defined(DLV_FUZZ_GPX)
#include "Waytrace.h"
#endif
#include "ZipLayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

using namespace dlv;
namespace fs = std::filesystem;

namespace {

// A file that can't be opened is skipped without a message, so the folder in path must exist
// before the call; main and the makers create theirs first. An empty vector gives an empty file.
void Bytes(const fs::path& path, const std::vector<uint8_t>& b) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

// Reads in pieces of up to 4096 bytes until fread returns 0, which stands for the end of the file
// and for a read error alike. A file that doesn't open gives an empty vector, the same as an empty
// file.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::vector<uint8_t> b;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            b.insert(b.end(), buf, buf + n);
        std::fclose(f);
    }
    return b;
}

// Goes through the binary mode of Bytes, so the mix of \r\n and bare \n in the seed texts reaches
// the disk as written.
void Text(const fs::path& path, const std::string& text) { Bytes(path, std::vector<uint8_t>(text.begin(), text.end())); }

// The same file behind the byte that picks its reader.
void Picked(const fs::path& path, uint8_t pick, const std::vector<uint8_t>& file) {
    // Braces make a vector of one element with the value pick; parentheses would make a vector of
    // pick zero bytes.
    std::vector<uint8_t> b{pick};
    b.insert(b.end(), file.begin(), file.end());
    Bytes(path, b);
}

// Gives a profile a small signal that is the same on each run, so the corpus doesn't change from
// one run to the next. AllocTraces has to come first, because the trace headers and samples
// written after it need their storage.
void Fill(CF4Profile& p, int traces, int samples) {
    p.AllocTraces(traces, samples, true);
    p.m_header.nTimeRange = 64;
    p.m_header.fEpsilon = 4.0f;
    for (int t = 0; t < traces; ++t) {
        p.m_pTraceHeaders[size_t(t)].nPosition = t * 50;
        // The pattern wraps into -100 to 99: trace 2, sample 5 gives 5 * 37 + 2 * 11 = 207, which
        // is 7 after the modulo and -93 in the profile.
        for (int s = 0; s < samples; ++s)
            p.SetSample(t, s, float((s * 37 + t * 11) % 200) - 100.0f);
    }
}

// Three flag settings times two extensions make six files. The decimal flag value is part of the
// name, so the pair without an extra flag is p0.gpr and p0.gpr2.
void Profiles(const fs::path& dir) {
    for (uint32_t flags : {0u, uint32_t(F4F_BZIP2), uint32_t(F4F_AUTOGAIN)})
        for (const char* ext : {".gpr", ".gpr2"}) {
            CF4Profile p(false);
            Fill(p, 3, 24);
            // The flag is or-ed in, which keeps the bits the header already has, and it must be
            // set before SaveFile to have a part in what is written.
            p.m_header.dwFlags |= flags;
            p.SaveFile((dir / ("p" + std::to_string(flags) + ext)).string());
        }
}

// The samples wrap into -2000 to 1999, so the cast to short loses nothing. In the 255-sample file,
// trace 2, sample 254 gives 25656, then 1656 after the modulo, and -344.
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
    // Four SEG-Y sample format codes in two byte orders make eight files. DocImports reads
    // s1le.sgy and s5be.sgy back by name, so a change to the naming here has to be made there too.
    for (int format : {1, 2, 3, 5})
        for (bool swap : {false, true}) {
            CFileSEGY s;
            s.Create(3, 10, 500, 200, 50, format, "C 1 seed");
            s.m_bSwap = swap;
            // The samples count from 0 to 29 through the traces, small whole numbers that the
            // integer and the floating-point formats both hold exactly.
            for (int t = 0; t < 3; ++t)
                for (int j = 0; j < 10; ++j)
                    s.SetSample(t, j, float(t * 10 + j));
            s.Write((dir / ("s" + std::to_string(format) + (swap ? "be" : "le") + ".sgy")).string());
        }
}

// The layer object is built from a profile on disk, so a temporary one is saved first, in a scope
// of its own that ends before NewFromProfileFile runs. It is removed only after Serialize, and
// l.ldt is what stays in the corpus.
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

// Builds the gain file byte by byte: one byte of mode, four of db, then the points for mode 1.
// That makes g0.ac 5 bytes long and g1.ac 5 + 3 * 16 = 53.
void AcFiles(const fs::path& dir) {
    // Copies a value as it lies in memory, so the file takes the byte order of the machine that
    // makes the seeds.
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
        // to_string takes the int8_t as an int, which gives the digit 0 or 1 in the name and not a
        // control character.
        Bytes(dir / ("g" + std::to_string(mode) + ".ac"), b);
    }
}

// Each tag gives two files: the bare frame, then the same frame with bytes ahead of it. So f0 and
// f1 are answers, f2 and f3 requests.
void Frames(const fs::path& dir) {
    const uint8_t payload[] = {1, 2, 3, 4, 5, 6, 7, 8};
    int n = 0;
    for (RadarFrameTag tag : {RadarFrameTag::Answer, RadarFrameTag::Request}) {
        std::vector<uint8_t> f = BuildRadarFrame(tag, radarframe::kRadarUnit, 35, payload, sizeof payload);
        // kAnswerTrailer is a count here: that many zero bytes follow the frame.
        f.insert(f.end(), radarframe::kAnswerTrailer, 0);
        Bytes(dir / ("f" + std::to_string(n++)), f);
        // Five bytes that don't belong to the frame move its start from offset 0 to 5. The frame
        // was written out before this, so the insert changes the second file only.
        f.insert(f.begin(), {0, 0, 9, 9, 9});
        Bytes(dir / ("f" + std::to_string(n++)), f);
    }
}

} // namespace

// b0.prd is saved without the bzip2 flag and b1.prd with it; the volume is built anew for each,
// with the same samples.
void Blocks(const fs::path& dir) {
    for (bool bzip : {false, true}) {
        CF4Volume v;
        v.Allocate(2, 3, 16);
        // Samples wrap into -25 to 24: z = 1, t = 2, s = 15 gives 105 + 6 + 1 = 112, then 12, then
        // -13.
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
    // Multiplying by 0x010101 repeats one byte in the three colour places: k = 5 gives 80, or
    // 0x505050. The cap at 255 matters from k = 16 on, where 256 would spill into the neighbouring
    // byte.
    for (int k = 0; k < kColorSetKeys; ++k)
        grey.key[k] = uint32_t(std::min(255, 16 * k)) * 0x010101u;
    WriteColorSet((dir / "grey.cs").string(), grey);
    ColorSetKeys hot;
    // The low byte rises by 15 per key while the third byte falls by 15: k = 4 gives 60 and 195,
    // together 0xC3003C. Both fit their byte for k up to 17.
    for (int k = 0; k < kColorSetKeys; ++k)
        hot.key[k] = uint32_t(k * 15) | uint32_t(255 - k * 15) << 16;
    WriteColorSet((dir / "hot.cs").string(), hot);
}

// Containers packed by the program's own zip layer: a profile and a side file.
void Containers(const fs::path& dir) {
    // The folder holds what goes into the archive and is deleted at the end. The archive is made
    // beside it, not inside, so it can't become one of its own entries.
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
    // ZipFolderToFile takes a file descriptor, hence open and not fopen. O_TRUNC drops the content
    // of an earlier run, which could otherwise stay behind a shorter archive.
    const int fd = ::open((dir / "c.gprx").string().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        ZipFolderToFile(fd, src.string());
        ::close(fd);
    }
    fs::remove_all(src);
}

// Trace answers as the radar sends them, behind the byte that picks the receive command.
void Answers(const fs::path& dir) {
    // Appends the low byte first: 1 becomes 01 00.
    auto put16 = [](std::vector<uint8_t>& p, unsigned v) {
        p.push_back(uint8_t(v));
        p.push_back(uint8_t(v >> 8));
    };
    // A payload is lead zero bytes, then samples * sampleBytes pattern bytes, then 16-bit words of
    // value 1. The first kind comes to 4 + 512 * 2 + 4 = 1032 bytes.
    const struct {
        uint8_t pick;
        int samples, sampleBytes, lead, tail;
    } kinds[] = {{0x08, 512, 2, 4, 4}, {0x09, 512, 2, 4, 4}, {0x0A, 512, 2, 4, 6}, {0x03, 136, 4, 7, 5}};
    int n = 0;
    for (const auto& k : kinds) {
        std::vector<uint8_t> payload(size_t(k.lead), 0);
        // The bytes of one sample follow each other in value, and the mask wraps them: sample 7
        // starts at 7 * 37 = 259, which is stored as 3, and goes on with 4.
        for (int i = 0; i < k.samples; ++i)
            for (int b = 0; b < k.sampleBytes; ++b)
                payload.push_back(uint8_t((i * 37 + b) & 0xFF));
        for (int i = 0; i < k.tail; i += 2)
            put16(payload, 1);
        std::vector<uint8_t> f = BuildRadarFrame(RadarFrameTag::Answer, radarframe::kRadarUnit, 0xF0, payload.data(),
                                                 payload.size());
        f.insert(f.end(), radarframe::kAnswerTrailer, 0);
        // The pick byte is put in front after the frame is built, so BuildRadarFrame never sees it
        // as payload.
        f.insert(f.begin(), k.pick);
        Bytes(dir / ("a" + std::to_string(n++)), f);
    }
}

// Answers to the service and test commands: a well-formed answer frame of a
// few payload sizes behind each command's pick byte.
void ServiceAnswers(const fs::path& dir) {
    // The number runs over both loops, nine picks times three lengths, s0 to s26: pick 4 with 8
    // bytes is file 4 * 3 + 1 = s13.
    int n = 0;
    for (uint8_t pick = 0; pick < 9; ++pick)
        for (size_t len : {size_t(2), size_t(8), size_t(24)}) {
            std::vector<uint8_t> payload(len);
            // The cast wraps the pattern to a byte: pick 8, byte 23 is 23 * 11 + 8 = 261, stored
            // as 5.
            for (size_t i = 0; i < len; ++i)
                payload[i] = uint8_t(i * 11 + pick);
            std::vector<uint8_t> f = BuildRadarFrame(RadarFrameTag::Answer, radarframe::kRadarUnit, 0xF0,
                                                     payload.data(), payload.size());
            f.insert(f.end(), radarframe::kAnswerTrailer, 0);
            // Or-ing in 0x10 makes the leading bytes run from 0x10 to 0x18, while the payload was
            // built from the plain pick.
            f.insert(f.begin(), uint8_t(pick | 0x10));
            Bytes(dir / ("s" + std::to_string(n++)), f);
        }
}

void Scripts(const fs::path& dir) {
    CProcScript s;
    // The second argument of AddStep states how many parameters the array holds, 1 for median and
    // 7 for bands, and has to change together with it. A step without parameters passes 0 and no
    // array.
    const double median[] = {5}, bands[] = {0, 0, 0, 1, 0.25, 0.5, 0.25};
    s.AddStep(32811, 1, median);
    s.AddStep(32807, 0, nullptr);
    s.AddStep(273, 7, bands);
    s.Save((dir / "chain.script").string());
}

// Track files of the map window: GPX, GPS log and controller records.
void Tracks(const fs::path& dir) {
    // The GPS log has three shapes of line in one file: a fix split by tabs, a mark that starts
    // with M, and a fix split by spaces with shorter numbers.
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


// SIR files as the DZT export writes them: one and two channels.
void Dzts(const fs::path& dir) {
    for (int channels : {1, 2}) {
        CDztFile d;
        // Prepare comes before Header because the loop below fills the header of each channel in
        // place, through the pointer that Header returns.
        d.Prepare(channels);
        for (int c = 0; c < channels; ++c) {
            uint8_t* h = d.Header(c);
            DztSetU16(h, dzt::kTag, uint16_t(0x00FF));
            DztSetU16(h, dzt::kDataOffset, uint16_t(kDztHeaderSize));
            DztSetU16(h, dzt::kSamples, 256);
            DztSetU16(h, dzt::kBits, 16);
            DztSetU16(h, dzt::kChannels, uint16_t(channels));
            DztSetF32(h, dzt::kScansPerMetre, 20.0f);
            DztSetF32(h, dzt::kRange, 50.0f);
            DztSetF32(h, dzt::kPermittivity, 6.0f);
            // Copies the four characters without their closing zero.
            std::memcpy(h + dzt::kAntenna, "3101", 4);
            // The field is cleared before the sum is taken, so that no earlier value in it can
            // count, and the sum comes last because it has to see the other fields in their final
            // state.
            DztSetU16(h, dzt::kChecksum, 0);
            DztSetU16(h, dzt::kChecksum, DztHeaderChecksum(h));
        }
        const fs::path path = dir / ("d" + std::to_string(channels) + ".dzt");
        if (!d.Create(path.string()))
            continue;
        std::vector<float> v(256);
        // Scans are the outer loop and channels the inner one, so scan 0 of each channel is handed
        // over before scan 1 of the first.
        for (int s = 0; s < 3; ++s)
            for (int c = 0; c < channels; ++c) {
                // The values wrap into -1000 to 999: sample 255 of scan 2, channel 0 gives 9435 +
                // 22 = 9457, then 1457, then 457.
                for (int i = 0; i < 256; ++i)
                    v[size_t(i)] = float((i * 37 + s * 11 + c) % 2000 - 1000);
                d.WriteScan(c, s, v.data(), 256);
            }
        d.Commit();
    }
}

// Every importer of the profile document: DZT and SEG-Y from our writers,
// the formats we only read as small files of their layout.
void DocImports(const fs::path& dir) {
    // Dzts and Segy write into this folder under their own names, and the chosen files are copied
    // out behind a pick byte. If one of them was not written, ReadBytes gives nothing and the seed
    // is the pick byte alone.
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    Dzts(tmp);
    Picked(dir / "dzt1", 0, ReadBytes(tmp / "d1.dzt"));
    Picked(dir / "dzt2", 0, ReadBytes(tmp / "d2.dzt"));
    Segy(tmp);
    Picked(dir / "segy", 6, ReadBytes(tmp / "s1le.sgy"));
    Picked(dir / "segy-old", 7, ReadBytes(tmp / "s5be.sgy"));
    // The folder lies inside the corpus folder, so the files without a pick byte have to go again.
    fs::remove_all(tmp);
    // Overwrites two bytes in place, low byte first; the vector must already reach to at + 1.
    auto put16 = [](std::vector<uint8_t>& b, size_t at, unsigned v) {
        b[at] = uint8_t(v);
        b[at + 1] = uint8_t(v >> 8);
    };
    // memcpy puts the float at any offset, aligned or not, in the byte order of the machine.
    auto putF = [](std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); };
    {
        // ".dt": the sample count at 14404, records of count words and 4 bytes from 15420.
        std::vector<uint8_t> dt(15420 + 3 * (16 * 2 + 4));
        // The count of 16 has to match the record size used for the vector: 16 * 2 + 4 = 36 bytes,
        // three times, for a file of 15420 + 108 = 15528 bytes.
        put16(dt, 14404, 16);
        // The fill starts at the first record and leaves the head zero except for the count.
        for (size_t i = 15420; i < dt.size(); ++i)
            dt[i] = uint8_t(i * 7);
        Picked(dir / "dt", 1, dt);
        // "??T": records of a 156-byte head with its count at 4, then the words.
        std::vector<uint8_t> t(3 * (156 + 16 * 2));
        // A record takes 156 + 32 = 188 bytes, so the counts lie at 4, 192 and 380.
        for (int r = 0; r < 3; ++r)
            put16(t, size_t(r) * 188 + 4, 16);
        Picked(dir / "t", 2, t);
    }
    {
        // SRS: the ".par" length, the ".par" with the step, range and start, then the data.
        std::vector<uint8_t> par(512);
        putF(par, 460, 0.05f);
        putF(par, 464, 0.1f);
        putF(par, 488, 2.5f);
        std::vector<uint8_t> dat(3 * (156 + 16 * 2));
        for (int r = 0; r < 3; ++r)
            put16(dat, size_t(r) * 188 + 4, 16);
        std::vector<uint8_t> b(2);
        // The length of 512 is stored as 00 02, low byte first, and it tells where the second part
        // starts: at 2 + 512 = 514.
        put16(b, 0, unsigned(par.size()));
        b.insert(b.end(), par.begin(), par.end());
        b.insert(b.end(), dat.begin(), dat.end());
        Picked(dir / "srs", 3, b);
    }
    {
        std::string matrix;
        for (int t = 0; t < 3; ++t) {
            for (int k = 0; k < 30; ++k)
                matrix += std::to_string((k * 37 + t) % 200 - 100) + "\t";
            matrix += "\n";
        }
        Picked(dir / "txt-matrix", 4, std::vector<uint8_t>(matrix.begin(), matrix.end()));
        const std::string list = "title\n1 0.0 10\n1 0.5 -20\n2 0.0 30\n2 0.5 -40\n";
        Picked(dir / "txt-list", 4, std::vector<uint8_t>(list.begin(), list.end()));
    }
    {
        // SCAN: tagged header fields in the first window, samples after 310 bytes.
        std::vector<uint8_t> scan(310 + 3 * 64 * 2, 0);
        static const char tags[] = "CF" "IDS-700\0" "TY" "\x02\x00" "NC" "\x01\x00";
        // The text has zero bytes inside, so its length comes from sizeof and not from strlen.
        // With the closing zero that makes 19 bytes, at offsets 10 to 28.
        std::memcpy(scan.data() + 10, tags, sizeof tags);
        Picked(dir / "scan", 5, scan);
    }
}

void AdGains(const fs::path& dir) {
    AdGainFile ad;
    ad.factors = {1.0f, 1.5f, 2.0f, 4.0f, 8.0f};
    ad.Write((dir / "a.ad").string());
}

void GainCurves(const fs::path& dir) {
    GainCurveModel m;
    // Saved before mode and points are set, so the first file holds the model in its default
    // state.
    m.Save((dir / "linear.ac").string());
    m.mode = 1;
    m.points = {{0.1, 0.0}, {0.4, 0.5}, {0.9, 1.0}};
    m.Save((dir / "curve.ac").string());
}

void Templates(const fs::path& dir) {
    const std::string path = (dir / "t.tpl").string();
    const auto& params = metrology::TemplateParameters(metrology::TemplateMode::Test);
    // Takes four parameters at most, fewer if the mode has fewer. The limits grow with the index,
    // so Min stays below Max: parameter 2 gets 2 and 25.5.
    for (size_t i = 0; i < params.size() && i < 4; ++i) {
        metrology::WriteTemplateText(path, params[i], "Min", std::to_string(i));
        metrology::WriteTemplateText(path, params[i], "Max", std::to_string(i * 10 + 5) + ".5");
    }
}

// GPX tracks through the track library's writer.
void Gpx(const fs::path& path) {
#if defined(DLV_FUZZ_GPX)
    const std::string p = path.string();
    // Widens the path byte by byte, one 16-bit unit for each, which matches the real path as long
    // as it is plain ASCII.
    const std::u16string wide(p.begin(), p.end());
    // The gpx calls take no handle, so the library itself holds the open output. The calls
    // therefore have to come in this order: open, track begin, points, track end, marker, close.
    if (gpxOpenFileForWrite(wide.c_str(), 0) != GPX_OK)
        return;
    gpxWriteTrackBegin(u"line");
    for (int i = 0; i < 3; ++i) {
        GpxSystemTime t{2024, 5, 0, 6, 7, 8, uint16_t(9 + i), 0};
        gpxWriteTrackPoint(55.1 + i * 0.001, 37.2 + i * 0.001, 150 + i, &t);
    }
    gpxWriteTrackEnd();
    // The marker repeats the position of the first track point and the time of the second, 9 + 1 =
    // 10.
    GpxSystemTime t{2024, 5, 0, 6, 7, 8, 10, 0};
    gpxWriteMarker(55.1, 37.2, &t, u"mark");
    gpxCloseFileForWrite();
#else
    (void)path;
#endif
}

// Without DLV_FUZZ_GPX the body of Gpx does nothing, and the target's folder stays empty.
void Waytraces(const fs::path& dir) { Gpx(dir / "t.gpx"); }

// The GPS import's files: a GPX track and the ".gps" text our writer makes
// from it; ".gpc", ".log" and the offset table as small files of their layout.
void GpsImports(const fs::path& dir) {
    Gpx(dir / "t.gpx");
    GpsImportData gps;
    gps.m_fileExt = "gps";
    // Six points one second apart. Positions are given in minutes of arc, so 55.1 degrees becomes
    // 3306, and each point moves on by 0.01 of a minute.
    for (int i = 0; i < 6; ++i) {
        GpsTrackPoint pt{};
        pt.time = UtcFileTime(2024, 5, 6, 7, 8, 9 + i, 0);
        pt.latitude = 55.1 * 60 + i * 0.01;
        pt.longitude = 37.2 * 60 + i * 0.01;
        pt.altitude = 150000;
        gps.m_points.push_back(pt);
    }
    // Both spans are read from the first and last point, so this has to follow the loop: front and
    // back need a list that isn't empty.
    gps.m_trackStart = gps.m_profileStart = gps.m_points.front().time;
    gps.m_trackEnd = gps.m_profileEnd = gps.m_points.back().time;
    gps.BuildTrackCurves();
    // The stretch asked for runs from the second point to the fifth, so it begins and ends inside
    // the track.
    gps.WriteProfileGPS((dir / "t.gps").string(), 1, gps.m_points[1].time, gps.m_points[4].time);
    std::string gpc;
    for (int i = 0; i < 3; ++i)
        gpc += "##2024/05/06,07:08:0" + std::to_string(i) + ".000,aaaaaaaaaa,bbbbbbbbbb,cccccccccc,123.5" +
               std::to_string(i) + ",55.25,-37.5,xxxxxxxxxx,yyyyyyyyyy,zzzzzzzzzz,wwwwwwwwww\n";
    Text(dir / "t.gpc", gpc);
    std::u16string log = u"133594936890000000 5530.5 3712.25 150.0\r\n133594936900000000 5530.6 3712.30 151.0\r\n";
    // The end pointer steps in 16-bit units before the cast, so the range covers two bytes per
    // character. Adding size() after the cast would take only half of the text.
    Bytes(dir / "t.log", std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(log.data()),
                                              reinterpret_cast<const uint8_t*>(log.data() + log.size())));
    Text(dir / "o.cfg", "1 100 -200 300\n2 -100 200 0\n");
}

// Trace and parameter answers of the Ethernet radar, behind the mode and channel bytes.
void Datagrams(const fs::path& dir) {
    int n = 0;
    for (uint8_t mode : {uint8_t(0x80), uint8_t(0x03), uint8_t(0x8A)}) {
        std::vector<uint8_t> payload(1040);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i * 13);
        std::vector<uint8_t> f = BuildRadarFrame(RadarFrameTag::Answer, radarframe::kRadarUnit, 0xF0, payload.data(),
                                                 payload.size());
        f.insert(f.end(), radarframe::kAnswerTrailer, 0);
        // Eight bytes go ahead of the frame: the mode, 0x13 and six zeros. The frame is built
        // alike each time, so the three files differ in their first byte alone.
        f.insert(f.begin(), {mode, 0x13, 0, 0, 0, 0, 0, 0});
        Bytes(dir / ("g" + std::to_string(n++)), f);
    }
}

void PlbOptions(const fs::path& dir) {
    // WriteDlvOptions is given a folder and not a file name, so it writes into one of its own, and
    // the result is read back under the name DlvOptions.ini.
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    EthernetOptions o{"192.168.0.10", "192.168.0.12", 45317, 6768};
    WriteDlvOptions(tmp.string(), o);
    Bytes(dir / "DlvOptions.ini", ReadBytes(tmp / "DlvOptions.ini"));
    fs::remove_all(tmp);
    // The two addresses of the options above as eight raw bytes, four for each.
    Bytes(dir / "addresses.bin", {192, 168, 0, 10, 192, 168, 0, 12});
}

void RoadCalibrations(const fs::path& dir) {
    // The table has its full length, with 1000 to 1063 in the first 64 entries and 0 in the rest.
    std::vector<float> table(kAsphaltCalibrationSize, 0.0f);
    for (int i = 0; i < 64; ++i)
        table[size_t(i)] = 1000.0f + float(i);
    std::string error;
    WriteAsphaltCalibration((dir / "r.cal").string(), table, 0.1, &error);
}

void MasterInis(const fs::path& dir) {
    Text(dir / "Master.ini", "[Master]\r\naohqppsfugjooyojot=gvhxkd\r\n");
    // The same lines in 16-bit characters, in the byte order of the machine and without a byte
    // order mark.
    std::u16string wide = u"[Master]\r\naohqppsfugjooyojot=gvhxkd\r\n";
    Bytes(dir / "Master16.ini", std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(wide.data()),
                                                     reinterpret_cast<const uint8_t*>(wide.data() + wide.size())));
}

void ProgramInis(const fs::path& dir) {
    IniFile ini((dir / "Set.ini").string());
    ini.WriteString("Set", "Com", "3");
    ini.WriteString("Set", "Name", "Радар");
    ini.WriteString("Other", "Scale", "0.25");
}

void ProezdRuns(const fs::path& dir) {
    // The first kilometre starts at metre 350 and is 650 long, so the second begins at 650. Both
    // fragments of the run use this list.
    const std::string km = "<Km number=\"12\" m_begin=\"350\" m_end=\"999\" begin=\"0\" length=\"650\"/>"
                           "<Km number=\"13\" m_begin=\"0\" m_end=\"999\" begin=\"650\" length=\"1000\"/>";
    Text(dir / "run.xml", "<Proezd number=\"1\" car=\"2\" audit=\"3\" year=\"2024\" month=\"5\" railway=\"17\">"
                          "<Fragment name=\"A\" km_begin=\"12\" m_begin=\"350\" hod=\"0\" salon=\"1\"><KmList>" +
                              km + "</KmList></Fragment><Fragment napr_name=\"\xCC\xEE\"><KmList>" + km +
                              "</KmList></Fragment></Proezd>");
    // The quote opened before x is closed by the one after number=, so the tags between them fall
    // into the attribute value, and no element but the root has an end tag.
    Text(dir / "broken.xml", "<Proezd><Fragment name=\"x><KmList><Km number=\"9\" length=\"</Proezd>");
}

void HeightTables(const fs::path& dir) {
    // Besides plain rows there is a comment line, a row that ends in a semicolon and one whose
    // first number is 0.
    Text(dir / "h.txt", "# picket m height\r\n1 0.5 10.0\r\n1 1.0 9.5;\r\n1 1.9 9.0\r\n0 5 1\r\n");
    std::u16string wide = u"1 0.5 10.0\r\n1 1.5 9.0\r\n";
    Bytes(dir / "h16.txt", std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(wide.data()),
                                                reinterpret_cast<const uint8_t*>(wide.data() + wide.size())));
}

// The profile window's text imports: CSV samples (8-bit and UTF-16), the
// height table and the mark positions.
void CsvImports(const fs::path& dir) {
    // Rows are split by semicolons or by a comma, the first has one field more than the others,
    // and one number has an exponent.
    Text(dir / "c.csv", "1;0.1;0.2;0.3\n2,4,5\n3;-1.5e3;2\n4;7;8\n5;1;1\n6;2;2\n");
    std::u16string wide = u"1;0.1;0.2\r\n2;2\r\n3;4\r\n4;8\r\n";
    Bytes(dir / "c16.csv", std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(wide.data()),
                                                reinterpret_cast<const uint8_t*>(wide.data() + wide.size())));
}

void HeightImports(const fs::path& dir) {
    Text(dir / "h.txt", "# pk dist h\r\n12;35.5;101.3\r\n12 37.0 102.3\r\n12 40 99.5\r\n13 0 50\r\n");
}

// Row 3 stands ahead of row 2, so the marks come in neither number nor position order.
void MarkTables(const fs::path& dir) { Text(dir / "m.txt", "1 10.0\r\n3 120.0\r\n2 80.0\r\n4 200\r\n"); }

// The metrology texts, the label set and the instances' shared block.
void CalTexts(const fs::path& dir) {
    Text(dir / "a.cal", "A1=3000\r\nA2=500\r\nU=10\r\nD1=15\r\n0.10 0.12\r\n0.50 0.55\r\n1 2 3 4 5\r\n");
    Text(dir / "p.cal", "0.5 1.0 0.25\n");
}

// The keys are written in both cases, and the last line has no equals sign.
void TdlTexts(const fs::path& dir) { Text(dir / "ver.txt", "K_DL1=1.05\r\nk_dl2=0.98\r\nK_DL3=1e3\r\nx\r\n"); }

void LabelSets(const fs::path& dir) {
    Text(dir / "l.txt", "1 pipe\r\n2 cable\r\n9 void\r\n10 no\r\n");
    std::u16string wide = u"1 pipe\r\n3 cable\r\n";
    Bytes(dir / "l16.txt", std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(wide.data()),
                                                reinterpret_cast<const uint8_t*>(wide.data() + wide.size())));
}

// The processing unit's answers: each a byte (the transport got it), a
// 16-bit length and the bytes; first a byte of choices.
void PuAnswers(const fs::path& dir) {
    // Wraps one answer: 1, the length with its low byte first, the bytes. An empty answer is thus
    // 01 00 00, and the length has to fit 16 bits.
    auto answer = [](std::vector<uint8_t>& v, const std::vector<uint8_t>& a) {
        v.push_back(1);
        v.push_back(uint8_t(a.size()));
        v.push_back(uint8_t(a.size() >> 8));
        v.insert(v.end(), a.begin(), a.end());
    };
    auto le32 = [](std::vector<uint8_t>& v, size_t at, uint32_t x) {
        for (int i = 0; i < 4; ++i)
            v[at + size_t(i)] = uint8_t(x >> (8 * i));
    };
    // An older profile, as the unit keeps its lines: downloaded, it is converted.
    const fs::path dat = dir / "line.tmp";
    {
        // The profile is saved, read back as bytes and deleted, so line.tmp doesn't stay behind as
        // a seed.
        CGPRProf p(false);
        p.Allocate(2, 16);
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 16; ++k)
                p.SetSample(t, k, short(k * 100 - t));
        p.Save(dat.string());
    }
    const std::vector<uint8_t> file = ReadBytes(dat);
    fs::remove(dat);
    std::vector<uint8_t> info(49, 0);
    info[4] = 2;
    le32(info, 8, 512u << 20);
    le32(info, 12, 1000);
    // Two zero bytes, then one 32-byte entry: eight characters of name and three of extension
    // without a dot, and the file size in the last four bytes.
    std::vector<uint8_t> list(2 + 32, ' ');
    list[0] = 0;
    list[1] = 0;
    std::memcpy(list.data() + 2, "LINE0001DAT", 11);
    le32(list, 2 + 28, uint32_t(file.size()));
    const std::vector<uint8_t> opened = {0, 0, 1, 0, 0, 0};
    // The answers are laid down in the order the transfer reads them, so it matters as much as
    // their content: 4 is the upload, 8 the deletion, and 0 and 1 download the file block by
    // block.
    for (uint8_t pick : {uint8_t(0), uint8_t(1), uint8_t(4), uint8_t(8)}) {
        std::vector<uint8_t> v = {pick};
        answer(v, info);
        answer(v, list);
        if (pick == 4) {
            answer(v, info);                 // before the upload
            answer(v, {0, 0, 1, 0, 0, 0});   // created, handle 1
            answer(v, {0, 0, 1, 0, 0, 0});   // the next block expected: 1
            answer(v, {});                   // closed
        } else if (pick != 8) {
            answer(v, opened);
            for (size_t at = 0; at < file.size(); at += 512) {
                // A block carries 512 bytes except for the last, which takes the rest: 1300 bytes
                // would give 512, 512 and 276.
                const size_t n = std::min<size_t>(512, file.size() - at);
                std::vector<uint8_t> block = {0, 0, 0, 0};
                // A file whose size is a multiple of 512 marks its last full block; no empty block
                // follows.
                if (at + n == file.size())
                    block[0] = block[1] = 0xFF; // the last block
                block.insert(block.end(), file.begin() + long(at), file.begin() + long(at + n));
                answer(v, block);
            }
            answer(v, {}); // closed
        } else {
            answer(v, {}); // deleted
        }
        Bytes(dir / ("p" + std::to_string(pick)), v);
    }
}

// Code files for a unit's memory and the unit's answers behind them.
void RomImages(const fs::path& dir) {
    std::vector<uint8_t> code(300);
    for (size_t i = 0; i < code.size(); ++i)
        code[i] = uint8_t(i * 7);
    const uint8_t ok[2] = {0, 0};
    std::vector<uint8_t> f = BuildRadarFrame(RadarFrameTag::Answer, radarframe::kRadarUnit, 0xF0, ok, sizeof ok);
    f.insert(f.end(), radarframe::kAnswerTrailer, 0);
    int n = 0;
    for (uint8_t pick : {uint8_t(0), uint8_t(2), uint8_t(9), uint8_t(16), uint8_t(24), uint8_t(33)}) {
        // The length of 300 goes in as 2C 01, low byte first, so the place where the code ends and
        // the answers begin can be found.
        std::vector<uint8_t> v = {pick, uint8_t(code.size()), uint8_t(code.size() >> 8)};
        v.insert(v.end(), code.begin(), code.end());
        // The same good answer six times, each with its trailer, one after the other.
        for (int i = 0; i < 6; ++i)
            v.insert(v.end(), f.begin(), f.end());
        Bytes(dir / ("r" + std::to_string(n++)), v);
    }
}

// What a bar-code scanner sends: bursts, each a 16-bit length and its bytes.
void BarCodeBursts(const fs::path& dir) {
    // The second set has signs, blanks ahead of the number, trailing text and a number too large
    // for 64 bits.
    const char* const bursts[][3] = {{"4711\r\n", "x", "lane 3"}, {"-42", "  +17 x", "99999999999999999999999"}};
    int n = 0;
    for (const auto& set : bursts) {
        std::vector<uint8_t> v;
        for (const char* b : set) {
            // strlen leaves out the closing zero, so the burst x takes three bytes: 1, 0 and the
            // letter. The first file comes to 19 bytes.
            const size_t len = std::strlen(b);
            v.push_back(uint8_t(len));
            v.push_back(uint8_t(len >> 8));
            v.insert(v.end(), b, b + len);
        }
        Bytes(dir / ("b" + std::to_string(n++)), v);
    }
}

void InstanceBlocks(const fs::path& dir) {
    // A block of 1024 zero bytes, with a 32-bit number at the start and the path behind it from
    // offset 4. Its 23 characters end at byte 50, and the zeros after them close the text.
    std::vector<uint8_t> b(1024, 0);
    const uint32_t window = 4242;
    std::memcpy(b.data(), &window, 4);
    const std::u16string path = u"/home/user/profile.gpr2";
    std::memcpy(b.data() + 4, path.data(), path.size() * 2);
    Bytes(dir / "block", b);
    // Not one byte here is zero, so a text read from this block finds no end inside it.
    Bytes(dir / "full", std::vector<uint8_t>(1024, 0x41));
}

// Without a target each maker runs; with one, only the maker of that name. A name that matches
// nothing writes nothing and still returns 0, while a wrong number of arguments returns 2.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <corpus folder> [target]\n", argv[0]);
        return 2;
    }
    fuzz::Quiet();
    const fs::path root = argv[1];
    // A fuzz test needs the seeds of its own target only.
    const std::string only = argc == 3 ? argv[2] : "";
    // Compares whole names, and an empty filter lets everything through.
    const auto wanted = [&](std::initializer_list<std::string_view> names) {
        return only.empty() || std::find(names.begin(), names.end(), only) != names.end();
    };
    // The name serves as the filter and as the folder under root, so renaming an entry moves its
    // seeds.
    const std::pair<const char*, void (*)(const fs::path&)> makers[] = {
        {"profile", Profiles}, {"oldprofile", OldProfiles}, {"segy", Segy},
        {"ldt", Layers},       {"acfile", AcFiles},         {"radarframe", Frames},
        {"block", Blocks},     {"colorset", ColorSets},     {"radaranswer", Answers},
        {"gprx", Containers},
        {"script", Scripts},
        {"tracks", Tracks},
        {"dzt", Dzts},         {"docimport", DocImports},   {"adgain", AdGains},
        {"gaincurve", GainCurves}, {"template", Templates}, {"gpsimport", GpsImports},
        {"waytrace", Waytraces}, {"plbdatagram", Datagrams}, {"plboptions", PlbOptions},
        {"roadcal", RoadCalibrations}, {"masterini", MasterInis}, {"programini", ProgramInis},
        {"proezd", ProezdRuns}, {"heighttable", HeightTables},
        {"csvimport", CsvImports}, {"heightimport", HeightImports}, {"marktable", MarkTables},
        {"radarservice", ServiceAnswers}, {"calibration", CalTexts}, {"tdl", TdlTexts}, {"labelset", LabelSets}, {"instanceblock", InstanceBlocks},
        {"putransfer", PuAnswers}, {"romimage", RomImages}, {"barcode", BarCodeBursts},
    };
    for (const auto& [name, make] : makers) {
        if (!wanted({name}))
            continue;
        // The folder is made here, which is why the makers can write into theirs at once.
        fs::create_directories(root / name);
        make(root / name);
    }
    // These two get the root and not a folder of their own. One of the four names is enough to run
    // ForeignSeeds as a whole.
    if (wanted({"dt1", "mala", "dzg", "gprmax"}))
        ForeignSeeds(root);
    if (wanted({"gga"}))
        GgaSeeds(root);
    return 0;
}
