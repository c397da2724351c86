// gprMax .out reading through libhdf5. The shapes of the datasets are
// checked before anything is allocated; HDF5's own error printing is off
// (a bad file is answered by the importer's message).
#include "GprMaxFile.h"

#include <hdf5.h>
#include <hdf5_hl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace dlv {

namespace {

constexpr hsize_t kMaxSamples = hsize_t(1) << 22;
constexpr hsize_t kMaxValues = hsize_t(1) << 28; // 1 GiB of floats

const char* const kKnown[] = {"Ex", "Ey", "Ez", "Hx", "Hy", "Hz", "Ix", "Iy", "Iz"};

// A numeric scalar attribute of the object, false when absent.
bool NumberAttribute(hid_t obj, const char* name, double& v) {
    if (H5Aexists(obj, name) <= 0)
        return false;
    const hid_t a = H5Aopen(obj, name, H5P_DEFAULT);
    if (a < 0)
        return false;
    bool ok = false;
    const hid_t space = H5Aget_space(a);
    const hid_t type = H5Aget_type(a);
    if (space >= 0 && type >= 0 && H5Sget_simple_extent_npoints(space) == 1 &&
        (H5Tget_class(type) == H5T_FLOAT || H5Tget_class(type) == H5T_INTEGER))
        ok = H5Aread(a, H5T_NATIVE_DOUBLE, &v) >= 0 && std::isfinite(v);
    if (type >= 0)
        H5Tclose(type);
    if (space >= 0)
        H5Sclose(space);
    H5Aclose(a);
    return ok;
}

} // namespace

CGprMaxFile::CGprMaxFile() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

CGprMaxFile::~CGprMaxFile() {
    if (m_file >= 0)
        H5Fclose(hid_t(m_file));
}

bool CGprMaxFile::Fail(std::string why) {
    m_error = std::move(why);
    return false;
}

bool CGprMaxFile::Open(const std::string& path) {
    if (H5Fis_hdf5(path.c_str()) <= 0)
        return Fail("not an HDF5 file");
    m_file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (m_file < 0)
        return Fail("the HDF5 file cannot be opened");
    return Inspect();
}

bool CGprMaxFile::OpenImage(const void* data, size_t size) {
    m_file = H5LTopen_file_image(const_cast<void*>(data), size, H5LT_FILE_IMAGE_DONT_COPY | H5LT_FILE_IMAGE_DONT_RELEASE);
    if (m_file < 0)
        return Fail("not an HDF5 file");
    return Inspect();
}

bool CGprMaxFile::Inspect() {
    const hid_t f = hid_t(m_file);
    if (!NumberAttribute(f, "dt", m_dt) || !(m_dt > 0) || m_dt > 1)
        return Fail("no time step dt in the file's attributes");
    if (H5Lexists(f, "/rxs", H5P_DEFAULT) > 0)
        for (const std::string& rx : Members("/rxs", H5O_TYPE_GROUP))
            if (!Members("/rxs/" + rx, H5O_TYPE_DATASET).empty())
                m_receivers.push_back(rx);
    if (m_receivers.empty())
        return Fail("no receiver with data under /rxs in the file");
    // rx2 before rx10: by the number after the letters.
    auto number = [](const std::string& s) {
        const size_t d = s.find_first_of("0123456789");
        return d == std::string::npos ? -1L : std::strtol(s.c_str() + d, nullptr, 10);
    };
    std::stable_sort(m_receivers.begin(), m_receivers.end(),
                     [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
    const auto rx1 = std::find(m_receivers.begin(), m_receivers.end(), "rx1");
    return ChooseReceiver(rx1 != m_receivers.end() ? *rx1 : m_receivers.front());
}

std::vector<std::string> CGprMaxFile::Members(const std::string& group, int type) const {
    std::vector<std::string> out;
    const hid_t g = H5Gopen2(hid_t(m_file), group.c_str(), H5P_DEFAULT);
    if (g < 0)
        return out;
    H5G_info_t info{};
    if (H5Gget_info(g, &info) >= 0)
        for (hsize_t i = 0; i < std::min<hsize_t>(info.nlinks, 256); ++i) {
            char name[64] = {};
            const ssize_t n = H5Lget_name_by_idx(g, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT);
            if (n <= 0 || n >= ssize_t(sizeof name))
                continue;
            H5O_info_t oi{};
            if (H5Oget_info_by_name2(g, name, &oi, H5O_INFO_BASIC, H5P_DEFAULT) < 0 || oi.type != H5O_type_t(type))
                continue;
            out.emplace_back(name);
        }
    H5Gclose(g);
    return out;
}

bool CGprMaxFile::ChooseReceiver(const std::string& rx) {
    if (std::find(m_receivers.begin(), m_receivers.end(), rx) == m_receivers.end())
        return Fail("no receiver " + rx);
    const std::vector<std::string> others = Members("/rxs/" + rx, H5O_TYPE_DATASET);
    m_fields.clear();
    for (const char* k : kKnown)
        if (std::find(others.begin(), others.end(), k) != others.end())
            m_fields.emplace_back(k);
    for (const std::string& o : others)
        if (std::find(m_fields.begin(), m_fields.end(), o) == m_fields.end())
            m_fields.push_back(o);
    if (m_fields.empty())
        return Fail("the receiver " + rx + " holds no field");
    m_receiver = rx;
    return true;
}

bool CGprMaxFile::Choose(const std::string& field) {
    if (std::find(m_fields.begin(), m_fields.end(), field) == m_fields.end())
        return Fail("no field " + field);
    const std::string name = "/rxs/" + m_receiver + "/" + field;
    const hid_t d = H5Dopen2(hid_t(m_file), name.c_str(), H5P_DEFAULT);
    if (d < 0)
        return Fail("the field " + field + " cannot be read");
    const hid_t space = H5Dget_space(d);
    const hid_t type = H5Dget_type(d);
    hsize_t dims[2] = {0, 1};
    const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
    bool ok = type >= 0 && (H5Tget_class(type) == H5T_FLOAT || H5Tget_class(type) == H5T_INTEGER) &&
              (rank == 1 || rank == 2) && H5Sget_simple_extent_dims(space, dims, nullptr) == rank;
    if (ok)
        ok = dims[0] >= 1 && dims[0] <= kMaxSamples && dims[1] >= 1 && dims[1] <= kMaxValues / dims[0];
    if (ok) {
        m_data.assign(size_t(dims[0] * dims[1]), 0.0f);
        ok = H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, m_data.data()) >= 0;
    }
    if (type >= 0)
        H5Tclose(type);
    if (space >= 0)
        H5Sclose(space);
    H5Dclose(d);
    if (!ok) {
        m_data.clear();
        return Fail("the field " + field + " is not a vector or matrix of numbers");
    }
    m_survey = {};
    m_survey.samples = int(dims[0]);
    m_survey.traces = int(dims[1]);
    m_survey.timeWindowNs = m_dt * 1e9 * double(dims[0]);
    m_survey.antenna = "gprMax " + (m_receiver == "rx1" ? field : m_receiver + " " + field);
    return true;
}

bool CGprMaxFile::ReadTrace(int t, float* out) const {
    if (t < 0 || t >= m_survey.traces || m_data.empty())
        return false;
    const size_t n = size_t(m_survey.traces);
    for (int k = 0; k < m_survey.samples; ++k) {
        const float v = m_data[size_t(k) * n + size_t(t)];
        out[k] = std::isfinite(v) ? v : 0.0f;
    }
    return true;
}

} // namespace dlv
