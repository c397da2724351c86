#pragma once
// The camera of the tests: a short MJPEG AVI written with OpenCV, each
// frame carrying its number in a row of black and white blocks at the top
// over a smooth colour field.
#include "CvCapture.h"
#include "Paths.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace dlv::test {

inline constexpr int kVideoW = 320, kVideoH = 240, kVideoBits = 8, kVideoStrip = 24;

// The camera's OpenCV library in the test's program folder, where the
// program finds it beside itself.
inline void InstallCameraLibrary() {
    std::filesystem::create_symlink(DLV_CAMERA_CV, JoinPath(ProgramDir(), kCvCaptureLibrary));
}

// Frame i as BGR.
inline cv::Mat VideoFrame(int i) {
    cv::Mat m(kVideoH, kVideoW, CV_8UC3);
    for (int y = 0; y < kVideoH; ++y)
        for (int x = 0; x < kVideoW; ++x)
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(40 + 20 * (i % 10)), uchar(y * 255 / kVideoH), uchar(x * 255 / kVideoW));
    const int bw = kVideoW / kVideoBits;
    for (int b = 0; b < kVideoBits; ++b)
        cv::rectangle(m, cv::Rect(b * bw, 0, bw, kVideoStrip), cv::Scalar::all((i >> b & 1) ? 255 : 0), cv::FILLED);
    return m;
}

// Writes frames 0..count-1; false when OpenCV cannot.
inline bool WriteTestVideo(const std::string &path, int count) {
    cv::VideoWriter w(path, cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(kVideoW, kVideoH));
    if (!w.isOpened())
        return false;
    for (int i = 0; i < count; ++i)
        w.write(VideoFrame(i));
    return true;
}

// The number a frame carries; rgb: pixel (x, y) as 0xRRGGBB.
template <class Pixel> int FrameNumber(Pixel rgb) {
    const int bw = kVideoW / kVideoBits;
    int n = 0;
    for (int b = 0; b < kVideoBits; ++b) {
        const uint32_t c = rgb(b * bw + bw / 2, kVideoStrip / 2);
        if (((c >> 16 & 0xFF) + (c >> 8 & 0xFF) + (c & 0xFF)) / 3 > 128)
            n |= 1 << b;
    }
    return n;
}

// Every frame of the file as OpenCV decodes it (RGB, 0xRRGGBB per pixel).
inline std::vector<std::vector<uint32_t>> DecodeTestVideo(const std::string &path) {
    std::vector<std::vector<uint32_t>> frames;
    cv::VideoCapture c(path);
    cv::Mat m;
    while (c.read(m)) {
        std::vector<uint32_t> f(size_t(m.cols) * size_t(m.rows));
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) {
                const cv::Vec3b v = m.at<cv::Vec3b>(y, x);
                f[size_t(y) * size_t(m.cols) + size_t(x)] = uint32_t(v[2]) << 16 | uint32_t(v[1]) << 8 | v[0];
            }
        frames.push_back(std::move(f));
    }
    return frames;
}

} // namespace dlv::test
