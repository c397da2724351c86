// The V4L2 back end: the capture device nodes, their formats and frame
// sizes, mmap streaming, and every frame turned into RGB24 by libv4lconvert.
#include "CameraBackend.h"

#include <fcntl.h>
#include <libv4lconvert.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace dlv {

std::unique_ptr<ICameraBackend> MakeOpenCvCamera();

namespace {

// Repeats a call that a signal interrupted. Other errors come back as a negative result, which the
// enumeration loops and Read use as their end.
int Xioctl(int fd, unsigned long request, void *arg) {
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r < 0 && errno == EINTR);
    return r;
}

// A capture device that streams, with its name; false for anything else.
bool QueryCapture(int fd, std::string *name, std::string *version = nullptr) {
    v4l2_capability cap{};
    if (Xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0)
        return false;
    // The capabilities field describes the whole physical device and device_caps this node alone.
    // Without the choice, a camera's metadata node could pass as a second capture device.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return false;
    if (name)
        *name = std::string(reinterpret_cast<const char *>(cap.card), strnlen(reinterpret_cast<const char *>(cap.card), sizeof cap.card));
    if (version) {
        char v[40];
        // The version is packed one byte per part: 0x060105 gives " 6.1.5", with the leading
        // space.
        std::snprintf(v, sizeof v, " %u.%u.%u", cap.version >> 16 & 0xFF, cap.version >> 8 & 0xFF, cap.version & 0xFF);
        *version = v;
    }
    return true;
}

// The size libv4lconvert gives as RGB24 for a size asked of the device.
bool RgbFormat(v4lconvert_data *conv, int width, int height, v4l2_format &dest, v4l2_format &src) {
    dest = v4l2_format{};
    dest.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    dest.fmt.pix.width = uint32_t(width);
    dest.fmt.pix.height = uint32_t(height);
    dest.fmt.pix.pixelformat = V4L2_PIX_FMT_RGB24;
    dest.fmt.pix.field = V4L2_FIELD_ANY;
    src = v4l2_format{};
    // The library may change the width and height in dest while still succeeding. Callers
    // therefore compare the result with what they asked for, or adopt it.
    return v4lconvert_try_format(conv, &dest, &src) == 0 && dest.fmt.pix.pixelformat == V4L2_PIX_FMT_RGB24;
}

class CV4l2Camera final : public ICameraBackend {
public:
    ~CV4l2Camera() override { Close(); }

    std::vector<CameraDevice> ListDevices() override { return ListV4l2Devices(); }

    std::vector<std::pair<int, int>> ListSizes(int device) override;
    bool Open(int device, int &width, int &height) override;
    bool IsOpen() const override { return m_fd >= 0; }
    bool Read(CameraFrame &frame) override;
    void Close() override;

private:
    struct Buffer {
        // MAP_FAILED marks a buffer not mapped yet, so Close can clean up after an Open that
        // stopped halfway.
        void *start = MAP_FAILED;
        size_t length = 0;
    };
    // -1 means closed; IsOpen, Open, Read and Close all go by this value.
    int m_fd = -1;
    v4lconvert_data *m_conv = nullptr;
    // The format the device delivers and the RGB24 format made from it. Read hands both to the
    // converter, so they must belong together.
    v4l2_format m_src{}, m_dest{};
    std::vector<Buffer> m_buffers;
    bool m_bStreaming = false;
};

} // namespace

