#pragma once
// CF4Profile: the in-memory GPR profile. An ordered sequence of traces of
// 32-bit float samples, one F4TraceHeader per trace, the 512-byte profile
// header, marks, pictures, a 256-colour palette, the gain curve and the depth
// table. Samples live in one memory block or in a temporary file with a
// one-trace cache.
//
// The object is used from one thread at a time (the GUI thread, or the
// acquisition worker under its lock). Memory-mode traces may be read and
// written by parallel loops when each thread touches only its own traces;
// the cache and the temporary file are single-threaded.
//
// The implementation is split by concern over several F4Profile*.cpp files.
#include "F4Records.h"
#include "TempFile.h"
#include "TraceStore.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dlv {

class CFile;
class CFileSEGY;
struct CImage;

struct AntennaOffset; // GPS import (positions and coordinates)
class CCubicSpline;

inline constexpr int kMaxSamples = 16384;   // entries of the gain, depth and cache tables
inline constexpr int kMaxTraceSamples = 16383;
// The permittivities a depth scale takes.
inline constexpr double kMaxPermittivity = 100.0;

// Permittivity x 10 as the integer fields and settings keep it, rounded
// toward zero as always and held to lo..hi (NaN reads as 0 first).
inline int Epsilon10(double eps, int lo, int hi) {
    const double v = eps * 10;
    if (!(v == v))
        return lo > 0 ? lo : (hi < 0 ? hi : 0);
    return v <= lo ? lo : (v >= hi ? hi : int(v));
}

// What another thread may show of a profile while a compressed file loads
// into it (the window that opens the file). Under mutex: the traces of each
// span have their headers and samples in place, and with them the palette,
// gain curve and header; lo and hi are the display range of those traces.
// Once closed is set the loader changes the profile's shape and nothing of
// it may be read until the load has returned; a load that has to start over
// clears the spans then.
struct CLoadWatch {
    struct Span {
        int begin = 0, end = 0; // traces [begin, end)
        float lo = 0, hi = 0;   // their display range, when not empty
    };
    std::mutex mutex;
    std::vector<Span> spans; // in trace order, apart
    bool closed = false;
    float lo = 0, hi = 0;
    // Called on a loading thread, without the lock, after a span grew.
    std::function<void()> onArrival;
    int Arrived() const {
        int n = 0;
        for (const Span& s : spans)
            n += s.end - s.begin;
        return n;
    }
};

class CF4Profile {
public:
    // Samples in the temporary file when the application's data-on-disk
    // option is set, else in memory.
    CF4Profile();
    explicit CF4Profile(bool inFile);
    // Deep copy; the storage mode follows the source.
    CF4Profile(const CF4Profile& other);
    // Default storage, then loads the file (a file that cannot be opened
    // raises CFileException).
    explicit CF4Profile(const std::string& path);
    CF4Profile& operator=(const CF4Profile&) = delete;
    ~CF4Profile();

    // ---- model (F4Profile.cpp) ----
    void Reset();
    // False when the storage for the copy could not be had (the user was told).
    // Without samples, from memory into memory, the sample block only gets
    // the source's layout: its contents are left as they were.
    bool CopyFrom(const CF4Profile& source, bool samples = true);
    // Two memory profiles of one layout exchange their sample blocks; false
    // (nothing changed) otherwise.
    bool ExchangeSamples(CF4Profile& other);
    bool SetMark(uint32_t id, const std::string& text, uint32_t value);
    // Index of the mark record with this id, -1 when none.
    int FindMark(uint32_t id) const;
    int DeletePicture(uint32_t id);
    void FreePictures();
    void TouchModified();
    int GetDataMode() const;
    void SetPalette555(bool b555);
    void MakePalette565();
    // Bytes of picture id within the blob; false when absent.
    bool GetPictureBytes(uint32_t id, size_t& offset, size_t& size) const;
    // Loads the palette from the colour-table file named by m_strColorTable.
    bool LoadColorTable();

