/*
 * Checks CFileSEGY, and the profile import and export that use it, with files built byte by byte,
 * written by CFileSEGY itself, made by Python's segyio or taken from a samples folder. The
 * builders place fields with Put16 and Put32 at zero-based offsets: a 3200-byte text header, a
 * 400-byte binary header, then traces that each begin with a 240-byte header. A test usually
 * writes such a file, reads it by path and compares samples, trace count and step. Read can return
 * false and still keep the whole traces before a fault, so the tests look at the result, m_nTraces
 * and the texts in m_strError and m_strWarning separately.
 */
#include "FileSEGY.h"

#include "TestEnv.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace dlv;

namespace {

const char* kPython = "/usr/bin/python3";

// The access check comes first, so no shell is started when the interpreter is absent. The exit
// status of the import is the answer, and its error output is thrown away.
bool HaveSegyio() {
    return ::access(kPython, X_OK) == 0 &&
           std::system((std::string(kPython) + " -c 'import segyio' 2>/dev/null").c_str()) == 0;
}

// Negative values wrap modulo 65536, so -1 is stored as FF FF. 4000 is 0x0FA0: 0F A0 in big-endian
// order, A0 0F in little-endian. The string must already hold both bytes, as nothing is appended.
void Put16(std::string& b, size_t off, int v, bool be) {
    uint16_t u = uint16_t(v);
    b[off + (be ? 1 : 0)] = char(u & 0xFF);
    b[off + (be ? 0 : 1)] = char(u >> 8);
}
void Put32(std::string& b, size_t off, uint32_t u, bool be) {
    // Byte i counts from the lowest, so in big-endian order it lands at off + 3 - i.
    for (int i = 0; i < 4; ++i)
        b[off + size_t(be ? 3 - i : i)] = char((u >> (8 * i)) & 0xFF);
}

// A SEG-Y file built byte by byte: 2 traces x 3 samples of the given code.
std::string Fixture(int code, bool be, const std::vector<uint32_t>& words, int bytesPerSample) {
    // words holds raw bit patterns, trace after trace, and needs six entries. Sample widths other
    // than 1 and 2 are written through Put32, so they must be 4. Offsets 16, 20 and 24 of the
    // binary header take the sample interval, the samples per trace and the format code.
    std::string b(3600, '\0');
    std::memcpy(b.data(), "C 1 HAND MADE", 13);
    Put16(b, 3200 + 16, 4000, be);
    Put16(b, 3200 + 20, 3, be);
    Put16(b, 3200 + 24, code, be);
    for (int t = 0; t < 2; ++t) {
        std::string th(240, '\0');
        // Repeats the sample count of the binary header; the damage test further down makes the
        // two disagree on purpose.
        Put16(th, 114, 3, be);
        Put32(th, 80, uint32_t(t * 50), be); // group X in cm
        b += th;
        for (int s = 0; s < 3; ++s) {
            std::string w(size_t(bytesPerSample), '\0');
            if (bytesPerSample == 1)
                w[0] = char(words[size_t(t * 3 + s)]);
            else if (bytesPerSample == 2)
                Put16(w, 0, int(words[size_t(t * 3 + s)]), be);
            else
                Put32(w, 0, words[size_t(t * 3 + s)], be);
            b += w;
        }
    }
    return b;
}

// Copies the bit pattern without converting the number: 1.5f gives 0x3FC00000.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

} // namespace

