#pragma once
// The acquisition window's part of the asphalt mode, plain C++: the two depth
// windows of the layer detector in samples, the conversions the asphalt
// dialog calls, the opening and closing of the mode, and the per-trace step
// that feeds the detector and reports layer thicknesses to the dialog.
//
// Threads: Step runs on the acquisition worker; the rest on the GUI thread.
// One lock guards the windows, the layer points and the dialog pointer; it is
// taken before the binding's own lock.
#include "CStratafindBinding.h"
#include "IAsphaltDialog.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace dlv {

struct F4ProfileHeader;

class CAsphaltTracking final : public IAsphaltHost {
public:
    explicit CAsphaltTracking(CStratafindBinding& binding = CStratafindBinding::Instance());
    ~CAsphaltTracking() override;

    // The live profile header (not owned): samples and permittivity are read
    // from it and every conversion stores the sweep range in it.
    void SetLiveHeader(F4ProfileHeader* header);
    // The sweep range in ns the scan parameters show.
    void SetSweepRange(int ns) { m_nSweepRange = ns; }
    // Window initialisation: samples 50 to 120 and 150 to n - 50, no layers.
    void ResetWindows();

    // Command 1255 in two halves around the making of the dialog: LoadDetector
    // first (false without the library: the mode runs without layers), then
    // Open with the dialog once its window exists. Close forgets it.
    bool LoadDetector();
    void Open(IAsphaltDialog* dialog);
    void Close();
    bool IsOpen() const;

    // A detector fault switches the mode off; the handler (called on the
    // worker, under the locks) must only post the closing to the GUI thread.
    void SetFaultHandler(std::function<void(const std::string&)> handler);

    // The per-trace step: the trace's n samples, its block (0 .. 9), the
    // travelled distance in mm and the trace's time range in ns.
    void Step(const float* trace, int n, int block, int positionMm, double timeRangeNs);

    // IAsphaltHost
    void DepthRangeToSamples(const double tops[2], const double bottoms[2]) override;
    int DepthToSampleTop(double ns, int zone) override;
    int DepthToSampleBottom(double ns, int zone) override;
    int ThicknessToSamplesA(int cm) override;
    int ThicknessToSamplesB(int cm) override;
    void SetAsphaltMode(int intervalMm) override;
    void SetNextReport(long long distanceMm) override { m_nNextReport = distanceMm; }
    void SetAsphaltZone(int zone) override;
    void SetPermittivity(double eps) override;
    void SetLayerUserCoord(int layer, int value) override;
    // A limit of window zone (1 or 2) picked on the image, as a sample.
    void SetAreaSample(int zone, bool top, int sample);
    void AsphaltDialogClosed() override { Close(); }

    struct Snapshot {
        int areas[4];        // top and bottom of window 1, then of window 2
        int layerPair[2];    // upper and lower sample of blocks 1 and 2
        int layerPair2[2];   // the same for the further blocks
        int minLayerSamples, maxLayerSamples, zone, reportInterval;
        long long nextReport;
    };
    Snapshot State() const;

private:
    int Samples() const;
    double Permittivity() const;
    double StoreSweepRange();
    int DepthToSample(double ns, int zone, bool top);

    CStratafindBinding& m_binding;
    mutable std::mutex m_lock;
    F4ProfileHeader* m_header = nullptr;
    std::atomic<int> m_nSweepRange{0};
    IAsphaltDialog* m_pAsphaltDlg = nullptr;
    int m_AsphaltAreas[4] = {50, 120, 150, 462};
    int m_GivenAreas[4] = {-1, -1, -1, -1};
    int m_LayerPair[2] = {0, 0};
    int m_LayerPair2[2] = {0, 0};
    bool m_bLayerModeShown = false;
    int m_nLayerMinMaxShown = 0;
    int m_nAsphaltZone = 1;
    int m_nMinLayerSamples = 0;
    int m_nMaxLayerSamples = 0;
    int m_nReportInterval = 1000;
    std::atomic<long long> m_nNextReport{0};
    long long m_nReportMargin = 0;
};

} // namespace dlv
