#pragma once
// CLayersProf: the layer set of one radar profile. For every trace a row of
// up to 12 boundaries sorted by sample, the boundary names, the points of a
// line being drawn by hand, and the profile itself, embedded. Converts depth
// (mm below the surface datum) and sample index through a velocity model:
// linear per layer, optionally hyperbolic in the first layer to account for
// the antenna base.
//
// Used from one thread at a time (the GUI thread, or the acquisition worker
// under its lock). Parallel loops over rows may call RemoveBoundary for
// disjoint rows.
#include "F4Profile.h"
#include "GPRProf.h"
#include "LayerRecords.h"

#include <functional>
#include <string>
#include <vector>

namespace dlv {

// Asks the user for a profile file when the one a layer file names cannot be
// opened or created. Returns the chosen path, empty when the user cancels.
struct ProfileFileQuery {
    bool save = false;       // a file to create, else one to open
    std::string path;        // the old path, proposed as the file name
    std::string filter;      // file-dialog filter text
    std::string defaultExt;  // extension list of the profile document type
};
using ProfileLocator = std::function<std::string(const ProfileFileQuery&)>;
// Process-wide; the GUI installs a file dialog, tests a script. Without one
// every question is answered with cancel.
void SetProfileLocator(ProfileLocator locator);

// Each trace t with S[t] > 0 moves up by S[t] less the smallest positive
// S, zeros coming in at its end; false when a trace could not be written.
bool StraightenedProfile(CF4Profile& p, const std::vector<int>& S);

struct LayerTableOptions;

class CLayersProf {
public:
    // Empty layer set; storage from the application's data-on-disk option.
    CLayersProf();
    // Empty layer set with the storage given (undo snapshots pass true).
    explicit CLayersProf(bool bDataOnDisk);
    // Default two-boundary rows for a copy of a float profile.
    explicit CLayersProf(const CF4Profile* profile);
    CLayersProf(const CLayersProf&) = delete;
    CLayersProf& operator=(const CLayersProf&) = delete;
    ~CLayersProf();

    // Deep copy of everything (undo and redo work by copies).
    void Copy(const CLayersProf& other);

    // ---- layer model (LayersProf.cpp) ----
    int GetTraceCount() const;
    int GetSampleCount() const;
    // Both return 0 for a trace outside the rows.
    int DepthToSample(int trace, int depth) const;
    int SampleToDepth(int trace, int sample) const;
    int UpdateDepthRange();
    // Displayed amplitude at a depth (0 outside the layers or the samples);
    // the F form interpolates between samples.
    double GetAmplitudeAtDepth(int trace, int depth);
    double GetAmplitudeAtDepthF(int trace, double depth);
    // The fractional sample at a depth through the row's boundaries, -1
    // outside the layers; reads no sample.
    double SampleAtDepthF(int trace, double depth) const;
    // Float profiles only: interpolated by position between the two traces
    // around it; trace (may be null) starts the search and receives the
    // first of them.
    float GetAmplitudeAtPosition(int position, double depth, int* trace);

    // Puts boundary id on a trace at a sample, moving it when the trace has
    // it already. False, with nothing added, when the row is full or the
    // sample lies above the top boundary.
    bool AddLayerPoint(int trace, int sample, int id, int color, const char* name = nullptr);
    // Puts a boundary on a trace at a depth; *id -1 asks for a new id, which
    // is returned. props supplies colour, permittivity and velocity. False
    // when the row is full or the depth lies above the top boundary.
    bool InsertBoundary(int trace, int depth, int ignored, int* id, const LayerBoundary* props = nullptr);
    // False for the top and bottom boundaries (ids 0 and 1).
    bool RemoveBoundary(int trace, int index);

    void SetEditPoint(int trace, int depth);
    void RemoveEditPoint(int trace);
    // Empties the list; only when it holds two points or more.
    bool ClearEditPoints();

    void ResetRows();
    void SetDepthType(int type);
    void SetPalette555(bool on);
    bool UpdateDirectWave();

    // ---- line operations (LayersEdit.cpp) ----
    // The edit points become boundary *id (-1: a new id, returned) on the
    // traces they span: a natural spline with smooth and three points or
    // more, else straight segments; x is the trace position with byPosition.
    bool ApplyEditPoints(bool byPosition, bool smooth, int* id);
    // A straight boundary *id between two points (id 0 moves the top with
    // everything below it).
    bool SetBoundaryLine(int trace1, int depth1, int trace2, int depth2, int* id);
    struct TrackRequest {
        int trace = 0, depth = 0; // the click
        int length = 100;         // traces to follow each way
        int criterion = 1;        // -1 minimum, 0 zero crossing, 1 maximum, 2 neighbour extremum, 3 tracker
        bool left = false, right = true;
        int shift = 20; // largest jump between neighbouring traces, samples
    };
    // Picks a reflection at the click and follows it over neighbouring
    // traces into boundary m_nTrackId (a new id when -1).
    void TrackFromPick(const TrackRequest& r);
    // The result: newId when at least one boundary was relabelled, else oldId.
    int RelabelBoundary(int oldId, int newId);
    // Boundary index on trace and its run to the right move to a new id; the
    // number of traces changed.
    int SplitLayer(int index, int trace);
    bool ShiftTrace(int trace, int shift);
    bool FillSurfaceByPosition(int mode);