std::vector<std::pair<int, int>> V4l2Sizes(const std::string &path) {
    std::vector<std::pair<int, int>> sizes;
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return sizes;
    // A node that is no streaming capture device gets no converter and yields an empty list.
    if (v4lconvert_data *conv = QueryCapture(fd, nullptr) ? v4lconvert_create(fd) : nullptr) {
        v4l2_fmtdesc desc{};
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        for (desc.index = 0; Xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
            v4l2_frmsizeenum fs{};
            fs.pixel_format = desc.pixelformat;
            for (fs.index = 0; Xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &fs) == 0; ++fs.index) {
                // A stepwise range offers its largest size.
                const std::pair<int, int> s = fs.type == V4L2_FRMSIZE_TYPE_DISCRETE
                                                  ? std::pair<int, int>(int(fs.discrete.width), int(fs.discrete.height))
                                                  : std::pair<int, int>(int(fs.stepwise.max_width), int(fs.stepwise.max_height));
                v4l2_format dest{}, src{};
                // Keeps a size only when RGB24 comes out at exactly that size, and once only:
                // 640x480 offered in two pixel formats gives one entry.
                if (RgbFormat(conv, s.first, s.second, dest, src) && int(dest.fmt.pix.width) == s.first &&
                    int(dest.fmt.pix.height) == s.second && std::find(sizes.begin(), sizes.end(), s) == sizes.end())
                    sizes.push_back(s);
                // A stepwise or continuous range is described by a single entry, so there is no
                // next index to ask for.
                if (fs.type != V4L2_FRMSIZE_TYPE_DISCRETE)
                    break;
            }
        }
        // A device that does not enumerate its sizes offers the one in force.
        v4l2_format cur{};
        cur.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (sizes.empty() && Xioctl(fd, VIDIOC_G_FMT, &cur) == 0 && cur.fmt.pix.width > 0)
            sizes.emplace_back(int(cur.fmt.pix.width), int(cur.fmt.pix.height));
        // The converter was made on fd, so it goes before the descriptor is closed.
        v4lconvert_destroy(conv);
    }
    ::close(fd);
    return sizes;
}

std::vector<CameraDevice> ListV4l2Devices() {
    namespace fs = std::filesystem;
    std::vector<std::pair<int, std::string>> nodes;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/dev", ec)) {
        const std::string n = e.path().filename().string();
        // Takes "video" followed by digits alone. The number is kept apart from the path so that
        // video2 sorts before video10, which comparing names would reverse.
        if (n.rfind("video", 0) == 0 && n.size() > 5 && std::all_of(n.begin() + 5, n.end(), ::isdigit))
            nodes.emplace_back(std::stoi(n.substr(5)), e.path().string());
    }
    std::sort(nodes.begin(), nodes.end());
    std::vector<CameraDevice> list;
    for (const auto &[number, path] : nodes) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::string name, version;
        // A position in this list is the device index that ListSizes and Open take, not the number
        // in the node's name: with video0 and video2 listed, index 1 is video2.
        if (QueryCapture(fd, &name, &version))
            list.push_back(CameraDevice{name.empty() ? path : name, path, version});
        ::close(fd);
    }
    return list;
}

std::vector<std::pair<int, int>> CV4l2Camera::ListSizes(int device) {
    const std::vector<CameraDevice> list = ListDevices();
    if (device < 0 || device >= int(list.size()))
        return {};
    return V4l2Sizes(list[size_t(device)].path);
}

bool CV4l2Camera::Open(int device, int &width, int &height) {
    // When already open, the running capture stays as it is, and width and height are left
    // untouched.
    if (m_fd >= 0)
        return true;
    const std::vector<CameraDevice> list = ListDevices();
    if (device < 0 || device >= int(list.size()))
        return false;
    m_fd = ::open(list[size_t(device)].path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    // The format is settled in three steps: find a device format for the wanted size, set it, then
    // work out the RGB24 format again from what the driver really accepted. Skipping the last step
    // could leave m_dest at a size the device does not send.
    m_conv = v4lconvert_create(m_fd);
    // The device's format that gives the size asked for as RGB24; a size it
    // does not offer leaves the nearest one libv4lconvert finds.
    if (!m_conv || !RgbFormat(m_conv, width, height, m_dest, m_src) || Xioctl(m_fd, VIDIOC_S_FMT, &m_src) < 0 ||
        !RgbFormat(m_conv, int(m_src.fmt.pix.width), int(m_src.fmt.pix.height), m_dest, m_src)) {
        Close();
        return false;
    }
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(m_fd, VIDIOC_REQBUFS, &req) < 0 || req.count < 1) {
        Close();
        return false;
    }
    // The driver may grant more or fewer buffers than the four asked for; req.count now holds the
    // real number.
    m_buffers.resize(req.count);
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        b.index = i;
        if (Xioctl(m_fd, VIDIOC_QUERYBUF, &b) < 0) {
            Close();
            return false;
        }
        m_buffers[i].length = b.length;
        // The offset comes from VIDIOC_QUERYBUF and identifies the buffer to mmap. Each buffer is
        // queued right after mapping, since the driver fills only queued buffers and needs them
        // once streaming starts.
        m_buffers[i].start = ::mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
        if (m_buffers[i].start == MAP_FAILED || Xioctl(m_fd, VIDIOC_QBUF, &b) < 0) {
            Close();
            return false;
        }
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
        Close();
        return false;
    }
    m_bStreaming = true;
    // The caller's size changes only here, after everything has succeeded.
    width = int(m_dest.fmt.pix.width);
    height = int(m_dest.fmt.pix.height);
    return true;
}

