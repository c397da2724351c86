#pragma once
// OpenCV's capture, kept in a library of its own in the program folder
// (libdlv_camera_cv.so) that is loaded only when an OpenCV camera is used:
// OpenCV's video I/O brings some two hundred and fifty libraries into the
// process, and no program should pay for them at start. The library and
// the program are built together, so a C++ interface crosses between them.
#include "CameraBackend.h"

#include <memory>
#include <string>

namespace dlv {

class ICvCapture {
public:
    virtual ~ICvCapture() = default;
    // A V4L2 device node when device is true, else a video file.
    virtual bool Open(const std::string &source, bool device) = 0;
    virtual bool IsOpen() const = 0;
    // Asks for a frame size; Size gives the one in force.
    virtual void AskSize(int width, int height) = 0;
    virtual void Size(int &width, int &height) const = 0;
    // The next frame as RGB24; a file starts again at its end when loop is set.
    virtual bool Read(CameraFrame &frame, bool loop) = 0;
    virtual void Close() = 0;
};

// What the library exports: a new capture, owned by the caller.
using CvCaptureFactory = ICvCapture *(*)();
inline constexpr char kCvCaptureLibrary[] = "libdlv_camera_cv.so";
inline constexpr char kCvCaptureFactory[] = "DlvNewCvCapture";

// A capture of the library in the program folder; null when the library or
// its factory is missing. The library, once loaded, stays to the end.
std::unique_ptr<ICvCapture> NewCvCapture();

} // namespace dlv
