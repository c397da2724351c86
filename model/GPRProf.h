#pragma once
// CGPRProf: the older profile of 16-bit integer traces, 256 or 512 words per
// trace, with its 512-byte header of 16-bit words and the ".dat" file. The
// word at index NSample of each trace is not a sample: it holds the trace's
// channel number. Samples live in one memory block or in a temporary file
// with a one-trace cache.
//
// Used from one thread at a time; the cache and the temporary file are not
// shared. The implementation is split by concern over GPRProf*.cpp.
#include "TempFile.h"

#include <cstdint>
#include <string>

namespace dlv {

inline constexpr int kGprHeaderBytes = 512;
inline constexpr int kGprMaxStride = 512;
inline constexpr int kGprEndMark = 9999;

// The header decoded: 16-bit words as values, texts as zero-terminated bytes
// of the ANSI code page (converted from DOS Cyrillic for versions below 5).
struct GprProfHeader {
    int16_t Word0 = 0;        // kept as read
    int16_t Word1 = 0;        // kept as read; the profile number when converted
    int32_t StartPos = 0;     // words 2 (low) and 18 (high), mm
    int16_t TimeRange = 0;    // ns over the whole stride
    int16_t Word4 = 0;
    int16_t NSample = 0;      // data words per trace
    int16_t Er10 = 0;         // relative permittivity x 10
    int16_t Word7 = 0;
    int16_t Ddx = 0;          // trace step, mm
    int16_t Word9 = 0;
    int16_t La = 0;           // antenna base, mm
    int16_t FirstArrival = 0;
    int16_t ZeroSample = 0;
    int16_t FirstArrivalState = 0; // 0 unknown, 1 found here, 2 set by the layer tools
    int16_t ShiftActive = 0;
    int16_t Migrated = 0;
    int16_t Shift = 0;
    int16_t Kraz = 0;         // 0 automatic gain, 1 none, else a gain curve
    int16_t Ddy = 0;
    uint16_t Marks[30] = {};  // ascending 1-based trace numbers, 0 = unused
    char Date[9] = {};
    char Operator[21] = {};
    char Object[31] = {};
    char Desc1[31] = {};
    char Desc2[31] = {};
    char Desc3[31] = {};
    int16_t Version = 0;      // 4 or 7
    int16_t Word253 = 0;
    int16_t ChannelTraces = 0;
    int16_t EndMark = 0;
};

// The 512 header bytes; DecodeGprHeader converts the texts by the version
// it finds, EncodeGprHeader writes version 7 as it is and any other as 4.
void DecodeGprHeader(const uint8_t* bytes, GprProfHeader& h);
void EncodeGprHeader(const GprProfHeader& h, int channelTraces, uint8_t* bytes);

class CGPRProf {
public:
    // Samples in a temporary file when the application's data-on-disk
    // option is set, else in memory.
    CGPRProf();
    explicit CGPRProf(bool inFile);
    // Reads the .dat file; throws std::system_error when it cannot be opened.
    explicit CGPRProf(const std::string& path);
    // Keeps a literal path from choosing the storage constructor.
    explicit CGPRProf(const char* path) : CGPRProf(std::string(path)) {}
    CGPRProf(const CGPRProf& other);
    CGPRProf& operator=(const CGPRProf& other);
    ~CGPRProf();

    int GetTraceCount() const { return m_nTraces; }
    int GetSampleCount() const { return m_header.NSample; }

    // ---- storage and file (GPRProf.cpp) ----
    bool Allocate(int traces, int samples);
    void ClearTraces();
    bool ReadTrace(short* dst, int trace, int words = 0);
    bool WriteTrace(const short* src, int trace, int words = 0);
    short GetSample(int trace, int sample);
    bool SetSample(int trace, int sample, short v);
    bool OpenTempFile();
    bool CloseTempFile();
    // Writes a dirty cached trace back to the temporary file.
    bool FlushCache();
    const std::string& TempFilePath() const { return m_tempFile.Path(); }

    void Reset();
    // Reads a .dat file from an open descriptor. Nothing is reported; on
    // false the profile is left empty and error (when given) says why.
    bool ReadProfile(int fd, std::string* error = nullptr);
    // The document's entry points: errors go to the message sink. Load keeps
    // the profile as it was when the file is refused. Save writes a
    // temporary file beside the target and renames it (so do the
    // per-channel files of m_bSplitChannels).
    bool Load(const std::string& path);
    bool Save(const std::string& path);
    bool ReadHeader(int fd);
    bool WriteHeader(int fd, int channelTraces);
    void LoadHeaderDefaults();
    void SaveHeaderDefaults();

