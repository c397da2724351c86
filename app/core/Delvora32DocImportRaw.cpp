// The profile document's imports of fixed-record and text files: DT, SRS,
// TXT and SCAN. Every count read from a file is checked against the file's
// length before anything is allocated; a record cut short ends the profile
// with the complete records before it.
#include "Delvora32Doc.h"

#include "DocImportUtil.h"

#include "File.h"
#include "FileAsk.h"
#include "FileUtil.h"
#include "MessageSink.h"
#include "SeException.h"
#include "Settings.h"
#include "StrFormat.h"
#include "StringTable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace dlv {

namespace {

// Assembles little-endian bytes whatever the alignment or the host's byte order: 34 12 in hex
// gives 0x1234.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The shifts are done on unsigned values, because shifting a set top bit into a signed int is not
// portable.
int32_t I32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }
// The copy avoids an unaligned read. Infinities and NaN become 0 here because Trunc clamps, and a
// clamp cannot bring NaN into range.
float F32(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return std::isfinite(f) ? f : 0.0f;
}

// A float of a parameter file as a whole number in range.
int64_t Trunc(double v, double lo, double hi) { return int64_t(std::clamp(std::trunc(v), lo, hi)); }

// The open errors by string id, each with the path and the system's text.
constexpr unsigned kDataOpenError = 70036, kParamOpenError = 70038, kCannotOpen = 70039;

// The format must take two strings, the path first and the system's error text second.
void ReportOpenError(const std::string& format, const std::string& path, int err) {
    ShowMessage(StrFormat(format.c_str(), path.c_str(), ErrnoText(err).c_str()), {}, MsgIcon::Error, MsgButtons::Ok);
}

// Opens path for reading; when it cannot, says so with format and the system's text.
bool OpenOrReport(CFile& f, const std::string& path, const std::string& format) {
    // The caller supplies the format, so each import keeps its own wording for the same failure.
    int err = 0;
    if (f.Open(path, CFile::modeRead, &err))
        return true;
    ReportOpenError(format, path, err);
    return false;
}

// The too-many-traces question; the records to skip (0 when all fit or Yes).
int64_t AskSkip(int64_t& count, int64_t limit) {
    // count is both input and output: it comes back as the number of traces to store, never above
    // limit.
    if (count <= limit)
        return 0;
    const MsgAnswer a =
        ShowMessage(StrFormat(LoadString(70035).c_str(),
                              int(std::min<int64_t>(count, INT_MAX)), int(limit)),
                    {}, MsgIcon::Question, MsgButtons::YesNo);
    // With 1000 records and a limit of 800, No skips 200 and keeps the last 800, while Yes skips
    // none and keeps the first 800. count becomes 800 either way.
    const int64_t skip = a == MsgAnswer::No ? count - limit : 0;
    count = limit;
    return skip;
}

// Reads 16-bit samples into a float trace of n samples (the rest zero).
void ToFloats(const std::vector<int16_t>& raw, int got, int n, std::vector<float>& out) {
    // The whole buffer is cleared, including what lies beyond n, so nothing of the previous trace
    // remains. The caller guarantees that out holds n values and raw holds the smaller of got and
    // n.
    std::fill(out.begin(), out.end(), 0.0f);
    for (int i = 0; i < std::min(got, n); ++i)
        out[size_t(i)] = raw[size_t(i)];
}

} // namespace

