#pragma once
// CF4Volume: the 3D block, a stack of S slices (positions across the survey
// lines) of T traces (along the lines) of N samples, held like a profile: the
// profile's header, palette, gain, depth table, marks and trace headers
// (S x T of them, slice-major) with a slice dimension added. The current
// slice is what profile-level code sees: in memory mode the profile's sample
// block points at it.
//
// Samples live slice-major, sample k of trace t of slice s at
// ((s x T) + t) x stride + k, in memory or in the temporary file. The
// one-trace cache belongs to the current slice.
//
// The block file (.prd): the 512-byte header (never compressed), then the
// body, bzip2-compressed with flag 0x800: palette, gain curve, the traces
// (header and N samples each), the picture section (version 2), the marks and
// the source-profile list.
#include "F4Profile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dlv {

class CFile;

// A block keeps its slice step and count where a profile keeps its start
// coordinate (offsets 48 and 52); a source profile keeps its start along the
// line and its position across the lines, in mm, at offsets 56 and 64.
int HeaderSlices(const F4ProfileHeader& h);
void SetHeaderSlices(F4ProfileHeader& h, int slices);
int HeaderSliceStep(const F4ProfileHeader& h);
void SetHeaderSliceStep(F4ProfileHeader& h, int mm);
int64_t HeaderStartLinear(const F4ProfileHeader& h);
void SetHeaderStartLinear(F4ProfileHeader& h, int64_t mm);
int64_t HeaderStartX(const F4ProfileHeader& h);
void SetHeaderStartX(F4ProfileHeader& h, int64_t mm);

inline constexpr uint32_t kVolumeMagic = 0xEDCBA987u;
inline constexpr bool IsVolumeMagic(uint32_t m) { return m >= 0xEDCBA980u && m <= 0xEDCBA987u; }

// One label group: the traces (global index s x T + t) that show one mark.
struct CF4LabelRecord {
    int m_nMark = -1; // index of the mark record shown, -1 none
    std::vector<uint32_t> m_members;
};

class CF4Volume : public CF4Profile {
public:
    CF4Volume();
    explicit CF4Volume(bool inFile);
    ~CF4Volume();
    CF4Volume(const CF4Volume&) = delete;
    CF4Volume& operator=(const CF4Volume&) = delete;

    // ---- storage and selection ----
    bool Allocate(int slices, int traces, int samples);
    int SelectSlice(int slice);
    int CurrentSlice() const { return m_nCurSlice; }
    // One whole stored trace (stride floats).
    bool WriteSliceTrace(int slice, const float* src, int trace);
    bool ReadSliceTrace(int slice, float* dst, int trace);
    bool ReadCurrentSliceTrace(float* dst, int trace) { return ReadSliceTrace(m_nCurSlice, dst, trace); }
    bool SetStorageInFile(bool inFile);

    // ---- samples ----
    float GetSample(int slice, int trace, int sample);
    bool SetSample(int slice, int trace, int sample, float value);
    float GetDisplayValue(int slice, int trace, int sample);
    float GetDisplayValueAt(int slice, int trace, double x);
    // The slab rule over run samples from sample: the minimum when their sum
    // is negative, else the maximum; interpolated between slices at y.
    float GetDisplayValueBetweenSlices(double y, int trace, int sample, int run);
    bool UpdateRange();
    bool EnvelopeTrace(int slice, int trace);
    bool FilterSliceTrace(int slice, int trace, const double* h, int m);
    // Hides the profile's SetGain (which takes the type first).
    bool SetGain(float gain, int type);
    // slice < 0: the mean first arrival over the whole block.
    void CalcFirstArrival(int slice);

    // ---- whole block ----
    bool Reset();
    void ClearData();
    void CopyFrom(const CF4Volume& src);
    bool AppendSourceName(const std::string& name);
    const std::string& SourceList() const { return m_sourceList; }

    // ---- block file ----
    // Reads the file at its start; false for a foreign or damaged file, which
    // is refused with a message before anything large is allocated.
    bool Read(CFile* file);
    // Writes the file from its start; false on an error (reported).
    bool Write(CFile* file);
    // An empty block writes nothing; otherwise the first arrival is computed
    // and the file written through a temporary file renamed into place.
    bool SaveFile(const std::string& path);
    bool LoadFile(const std::string& path);

    // ---- label groups ----
    bool AddToLabelGroup(uint32_t member, int group);
    bool RemoveFromLabelGroup(uint32_t member, int group);
    void ClearLabelGroups() { m_labelGroups.clear(); }
    bool LinkLabelGroupsToMarks();
    const std::vector<CF4LabelRecord>& LabelGroups() const { return m_labelGroups; }
    // The mark record a group shows, null when none.
    const F4MarkRecord* GroupMark(int group) const;

    // Header fields in block terms.
    int S() const { return HeaderSlices(m_header); }
    int T() const { return m_header.nTraces; }
    int N() const { return m_header.nSamples; }
    int TraceStep() const { return m_header.nStepX; }
    int SliceStep() const { return HeaderSliceStep(m_header); }
    void SetSliceStep(int mm) { SetHeaderSliceStep(m_header, mm); }

    bool m_bBipolar = false; // the display range spans 0

    // Memory mode: the samples of all slices; null in file mode.
    const float* Block() const { return m_pBlock; }

private:
    void Init(bool inFile);
    void RebuildLabelGroups();
    float* TraceInMemory(int slice, int trace) const;
    int64_t TraceOffset(int slice, int trace) const;
    // Loads trace of the current slice into the cache (file mode).
    bool CacheTrace(int trace);
    bool FlushSliceCache();
    void RefreshAutoGain(int trace);
    // The automatic gain of trace c of the current slice, or of the whole block.
    bool AutoGain(int c);
    bool ReadBody(CFile& file, class CBzip2Stream& stream, int64_t fileLength);
    // Shrinks the block to the shape of its first count traces (a cut file).
    bool KeepFirstTraces(int64_t count);

    float* m_pBlock = nullptr; // S x T x stride floats, memory mode
    size_t m_nBlockFloats = 0;
    int m_nCurSlice = 0;
    std::string m_sourceList; // lines joined by CR LF, without the terminator
    std::vector<CF4LabelRecord> m_labelGroups;
    // The automatic gain's buffers, kept between traces: the display range
    // takes the gain of every trace in turn.
    std::vector<double> m_agWeights, m_agEnvelope;
    std::vector<float> m_agRow;
};

} // namespace dlv
