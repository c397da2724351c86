// The layer file: layout, round trips, compressed series of streams, damaged
// files, the profile it names and how it is found.
#include "LayerTestUtil.h"
#include "LayersProf.h"
#include "TestEnv.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <array>
#include <random>
#include <sys/resource.h>

using namespace dlv;
using namespace dlv::test;
namespace fs = std::filesystem;

namespace {

// Copies the number's bytes as they lie in memory, so the fixtures match the file on a
// little-endian machine. The explicit length keeps zero bytes, which a plain C string would end
// at.
std::string I32(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string F64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }
std::string U8(int v) { return std::string(1, char(uint8_t(v))); }

// One boundary takes 40 bytes: four integers, two doubles and two more integers, with no padding
// between them. The offsets in the damage test depend on this.
std::string Boundary(int depth, int sample, uint32_t color, int id, double eps, double vel, int thickness, int sel) {
    return I32(depth) + I32(sample) + I32(int32_t(color)) + I32(id) + F64(eps) + F64(vel) + I32(thickness) + I32(sel);
}

// 13 characters, the length byte written in the header below. The folder is a Windows one on
// purpose: the file name alone has to lead to the profile.
const char* const kStoredPath = "C:\\Data\\p.gpr";

// Two rows (2 and 3 boundaries), one edit point, three names, the last one
// Cyrillic in code page 1251 and no longer used.
struct Fixture {
    // The parts are kept separate so that tests can pack them as separate streams, cut inside one
    // of them, or work out where a row begins.
    std::string header, row0, row1, tail;
    std::string Bytes() const { return header + row0 + row1 + tail; }
};

Fixture HandBuilt() {
    Fixture f;
    // Row count at byte 0, index of the last name at byte 4, time range at byte 12, path length at
    // byte 16 and the path after it. The whole header is 30 bytes long.
    f.header = I32(2) + I32(2) + I32(12) + I32(64) + U8(13) + kStoredPath;
    // A row is its boundary count and then 40 bytes for each, here 4 + 80 = 84. The bottom is at
    // 256 * 18.75 = 4800 mm.
    f.row0 = I32(2) + Boundary(0, 0, 0xFF00FF, 0, 4.0, 150.0, 4800, 0) +
             Boundary(4800, 256, 0xFFFFFF, 1, 4.0, 150.0, 0, 0);
    // The middle boundary is at sample 128, 2400 mm, and changes the velocity to 100 mm/ns. The
    // 128 samples below it make 128 * 64 * 100 / 512 = 1600 mm, so the bottom comes to 4000.
    f.row1 = I32(3) + Boundary(0, 0, 0xFF00FF, 0, 4.0, 150.0, 2400, 0) +
             Boundary(2400, 128, 0x0300FF00, 2, 9.0, 100.0, 1600, 1) +
             Boundary(4000, 256, 0xFFFFFF, 1, 9.0, 100.0, 0, 0);
    // A count goes before the points but not before the names, whose number follows from the
    // header. The length of a name includes its closing zero byte, so "Top" counts 4; the integer
    // before it is the used flag.
    f.tail = I32(1) + I32(1) + I32(500) +                        // edit point
             I32(1) + U8(4) + std::string("Top", 4) +            // names
             I32(1) + U8(7) + std::string("Bottom", 7) +
             I32(0) + U8(5) + std::string("\xD1\xEB\xEE\xE9", 5); // "Слой"
    return f;
}

std::string Bzip2(const std::string& data) {
    // One percent and 600 bytes over the input is the room bzip2 asks for, so the output fits even
    // when the data does not shrink. len goes in as the capacity and comes back as the size.
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    unsigned len = unsigned(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), unsigned(data.size()), 9, 0, 30),
              BZ_OK);
    out.resize(len);
    return out;
}

std::string Dir() {
    const std::string d = TestPath("work");
    fs::create_directories(d);
    return d;
}