// Handles two layouts. A .dt file has a 15420-byte file header with the sample count at 14404, and
// 4 bytes ahead of each trace's samples. Other extensions have no file header; each record starts
// with 156 bytes, and the first record's count at offset 4 serves for the whole file.
bool CDelvora32Doc::ImportDtFile(const std::string& path) {
    return GuardedImport([&] {
        CFile f;
        if (!OpenOrReport(f, path, LoadString(kDataOpenError)))
            return false;
        const int64_t length = f.GetLength();
        const bool dt = Lower(Extension(path)) == ".dt";
        int n = 512;
        int64_t first = 0, extra = 0;
        uint8_t word[2] = {};
        if (dt) {
            // This length check also guarantees that the count at offset 14404 lies inside the
            // file, which is why the read after it is not tested.
            if (length < 15420)
                return false;
            f.ReadAt(14404, word, 2);
            first = 15420;
            extra = 4;
        } else {
            if (f.ReadAt(4, word, 2) != 2)
                return false;
            extra = 156;
        }
        n = U16(word);
        // With 512 samples a .dt record takes 512 * 2 + 4 = 1028 bytes, so 10280 bytes after the
        // header make 10 records. The division rounds down and drops a partial record; a sample
        // count of 0 gives no records and is refused below.
        const int64_t record = int64_t(n) * 2 + extra;
        // Only complete records count: none of them is lost, none is read past the end.
        int64_t count = n > 0 ? (length - first) / record : 0;
        if (count < 1) {
            ShowMessage(StrFormat("%s: no complete trace record", path.c_str()), {}, MsgIcon::Warning, MsgButtons::Ok);
            return false;
        }
        // Samples beyond kMaxSamples are dropped from the profile, but the steps through the file
        // still use the full n.
        const int kept = std::min(n, kMaxSamples);
        const int64_t skip = AskSkip(count, m_profile.EstimateMaxTraces(kept));
        if (!m_profile.AllocTraces(int(count), kept, true))
            return false;
        F4ProfileHeader& h = m_profile.m_header;
        h.nStepX = 625;
        // The time range is not read from the file; it is set by trace length alone, 50 up to 256
        // samples and 100 above.
        h.nTimeRange = n <= 256 ? 50 : 100;
        std::fill(m_profile.m_pTraceHeaders.begin(), m_profile.m_pTraceHeaders.end(), F4TraceHeader{});
        std::vector<int16_t> raw(static_cast<size_t>(n));
        // The buffer is as long as the profile's stride, so it is created after AllocTraces.
        std::vector<float> trace(size_t(m_profile.m_nStride));
        int stored = 0;
        // r counts records in the file and stored counts traces in the profile. After skipping 200
        // records, record 200 becomes trace 0.
        for (int64_t r = skip; stored < count; ++r) {
            const int64_t at = first + r * record + extra;
            // A short read ends the loop, so raw always holds a full record when it is converted.
            if (f.ReadAt(at, raw.data(), size_t(n) * 2) != size_t(n) * 2)
                break;
            ToFloats(raw, n, kept, trace);
            m_profile.StoreTrace(trace.data(), kept, stored++);
        }
        if (stored < 1)
            return false;
        // Cuts the profile to the traces that arrived, so it does not end in empty ones.
        if (stored < count)
            m_profile.AllocTraces(stored, kept, false);
        const std::string ext = Extension(path);
        FinishImport(path.substr(0, path.size() - ext.size()) + ".gpr2");
        m_strSrsFolder = ChosenFolder(path);
        return true;
    });
}

