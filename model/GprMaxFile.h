#pragma once
// gprMax simulation output (HDF5 .out): the time step "dt" of the root's
// attributes and the field components of receiver /rxs/rx1, each a vector
// of one run or, in merged files, a matrix of one column per model run.
#include "ForeignSurvey.h"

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
    // An HDF5 file held in memory.
    bool OpenImage(const void* data, size_t size);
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
    long long m_file = -1;
    std::vector<std::string> m_fields;
    std::vector<float> m_data; // samples x traces, row by row as stored
    std::string m_error;
};

} // namespace dlv