std::string SavedProfile(const std::string& path, ProfileSpec shape = {}) {
    // Keeps the profile at no fewer traces than the two rows of the hand-built file.
    shape.traces = std::max(shape.traces, 2);
    auto p = MakeProfile(shape);
    EXPECT_TRUE(p->SaveFile(path));
    return path;
}

// A scripted file dialog: answers in turn, cancel when they run out.
struct ScriptedLocator {
    std::vector<std::string> answers;
    std::vector<ProfileFileQuery> queries;
    ScriptedLocator() {
        // The locator holds a pointer to this object, and the destructor takes it out again. A
        // test therefore keeps one at a time, in scope for as long as files are read.
        SetProfileLocator([this](const ProfileFileQuery& q) {
            // The query is recorded before the answer is looked up, so a cancelled question counts
            // too. An empty string is the cancel.
            queries.push_back(q);
            if (answers.empty())
                return std::string();
            std::string a = answers.front();
            answers.erase(answers.begin());
            return a;
        });
    }
    ~ScriptedLocator() { SetProfileLocator(nullptr); }
};

void ExpectSameLayers(const CLayersProf& a, const CLayersProf& b) {
    // Whole rows are compared as bytes, free slots included, so the reader must fill unused slots
    // just as a new set does. Counts are asserted first because the loops over a index b as well.
    ASSERT_EQ(a.m_nRows, b.m_nRows);
    for (int r = 0; r < a.m_nRows; ++r)
        EXPECT_EQ(std::memcmp(&a.m_pRows[size_t(r)], &b.m_pRows[size_t(r)], sizeof(LayerRow)), 0) << "row " << r;
    ASSERT_EQ(a.m_nLastNameId, b.m_nLastNameId);
    for (size_t i = 0; i < a.m_pNames.size(); ++i) {
        EXPECT_EQ(a.m_pNames[i].name, b.m_pNames[i].name);
        EXPECT_EQ(a.m_pNames[i].bUsed, b.m_pNames[i].bUsed);
    }
    ASSERT_EQ(a.m_nEditPoints, b.m_nEditPoints);
    for (size_t i = 0; i < a.m_pEditPoints.size(); ++i) {
        EXPECT_EQ(a.m_pEditPoints[i].nTrace, b.m_pEditPoints[i].nTrace);
        EXPECT_EQ(a.m_pEditPoints[i].nDepth, b.m_pEditPoints[i].nDepth);
    }
}

} // namespace