// The parameter file beside the data is optional: without it the step, range and start set here
// are used. Traces carry their own sample counts, so the file is walked record by record, while
// the first trace's count fixes the sample count of the profile.
bool CDelvora32Doc::ImportSrsFile(const std::string& path) {
    return GuardedImport([&] {
        // stepX and step describe the same distance, stepX in thousandths, so the two must change
        // together.
        int stepX = 594, range = 90;
        double step = 0.594;
        int64_t start = 0;
        // The last four characters are taken as the extension: line.srs looks for line.par. A path
        // of four characters or fewer gets .par appended instead.
        const std::string par = (path.size() > 4 ? path.substr(0, path.size() - 4) : path) + ".par";
        {
            CFile pf;
            int err = 0;
            if (pf.Open(par, CFile::modeRead, &err)) {
                // The buffer starts zeroed, so values lying beyond the end of a short parameter
                // file read as 0.
                uint8_t p[4096] = {};
                pf.ReadAt(0, p, sizeof p);
                step = F32(p + 460);
                // A step of 0.25 becomes 250. Trunc also limits the value to the int range, which
                // a damaged float could otherwise exceed in the conversion.
                stepX = int(Trunc(step * 1000, INT_MIN, INT_MAX));
                range = int(Trunc(double(F32(p + 464)) * 512, 0, INT_MAX));
                // The limits of 9.0e18 stay just inside the 64-bit range, so the conversion to an
                // integer cannot overflow.
                start = Trunc(double(F32(p + 488)) * 1000, -9.0e18, 9.0e18);
            } else if (err == ENOENT) {
                // A missing parameter file and one that cannot be opened get different messages,
                // but both go on with the defaults.
                ShowMessage(StrFormat(LoadString(70037).c_str(), par.c_str()), {}, MsgIcon::Error,
                            MsgButtons::Ok);
            } else {
                ReportOpenError(LoadString(kParamOpenError), par, err);
            }
        }
        CFile f;
        int err = 0;
        if (!f.Open(path, CFile::modeRead, &err)) {
            ReportOpenError(LoadString(kDataOpenError), path, err);
            // The folder is remembered even though the open failed.
            m_strSrsFolder = ChosenFolder(path);
            return false;
        }
        const int64_t length = f.GetLength();
        uint8_t head[156];
        if (f.ReadAt(0, head, sizeof head) != sizeof head)
            return false;
        const int32_t n = I32(head + 4);
        // A first trace with no samples, or one longer than the file, is refused before its count
        // is used for any size.
        if (n < 1 || int64_t(n) * 2 + 156 > length) {
            ShowMessage("Error in SRSfile: illegal trace size", {}, MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        // This count assumes that every trace is as long as the first. Traces may differ, so the
        // loop below also stops at the end of the file, and the profile is cut to what was stored.
        int64_t count = length / (int64_t(n) * 2 + 156);
        const int kept = std::min<int>(n, kMaxSamples);
        const int64_t skip = AskSkip(count, m_profile.EstimateMaxTraces(kept));
        // Leaving out leading traces moves the start of the profile: 200 skipped at a step of 0.5
        // add 100000 thousandths.
        if (skip)
            start += Trunc(step * double(skip) * 1000, -9.0e18, 9.0e18);
        // Short traces cover half the time range, so the default of 90 becomes 45.
        if (n <= 256)
            range /= 2;
        if (!m_profile.AllocTraces(int(count), kept, true))
            return false;
        F4ProfileHeader& h = m_profile.m_header;
        h.nStepX = stepX;
        h.nTimeRange = range;
        h.llStartCoordinate = start;
        std::fill(m_profile.m_pTraceHeaders.begin(), m_profile.m_pTraceHeaders.end(), F4TraceHeader{});
        std::vector<int16_t> raw(static_cast<size_t>(n));
        std::vector<float> trace(size_t(m_profile.m_nStride));
        int stored = 0;
        int64_t at = 0;
        // index counts records in the file, skipped ones included. Skipped records still have to
        // be visited, because only their own headers tell where the next one begins.
        for (int64_t index = 0; stored < count && at < length; ++index) {
            if (f.ReadAt(at, head, sizeof head) != sizeof head)
                break;
            const int32_t m = I32(head + 4);
            // A trace's own count must fit in what is left of the file.
            if (m < 0 || int64_t(m) * 2 > length - at - 156) {
                ShowMessage("Error in SRSfile: illegal trace size", {}, MsgIcon::Error, MsgButtons::Ok);
                break;
            }
            if (size_t(m) > raw.size())
                raw.resize(size_t(m));
            // Only the first kept values are used later. Clearing them keeps the tail of a longer
            // trace from showing up in a shorter one that follows.
            std::fill(raw.begin(), raw.begin() + kept, int16_t(0));
            const size_t want = size_t(std::min<int32_t>(m, kept)) * 2;
            if (f.ReadAt(at + 156, raw.data(), want) != want)
                break;
            // The step uses the trace's own count m and not the part that was read; otherwise the
            // next header would be looked for among the samples of a trace cut to kept. It also
            // comes before the skip test, so skipped traces move the position too.
            at += 156 + int64_t(m) * 2;
            if (index < skip)
                continue;
            ToFloats(raw, std::min<int32_t>(m, kept), kept, trace);
            m_profile.StoreTrace(trace.data(), kept, stored);
            // Positions run in thousandths from the first stored trace, not from the first in the
            // file: at a step of 0.5 the fourth trace gets 1500. The skipped distance is already
            // in llStartCoordinate.
            m_profile.m_pTraceHeaders[size_t(stored)].nPosition = int(Trunc(double(stored) * step * 1000, INT_MIN, INT_MAX));
            ++stored;
        }
        if (stored < 1)
            return false;
        if (stored < count)
            m_profile.AllocTraces(stored, kept, false);
        FinishImport(path.substr(0, path.size() - 4) + ".gpr2");
        m_strSrsFolder = ChosenFolder(path);
        WriteProfileString(kDocSection, "SRSfolder", m_strSrsFolder);
        return true;
    });
}

namespace {

// A decimal integer as atoi reads it: blanks, a sign, digits up to another character.
int AtoiToken(const std::string& t) {
    // Text without digits gives 0, and reading stops at the first other character, so "12ab" gives
    // 12.
    size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        neg = t[i++] == '-';
    int64_t v = 0;
    // The value is held at INT_MAX + 1 while digits are read, so a long run of digits cannot
    // overflow. The extra one lets -2147483648 through exactly, while 2147483648 is clamped to
    // 2147483647.
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (t[i] - '0'), int64_t(INT_MAX) + 1);
    return int(std::clamp<int64_t>(neg ? -v : v, INT_MIN, INT_MAX));
}

// One sample line: trace, time and amplitude, or false.
bool ParseSampleLine(std::string line, const char* format, int* trace, double* time, int* amp) {
    // Semicolons separate fields and commas are decimal signs, so "0;1,5;32800" is read as 0, 1.5
    // and 32800. The line is taken by value because it is changed here.
    std::replace(line.begin(), line.end(), ';', ' ');
    std::replace(line.begin(), line.end(), ',', '.');
    // The formats passed in read a float, so the time goes through a float variable before it is
    // widened. When the result is false, the trace number may already have been overwritten.
    float t = 0;
    if (std::sscanf(line.c_str(), format, trace, &t, amp) != 3)
        return false;
    *time = t;
    return true;
}

} // namespace

// The length of the first line decides the layout: 100 characters or more mean a table with one
// trace per line, less means a title followed by a list of single samples.
bool CDelvora32Doc::ImportTxtFile(const std::string& path) {
    return GuardedImport([&] {
        CFile f;
        if (!OpenOrReport(f, path, LoadString(kCannotOpen)))
            return false;
        std::string text;
        try {
            // The size comes straight from the file, so a failed allocation is caught here and
            // reported as a message.
            text.resize(size_t(f.GetLength()));
        } catch (const std::exception&) {
            ShowMessage(LoadString(70040), {}, MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        // Cuts the text to the bytes that were really read, so no filler is parsed.
        text.resize(f.ReadAt(0, text.data(), text.size()));
        // Lines end with a line feed (a carriage return before it stays in
        // the line); the end of the text ends the last line.
        std::vector<std::string> lines;
        // The position moves past each line feed, so a line feed at the very end adds no empty
        // last line: "a\nb\n" gives two lines.
        for (size_t at = 0; at < text.size();) {
            const size_t lf = text.find('\n', at);
            lines.push_back(text.substr(at, lf == std::string::npos ? std::string::npos : lf - at));
            at = lf == std::string::npos ? text.size() : lf + 1;
        }
        if (lines.empty())
            return false;
        // Shows the reason and returns false, so a branch can refuse and leave in one statement.
        auto refuse = [&](const char* why) {
            ShowMessage(StrFormat("%s: %s", path.c_str(), why), {}, MsgIcon::Warning, MsgButtons::Ok);
            return false;
        };
        F4ProfileHeader& h = m_profile.m_header;
        if (lines[0].size() >= 100) {
            const std::string& first = lines[0];
            int samples = 1;
            // A column is counted at a separator that has text after it and no blank before it:
            // "10 20  30" counts three, and a separator at the very end adds none.
            for (size_t i = 1; i < first.size(); ++i)
                if ((first[i] == '\t' || first[i] == ' ') && i + 1 < first.size() && first[i - 1] != ' ')
                    ++samples;
            const int64_t traces = int64_t(std::count(text.begin(), text.end(), '\n')) - 1;
            if (traces < 1 || samples > kMaxTraceSamples + 1)
                return refuse("no trace lines");
            if (!m_profile.AllocTraces(int(std::min<int64_t>(traces, INT_MAX)), samples, true)) {
                ShowMessage("Insofficient memory!");
                return false;
            }
            size_t at = 0;
            for (int t = 0; t < traces; ++t)
                for (int k = 0; k < samples; ++k) {
                    // A field ends at a separator or after ten characters, whichever comes first.
                    // The inner minimum also covers a search that finds nothing, which would
                    // otherwise give a huge position.
                    const size_t end = std::min(text.find_first_of("\t \n", at), std::min(text.size(), at + 10));
                    m_profile.SetSample(t, k, float(AtoiToken(text.substr(at, end - at))));
                    // Holding the position at the end of the text keeps substr valid. Fields
                    // missing there are empty and are stored as 0.
                    at = std::min(text.size(), end + 1);
                }
            h.nTimeRange = samples;
        } else {
            // Sample list: a title line, then "trace time amplitude" lines.
            int samples = 0, lastTrace = 0;
            double lastTime = 0;
            size_t i = 1;
            bool other = false;
            // The first pass counts the lines of trace 0 and stops at the first line of another
            // trace. Lines of eight characters or fewer, and lines that do not parse, are passed
            // over.
            for (; i < lines.size(); ++i) {
                int tr, a;
                double tm;
                if (lines[i].size() <= 8 || !ParseSampleLine(lines[i], "%d %f %d", &tr, &tm, &a))
                    continue;
                if (tr != 0) {
                    other = true;
                    break;
                }
                ++samples;
                lastTime = tm;
            }
            samples = std::min(samples, kMaxSamples);
            // Without a second trace the file holds one trace of those lines.
            for (size_t j = i; other && j < lines.size(); ++j) {
                int tr, a;
                double tm;
                if (lines[j].size() > 8 && ParseSampleLine(lines[j], "%d %g %d", &tr, &tm, &a)) {
                    // Each parsed line overwrites these, so the last one in the file sets the
                    // number of traces and the time of the final sample. The list therefore has to
                    // be in trace order.
                    lastTrace = tr;
                    lastTime = tm;
                }
            }
            // At least two samples keep the divisor below from being 0, and the negated comparison
            // also refuses a time that is NaN. Together they make the time step positive.
            if (samples < 2 || lastTrace < 0 || !(lastTime > 0))
                return refuse("no sample lines of a trace");
            const int64_t traces = int64_t(lastTrace) + 1;
            // Five samples ending at time 8 are 8 / 4 = 2 apart, and the time range becomes 5 * 2
            // = 10.
            const double dt = lastTime / (samples - 1);
            h.nTimeRange = int(std::min(double(samples) * dt, double(INT_MAX)));
            if (traces > INT_MAX || !m_profile.AllocTraces(int(traces), samples, true)) {
                ShowMessage("Insofficient memory!");
                return false;
            }
            h.nTimeRange = int(std::min(double(samples) * dt, double(INT_MAX)));
            // The second pass stores the amplitudes now that the profile has its size. Lines with
            // amplitude 0 are passed over and store nothing.
            for (size_t j = 1; j < lines.size(); ++j) {
                int tr, a;
                double tm;
                if (lines[j].size() <= 8 || !ParseSampleLine(lines[j], "%d %g %d", &tr, &tm, &a) || a == 0)
                    continue;
                // The time selects the sample, rounded down: at a step of 2, time 5 falls on
                // sample 2.
                const double k = std::trunc(tm / dt);
                // Lines outside the profile are ignored, and a repeated position takes the later
                // value. Amplitudes are centred on 32768, so 32800 is stored as 32.
                if (tr >= 0 && tr < traces && k >= 0 && k < samples)
                    m_profile.SetSample(tr, int(k), float(a - 32768));
            }
        }
        // The message below prints these counts, so they are refreshed first.
        RefreshCounts();
        ShowMessage(StrFormat("%s:\n\rNTraces=%d, NSamples=%d", path.c_str(), m_nTraceCount, m_nSampleCount), {},
                    MsgIcon::Information, MsgButtons::Ok);
        h.fGain = 1.0f;
        FinishImport(path.substr(0, path.size() - std::min<size_t>(4, path.size())) + ".gpr2");
        m_strSrsFolder = ChosenFolder(path);
        return true;
    });
}

// Returns the offset of the first byte of the first match in start up to but not including end, or
// -1. Both bytes must lie before end, and a negative start is taken as 0.
int CDelvora32Doc::FindBytePair(const char* tag, const uint8_t* data, int start, int end) {
    for (int p = std::max(start, 0); p < end - 1; ++p)
        if (data[p] == uint8_t(tag[0]) && data[p + 1] == uint8_t(tag[1]))
            return p;
    return -1;
}

// The header is a run of two-letter tags, each searched for after the previous one. It gives the
// samples and traces of up to ten channels and up to four texts. After it come the data blocks,
// each marked D0 and naming its channel; they are stored as traces in file order.
bool CDelvora32Doc::ImportScanFile(const std::string& path) {
    return GuardedImport([&] {
        constexpr int kWindow = 32780, kHeader = 310;
        CFile f;
        if (!OpenOrReport(f, path, "Error opening file %s \n\r %.1024s"))
            return false;
        const int64_t length = f.GetLength();
        if (length < kHeader) {
            ShowMessage("Error: Very small file", {}, MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        // The two spare bytes matter when D0 is found at the very end of a full window: its
        // channel word then reaches two bytes past the data read.
        std::vector<uint8_t> w(kWindow + 2, 0);
        const int got = int(f.ReadAt(0, w.data(), kWindow));
        // Positions outside the bytes read give 0, so callers need not check a tag that sits near
        // the end.
        auto u16 = [&](int at) { return at >= 0 && at + 1 < got ? int(U16(&w[size_t(at)])) : 0; };
        auto text = [&](int at, size_t most) {
            std::string s;
            for (int i = at; i >= 0 && i < got && w[size_t(i)] && s.size() < most; ++i)
                s.push_back(char(w[size_t(i)]));
            return s;
        };
        const int cf = FindBytePair("CF", w.data(), 0, got);
        const std::string antenna = cf >= 0 ? text(cf + 2, 39) : std::string();
        // TY is used only to move the start of the NC search past the antenna name, where the same
        // letters could occur by chance.
        const int ty = FindBytePair("TY", w.data(), cf >= 0 ? cf + 2 + int(antenna.size()) : 0, got);
        const int nc = FindBytePair("NC", w.data(), std::max(ty, 0), got);
        int channels = 1;
        // Without a channel count the user is told and one channel is assumed; a missing channel
        // description further down does end the import.
        if (nc < 0)
            ShowMessage("No find number of channels", {}, MsgIcon::Error, MsgButtons::Ok);
        else
            channels = u16(nc + 2);
        const int np = FindBytePair("NP", w.data(), std::max(nc, 0), got);
        const int params = np >= 0 ? u16(np + 2) : 0;
        int slotSamples[10] = {}, pos = std::max(np, 0);
        int64_t slotTraces[10] = {};
        for (int c = 0; c < channels; ++c) {
            // The search reaches at least to the end of the 310-byte header, or 20 bytes past pos
            // if that is further, so sample data beyond is not mistaken for a tag.
            const int ch = FindBytePair("CH", w.data(), pos, std::min(got, std::max(pos + 20, kHeader)));
            if (ch < 0) {
                ShowMessage("No find channel parameters", {}, MsgIcon::Error, MsgButtons::Ok);
                return false;
            }
            const int number = u16(ch + 2);
            // The number indexes the ten slots, so anything above 9 has to be refused before it is
            // used.
            if (number > 9) {
                ShowMessage(StrFormat("Illegal channel number %d", number), {}, MsgIcon::Error, MsgButtons::Ok);
                return false;
            }
            slotSamples[number] = u16(ch + 4);
            // The four bytes must all lie within what was read. Going through an unsigned value
            // keeps a count with the top bit set from turning negative.
            slotTraces[number] = ch + 13 < got ? uint32_t(I32(&w[size_t(ch + 10)])) : 0;
            pos = ch + 2;
        }
        std::string texts[4];
        // Parameter texts are optional, so a missing one ends the loop without a message. Those
        // after the fourth are not kept, but pos must still pass them, since the data blocks are
        // searched from there.
        for (int k = 0; k < params; ++k) {
            const int pr = FindBytePair("PR", w.data(), pos, std::min(got, pos + 150));
            if (pr < 0)
                break;
            if (k < 4)
                texts[k] = text(pr + 2, 39);
            pos = pr + 130;
        }
        int samples = 0;
        int64_t total = 0;
        // The profile is as wide as its longest channel and has room for the traces of all
        // channels together; shorter channels are padded with zeros.
        for (int c = 0; c < 10; ++c) {
            samples = std::max(samples, slotSamples[c]);
            total += slotTraces[c];
        }
        if (samples > kMaxSamples) {
            ShowMessage(StrFormat("Too much samples! %d", samples), {}, MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        // No more traces than blocks the file can hold.
        total = std::min<int64_t>(total, length / 12);
        // Twelve bytes precede the samples of a block, so a file of 1200 bytes is held to 100
        // traces whatever its header claims.
        if (samples < 1 || total < 1 || total > INT_MAX || !m_profile.AllocTraces(int(total), samples, true)) {
            ShowMessage("Insufficient memory!", {}, MsgIcon::Error, MsgButtons::Ok);
            return false;
        }
        F4ProfileHeader& h = m_profile.m_header;
        if (channels > 1)
            h.dwFlags |= F4F_MULTICHANNEL;
        h.nTimeRange = 100;
        h.nStepX = 100;
        h.nScanMode = 1;
        h.nAntennaBase = 1;
        h.fThreshold = 2000;
        h.fEpsilon = 4.0f;
        // The text fields are 40 bytes long. Clearing them and copying 39 at most leaves a
        // terminating zero.
        auto put = [](char* field, const std::string& v) {
            std::memset(field, 0, 40);
            std::memcpy(field, v.data(), std::min<size_t>(v.size(), 39));
        };
        put(h.szAntenna, antenna);
        put(h.szObject, texts[0]);
        put(h.szComment1, texts[1]);
        put(h.szComment2, texts[2]);
        put(h.szComment3, texts[3]);
        std::vector<float> trace(size_t(m_profile.m_nStride));
        int64_t at = pos;
        int stored = 0;
        while (stored < total && at < length) {
            // Clearing the window first makes bytes beyond a short read come out as 0 and not as
            // remains of the previous block.
            std::fill(w.begin(), w.end(), 0);
            const int n = int(f.ReadAt(at, w.data(), kWindow));
            // The tag is searched for and not expected at the start, so bytes between blocks are
            // stepped over. When none is found in the window, the data ends.
            const int d0 = FindBytePair("D0", w.data(), 0, n);
            if (d0 < 0)
                break;
            const int c = U16(&w[size_t(d0 + 2)]);
            if (c > 9) {
                ShowMessage(StrFormat("Data from illegal channel number %d", c), {}, MsgIcon::Error, MsgButtons::Ok);
                if (stored > 0)
                    m_profile.AllocTraces(stored, samples, false);
                return stored > 0;
            }
            // A block whose samples run past what was read keeps the part that was.
            const int want = slotSamples[c];
            std::fill(trace.begin(), trace.end(), 0.0f);
            for (int k = 0; k < want && d0 + 12 + 2 * k + 1 < n; ++k)
                trace[size_t(k)] = float(int16_t(U16(&w[size_t(d0 + 12 + 2 * k)])));
            m_profile.StoreTrace(trace.data(), samples, stored);
            m_profile.m_pTraceHeaders[size_t(stored)].nChannel = c;
            ++stored;
            // Moves past the bytes before the tag, the 12-byte block header and the channel's full
            // sample count: with D0 at offset 0 and 512 samples that is 12 + 1024 = 1036 bytes.
            at += d0 + 12 + 2 * int64_t(want);
        }
        if (stored < total && stored > 0)
            m_profile.AllocTraces(stored, samples, false);
        // Five characters are the length of ".scan"; a shorter path is used up entirely without
        // running below zero.
        if (stored > 0)
            FinishImport(path.substr(0, path.size() - std::min<size_t>(5, path.size())) + ".gpr2");
        m_strSrsFolder = ChosenFolder(path);
        WriteProfileString(kDocSection, "SRSfolder", m_strSrsFolder);
        return stored > 0;
    });
}

} // namespace dlv
