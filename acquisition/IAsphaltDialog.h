#pragma once
// What the acquisition window's asphalt tracking reads of the asphalt dialog
// and calls on it from the worker thread, and what the dialog calls back on
// the acquisition window. The dialog (Qt) and the window implement them.

namespace dlv {

class IAsphaltDialog {
public:
    virtual ~IAsphaltDialog() = default;
    // 0 maxima, 1 minima.
    virtual int MinMax() const = 0;
    // The global search switch: the detector's layer mode 1, else 0.
    virtual bool GlobalSearch() const = 0;
    // Calibration by the surface reflection: the recorded ns per sample (0:
    // none) and the mean amplitude of a top sample (0: no data).
    virtual bool UseCalibration() const = 0;
    virtual double CalibrationStep() const = 0;
    virtual float CalibrationAt(int index) const = 0;
    virtual bool Calibrating() const = 0;
    // Thread-safe: the worker calls these.
    virtual int ShowCurrent(double topCm, double bottomCm, double distanceM, double velocity) = 0;
    virtual long long RoundToInterval(int distanceMm) const = 0;
    virtual bool AddCalibrationSample(float amplitude, int sample, double nsPerSample) = 0;
    virtual void ShowVelocity(double velocity) = 0;
};

// The acquisition window's side, called by the dialog on the GUI thread.
class IAsphaltHost {
public:
    virtual ~IAsphaltHost() = default;
    virtual void DepthRangeToSamples(const double tops[2], const double bottoms[2]) = 0;
    // Zone 1 or 2: the window whose limit is edited.
    virtual int DepthToSampleTop(double ns, int zone) = 0;
    virtual int DepthToSampleBottom(double ns, int zone) = 0;
    virtual int ThicknessToSamplesA(int cm) = 0;
    virtual int ThicknessToSamplesB(int cm) = 0;
    virtual void SetAsphaltMode(int intervalMm) = 0;
    virtual void SetNextReport(long long distanceMm) = 0;
    virtual void SetAsphaltZone(int zone) = 0;
    virtual void SetPermittivity(double eps) = 0;
    // The operator's correction of a layer (0 upper, 1 lower).
    virtual void SetLayerUserCoord(int layer, int value) = 0;
    // The operator closed the dialog: the mode ends, the dialog goes.
    virtual void AsphaltDialogClosed() = 0;
};

} // namespace dlv