TEST(Segy, HandBuiltFilesInEveryByteOrderAndCode) {
    struct Case {
        const char* name;
        int code;
        bool be;
        std::vector<uint32_t> words;
        int bytes;
        std::vector<double> expect;
    };
    // The IBM words are base 16 with an exponent offset of 64: 0xC2640000 has the sign bit set,
    // exponent 0x42 - 64 = 2 and fraction 100/256, so it is -(100/256) * 256 = -100. The integer
    // rows include values with the top bit set, which must come out negative: 0xFFFF as -1 in 16
    // bits, 0x80 as -128 in 8 bits.
    const std::vector<Case> cases = {
        {"le ieee 5", 5, false, {Bits(1.5f), Bits(-2.0f), 0, Bits(3.0f), 0, Bits(4.25f)}, 4, {1.5, -2, 0, 3, 0, 4.25}},
        {"be ieee 5", 5, true, {Bits(1.5f), Bits(-2.0f), 0, Bits(3.0f), 0, Bits(4.25f)}, 4, {1.5, -2, 0, 3, 0, 4.25}},
        // IBM: 0x41100000 = 1.0, 0xC2640000 = -100, 0x40800000 = 0.5
        {"be ibm 1", 1, true, {0x41100000, 0xC2640000, 0x40800000, 0, 0, 0}, 4, {1, -100, 0.5, 0, 0, 0}},
        {"le int16 3", 3, false, {7, 0xFFFF, 300, 1, 2, 3}, 2, {7, -1, 300, 1, 2, 3}},
        {"be int32 2", 2, true, {100000, 0xFFFFFFFE, 5, 6, 7, 8}, 4, {100000, -2, 5, 6, 7, 8}},
        {"le int8 8", 8, false, {7, 0xFF, 0x80, 0x7F, 2, 3}, 1, {7, -1, -128, 127, 2, 3}},
        {"be int8 8", 8, true, {7, 0xFF, 0x80, 0x7F, 2, 3}, 1, {7, -1, -128, 127, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = test::TestPath("f.sgy");
        test::WriteBytes(path, Fixture(c.code, c.be, c.words, c.bytes));
        CFileSEGY seg;
        ASSERT_TRUE(seg.Read(path));
        // Read is given just a path, so it has to find the byte order from the contents.
        EXPECT_EQ(seg.m_bSwap, c.be);
        EXPECT_EQ(seg.m_nTraces, 2);
        EXPECT_EQ(seg.m_nSamples, 3);
        EXPECT_EQ(seg.SampleInterval(), 4000);
        EXPECT_EQ(seg.m_nTraceStep, 500); // 50 cm apart
        for (int i = 0; i < 6; ++i)
            EXPECT_DOUBLE_EQ(seg.GetSample(i / 3, i % 3), c.expect[size_t(i)]) << i;
    }
}

TEST(Segy, RefusesWhatItCannotRead) {
    std::string path = test::TestPath("bad.sgy");
    CFileSEGY seg;
    // One byte less than the text and binary headers together.
    test::WriteBytes(path, std::string(3599, '\0'));
    EXPECT_FALSE(seg.Read(path));
    EXPECT_NE(seg.m_strError.find("3599 байт"), std::string::npos) << seg.m_strError;
    // Leaves 50 bytes after the two headers, which is less than one 240-byte trace header, so
    // there is no whole trace to keep.
    std::string headersOnly = Fixture(3, false, {0, 0, 0, 0, 0, 0}, 2).substr(0, 3650);
    test::WriteBytes(path, headersOnly);
    EXPECT_FALSE(seg.Read(path));
    EXPECT_NE(seg.m_strError.find("3650 байт"), std::string::npos) << seg.m_strError;
    // Code 4 must be recognised and named in both byte orders, not taken for a wrongly swapped
    // code.
    for (bool be : {false, true}) {
        test::WriteBytes(path, Fixture(4, be, {0, 0, 0, 0, 0, 0}, 4));
        EXPECT_FALSE(seg.Read(path)) << be;
        EXPECT_FALSE(seg.SetBytesPerSample());
        EXPECT_NE(seg.m_strError.find("формата отсчётов 4 "), std::string::npos) << seg.m_strError;
    }
    // A trace cut short: the traces before it are kept, the result is false.
    std::string b = Fixture(5, false, {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)}, 4);
    // The last sample of the second trace loses two of its four bytes. The constructor reads the
    // file too but gives no result, so the trace count is what shows how far it got.
    test::WriteBytes(path, b.substr(0, b.size() - 2));
    EXPECT_EQ(CFileSEGY(path).m_nTraces, 1);
    EXPECT_FALSE(seg.Read(test::TestPath("missing.sgy")));
}

TEST(Segy, CreateWriteReadRoundTripAndTheWrittenBytes) {
    for (int format : {1, 3}) {
        CFileSEGY out;
        ASSERT_TRUE(out.Create(4, 5, 390, 215, 50, format, "Профиль"));
        // For format 3 the 0.25 term vanishes, leaving whole numbers that 16 bits can hold; for
        // format 1 the values end in .75, which float holds exactly. Sample 3 of trace 2 is 23 or
        // 22.75, and the round trip may be compared for equality.
        for (int t = 0; t < 4; ++t)
            for (int s = 0; s < 5; ++s)
                ASSERT_TRUE(out.SetSample(t, s, float(t * 10 + s) - 0.25f * (format == 1)));
        // Trace numbers run from 0 to 3, so 4 is the first one past the end.
        EXPECT_FALSE(out.SetSample(4, 0, 1));
        std::string path = test::TestPath("rt.sgy");
        ASSERT_TRUE(out.Write(path));
        std::string bytes = test::ReadBytes(path);
        // A trace is 240 + 20 bytes for floats and 240 + 10 for 16-bit samples, so the files are
        // 4640 and 4600 bytes long.
        ASSERT_EQ(bytes.size(), 3600u + 4 * (240 + 5 * size_t(format == 1 ? 4 : 2)));
        // IEEE floats are labelled with code 5; little-endian throughout.
        EXPECT_EQ(uint8_t(bytes[3224]), format == 1 ? 5 : 3);
        // The high byte of the code follows the low one, which shows the little-endian order; 390
        // is 0x0186, so 0x86 must come first in its field.
        EXPECT_EQ(uint8_t(bytes[3225]), 0);
        EXPECT_EQ(uint8_t(bytes[3216]), 390 & 0xFF);
        EXPECT_EQ(uint8_t(bytes[3600 + 114]), 5);
        EXPECT_EQ(uint8_t(bytes[3600 + 36]), 21); // 215 mm offset in cm
        CFileSEGY in;
        ASSERT_TRUE(in.Read(path));
        // The step comes back as it was given to Create, whereas the offset of 215 mm has lost its
        // last digit: 21 is all that whole centimetres keep of it.
        EXPECT_EQ(in.m_nTraceStep, 50);
        EXPECT_EQ(in.GetTextHeader(), "Профиль");
        EXPECT_EQ(in.Offset(), 21);
        for (int t = 0; t < 4; ++t)
            for (int s = 0; s < 5; ++s)
                ASSERT_EQ(in.GetSample(t, s), out.GetSample(t, s));
    }
}

TEST(Segy, Int16AccessSaturates) {
    CFileSEGY seg;
    ASSERT_TRUE(seg.Create(1, 3, 100, 0, 10, 1, ""));
    // The first two values lie far outside 16 bits and are held at the ends of the range instead
    // of wrapping. The third loses its fraction towards zero, giving -3 and not -4.
    seg.SetSample(0, 0, 1e9f);
    seg.SetSample(0, 1, -1e9f);
    seg.SetSample(0, 2, -3.7f);
    EXPECT_EQ(seg.GetSampleInt16(0, 0), 32767);
    EXPECT_EQ(seg.GetSampleInt16(0, 1), -32768);
    EXPECT_EQ(seg.GetSampleInt16(0, 2), -3);
    // Trace 1 does not exist in a file of one trace; reading it yields 0.
    EXPECT_EQ(seg.GetSampleInt16(1, 0), 0);
}

TEST(Segy, RealFilesFromOtherTools) {
    std::string dir = test::SamplesDir();
    if (dir.empty())
        GTEST_SKIP() << "../shared/samples is not there";
    for (const char* name : {"small.sgy", "small-lsb.sgy"}) {
        SCOPED_TRACE(name);
        CFileSEGY seg(dir + "/segy/" + name);
        ASSERT_EQ(seg.m_nTraces, 25);
        ASSERT_EQ(seg.m_nSamples, 50);
        EXPECT_EQ(seg.SampleInterval(), 4000);
        // inline + crossline/100 + k x 1e-5; trace 6 is inline 2, crossline 21.
        EXPECT_NEAR(seg.GetSample(0, 0), 1.20000, 1e-6);
        EXPECT_NEAR(seg.GetSample(0, 1), 1.20001, 1e-6);
        // Worked out, this is 2 + 21/100 + 3 * 0.00001 = 2.21003.
        EXPECT_NEAR(seg.GetSample(6, 3), 2.21003, 1e-6);
        EXPECT_NE(seg.GetTextHeader().find("C 1"), std::string::npos);
    }
    CFileSEGY f3(dir + "/segy/f3.sgy");
    ASSERT_EQ(f3.m_nTraces, 414);
    ASSERT_EQ(f3.m_nSamples, 75);
    // Samples 20, 25, 30, 35 and 40 of trace 10; sample 25, the -1170, is looked up again in the
    // test of cut files.
    const int expect[] = {0, -1170, 5198, -2213, -888};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f3.GetSampleInt16(10, 20 + 5 * i), expect[i]);
    CFileSEGY broken;
    EXPECT_FALSE(broken.Read(dir + "/segy/broken.sgy"));
    CFileSEGY text;
    EXPECT_FALSE(text.Read(dir + "/segy/text.sgy"));
    EXPECT_EQ(text.m_nTraces, 0);
}