    // ---- native profile file (F4ProfileFile.cpp) ----
    // Writes the profile at the file's start; the extension of the file's
    // path chooses the version (".gpr" 1, ".gpr2" 2). Reports what fails and
    // returns false then.
    bool Save(CFile* file);
    // Reads the profile; on failure the profile is reset and false returned.
    bool Load(CFile* file);
    // The 512 header bytes from offset 0 of the file, or from the
    // application's bzip2 stream without a file; true when all came.
    bool ReadHeader(CFile* file = nullptr);
    // The 512 header bytes at the file's position, or through the stream.
    void WriteHeader(CFile* file = nullptr);
    // Saves to path through a temporary file beside it, renamed over the old
    // file only when everything was written.
    bool SaveFile(const std::string& path);
    bool LoadFile(const std::string& path);
    // Count, blob size, blob and table all present.
    bool HasPictures() const;

    // ---- trace storage (F4ProfileStorage.cpp) ----
    static int CalcStride(int n);
    bool AllocTraces(int traces, int samples, bool clear);
    bool SetStorage(bool inFile);
    bool OpenTempFile();
    bool CloseTempFile();
    bool ReadTrace(float* buf, int trace, int n = 0);
    bool WriteTrace(const float* buf, int trace, int n = 0);
    // Stores the count values an importer has as trace: the rest of its row
    // becomes 0, and nothing beyond values[count - 1] is read.
    bool StoreTrace(const float* values, int count, int trace);
    float GetSample(int trace, int sample);
    bool SetSample(int trace, int sample, float v);
    void ClearData();
    int EstimateMaxTraces(int samples);
    // Loads trace into m_cache (writing back a dirty cached trace first).
    bool LoadCache(int trace);
    // Writes a dirty cached trace back to the temporary file.
    bool FlushCache();
    bool AddTraceStores(int n);
    void FreeTraceStores();
    const std::string& TempFilePath() const { return m_tempFile.Path(); }
    // Memory mode: the sample block (nTraces x m_nStride floats); null in file mode.
    float* SampleBlock() { return m_pSamples; }
    const float* SampleBlock() const { return m_pSamples; }

    // ---- gain, display values, depth (F4ProfileGain.cpp) ----
    // type 0 linear, 1 logarithmic; gain 0 keeps the curve. With automatic
    // gain (flag 0x1) the curve is recomputed for the current trace, which
    // must exist (false otherwise).
    bool SetGain(int type, float gain);
    // gain[sample] x sample; refreshes the automatic gain when the trace is
    // not the current one. marks gets the sample-mark bits 1, 2, 4, 8.
    float GetDisplayValue(int trace, int sample, int* marks = nullptr);
    // Linear interpolation between the display values around x.
    float GetDisplayValueAt(int trace, double x, int* marks = nullptr);
    // Display range and height range; true when the range is not one value.
    bool UpdateRange();
    // The same from the extremes of gain times sample (NaN as zero) already
    // seen over every trace of a memory profile, widened from kRangeLow and
    // kRangeHigh: no pass over the samples.
    bool UpdateRangeSeen(float lo, float hi);
    // Widens lo and hi by gain times sample (NaN as zero) over a row's n samples.
    void WidenDisplayRange(const float* row, int n, float& lo, float& hi) const;
    static constexpr float kRangeLow = 100000.0f, kRangeHigh = -100000.0f;
    void CalcFirstArrival();
    // m_depth in cm per sample index; false (table zeroed) without a time range.
    bool CalcDepthScale();
    // The gain profile (".1.ac") as the gain curve; false when it has no usable pair.
    bool LoadGainCurveFile(const std::string& path);

    // ---- numeric routines (F4ProfileNumeric.cpp) ----
    // In-place radix-2 transform of n points (a power of two up to 2^20) on
    // the twiddle table; unscaled both ways. False for any other n.
    bool FFT(int n, bool inverse, double (*data)[2]) const;
    bool FFTComplex(int n, bool inverse, std::complex<double>* data) const;
    // Centred running mean over window / 2 on each side, clipped at the ends.
    static bool BoxSmooth(float* data, int n, int window);
    // Median of the 2 x half + 1 values of v; v is reordered.
    static float MedianOfWindow(float* v, int half);
    // Solves T x = g for the n x n Toeplitz matrix with diagonal r[0]:
    // r[1..n-1] its first row and r[n..2n-2] its first column beyond the
    // diagonal (the other way round when firstHalfIsRow is false). False when
    // a zero pivot had to be replaced.
    static bool SolveToeplitz(int n, const double* r, const double* g, double* x, bool firstHalfIsRow);
    // "dd.mm.yy" of older headers, 12:00, no time-zone change.
    static bool ParseHeaderDate(FileTime* out, const char* text);
    // Day, month, year and an optional time, local time, to UTC.
    static bool ParseDateTime(FileTime* out, const std::string& text);
    // Local time as "dd mm yyyy  hh:mm:ss".
    static std::string FormatFileTime(const FileTime* ft);
    // Aligns every trace to trace ref around the peak near sample.
    bool AlignTracesToReference(int ref, int sample);