TEST(LdtFile, HandBuiltFixtureReadsAndWritesBackByteForByte) {
    // Present even though no question is expected: it records one if it comes, and the check on
    // queries then shows that the profile was found without asking.
    ScriptedLocator locator;
    const std::string dir = Dir();
    SavedProfile(dir + "/p.gpr");
    const std::string bytes = HandBuilt().Bytes();
    WriteBytes(dir + "/f.ldt", bytes);

    CLayersProf l(false);
    ASSERT_TRUE(l.ReadLdt(dir + "/f.ldt"));
    EXPECT_TRUE(locator.queries.empty()); // found beside the layer file
    EXPECT_EQ(l.m_strProfilePath, dir + "/p.gpr");
    EXPECT_EQ(l.m_nTimeRange, 64);
    ASSERT_EQ(l.m_nRows, 2);
    const LayerRow& r1 = l.m_pRows[1];
    ASSERT_EQ(r1.nCount, 3);
    EXPECT_EQ(r1.b[1].nDepth, 2400);
    EXPECT_EQ(r1.b[1].nSample, 128);
    EXPECT_EQ(r1.b[1].crColor, 0x0300FF00u);
    EXPECT_EQ(r1.b[1].nId, 2);
    EXPECT_DOUBLE_EQ(r1.b[1].dEpsilon, 9.0);
    EXPECT_DOUBLE_EQ(r1.b[1].dVelocity, 100.0);
    EXPECT_EQ(r1.b[1].nThickness, 1600);
    EXPECT_EQ(r1.b[1].bSelected, 1);
    EXPECT_EQ(r1.b[3].nId, -1); // free slots as a fresh row has them
    EXPECT_EQ(l.m_pRows[0].nCount, 2);
    // The deepest bottom of the rows: 4800 in row 0 against 4000 in row 1.
    EXPECT_EQ(l.m_nMaxDepth, 4800);
    ASSERT_EQ(l.m_nEditPoints, 1);
    EXPECT_EQ(l.m_pEditPoints[0].nTrace, 1);
    EXPECT_EQ(l.m_pEditPoints[0].nDepth, 500);
    ASSERT_EQ(l.m_nLastNameId, 2);
    EXPECT_EQ(l.m_pNames[0].name, "Top");
    EXPECT_EQ(l.m_pNames[2].name, "Слой");
    EXPECT_EQ(l.m_pNames[2].bUsed, 0);
    // 3200 mm lies 800 mm under the boundary at sample 128. At 100 mm/ns a sample is 12.5 mm, so
    // 64 samples are added: 128 + 64 = 192.
    EXPECT_EQ(l.DepthToSample(1, 3200), 192);

    // Reading has replaced the stored path with the one found, so the original goes back in before
    // the bytes are compared. Saving the profile is off, as that path is not a place to write to.
    // The capital extension must be accepted too.
    l.m_strProfilePath = kStoredPath;
    l.m_bSaveProfile = false;
    ASSERT_TRUE(l.Serialize(dir + "/g.LDT", true));
    EXPECT_EQ(ReadBytes(dir + "/g.LDT"), bytes);
}

TEST(LdtFile, RoundTripWritesLayersAndProfile) {
    ScriptedLocator locator;
    const std::string dir = Dir();
    auto p = MakeProfile();
    p->SetSample(2, 9, 1.25f);
    CLayersProf l(p.get());
    int id = -1;
    ASSERT_TRUE(l.InsertBoundary(1, 1500, 0, &id, nullptr));
    ASSERT_TRUE(l.AddLayerPoint(3, 90, 5, 0x00FF00, "Щебень"));
    // The points are set out of trace order, so the comparison after reading also shows that the
    // writer and the reader agree on their order.
    l.SetEditPoint(2, 700);
    l.SetEditPoint(0, 100);
    l.m_strProfilePath = dir + "/p.gpr2";
    ASSERT_TRUE(l.Serialize(dir + "/a.ldt", true));
    EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"a.ldt", "p.gpr2"})); // nothing left beside them

    CLayersProf back(false);
    ASSERT_TRUE(back.ReadLdt(dir + "/a.ldt"));
    EXPECT_TRUE(locator.queries.empty());
    ExpectSameLayers(l, back);
    // A new set has names 0 and 1 and the inserted boundary takes 2, so the name given with the
    // added layer is at index 3.
    EXPECT_EQ(back.m_pNames[3].name, "Щебень");
    EXPECT_EQ(back.m_nKind, 1);
    EXPECT_EQ(back.GetTraceCount(), 4);
    EXPECT_EQ(back.m_nSamples, 256);
    EXPECT_EQ(back.m_nSamplesPerTrace, 256);
    std::vector<float> trace(256);
    ASSERT_TRUE(back.m_profile.ReadTrace(trace.data(), 2));
    // A fraction shows that the profile went through the file as floats and not as whole numbers.
    EXPECT_FLOAT_EQ(trace[9], 1.25f);
}

