// Profile exports: CSV table, .xls workbook or HTML page, GPX track, the
// older ".dat" profile and the mean-amplitude text.
#include "F4Profile.h"

#include "AtomicFile.h"
#include "Codepage.h"
#include "File.h"
#include "FileUtil.h"
#include "GPRProf.h"
#include "MessageSink.h"
#include "ProgressSink.h"
#include "StrFormat.h"
#include "StringTable.h"
#include "XlsWriter.h"

#if defined(DLV_HAVE_WAYTRACE)
#include "../libs/waytrace/Waytrace.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace dlv {
namespace {

// String-table numbers passed to LoadString by the HTML branch of ExportXls; the texts live in the
// string table, so a changed number changes the page markup.
enum : unsigned {
    IDS_TABLE_HEAD = 51808,
    IDS_TABLE_BEGIN = 51784,
    IDS_TABLE_END = 51785,
    IDS_ROW_BEGIN = 51786,
    IDS_ROW_END = 51787,
    IDS_CELL_BEGIN = 51788,
    IDS_CELL_END = 51789,
    IDS_PAGE_END = 51791,
};

constexpr const char* kPositionTitle = "Положение(см)";
constexpr const char* kDataSheet = "GPR data";
// Millimetres in one minute of latitude, and its reciprocal below. Their product is 1, so the two
// have to change together.
constexpr double kMmPerMinute = 1853280.7751122655;
constexpr double kMinutesPerMm = 5.395836472427787e-7;

// The message of a table file that cannot be created.
void ReportCreateError(const std::string& path, int err) {
    ShowMessage(path + " " + ErrnoText(err), "Error", MsgIcon::Information);
}


// Collects text and hands it to the file in large pieces.
class TextOut {
public:
    // The file is held by reference and must outlive this object. No destructor flushes, so a user
    // has to end with Flush or the last buffered text never reaches the file.
    explicit TextOut(CFile& f) : m_file(f) {}
    void Put(const std::string& s) {
        m_buf += s;
        // The limit is tested after appending, so a piece is never split and the buffer can pass
        // 64 KiB by the length of the last one.
        if (m_buf.size() >= (1u << 16))
            Flush();
    }
    void Flush() {
        m_file.Write(m_buf.data(), m_buf.size());
        m_buf.clear();
    }

private:
    CFile& m_file;
    std::string m_buf;
};

// UTF-16LE bytes of ASCII-only text (all that the CSV lines hold).
std::string Wide(const std::string& ascii) {
    std::string out;
    out.reserve(ascii.size() * 2);
    // Each byte gets a zero high byte, so "A" becomes 41 00. A byte above 7F would turn into the
    // single character of that code, which is why only ASCII may come in here.
    for (unsigned char c : ascii) {
        out.push_back(char(c));
        out.push_back('\0');
    }
    return out;
}

// Chooses between workbook and HTML in ExportXls, without regard to case: "a.XLS" passes, while
// "a.xlsx" does not, as its last four characters are "xlsx".
bool EndsWithXls(const std::string& path) {
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".xls";
}

// Trunc toward zero, held to the 16-bit range (a value beyond it must not
// wrap round to the opposite sign).
int16_t SaturatedWord(float v) {
    // NaN has to be caught first: it would pass through the clamp, and converting it to an integer
    // is undefined.
    if (std::isnan(v))
        return 0;
    // For example, -3.7 becomes -3 and 40000 becomes 32767.
    const double t = std::trunc(double(v));
    return int16_t(std::clamp(t, -32768.0, 32767.0));
}

// Copies a fixed text field that may fill its whole width without a terminator, hence strnlen.
// room must be at least 1, since room - 1 would wrap at 0; a longer text is cut to room - 1 bytes.
void CopyTextF4ProfileExport(char* dst, size_t room, const char* src, size_t srcSize) {
    const size_t n = std::min(room - 1, strnlen(src, srcSize));
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

// ---------------------------------------------------------------- CSV

bool CF4Profile::ExportCsv(bool displayValues, const std::string& path) {
    // Commit is reached only at the very end; each failure path returns without it.
    CAtomicFile file;
    int err = 0;
    if (!file.Open(path, &err)) {
        ReportCreateError(path, err);
        return false;
    }
    const F4ProfileHeader& h = m_header;
    const int traces = h.nTraces, n = h.nSamples;
    std::vector<float> row(static_cast<size_t>(std::max(m_nStride, n)), 0.0f);
    try {
        TextOut out(file);
        ProgressScope progress({}, 0, traces);
        const int first = traces > 0 ? m_pTraceHeaders[0].nPosition : 0;
        for (int t = 0; t < traces; ++t) {
            const F4TraceHeader& th = m_pTraceHeaders[size_t(t)];
            // Traces that share the first trace's position are placed by index instead: if all
            // hold 0 and the step is 5, the column reads 0, 5, 10. A differing position is printed
            // as stored.
            const int pos = th.nPosition == first ? t * h.nStepX : th.nPosition;
            std::string line = StrFormat("%d", pos);
            // The raw row is needed only here; display values are fetched sample by sample through
            // GetDisplayValue.
            if (!displayValues)
                ReadTrace(row.data(), t);
            for (int s = 0; s < n; ++s) {
                const float v = displayValues ? GetDisplayValue(t, s) : row[size_t(s)];
                // Padded with spaces to eight characters, so 12.5 is written as three spaces and
                // "12.50"; a longer number widens its field.
                line += StrFormat(",%8.2f", double(v));
            }
            const CivilTime c = ToCivil(Join(th.ftTime), true);
            line += StrFormat(", %2.2d:%2.2d:%2.2d.%3.3d", c.hour, c.minute, c.second, c.ms);
            // The last field tells marked traces (X) from unmarked ones (o).
            line += th.nMarkId != 0 ? ", X " : ", o ";
            line += "\r\n";
            out.Put(Wide(line));
            progress.Step(t + 1);
        }
        // The time of the last sample: range 100, 512 samples and a stride of 512 give 100 * 511 /
        // 512, printed as 99.804688. A single-sample trace counts one step, so the result is not
        // zero.
        const double last = double(h.nTimeRange) * double(n > 1 ? n - 1 : 1) / double(m_nStride);
        out.Put(Wide(StrFormat("%f Trace time", last)));
        // Inside the try block, so that a failure writing the last piece is reported and keeps
        // Commit from running.
        out.Flush();
    } catch (const CFileException& e) {
        e.ReportError();
        return false;
    }
    return file.Commit();
}

// ---------------------------------------------------------------- table

bool CF4Profile::ExportXls(const std::string& path) {
    const F4ProfileHeader& h = m_header;
    const int traces = h.nTraces, n = h.nSamples;
    // A nonzero mark value wins; otherwise the position is index times step, so unmarked trace 3
    // at step 50 stands at 150. The product is taken in 64 bits so that it cannot overflow an int.
    // ExportCsv goes by nPosition instead.
    auto position = [&](int t) -> int64_t {
        const F4TraceHeader& th = m_pTraceHeaders[size_t(t)];
        return th.nMarkValue != 0 ? int64_t(th.nMarkValue) : int64_t(t) * int64_t(h.nStepX);
    };
    std::vector<float> row(static_cast<size_t>(std::max(m_nStride, n)), 0.0f);

    CAtomicFile file;
    int err = 0;
    if (!file.Open(path, &err)) {
        ReportCreateError(path, err);
        return false;
    }

    if (EndsWithXls(path)) {
        // Opening the file has shown that the path can be created before the long work starts. The
        // workbook writes the path itself in Save, so this handle is given up first.
        file.Abort();
        // A sheet holds 256 columns and 65,536 rows: the title row and the
        // position column repeat on every sheet, and a table that does not
        // fit goes on over further sheets named after the first.
        const int colsPer = CXlsWorkbook::kMaxColumns - 1, rowsPer = CXlsWorkbook::kMaxRows - 1;
        // Rounded up: 600 samples at 255 a sheet give (600 + 254) / 255 = 3 blocks. The max keeps
        // one sheet for an empty table.
        const int colBlocks = std::max(1, (n + colsPer - 1) / colsPer);
        const int rowBlocks = std::max(1, (traces + rowsPer - 1) / rowsPer);
        CXlsWorkbook book;
        // Sheets are numbered row block by row block, and the loops below find them as rb *
        // colBlocks + cb; the creation order must match that.
        for (int k = 0; k < colBlocks * rowBlocks; ++k)
            book.AddSheet(k == 0 ? std::string(kDataSheet) : StrFormat("%s (%d)", kDataSheet, k + 1));
        // Added after the data sheets, so it does not shift their indexes.
        book.AddSheet("Sheet2");
        for (int rb = 0; rb < rowBlocks; ++rb)
            for (int cb = 0; cb < colBlocks; ++cb) {
                const int sheet = rb * colBlocks + cb;
                book.SetText(sheet, 0, 0, kPositionTitle);
                // Headings carry the sample's number in the trace, not in the sheet: sample 300
                // lands in column block 1, column 300 - 255 + 1 = 46.
                for (int s = cb * colsPer; s < std::min(n, (cb + 1) * colsPer); ++s)
                    book.SetText(sheet, 0, s - cb * colsPer + 1, StrFormat("%d", s));
            }
        ProgressScope progress({}, 0, traces);
        for (int t = 0; t < traces; ++t) {
            ReadTrace(row.data(), t);
            // Row 0 is the title row, hence the + 1: with 65,535 traces a sheet, trace 65535 opens
            // row block 1 at row 1.
            const int rb = t / rowsPer, r = t % rowsPer + 1;
            for (int cb = 0; cb < colBlocks; ++cb) {
                const int sheet = rb * colBlocks + cb;
                book.SetInteger(sheet, r, 0, position(t));
                for (int s = cb * colsPer; s < std::min(n, (cb + 1) * colsPer); ++s)
                    book.SetNumber(sheet, r, s - cb * colsPer + 1, double(row[size_t(s)]));
            }
            progress.Step(t + 1);
        }
        std::string why;
        if (!book.Save(path, &why)) {
            ShowMessage(path + " " + why, "Error", MsgIcon::Information);
            return false;
        }
        return true;
    }

    try {
        TextOut out(file);
        const std::string tr = LoadString(IDS_ROW_BEGIN), trEnd = LoadString(IDS_ROW_END);
        const std::string td = LoadString(IDS_CELL_BEGIN), tdEnd = LoadString(IDS_CELL_END);
        out.Put(LoadString(IDS_TABLE_HEAD) + "\r" + LoadString(IDS_TABLE_BEGIN) + "\r\r");
        std::string line = tr + td + kPositionTitle + tdEnd;
        for (int s = 0; s < n; ++s)
            line += td + StrFormat("%d", s) + tdEnd;
        out.Put(line + "\r" + trEnd + "\r");
        ProgressScope progress({}, 0, traces);
        for (int t = 0; t < traces; ++t) {
            ReadTrace(row.data(), t);
            // The format takes an int, so the low 32 bits are kept, going through unsigned types
            // to make the cut well defined.
            line = tr + td + StrFormat("%d", int32_t(uint32_t(uint64_t(position(t))))) + tdEnd;
            for (int s = 0; s < n; ++s)
                line += td + StrFormat("%f", double(row[size_t(s)])) + tdEnd;
            out.Put(line + "\r" + trEnd + "\r");
            progress.Step(t + 1);
        }
        out.Put(LoadString(IDS_TABLE_END) + "\r" + LoadString(IDS_PAGE_END) + "\r");
        out.Flush();
    } catch (const CFileException& e) {
        e.ReportError();
        return false;
    }
    return file.Commit();
}

// ---------------------------------------------------------------- GPX

int CF4Profile::ExportGpx(const std::string& path, const std::string& trackName) {
    // Results: 0 when written, -1 without coordinates, -2 when the file cannot be opened, -3 when
    // the new track cannot be begun.
    if (!(m_header.dwFlags & F4F_GEOREF)) {
        ShowMessage("No GPS-coordinates in GPR-file", {}, MsgIcon::Error);
        return -1;
    }
#if defined(DLV_HAVE_WAYTRACE)
    const std::u16string wpath = Utf8ToUtf16(path), wtrack = Utf8ToUtf16(trackName);
    // Loaded before the same path is opened for writing, so that its other tracks can be written
    // back. A failed load is no error; nothing is carried over then.
    const bool loaded = gpxLoadFile(wpath.c_str()) == GPX_OK;
    if (gpxOpenFileForWrite(wpath.c_str(), 0) != GPX_OK) {
        ShowMessage("Unable for opening GPX-file: " + path, {}, MsgIcon::Error);
        return -2;
    }
    if (loaded) {
        bool markersCopied = false;
        char16_t name[GPX_NAME_CAPACITY + 1];
        for (int i = 0; i < gpxGetTracksCount(); ++i) {
            if (gpxGetSegmentsCount(i) < 1)
                continue;
            name[0] = 0;
            // An old track with the new track's name is left out, so exporting again under one
            // name replaces it rather than doubling it.
            if (gpxGetTrackName(i, name) != GPX_OK || std::u16string(name) == wtrack)
                continue;
            gpxWriteTrackBegin(name);
            for (int j = 0; j < gpxGetSegmentsCount(i); ++j)
                for (int k = 0; k < gpxGetPointsCount(i, j); ++k) {
                    double lat, lon, ele;
                    GpxSystemTime time{};
                    if (gpxGetTracksPoint(i, j, k, &lat, &lon, &ele, &time) == GPX_OK)
                        gpxWriteTrackPoint(lat, lon, ele, &time);
                }
            // The markers are listed for the whole file, not by track, so they are written once,
            // with the first track kept.
            if (!markersCopied) {
                markersCopied = true;
                for (int m = 0; m < gpxGetMarkersCount(); ++m) {
                    double lat, lon;
                    GpxSystemTime time{};
                    char16_t marker[GPX_NAME_CAPACITY + 1] = {};
                    if (gpxGetMarker(m, &lat, &lon, &time, marker) == GPX_OK)
                        gpxWriteMarker(lat, lon, &time, marker);
                }
            }
            gpxWriteTrackEnd();
        }
    }
    if (gpxWriteTrackBegin(wtrack.c_str()) != GPX_OK) {
        gpxCloseFileForWrite();
        ShowMessage("Unable for opening track: " + trackName, {}, MsgIcon::Error);
        return -3;
    }
    // Millimetres in one minute of longitude at the reference latitude, which is held in minutes.
    // 3600 minutes are 60 degrees, whose cosine of 0.5 gives about 926,640 mm.
    const double f = std::cos(m_header.dRefLatitude * M_PI / 180.0 / 60.0) * kMmPerMinute;
    // Points one per second of time: a trace is written when its time to
    // the second differs from that of the last point written.
    int64_t lastSecond = std::numeric_limits<int64_t>::min();
    for (int t = 0; t < m_header.nTraces; ++t) {
        const F4TraceHeader& th = m_pTraceHeaders[size_t(t)];
        const FileTime ft = Join(th.ftTime);
        const CivilTime c = ToCivil(ft, false);
        GpxSystemTime time{uint16_t(c.year), uint16_t(c.month), 0, uint16_t(c.day), uint16_t(c.hour),
                           uint16_t(c.minute), uint16_t(c.second), uint16_t(c.ms)};
        if (f == 0)
            continue;
        // nX and nY are millimetre offsets from the reference point; the results are in minutes,
        // and the division by 60 at the write calls makes them degrees.
        const double lon = th.nX / f + m_header.dRefLongitude;
        const double lat = th.nY * kMinutesPerMm + m_header.dRefLatitude;
        // Rounds down for times below zero too: -1 gives second -1, where plain division would
        // give 0 and merge it with the second after it.
        const int64_t second = ft >= 0 ? ft / 10000000 : (ft - 9999999) / 10000000;
        if (second != lastSecond) {
            gpxWriteTrackPoint(lat / 60, lon / 60, 0, &time);
            lastSecond = second;
        }
        // Outside the once-a-second test, so a mark is written even when its trace gives no track
        // point.
        if (th.nMarkId != 0) {
            std::u16string markName = u" ";
            // Mark number 2 is the first table entry. Number 1, or one beyond the table, has no
            // text and gets a single blank as its name.
            const int index = int(th.nMarkId) - 2;
            if (th.nMarkId > 1 && index < int(m_pMarks.size()))
                markName = Utf8ToUtf16(FromAnsiField(m_pMarks[size_t(index)].szText, sizeof m_pMarks[0].szText));
            gpxWriteMarker(lat / 60, lon / 60, &time, markName.c_str());
        }
    }
    gpxWriteTrackEnd();
    gpxCloseFileForWrite();
    return 0;
#else
    ShowMessage("Unable for opening GPX-file: " + path, {}, MsgIcon::Error);
    return -2;
#endif
}

// ---------------------------------------------------------------- .dat

bool CF4Profile::ExportGprProf(const std::string& path) {
    const F4ProfileHeader& h = m_header;
    CAtomicFile file;
    int err = 0;
    if (!file.Open(path, &err)) {
        ReportFileError(path, err);
        return false;
    }
    CGPRProf old;
    if (!old.Allocate(h.nTraces, h.nSamples))
        return false;
    const int n = h.nSamples;
    std::vector<float> row(static_cast<size_t>(std::max(m_nStride, n)), 0.0f);
    std::vector<short> words(static_cast<size_t>(old.m_nStride), 0);
    int marks = 0;
    GprProfHeader& g = old.m_header;
    for (int t = 0; t < h.nTraces; ++t) {
        ReadTrace(row.data(), t);
        std::fill(words.begin(), words.end(), short(0));
        // Bounded by both sizes, as the two strides may differ; words past the last sample keep
        // the zero from the fill above.
        for (int s = 0; s < n && s < old.m_nStride; ++s)
            words[size_t(s)] = SaturatedWord(row[size_t(s)]);
        old.WriteTrace(words.data(), t);
        // Only the first 30 marked traces are entered, in trace order.
        if (m_pTraceHeaders[size_t(t)].nMarkId != 0 && marks < 30)
            g.Marks[marks++] = uint16_t(t);
    }
    old.m_nThreshold = int(h.fThreshold);
    old.m_nAmpWinHor = h.nAmpWinSizeHor;
    old.m_nAmpWin = h.nAmpWinSize;
    old.m_nWhite = h.nWhitePercent;
    old.m_nBlack = h.nBlackPercent;
    old.m_bSplitChannels = false;
    g.Word1 = int16_t(h.nProfileNumber);
    g.TimeRange = int16_t(h.nTimeRange);
    g.Er10 = int16_t(Epsilon10(h.fEpsilon, INT16_MIN, INT16_MAX));
    g.Ddx = int16_t(h.nStepX);
    g.La = int16_t(h.nAntennaBase);
    g.FirstArrival = 0;
    // "Done" takes precedence: 1 when it is set, 2 when the arrival is only given, 0 when neither
    // flag is set.
    g.FirstArrivalState = (h.dwFlags & F4F_FIRST_ARRIVAL_DONE) ? 1 : (h.dwFlags & F4F_FIRST_ARRIVAL_GIVEN) ? 2 : 0;
    g.ShiftActive = (h.dwFlags & F4F_IGNORE_FIRST_ARRIVAL) ? 1 : 0;
    g.Migrated = (h.dwFlags & F4F_APERTURE_DONE) ? 1 : 0;
    g.Shift = int16_t(h.nCutSamples);
    g.StartPos = int32_t(uint32_t(uint64_t(h.llStartCoordinate)));
    g.Kraz = int16_t(int(h.fGain));
    g.Version = 7;
    CopyTextF4ProfileExport(g.Operator, sizeof g.Operator, h.szOperator, sizeof h.szOperator);
    CopyTextF4ProfileExport(g.Object, sizeof g.Object, h.szObject, sizeof h.szObject);
    CopyTextF4ProfileExport(g.Desc1, sizeof g.Desc1, h.szAntenna, sizeof h.szAntenna);
    CopyTextF4ProfileExport(g.Desc2, sizeof g.Desc2, h.szComment2, sizeof h.szComment2);
    CopyTextF4ProfileExport(g.Desc3, sizeof g.Desc3, h.szComment3, sizeof h.szComment3);
    try {
        file.SeekToBegin();
        // The header goes out through the raw handle and fails by return value; throwing here
        // brings it to the same report as a failed Write.
        if (!old.WriteHeader(file.Handle(), 0))
            throw CFileException(EIO, path);
        // Traces follow whatever length the header took. Each is written at the full old stride,
        // zero padding included.
        file.Seek(0, CFile::end);
        for (int t = 0; t < h.nTraces; ++t) {
            old.ReadTrace(words.data(), t);
            file.Write(words.data(), words.size() * sizeof(short));
        }
    } catch (const CFileException& e) {
        e.ReportError();
        return false;
    }
    return file.Commit();
}

// ---------------------------------------------------------------- amplitude

bool CF4Profile::ExportAmplitudeProfile(const std::string& path, const float* reference, int count) {
    const F4ProfileHeader& h = m_header;
    // Clamped so that n - first, the number of lines written, cannot be negative.
    const int n = h.nSamples, first = std::clamp(h.nFirstArrival, 0, n);
    std::vector<double> sum(static_cast<size_t>(n), 0.0);
    std::vector<int> hits(static_cast<size_t>(n), 0);
    std::vector<float> row(static_cast<size_t>(std::max(m_nStride, n)), 0.0f);
    for (int t = 0; t < h.nTraces; ++t) {
        ReadTrace(row.data(), t);
        // Starting at 0 means only positive samples can win; a trace without one leaves at at -1
        // and adds nothing. Among equal peaks the earliest stays.
        float best = 0;
        int at = -1;
        // The search skips 30 samples from the first arrival: with first at 100 it begins at 130,
        // so the means of 100 to 129 are 0.
        for (int s = std::max(0, first + 30); s < n; ++s)
            if (row[size_t(s)] > best) {
                best = row[size_t(s)];
                at = s;
            }
        if (at > 0) {
            sum[size_t(at)] += best;
            ++hits[size_t(at)];
        }
    }
    // The mean height of the peaks that fell on this sample: peaks of 10, 20 and 30 at sample 140
    // give 20 there, and a sample without peaks gives 0.
    auto mean = [&](int s) { return hits[size_t(s)] > 0 ? sum[size_t(s)] / hits[size_t(s)] : 0.0; };

    const std::string name = path + (reference ? ".eps.txt" : ".txt");
    CAtomicFile file;
    int err = 0;
    if (!file.Open(name, &err)) {
        ReportFileError(name, err);
        return false;
    }
    try {
        TextOut out(file);
        if (!reference) {
            out.Put(StrFormat("%d strings\r\n", n - first));
            for (int s = first; s < n; ++s)
                out.Put(StrFormat("%f\r\n", mean(s)));
        } else {
            // The shorter of the reference and the samples left sets the line count; a negative
            // count gives none.
            const int k = std::max(0, std::min(count, n - first));
            out.Put(StrFormat("%d strings\r\n", k));
            for (int i = 0; i < k; ++i) {
                double v = 0;
                // A reference value of zero or below yields 0 and is never divided by.
                if (reference[i] > 0) {
                    const double r = mean(first + i) / reference[i];
                    // A ratio of 0.5 gives (1.5 / 0.5) squared = 9; a sample without peaks has
                    // ratio 0 and gives 1.
                    v = std::pow((r + 1) / (1 - r), 2);
                }
                out.Put(StrFormat("%f\r\n", v));
            }
        }
        out.Flush();
    } catch (const CFileException& e) {
        e.ReportError();
        return false;
    }
    return file.Commit();
}

} // namespace dlv