    // ---- positions and coordinates (F4ProfilePositions.cpp) ----
    // Positions (mm) of traces at 0 from the known ones around them.
    bool InterpolatePositions();
    bool ClearPositions();
    bool ClearCoordinates();
    // Fills X, Y and height from the traces that have them, by position:
    // type 1 linear, type 3 natural spline.
    bool InterpolateCoordinates(int type);
    // With shift, moves the smallest position to 0 and returns the span;
    // else returns the largest position. 0 with F4F_KEEP_POSITIONS.
    int NormalizePositions(bool shift);
    // hint[0], then hint[1] (when >= 0) is where the search starts.
    int FindTraceByPosition(int pos, int* hint = nullptr);
    // Degrees; false without F4F_GEOREF (the outputs then stay).
    bool GetTraceLatLon(int trace, double* lat, double* lon);
    void CalcHeightRange();
    // Rescales positions and X, Y so that the line is length mm long.
    void CorrectHorizontalScale(int length);
    // n limits 0, 1, step, ..., (n - 2) step, then n counts of position
    // increments; null for n < 2.
    std::unique_ptr<int[]> CalcStepHistogram(int step, int n);
    // The antenna offset of channel i turned by angle (radians) about the vertical.
    static bool RotatePoint(const AntennaOffset* table, int i, double angle, double* x, double* y, double* z);
    // Ties a ".gpc" track to the traces by time: curves over tenths of a
    // millisecond since trace 0; longitude and latitude in minutes of arc,
    // height and distance in mm, heading in radians.
    bool ImportGpsByTime(const AntennaOffset* table, const CCubicSpline& lon, const CCubicSpline& lat,
                         const CCubicSpline& height, const CCubicSpline& distance, const CCubicSpline& heading,
                         const CCubicSpline& extra1, const CCubicSpline& extra2, bool useHeight, bool setPositions);
    // Ties another track to the traces; the heading follows the track and
    // distances are stretched by 1 + correction (clamped to -1..1).
    bool ImportGpsTrack(const AntennaOffset* table, const CCubicSpline& lon, const CCubicSpline& lat,
                        const CCubicSpline& height, double correction, bool useHeight, bool setPositions);

    // ---- SEG-Y (F4ProfileSegy.cpp) ----
    bool ImportSegy(const CFileSEGY& file);
    bool ExportSegy(CFileSEGY& file, const std::string& source);

    // ---- header defaults and conversions (F4ProfileConvert.cpp) ----
    // The "Header Init" settings of new documents, read when a document is
    // made and written back when it goes.
    void LoadHeaderDefaults();
    void SaveHeaderDefaults();
    // Fills this profile from an older 16-bit profile; false (and nothing
    // beyond the failed sizing changed) when the traces cannot be sized.
    bool LoadFromGprProf(class CGPRProf& old);

    // ---- exports (F4ProfileExport.cpp) ----
    // One line of numbers per trace, UTF-16LE; display values or raw samples.
    bool ExportCsv(bool displayValues, const std::string& path);
    // A path ending in ".xls" gets a BIFF8 workbook, any other an HTML page.
    bool ExportXls(const std::string& path);
    // 0 done, -1 no coordinates, -2 the GPX file cannot be written, -3 the
    // track cannot be started.
    int ExportGpx(const std::string& path, const std::string& trackName);
    // The older ".dat" profile, header first.
    bool ExportGprProf(const std::string& path);
    // Mean reflection amplitude per sample (path + ".txt"), or with a
    // reference curve the permittivity (path + ".eps.txt").
    bool ExportAmplitudeProfile(const std::string& path, const float* reference, int count);

    // ---- recording output (F4ProfileRecord.cpp) ----
    // While a profile is recorded every new trace is written out at once:
    // Begin, one call per trace, Finish, all on the same open file (or, with
    // m_bToSharedMem, as cells to the data-buffering library). The
    // application's bzip2 stream is busy in between.
    bool BeginRecordingFile(CFile* file);
    bool WriteRecordedTrace(CFile* file, unsigned trace);
    bool FinishRecordingFile(CFile* file);
    // The unguarded bodies of the three.
    bool BeginRecordingFileBody(CFile* file);
    bool WriteRecordedTraceBody(CFile* file, unsigned trace);
    bool FinishRecordingFileBody(CFile* file);
    bool m_bRecordErrorShown = false; // a write error is shown once per recording