TEST(LdtFile, SeveralBzip2StreamsReadLikeThePlainFile) {
    ScriptedLocator locator;
    const std::string dir = Dir();
    SavedProfile(dir + "/p.gpr");
    const Fixture f = HandBuilt();
    WriteBytes(dir + "/plain.ldt", f.Bytes());
    // Rows continue in the second stream; points and names start a third.
    WriteBytes(dir + "/packed.ldt", Bzip2(f.header + f.row0) + Bzip2(f.row1) + Bzip2(f.tail));

    CLayersProf plain(false), packed(false);
    ASSERT_TRUE(plain.ReadLdt(dir + "/plain.ldt"));
    ASSERT_TRUE(packed.ReadLdt(dir + "/packed.ldt"));
    ExpectSameLayers(plain, packed);
    EXPECT_EQ(packed.m_strProfilePath, dir + "/p.gpr");
    EXPECT_TRUE(Messages().messages.empty());

    // One stream holding it all reads the same.
    WriteBytes(dir + "/one.ldt", Bzip2(f.Bytes()));
    // The split must make no difference: three streams, one stream and plain bytes give the same
    // set.
    CLayersProf one(false);
    ASSERT_TRUE(one.ReadLdt(dir + "/one.ldt"));
    ExpectSameLayers(plain, one);
}

TEST(LdtFile, DamagedFilesOpenNothing) {
    const Fixture f = HandBuilt();
    const std::string good = f.Bytes();
    // The second row starts at 30 + 84 = 114 and the edit points at 114 + 124 = 238. patch
    // overwrites the four-byte count at such an offset and leaves the rest of the file good.
    const size_t row1At = f.header.size() + f.row0.size();
    const size_t pointsAt = row1At + f.row1.size();
    auto patch = [&](size_t at, int32_t v) {
        std::string s = good;
        std::memcpy(s.data() + at, &v, 4);
        return s;
    };
    // In most cases the file is right up to a single count or cut, so a reader that checks only
    // the header would get through some of them. The cut at row1At + 30 falls inside the first
    // boundary of row 1.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"header cut short", good.substr(0, 10)},
        {"path beyond the file", I32(2) + I32(2) + I32(12) + I32(64) + U8(200) + "C:\\"},
        {"more rows than the file holds", patch(0, 1000)},
        {"negative row count", patch(0, -1)},
        {"row cut short", good.substr(0, row1At + 30)},
        {"13 boundaries in a row", patch(row1At, 13)},
        {"one boundary in a row", patch(row1At, 1)},
        {"edit points end with the rows", good.substr(0, pointsAt)},
        {"edit-point count beyond the file", patch(pointsAt, 1000000)},
        {"negative edit-point count", patch(pointsAt, -3)},
        {"names cut short", good.substr(0, good.size() - 3)},
        {"name id below -1", patch(4, -2)},
        {"corrupt bzip2 stream", [&] {
             // XOR with 0x55 is sure to change the byte, and bzip2's checksums reveal it. This
             // failure comes from unpacking, so below some message is required but not the usual
             // text.
             std::string z = Bzip2(good);
             z[z.size() / 2] = char(z[z.size() / 2] ^ 0x55);
             return z;
         }()},
        {"bzip2 rows cut short", Bzip2(good.substr(0, row1At + 30))},
    };
    const std::string dir = Dir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedLocator locator;
        Messages().Clear();
        WriteBytes(dir + "/bad.ldt", c.bytes);
        CLayersProf l(MakeProfile().get());
        // Gives the set a state that can be recognised. A read that fails on a damaged file must
        // leave rows, path, points and names as they were, so the reader may not fill the set
        // while it is still checking.
        l.m_strProfilePath = "kept";
        l.SetEditPoint(1, 42);
        EXPECT_FALSE(l.ReadLdt(dir + "/bad.ldt"));
        EXPECT_FALSE(Messages().messages.empty());
        if (std::string(c.what) != "corrupt bzip2 stream") {
            EXPECT_TRUE(Messages().Contains("Bad *.ldt file"));
        }
        EXPECT_TRUE(locator.queries.empty()) << "no profile is looked for";
        EXPECT_EQ(l.m_nRows, 4);
        EXPECT_EQ(l.m_pRows[0].nCount, 2);
        EXPECT_EQ(l.m_strProfilePath, "kept");
        EXPECT_EQ(l.m_nEditPoints, 1);
        EXPECT_EQ(l.m_nLastNameId, 1);
    }
}