// Goes both ways: the script first asserts on a file written here, then makes two files that are
// read back below. Without segyio the test fails rather than being skipped.
TEST(Segy, SegyioReadsOurFilesAndWeReadItsFiles) {
    if (!HaveSegyio())
        FAIL() << "python3-segyio is not installed under /usr/bin/python3 (packages.txt installs it)";
    CFileSEGY out;
    ASSERT_TRUE(out.Create(6, 8, 500, 0, 20, 1, "x"));
    // Eighths are exact in binary, so trace 5, sample 7 is precisely 5.875.
    for (int t = 0; t < 6; ++t)
        for (int s = 0; s < 8; ++s)
            out.SetSample(t, s, float(t) + float(s) / 8);
    std::string ours = test::TestPath("ours.sgy");
    ASSERT_TRUE(out.Write(ours));
    std::string script = test::TestPath("check.py");
    // The script takes the file to check and the prefix for the files to create. An assertion that
    // fails in it gives a nonzero exit status, which the ASSERT on std::system turns into a test
    // failure.
    test::WriteBytes(script,
        "import segyio,sys\n"
        "with segyio.open(sys.argv[1], ignore_geometry=True, endian='little') as f:\n"
        "    assert f.tracecount==6, f.tracecount\n"
        "    assert len(f.samples)==8\n"
        "    assert f.bin[segyio.BinField.Interval]==500\n"
        "    assert abs(f.trace[5][7]-(5+7/8))<1e-6, f.trace[5][7]\n"
        "import numpy as np\n"
        "for fmt,name in ((1,'ibm'),(5,'ieee')):\n"
        "    layout=segyio.spec(); layout.format=fmt; layout.samples=range(4); layout.tracecount=3\n"
        "    with segyio.create(sys.argv[2]+name+'.sgy', layout) as g:\n"
        "        g.bin.update(hdt=1000)\n"
        "        for i in range(3):\n"
        "            g.header[i]={segyio.TraceField.TRACE_SAMPLE_COUNT:4}\n"
        "            g.trace[i]=np.array([i, 0.5, -1.25, 100.0], dtype=np.float32)\n");
    std::string prefix = test::TestPath("theirs-");
    ASSERT_EQ(std::system((std::string(kPython) + " " + script + " " + ours + " " + prefix).c_str()), 0);
    for (const char* name : {"ibm", "ieee"}) {
        SCOPED_TRACE(name);
        CFileSEGY in(prefix + name + ".sgy");
        ASSERT_EQ(in.m_nTraces, 3);
        // segyio creates big-endian files unless told otherwise, so these must be swapped.
        EXPECT_TRUE(in.m_bSwap);
        // The values written by the script are exact both as IBM and as IEEE floats, so no
        // tolerance is needed.
        EXPECT_EQ(in.GetSample(2, 0), 2.0);
        EXPECT_EQ(in.GetSample(1, 2), -1.25);
        EXPECT_EQ(in.GetSample(0, 3), 100.0);
    }
}

#include "F4Profile.h"

TEST(Segy, ProfileExportAndImportKeepSamplesAndScales) {
    for (bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "file mode" : "memory mode");
        CF4Profile p(inFile);
        ASSERT_TRUE(p.AllocTraces(7, 300, true));
        // The half shows whether fractions survive the export, and the thousands keep the traces
        // apart.
        for (int t = 0; t < 7; ++t)
            for (int s = 0; s < 300; ++s)
                p.SetSample(t, s, float(t * 1000 + s) + 0.5f);
        p.m_header.nTimeRange = 100;
        p.m_header.nStepX = 20;
        p.m_header.nAntennaBase = 250;
        CFileSEGY seg;
        ASSERT_TRUE(p.ExportSegy(seg, "source.gpr2"));
        // The range of 100 ns is spread over 512 steps, not over the 300 samples: 100000 / 512
        // gives 195 ps in whole numbers.
        EXPECT_EQ(seg.SampleInterval(), 100 * 1000 / 512);
        EXPECT_NE(seg.GetTextHeader().find("converted from source.gpr2 by Delvora32"), std::string::npos);
        EXPECT_NE(seg.GetTextHeader().find("The file contents 7 traces by 300 samples"), std::string::npos);
        std::string path = test::TestPath("p.sgy");
        ASSERT_TRUE(seg.Write(path));

        CFileSEGY back(path);
        CF4Profile q(inFile);
        ASSERT_TRUE(q.ImportSegy(back));
        EXPECT_EQ(q.m_header.nTraces, 7);
        EXPECT_EQ(q.m_header.nSamples, 300);
        EXPECT_EQ(q.m_header.nOrigin, -4);
        EXPECT_EQ(q.m_header.nStepX, 20);
        EXPECT_EQ(q.m_header.nAntennaBase, 250);
        // The division on export dropped a fraction, so import rounds up to get the range back:
        // 195 * 512 = 99840 ps, and (99840 + 999) / 1000 = 100 ns.
        EXPECT_EQ(q.m_header.nTimeRange, (195 * 512 + 999) / 1000);
        // The buffer has 512 places although the profile has 300 samples, matching the 512 steps
        // behind the interval above.
        std::vector<float> row(512);
        ASSERT_TRUE(q.ReadTrace(row.data(), 6));
        EXPECT_EQ(row[299], 6299.5f);
    }
}

#include "GPRProf.h"

