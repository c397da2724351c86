#pragma once
// The arithmetic shared by the live distance readout and the distance
// measurement dialog: the reflection searches on a trace, the calibration
// text (".cal") with its table and polynomial corrections, the horn units'
// thickness between two reflections, the parabola through three points and
// a running mean of fixed capacity. No Qt.
#include <istream>
#include <string>
#include <vector>

namespace dlv::metrology {

// The walk of a three-sample window from start up to a local maximum of
// trace[0..n-1]: its index, -1 when the climb runs into either end or the
// whole trace is flat, -8 without a trace.
int FindLocalPeak(const float* trace, int start, int n);

// The sub-sample position of an edge of the lobe at start, trace valid up
// to end. horn false: the downward zero crossing after start (0 when
// trace[start] is negative or nothing crosses); horn true: the middle of the
// rising edge before start (0 when none is found).
float FindEdgePosition(const float* trace, int start, int end, bool horn);

// The upward crossing before index p: walking down from p while the samples
// are not negative and above lower; p itself when none is found.
float UpwardCrossingBefore(const float* trace, int p, int lower);

// One row of a calibration table, in metres.
struct CalPair {
    float trueDistance = 0;
    float measuredDistance = 0;
};

// What a calibration text sets. Values it does not name keep theirs.
struct CalValues {
    int firstAmp = 3000, lastAmp = 500, uklon = 10, rost = 15;
    std::vector<CalPair> table;
    float pol[5] = {0, 0, 0, 0, 0};
};

// Reads the lines of a calibration text: "A1=", "A2=", "U=", "D1=" set the
// thresholds (prefixes in any case), two numbers add a table row (the
// reading stops after maxRows rows), three to five numbers set the
// polynomial; anything else is skipped. Rost becomes 0 first and the table
// is emptied, as an opened file always does.
void ReadCalText(std::istream& in, CalValues& v, int maxRows);
// The same on a file; false (nothing changed) when it cannot be opened.
bool ReadCalFile(const std::string& path, CalValues& v, int maxRows);
// The program folder's calibration text of an antenna unit: its name cut to
// one file-name component (no folders, no "..").
std::string CalFilePath(const std::string& antennaName);

// Correction of a distance x (metres). type 0: the table, rows looked up in
// file order; 1: the polynomial Pol0..Pol3 over x x 100 / Pol4; others: x.
// With type 1 and Pol4 = 0 the polynomial has no scale: x is returned and
// *undefined set.
float ApplyCalibration(float x, int type, const std::vector<CalPair>& table, const float pol[5],
                       bool* undefined = nullptr);

// The thickness between two reflections (horn units), metres: edges in
// samples against the reference edge ref, timeRangeNs over the stride of
// sampleCount, antenna base in mm, the layer's velocity factor divisor.
// 0 when either leg is not above 0.
float HornThickness(float timeRangeNs, int sampleCount, float antennaBase, float permittivity, float ref,
                    float edge1, float edge2, float divisor);

// The parabola y = A x^2 + B x + C through three points entered in
// thousandths; false when two x are equal (A, B, C untouched).
bool FitParabola(const float x[3], const float y[3], float& A, float& B, float& C);

// The samples of a trace rounded up to a multiple of 256.
inline int TraceStride(int sampleCount) { return ((sampleCount - 1) / 256 + 1) * 256; }

// Running mean of the last capacity values.
class CRingAverage {
public:
    CRingAverage() = default;
    CRingAverage(const CRingAverage&) = delete;
    CRingAverage& operator=(const CRingAverage&) = delete;
    // Frees the old values and makes room for capacity; false for capacity <= 0.
    bool Allocate(int capacity);
    void Reset();
    // Adds x (dropping the oldest once full); the count held. Without room: filled unchanged.
    int Push(float x);
    float Mean() const { return m_filled ? m_sum / float(m_filled) : 0.0f; }
    int Filled() const { return m_filled; }
    int Capacity() const { return m_capacity; }

private:
    std::vector<float> m_items;
    float m_sum = 0;
    int m_writeIndex = 0, m_filled = 0, m_capacity = 0;
};

} // namespace dlv::metrology