TEST(LdtFile, StoredWindowsPathFindsTheProfileBesideTheLayerFile) {
    const std::string dir = Dir();
    SavedProfile(dir + "/p.gpr");
    // Drive with backslashes, drive with slashes, a network share mixing both, and a Unix folder:
    // the file name has to be split off at the last separator of either kind.
    for (const char* stored : {"C:\\Survey\\p.gpr", "D:/Survey/p.gpr", "\\\\srv\\share/x\\p.gpr", "/gone/folder/p.gpr"}) {
        SCOPED_TRACE(stored);
        ScriptedLocator locator;
        CLayersProf l(MakeProfile().get());
        l.m_strProfilePath = stored;
        // Otherwise Serialize would also try to write the profile to the stored path.
        l.m_bSaveProfile = false;
        ASSERT_TRUE(l.Serialize(dir + "/w.ldt", true));
        CLayersProf back(false);
        EXPECT_TRUE(back.ReadLdt(dir + "/w.ldt"));
        EXPECT_TRUE(locator.queries.empty());
        EXPECT_EQ(back.m_strProfilePath, dir + "/p.gpr");
    }
}

TEST(LdtFile, MissingProfileIsAskedForUntilFoundOrCancelled) {
    const std::string dir = Dir();
    fs::create_directories(dir + "/elsewhere");
    SavedProfile(dir + "/elsewhere/q.gpr");
    CLayersProf l(MakeProfile().get());
    l.m_strProfilePath = "C:\\nowhere\\q.gpr";
    l.m_bSaveProfile = false;
    ASSERT_TRUE(l.Serialize(dir + "/m.ldt", true));
    {
        ScriptedLocator locator;
        // The first answer names a file that does not exist, so the question must be asked again;
        // the second one ends it. Hence two queries.
        locator.answers = {dir + "/missing.gpr", dir + "/elsewhere/q.gpr"};
        CLayersProf back(false);
        EXPECT_TRUE(back.ReadLdt(dir + "/m.ldt"));
        ASSERT_EQ(locator.queries.size(), 2u);
        EXPECT_FALSE(locator.queries[0].save);
        EXPECT_EQ(locator.queries[0].path, "q.gpr");
        EXPECT_EQ(locator.queries[0].filter,
                  "\"Delvora32 Files (*.gpr2;*.gpr;*.gprx)|*.gpr;*.gpr2|All Files (*.*)|*.*||\"");
        EXPECT_EQ(locator.queries[0].defaultExt, ".gpr2;.gpr;.gprx");
        EXPECT_EQ(back.m_strProfilePath, dir + "/elsewhere/q.gpr");
    }
    {
        // Cancel: the rows stay over a blank profile of 512 samples.
        ScriptedLocator locator;
        CLayersProf back(false);
        // False does not mean here that nothing was read: the layers are loaded and only the
        // profile is missing. For a damaged file false leaves the set untouched, so callers cannot
        // tell the two apart by the result alone.
        EXPECT_FALSE(back.ReadLdt(dir + "/m.ldt"));
        EXPECT_EQ(locator.queries.size(), 1u);
        EXPECT_EQ(back.m_strProfilePath, "NoDataFile");
        EXPECT_EQ(back.m_nRows, 4);
        EXPECT_EQ(back.m_pRows[3].nCount, 2);
        EXPECT_EQ(back.m_nSamplesPerTrace, 512);
        EXPECT_EQ(back.GetTraceCount(), 4);
        EXPECT_EQ(back.m_nTimeRange, 64);
    }
    {
        // A set without a profile names "NoDataFile" and asks on reading.
        ScriptedLocator locator;
        CLayersProf none(false);
        none.m_bSaveProfile = false;
        ASSERT_TRUE(none.Serialize(dir + "/n.ldt", true));
        // The path begins after four integers, at byte 16: one length byte and ten characters make
        // the 11 bytes compared.
        EXPECT_EQ(ReadBytes(dir + "/n.ldt").substr(16, 11), U8(10) + "NoDataFile");
        CLayersProf back(false);
        EXPECT_FALSE(back.ReadLdt(dir + "/n.ldt"));
        EXPECT_EQ(locator.queries.size(), 1u);
    }
}