// Extended textual headers are passed over; layouts that move the traces
// otherwise are refused with the reason named.
TEST(Segy, ExtendedTextIsSkippedAndLaterLayoutsAreRefusedByName) {
    const std::string text(3200, ' ');
    std::string endText = text;
    // The end stanza is 16 characters long and replaces as many blanks, so the block keeps its
    // 3200 bytes.
    endText.replace(0, 16, "((SEG: EndText))");
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, int>> bin16; // binary-header offset, value
        uint32_t extTraces;
        std::string extension;                     // bytes between the headers and the first trace
        bool ok;
        const char* says;
    };
    // Neither the first nor the fifth row declares revision 1 or 2, yet they are treated
    // differently: a count of 5 with no blocks behind it must be ignored, while a count of 2 with
    // both blocks in place must be followed. A count of -1 means that blocks run on until one
    // holds the end stanza, so a file without that stanza is refused.
    const std::vector<Case> cases = {
        {"rev 0 with junk past 300", {{300, 0x0777}, {304, 5}}, 0, "", true, nullptr},
        {"rev 1", {{300, 0x0100}}, 0, "", true, nullptr},
        {"rev 2 plain", {{300, 0x0200}}, 0, "", true, nullptr},
        {"rev 1 one extended text", {{300, 0x0100}, {304, 1}}, 0, text, true, nullptr},
        {"rev 0 two extended texts", {{304, 2}}, 0, text + std::string(3200, '\0'), true, nullptr},
        {"rev 1 stanzas to EndText", {{300, 0x0100}, {304, -1}}, 0, text + endText, true, nullptr},
        {"rev 1 stanzas without an end", {{300, 0x0100}, {304, -1}}, 0, text, false, "EndText"},
        {"rev 1 count below -1", {{300, 0x0100}, {304, -3}}, 0, "", false, "-3"},
        // Counted but not there: the traces tile without them.
        {"rev 2 trace extension", {{300, 0x0200}}, 1, "", false, "расширения заголовков трасс (1)"},
        {"rev 2 many trace extensions", {{300, 0x0200}}, 70000, "", false, "расширения заголовков трасс (70000)"},
    };
    for (bool be : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (be ? " be" : " le"));
            std::string b = Fixture(5, be, {Bits(1), Bits(2), Bits(3), Bits(4), Bits(5), Bits(6)}, 4);
            for (auto [off, v] : c.bin16)
                Put16(b, 3200 + off, v, be);
            // The number of trace header extensions is written here as a 32-bit field, which is
            // how 70000 fits in.
            Put32(b, 3200 + 306, c.extTraces, be);
            b.insert(3600, c.extension);
            std::string path = test::TestPath("rev.sgy");
            test::WriteBytes(path, b);
            test::Messages().Clear();
            CFileSEGY seg;
            EXPECT_EQ(seg.Read(path), c.ok);
            EXPECT_TRUE(test::Messages().messages.empty()) << "the importer says it, once";
            if (c.ok) {
                EXPECT_EQ(seg.m_nTraces, 2);
                // The last sample of the last trace is right only if exactly the inserted bytes
                // were passed over.
                EXPECT_EQ(seg.GetSample(1, 2), 6.0);
                EXPECT_EQ(seg.m_nTraceStep, 500);
                EXPECT_EQ(seg.m_strError, "");
            } else {
                // A refused layout leaves no traces at all, unlike a file that is cut short.
                EXPECT_EQ(seg.m_nTraces, 0);
                EXPECT_NE(seg.m_strError.find(c.says), std::string::npos) << seg.m_strError;
            }
        }
    // A revision-2 first-trace offset other than where the traces are.
    std::string b = Fixture(5, false, {0, 0, 0, 0, 0, 0}, 4);
    Put16(b, 3200 + 300, 0x0200, false);
    // The header claims that the traces begin at 6800 while they begin at 3600. The field is eight
    // bytes wide in revision 2; its upper four stay zero from Fixture.
    Put32(b, 3200 + 320, 3600 + 3200, false);
    test::WriteBytes(test::TestPath("off.sgy"), b);
    CFileSEGY off;
    EXPECT_FALSE(off.Read(test::TestPath("off.sgy")));
    EXPECT_NE(off.m_strError.find("6800"), std::string::npos) << off.m_strError;
}

// segyio's files: extended text headers by count and by stanzas, a
// negative sample interval. Trace i, sample j holds i * 10 + j.
TEST(Segy, SegyioFilesWithExtendedTextAndANegativeInterval) {
    if (!HaveSegyio())
        FAIL() << "python3-segyio is not installed under /usr/bin/python3 (packages.txt installs it)";
    const std::string script = test::TestPath("make.py");
    // Of the four files, unknown.sgy is first made with a count of 3, and then the two bytes at
    // 3504, which are 3200 + 304, are overwritten with a big-endian -1. Its contents are otherwise
    // those of known.sgy, so both must give the same traces.
    test::WriteBytes(script,
        "import segyio, numpy as np, sys, struct\n"
        "def make(name, fmt, ext, interval, dtype, texts):\n"
        "    layout = segyio.spec(); layout.format = fmt; layout.samples = range(6); layout.tracecount = 4\n"
        "    layout.ext_headers = ext\n"
        "    with segyio.create(name, layout) as f:\n"
        "        for k, t in enumerate(texts):\n"
        "            f.text[k + 1] = t\n"
        "        f.bin.update(hdt=interval)\n"
        "        for i in range(4):\n"
        "            f.header[i] = {segyio.TraceField.TRACE_SAMPLE_COUNT: 6}\n"
        "            f.trace[i] = np.array([i * 10 + j for j in range(6)], dtype=dtype)\n"
        "    with segyio.open(name, ignore_geometry=True) as f:\n"
        "        print(name, f.tracecount, len(f.samples), int(f.trace[3][5]), f.ext_headers)\n"
        "d = sys.argv[1]\n"
        "make(d + 'multi.sgy', 5, 4, 4000, np.float32, [b'C 1 ONE', b'C 1 TWO', b'C 1 THREE', b'C 1 FOUR'])\n"
        "make(d + 'known.sgy', 3, 3, 4000, np.int16, [b'((SEG: Stanza))', b'more', b'((SEG: EndText))'])\n"
        "make(d + 'unknown.sgy', 3, 3, 4000, np.int16, [b'((SEG: Stanza))', b'more', b'((SEG: EndText))'])\n"
        "make(d + 'negative.sgy', 3, 0, -2000, np.int16, [])\n"
        "raw = bytearray(open(d + 'unknown.sgy', 'rb').read())\n"
        "raw[3504:3506] = struct.pack('>h', -1)\n"
        "open(d + 'unknown.sgy', 'wb').write(raw)\n");
    const std::string dir = test::TestPath("segyio-");
    // Everything the script prints goes into a log, which is shown if the script fails.
    ASSERT_EQ(std::system((std::string(kPython) + " " + script + " " + dir + " >" + dir + "log.txt 2>&1").c_str()), 0)
        << test::ReadBytes(dir + "log.txt");
    struct Case {
        const char* name;
        int interval;
    };
    // The interval is reported as an unsigned 16-bit number, so -2000 appears as 65536 - 2000 =
    // 63536.
    for (const Case c : {Case{"multi", 4000}, Case{"known", 4000}, Case{"unknown", 4000}, Case{"negative", 63536}}) {
        SCOPED_TRACE(c.name);
        CFileSEGY seg;
        EXPECT_TRUE(seg.Read(dir + c.name + ".sgy")) << seg.m_strError << seg.m_strWarning;
        ASSERT_EQ(seg.m_nTraces, 4);
        ASSERT_EQ(seg.m_nSamples, 6);
        EXPECT_EQ(seg.SampleInterval(), c.interval);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 6; ++j)
                ASSERT_EQ(seg.GetSample(i, j), i * 10 + j) << i << " " << j;
        // Both profile classes must still end up with a time range above zero, even for the file
        // whose interval was written as negative.
        CF4Profile p(false);
        ASSERT_TRUE(p.ImportSegy(seg));
        EXPECT_GT(p.m_header.nTimeRange, 0);
        CGPRProf old;
        ASSERT_TRUE(old.ImportSegy(seg));
        EXPECT_GT(old.m_header.TimeRange, 0);
    }
}