    // ---- whole-set operations (LayersOps.cpp) ----
    // Every row moves down so that its first boundary of id (never the row's
    // last) lies at the deepest depth of id; samples stay. samples (may be
    // null) gets each row's sample of id, 0 without. The rows moved.
    int StraightenLayer(int id, std::vector<int>* samples);
    // Keeps traces 0, 2, 4, ... of the float profile (the last one of an odd
    // count too) with their rows; a mark of a dropped trace passes to the
    // next kept one when that has a smaller mark id; the step doubles. The
    // traces kept, 0 when nothing was changed.
    int ThinTraces();
    // The boundaries and names of src: row by row, each sample shifted by the
    // difference of the two surfaces; rows beyond src repeat its last row.
    void CopyLayersFrom(const CLayersProf& src);

    // ---- layer table (LayerTable.cpp) ----
    // HTML or XLS by the path's extension. False when the user declines to
    // overwrite or the file cannot be written (the user was told).
    bool WriteLayerTable(const LayerTableOptions& options);
    // The HTML header row of the interval and per-trace tables.
    static std::string FormatLayerHeaderRow(int columns, int interval, bool kilometres);

    // ---- layer file (LayersProfFile.cpp) ----
    // Storing writes the layer file (and the profile with m_bSaveProfile);
    // loading is ReadLdt.
    bool Serialize(const std::string& path, bool storing);
    // Replaces the layer set by the file's contents and loads the profile it
    // names. A damaged file leaves the layer set as it was.
    bool ReadLdt(const std::string& path);
    // Opens m_strProfilePath, else the same name beside ldtPath (when given),
    // else asks through the locator.
    bool LoadProfileFile(const std::string* ldtPath);
    bool SaveProfileFile();
    // Discards the rows and builds default ones for the profile that
    // m_strProfilePath names.
    bool NewFromProfileFile();

    // ---- data ----
    // Divisor of all depth arithmetic: the stride of the live profile.
    int m_nSamplesPerTrace = 256;
    bool m_bDataOnDisk = false;
    // The live profile: 0 the 16-bit m_gprProf (.dat), 1 the float m_profile
    // (.gpr, .gpr2); any other value has no traces. The other one is kept small.
    int m_nKind = 1;
    int m_nSamples = 0;
    int m_nMaxDepth = 0;
    int m_nMinDepth = 0;
    int m_nEditPoints = 0;                    // == m_pEditPoints.size()
    std::vector<LayerEditPoint> m_pEditPoints; // sorted by trace
    int m_nLastNameId = -1;                    // == m_pNames.size() - 1
    std::vector<LayerName> m_pNames;
    int m_nTimeRange = 0; // ns
    std::string m_strProfilePath;
    CGPRProf m_gprProf;
    CF4Profile m_profile;
    std::vector<LayerRow> m_pRows; // one per trace
    int m_nRows = 0;               // == m_pRows.size()
    int m_nTrackEnd = -1;
    int m_nTrackId = -1;
    bool m_bSaveProfile = true;
    int m_nDepthType = 0; // 0 linear, 1 hyperbolic first layer

private:
    // Quantities of the hyperbolic first layer of one row.
    struct Hyper {
        double g;    // one-way mm per sample in the first layer
        int D;       // half the antenna base, in samples
        uint32_t C;  // square of half the base, cm^2
        int S;       // sample shift
        int F;       // first-arrival sample
    };
    Hyper HyperOf(const LayerRow& row) const;
    int LinearThickness(int s0, int s1, double velocity) const;
    // Hyperbolic thickness of the first layer down to sample s; false when
    // the point lies inside the antenna base.
    bool HyperThickness(const Hyper& h, int s, int& thickness) const;
    void BuildDefaultRows();
    void SetRowCount(int rows);
    // Takes samples per trace, sample count and time range from the live profile.
    void TakeLiveCounts();
    void AppendName(const char* name);
    // Depth of boundary id on trace; false when the row has none.
    bool DepthOfId(int trace, int id, int* depth) const;
    // Fills traces from..to (either order, inclusive) with depths interpolated
    // between d0 at from and d1 at to; false at the first full row.
    bool FillLinear(int from, int d0, int to, int d1, int* id, bool includeFrom);
};

} // namespace dlv