TEST(LdtFile, LongProfilePathIsStoredButNotLookedUp) {
    ScriptedLocator locator;
    const std::string dir = Dir();
    CLayersProf l(MakeProfile().get());
    // 1 + 250 + 4 = 255, the most that the single length byte can hold. Such a path is written in
    // full, but on reading the profile counts as missing at once, with no question asked.
    l.m_strProfilePath = "/" + std::string(250, 'a') + ".gpr"; // 255 characters
    l.m_bSaveProfile = false;
    ASSERT_TRUE(l.Serialize(dir + "/long.ldt", true));
    EXPECT_EQ(uint8_t(ReadBytes(dir + "/long.ldt")[16]), 255);
    CLayersProf back(false);
    EXPECT_FALSE(back.ReadLdt(dir + "/long.ldt"));
    EXPECT_TRUE(locator.queries.empty());
    EXPECT_EQ(back.m_nRows, 4);
    EXPECT_EQ(back.m_nSamplesPerTrace, 512);
}

TEST(LdtFile, SavingRefusesWrongNamesAndWritesNothing) {
    ScriptedLocator locator;
    const std::string dir = Dir();
    CLayersProf l(MakeProfile().get());
    l.m_strProfilePath = dir + "/p.gpr";
    EXPECT_FALSE(l.Serialize(dir + "/a.txt", true));
    EXPECT_TRUE(Messages().Contains("Illegal filepath: " + dir + "/a.txt"));

    // The set holds floats and .dat takes 16-bit samples, so the profile is refused with a message
    // of its own, different from the one for an unknown extension.
    l.m_strProfilePath = dir + "/p.dat";
    EXPECT_FALSE(l.SaveProfileFile());
    EXPECT_TRUE(Messages().Contains("Для хранения данных георадара в формате вещественных чисел"));

    l.m_strProfilePath = dir + "/p.sgy";
    EXPECT_FALSE(l.SaveProfileFile());
    EXPECT_TRUE(Messages().Contains("Неправильное расширение файла данных георадара: .sgy"));
    // The unusable path has been dropped, so the next attempt finds no name to write to and fails
    // without a second message.
    EXPECT_EQ(l.m_strProfilePath, "NoDataFile");
    Messages().Clear();
    EXPECT_FALSE(l.SaveProfileFile()); // nothing to write to
    EXPECT_TRUE(Messages().messages.empty());
    EXPECT_TRUE(ListDir(dir).empty());
    EXPECT_TRUE(locator.queries.empty());
}

TEST(LdtFile, FailedWriteLeavesTheOldFileWhole) {
    ScriptedLocator locator;
    const std::string dir = Dir();
    CLayersProf l(MakeProfile().get());
    l.m_bSaveProfile = false;
    ASSERT_TRUE(l.Serialize(dir + "/a.ldt", true));
    const std::string before = ReadBytes(dir + "/a.ldt");
    // Five more boundaries bring a row to 4 + 7 * 40 = 284 bytes and the four rows to 1136, far
    // beyond the limit of 200 set below.
    for (int t = 0; t < l.m_nRows; ++t)
        for (int depth : {500, 1000, 1500, 2000, 2500}) {
            int id = -1;
            ASSERT_TRUE(l.InsertBoundary(t, depth, 0, &id, nullptr));
        }

    // The file system refuses anything beyond 200 bytes.
    struct rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
    // turns into a failed write that Serialize can report.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered; with the hard limit left alone, the old value can be set
    // again afterwards.
    small.rlim_cur = 200;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked later, so that limit and signal handler are restored before a
    // check can leave the test or print anything.
    const bool ok = l.Serialize(dir + "/a.ldt", true);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(Messages().messages.empty());
    EXPECT_EQ(ReadBytes(dir + "/a.ldt"), before);
    // No half-written helper file may stay beside the old one either.
    EXPECT_EQ(ListDir(dir), std::vector<std::string>{"a.ldt"});
}

