#pragma once
// gprMax simulation output (HDF5 .out): the time step "dt" of the root's
// attributes and the field components of the receivers /rxs/rx1, rx2, ...,
// each a vector of one run or, in merged files, a matrix of one column per
// model run.
#include "ForeignSurvey.h"

#include <map>
#include <string>
#include <vector>

namespace dlv {

class CGprMaxFile {
public:
    CGprMaxFile();
    ~CGprMaxFile();
    CGprMaxFile(const CGprMaxFile&) = delete;
    CGprMaxFile& operator=(const CGprMaxFile&) = delete;

    bool Open(const std::string& path);
    // An HDF5 file held in memory (the caller keeps it while this reads).
    bool OpenImage(const void* data, size_t size);
    // The receivers that hold data, in their numbers' order (rx1, rx2, ..., rx10).
    const std::vector<std::string>& Receivers() const { return m_receivers; }
    // Makes rx the receiver read (rx1, or the first, after opening).
    bool ChooseReceiver(const std::string& rx);
    const std::string& Receiver() const { return m_receiver; }
    // The receiver's components that hold data (Ex, Ey, Ez, Hx, Hy, Hz, ...).
    const std::vector<std::string>& Fields() const { return m_fields; }
    // Reads one component: m_survey gets its traces and samples.
    bool Choose(const std::string& field);
    bool ReadTrace(int t, float* out) const;

    const std::string& Error() const { return m_error; }
    ForeignSurvey m_survey;
    double m_dt = 0; // seconds

private:
    bool Fail(std::string why);
    bool Inspect();
    // The file as a libhdf5 handle, for the reading child only.
    long long OpenInChild() const;
    // The message of a reading child's failure.
    bool ChildFailed(int code);
    std::string m_path;
    const void* m_image = nullptr;
    size_t m_imageSize = 0;
    std::vector<std::string> m_receivers;
    std::map<std::string, std::vector<std::string>> m_byReceiver; // receiver -> its datasets
    std::string m_receiver;
    std::vector<std::string> m_fields;
    std::vector<float> m_data; // samples x traces, row by row as stored
    std::string m_error;
};

} // namespace dlv