bool CV4l2Camera::Read(CameraFrame &frame) {
    if (m_fd < 0)
        return false;
    // The newest of the frames that are ready; the older go back at once.
    v4l2_buffer got{};
    bool have = false;
    for (;;) {
        v4l2_buffer b{};
        b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        b.memory = V4L2_MEMORY_MMAP;
        // The descriptor is non-blocking, so this fails at once when no filled buffer is left.
        // With three frames ready, the first two are queued again and the third is kept.
        if (Xioctl(m_fd, VIDIOC_DQBUF, &b) < 0)
            break;
        if (have)
            Xioctl(m_fd, VIDIOC_QBUF, &got);
        got = b;
        have = true;
    }
    if (!have)
        return false;
    bool ok = false;
    const int w = int(m_dest.fmt.pix.width), h = int(m_dest.fmt.pix.height);
    const size_t want = size_t(w) * size_t(h) * 3;
    // The driver's byte count is outside input: within the buffer, or no frame.
    if (got.index < m_buffers.size() && got.bytesused > 0 && got.bytesused <= m_buffers[got.index].length &&
        (got.flags & V4L2_BUF_FLAG_ERROR) == 0 && m_dest.fmt.pix.sizeimage >= want) {
        // The converter writes up to want bytes, so the room must exist before the call.
        frame.data.resize(want);
        const int n = v4lconvert_convert(m_conv, &m_src, &m_dest, static_cast<unsigned char *>(m_buffers[got.index].start),
                                         int(got.bytesused), frame.data.data(), int(want));
        // A short or failed conversion returns false although the frame's fields have been filled
        // in, so callers must go by the result.
        ok = n == int(want);
        frame.width = w;
        frame.height = h;
        frame.bytesPerPixel = 3;
    }
    // Queued again only after the conversion, which reads the mapped memory directly. Rejected
    // frames go back too, or the driver would run out of buffers.
    Xioctl(m_fd, VIDIOC_QBUF, &got);
    return ok;
}

// Undoes Open in reverse from whatever point it reached: stop streaming, unmap, destroy the
// converter, close the descriptor. Open's failure paths and the destructor rely on this, and a
// second call does nothing.
void CV4l2Camera::Close() {
    if (m_fd < 0)
        return;
    if (m_bStreaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(m_fd, VIDIOC_STREAMOFF, &type);
        m_bStreaming = false;
    }
    for (Buffer &b : m_buffers)
        if (b.start != MAP_FAILED)
            ::munmap(b.start, b.length);
    m_buffers.clear();
    if (m_conv)
        v4lconvert_destroy(m_conv);
    m_conv = nullptr;
    ::close(m_fd);
    m_fd = -1;
}

namespace {
CameraBackendFactory &Factory() {
    // Built on first use, so a factory can be set at any point during start-up.
    static CameraBackendFactory f;
    return f;
}
} // namespace

void SetCameraBackendFactory(CameraBackendFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<ICameraBackend> MakeCameraBackend(int videoInterface) {
    // A factory that has been set takes every request, whatever the interface number; an empty one
    // tests false and falls through to the real back ends.
    if (Factory())
        return Factory()(videoInterface);
    if (videoInterface == kVideoOpenCv)
        return MakeOpenCvCamera();
    return std::make_unique<CV4l2Camera>();
}

} // namespace dlv