TEST(LdtFile, SixteenBitProfileIsLoadedSavedAndConverted) {
    ScriptedLocator locator;
    const std::string dir = Dir();
    {
        CGPRProf g(false);
        ASSERT_TRUE(g.Allocate(3, 255));
        g.m_header.TimeRange = 64;
        // Permittivity times ten: 40 stands for 4.0, which gives 300 / sqrt(4) = 150 mm/ns, the
        // velocity in the thickness below.
        g.m_header.Er10 = 40;
        g.m_header.FirstArrivalState = 1; // known: no search
        g.SetSample(1, 10, 123);
        ASSERT_TRUE(g.Save(dir + "/p.dat"));
    }
    CLayersProf l(false);
    l.m_strProfilePath = dir + "/p.dat";
    ASSERT_TRUE(l.NewFromProfileFile());
    EXPECT_EQ(l.m_nKind, 0);
    EXPECT_EQ(l.GetTraceCount(), 3);
    // A trace occupies 256 values of which 255 are samples; the two numbers differ for this
    // format, and the depth of the bottom follows the smaller one.
    EXPECT_EQ(l.m_nSamplesPerTrace, 256);
    EXPECT_EQ(l.m_nSamples, 255);
    EXPECT_EQ(l.m_nTimeRange, 64);
    ASSERT_EQ(l.m_nRows, 3);
    // The exact value is 4781.25; the fraction is cut off.
    EXPECT_EQ(l.m_pRows[0].b[0].nThickness, 4781); // 150 * 64 * 255 / 512
    EXPECT_EQ(l.m_pRows[0].b[1].nSample, 255);

    // The layer file writes the 16-bit profile back as it is.
    ASSERT_TRUE(l.Serialize(dir + "/a.ldt", true));
    CLayersProf back(false);
    ASSERT_TRUE(back.ReadLdt(dir + "/a.ldt"));
    EXPECT_EQ(back.m_nKind, 0);
    EXPECT_EQ(back.m_gprProf.GetSample(1, 10), 123);
    ExpectSameLayers(l, back);

    // Written as .gpr it becomes a float set.
    back.m_strProfilePath = dir + "/c.gpr";
    ASSERT_TRUE(back.SaveProfileFile());
    EXPECT_EQ(back.m_nKind, 1);
    EXPECT_EQ(back.GetTraceCount(), 3);
    CF4Profile f(false);
    ASSERT_TRUE(f.LoadFile(dir + "/c.gpr"));
    EXPECT_EQ(f.m_header.nTraces, 3);
}