// The trace step from the coordinates with their scalar: a negative one
// divides, a positive one multiplies; 0 and 1 are this program's own
// centimetres along X. Longitude and latitude (units 2, arc seconds) give the
// distance on the ground. A multiplier that puts the second trace a
// kilometre away is a writer's millimetres: read as a divisor, and said.
TEST(Segy, TheCoordinateScalarScalesTheTraceStep) {
    struct Case {
        int scalar, units, x0, x1, y0, y1, stepMm;
        const char* note;
    };
    // Hundredths of an arc second, which the scalar -100 turns back into seconds; a step of 10 is
    // therefore 0.1 of a second.
    const int lat55 = 55 * 3600 * 100, lon37 = 37 * 3600 * 100;
    // Steps are expected in millimetres: 250 under -1000 is 0.25 m, and 3 under 10 is 30 m. On a
    // sphere of 6371 km, 0.1 arc second is 3.09 m, and the cosine of 55 degrees, 0.574, brings it
    // to 1.772 m. The far +1000 row moves by 30 and 40, a distance of 50. In the last row one unit
    // would be 10 km multiplied or 0.1 mm divided, so neither reading is believable.
    for (const Case c : {Case{0, 0, 0, 50, 0, 0, 500, nullptr}, Case{1, 0, 0, 50, 0, 0, 500, nullptr},
                         Case{-1000, 1, 0, 250, 0, 0, 250, nullptr}, Case{-100, 1, 0, 25, 0, 0, 250, nullptr},
                         Case{10, 1, 0, 3, 0, 0, 30000, nullptr},
                         // A line along Y: X alone would give no step at all.
                         Case{-1000, 1, 700, 700, 0, 400, 400, nullptr},
                         // 0.1 arc second of longitude at 55 degrees north: 1.77 m.
                         Case{-100, 2, lon37, lon37 + 10, lat55, lat55, 1772, nullptr},
                         // Millimetres with +1000, near the origin and far from it.
                         Case{1000, 1, 0, 50, 0, 0, 50, "в 50000 м от первой; он прочитан как делитель: шаг трасс 0.050 м"},
                         Case{1000, 1, 600000000, 600000030, 200000000, 200000040, 50, "делитель"},
                         // Both readings absurd: the standard one stands, and is said.
                         Case{10000, 1, 0, 1, 0, 0, 10000000, "такого шага трасс не бывает"}}) {
        SCOPED_TRACE(std::to_string(c.scalar) + " " + std::to_string(c.x1));
        std::string b = Fixture(3, true, {1, 2, 3, 4, 5, 6}, 2);
        for (int t = 0; t < 2; ++t) {
            // A trace of three 16-bit samples takes 240 + 6 = 246 bytes. The coordinates written
            // below replace those that Fixture put there.
            const size_t h = 3600 + size_t(t) * 246;
            Put16(b, h + 70, c.scalar, true);
            Put32(b, h + 80, uint32_t(t ? c.x1 : c.x0), true);
            Put32(b, h + 84, uint32_t(t ? c.y1 : c.y0), true);
            Put16(b, h + 88, c.units, true);
        }
        const std::string path = test::TestPath("scalar.sgy");
        test::WriteBytes(path, b);
        CFileSEGY seg(path);
        EXPECT_EQ(seg.m_nTraceStep, c.stepMm);
        // Rows without a note must give no warning at all, so a normal scalar never bothers the
        // user.
        if (!c.note) {
            EXPECT_EQ(seg.m_strWarning, "");
            continue;
        }
        EXPECT_NE(seg.m_strWarning.find(c.note), std::string::npos) << seg.m_strWarning;
        EXPECT_NE(seg.m_strWarning.find(path), std::string::npos) << seg.m_strWarning;
        // The message counts bytes from 1 as the standard does; these are the two at offset 70.
        EXPECT_NE(seg.m_strWarning.find("байты 71–72"), std::string::npos) << seg.m_strWarning;
    }
}