    // ---- channel split (F4ProfileSplit.cpp) ----
    // Writes the track part of a channel's time span beside its file (the
    // GPS import window does it).
    struct ChannelGpsWriter {
        virtual ~ChannelGpsWriter() = default;
        virtual void WriteProfileGPS(const std::string& file, int channel, FileTime first, FileTime last) = 0;
    };
    // One native file per channel of a multichannel profile beside path
    // ("line.gpr2" -> "line_03.gpr2"); gainCurves holds blocks of 16384
    // factors by the channel's tens digit. Nothing without flag 0x400.
    // False when a channel file could not be written (reported).
    bool SaveChannels(bool useSpan, const std::string& path, ChannelGpsWriter* gps = nullptr,
                      const float* gainCurves = nullptr);
    // The start-up switch "/Split": loads the file and splits it. 0 when the
    // file was split, else 1 (reported).
    static int SplitProfileFile(const std::string& path);

    // ---- pictures (F4ProfilePictures.cpp) ----
    // The new picture id, 0 on failure; trace -1 means the last trace.
    uint32_t AddPicture(const CImage* image, int trace);
    uint32_t AddPictureFromFile(const std::string& path, int trace);
    // The decoded picture, null when absent or undecodable; bytes (when
    // given) receive a copy of its stored bytes.
    std::unique_ptr<CImage> GetPicture(uint32_t id, std::vector<uint8_t>* bytes = nullptr) const;
    std::unique_ptr<CImage> GetPictureThumbnail(uint32_t id, int cx, int cy) const;

    // ---- single-trace filters (F4ProfileFilters.cpp) ----
    // One trace per call; calls for different traces may run in parallel in
    // memory mode (in file mode one after another).
    // 1 done, -2 for window < 2, -1 for a trace outside the profile.
    int Dewow(int trace, int window);
    // Dewow of every trace (in memory on the team) with the display range of
    // the result taken on the way, as UpdateRange gives it. With from, each
    // trace is first read from that block of this profile's layout (an undo
    // snapshot's samples) into its row here.
    bool DewowAll(int window, const float* from = nullptr);
    // Recursive running median of window (w - 1) / 2 * 2 + 1 over the stride.
    bool MedianFilterTrace(int window, int trace);
    // Least-squares polynomial of degree (at most 6) removed.
    bool RemoveTrend(int trace, int degree);
    // Magnitude of the analytic signal.
    bool EnvelopeTrace(int trace);
    // Magnitudes of the display values' spectrum, then the phases x 10000.
    bool SpectrumEnergy(int trace);
    // True when the trace was found inverted and negated.
    bool CorrectInversion(int trace);
    // Negates every trace whose first excursion beyond 2000 is negative.
    bool CorrectPhase();

    // ---- cross-trace filters (F4ProfileCrossFilters.cpp) ----
    // 1 done, -2 for window < 2, -1 when the window does not fit the profile.
    int MovingAverage(int window);
    // Recursive running median along one sample row; rows are independent.
    bool HorizontalMedianFilter(int window, int sample);
    // Subtracts the mean trace of the profile (window 0 or 1) or of a
    // sliding window of traces (a percentage with m_bWindowPercent).
    bool RemoveBackground(int window, float factor, bool ramp);
    // The same from startSample on, the window starting at the trace itself.
    bool RemoveBackgroundMetrology(int percent, float factor, int startSample);
    // Box mean of m_nVertWin samples by m_nHorzWin traces (3 x 3 in file mode).
    void Smooth();
    // 3 x 3 contour sharpening.
    void Sharpen();

