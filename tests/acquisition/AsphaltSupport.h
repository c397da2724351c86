#pragma once
// Helpers of the asphalt tests: the detector library in the test's program
// folder and a recording stand-in for the asphalt dialog.
#include "AsphaltReport.h"
#include "IAsphaltDialog.h"
#include "Paths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

namespace asphalt_test {

// Copies the built libStratafind.so beside the program of this test.
inline bool InstallDetectorLibrary()
{
    namespace fs = std::filesystem;
    const fs::path built = fs::read_symlink("/proc/self/exe").parent_path() / "libStratafind.so";
    if (!fs::exists(built))
        return false;
    fs::create_directories(dlv::ProgramDir());
    fs::copy_file(built, dlv::JoinPath(dlv::ProgramDir(), "libStratafind.so"), fs::copy_options::overwrite_existing);
    return true;
}

struct Report {
    double top, bottom, distance, velocity;
};

class RecordingDialog final : public dlv::IAsphaltDialog {
public:
    int MinMax() const override { return minMax; }
    bool GlobalSearch() const override { return global; }
    bool UseCalibration() const override { return refStep > 0; }
    double CalibrationStep() const override { return refStep; }
    float CalibrationAt(int i) const override { return i >= 0 && i < int(table.size()) ? table[i] : 0; }
    bool Calibrating() const override { return calibrating; }
    int ShowCurrent(double t, double b, double d, double v) override
    {
        reports.push_back({t, b, d, v});
        return int(reports.size());
    }
    long long RoundToInterval(int d) const override
    {
        const long long k = d / interval + 1;
        return k < 0 ? 0 : k * interval;
    }
    bool AddCalibrationSample(float a, int s, double) override
    {
        samples.push_back({a, s});
        return false;
    }
    void ShowVelocity(double v) override { velocities.push_back(v); }

    int minMax = 0;
    bool global = false;
    double refStep = 0;
    std::vector<float> table;
    bool calibrating = false;
    int interval = 1000;
    std::vector<Report> reports;
    std::vector<std::pair<float, int>> samples;
    std::vector<double> velocities;
};

// The report's disk held back: no write goes out until Answer(); a failed
// assertion in between still lets the writer go when the holder ends.
class HeldDisk {
public:
    HeldDisk()
    {
        std::shared_future<void> answers = m_disk.get_future().share();
        dlv::CAsphaltReport::SetWriteHook([answers, this] {
            answers.wait();
            ++m_writes;
        });
    }
    ~HeldDisk()
    {
        Answer();
        dlv::CAsphaltReport::SetWriteHook({});
    }
    HeldDisk(const HeldDisk&) = delete;
    HeldDisk& operator=(const HeldDisk&) = delete;
    void Answer()
    {
        if (!m_answered.exchange(true))
            m_disk.set_value();
    }
    int Writes() const { return m_writes.load(); }

private:
    std::promise<void> m_disk;
    std::atomic<bool> m_answered{false};
    std::atomic<int> m_writes{0};
};

} // namespace asphalt_test