// A line as RGPR writes it: little-endian, an ASCII text padded with zeros,
// 16-bit samples, positions in mm under a scalar of +1000 on coordinates and
// elevations alike. It becomes a profile with its 5 cm step, and the warning.
TEST(Segy, AnRgprLineKeepsItsCentimetreStep) {
    std::string b(3600, '\0');
    std::memcpy(b.data(), "Export by RGPR", 14);
    Put16(b, 3200 + 16, 40, false); // the whole time range in ns, as that writer puts it
    Put16(b, 3200 + 20, 4, false);
    Put16(b, 3200 + 24, 3, false);
    Put16(b, 3200 + 26, 1, false);
    for (int t = 0; t < 3; ++t) {
        std::string th(240, '\0');
        Put32(th, 0, uint32_t(t + 1), false);
        Put32(th, 4, uint32_t(t + 1), false);
        Put32(th, 24, uint32_t(t + 1), false);
        Put16(th, 28, 1, false);
        Put16(th, 34, 1, false);
        Put32(th, 40, 412300, false); // 412.3 m
        Put32(th, 44, 412300, false);
        Put16(th, 68, 1000, false);
        Put16(th, 70, 1000, false);
        // 2600000000 is above the largest signed 32-bit number, so these fields look negative when
        // read as signed. The difference of 50 between neighbours is the same either way, and the
        // step depends on that.
        for (int at : {72, 80})
            Put32(th, size_t(at), uint32_t(2600000000u + uint32_t(t) * 50u), false);
        for (int at : {76, 84})
            Put32(th, size_t(at), uint32_t(1200000000u), false);
        Put16(th, 88, 1, false);
        Put16(th, 114, 4, false);
        Put16(th, 116, 400, false);
        b += th;
        for (int s = 0; s < 4; ++s) {
            std::string w(2, '\0');
            // The values start at -20, so signs are tested as well; sample 3 of trace 2 is 20 + 3
            // - 20 = 3.
            Put16(w, 0, t * 10 + s - 20, false);
            b += w;
        }
    }
    const std::string path = test::TestPath("rgpr.sgy");
    test::WriteBytes(path, b);
    CFileSEGY seg(path);
    ASSERT_EQ(seg.m_nTraces, 3) << seg.m_strError;
    // Taken as a multiplier, 1000 would set the traces 50 km apart; as a divisor it gives 50 /
    // 1000 = 0.05 m.
    EXPECT_EQ(seg.m_nTraceStep, 50);
    EXPECT_EQ(seg.GetSample(2, 3), 3.0);
    EXPECT_NE(seg.m_strWarning.find("как делитель: шаг трасс 0.050 м"), std::string::npos) << seg.m_strWarning;
    CF4Profile p(false);
    ASSERT_TRUE(p.ImportSegy(seg));
    EXPECT_EQ(p.m_header.nStepX, 50) << "was held at 10 m";
}

// A file cut inside a trace keeps the whole traces; a trace header whose
// sample count disagrees ends the file there. Both say so.
TEST(Segy, CutAndDamagedFilesKeepTheTracesBeforeTheFault) {
    std::string b = Fixture(3, false, {1, 2, 3, 4, 5, 6}, 2);
    // The second trace is copied twice, which makes four traces of 246 bytes that are valid in
    // themselves.
    std::string third = b.substr(3600 + 246, 246);
    b += third + third;
    const std::string path = test::TestPath("fault.sgy");
    // The fourth trace keeps 146 bytes, so the cut falls inside its header and none of its samples
    // remain.
    test::WriteBytes(path, b.substr(0, b.size() - 100));
    CFileSEGY cut;
    EXPECT_FALSE(cut.Read(path));
    EXPECT_EQ(cut.m_nTraces, 3);
    // How many traces there were the file does not say: no count is made up.
    EXPECT_NE(cut.m_strWarning.find("обрезан внутри трассы 4: прочитаны полные трассы до неё (3)"), std::string::npos)
        << cut.m_strWarning;
    EXPECT_EQ(cut.m_strWarning.find("из 4"), std::string::npos) << cut.m_strWarning;
    EXPECT_NE(cut.m_strWarning.find(path), std::string::npos);
    // A revision-2 header counts them: the traces gone are the count's.
    {
        std::string counted = b;
        Put16(counted, 3200 + 300, 0x0200, false);
        // With a total of 7 in the header the warning can name a number of traces, although the
        // file never held more than four.
        Put32(counted, 3200 + 312, 7, false);
        test::WriteBytes(path, counted.substr(0, counted.size() - 100));
        CFileSEGY seg;
        EXPECT_FALSE(seg.Read(path));
        EXPECT_EQ(seg.m_nTraces, 3);
        EXPECT_NE(seg.m_strWarning.find("прочитано 3 трасс из 7"), std::string::npos) << seg.m_strWarning;
    }

    // Trace 3 now claims 9 samples. Its successor is intact, but reading must stop here, because
    // the place of what follows can no longer be relied on.
    Put16(b, 3600 + 2 * 246 + 114, 9, false);
    test::WriteBytes(path, b);
    CFileSEGY damaged;
    EXPECT_FALSE(damaged.Read(path));
    EXPECT_EQ(damaged.m_nTraces, 2);
    EXPECT_EQ(damaged.GetSample(1, 2), 6.0);
    EXPECT_NE(damaged.m_strWarning.find("трассы 3 указано 9 отсчётов вместо 3"), std::string::npos)
        << damaged.m_strWarning;
    // No bytes are gone this time, so the total of 4 can be worked out from the file size.
    EXPECT_NE(damaged.m_strWarning.find("(2 из 4)"), std::string::npos) << damaged.m_strWarning;

    // f3's trace headers say 462 samples where its binary header says 75:
    // cut inside its last trace, it still reads as 75-sample traces.
    const std::string dir = test::SamplesDir();
    // The checks on the built files have already run by now; without the samples the rest is
    // skipped.
    if (dir.empty())
        GTEST_SKIP() << "../shared/samples is not there";
    const std::string f3 = test::ReadBytes(dir + "/segy/f3.sgy");
    test::WriteBytes(path, f3.substr(0, f3.size() - 100));
    CFileSEGY part(path);
    // A trace is 240 + 75 * 2 = 390 bytes, so taking away 100 spoils just the last of the 414.
    EXPECT_EQ(part.m_nTraces, 413);
    EXPECT_EQ(part.m_nSamples, 75);
    EXPECT_EQ(part.GetSampleInt16(10, 25), -1170);
    EXPECT_NE(part.m_strWarning.find("внутри трассы 414"), std::string::npos) << part.m_strWarning;
    EXPECT_NE(part.m_strWarning.find("(413)"), std::string::npos) << part.m_strWarning;
    // Cut far inside: the count is what the file lost, not one trace.
    test::WriteBytes(path, f3.substr(0, 3600 + 247 * 390 + 100));
    CFileSEGY far(path);
    EXPECT_EQ(far.m_nTraces, 247);
    // The file ends 100 bytes into trace 248. Calling 248 the total would be a guess, so the
    // warning must not contain it.
    EXPECT_EQ(far.m_strWarning.find("из 248"), std::string::npos) << far.m_strWarning;
    EXPECT_NE(far.m_strWarning.find(path), std::string::npos) << far.m_strWarning;
}