    // ---- convolution and deconvolution (F4ProfileDeconv.cpp) ----
    // Coefficients are applied in reverse order (a correlation). mode 0 takes
    // the output n samples on, 1 centred, >= 2 centred times mode.
    bool ConvolveTrace(int trace, const double* coef, int n, int mode);
    // The same across the traces of one sample row, rounded away from zero by
    // half, times gain.
    bool ConvolveSampleRow(int sample, const double* coef, int n, int gain);
    // response and amp hold m_nStride entries; the transform is unscaled.
    bool FilterTraceSpectrum(int trace, const std::complex<double>* response, const double* amp, int scale);
    // response holds all 32768 bins. Always false.
    bool ApplySpectralResponse(int trace, int shift, const std::complex<double>* response);
    // Rebuilds the trace from every step-th sample.
    bool ResampleTraceFFT(int trace, int step);
    // Wiener prediction-error filter of n coefficients at distance gap.
    bool PredictiveDeconvolveTrace(int trace, int gap, int n);
    // f (n entries) from the autocorrelation r (nSamples lags).
    bool SolvePredictionFilter(double* f, const double* r, int n, int gap);
    // Spectral division by the minimum-phase part of the autocorrelation. Always false.
    bool CepstralDeconvolveTrace(int trace);

    // ---- aperture synthesis (F4ProfileAperture.cpp) ----
    // Hyperbola summation from row startSample on; startSample + 1, or 0 when
    // nothing was done.
    int SyntheticAperture(int startSample);
    // Cosine-weighted mean over the traces within 300 mm.
    bool SmoothByPosition();

    // ---- trace editing (F4ProfileEdit.cpp) ----
    // A trace moves with its header. Refused arguments return false (or the
    // unchanged count) and change only the modification stamp.
    bool Reverse();
    // Keeps samples 0..sample; 0 < sample < nSamples - 1.
    bool CropBelow(int sample);
    // Removes samples 0..sample - 1; 1 <= sample < nSamples - 1.
    bool CropAbove(int sample);
    // Removes traces 0..trace - 1; 1 <= trace < nTraces - 1.
    bool CropLeft(int trace);
    // Keeps traces 0..trace - 1; 0 < trace < nTraces.
    bool CropRight(int trace);
    // Deletes up to count traces from first, always leaving 3.
    bool DeleteTraces(int first, int count);
    bool DuplicateTrace(int trace);
    // The trace becomes the mean of its neighbours (a copy at the ends).
    bool InterpolateTrace(int trace);
    // Appends other's traces with their marks and pictures; the new trace count.
    int Append(const CF4Profile& other);
    int AppendTraces(const CF4Profile& other, int& reached);
    // A new last trace holding the mean of traces first..last.
    bool AppendMeanTrace(int first, int last);
    // Sample by sample, after cropping this profile to other's size.
    bool SubtractProfile(const CF4Profile& other);
    bool SubtractTraces(const CF4Profile& other);

    // ---- measures and sampling (F4ProfileMeasures.cpp) ----
    // Gain factors (m_nStride entries) from the envelope of the summed traces.
    void CalcAutoGainCurve(double* out);
    // The direct-wave pulse (m_nStride entries) stacked with the first
    // arrivals aligned; meanIndex gets the mean first arrival.
    void ExtractDirectWave(float* peakValue, int* meanIndex, float* out);
    // The display value at a position (mm) along the line, interpolated
    // between the traces around it. hint holds two ints (the bracketing
    // trace, where to start searching) or is null; each thread its own.
    float GetDisplayValueAtPosition(int position, double sample, int* hint, double reliefFactor, int* marks);
    // Peak of samples start..end - 1 and the zero crossings around it; 1 when
    // both crossings were found.
    int AnalyzeLayer(int trace, int start, int end, float* peak, float* top, float* bottom);
    // Peak and the crossing after it; true when that crossing is above 0.
    bool LayerPeak(int trace, int start, int end, float* peak, int* peakIndex, float* zeroAfter);

    // ---- picking searches (F4ProfilePicking.cpp) ----
    // Polarity 1 crest, 2 trough. Read-only; -1 or 0 when nothing is found
    // as each states.
    int FindNearestMaximum(int trace, int sample);
    int FindNearestMinimum(int trace, int sample);
    // dir: +1 rising, -1 falling, 0 any (then it receives the direction found).
    int FindNearestZeroCrossing(int trace, int sample, int* dir);
    int FindExtremumNear(int trace, int centre, int half, int polarity);
    int FindLobeExtremum(int trace, int start, int half, int polarity, bool next);
    int FindLobeEdge(int trace, int start, int half, int polarity, bool next);
    // Polarity 0 takes the sign of the start sample.
    bool FindNeighbourExtremum(int trace, int sample, int* outTrace, int* outSample, int n, int polarity, bool back);
    // The boundary's sample in trace *trace, from its sample start in the
    // trace before; -1 when nothing within count samples looks like it.
    int TrackLayer(const int* trace, int start, int count, bool back);