// Random layer sets: whatever the writer writes, the reader takes back as it
// was; a set the reader could not take (a row of fewer than two or more than
// twelve boundaries) is refused with a message before the file is touched.
TEST(LdtFile, RandomLayerSetsRoundTripOrAreRefusedUntouched) {
    ScriptedLocator locator;
    const std::string dir = Dir();
    // The seed is fixed so that a failing round can be run again. The draws form one sequence, so
    // adding or moving a pick changes all the rounds after it.
    std::mt19937 rng(1717);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const char* const words[] = {"Top", "Щебень", "Песок", "clay 2", "", "Глина и вода"};
    int refused = 0, written = 0;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ProfileSpec shape;
        shape.traces = pick(1, 6);
        shape.samples = 32;
        auto p = MakeProfile(shape);
        CLayersProf l(p.get());
        l.m_bSaveProfile = round % 2 == 0;
        l.m_strProfilePath = dir + "/p.gpr2";
        // In odd rounds the set does not write its profile, so it is saved here; otherwise reading
        // would find the one from an earlier round, with another number of traces.
        if (!l.m_bSaveProfile)
            ASSERT_TRUE(p->SaveFile(l.m_strProfilePath));
        for (LayerRow& row : l.m_pRows) {
            row.nCount = pick(2, kMaxBoundaries);
            // Slots past the count get the free value, since the reader leaves them so and whole
            // rows are compared below.
            for (int k = 0; k < kMaxBoundaries; ++k)
                row.b[k] = k < row.nCount ? LayerBoundary{pick(-5000, 90000), pick(0, 31), uint32_t(rng()), pick(0, 8),
                                                          pick(1, 81) * 0.5, pick(1, 300) * 1.0, pick(0, 9000), pick(0, 1)}
                                          : kFreeBoundary;
        }
        l.m_pNames.clear();
        for (int n = pick(0, 5); n > 0; --n)
            l.m_pNames.push_back({pick(0, 1), words[pick(0, 5)]});
        // Goes beyond the list on both sides on purpose, from -3 to two past its size, to see that
        // the writer limits it.
        l.m_nLastNameId = pick(-3, int(l.m_pNames.size()) + 2);
        l.m_pEditPoints.clear();
        for (int n = pick(0, 4); n > 0; --n)
            l.m_pEditPoints.push_back({pick(0, shape.traces - 1), pick(0, 5000)});
        l.m_nEditPoints = int(l.m_pEditPoints.size());
        // About one round in four gets a row count outside 2 to 12. The rest of the set stays
        // valid, so the refusal can only come from that row.
        const bool bad = pick(0, 3) == 0;
        if (bad)
            l.m_pRows[size_t(pick(0, shape.traces - 1))].nCount = std::array{-1, 0, 1, 13, 1000}[size_t(pick(0, 4))];

        ASSERT_EQ(l.m_pRows.size(), size_t(shape.traces));
        const std::string path = dir + "/r.ldt";
        // Known contents show whether a refused save has touched the file.
        WriteBytes(path, "the user's old file");
        Messages().Clear();
        const bool ok = l.Serialize(path, true);
        EXPECT_EQ(ok, !bad);
        if (!ok) {
            ++refused;
            EXPECT_EQ(ReadBytes(path), "the user's old file");
            EXPECT_TRUE(Messages().Contains("не записан"));
            continue;
        }
        ++written;
        CLayersProf back(false);
        ASSERT_TRUE(back.ReadLdt(path));
        EXPECT_TRUE(locator.queries.empty());
        ASSERT_EQ(back.m_nRows, shape.traces);
        for (int r = 0; r < back.m_nRows; ++r)
            ASSERT_EQ(std::memcmp(&l.m_pRows[size_t(r)], &back.m_pRows[size_t(r)], sizeof(LayerRow)), 0) << "row " << r;
        // The same limits as the writer's: with three names an index of 5 becomes 2 and all three
        // are written, while -3 becomes -1 and none is.
        const int names = std::clamp(l.m_nLastNameId, -1, int(l.m_pNames.size()) - 1) + 1;
        ASSERT_EQ(back.m_nLastNameId, names - 1);
        for (int i = 0; i < names; ++i) {
            EXPECT_EQ(back.m_pNames[size_t(i)].name, l.m_pNames[size_t(i)].name);
            EXPECT_EQ(back.m_pNames[size_t(i)].bUsed, l.m_pNames[size_t(i)].bUsed);
        }
        ASSERT_EQ(back.m_nEditPoints, l.m_nEditPoints);
        for (size_t i = 0; i < l.m_pEditPoints.size(); ++i) {
            EXPECT_EQ(back.m_pEditPoints[i].nTrace, l.m_pEditPoints[i].nTrace);
            EXPECT_EQ(back.m_pEditPoints[i].nDepth, l.m_pEditPoints[i].nDepth);
        }
    }
    // With 40 rounds about 10 refusals and 30 saves are to be expected. The loose bounds make sure
    // that both branches have really been run.
    EXPECT_GT(refused, 4);
    EXPECT_GT(written, 20);
}