TEST(Segy, LongTracesAreRefusedByTheProfileNotCut) {
    // The sample count of the binary header stays 0, so the length has to come from the trace
    // header. 60000 does not fit a signed 16-bit number and must be read as unsigned.
    std::string b(3600, '\0');
    Put16(b, 3200 + 16, 1000, false);
    Put16(b, 3200 + 24, 3, false);
    std::string th(240, '\0');
    Put16(th, 114, 60000, false);
    b += th + std::string(120000, '\1');
    const std::string path = test::TestPath("long.sgy");
    test::WriteBytes(path, b);
    CFileSEGY seg(path);
    // CFileSEGY itself accepts the long trace; it is the profile that turns it down.
    ASSERT_EQ(seg.m_nSamples, 60000);
    CF4Profile p(false);
    // Cleared so that the texts looked for below can only come from this import, which must give
    // the sample count, the limit and the path.
    test::Messages().Clear();
    EXPECT_FALSE(p.ImportSegy(seg));
    EXPECT_TRUE(test::Messages().Contains("60000 отсчётов")) << test::Messages().messages.size();
    EXPECT_TRUE(test::Messages().Contains("16383"));
    EXPECT_TRUE(test::Messages().Contains(path)) << "the file is named";
}

// Extreme coordinates and offsets from a file: held to the field's range,
// never a signed overflow (the sanitizer run catches one).
TEST(Segy, ExtremeTraceStepAndOffsetStayInRange) {
    std::string b = Fixture(3, false, {1, 2, 3, 4, 5, 6}, 2);
    Put32(b, 3600 + 80, 0x80000000u, false);          // group X of trace 0: INT_MIN
    Put32(b, 3600 + 246 + 80, 0x7FFFFFFFu, false);    // trace 1: INT_MAX
    Put32(b, 3600 + 246 + 36, 0x7FFFFFFFu, false);    // offset in the template taken from trace 1
    const std::string path = test::TestPath("wide.sgy");
    test::WriteBytes(path, b);
    CFileSEGY seg(path);
    ASSERT_EQ(seg.m_nTraces, 2);
    // The distance is 4294967295 units, more than an int holds even before it is turned into
    // millimetres, so the step stops at the largest int.
    EXPECT_EQ(seg.m_nTraceStep, INT_MAX);
    CF4Profile p(false);
    ASSERT_TRUE(p.ImportSegy(seg));
    // The offset is in centimetres, and ten times the largest int would overflow; it is held at
    // the limit instead. The step has a much lower ceiling in the profile, 10000 mm.
    EXPECT_EQ(p.m_header.nAntennaBase, INT_MAX);
    EXPECT_EQ(p.m_header.nStepX, 10000);
    CGPRProf old;
    ASSERT_TRUE(old.ImportSegy(seg));
    EXPECT_EQ(old.m_header.Ddx, int16_t(INT_MAX));
}

namespace {

// Six traces of four float samples (trace i, sample j: i * 10 + j) behind
// three extended textual blocks, big-endian, revision 0 (as segyio writes).
std::string StanzaFile(int16_t count, const std::vector<std::string>& blocks) {
    std::string b(3600, '\0');
    // 0x40 is the EBCDIC blank, so the text header is an empty EBCDIC page, unlike the ASCII one
    // in Fixture.
    for (size_t i = 0; i < 3200; ++i)
        b[i] = char(0x40);
    Put16(b, 3200 + 16, 4000, true);
    Put16(b, 3200 + 20, 4, true);
    Put16(b, 3200 + 24, 5, true);
    Put16(b, 3200 + 304, count, true);
    for (const std::string& block : blocks) {
        std::string x = block;
        // Shorter blocks are padded and longer ones would be cut, so each takes exactly 3200 bytes
        // and the traces begin at a multiple of that after 3600.
        x.resize(3200, ' ');
        b += x;
    }
    for (int t = 0; t < 6; ++t) {
        std::string th(240, '\0');
        Put16(th, 114, 4, true);
        b += th;
        for (int j = 0; j < 4; ++j) {
            std::string w(4, '\0');
            Put32(w, 0, Bits(float(t * 10 + j)), true);
            b += w;
        }
    }
    return b;
}

} // namespace

// Stanzas as segyio's own test files have them: a count in the binary header
// over blocks of any bytes (a binary stanza, an EBCDIC one), and an unknown
// count up to an end stanza spelt "((  seg: endTEXt  ))". Both read as 6 x 4,
// as segyio reads them.
TEST(Segy, StanzasOfAnyContentAndAnEndStanzaInAnyCase) {
    std::string binary = "((SEGYIO:TEST ASCII DATA WITH CONTENTTYPE AND BYTES: application/octet-stream:666))";
    // Runs through all 256 byte values, zeros and line ends among them, so a reader that treats
    // the block as text could stumble.
    for (int i = 0; i < 666; ++i)
        binary.push_back(char(i % 256));
    std::string ebcdic;
    // A rough conversion: brackets, colon and blank get their true EBCDIC codes, small letters are
    // folded into 0x81 to 0x89 and the rest becomes 0xC1. The wording is lost, but the bytes are
    // no longer ASCII.
    for (char c : std::string("((SEGYIO:Test EBCDIC data))"))
        ebcdic.push_back(char(c == '(' ? 0x4D : c == ')' ? 0x5D : c == ':' ? 0x7A : c == ' ' ? 0x40 : c >= 'a' ? 0x81 + (c - 'a') % 9 : 0xC1));
    ebcdic += std::string(10, char(0x15)); // EBCDIC new lines
    const std::string known = test::TestPath("stanzas-known.sgy"), unknown = test::TestPath("stanzas-unknown.sgy");
    test::WriteBytes(known, StanzaFile(3, {binary, ebcdic, "((SEGYIO: test ASCII data))"}));
    // The first block has brackets of its own and the second has none; neither may be taken for
    // the end, which comes with odd spacing and letter case in the third.
    test::WriteBytes(unknown, StanzaFile(-1, {"((segyio: test ()(test1) ))first part", "second part", "((  seg: endTEXt  ))"}));
    for (const std::string& path : {known, unknown}) {
        SCOPED_TRACE(path);
        CFileSEGY seg;
        EXPECT_TRUE(seg.Read(path)) << seg.m_strError << seg.m_strWarning;
        ASSERT_EQ(seg.m_nTraces, 6);
        ASSERT_EQ(seg.m_nSamples, 4);
        // The first trace must be found at 3600 + 9600 = 13200, whether the blocks were counted or
        // searched.
        EXPECT_EQ(seg.m_nDataStart, 3600 + 3 * 3200);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 4; ++j)
                ASSERT_EQ(seg.GetSample(i, j), i * 10 + j);
    }
    if (!HaveSegyio())
        FAIL() << "python3-segyio is not installed under /usr/bin/python3 (packages.txt installs it)";
    // The segyio of Debian 12 takes no count of -1 (it reads its stanzas as
    // traces): it checks the file with a count.
    const std::string out = test::TestPath("stanzas.txt");
    for (const std::string& path : {known}) {
        ASSERT_EQ(std::system((std::string(kPython) +
                               " -c 'import segyio,sys; f=segyio.open(sys.argv[1], ignore_geometry=True); "
                               "print(f.tracecount, len(f.samples), f.trace[5][3])' " + path + " >" + out + " 2>&1")
                                  .c_str()),
                  0)
            << test::ReadBytes(out);
        // Six traces, four samples, and 5 * 10 + 3 = 53 for the last one.
        EXPECT_EQ(test::ReadBytes(out), "6 4 53.0\n") << path;
    }
}