    // ---- data ----
    std::vector<F4MarkRecord> m_pMarks;          // nMarks entries
    std::vector<F4TraceHeader> m_pTraceHeaders;  // nTraces entries
    std::vector<F4PictureRecord> m_pPictures;    // m_nPictures entries

    bool m_bNormalize = true;
    bool m_bSignedData = false;
    bool m_bSplitChannels = false;
    bool m_bPalette555 = false;
    bool m_bInFile = false;

    std::string m_strColorTable = "DefaultColor";
    int m_nStride = 256;

    float m_gain[kMaxSamples];
    float m_fDisplayMin = 0;
    float m_fDisplayMax = 0;
    float m_depth[kMaxSamples];

    uint32_t m_palette[256];   // 0x00RRGGBB
    uint16_t m_palette16[256]; // RGB565 (RGB555 with m_bPalette555)

    F4ProfileHeader m_header;

    bool m_bAutoGainRefresh = false;
    // The one-trace cache of file mode. Threads of a team may read and write
    // different traces at once: m_cache and m_bCacheDirty change only under
    // m_cacheMutex; m_bCacheDirty and m_nCachedTrace (also the current trace
    // in memory mode) are atomic, so that a read can pass the cache unlocked.
    float m_cache[kMaxSamples];
    std::atomic<int> m_nCachedTrace{-1};
    double m_twiddle[20][2];
    std::atomic<bool> m_bCacheDirty{false};
    std::recursive_mutex m_cacheMutex;

    int m_nHeightMin = 0;
    int m_nHeightMax = 0;
    bool m_bToSharedMem = false;
    int m_nWrittenTraces = 0;
    int m_nMaxTraces = 10000;
    int m_nHorzWin = 3;
    int m_nVertWin = 3;
    int m_nPictures = 0;
    size_t m_nPictureBytes = 0;
    std::vector<uint8_t> m_hPictures; // picture blob; m_nPictureBytes of it in use
    std::vector<std::unique_ptr<CTraceStore>> m_ppStores;
    int m_nLastGainTrace = -1;
    // 0: the next gain edit of the display bar came from the program and is not applied.
    int m_nGainEditCount = 1;
    bool m_bLevelData = false;
    bool m_bWindowPercent = false;
    // Traces the header announced that the last load found no whole record of.
    int m_nLostTraces = 0;
    // Told what has arrived while a compressed body loads; not owned.
    CLoadWatch* m_pLoadWatch = nullptr;

private:
    void DewowRow(float* row, int n, int window);
    // The range is not read from the samples (automatic or zero gain).
    bool FixedRange() const;
    bool UpdateRangeOf(const float* seen);
    // The block re-points the sample block at its current slice.
    friend class CF4Volume;
    void Construct(bool inFile);
    bool SaveBody(CFile& file);
    bool LoadBody(CFile& file);
    // The compressed body decoded into place; false when the body is not laid
    // out as the writers of this program lay it out (nothing is said then).
    // progress(bytes) on the calling thread now and then with the bytes placed.
    bool LoadCompressedInPlace(const CFile& file, int count, uint64_t spillLimit, std::vector<uint8_t>& tail,
                               int64_t& plainAt, std::vector<float>& rowMin, std::vector<float>& rowMax,
                               const std::function<void(uint64_t)>& progress);
    void ApplyLevelShift();
    bool SeekTransfer(void* buf, size_t bytes, int64_t offset, bool write);
    // The picture section of a version-2 file, through put.
    void WritePictureSection(bool pictures, const std::function<void(const void*, size_t)>& put);

    float* m_pSamples = nullptr; // memory mode block (malloc'd)
    size_t m_nBlockBytes = 0;    // its allocated size
    CTempFile m_tempFile;        // file mode samples
    // File mode: a read-only map of the temporary file, which reads copy
    // from; made by the first read, dropped before the file changes size.
    const char* MappedFile();
    void Unmap();
    // Reads bytes at offset of the temporary file through the map, else
    // by a read call.
    bool ReadRows(void* buf, size_t bytes, int64_t offset);
    std::atomic<const char*> m_pMapped{nullptr};
    size_t m_nMappedBytes = 0;
    std::unique_ptr<std::atomic<bool>[]> m_pPopulated; // per chunk of the map
};

} // namespace dlv
