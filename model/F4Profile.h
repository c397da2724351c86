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
#include "TraceStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dlv {

inline constexpr int kMaxSamples = 16384;   // entries of the gain, depth and cache tables
inline constexpr int kMaxTraceSamples = 16383;

class CF4Profile {
public:
    // Samples in the temporary file when the application's data-on-disk
    // option is set, else in memory.
    CF4Profile();
    explicit CF4Profile(bool inFile);
    // Deep copy; the storage mode follows the source.
    CF4Profile(const CF4Profile& other);
    CF4Profile& operator=(const CF4Profile&) = delete;
    ~CF4Profile();

    // ---- model (F4Profile.cpp) ----
    void Reset();
    void CopyFrom(const CF4Profile& source);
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

    // ---- trace storage (F4ProfileStorage.cpp) ----
    static int CalcStride(int n);
    bool AllocTraces(int traces, int samples, bool clear);
    bool SetStorage(bool inFile);
    bool OpenTempFile();
    bool CloseTempFile();
    bool ReadTrace(float* buf, int trace, int n = 0);
    bool WriteTrace(const float* buf, int trace, int n = 0);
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
    const std::string& TempFilePath() const { return m_strTempPath; }
    // Memory mode: the sample block (nTraces x m_nStride floats); null in file mode.
    float* SampleBlock() { return m_pSamples; }
    const float* SampleBlock() const { return m_pSamples; }

    // ---- gain curve, display values (F4ProfileGain.cpp) ----
    bool SetGain(int type, float gain);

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
    float m_cache[kMaxSamples];
    int m_nCachedTrace = -1;
    double m_twiddle[20][2];
    bool m_bCacheDirty = false;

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
    bool m_bLevelData = false;
    bool m_bWindowPercent = false;

private:
    void Construct(bool inFile);
    bool SeekTransfer(void* buf, size_t bytes, int64_t offset, bool write);

    float* m_pSamples = nullptr; // memory mode block (malloc'd)
    int m_fdTemp = -1;           // file mode descriptor
    std::string m_strTempPath;
};

} // namespace dlv