// Revision 2.1 with one trace header extension, written little-endian (its
// revision bytes major then minor, the count as a 16-bit word) and its
// big-endian twin: three traces of four samples, each after its two headers.
TEST(Segy, Revision2TraceHeaderExtensionsInEitherByteOrder) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "be" : "le");
        // Unset header fields hold blanks here, not zeros, so those that matter must be written
        // one by one.
        std::string b(3600, ' ');
        Put16(b, 3200 + 16, 4000, be);
        Put16(b, 3200 + 20, 4, be);
        Put16(b, 3200 + 24, 5, be);
        // Single bytes, so the revision reads 2 then 1 in both byte orders.
        b[3200 + 300] = 2;
        b[3200 + 301] = 1;
        Put16(b, 3200 + 302, 1, be);
        Put16(b, 3200 + 304, 0, be);
        // In the big-endian file the bytes are 00 01 00 00, which read as one 32-bit number would
        // be 65536. The reader must still arrive at one extension.
        Put16(b, 3200 + 306, 1, be); // one extension, written as a 16-bit word
        Put16(b, 3200 + 308, 0, be);
        // Clears two eight-byte fields, the trace count at 312 and the first trace offset at 320.
        // Left as blanks, they would read as enormous numbers.
        for (int i = 0; i < 8; ++i)
            b[size_t(3200 + 312 + i)] = b[size_t(3200 + 320 + i)] = 0;
        for (int t = 0; t < 3; ++t) {
            std::string th(240, '\0');
            Put16(th, 114, 4, be);
            Put32(th, 80, uint32_t(t * 50), be);
            b += th;
            // Each trace is 240 + 240 + 16 = 496 bytes. If the extension were taken for samples,
            // the 0xEE bytes would spoil the values checked below.
            b += std::string(240, char(0xEE)); // the extension: anything
            for (int j = 0; j < 4; ++j) {
                std::string w(4, '\0');
                Put32(w, 0, Bits(float(t * 10 + j)), be);
                b += w;
            }
        }
        const std::string path = test::TestPath("ext1.sgy");
        test::WriteBytes(path, b);
        CFileSEGY seg;
        EXPECT_TRUE(seg.Read(path)) << seg.m_strError << seg.m_strWarning;
        EXPECT_EQ(seg.m_strWarning, "");
        ASSERT_EQ(seg.m_nTraces, 3);
        ASSERT_EQ(seg.m_nSamples, 4);
        EXPECT_EQ(seg.m_nTraceStep, 500);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
                EXPECT_EQ(seg.GetSample(i, j), i * 10 + j) << i << " " << j;
    }
}

#include "SegyStandard.h"

// "SEG-Y (стандарт)": the interval of the time range over the stored trace
// length (50 samples of 4 ns in rows of 256 are 4000 ps, not 20480); one
// too long for the signed field is held at 32767 in the binary and the text
// header alike; the antenna separation is the offset.
TEST(Segy, TheStandardExportsIntervalTextAndOffset) {
    struct Case {
        int timeRange, ps;
    };
    // 1024 ns over 256 places is 4 ns, or 4000 ps. 100000 ns would give 390625 ps, far above what
    // the field can hold.
    for (const Case c : {Case{1024, 4000}, Case{100000, 32767}}) {
        SCOPED_TRACE(c.timeRange);
        CF4Profile p(false);
        ASSERT_TRUE(p.AllocTraces(3, 50, true));
        // The expected intervals rest on this row length, so the test stops if it differs.
        ASSERT_EQ(p.m_nStride, 256);
        p.m_header.nTimeRange = c.timeRange;
        p.m_header.nAntennaBase = 380;
        for (int t = 0; t < 3; ++t)
            for (int k = 0; k < 50; ++k)
                p.SetSample(t, k, float(t * 100 + k));
        const std::string path = test::TestPath("standard.sgy");
        int err = 0;
        ASSERT_TRUE(WriteStandardSegy(p, path, "line", &err)) << err;
        CFileSEGY seg;
        ASSERT_TRUE(seg.Read(path)) << seg.m_strError;
        EXPECT_EQ(seg.m_nSamples, 50);
        EXPECT_EQ(seg.SampleInterval(), c.ps);
        // The interval is also stored at offset 116 of the trace header and must be the limited
        // value there too.
        EXPECT_EQ(seg.TemplInt16(116), c.ps);
        EXPECT_EQ(seg.TemplInt32(36), 380) << "the offset, in mm as the scalar -1000 says";
        EXPECT_NE(seg.GetTextHeader().find("SAMPLE INTERVAL " + std::to_string(c.ps) + " PS"), std::string::npos)
            << seg.GetTextHeader().substr(0, 400);
        // Trace 2, sample 49 is 2 * 100 + 49, the last value written.
        EXPECT_EQ(seg.GetSample(2, 49), 249.0);
    }
}
