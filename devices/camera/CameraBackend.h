#pragma once
// The camera as the video panel drives it: the capture devices, the frame
// sizes a device offers, and the frames themselves as 24-bit RGB. Two back
// ends: V4L2 directly (with libv4lconvert turning any device format into
// RGB24) and OpenCV's capture. One capture at a time; every call of a back
// end comes from one thread (the panel's).
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dlv {

// A frame as the back end hands it out: rows top first, without gaps.
struct CameraFrame {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 3; // anything but 3 is a format the panel does not take
    std::vector<unsigned char> data;
};

struct CameraDevice {
    std::string name; // what the device list shows
    std::string path; // the device node, or the file of the test video
    std::string version; // the driver's version text, for the capture window's driver list
};

class ICameraBackend {
public:
    virtual ~ICameraBackend() = default;
    virtual std::vector<CameraDevice> ListDevices() = 0;
    // The frame sizes the device delivers as RGB24, in its own order.
    virtual std::vector<std::pair<int, int>> ListSizes(int device) = 0;
    // Starts the capture with the size asked for, or the device's own when
    // it offers no such size; width and height become the size in force.
    virtual bool Open(int device, int &width, int &height) = 0;
    virtual bool IsOpen() const = 0;
    // The next frame when one is there; never waits long.
    virtual bool Read(CameraFrame &frame) = 0;
    virtual void Close() = 0;
};

// "Videointerface": 3 OpenCV, anything else V4L2 (2, and 1, whose capture
// window drives the V4L2 devices as its drivers).
inline constexpr int kVideoOpenCv = 3;
inline constexpr int kVideoV4l2 = 2;
inline constexpr int kVideoVfw = 1;
std::unique_ptr<ICameraBackend> MakeCameraBackend(int videoInterface);

// Tests put a camera of their own in; an empty factory brings back the real ones.
using CameraBackendFactory = std::function<std::unique_ptr<ICameraBackend>(int videoInterface)>;
void SetCameraBackendFactory(CameraBackendFactory factory);

// The V4L2 capture device nodes (/dev/video*) that capture video, in node order.
std::vector<CameraDevice> ListV4l2Devices();

} // namespace dlv
