/*
 * Follows the road surface and a lower layer from trace to trace and reports their depths to the
 * open dialog. The setters turn times and thicknesses into sample limits; Step passes changed
 * limits and modes to the detector, feeds it the trace and converts the two samples it returns.
 * The velocity comes from the calibration table when that is usable, otherwise from the
 * permittivity. Step and the dialog's calls share the windows, the dialog pointer and the header
 * under m_lock.
 */
#include "CAsphaltTracking.h"

#include "AsphaltCalibration.h"
#include "AsphaltConversions.h"
#include "F4Records.h"

#include <algorithm>
#include <cmath>

namespace dlv {

CAsphaltTracking::CAsphaltTracking(CStratafindBinding& binding) : m_binding(binding) {}

// The binding is held by reference and not owned, so the handler is taken back before this object
// goes.
CAsphaltTracking::~CAsphaltTracking()
{
    m_binding.SetFaultHandler({});
}

void CAsphaltTracking::SetLiveHeader(F4ProfileHeader* header)
{
    std::lock_guard lock(m_lock);
    m_header = header;
}

// Takes no lock itself, like Permittivity and StoreSweepRange: the callers hold m_lock.
int CAsphaltTracking::Samples() const
{
    return m_header ? m_header->nSamples : 0;
}

double CAsphaltTracking::Permittivity() const
{
    return m_header ? m_header->fEpsilon : 0;
}

// The conversions take the sweep range of the scan parameters and store it in
// the live profile header.
double CAsphaltTracking::StoreSweepRange()
{
    const int r = m_nSweepRange;
    if (m_header)
        m_header->nTimeRange = r;
    return r;
}

void CAsphaltTracking::ResetWindows()
{
    std::lock_guard lock(m_lock);
    const int n = Samples();
    // In the order top and bottom of zone 1, then of zone 2: 512 samples give 50 to 120 and 150 to
    // 462.
    const int areas[4] = {50, 120, 150, n - 50};
    std::copy(areas, areas + 4, m_AsphaltAreas);
    m_LayerPair[0] = m_LayerPair[1] = m_LayerPair2[0] = m_LayerPair2[1] = 0;
}

bool CAsphaltTracking::LoadDetector()
{
    return m_binding.Load();
}

// Gives the detector its full set of settings at once; from then on Step sends only what has
// changed. Without a detector the dialog is still registered, so IsOpen is true but Step does
// nothing.
void CAsphaltTracking::Open(IAsphaltDialog* dialog)
{
    std::lock_guard lock(m_lock);
    m_nNextReport = 0;
    m_pAsphaltDlg = dialog;
    if (!dialog || !m_binding.HasDetector())
        return;
    m_nLayerMinMaxShown = dialog->MinMax();
    m_binding.SetMinMax(m_nLayerMinMaxShown);
    const int tops[2] = {m_AsphaltAreas[0], m_AsphaltAreas[2]};
    const int bottoms[2] = {m_AsphaltAreas[1], m_AsphaltAreas[3]};
    m_binding.SetWorkingAreas(tops, bottoms);
    // The copy Step compares with to see whether the windows must be sent again.
    std::copy(m_AsphaltAreas, m_AsphaltAreas + 4, m_GivenAreas);
    m_binding.SetModeLayer(m_bLayerModeShown);
}

// Step holds the same lock for its whole run, so once this returns no Step is still using the
// dialog.
void CAsphaltTracking::Close()
{
    std::lock_guard lock(m_lock);
    m_nNextReport = 0;
    m_pAsphaltDlg = nullptr;
    m_LayerPair[0] = m_LayerPair[1] = m_LayerPair2[0] = m_LayerPair2[1] = 0;
}

bool CAsphaltTracking::IsOpen() const
{
    std::lock_guard lock(m_lock);
    return m_pAsphaltDlg != nullptr;
}

void CAsphaltTracking::SetFaultHandler(std::function<void(const std::string&)> handler)
{
    m_binding.SetFaultHandler(std::move(handler));
}

// The trace must hold n samples. The dialog is called with m_lock held, so its methods run inside
// that lock.
void CAsphaltTracking::Step(const float* trace, int n, int block, int positionMm, double timeRangeNs)
{
    std::lock_guard lock(m_lock);
    IAsphaltDialog* dlg = m_pAsphaltDlg;
    if (!dlg || !m_binding.HasDetector() || n <= 0)
        return;
    // Blocks up to 1 go to the first pair and the rest to the second.
    int* pair = std::clamp(block, 0, 9) <= 1 ? m_LayerPair : m_LayerPair2;

    // Windows reaching beyond the trace are cut to it before they are given.
    for (int w = 0; w < 2; ++w) {
        int& top = m_AsphaltAreas[2 * w];
        int& bottom = m_AsphaltAreas[2 * w + 1];
        // With 512 samples a window 150 to 600 becomes 150 to 511, and 600 to 700 shrinks to 511
        // to 511. The cut limits are stored, so a longer trace later does not bring the old ones
        // back.
        bottom = std::min(bottom, n - 1);
        top = std::clamp(top, 0, std::max(bottom, 0));
    }
    if (!std::equal(m_AsphaltAreas, m_AsphaltAreas + 4, m_GivenAreas)) {
        const int tops[2] = {m_AsphaltAreas[0], m_AsphaltAreas[2]};
        const int bottoms[2] = {m_AsphaltAreas[1], m_AsphaltAreas[3]};
        m_binding.SetWorkingAreas(tops, bottoms);
        std::copy(m_AsphaltAreas, m_AsphaltAreas + 4, m_GivenAreas);
    }
    if (dlg->GlobalSearch() != m_bLayerModeShown) {
        m_bLayerModeShown = dlg->GlobalSearch();
        m_binding.SetModeLayer(m_bLayerModeShown);
    }
    if (dlg->MinMax() != m_nLayerMinMaxShown) {
        m_nLayerMinMaxShown = dlg->MinMax();
        m_binding.SetMinMax(m_nLayerMinMaxShown);
    }

    int out[2];
    m_binding.Feed(trace, n, out);
    // Divided by the rounded grid and not by n: 300 samples over 51.2 ns lie on a grid of 512,
    // which gives 0.1 ns each.
    const double dt = timeRangeNs / AsphaltStride(n);

    if (out[0] < 0 && out[1] < 0) {
        pair[0] = pair[1] = 0;
        // An empty reading waits for the margin as well, which leaves later traces a chance to
        // report a found layer first.
        if (positionMm >= m_nNextReport + m_nReportMargin) {
            dlg->ShowCurrent(0, 0, positionMm * 0.001, 0);
            m_nNextReport = dlg->RoundToInterval(positionMm);
        }
        return;
    }
    // A layer not found is negative. {-1, 40} gives 0 and 40, {50, -1} gives 50 and 50, so lower
    // is not above upper and the thickness not negative.
    const int upper = std::max(out[0], 0);
    const int lower = std::max(out[0], out[1]);
    pair[0] = upper;
    pair[1] = lower;

    double velocity = 0;
    bool measured = false;
    // A step of 0 stands for no usable calibration and also keeps the division below from being
    // reached.
    const double refStep = dlg->UseCalibration() ? dlg->CalibrationStep() : 0;
    if (refStep > 0) {
        // The table may have been recorded at another step, so the index is scaled by time: sample
        // 60 at 0.2 ns is entry 120 of a table at 0.1 ns. The clamp keeps it within the 16384
        // entries.
        const int i = static_cast<int>(std::clamp(std::trunc(dt / refStep * upper), 0.0, 16383.0));
        if (CalibratedVelocity(trace[upper], dlg->CalibrationAt(i), &velocity)) {
            measured = true;
            dlg->ShowVelocity(velocity);
        }
    }
    if (positionMm >= m_nNextReport) {
        // Without a permittivity the depths are those of air, never infinite.
        const double eps = Permittivity();
        const double v = measured ? velocity : 15 / std::sqrt(eps > 0 ? eps : 1.0);
        dlg->ShowCurrent(upper * dt * v, lower * dt * v, positionMm * 0.001, v);
        m_nNextReport = dlg->RoundToInterval(positionMm);
    }
    // Outside the report test above, so while calibrating each trace with a detected layer adds a
    // sample, not just the reported ones.
    if (dlg->Calibrating())
        dlg->AddCalibrationSample(trace[upper], upper, dt);
}

// Sets both windows even with no dialog open, unlike DepthToSample. The detector gets them at the
// next Step.
void CAsphaltTracking::DepthRangeToSamples(const double tops[2], const double bottoms[2])
{
    std::lock_guard lock(m_lock);
    const double r = StoreSweepRange();
    const int n = Samples();
    m_AsphaltAreas[0] = TimeToSample(tops[0], n, r);
    m_AsphaltAreas[1] = TimeToSample(bottoms[0], n, r);
    m_AsphaltAreas[2] = TimeToSample(tops[1], n, r);
    m_AsphaltAreas[3] = TimeToSample(bottoms[1], n, r);
}

int CAsphaltTracking::DepthToSampleTop(double ns, int zone)
{
    return DepthToSample(ns, zone, true);
}

int CAsphaltTracking::DepthToSampleBottom(double ns, int zone)
{
    return DepthToSample(ns, zone, false);
}

// One limit of the zone's window, stored only while the dialog is open.
int CAsphaltTracking::DepthToSample(double ns, int zone, bool top)
{
    std::lock_guard lock(m_lock);
    const int s = TimeToSample(ns, Samples(), StoreSweepRange());
    // For another zone or a closed dialog the sample is still returned, but the window stays as it
    // was. The sweep range has been stored in the header either way.
    if (m_pAsphaltDlg && (zone == 1 || zone == 2)) {
        m_nAsphaltZone = zone;
        m_AsphaltAreas[(zone == 1 ? 0 : 2) + (top ? 0 : 1)] = s;
    }
    return s;
}

// Uses the permittivity of the moment. A later SetPermittivity does not recompute the stored
// count, so the conversion must be called again.
int CAsphaltTracking::ThicknessToSamplesA(int cm)
{
    std::lock_guard lock(m_lock);
    m_nMinLayerSamples = ThicknessToSamples(cm, Samples(), StoreSweepRange(), Permittivity());
    return m_nMinLayerSamples;
}

int CAsphaltTracking::ThicknessToSamplesB(int cm)
{
    std::lock_guard lock(m_lock);
    m_nMaxLayerSamples = ThicknessToSamples(cm, Samples(), StoreSweepRange(), Permittivity());
    return m_nMaxLayerSamples;
}

void CAsphaltTracking::SetAsphaltMode(int intervalMm)
{
    std::lock_guard lock(m_lock);
    m_nReportInterval = intervalMm;
}

void CAsphaltTracking::SetAsphaltZone(int zone)
{
    std::lock_guard lock(m_lock);
    m_nAsphaltZone = zone;
}

void CAsphaltTracking::SetPermittivity(double eps)
{
    std::lock_guard lock(m_lock);
    if (m_header)
        m_header->fEpsilon = static_cast<float>(eps);
}

// Takes the sample as given, without a range check and also with no dialog open; Step cuts it to
// the trace before the detector gets it.
void CAsphaltTracking::SetAreaSample(int zone, bool top, int sample)
{
    std::lock_guard lock(m_lock);
    if (zone != 1 && zone != 2)
        return;
    m_nAsphaltZone = zone;
    m_AsphaltAreas[(zone == 1 ? 0 : 2) + (top ? 0 : 1)] = sample;
}

// Goes straight to the binding without m_lock, as it touches no state of this class.
void CAsphaltTracking::SetLayerUserCoord(int layer, int value)
{
    m_binding.SetUserCoord(layer, value);
}

// Copies everything under one lock, so the windows and pairs belong to the same moment and not to
// two different steps.
CAsphaltTracking::Snapshot CAsphaltTracking::State() const
{
    std::lock_guard lock(m_lock);
    Snapshot s{};
    std::copy(m_AsphaltAreas, m_AsphaltAreas + 4, s.areas);
    std::copy(m_LayerPair, m_LayerPair + 2, s.layerPair);
    std::copy(m_LayerPair2, m_LayerPair2 + 2, s.layerPair2);
    s.minLayerSamples = m_nMinLayerSamples;
    s.maxLayerSamples = m_nMaxLayerSamples;
    s.zone = m_nAsphaltZone;
    s.reportInterval = m_nReportInterval;
    s.nextReport = m_nNextReport;
    return s;
}

} // namespace dlv
