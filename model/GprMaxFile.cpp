// gprMax .out reading through libhdf5. libhdf5 reading a damaged file can
// run past its own buffers, so every call into it runs in a child process
// that hands back only names and numbers: a file that breaks the library
// ends the child and is refused, the program goes on. The shapes of the
// datasets are checked before anything is allocated; HDF5's own error
// printing is off (a bad file is answered by the importer's message).
#include "GprMaxFile.h"

#include "StrFormat.h"
#include "StringTable.h"

#include <hdf5.h>
#include <hdf5_hl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace dlv {

namespace {

// Both limits are checked in the child before it allocates and again in the parent on the extents
// it receives.
constexpr hsize_t kMaxSamples = hsize_t(1) << 22;
constexpr hsize_t kMaxValues = hsize_t(1) << 28; // 1 GiB of floats

// This order is also the order in which ChooseReceiver lists the fields.
const char* const kKnown[] = {"Ex", "Ey", "Ez", "Hx", "Hy", "Hz", "Ix", "Iy", "Iz"};

// What a child's exit code says about the file.
enum Exit { kOk = 0, kFailed = 1, kNotHdf5 = 2, kNoDt = 3, kNotNumbers = 4 };

// Runs work in a child process and collects what it wrote. The child's
// exit code; -1 when it died (or could not be started).
int RunApart(const std::function<int(std::string& out)>& work, std::string& out) {
    out.clear();
    // The library's own start-up reads no file: done once here, not in every child.
    static const bool started = [] {
        // Set in the parent, so every forked child inherits the silence.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        return H5open() >= 0;
    }();
    (void)started;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        // The child keeps only the write end; the parent keeps only the read end.
        close(fds[0]);
        std::string result;
        int code = kFailed;
        // An exception must not leave this block: it would unwind into the child's copy of the
        // caller's stack and carry on as a second program.
        try {
            code = work(result);
        } catch (...) {
            code = kFailed;
        }
        // A pipe may accept only part of the data, so the loop advances by what was taken. An
        // interrupted write is repeated from the same position.
        for (size_t at = 0; code == kOk && at < result.size();) {
            const ssize_t n = write(fds[1], result.data() + at, result.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                code = kFailed;
            else
                at += size_t(n);
        }
        // Unlike exit, this skips the exit handlers and stdio flushing that belong to the parent
        // and would otherwise run twice.
        _exit(code);
    }
    // While the parent still held a write end, read would never report the end of the data.
    close(fds[1]);
    char buf[1 << 16];
    // The pipe is drained before waitpid. In the other order, a child with more output than the
    // pipe holds would block in write while the parent waited for it.
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A child killed by a signal has no exit code and gives -1, which ChildFailed answers with its
    // own message.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
    // An array of one element passes as well as a true scalar. HDF5 converts integers and single
    // floats to double on reading; NaN and infinity are refused.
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

// Names of the group's members of one object type; names that could not
// travel as a line are left out.
std::vector<std::string> Members(hid_t file, const std::string& group, H5O_type_t type) {
    std::vector<std::string> out;
    const hid_t g = H5Gopen2(file, group.c_str(), H5P_DEFAULT);
    if (g < 0)
        return out;
    H5G_info_t info{};
    // At most 256 links are looked at, whatever their type.
    if (H5Gget_info(g, &info) >= 0)
        for (hsize_t i = 0; i < std::min<hsize_t>(info.nlinks, 256); ++i) {
            char name[64] = {};
            // The returned length is that of the full name, so 63 characters fit and 64 or more
            // are skipped instead of being cut short.
            const ssize_t n = H5Lget_name_by_idx(g, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT);
            if (n <= 0 || n >= ssize_t(sizeof name) || std::strpbrk(name, "\t\r\n"))
                continue;
            H5O_info_t oi{};
            if (H5Oget_info_by_name2(g, name, &oi, H5O_INFO_BASIC, H5P_DEFAULT) < 0 || oi.type != type)
                continue;
            out.emplace_back(name);
        }
    H5Gclose(g);
    return out;
}

} // namespace

CGprMaxFile::CGprMaxFile() = default;
CGprMaxFile::~CGprMaxFile() = default;

// Returns false so that callers can store the message and leave in one statement.
bool CGprMaxFile::Fail(std::string why) {
    m_error = std::move(why);
    return false;
}

bool CGprMaxFile::Open(const std::string& path) {
    m_path = path;
    m_image = nullptr;
    return Inspect();
}

bool CGprMaxFile::OpenImage(const void* data, size_t size) {
    m_path.clear();
    // Only the pointer is kept. The buffer must stay alive and unchanged through later Choose
    // calls, because each one opens the image again.
    m_image = data;
    m_imageSize = size;
    return Inspect();
}

long long CGprMaxFile::OpenInChild() const {
    // The flags make HDF5 use the buffer in place and leave it unfreed. For a path, the signature
    // test comes first, and an error there counts as not HDF5.
    if (m_image)
        return H5LTopen_file_image(const_cast<void*>(m_image), m_imageSize,
                                   H5LT_FILE_IMAGE_DONT_COPY | H5LT_FILE_IMAGE_DONT_RELEASE);
    if (H5Fis_hdf5(m_path.c_str()) <= 0)
        return -1;
    return H5Fopen(m_path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
}

bool CGprMaxFile::ChildFailed(int code) {
    switch (code) {
    case kNotHdf5:
        return Fail(LoadString(64622));
    case kNoDt:
        return Fail(LoadString(64623));
    case -1:
        return Fail(LoadString(64624));
    default:
        return Fail(LoadString(64625));
    }
}

bool CGprMaxFile::Inspect() {
    m_receivers.clear();
    m_byReceiver.clear();
    m_fields.clear();
    m_receiver.clear();
    // The child writes the time step, then a "receiver<TAB>field" line for every dataset of a receiver.
    std::string listing;
    const int code = RunApart(
        [this](std::string& out) {
            const hid_t f = hid_t(OpenInChild());
            // Early returns leave HDF5 identifiers open; they vanish when the child exits.
            if (f < 0)
                return int(kNotHdf5);
            double dt = 0;
            if (!NumberAttribute(f, "dt", dt))
                return int(kNoDt);
            char line[64];
            // Seventeen significant digits bring a double back from text unchanged.
            std::snprintf(line, sizeof line, "%.17g\n", dt);
            out = line;
            if (H5Lexists(f, "/rxs", H5P_DEFAULT) > 0)
                for (const std::string& rx : Members(f, "/rxs", H5O_TYPE_GROUP))
                    for (const std::string& field : Members(f, "/rxs/" + rx, H5O_TYPE_DATASET))
                        out += rx + "\t" + field + "\n";
            H5Fclose(f);
            return int(kOk);
        },
        listing);
    if (code != kOk)
        return ChildFailed(code);
    const std::vector<std::string> lines = TextLines(listing);
    // Written as !(m_dt > 0) so that NaN is refused too. Accepted steps lie above 0 and up to 1.
    if (lines.empty() || !ParseNumber(lines[0], m_dt) || !(m_dt > 0) || m_dt > 1)
        return Fail(LoadString(64623));
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t tab = lines[i].find('\t');
        if (tab == std::string::npos)
            continue;
        const std::string rx = lines[i].substr(0, tab);
        // The first line of a receiver adds it to the list; the insertion into the map just below
        // keeps later lines from adding it again. A receiver without datasets sends no line and so
        // never appears.
        if (!m_byReceiver.count(rx))
            m_receivers.push_back(rx);
        m_byReceiver[rx].push_back(lines[i].substr(tab + 1));
    }
    if (m_receivers.empty())
        return Fail(LoadString(64626));
    // rx2 before rx10: by the number after the letters.
    auto number = [](const std::string& s) {
        const size_t d = s.find_first_of("0123456789");
        // Names without a digit get -1 and come first. The stable sort leaves equal numbers in the
        // order HDF5 listed them.
        return d == std::string::npos ? -1L : std::strtol(s.c_str() + d, nullptr, 10);
    };
    std::stable_sort(m_receivers.begin(), m_receivers.end(),
                     [&](const std::string& a, const std::string& b) { return number(a) < number(b); });
    const auto rx1 = std::find(m_receivers.begin(), m_receivers.end(), "rx1");
    return ChooseReceiver(rx1 != m_receivers.end() ? *rx1 : m_receivers.front());
}

bool CGprMaxFile::ChooseReceiver(const std::string& rx) {
    const auto it = m_byReceiver.find(rx);
    // An unknown name returns before anything is cleared, so the former choice stays in force.
    if (it == m_byReceiver.end())
        return Fail(StrFormat(LoadString(64627).c_str(), rx.c_str()));
    const std::vector<std::string>& others = it->second;
    // Known components come first in their fixed order, then the remaining datasets as listed.
    // Only names change here; samples are loaded by Choose.
    m_fields.clear();
    for (const char* k : kKnown)
        if (std::find(others.begin(), others.end(), k) != others.end())
            m_fields.emplace_back(k);
    for (const std::string& o : others)
        if (std::find(m_fields.begin(), m_fields.end(), o) == m_fields.end())
            m_fields.push_back(o);
    m_receiver = rx;
    return true;
}

bool CGprMaxFile::Choose(const std::string& field) {
    // Only listed names get through, so the path below always points to a dataset that Inspect
    // found.
    if (std::find(m_fields.begin(), m_fields.end(), field) == m_fields.end())
        return Fail(StrFormat(LoadString(64628).c_str(), field.c_str()));
    const std::string name = "/rxs/" + m_receiver + "/" + field;
    // The child writes the two extents (64 bits each), then the values as floats.
    std::string block;
    const int code = RunApart(
        [this, &name](std::string& out) {
            const hid_t f = hid_t(OpenInChild());
            if (f < 0)
                return int(kNotHdf5);
            const hid_t d = H5Dopen2(f, name.c_str(), H5P_DEFAULT);
            if (d < 0)
                return int(kNotNumbers);
            const hid_t space = H5Dget_space(d);
            const hid_t type = H5Dget_type(d);
            uint64_t dims[2] = {0, 1};
            // The second extent starts at 1, so a one-dimensional dataset is read as a single
            // trace.
            hsize_t h[2] = {0, 1};
            const int rank = space >= 0 ? H5Sget_simple_extent_ndims(space) : -1;
            bool ok = type >= 0 && (H5Tget_class(type) == H5T_FLOAT || H5Tget_class(type) == H5T_INTEGER) &&
                      (rank == 1 || rank == 2) && H5Sget_simple_extent_dims(space, h, nullptr) == rank;
            if (ok)
                ok = h[0] >= 1 && h[0] <= kMaxSamples && h[1] >= 1 && h[1] <= kMaxValues / h[0];
            if (ok) {
                dims[0] = h[0];
                dims[1] = h[1];
                // One block holds the 16 bytes of extents and then the floats: 3 samples by 2
                // traces take 16 + 24 = 40 bytes.
                out.assign(sizeof dims + size_t(h[0] * h[1]) * sizeof(float), '\0');
                std::memcpy(out.data(), dims, sizeof dims);
                ok = H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data() + sizeof dims) >= 0;
            }
            return ok ? int(kOk) : int(kNotNumbers);
        },
        block);
    // The previous samples are dropped even if the new field fails, and ReadTrace refuses until a
    // later Choose succeeds.
    m_data.clear();
    if (code == kNotNumbers)
        return Fail(StrFormat(LoadString(64629).c_str(), field.c_str()));
    if (code != kOk)
        return ChildFailed(code);
    uint64_t dims[2] = {0, 0};
    if (block.size() >= sizeof dims)
        std::memcpy(dims, block.data(), sizeof dims);
    // The size must match the extents exactly, or the copy below would read past the block or
    // leave part of it unused.
    if (dims[0] < 1 || dims[0] > kMaxSamples || dims[1] < 1 || dims[1] > kMaxValues / dims[0] ||
        block.size() != sizeof dims + dims[0] * dims[1] * sizeof(float))
        return Fail(LoadString(64625));
    m_data.resize(size_t(dims[0] * dims[1]));
    std::memcpy(m_data.data(), block.data() + sizeof dims, m_data.size() * sizeof(float));
    m_survey = {};
    m_survey.samples = int(dims[0]);
    m_survey.traces = int(dims[1]);
    // The step is in seconds: 1e-11 over 1000 samples gives a window of 10 ns.
    m_survey.timeWindowNs = m_dt * 1e9 * double(dims[0]);
    m_survey.antenna = "gprMax " + (m_receiver == "rx1" ? field : m_receiver + " " + field);
    return true;
}

bool CGprMaxFile::ReadTrace(int t, float* out) const {
    // The caller's buffer must hold m_survey.samples floats; it is left untouched when the trace
    // number is out of range.
    if (t < 0 || t >= m_survey.traces || m_data.empty())
        return false;
    const size_t n = size_t(m_survey.traces);
    for (int k = 0; k < m_survey.samples; ++k) {
        // Values are stored sample by sample across all traces, so a trace is gathered in strides:
        // with 2 traces, sample 3 of trace 1 is element 3 * 2 + 1 = 7. Non-finite values become
        // zero.
        const float v = m_data[size_t(k) * n + size_t(t)];
        out[k] = std::isfinite(v) ? v : 0.0f;
    }
    return true;
}

} // namespace dlv