    // ---- gain, depth scale and palette (GPRProfGain.cpp) ----
    bool SetGain(int gain, int type);
    int GetGainedSample(int trace, double sample);
    int GetDisplayValue(int trace, int sample);
    bool UpdateAmplitudeRange();
    bool BuildDepthTable();
    void FindDirectWave();
    bool LoadColorTable();
    void SetPalette555(bool b555);

    // ---- trace filters (GPRProfFilter.cpp) ----
    struct Complex {
        double re, im;
    };
    void FFT(int n, bool inverse, Complex* data) const;
    bool Envelope(int trace);
    bool FilterTraceSpectrum(int trace, const Complex* response, const double* amp, int scale);
    bool Convolve(int trace, const double* coef, int n, int scale);
    bool MedianFilter(int window, int trace);
    bool RemoveTrend(int trace, int degree);
    bool SpectrumEnergy(int trace);
    void SubtractMean(int window);
    void Smooth();
    void SharpenContours();
    void CalcAutoGainCurve(double* out);
    int SyntheticAperture(int startSample);
    static int Median(int* values, int half);
    static double SquaredMagnitude(double re, double im) { return re * re + im * im; }

    // ---- SEG-Y (GPRProfSegy.cpp) ----
    // Takes over a SEG-Y image: at most 511 samples and 65000 traces.
    bool ImportSegy(const class CFileSEGY& seg);
    // Fills seg with 16-bit samples; false when the image cannot be made.
    bool ExportSegy(class CFileSEGY& seg, const std::string& sourceName);

    // ---- trace editing (GPRProfEdit.cpp) ----
    bool Reverse();
    bool CropBelow(int sample);
    bool CropAbove(int sample);
    bool CropLeft(int trace);
    bool CropRight(int trace);
    bool DeleteTrace(int trace);
    bool DuplicateTrace(int trace);
    bool InterpolateTrace(int trace);

    // ---- data ----
    int m_nInversion = 1;       // negative: the gain curve is negated
    bool m_bNormalize = true;   // SpectrumEnergy scales to full scale
    int m_bSpectrum = 0;        // traces hold spectra; levels are not saved as defaults
    bool m_bSigned = false;
    int m_nThreshold = 2000;
    int m_nAmpWinHor = 1;       // traces; not below the trace count: the whole profile
    bool m_bSplitChannels = false;
    bool m_bPalette555 = false;
    bool m_bInFile = false;
    int m_nAmpWin = 25;         // samples
    int m_nWhite = 300;
    int m_nBlack = 300;
    std::string m_strColorTable = "DefaultColor";
    double m_dPi = 3.141592653589793;
    int m_nStride = 256;
    float m_gain[512];
    int m_nMin = 0;
    int m_nMax = 0;
    int m_depth[512];           // cm
    uint16_t m_palette16[256];  // RGB565 (RGB555 with m_bPalette555)
    uint32_t m_palette[256];    // 0x00RRGGBB
    GprProfHeader m_header;
    bool m_bGainCurrent = false;
    short m_cache[513];
    // File storage: the cached trace. Memory storage: the trace of the last
    // per-trace automatic gain.
    int m_nCachedTrace = -1;
    double m_twiddle[10][2];
    int m_nTraces = 0;
    bool m_bCacheDirty = false;

private:
    void Construct(bool inFile);
    void CopySettingsFrom(const CGPRProf& src);
    void Swap(CGPRProf& other);
    bool Transfer(void* buf, size_t bytes, int64_t offset, bool write);
    bool LoadCache(int trace);
    // Memory storage: makes trace current for the per-trace automatic gain.
    void RefreshTraceGain(int trace);
    // Writes the traces of one channel (INT_MIN: all) and counts them.
    bool WriteTraces(int fd, int channel, int* written);
    // Whole-trace moves for the editing operations.
    bool GetTrace(int trace, short* buf);
    bool PutTrace(int trace, const short* buf);

    CTempFile m_tempFile;        // the temporary sample file
    short* m_pSamples = nullptr; // m_nTraces x m_nStride words (malloc'd)
};

} // namespace dlv
